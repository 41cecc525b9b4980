#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/ui/StatusItem.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace quenbrook::platform {
namespace {

QIcon solid(QColor colour) {
    QPixmap pixmap(22, 22);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

QImage shown(const StatusItem& item) {
    return item.shownIcon().pixmap(QSize(22, 22)).toImage();
}

TEST(StatusItem, DisabledLookIsEachFramesDisabledPixmapSoPauseAndAnimationCompose) {
    StatusItem item;
    const QIcon first = solid(Qt::black);
    const QIcon second = solid(QColor(232, 89, 12));
    item.setImage(first);
    const QImage plainFirst = shown(item);
    item.setAppearsDisabled(true);
    EXPECT_TRUE(item.appearsDisabled());
    EXPECT_EQ(shown(item), first.pixmap(QSize(22, 22), QIcon::Disabled).toImage());
    EXPECT_NE(shown(item), plainFirst);
    // A new frame while paused is dimmed as well.
    item.setImage(second);
    EXPECT_EQ(shown(item), second.pixmap(QSize(22, 22), QIcon::Disabled).toImage());
    item.setAppearsDisabled(false);
    EXPECT_EQ(shown(item), second.pixmap(QSize(22, 22)).toImage());
    EXPECT_EQ(item.image().cacheKey(), second.cacheKey());
}

// A tray refuses an icon without a picture (Qt warns "No Icon set"): a show asked before the first frame
// waits for it.
TEST(StatusItem, AShowBeforeTheFirstPictureWaitsForIt) {
    StatusItem item;
    item.show();
    EXPECT_FALSE(item.isVisible());
    item.setImage(solid(Qt::black));
    EXPECT_TRUE(item.isVisible());
}

// With no tray showing the icon there is nothing to attach the window under: the frame is empty, and the
// window takes its place without the icon.
TEST(StatusItem, FrameWithoutATrayIsEmpty) {
    StatusItem item;
    EXPECT_FALSE(item.frame().isValid());
}

// What a StatusNotifierItem host reads: 32-bit ARGB pixels, most significant byte first, and the tool tip
// as its title.
TEST(StatusNotifierItem, PixmapsAreARGBInNetworkByteOrderAndTheToolTipIsTheTitle) {
    StatusNotifierItem item;
    item.setIcon(solid(QColor(255, 0, 0)));
    item.setToolTip(QStringLiteral("Quenbrook"));
    const QList<StatusNotifierItem::Pixmap> pixmaps = item.iconPixmaps();
    ASSERT_FALSE(pixmaps.isEmpty());
    for (const StatusNotifierItem::Pixmap& pixmap : pixmaps) {
        ASSERT_GT(pixmap.width, 0);
        ASSERT_EQ(pixmap.argb.size(), qsizetype(pixmap.width) * pixmap.height * 4);
        EXPECT_EQ(pixmap.argb.left(4), QByteArray::fromHex("ffff0000"));
    }
    EXPECT_EQ(item.toolTip().title, QStringLiteral("Quenbrook"));
    EXPECT_FALSE(item.isPublished());
    item.setIcon(QIcon());
    EXPECT_TRUE(item.iconPixmaps().isEmpty());
}

}  // namespace
}  // namespace quenbrook::platform
