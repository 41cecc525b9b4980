// The drop-a-file test view: one file is taken, anything else refused; its dashed border and both
// states as pictures in the build folder.
#include "TestPaths.h"
#include "kit/ui/QBDropFileView.h"

#include "platform/foundation/StringTable.h"

#include "CaseNames.h"
#include "KitViewsTestSupport.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::showActive;

namespace {

struct DropCase {
    const char* name;
    // An empty list stands for a drag that carries text but no address.
    QList<QUrl> urls;
    bool accepted;
};

// The events below take a plain pointer to this data, so the caller has to keep the returned
// object alive until they have been delivered.
std::unique_ptr<QMimeData> mimeWith(const QList<QUrl>& urls) {
    auto mime = std::make_unique<QMimeData>();
    if (!urls.isEmpty())
        mime->setUrls(urls);
    else
        mime->setText(QStringLiteral("plain text"));
    return mime;
}

class DropFileDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFileDrop, TakesExactlyOneFile) {
    const DropCase& c = GetParam();
    QBDropFileView view;
    view.resize(300, 120);
    int actions = 0;
    QBDropFileView* sender = nullptr;
    // The action receives the view it belongs to, which the test compares with the one the file
    // was dropped on.
    view.setAction([&](QBDropFileView* from) {
        ++actions;
        sender = from;
    });
    const auto mime = mimeWith(c.urls);
    const QPoint middle(150, 60);

    // The drag offers both copy and move, so the view has to choose copy itself.
    QDragEnterEvent enter(middle, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                          Qt::NoModifier);
    // Delivered directly and handled before the call returns, so no real drag or event loop is
    // needed.
    QApplication::sendEvent(&view, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    EXPECT_EQ(view.isReadyToDrop(), c.accepted);
    // A refused drag gets no drop, so the rest applies only to the accepted case.
    if (!c.accepted)
        return;
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);  // never a move of the user's file

    QDropEvent drop(QPointF(middle), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(view.droppedURL(), c.urls.last());
    // The drop ends the pending state, and the action has run exactly once by then.
    EXPECT_FALSE(view.isReadyToDrop());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(sender, &view);
}

// Being the only address is not enough: the single web page is refused because it is not a local
// file.
INSTANTIATE_TEST_SUITE_P(
    Drags, DropFileDrop,
    ::testing::Values(DropCase{"one file", {QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))}, true},
                      DropCase{"two files",
                               {QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))},
                               false},
                      DropCase{"one web page", {QUrl(QStringLiteral("https://example.com/"))}, false},
                      DropCase{"no address at all", {}, false}),
    quenbrook::test::CaseNameOf());

TEST(DropFileView, LeavingClearsThePendingDrop) {
    QBDropFileView view;
    const auto mime = mimeWith({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    ASSERT_TRUE(view.isReadyToDrop());
    QDragLeaveEvent leave;
    // Leaving takes back the pending state set by the enter event. No file was dropped, so the
    // address is still empty.
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.isReadyToDrop());
    EXPECT_TRUE(view.droppedURL().isEmpty());
}

TEST(DropFileView, TextsComeFromTheStringTable) {
    QBDropFileView view;
    // Both keys contain a line break and must match the table exactly. They are looked up first,
    // so the comparison further down rests on an entry that exists.
    EXPECT_TRUE(platform::StringTable::contains(QStringLiteral("DROP A FILE\nTO TEST")));
    EXPECT_TRUE(platform::StringTable::contains(QStringLiteral("RELEASE\nTO TEST")));
    EXPECT_EQ(view.currentText(), platform::StringTable::text("DROP A FILE\nTO TEST"));
    EXPECT_EQ(view.currentText().count(QLatin1Char('\n')), 1);
}

TEST(DropFileView, TheImageSitsTwentyPointsAboveTheBottomEdge) {
    QBDropFileView view;
    view.resize(300, 120);
    const QRectF image = view.imageRect();
    EXPECT_FALSE(image.isEmpty());
    EXPECT_EQ(image.left(), 30);
    // With floating-point rectangles bottom() is the true edge, here 100; an integer rectangle
    // would report one less.
    EXPECT_EQ(image.bottom(), 120 - 20);
}

// At the size the rule editor gives it, the text stands above the picture, inside the border.
TEST(DropFileView, TheTextDoesNotCoverThePicture) {
    QBDropFileView view;
    view.resize(150, 130);
    EXPECT_FALSE(view.textRect().intersects(view.imageRect()));
    EXPECT_TRUE(view.borderRect().contains(view.textRect()));
}

// The colour runs along a horizontal line: length of the longest run of exactly `color`.
int longestRun(const QImage& image, int y, int fromX, int toX, const QColor& color) {
    // Counts neighbouring matches from fromX up to but not including toX, and keeps the longest
    // count. For the pattern match, match, gap, match, match, match the result is 3.
    int best = 0, run = 0;
    for (int x = fromX; x < toX; ++x) {
        // rgb() leaves the alpha value out, so only the three colour parts have to match. One
        // differing pixel sets the count back to 0.
        run = image.pixelColor(x, y).rgb() == color.rgb() ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

struct StateCase {
    const char* name;
    bool ready;
};

class DropFileLook : public ::testing::TestWithParam<StateCase> {};

TEST_P(DropFileLook, TheBorderIsDashedAndThePictureIsSaved) {
    QWidget window;
    auto* view = new QBDropFileView(&window);
    view->setGeometry(0, 0, 300, 120);
    showActive(window, QRect(100, 100, 300, 120));
    const QColor background = window.palette().color(QPalette::Window);
    // An enter event with neither a leave nor a drop after it holds the view in its pending state
    // while the picture is taken.
    if (GetParam().ready) {
        auto mime = mimeWith({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        QDragEnterEvent enter(QPoint(150, 60), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        ASSERT_TRUE(view->isReadyToDrop());
    }
    const QImage image = window.grab().toImage();
    const QString dir = QStringLiteral(QB_SCREENSHOT_DIR);
    // The picture cannot be saved into a folder that does not exist; creating one that is already
    // there does no harm.
    QDir().mkpath(dir);
    const QString file =
        dir + QStringLiteral("/kit-drop-file-view-%1.png").arg(GetParam().ready ? "release" : "drop");
    EXPECT_TRUE(image.save(file));

    // The top edge's centre line, clear of the rounded corners: dashes of the border colour with gaps
    // of the background between them (a square cap would close the gaps).
    const int y = 2;
    // Columns 15 to 284 of 300 keep the scan off both corners. Only exact colours count, so a
    // blended pixel at the end of a dash belongs to neither run; hence a range for each length and
    // not one number.
    const int dash = longestRun(image, y, 15, 285, view->borderColor());
    const int gap = longestRun(image, y, 15, 285, background);
    EXPECT_GE(dash, 6);
    EXPECT_LE(dash, 8);
    EXPECT_GE(gap, 3);
    EXPECT_LE(gap, 4);
    // Inside the border the background shows.
    EXPECT_EQ(image.pixelColor(150, 8).rgb(), background.rgb());
}

INSTANTIATE_TEST_SUITE_P(States, DropFileLook,
                         ::testing::Values(StateCase{"waiting for a file", false},
                                           StateCase{"file pending", true}),
                         quenbrook::test::CaseNameOf());

}  // namespace
