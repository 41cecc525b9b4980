#pragma once

#include <QDBusMessage>

#include <functional>
#include <vector>

namespace quenbrook {

// Scripting and Services calls that arrive while the program is still launching (its store is read
// off the main thread, so the loop turns before the data model is there) wait for the launch: their
// replies are held and each call runs, in arrival order, once the gate opens, answering what it
// answers after launch. Open unless closed; the program closes it before its bus object can be
// reached and opens it when the launch has finished. Main thread only.
class ScriptingCallGate {
  public:
    static ScriptingCallGate& shared();

    bool isOpen() const { return open_; }
    void close() { open_ = false; }
    // Opens the gate; the held calls run from the next turn of the main loop.
    void open();
    // Whether `message` was held: then its reply is delayed and `answer` runs once the gate opens
    // (and must send the reply itself). A call is held only while the gate is closed.
    bool hold(const QDBusMessage& message, std::function<void()> answer);
    qsizetype heldCount() const { return static_cast<qsizetype>(held_.size()); }

  private:
    bool open_ = true;
    std::vector<std::function<void()>> held_;
};

}  // namespace quenbrook
