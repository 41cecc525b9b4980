/*
 * Builds a small prompt with two buttons on first use and keeps it for later showings. Each button
 * does its action and then closes the window. An accepted close, whether from a button or the
 * user, passes through closeEvent to windowWillClose, which runs the stored reply, so a waiting
 * quit goes on whichever way the window went.
 */
#include "kit/ui/ZMMASReviewWindowController.h"

#include "kit/ZMKitUtils.h"
#include "kit/ui/ViewExtensions.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/StringTable.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

namespace {

// Tells its controller when it closes, by any means.
class ReviewWindow : public QWidget {
  public:
    std::function<void()> willClose;

  protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // A refused close leaves the window open, so the callback waits for one that is accepted.
        if (event->isAccepted() && willClose) {
            willClose();
        }
    }
};

}  // namespace

ZMMASReviewWindowController::ZMMASReviewWindowController(QUrl appURL) : appURL_(std::move(appURL)) {}

// Defaulted here rather than in the header, because unique_ptr needs the full QWidget type to
// delete the window.
ZMMASReviewWindowController::~ZMMASReviewWindowController() = default;

QWidget* ZMMASReviewWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

void ZMMASReviewWindowController::windowDidLoad() {
    auto window = std::make_unique<ReviewWindow>();
    // The controller owns the window, so the captured pointer stays valid while the window can be
    // closed.
    window->willClose = [this] { windowWillClose(); };
    const QString name = ZMKitUtils::applicationName();
    window->setWindowTitle(platform::StringTable::text("Please review %1").arg(name));
    auto* message = new QLabel(
        platform::StringTable::text(
            "If you enjoy using %1, would you mind taking a moment to review it? Thanks for your support!")
            .arg(name),
        window.get());
    message->setWordWrap(true);
    rateButton_ = new QPushButton(platform::StringTable::text("Review Now"), window.get());
    rateButton_->setDefault(true);
    remindButton_ = new QPushButton(platform::StringTable::text("Remind Me Later"), window.get());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(remindButton_);
    buttons->addWidget(rateButton_);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(message);
    layout->addLayout(buttons);
    connect(rateButton_, &QPushButton::clicked, this, &ZMMASReviewWindowController::rateApp);
    connect(remindButton_, &QPushButton::clicked, this, &ZMMASReviewWindowController::remindLater);
    window_ = std::move(window);
}

void ZMMASReviewWindowController::showWindow() {
    QWidget* shown = window();
    // The size has to be settled first, since centring works from the frame's width and height.
    shown->adjustSize();
    centerWindowOnScreen(shown);
    showAndActivateWindow(shown);
}

void ZMMASReviewWindowController::rateApp() {
    platform::Workspace::openURL(appURL_);
    // Going through window() builds the window if this is called before it was ever shown, where
    // window_ would be null.
    window()->close();
}

void ZMMASReviewWindowController::remindLater() {
    if (remindLaterActionBlock_) {
        remindLaterActionBlock_();
    } else {
        ZMKitUtils::setLaunches(kRemindLaterLaunches, QString::fromLatin1(kReviewFeature));
    }
    window()->close();
}

void ZMMASReviewWindowController::windowWillClose() {
    // The member is emptied before the call, so the reply runs once however often the window
    // closes, and a new reply set from inside it is kept.
    if (std::function<void()> reply = std::exchange(terminationReply_, {})) {
        reply();
    }
}

}  // namespace quenbrook
