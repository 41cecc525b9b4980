#pragma once

#include <functional>

namespace quenbrook {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread's event loop, so the program can
// shut down in order (save, stop servers) instead of dying inside a signal handler.
class SignalHandling {
  public:
    // Catches the signals from now on, before anything that can take time (the first thing a start
    // does): one that arrives before `install` waits, and is handled once the event loop runs.
    static void catchEarly();
    // Hands the signals caught (since `catchEarly`, or from now on) to `onTerminate`, which runs on the
    // main thread's event loop with the signal number. Once.
    static void install(std::function<void(int)> onTerminate);
};

}  // namespace quenbrook
