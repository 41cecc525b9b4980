/*
 * Sends the editors' alerts to a replacement while one is set, and to built-in message boxes
 * otherwise.
 */
#include "filters/ui/FilterEditorAlerts.h"

#include "platform/foundation/StringTable.h"

#include <QMessageBox>
#include <QWidget>

namespace quenbrook {

namespace {

class MessageBoxAlerts : public FilterEditorAlerts {
  public:
    void showAlert(QWidget* window, const QString& text) override {
        // On the heap, since open() returns while the box still shows; closing it frees it.
        auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton,
                                    window ? window->window() : nullptr);
        box->addButton(platform::StringTable::text(QStringLiteral("OK")), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        box->open();
    }
};

FilterEditorAlerts* gReplacement = nullptr;

}  // namespace

FilterEditorAlerts& FilterEditorAlerts::shared() {
    static MessageBoxAlerts boxes;
    // Looked up at each call, so setShared takes effect at once; the replacement must live until
    // it is unset.
    return gReplacement ? *gReplacement : boxes;
}

void FilterEditorAlerts::setShared(FilterEditorAlerts* alerts) {
    gReplacement = alerts;
}

}  // namespace quenbrook
