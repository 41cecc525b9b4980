#include "window/ui/SettingsWindow.h"

#include "platform/foundation/StringTable.h"
#include "window/ui/QBSettingsView.h"

#include <QHideEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace quenbrook {

SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(platform::StringTable::text("Quenbrook Settings"));
    // Closing only hides: the controller keeps the window.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QBSettingsView(this);
    layout->addWidget(view_);
    setFixedSize(QBSettingsView::kWidth, QBSettingsView::kHeight);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_Period)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &SettingsWindow::cancelOperation);
    }
}

void SettingsWindow::cancelOperation() {
    close();
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only a real hide: the window is off the list of shown windows by now (during the close event it
    // still counted as an ordinary window).
    if (!event->spontaneous()) {
        Q_EMIT hidden();
    }
}

}  // namespace quenbrook
