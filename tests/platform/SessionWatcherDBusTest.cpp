/*
 * Checks SessionWatcher against a fake logind that the test itself publishes on the session bus.
 * The fixture registers two fake objects under logind's name, runs them on a thread of their own
 * and redirects the watcher's bus address before a test body creates the watcher. The tests then
 * compare the watcher's first answers with the fakes' properties, and its later answers and
 * handler calls with signals sent by hand. The bus name, object registrations and environment
 * variable are set in SetUp and undone in TearDown.
 */
#include "platform/desktop/SessionWatcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace quenbrook::platform {
namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// A stand-in for logind's manager: this process's session, and the sleep signal.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
};

class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
    Q_PROPERTY(bool Active READ active)

  public:
    bool lockedHint() const { return locked; }
    bool active() const { return activeValue; }
    // Atomic because the test thread writes it while D-Bus property reads run on the fixture's
    // thread.
    std::atomic<bool> locked{false};
    std::atomic<bool> activeValue{true};
};

// Sends only the signal; the fake's own fields stay as they were, so reading the property again
// would give the old value. The empty last list names no invalidated properties.
void emitPropertiesChanged(const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(
        kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.login1.Session") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void emitPrepareForSleep(bool start) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    QDBusConnection::sessionBus().send(signal);
}

class SessionWatcherDBus : public ::testing::Test {
  protected:
    void SetUp() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            GTEST_SKIP() << "needs a session bus";
        }
        // The fakes answer from their own thread, as logind answers from its own process.
        thread_.start();
        manager_.moveToThread(&thread_);
        session_.moveToThread(&thread_);
        // Both objects go on the bus before the service name, so a client that finds the name also
        // finds them.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager_,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerObject(kSessionPath, &session_, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
        previous_ = qgetenv(SessionWatcher::kBusAddressVariable);
        qputenv(SessionWatcher::kBusAddressVariable, qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    }
    void TearDown() override {
        qputenv(SessionWatcher::kBusAddressVariable, previous_);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus.unregisterObject(kSessionPath);
        thread_.quit();
        // Waiting lets the thread finish before the members are destroyed: destroying a running
        // QThread aborts the process.
        thread_.wait();
    }

    QThread thread_;
    FakeLoginManager manager_;
    FakeLoginSession session_;
    QByteArray previous_;
};

TEST_F(SessionWatcherDBus, ReadsTheSessionAndReportsItsChanges) {
    session_.locked = true;
    SessionWatcher watcher;
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.screenLocked().has_value(); }));
    EXPECT_EQ(watcher.screenLocked(), true);
    EXPECT_EQ(watcher.sessionOnConsole(), true);

    int resigned = 0;
    int becameActive = 0;
    int woke = 0;
    SessionStateSource::Handlers handlers;
    handlers.sessionResignedActive = [&] { ++resigned; };
    handlers.sessionBecameActive = [&] { ++becameActive; };
    handlers.didWake = [&] { ++woke; };
    watcher.setHandlers(handlers);

    // session_.locked is still true here, so only the value carried by the signal can turn the
    // answer to false. An empty optional does not equal false, so an unknown state would not end
    // the wait either.
    emitPropertiesChanged({{QStringLiteral("LockedHint"), false}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.screenLocked() == false; }));
    emitPropertiesChanged({{QStringLiteral("Active"), false}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resigned == 1; }));
    EXPECT_EQ(watcher.sessionOnConsole(), false);
    emitPropertiesChanged({{QStringLiteral("Active"), true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return becameActive == 1; }));

    emitPrepareForSleep(true);  // going to sleep: not a wake
    emitPrepareForSleep(false);
    // Had the true signal also counted, woke could pass through 1 here and reach 2 later, which
    // the check after the next change would catch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return woke == 1; }));
    // The going-to-sleep signal came first and did nothing; a further change proves nothing is pending.
    emitPropertiesChanged({{QStringLiteral("Active"), false}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resigned == 2; }));
    EXPECT_EQ(woke, 1);
    EXPECT_EQ(becameActive, 1);
}

TEST_F(SessionWatcherDBus, WithoutLogindEverythingIsUnknown) {
    // Dropping the name leaves the fake objects registered, but this process no longer answers
    // under logind's name; the second unregister in TearDown then merely returns false.
    QDBusConnection::sessionBus().unregisterService(QStringLiteral("org.freedesktop.login1"));
    SessionWatcher watcher;
    QTest::qWait(0);
    EXPECT_FALSE(watcher.screenLocked().has_value());
    EXPECT_FALSE(watcher.sessionOnConsole().has_value());
    EXPECT_EQ(watcher.displayAsleep(), 0u);
}

}  // namespace
}  // namespace quenbrook::platform

#include "SessionWatcherDBusTest.moc"
