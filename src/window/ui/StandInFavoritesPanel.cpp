/*
 * Shows a list of favorite names and, from focus in until focus out or hiding, keeps three key
 * actions in the focus router for others to call. The router's slot is the shared state: focus in
 * fills it, while focus out, hiding and destruction empty it. The router is not owned and may be
 * null; one that is given has to outlive the panel, because the destructor still writes to it.
 */
#include "window/ui/StandInFavoritesPanel.h"

#include "items/MainWindowFocusRouter.h"
#include "kit/logging/QBDiagnosticLog.h"

#include <QKeyEvent>

namespace quenbrook {

StandInFavoritesPanel::StandInFavoritesPanel(MainWindowFocusRouter* focusRouter, QWidget* parent)
    : QListWidget(parent), focusRouter_(focusRouter) {
    setObjectName(QStringLiteral("StandInFavoritesPanel"));
    setAccessibleName(QStringLiteral("Favorites"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
}

StandInFavoritesPanel::~StandInFavoritesPanel() {
    lendKeyActions(false);
}

void StandInFavoritesPanel::setFavorites(const QStringList& names) {
    clear();
    addItems(names);
}

void StandInFavoritesPanel::setSelectionRequest(int request) {
    if (request == selectionRequest_) {
        return;
    }
    // Remembered even when the list is empty: after request 1 on no rows, setFavorites alone
    // selects nothing, and only a request other than 1 picks row 0.
    selectionRequest_ = request;
    if (selectedItems().isEmpty() && count() > 0) {
        setCurrentRow(0);
    }
}

void StandInFavoritesPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // An ignored key event goes on to the parent widget, whereas the base list would handle
        // these two itself.
        event->ignore();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void StandInFavoritesPanel::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    lendKeyActions(true);
}

void StandInFavoritesPanel::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    lendKeyActions(false);
}

void StandInFavoritesPanel::hideEvent(QHideEvent* event) {
    QListWidget::hideEvent(event);
    lendKeyActions(false);
}

void StandInFavoritesPanel::lendKeyActions(bool lend) {
    if (!focusRouter_) {
        return;
    }
    if (!lend) {
        focusRouter_->favoritesKeyActions.reset();
        return;
    }
    // The real panel acts on its selected favorite; this one only says what was asked.
    auto note = [](const char* action) {
        // Only the pointer is captured, so note must be given string literals, which outlive the
        // stored actions.
        return [action] {
            QBDiagnosticLog::debug(QStringLiteral("Favorites"),
                                   QStringLiteral("standIn action=%1").arg(QLatin1String(action)));
        };
    };
    focusRouter_->favoritesKeyActions =
        FavoritesKeyActions{note("reveal"), note("openDirectly"), note("rename")};
}

}  // namespace quenbrook
