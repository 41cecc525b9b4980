/*
 * Presents one window-modal dialog at a time and holds the tips flag down while it is up.
 * present() returns at once; the rest happens when the dialog emits finished, which runs the
 * dismissed callback and then allows tips again. The dialog deletes itself on closing, so it is
 * followed through a QPointer that turns null by itself.
 */
#include "window/ui/StandInOnboardingSheet.h"

#include "kit/logging/QBDiagnosticLog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbrook {

StandInOnboardingSheet::StandInOnboardingSheet(std::function<QWidget*()> mainWindow,
                                               std::function<bool()> shouldShowWhatsNew,
                                               std::function<void()> dismissed)
    : mainWindow_(std::move(mainWindow)),
      shouldShowWhatsNew_(std::move(shouldShowWhatsNew)),
      dismissed_(std::move(dismissed)) {}

StandInOnboardingSheet::~StandInOnboardingSheet() {
    // Deletes a dialog that still exists; after a close or the parent's destruction the pointer is
    // null and this does nothing.
    delete sheet_.data();
}

bool StandInOnboardingSheet::isPresented() const {
    return sheet_ && sheet_->isVisible();
}

bool StandInOnboardingSheet::shouldShowWhatsNew() const {
    return shouldShowWhatsNew_ && shouldShowWhatsNew_();
}

void StandInOnboardingSheet::present(OnboardingFlow flow, bool reTriggered) {
    // A second request while the sheet is visible is dropped, its flow included.
    if (isPresented()) {
        return;
    }
    allowsTips_ = false;
    QBDiagnosticLog::info(
        QLatin1String(kLogCategory),
        QStringLiteral("presented flow=%1 reTriggered=%2")
            .arg(onboardingFlowName(flow), reTriggered ? QStringLiteral("true") : QStringLiteral("false")));
    // Asked for at each presentation, so the window need not exist when this object is built.
    // Without one the dialog has no parent.
    QWidget* parent = mainWindow_ ? mainWindow_() : nullptr;
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("OnboardingSheet"));
    sheet->setWindowTitle(QStringLiteral("Welcome to Quenbrook"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(new QLabel(flow == OnboardingFlow::newUser
                                     ? QStringLiteral("Welcome to Quenbrook")
                                     : QStringLiteral("What's new in Quenbrook")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, sheet);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Continue"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    // Covers both the button and closing the dialog, since accept and reject each end in finished.
    // The callback runs while allowsTips() still answers what it did during the sheet, normally
    // false.
    QObject::connect(sheet, &QDialog::finished, sheet, [this] {
        if (dismissed_) {
            dismissed_();
        }
        allowsTips_ = true;
    });
    sheet_ = sheet;
    sheet->open();
}

}  // namespace quenbrook
