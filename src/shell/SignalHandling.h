#pragma once

#include <functional>

namespace quenbrook {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread's event loop, so the program can
// shut down in order (save, stop servers) instead of dying inside a signal handler.
class SignalHandling {
  public:
    // Installs the handlers once; `onTerminate` runs on the main thread with the signal number.
    static void install(std::function<void(int)> onTerminate);
};

}  // namespace quenbrook
