/*
 * Shows warnings and yes/no questions as Qt message boxes, through one object shared by the whole
 * process. A warning is opened without waiting and reports its closing through a callback, while a
 * question runs a nested event loop and returns the answer. With a parent window a box blocks that
 * window only; without one it blocks the whole application.
 */
#include "tracking/ui/TrackingSettingsAlerts.h"

#include "platform/foundation/StringTable.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quenbrook {

namespace {

class MessageBoxAlerts : public TrackingSettingsAlerts {
  public:
    void showAlert(QWidget* window, const QString& title, const QString& message,
                   std::function<void()> dismissed) override {
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window);
        box->setInformativeText(message);
        box->addButton(platform::StringTable::text("OK"), QMessageBox::AcceptRole);
        // Nothing here keeps the pointer after open() returns, so the box has to free itself when
        // it closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // finished is emitted however the box is closed, Escape included, so the callback does not
        // hang on a click on the button.
        QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)](int) {
            if (dismissed)
                dismissed();
        });
        box->open();
    }

    bool askYesNo(QWidget* window, const QString& message) override {
        QMessageBox box(QMessageBox::Question, QString(), message, QMessageBox::NoButton, window);
        QPushButton* yes = box.addButton(platform::StringTable::text("Yes"), QMessageBox::YesRole);
        box.addButton(platform::StringTable::text("No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
        // The clicked button decides, never the dialog's result code.
        return box.clickedButton() == yes;
    }
};

}  // namespace

TrackingSettingsAlerts& TrackingSettingsAlerts::standard() {
    // Built on the first call and handed to every caller; it keeps no state between two boxes.
    static MessageBoxAlerts alerts;
    return alerts;
}

}  // namespace quenbrook
