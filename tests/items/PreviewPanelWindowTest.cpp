/*
 * Drives a real preview panel window next to a small main window and checks where it opens, who
 * controls it and what it shows. Fake controllers sit in the main window's widget tree; the panel
 * picks one by following the focus, gets a data source from it and reads the items, the row's
 * frame and the key handling through that source. Files written to a temporary home and items made
 * in an in-memory model supply the content. Content is awaited by polling before it is checked,
 * and the begin and end counts of the controllers show that control is handed over and given back
 * in pairs.
 */
#include "CaseNames.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "items/PreviewPanel.h"
#include "items/ui/PreviewPanelWindow.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/ui/Appearance.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

using Content = PreviewPanelWindow::Content;

// `row` and `window` are screen rectangles of the previewed row and of the window holding it;
// `expected` is the top left corner of the panel.
struct BesideCase {
    std::string name;
    QRect row;
    QRect window;
    QPoint expected;
};

class PreviewPanelPlacement : public ::testing::TestWithParam<BesideCase> {};

// A 560 x 490 panel on a 1600 x 976 work area under a 24 px panel.
TEST_P(PreviewPanelPlacement, BesideTheRowInsideTheWorkArea) {
    const BesideCase& c = GetParam();
    EXPECT_EQ(PreviewPanelWindow::placementBeside(QSize(560, 490), c.row, c.window, QRect(0, 24, 1600, 976)),
              c.expected);
}

// The expected points follow from a gap of 8 and a panel centred on the row. In the first case the
// window ends at 90 + 620 = 710, so x is 718; the row's centre is y 421, and 421 - 245 = 176. In
// the second the right side is full, so x is 980 - 8 - 560 = 412, and y is held at the top, 24. In
// the third y stops at 1000 - 490 = 510. In the last the row's own right edge counts: 200 + 300 +
// 8 = 508.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewPanelPlacement,
    ::testing::Values(BesideCase{"right of the window level with the row", QRect(100, 400, 560, 44),
                                 QRect(90, 300, 620, 460), QPoint(718, 176)},
                      BesideCase{"left of a window at the right edge", QRect(990, 100, 560, 44),
                                 QRect(980, 24, 620, 460), QPoint(412, 24)},
                      BesideCase{"a row near the bottom keeps the panel on the screen",
                                 QRect(100, 960, 560, 44), QRect(90, 500, 620, 500), QPoint(718, 510)},
                      BesideCase{"no room on either side: beside the row over the window",
                                 QRect(200, 400, 300, 44), QRect(0, 24, 1600, 976), QPoint(508, 176)}),
    test::CaseNameOf());

// The items the panel shows, a selection to move with the arrow keys, and the keys it was given.
class FakeDataSource : public PreviewPanelDataSource {
  public:
    // Counts from the current item to the end, so index 0 is the selected item and the number
    // shrinks as the selection moves down.
    int numberOfPreviewItems() const override { return static_cast<int>(items.size()) - current; }
    std::optional<QBQLPreviewItem> previewItemAtIndex(int index) const override {
        // The cast also covers a negative sum: it becomes a huge index and fails the bounds check
        // below like one past the end.
        const size_t at = static_cast<size_t>(current + index);
        return at < items.size() ? std::optional<QBQLPreviewItem>(items[at]) : std::nullopt;
    }
    QRect sourceFrameOnScreenForPreviewItem(const QBQLPreviewItem&) const override { return sourceFrame; }
    // Each key is recorded before it is judged, so the tests also see the ones that are refused.
    // Down moves the selection and reloads the panel, but stops at the last item: with two items
    // it is taken once and then refused. Returning false leaves the key to the panel.
    bool handlePreviewPanelKeyEvent(QKeyEvent* event) override {
        keys.push_back(event->key());
        if (event->key() == Qt::Key_Down && current + 1 < static_cast<int>(items.size())) {
            ++current;
            if (panel) {
                panel->reload();
            }
            return true;
        }
        return false;
    }

    std::vector<QBQLPreviewItem> items;
    QRect sourceFrame;
    int current = 0;
    std::vector<int> keys;
    // Set only while the panel is under this source's controller, and null otherwise, so a key
    // that arrives outside that time moves the selection without touching a panel.
    PreviewPanel* panel = nullptr;
};

// A view that can drive the panel: hands over its data source on begin and takes it back at the end.
class FakeController : public QWidget, public PreviewPanelController {
  public:
    // `accepts` false makes a view that lies on the focus chain but has to be passed over.
    explicit FakeController(QWidget* parent, bool accepts = true) : QWidget(parent), accepts_(accepts) {}
    bool acceptsPreviewPanelControl() const override { return accepts_; }
    void beginPreviewPanelControl(PreviewPanel& panel) override {
        ++begins;
        source.panel = &panel;
        panel.setDataSource(&source);
    }
    void endPreviewPanelControl(PreviewPanel& panel) override {
        ++ends;
        // The source must still be in place when control ends, so the panel may not clear it
        // before making this call.
        EXPECT_EQ(panel.dataSource(), &source);
        panel.setDataSource(nullptr);
        source.panel = nullptr;
    }

    // Held by value, so it dies with the controller. A panel that kept the pointer after that
    // would read freed memory.
    FakeDataSource source;
    int begins = 0;
    int ends = 0;

  private:
    bool accepts_;
};

QImage testPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 200));
    gradient.setColorAt(1, QColor(240, 180, 40));
    // A new QImage of this kind has undefined pixels, so the gradient has to cover the whole
    // rectangle before anything else is drawn.
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(Qt::white);
    // Each side moves in by a quarter, so a 640 x 400 picture gets an ellipse of 320 x 200 in its
    // middle.
    painter.drawEllipse(
        QRect(QPoint(0, 0), size)
            .adjusted(size.width() / 4, size.height() / 4, -size.width() / 4, -size.height() / 4));
    return image;
}

// Encodes in memory, so that a caller can store the PNG data under whatever file name its case
// needs, or use it as a favicon.
QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A main window with a table-like view (the controller) holding a field that has the focus, beside a
// view that cannot drive the panel.
class PreviewPanelWindowTest : public ::testing::Test {
  protected:
    // Builds two branches under the main window: `controller` holds `refusing`, which holds
    // `field`, and `other` holds `otherField`. From `field` the way up meets the refusing view
    // first and the accepting one next. Qt's parent links own these widgets, so the raw pointers
    // are never deleted here.
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);

        auto* layout = new QVBoxLayout(&main);
        controller = new FakeController(&main);
        auto* controllerLayout = new QVBoxLayout(controller);
        refusing = new FakeController(controller, false);
        auto* refusingLayout = new QVBoxLayout(refusing);
        field = new QLineEdit(refusing);
        refusingLayout->addWidget(field);
        controllerLayout->addWidget(refusing);
        other = new FakeController(&main);
        otherField = new QLineEdit(other);
        (new QVBoxLayout(other))->addWidget(otherField);
        layout->addWidget(controller);
        layout->addWidget(other);
        main.resize(400, 300);
        main.show();
        main.activateWindow();
        // A widget gets the real keyboard focus only in an active window, so the focus is set
        // after this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        field->setFocus();

        PreviewPanelWindow::Services services;
        services.mainWindow = [this] { return &main; };
        services.itemForSourceObject = [this](const std::any& object) -> FileItem* {
            // The pointer form of `any_cast` gives null instead of throwing when the object holds
            // another type, as it may for an entry without an item. An ID that is not registered
            // in the context, or is no FileItem, also ends as null.
            const auto* id = std::any_cast<platform::ManagedObjectID>(&object);
            return id ? dynamic_cast<FileItem*>(ui->objectRegisteredForID(*id)) : nullptr;
        };
        panel = std::make_unique<PreviewPanelWindow>(services);
    }
    // The panel goes first, so the queue is drained without it while the model, its context and
    // the main window still exist.
    void TearDown() override {
        panel.reset();
        EXPECT_TRUE(test::drainMainQueue());
    }

    // The file is closed when it goes out of scope, so its bytes are written out before a caller
    // uses the path. The check is not an ASSERT because that form returns no value and cannot
    // stand in a function with a result.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QBQLPreviewItem fileEntry(const QString& path) {
        return QBQLPreviewItem(path, QFileInfo(path).fileName());
    }
    // The entry carries an empty second argument and the ID of a new item in the `ui` context. The
    // title and favicon are stored only on that item, so they can reach the panel only through
    // `itemForSourceObject`.
    QBQLPreviewItem webEntry(const QString& address, const QString& title, const QByteArray& favicon) {
        FileItem* item = FileItem::fileItemWithURLString(address, title, ui.get());
        item->setFaviconData(favicon);
        return QBQLPreviewItem(QUrl(address), QString(), item->ManagedObject::objectID());
    }
    bool waitForContent(Content content) {
        return test::waitUntil([this, content] { return panel->content() == content; });
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    QWidget main;
    FakeController* controller = nullptr;
    FakeController* refusing = nullptr;
    QLineEdit* field = nullptr;
    FakeController* other = nullptr;
    QLineEdit* otherField = nullptr;
    // Declared last, so it is destroyed before the widgets, context and model it works with,
    // should it still exist by then.
    std::unique_ptr<PreviewPanelWindow> panel;
};

TEST_F(PreviewPanelWindowTest, ShowingTakesTheFirstAcceptingControllerAlongTheFocusChain) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("a.txt"), "alpha")));
    EXPECT_FALSE(panel->isVisible());
    panel->show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(controller->begins, 1);
    // The refusing view is nearer to the focus and must be asked without being given control;
    // `other` lies on a different branch and must stay out of it.
    EXPECT_EQ(refusing->begins, 0);
    EXPECT_EQ(other->begins, 0);
    EXPECT_EQ(panel->dataSource(), &controller->source);
    ASSERT_TRUE(waitForContent(Content::Text));
    EXPECT_EQ(panel->shownText(), QStringLiteral("alpha"));
    // `windowHandle()` is null until the native window exists, so it is checked before it is
    // followed.
    ASSERT_NE(panel->window()->windowHandle(), nullptr);
    EXPECT_EQ(panel->window()->windowHandle()->transientParent(), main.windowHandle());

    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller->ends, 1);
    EXPECT_EQ(panel->dataSource(), nullptr);
    EXPECT_EQ(panel->content(), Content::Nothing);

    // Shown again, it asks again.
    panel->show();
    EXPECT_EQ(controller->begins, 2);
    ASSERT_TRUE(waitForContent(Content::Text));
    panel->close();
    EXPECT_EQ(controller->ends, 2);
}

// The panel opens from the row it previews: beside the main window, level with the row.
TEST_F(PreviewPanelWindowTest, ThePanelOpensBesideThePreviewedRow) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("a.txt"), "alpha")));
    // A narrow window at the screen's left edge, with room for the panel on its right.
    const QRect screen = main.screen()->availableGeometry();
    main.setGeometry(screen.left(), screen.top() + 50, 160, 300);
    // The window system may apply the new geometry later. The row's frame below is mapped to the
    // screen only afterwards, so that it fits the window's real place.
    ASSERT_TRUE(test::waitUntil([&] { return main.geometry().width() == 160; }));
    const QRect row(main.mapToGlobal(QPoint(0, 40)), QSize(main.width(), 44));
    controller->source.sourceFrame = row;
    panel->show();
    ASSERT_TRUE(panel->isVisible());
    const QRect frame = panel->window()->frameGeometry();
    const QRect area = panel->window()->screen()->availableGeometry();
    EXPECT_FALSE(frame.intersects(main.frameGeometry())) << frame.x() << ',' << frame.y();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << ',' << frame.y();
    // The screen's size is not known here, so the test asks only that the panel's height spans the
    // middle of the row. That still holds when the panel was shifted to stay on the screen.
    EXPECT_LE(frame.top(), row.center().y());
    EXPECT_GE(frame.bottom(), row.center().y());
    panel->close();
}

TEST_F(PreviewPanelWindowTest, ClosingTheWindowItselfEndsTheControl) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("a.txt"), "alpha")));
    panel->show();
    ASSERT_TRUE(panel->window()->close());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller->ends, 1);
    EXPECT_EQ(panel->dataSource(), nullptr);
}

TEST_F(PreviewPanelWindowTest, WithoutAControllerItShowsNothing) {
    // The main window's focus is moved from the field to the window itself, which is no
    // controller, and the active window is one without any controller. The search therefore finds
    // nobody, yet the panel still opens, empty.
    field->clearFocus();
    main.setFocus();
    other->setFocusPolicy(Qt::NoFocus);
    QWidget lonely;
    lonely.show();
    lonely.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&lonely));
    lonely.setFocus();
    panel->show();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->dataSource(), nullptr);
    EXPECT_EQ(panel->content(), Content::Nothing);
    panel->close();
}

TEST_F(PreviewPanelWindowTest, KeysInThePanelGoToTheDataSourceAndThePanelFollows) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("one.txt"), "one")));
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("two.txt"), "two")));
    panel->show();
    ASSERT_TRUE(waitForContent(Content::Text));
    EXPECT_EQ(panel->shownText(), QStringLiteral("one"));

    QTest::keyClick(panel->window(), Qt::Key_Down);
    // The whole list is compared, so the key must arrive exactly once.
    EXPECT_EQ(controller->source.keys, std::vector<int>{Qt::Key_Down});
    // Both items are text, so waiting for the content kind would succeed at once with the old
    // item. The text itself shows that the new one has arrived.
    ASSERT_TRUE(test::waitUntil([this] { return panel->shownText() == QLatin1String("two"); }));
    EXPECT_EQ(panel->shownTitle(), QStringLiteral("two.txt"));

    // A key the data source leaves alone: Escape closes the panel.
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    EXPECT_EQ(controller->source.keys.back(), Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(controller->ends, 1);
}

TEST_F(PreviewPanelWindowTest, AnotherControllerTakingTheFocusTakesOverThePanel) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("mine.txt"), "mine")));
    other->source.items.push_back(fileEntry(writeFile(QStringLiteral("theirs.txt"), "theirs")));
    panel->show();
    ASSERT_TRUE(waitForContent(Content::Text));
    // The main window has to be active again before a focus change inside it gives `otherField`
    // the keyboard focus.
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    otherField->setFocus();
    ASSERT_TRUE(test::waitUntil([this] { return other->begins == 1; }));
    EXPECT_EQ(controller->ends, 1);
    EXPECT_EQ(panel->dataSource(), &other->source);
    ASSERT_TRUE(test::waitUntil([this] { return panel->shownText() == QLatin1String("theirs"); }));
    panel->close();
    EXPECT_EQ(other->ends, 1);
    // Closing must end only the controller in charge; the first one was already ended at the
    // takeover and must not be ended twice.
    EXPECT_EQ(controller->ends, 1);
}

TEST_F(PreviewPanelWindowTest, AControllerThatGoesAwayLeavesThePanelEmpty) {
    other->source.items.push_back(fileEntry(writeFile(QStringLiteral("x.txt"), "x")));
    otherField->setFocus();
    panel->show();
    ASSERT_TRUE(waitForContent(Content::Text));
    // Deleting the widget also takes it out of its parent and layout. The checks below follow
    // without a wait: the panel has to drop the source during the deletion itself, since the
    // source is part of the deleted object.
    delete other;
    other = nullptr;
    EXPECT_EQ(panel->dataSource(), nullptr);
    EXPECT_EQ(panel->content(), Content::Nothing);
    panel->close();
}

struct ContentCase {
    std::string name;
    Content expected;
};

class PreviewPanelContentTest : public PreviewPanelWindowTest,
                                public ::testing::WithParamInterface<ContentCase> {
  protected:
    // Turns a case name into the entry to show, creating its file, folder or item on the way. The
    // names have to match the table below word for word: one that fits no branch falls through to
    // the web page with a favicon.
    QBQLPreviewItem entryFor(const std::string& name) {
        if (name == "image") {
            return fileEntry(writeFile(QStringLiteral("Harbour.png"), pngBytes(testPicture({640, 400}))));
        }
        if (name == "picture under another name") {
            // A PNG named as a JPEG is still read as the picture it is.
            return fileEntry(writeFile(QStringLiteral("Photo.jpeg"), pngBytes(testPicture({64, 64}))));
        }
        if (name == "text") {
            return fileEntry(writeFile(QStringLiteral("Notes.md"), "# Notes\n\nCafé ☕ list\n"));
        }
        if (name == "other file") {
            // The bytes are neither a readable picture nor shown as text, so the panel falls back
            // to the information view.
            return fileEntry(
                writeFile(QStringLiteral("Archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(600, 'z')));
        }
        if (name == "folder") {
            const QString path = home.filePath(QStringLiteral("Projects"));
            QDir().mkpath(path);
            return fileEntry(path);
        }
        if (name == "missing file") {
            // Nothing is written at this path; the panel has to describe a file that does not
            // exist.
            return fileEntry(home.filePath(QStringLiteral("Gone.txt")));
        }
        if (name == "broken picture") {
            // Begins like a PNG but has no picture data after that, so decoding fails and the
            // information view must stand in.
            return fileEntry(
                writeFile(QStringLiteral("Broken.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + "junk"));
        }
        if (name == "web page without favicon") {
            return webEntry(QStringLiteral("https://example.org/articles/tides"),
                            QStringLiteral("Tides of the North Sea"), {});
        }
        return webEntry(QStringLiteral("https://example.org/articles/tides"),
                        QStringLiteral("Tides of the North Sea"), pngBytes(testPicture({32, 32})));
    }
};

TEST_P(PreviewPanelContentTest, ShowsTheCurrentItemAsWhatItIs) {
    const ContentCase& c = GetParam();
    controller->source.items.push_back(entryFor(c.name));
    panel->show();
    // The wait fails on a wrong kind, and the number of the kind actually shown is added to the
    // message.
    ASSERT_TRUE(waitForContent(c.expected)) << int(panel->content());
    if (c.expected == Content::Text) {
        EXPECT_EQ(panel->shownText(), QStringLiteral("# Notes\n\nCafé ☕ list\n"));
    }
    if (c.expected == Content::WebPage) {
        EXPECT_EQ(panel->shownTitle(), QStringLiteral("Tides of the North Sea"));
        EXPECT_EQ(panel->shownText(),
                  QStringLiteral("Tides of the North Sea\nhttps://example.org/articles/tides"));
    }
    if (c.expected == Content::Info) {
        EXPECT_TRUE(panel->shownText().startsWith(panel->shownTitle() + QLatin1Char('\n')))
            << panel->shownText().toStdString();
    }
    panel->close();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PreviewPanelContentTest,
    ::testing::Values(ContentCase{"image", Content::Image},
                      ContentCase{"picture under another name", Content::Image},
                      ContentCase{"text", Content::Text}, ContentCase{"other file", Content::Info},
                      ContentCase{"folder", Content::Info}, ContentCase{"missing file", Content::Info},
                      ContentCase{"broken picture", Content::Info}, ContentCase{"web page", Content::WebPage},
                      ContentCase{"web page without favicon", Content::WebPage}),
    test::CaseNameOf());

struct TextCase {
    std::string name;
    QByteArray bytes;
    QString expected;
};

class PreviewPanelTextTest : public PreviewPanelWindowTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PreviewPanelTextTest, ShowsTheFirst64KiBAsUTF8) {
    controller->source.items.push_back(fileEntry(writeFile(QStringLiteral("long.txt"), GetParam().bytes)));
    panel->show();
    ASSERT_TRUE(waitForContent(Content::Text));
    EXPECT_EQ(panel->shownText(), GetParam().expected);
    panel->close();
}

// Taken from the class, so the lengths below move with the limit when it changes.
const qsizetype kLimit = PreviewPanelWindow::kTextPreviewBytes;

// The cut is made in bytes but must not split a character. With limit - 1 letters, only the first
// byte of a two byte character fits, so it is dropped and limit - 1 letters remain. With limit - 2
// letters, half of a four byte character fits and is dropped too. A two byte character after limit
// - 2 letters ends exactly at the limit and stays, while the text after it goes.
INSTANTIATE_TEST_SUITE_P(
    Lengths, PreviewPanelTextTest,
    ::testing::Values(
        TextCase{"exactly the limit", QByteArray(kLimit, 'a'), QString(kLimit, QLatin1Char('a'))},
        TextCase{"one byte over", QByteArray(kLimit, 'a') + "b", QString(kLimit, QLatin1Char('a'))},
        TextCase{"two byte character cut", QByteArray(kLimit - 1, 'a') + "\xC3\xA9" + "tail",
                 QString(kLimit - 1, QLatin1Char('a'))},
        TextCase{"four byte character cut", QByteArray(kLimit - 2, 'a') + "\xF0\x9F\x8C\x8A",
                 QString(kLimit - 2, QLatin1Char('a'))},
        TextCase{"character ending at the limit", QByteArray(kLimit - 2, 'a') + "\xC3\xA9" + "more",
                 QString(kLimit - 2, QLatin1Char('a')) + QStringLiteral("é")}),
    test::CaseNameOf());

// A picture and a web page in the panel, light and dark, at the screen scales 1 and 2: its symbols and
// text stand out, nothing is cut off, every control has a name.
class PreviewPanelLooks : public PreviewPanelWindowTest, public ::testing::WithParamInterface<test::Look> {
  protected:
    // Sets one fixed mode again so that the mode of the last look is not left to later tests. The
    // fixture's own teardown must be called by hand, as this override replaces it.
    void TearDown() override {
        test::chooseLook(appearance, 1);
        PreviewPanelWindowTest::TearDown();
    }
    Appearance appearance;
};

TEST_P(PreviewPanelLooks, APictureAndAWebPageAreReadable) {
    // The look is chosen before the panel is shown, so the window appears in it from the start.
    test::chooseLook(appearance, GetParam().uiMode);
    controller->source.items.push_back(
        fileEntry(writeFile(QStringLiteral("Harbour.png"), pngBytes(testPicture({800, 500})))));
    controller->source.items.push_back(webEntry(QStringLiteral("https://example.org/articles/tides"),
                                                QStringLiteral("Tides of the North Sea"),
                                                pngBytes(testPicture({32, 32}))));
    panel->show();
    ASSERT_TRUE(waitForContent(Content::Image));
    QWidget* window = panel->window();
    // Waits until the window is really on the screen before its looks are judged.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const std::string picture = std::string("picture, ") + GetParam().name;
    test::expectReadable(window, GetParam(), picture, "preview panel");  // a picture alone: no controls
    QTest::keyClick(window, Qt::Key_Down);
    // The kind changes from picture to web page here, so waiting for the kind is enough to know
    // that the second item is shown.
    ASSERT_TRUE(waitForContent(Content::WebPage));
    const std::string page = std::string("web page, ") + GetParam().name;
    test::expectReadable(window, GetParam(), page, "preview panel");
    test::expectNamedControls(window, page);
    panel->close();
}

INSTANTIATE_TEST_SUITE_P(Looks, PreviewPanelLooks, test::looks(), test::CaseNameOf());

}  // namespace
