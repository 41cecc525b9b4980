/*
 * Queues calls that come in while the gate is closed and replays them on the main queue after it
 * opens. hold() stores the answer and delays the reply; open() hands the stored answers over in
 * one task.
 */
#include "shell/automation/ScriptingCallGate.h"

#include "kit/logging/Log.h"
#include "platform/dispatch/DispatchQueue.h"

namespace quenbrook {

ScriptingCallGate& ScriptingCallGate::shared() {
    static ScriptingCallGate gate;
    return gate;
}

void ScriptingCallGate::open() {
    if (open_) {
        return;
    }
    open_ = true;
    if (held_.empty()) {
        return;
    }
    QB_LOG_INFO(QStringLiteral("[Scripting] answering %1 call(s) held during the launch").arg(held_.size()));
    // The list is emptied as the task is built, so each answer belongs to one task and runs once.
    platform::DispatchQueue::main().async([calls = std::exchange(held_, {})] {
        for (const std::function<void()>& answer : calls) {
            answer();
        }
    });
}

bool ScriptingCallGate::hold(const QDBusMessage& message, std::function<void()> answer) {
    if (open_ || message.type() != QDBusMessage::MethodCallMessage) {
        return false;
    }
    message.setDelayedReply(true);
    QB_LOG_INFO(QStringLiteral("[Scripting] call held until the launch has finished member=%1.%2")
                    .arg(message.interface(), message.member()));
    held_.push_back(std::move(answer));
    return true;
}

}  // namespace quenbrook
