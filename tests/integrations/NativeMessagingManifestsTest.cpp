/*
 * Checks which browsers get a native messaging manifest, what it says, and when it is written
 * again. Each test works in a temporary home where a browser counts as set up once its
 * configuration folder exists. The tests call writeAll several times on the same home and rely on
 * its result, which lists only the paths written by that call, so an empty list means that nothing
 * had to change.
 */
#include "TestPaths.h"
#include "integrations/NativeMessagingManifests.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

// Every browser set up in the home, as after each was started once.
void setUpEveryBrowser(const TempHome& home) {
    for (const char* folder :
         {".config/chromium", ".config/google-chrome", ".config/BraveSoftware/Brave-Browser",
          ".config/vivaldi", ".config/microsoft-edge", ".mozilla"}) {
        // ASSERT_TRUE leaves only this helper, which has to return void for it; the test that
        // called it carries on.
        ASSERT_TRUE(QDir().mkpath(home.filePath(QString::fromLatin1(folder))));
    }
}

// Three calls in a row: the first writes all six manifests, the second has the same input and
// writes none, and the third has a new Chromium extension identifier and writes five, as Firefox's
// manifest does not contain it.
TEST(NativeMessagingManifests, WrittenOnceForEveryBrowserAndValid) {
    TempHome home;
    setUpEveryBrowser(home);
    const QString executable = QStringLiteral(QB_HOST_EXECUTABLE);
    const QStringList written = NativeMessagingManifests::writeAll(
        executable, {"abcdefghijklmnopabcdefghijklmnop"}, {"quenbrook@zellmoor.com"});
    ASSERT_EQ(written.size(), 6);
    for (const QString& path : written) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonObject manifest = QJsonDocument::fromJson(f.readAll(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
        EXPECT_EQ(manifest.value("name").toString(), "com.zellmoor.quenbrook.safari_extension");
        EXPECT_EQ(manifest.value("type").toString(), "stdio");
        // The manifest names the host program by path, and the browser starts that file, so it
        // must exist and be executable.
        EXPECT_TRUE(QFileInfo(manifest.value("path").toString()).isExecutable());
        EXPECT_TRUE(QFileInfo(path).fileName() == "com.zellmoor.quenbrook.safari_extension.json");
        // Firefox lists bare extension identifiers under allowed_extensions. The Chromium family
        // wants origins under allowed_origins, with the scheme in front and a slash at the end.
        if (path.contains(".mozilla")) {
            EXPECT_EQ(manifest.value("allowed_extensions").toArray(), QJsonArray{"quenbrook@zellmoor.com"});
        } else {
            EXPECT_EQ(manifest.value("allowed_origins").toArray(),
                      QJsonArray{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"});
        }
    }
    EXPECT_TRUE(
        written.contains(home.filePath(".config/google-chrome/NativeMessagingHosts/"
                                       "com.zellmoor.quenbrook.safari_extension.json")));
    EXPECT_TRUE(NativeMessagingManifests::writeAll(executable, {"abcdefghijklmnopabcdefghijklmnop"},
                                                   {"quenbrook@zellmoor.com"})
                    .isEmpty());
    EXPECT_EQ(NativeMessagingManifests::writeAll(executable, {"ponmlkjihgfedcbaponmlkjihgfedcba"},
                                                 {"quenbrook@zellmoor.com"})
                  .size(),
              5);  // only the Chromium-family ones changed
}

TEST(NativeMessagingManifests, OnlyForTheBrowsersThatAreSetUp) {
    TempHome home;
    const QString executable = QStringLiteral(QB_HOST_EXECUTABLE);
    EXPECT_TRUE(
        NativeMessagingManifests::writeAll(executable, {"abcdefghijklmnopabcdefghijklmnop"}, {}).isEmpty());
    for (const char* folder : {".config/chromium", ".config/google-chrome", ".config/BraveSoftware",
                               ".config/vivaldi", ".config/microsoft-edge", ".mozilla"}) {
        // Looks at the outer folders, such as BraveSoftware without Brave-Browser, so a partly
        // created path would be noticed too.
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QString::fromLatin1(folder)))) << folder;
    }

    // A browser started after the program: its manifest comes with the next start.
    ASSERT_TRUE(QDir().mkpath(home.filePath(".mozilla")));
    // Only .mozilla was made above, so writeAll itself has to create native-messaging-hosts inside
    // it.
    EXPECT_EQ(NativeMessagingManifests::writeAll(executable, {}, {"quenbrook@zellmoor.com"}),
              QStringList{home.filePath(
                  ".mozilla/native-messaging-hosts/com.zellmoor.quenbrook.safari_extension.json")});
}
