/*
 * Checks which icon or thumbnail a view shows for an item, and that a late result does not replace
 * a newer one. A request identity gathers what the picture depends on; the style and the
 * placeholder follow from it, and showing the same identity again starts no new load. The fixture
 * keeps background work in a list, so a test shows an item, changes something, and then decides
 * when and in which order the thumbnails finish. Their colour tells which file they were made for.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "TempHome.h"
#include "items/FileIconView.h"
#include "items/FileItemIcons.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

QImage solid(QColor color) {
    QImage image(QSize(64, 64), QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One pixel is enough to recognise a picture of a single colour, at whatever size it was scaled
// to.
QColor centreOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// ---- style choice, by identity ---------------------------------------------------------------------

struct StyleCase {
    const char* name;
    bool isURLItem;
    bool isAvailable;
    const char* path;  // null: none
    double size;
    bool showPreviews;
    // No value means that nothing is loaded; the placeholder is still expected then.
    std::optional<FileIconView::StyleChoice> expected;
    const char* placeholder;
};

class StyleChoice : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleChoice, FollowsSizeKindAndPreviewSetting) {
    const StyleCase& c = GetParam();
    FileIconView::RequestID request;
    request.size = c.size;
    request.showPreviews = c.showPreviews;
    request.isURLItem = c.isURLItem;
    request.isAvailable = c.isAvailable;
    // A null path leaves the field unset, while "" sets it to an empty string; the table expects
    // neither to load anything.
    if (c.path) {
        request.filePath = QString::fromUtf8(c.path);
    }
    EXPECT_EQ(FileIconView::styleChoice(request), c.expected);
    EXPECT_EQ(FileIconView::placeholderSymbol(request), QString::fromLatin1(c.placeholder));
}

using Choice = FileIconView::StyleChoice;
// The step lies between 20 and 22 points: up to 20 a file gets the small icon even with previews
// on, from 22 the preview or, with previews off, the icon. The second value of a choice is the
// badge, absent at the small sizes. A web page gets the icon style even with previews on and loads
// without a path, whereas a file with no path, or an empty one, loads nothing.
INSTANTIATE_TEST_SUITE_P(
    Identities, StyleChoice,
    ::testing::Values(
        StyleCase{"file at 20 points gets its plain icon even with previews", false, true, "/f.png", 20, true,
                  Choice{FileItemIcons::SmallIconStyle, false}, "doc"},
        StyleCase{"file at 16 points", false, true, "/f.png", 16, false,
                  Choice{FileItemIcons::SmallIconStyle, false}, "doc"},
        StyleCase{"file at 22 points previews on", false, true, "/f.png", 22, true,
                  Choice{FileItemIcons::PreviewStyle, true}, "doc"},
        StyleCase{"file at 42 points previews on", false, true, "/f.png", 42, true,
                  Choice{FileItemIcons::PreviewStyle, true}, "doc"},
        StyleCase{"file at 42 points previews off", false, true, "/f.png", 42, false,
                  Choice{FileItemIcons::IconStyle, true}, "doc"},
        StyleCase{"web page at 20 points has no badge", true, true, nullptr, 20, true,
                  Choice{FileItemIcons::IconStyle, false}, "globe"},
        StyleCase{"web page at 22 points carries the badge", true, true, nullptr, 22, true,
                  Choice{FileItemIcons::IconStyle, true}, "globe"},
        StyleCase{"web page at 42 points previews off", true, true, nullptr, 42, false,
                  Choice{FileItemIcons::IconStyle, true}, "globe"},
        StyleCase{"item gone loads nothing", false, false, nullptr, 42, true, std::nullopt, "doc"},
        StyleCase{"file without path loads nothing", false, true, nullptr, 42, true, std::nullopt, "doc"},
        StyleCase{"file with empty path loads nothing", false, true, "", 42, true, std::nullopt, "doc"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// ---- identities of real items and the loads ----------------------------------------------------------

class FileIconViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        defaults = std::make_unique<platform::UserDefaults>(home.filePath(QStringLiteral("settings.cbor")));
        FileItemIcons::Services services;
        services.scaleFactor = [] { return 1.0; };
        services.browserIcon = [](const QString&) { return QIcon(); };
        // Holds the work back instead of running it, which gives the tests the moment when a
        // thumbnail is still on its way.
        services.runInBackground = [this](std::function<void()> work) {
            background.push_back(std::move(work));
        };
        // Red for a.png and green for other files, so the middle pixel shows whose thumbnail
        // arrived.
        services.thumbnail = [this](const QString& path, const QSize&) {
            return solid(path.endsWith(QLatin1String("a.png")) ? Qt::red : Qt::green);
        };
        icons = std::make_unique<FileItemIcons>(services);
    }
    void runBackground() {
        // Takes the list over before running it: work that queues more would otherwise grow the
        // vector during the loop and invalidate its iterators. Anything added waits for the next
        // call.
        auto work = std::move(background);
        // A moved-from vector is valid but its content is unspecified, so it is emptied
        // explicitly.
        background.clear();
        for (auto& w : work) {
            w();
        }
        // Finished thumbnails reach the view through the main queue, so without this the view
        // would still be unchanged. A failed ASSERT_ returns from this function and not from the
        // calling test.
        ASSERT_TRUE(test::drainMainQueue());
    }
    FileItem* file(const QString& name) {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<FileItemIcons> icons;
    std::vector<std::function<void()>> background;
};

TEST_F(FileIconViewTest, IdentityOfAFileNamesItsPathAndDateOnly) {
    FileItem* item = file(QStringLiteral("a.png"));
    ASSERT_NE(item, nullptr);
    const auto request = FileIconView::makeRequestID(item, 42, true);
    EXPECT_TRUE(request.isAvailable);
    EXPECT_FALSE(request.isURLItem);
    EXPECT_EQ(request.filePath, item->fullpath());
    EXPECT_EQ(request.modificationDate, item->modDate());
    // These two describe web pages; left unset, they cannot make a file's identity change.
    EXPECT_FALSE(request.faviconData.has_value());
    EXPECT_FALSE(request.sourceApplicationName.has_value());

    // A new date, a new path or another size is another identity.
    item->setModDate(item->modDate().addSecs(5));
    EXPECT_NE(FileIconView::makeRequestID(item, 42, true), request);
    EXPECT_NE(FileIconView::makeRequestID(item, 22, true), FileIconView::makeRequestID(item, 42, true));
    EXPECT_NE(FileIconView::makeRequestID(item, 42, false), FileIconView::makeRequestID(item, 42, true));
}

TEST_F(FileIconViewTest, IdentityOfAWebPageNamesItsFaviconAndSource) {
    FileItem* item =
        FileItem::fileItemWithURLString(QStringLiteral("https://a.example/"), QStringLiteral("A"), ui.get());
    item->setSourceApplicationName(QStringLiteral("Surfer"));
    const auto before = FileIconView::makeRequestID(item, 42, true);
    EXPECT_TRUE(before.isURLItem);
    EXPECT_FALSE(before.filePath.has_value());
    EXPECT_FALSE(before.modificationDate.has_value());
    EXPECT_EQ(before.sourceApplicationName, QStringLiteral("Surfer"));
    // A favicon that arrives later has to change the identity, otherwise the view would keep its
    // old picture.
    item->setFaviconData(QByteArray("icon"));
    EXPECT_NE(FileIconView::makeRequestID(item, 42, true), before);
}

TEST_F(FileIconViewTest, DeletedItemShowsTheDocumentPlaceholderAndLoadsNothing) {
    FileItem* item = file(QStringLiteral("a.png"));
    // Saved first, so that a stored object is deleted and not one the store never had.
    model->saveContextToPersistentStore(ui, {});
    ui->deleteObject(item);
    ASSERT_TRUE(item->isDeleted());
    FileIconView view(icons.get(), defaults.get());
    view.show(item, 42);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_EQ(view.placeholder(), QStringLiteral("doc"));
    EXPECT_EQ(view.loadCount(), 0);
    EXPECT_EQ(icons->thumbnailRequests(), 0);
}

TEST_F(FileIconViewTest, SmallSizeShowsThePlainIconAtOnceWithoutAThumbnail) {
    FileItem* item = file(QStringLiteral("a.png"));
    FileIconView view(icons.get(), defaults.get());
    view.show(item, 20);
    // No background work has been run, so the icon must have been set within show().
    EXPECT_FALSE(view.image().isNull());
    EXPECT_EQ(icons->thumbnailRequests(), 0);
}

TEST_F(FileIconViewTest, PreviewShowsThePlaceholderUntilTheThumbnailArrives) {
    FileItem* item = file(QStringLiteral("a.png"));
    FileIconView view(icons.get(), defaults.get());
    // Attached before show(), so that no signal is missed.
    QSignalSpy applied(&view, &FileIconView::iconApplied);
    view.show(item, 42);
    EXPECT_TRUE(view.image().isNull());
    runBackground();
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(centreOf(view.image()), QColor(Qt::red));
    ASSERT_GE(applied.count(), 1);
    EXPECT_EQ(applied.last().at(0).value<platform::ManagedObjectID>(),
              static_cast<platform::ManagedObject*>(item)->objectID());
    // Shown again: the same identity starts no new load.
    view.show(item, 42);
    EXPECT_EQ(view.loadCount(), 1);
}

TEST_F(FileIconViewTest, ReusedForAnotherItemNeverShowsTheFirstItemsLateImage) {
    FileItem* first = file(QStringLiteral("a.png"));
    FileItem* second = file(QStringLiteral("b.png"));
    FileIconView view(icons.get(), defaults.get());
    view.show(first, 42);
    view.show(second, 42);
    // The first thumbnail is finished first: it belongs to nobody shown.
    auto work = std::move(background);
    background.clear();
    // Showing the second item does not withdraw the first one's work; its result has to be refused
    // on arrival.
    ASSERT_EQ(work.size(), 2u);
    work[0]();
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_TRUE(view.image().isNull());
    work[1]();
    ASSERT_TRUE(test::drainMainQueue());
    ASSERT_FALSE(view.image().isNull());
    EXPECT_EQ(centreOf(view.image()), QColor(Qt::green));
}

TEST_F(FileIconViewTest, TurningPreviewsOffDropsTheLateThumbnailAndShowsTheIcon) {
    FileItem* item = file(QStringLiteral("a.png"));
    FileIconView view(icons.get(), defaults.get());
    view.show(item, 42);
    defaults->setValue(QString(kShowPreviewsKey.name), false);
    view.refresh();
    // The icon needs no background work, so it replaces the placeholder within refresh().
    ASSERT_FALSE(view.image().isNull());
    // cacheKey() identifies the content of a pixmap, so an equal key after the late thumbnail
    // proves that the icon was not replaced, even by one that looks the same.
    const qint64 iconKey = view.image().cacheKey();
    runBackground();
    ASSERT_FALSE(view.image().isNull());
    EXPECT_NE(centreOf(view.image()), QColor(Qt::red));
    EXPECT_EQ(view.image().cacheKey(), iconKey);
}

TEST_F(FileIconViewTest, LateImageForAnItemChangedMeanwhileIsDropped) {
    FileItem* item = file(QStringLiteral("a.png"));
    FileIconView view(icons.get(), defaults.get());
    view.show(item, 42);
    // The file was modified before the thumbnail came back: that thumbnail shows an old state.
    item->setModDate(item->modDate().addSecs(60));
    // The test calls neither show() nor refresh() after the change, so the view has to notice by
    // itself that the item is no longer in the state the load began with.
    runBackground();
    EXPECT_TRUE(view.image().isNull());
}

}  // namespace
