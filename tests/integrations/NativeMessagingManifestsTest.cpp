#include "TestPaths.h"
#include "integrations/NativeMessagingManifests.h"

#include "TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

TEST(NativeMessagingManifests, WrittenOnceForEveryBrowserAndValid) {
    TempHome home;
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
        EXPECT_TRUE(QFileInfo(manifest.value("path").toString()).isExecutable());
        EXPECT_TRUE(QFileInfo(path).fileName() == "com.zellmoor.quenbrook.safari_extension.json");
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
