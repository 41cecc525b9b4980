#include "window/ui/ToolbarSearchField.h"

#include "items/MainWindowFocusRouter.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>

#include <algorithm>

namespace quenbrook {

ToolbarSearchField::ToolbarSearchField(TextBinding text, MainWindowFocusRouter* focusRouter, QWidget* parent)
    : QLineEdit(parent), text_(std::move(text)), focusRouter_(focusRouter) {
    setObjectName(QStringLiteral("ToolbarSearchField"));
    setPlaceholderText(platform::StringTable::text("Filter by name..."));
    setAccessibleName(platform::StringTable::text("Filter by name"));
    setClearButtonEnabled(true);
    QBFilterIconRenderer::prepareIconTheme();
    addAction(
        paletteTintedIcon(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("magnifyingglass"), {}),
                          this, QPalette::PlaceholderText, QPalette::PlaceholderText),
        QLineEdit::LeadingPosition);
    setFixedHeight(kHeight);
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Every change reaches the host at once, not only on Return.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& value) {
        if (text_.set && (!text_.get || text_.get() != value)) {
            text_.set(value);
        }
    });

    syncFromBinding();
}

void ToolbarSearchField::syncFromBinding() {
    if (focusRouter_) {
        focusRouter_->searchField = this;
    }
    if (text_.get) {
        const QString bound = text_.get();
        if (bound != text()) {
            setText(bound);
        }
    }
}

QSize ToolbarSearchField::sizeThatFits(std::optional<int> proposedWidth) {
    const int width = std::clamp(proposedWidth.value_or(kIdealWidth), kMinimumWidth, kMaximumWidth);
    return {width, kHeight};
}

QSize ToolbarSearchField::sizeHint() const {
    return sizeThatFits(std::nullopt);
}

bool ToolbarSearchField::clearOnEscape() {
    const QString bound = text_.get ? text_.get() : text();
    if (bound.isEmpty() && text().isEmpty()) {
        return false;
    }
    clear();
    if (text_.set) {
        text_.set(QString());
    }
    return true;
}

void ToolbarSearchField::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Escape reaches the field first whenever it holds its window's focus, whether or not the program
    // has been told yet that its window is the active one (on X11 the keys can come before that
    // news): the field clears its text, and only an empty field lets the key go on to the window,
    // which puts itself away.
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (clearOnEscape()) {
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    // The arrows never move the caret here: they hand the focus to the table, whose fallback selection
    // is the first row going down and the last going up.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && modifiers == Qt::NoModifier) {
        if (ItemsTableFocusTarget* table = focusRouter_ ? focusRouter_->itemsTable() : nullptr) {
            table->focusItemsTable(event->key() == Qt::Key_Up);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace quenbrook
