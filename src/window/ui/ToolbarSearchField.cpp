#include "window/ui/ToolbarSearchField.h"

#include "items/MainWindowFocusRouter.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "window/MainWindowHiding.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>

#include <algorithm>

namespace quenbrook {

ToolbarSearchField::ToolbarSearchField(TextBinding text, MainWindowFocusRouter* focusRouter, QWidget* parent)
    : QLineEdit(parent), text_(std::move(text)), focusRouter_(focusRouter) {
    setObjectName(QStringLiteral("ToolbarSearchField"));
    setPlaceholderText(QStringLiteral("Filter by name..."));
    setAccessibleName(QStringLiteral("Filter by name"));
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

    // Escape is looked at before any widget sees it, so the field can take it while it is being
    // edited and leave it alone everywhere else.
    qApp->installEventFilter(this);
    syncFromBinding();
}

ToolbarSearchField::~ToolbarSearchField() {
    qApp->removeEventFilter(this);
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

bool ToolbarSearchField::isEditingInWindow(const QWidget* window) const {
    return window != nullptr && this->window() == window && hasFocus();
}

void ToolbarSearchField::handleEscape() {
    const QString bound = text_.get ? text_.get() : text();
    if (!bound.isEmpty()) {
        clear();
        if (text_.set) {
            text_.set(QString());
        }
        return;
    }
    hideMainWindowAndApplication();
}

void ToolbarSearchField::keyPressEvent(QKeyEvent* event) {
    // The arrows never move the caret here: they hand the focus to the table, whose fallback selection
    // is the first row going down and the last going up.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) && modifiers == Qt::NoModifier) {
        if (ItemsTableFocusTarget* table = focusRouter_ ? focusRouter_->itemsTable() : nullptr) {
            table->focusItemsTable(event->key() == Qt::Key_Up);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool ToolbarSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !isEditingInWindow(widget->window())) {
        return false;
    }
    handleEscape();
    return true;
}

}  // namespace quenbrook
