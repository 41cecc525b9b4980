// Runs on a private session bus (dbus label) with a fake settings portal.
#include "kit/SettingKeys.h"
#include "shell/ui/Appearance.h"

#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint scheme = 1;

  public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace == "org.freedesktop.appearance" && key == "color-scheme") {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
    }

  Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

namespace {
bool paletteIsDark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}
}  // namespace

TEST(Appearance, FollowsTheSettingAndTheDesktopPreference) {
    TempHome home;
    // The portal answers from its own thread, as another process would while we wait for it.
    QThread portalThread;
    FakeSettingsPortal portal;
    portal.moveToThread(&portalThread);
    portalThread.start();
    // The portal is another process in real life: give it a connection of its own.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));

    Appearance appearance;
    appearance.updateAppearanceBasedOnPreference();  // no "UIMode": the desktop says dark
    EXPECT_TRUE(appearance.isDark());
    EXPECT_TRUE(paletteIsDark());

    platform::UserDefaults::standard().setValue(kUIModeKey.name, 1);
    appearance.updateAppearanceBasedOnPreference();
    EXPECT_FALSE(paletteIsDark());
    platform::UserDefaults::standard().setValue(kUIModeKey.name, 2);
    appearance.updateAppearanceBasedOnPreference();
    EXPECT_TRUE(paletteIsDark());

    // Back to the desktop's preference, which then changes while the program runs.
    platform::UserDefaults::standard().setValue(kUIModeKey.name, 0);
    appearance.updateAppearanceBasedOnPreference();
    EXPECT_TRUE(paletteIsDark());
    portal.scheme = 2;
    Q_EMIT portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(2u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.isDark(); }, 3000));
    EXPECT_FALSE(paletteIsDark());

    bus.unregisterService("org.freedesktop.portal.Desktop");
    bus.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("fake-portal");
    portalThread.quit();
    portalThread.wait();
}

// The desktop's platform theme picks the style (a KDE desktop its own); it stays. Only Qt's bare
// "Windows" style, what remains where no theme offers one, gives way to Fusion.
TEST(Appearance, KeepsThePlatformStyleAndFallsBackToFusionOnlyWithoutOne) {
    TempHome home;
    auto* platformStyle = new QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platformStyle->setObjectName(QStringLiteral("platform style"));
    QApplication::setStyle(platformStyle);
    {
        Appearance appearance;
        platform::UserDefaults::standard().setValue(kUIModeKey.name, 2);
        appearance.updateAppearanceBasedOnPreference();
        EXPECT_EQ(QApplication::style(), platformStyle);
        EXPECT_TRUE(paletteIsDark()) << "the setting still wins";
        platform::UserDefaults::standard().setValue(kUIModeKey.name, 1);
        appearance.updateAppearanceBasedOnPreference();
        EXPECT_EQ(QApplication::style(), platformStyle);
        EXPECT_FALSE(paletteIsDark());
    }

    QApplication::setStyle(QStringLiteral("Windows"));
    Appearance appearance;
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
}

#include "AppearanceTest.moc"
