/*
 * Shows pairing requests one at a time as non-blocking message boxes and reports each answer
 * through the request's completion. present() queues a request on the main queue, showNext() takes
 * the oldest and builds its box, and the box's finished signal delivers the decision and schedules
 * the next showNext(). The queue and the current box live in a shared State, so blocks already
 * posted stay valid after the presenter is gone. State is changed on the main queue only.
 */
#include "capture/ui/LocalAPIPairingAlertPresenter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace quenbrook {

struct LocalAPIPairingAlertPresenter::State {
    struct Waiting {
        LocalAPIPairingApprovalRequest request;
        std::function<void(LocalAPIPairingApprovalDecision)> completion;
    };
    std::deque<Waiting> waiting;
    // Becomes null by itself when the box is destroyed, so a box deleted without finishing does
    // not leave a dangling pointer here.
    QPointer<QMessageBox> current;

    static void showNext(const std::shared_ptr<State>& state) {
        // Called after every arrival and every answer; it does nothing while a box is up, and the
        // request stays queued until that box finishes.
        if (state->current || state->waiting.empty()) {
            return;
        }
        Waiting next = std::move(state->waiting.front());
        state->waiting.pop_front();

        auto* box = new QMessageBox();
        // The box has no parent and no other owner, so closing it is what frees it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Information);
        box->setWindowTitle(platform::StringTable::text("Quenbrook"));
        // Client names come from outside: never let them render as markup.
        box->setTextFormat(Qt::PlainText);
        box->setText(messageText(next.request));
        box->setInformativeText(informativeText(next.request));
        // The informative label guesses its format on its own; the IDs and origin come from outside too.
        if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            informative->setTextFormat(Qt::PlainText);
        }
        // One role for all three keeps them in this order whatever the platform's button layout.
        QPushButton* once =
            box->addButton(platform::StringTable::text("Allow Once"), QMessageBox::ActionRole);
        QPushButton* always =
            box->addButton(platform::StringTable::text("Always Allow"), QMessageBox::ActionRole);
        QPushButton* deny = box->addButton(platform::StringTable::text("Deny"), QMessageBox::ActionRole);
        box->setDefaultButton(deny);
        box->setEscapeButton(deny);
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        state->current = box;

        // The signal handler's captures are const, so the callback sits behind a shared pointer to
        // let the handler clear it after use.
        auto completion = std::make_shared<std::function<void(LocalAPIPairingApprovalDecision)>>(
            std::move(next.completion));
        // Weak, so an open box does not keep the state alive; an answer still reaches its
        // completion when the presenter has gone.
        std::weak_ptr<State> weak = state;
        QObject::connect(box, &QDialog::finished, box, [box, once, always, completion, weak](int) {
            const QAbstractButton* clicked = box->clickedButton();
            // Anything but a click on one of the two allow buttons stays a denial, including a box
            // closed without a button.
            LocalAPIPairingApprovalDecision decision = LocalAPIPairingApprovalDecision::deny;
            if (clicked == once) {
                decision = LocalAPIPairingApprovalDecision::allowOnce;
            } else if (clicked == always) {
                decision = LocalAPIPairingApprovalDecision::allowAlways;
            }
            if (*completion) {
                // Moved out and cleared before the call, so the completion runs at most once even
                // if it causes the box to finish again.
                auto call = std::move(*completion);
                *completion = nullptr;
                call(decision);
            }
            if (auto state = weak.lock()) {
                // Cleared first, or showNext() would still see this box and return. Posting the
                // call lets this handler return before the next box is built.
                state->current = nullptr;
                platform::DispatchQueue::main().async([state] { showNext(state); });
            }
        });
        box->open();
        // The program lives in the tray; without this the alert could open behind other windows.
        box->raise();
        box->activateWindow();
    }
};

LocalAPIPairingAlertPresenter::LocalAPIPairingAlertPresenter() : state_(std::make_shared<State>()) {}

LocalAPIPairingAlertPresenter::~LocalAPIPairingAlertPresenter() = default;

QString LocalAPIPairingAlertPresenter::messageText(const LocalAPIPairingApprovalRequest& request) {
    return QStringLiteral("Allow ") + request.clientName + QStringLiteral(" to add URLs to Quenbrook?");
}

QString LocalAPIPairingAlertPresenter::informativeText(const LocalAPIPairingApprovalRequest& request) {
    QStringList lines;
    lines << QStringLiteral("Source App: ") + request.sourceApp;
    lines << QStringLiteral("Client Type: ") + request.clientType;
    if (request.pluginID) {
        lines << QStringLiteral("Plugin ID: ") + *request.pluginID;
    }
    if (request.clientInstallID) {
        lines << QStringLiteral("Client Install ID: ") + *request.clientInstallID;
    }
    // Three cases are told apart: no origin header value at all, the literal "null" that browsers
    // send for an opaque origin, and a real origin shown as received.
    QString origin;
    if (!request.origin) {
        origin = QStringLiteral("not sent (not a browser)");
    } else if (*request.origin == QLatin1String("null")) {
        origin = QStringLiteral("null (can't be verified)");
    } else {
        origin = *request.origin;
    }
    lines << QStringLiteral("Origin: ") + origin;
    lines << QStringLiteral("Requested Scopes: ") + request.requestedScopes.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

void LocalAPIPairingAlertPresenter::present(const LocalAPIPairingApprovalRequest& request,
                                            std::function<void(LocalAPIPairingApprovalDecision)> completion) {
    // The block holds the state itself rather than `this`, so it can run after the presenter is
    // destroyed.
    std::shared_ptr<State> state = state_;
    platform::DispatchQueue::main().async([state, request, completion = std::move(completion)]() mutable {
        state->waiting.push_back({request, std::move(completion)});
        State::showNext(state);
    });
}

// Reads the state directly instead of going through the main queue, so call it on the main thread;
// null when no box is up.
QMessageBox* LocalAPIPairingAlertPresenter::currentAlert() const {
    return state_->current.data();
}

}  // namespace quenbrook
