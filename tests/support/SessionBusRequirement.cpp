// Linked into the test executables labelled `dbus`: without a session bus of their own their cases
// would fail or skip one by one for unclear reasons, so the run fails at once and says what it needs.
#include <QDBusConnection>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

class SessionBusRequirement : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QDBusConnection::sessionBus().isConnected()) {
            return;
        }
        std::fflush(stdout);
        std::fputs(
            "These tests need a D-Bus session bus of their own: run them under dbus-run-session, "
            "e.g. dbus-run-session -- ctest --test-dir build -L '^dbus$'\n",
            stderr);
        // A failing run, not a list of skipped cases that CTest would count as fine.
        std::_Exit(EXIT_FAILURE);
    }
};

[[maybe_unused]] ::testing::Environment* const requirement =
    ::testing::AddGlobalTestEnvironment(new SessionBusRequirement);

}  // namespace
