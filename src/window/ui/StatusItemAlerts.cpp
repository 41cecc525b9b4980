#include "window/ui/StatusItemAlerts.h"

#include "platform/foundation/StringTable.h"

#include <QCheckBox>
#include <QPushButton>

namespace quenbrook {

StatusItemAlerts::StatusItemAlerts(std::function<QWidget*()> mainWindow)
    : mainWindow_(std::move(mainWindow)) {}

StatusItemAlerts::~StatusItemAlerts() {
    for (auto& [id, box] : shown_) {
        delete box.data();
    }
}

int StatusItemAlerts::present(const Alert& alert, Completion completion) {
    const int id = next_++;
    auto* box = new QMessageBox(alert.warningStyle ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Quenbrook"), alert.message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        buttons << box->addButton(title,
                                  buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    }
    if (alert.showsSuppressionCheckBox) {
        box->setCheckBox(new QCheckBox(platform::StringTable::text("Do not show this message again")));
    }
    // Above the floating main window, and seen without a parent window.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [box, buttons, completion](QAbstractButton* clicked) {
                         const bool checked = box->checkBox() && box->checkBox()->isChecked();
                         // Closed by the user: the completion runs once; a withdrawn box is deleted without
                         // it.
                         box->setProperty("answered", true);
                         if (completion) {
                             completion(int(buttons.indexOf(clicked)), checked);
                         }
                     });
    shown_[id] = box;
    QWidget* owner = alert.modalToMainWindow && mainWindow_ ? mainWindow_() : nullptr;
    if (owner) {
        // A question over the window: a click into the list does not take the keyboard from it, and
        // it goes and comes back with the window.
        box->setParent(owner->window(), box->windowFlags());
        box->setWindowModality(Qt::WindowModal);
    } else {
        // A notice beside the window, not a question over it: the window (and its Ctrl+Q) stays usable
        // while it shows.
        box->setWindowModality(Qt::NonModal);
    }
    box->show();
    box->raise();
    box->activateWindow();
    return id;
}

void StatusItemAlerts::withdraw(int identifier) {
    const auto it = shown_.find(identifier);
    if (it == shown_.end()) {
        return;
    }
    if (QMessageBox* box = it->second.data()) {
        QObject::disconnect(box, &QMessageBox::buttonClicked, nullptr, nullptr);
        box->close();
    }
    shown_.erase(it);
}

}  // namespace quenbrook
