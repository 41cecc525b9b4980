// The small shared views: the tray icon's drop handling, the key-reporting text view, the item that
// reports double clicks, the glow button and the segmented control's accessible names; the report of a
// key that two shortcuts of one window claim.
#include "kit/QBStatusItemDropHandler.h"
#include "kit/ui/AmbiguousShortcutReporter.h"
#include "kit/ui/QBCheckBoxCellview.h"
#include "kit/ui/QBCollectionViewItemView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "kit/ui/QBTextView.h"
#include "kit/ui/QBiCloudTableCellView.h"
#include "kit/ui/ZMGlowButton.h"
#include "kit/ui/ZMSegmentedControl.h"

#include "CaseNames.h"
#include "KitViewsTestSupport.h"
#include "LogCapture.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::showActive;

namespace {

// ---- tray icon drops ----

struct TrayDropCase {
    const char* name;
    QList<QUrl> urls;
    Qt::DropActions sourceActions;
    // The action draggingEntered must answer. IgnoreAction means a refusal, and
    // prepareForDragOperation must then answer false for the same data.
    Qt::DropAction entered;
    QStringList added;  // empty: the drop is refused
};

class StatusItemDrop : public ::testing::TestWithParam<TrayDropCase> {};

// Each case asks the two static checks first, as a drag over the icon would, and then drops. The
// callback stands in for the index and records every call, so the test sees both the paths and how
// often they were handed over.
TEST_P(StatusItemDrop, HandsTheFilesPathsToTheIndexInOrder) {
    const TrayDropCase& c = GetParam();
    QMimeData mime;
    mime.setUrls(c.urls);
    QList<QStringList> calls;
    QBStatusItemDropHandler handler([&calls](const QStringList& paths) { calls.append(paths); });

    EXPECT_EQ(QBStatusItemDropHandler::draggingEntered(&mime, c.sourceActions), c.entered);
    EXPECT_EQ(QBStatusItemDropHandler::prepareForDragOperation(&mime, c.sourceActions),
              c.entered != Qt::IgnoreAction);
    // The two refused cases differ in what the drop itself answers, because performDragOperation
    // is not told the source's actions. The web page alone yields no file URL, so false is
    // expected. The source that forbids copying still carries a.txt, so true is expected, although
    // the earlier checks said no.
    if (c.entered == Qt::IgnoreAction && c.added.isEmpty()) {
        EXPECT_EQ(handler.performDragOperation(&mime),
                  !QBStatusItemDropHandler::fileURLsFromMimeData(&mime).isEmpty());
        return;
    }
    EXPECT_TRUE(handler.performDragOperation(&mime));
    // One drop makes one call with the whole list, not one call for each file.
    EXPECT_EQ(calls, QList<QStringList>{c.added});
}

const QUrl kFileA = QUrl::fromLocalFile(QStringLiteral("/home/u/a.txt"));
// As a URL this path holds %20 for its spaces. The expected path has plain spaces, so it shows
// that the handler decodes the URL.
const QUrl kFileB = QUrl::fromLocalFile(QStringLiteral("/home/u/Folder With Space"));
const QUrl kPage = QUrl(QStringLiteral("https://example.com/page"));

// The two files are given with the folder first, so a handler that sorted them would fail. That
// source offers copy and move together, and the answer must be copy alone. In the mixed drag the
// page is dropped from the list without spoiling the file.
INSTANTIATE_TEST_SUITE_P(
    Drags, StatusItemDrop,
    ::testing::Values(
        TrayDropCase{"one file", {kFileA}, Qt::CopyAction, Qt::CopyAction, {QStringLiteral("/home/u/a.txt")}},
        TrayDropCase{"two files in order",
                     {kFileB, kFileA},
                     Qt::CopyAction | Qt::MoveAction,
                     Qt::CopyAction,
                     {QStringLiteral("/home/u/Folder With Space"), QStringLiteral("/home/u/a.txt")}},
        TrayDropCase{"a page and a file",
                     {kPage, kFileA},
                     Qt::CopyAction,
                     Qt::CopyAction,
                     {QStringLiteral("/home/u/a.txt")}},
        TrayDropCase{"only a web page", {kPage}, Qt::CopyAction, Qt::IgnoreAction, {}},
        TrayDropCase{
            "source forbids copying", {kFileA}, Qt::MoveAction | Qt::LinkAction, Qt::IgnoreAction, {}}),
    quenbrook::test::CaseNameOf());

// Null data must be refused by both calls, here on a handler that was given no callback.
TEST(StatusItemDropEmpty, NoDataIsRefused) {
    QBStatusItemDropHandler handler;
    EXPECT_EQ(QBStatusItemDropHandler::draggingEntered(nullptr, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_FALSE(handler.performDragOperation(nullptr));
}

// ---- text view ----

struct KeyCase {
    const char* name;
    // What the owner's callback returns: true keeps the key from the view, false lets the view
    // edit its text as usual.
    bool consumed;
    QString textAfter;
};

class TextViewKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TextViewKeys, TheOwnerSeesEveryKeyFirst) {
    QBTextView view;
    EXPECT_TRUE(view.isFieldEditor());
    QList<int> seen;
    view.setReceivedKeyDown([&](QBTextView* from, QKeyEvent* event) {
        EXPECT_EQ(from, &view);
        seen.append(event->key());
        return GetParam().consumed;
    });
    QTest::keyClick(&view, Qt::Key_A);
    // keyClick sends a press and a release, so a single entry shows that the callback hears the
    // press alone.
    EXPECT_EQ(seen, QList<int>{Qt::Key_A});
    EXPECT_EQ(view.toPlainText(), GetParam().textAfter);
}

INSTANTIATE_TEST_SUITE_P(Owners, TextViewKeys,
                         ::testing::Values(KeyCase{"owner consumes", true, QString()},
                                           KeyCase{"owner declines", false, QStringLiteral("a")}),
                         quenbrook::test::CaseNameOf());

// ---- collection item ----

class ClickRecorder : public QWidget {
  public:
    int presses = 0;
    int doubleClicks = 0;

  protected:
    // The base handler is not called because it would ignore the event, which would then travel on
    // to the next parent.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // QWidget's own version forwards a double click to mousePressEvent. Overriding it keeps the
    // two counts apart.
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

TEST(CollectionViewItem, ADoubleClickGoesToTheOwnerAndNoFurther) {
    ClickRecorder parent;
    auto* item = new QBCollectionViewItemView(&parent);
    // The item is never shown or laid out, so it gets a size that holds the click point (10, 10).
    item->resize(50, 50);
    int reported = 0;
    item->setDoubleClicked([&](QBCollectionViewItemView* view) {
        EXPECT_EQ(view, item);
        ++reported;
    });
    QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(parent.doubleClicks, 0);
}

TEST(CollectionViewItem, WithoutAnOwnerADoubleClickIsAnOrdinaryClick) {
    ClickRecorder parent;
    auto* item = new QBCollectionViewItemView(&parent);
    item->resize(50, 50);
    QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(10, 10));
    // The event must reach the parent once, and the sum leaves open whether it arrives as a press
    // or as a double click.
    EXPECT_EQ(parent.doubleClicks + parent.presses, 1);
}

// ---- glow button ----

TEST(GlowButton, TheShadowShowsOnlyWhileTheButtonIsOn) {
    ZMGlowButton button;
    // Setting the shadow creates the effect at once, but with the button off it stays disabled at
    // opacity 0. The blur radius is already in place by then.
    button.setShadow(QColor(255, 200, 0), QPointF(0, 1), 6);
    ASSERT_NE(button.shadowEffect(), nullptr);
    EXPECT_EQ(button.shadowOpacity(), 0);
    EXPECT_FALSE(button.shadowEffect()->isEnabled());
    EXPECT_EQ(button.shadowEffect()->blurRadius(), 6);

    button.setState(true);
    EXPECT_EQ(button.shadowOpacity(), 1);
    EXPECT_TRUE(button.shadowEffect()->isEnabled());
    button.click();  // the user turns it off
    EXPECT_FALSE(button.state());
    EXPECT_EQ(button.shadowOpacity(), 0);
    EXPECT_FALSE(button.shadowEffect()->isEnabled());
}

TEST(GlowButton, ANewShadowOnAnOnButtonWaitsForTheNextState) {
    ZMGlowButton button;
    button.setState(true);
    button.setShadow(Qt::white, QPointF(), 4);
    EXPECT_EQ(button.shadowOpacity(), 0);
    // The button is already on, yet setting the same state again must apply the glow. An early
    // return for an unchanged state would leave the opacity at 0.
    button.setState(true);
    EXPECT_EQ(button.shadowOpacity(), 1);
}

// ---- segmented control ----

TEST(SegmentedControl, SegmentsWithToolTipsAreNamedByThem) {
    ZMSegmentedControl control;
    // The first list holds the labels and the second the tool tips. The third segment has both,
    // and its tool tip "Third" wins over its label "Text". The second has neither, so its name
    // stays empty.
    control.setSegments({QString(), QString(), QStringLiteral("Text")},
                        {QStringLiteral("Recent items"), QString(), QStringLiteral("Third")});
    ASSERT_EQ(control.segmentCount(), 3);
    EXPECT_EQ(control.segment(0)->accessibleName(), QStringLiteral("Recent items"));
    EXPECT_EQ(control.segment(1)->accessibleName(), QString());
    EXPECT_EQ(control.segment(2)->accessibleName(), QStringLiteral("Third"));

    // A list shorter than the control renames the segments it covers and leaves the others alone:
    // segment 0 becomes "First" while segment 2 keeps "Third".
    control.setSegmentAXDescriptions({QStringLiteral("First")});
    EXPECT_EQ(control.segment(0)->accessibleName(), QStringLiteral("First"));
    EXPECT_EQ(control.segment(2)->accessibleName(), QStringLiteral("Third"));

    control.setToolTipForSegment(QStringLiteral("Second"), 1);
    // Segment 1 had no tool tip when the segments were set, so its name is derived again once it
    // has one.
    control.updateAXDescriptionsFromTooltips();
    EXPECT_EQ(control.segment(1)->accessibleName(), QStringLiteral("Second"));
}

TEST(SegmentedControl, OneSegmentIsSelectedAtATime) {
    ZMSegmentedControl control;
    control.setSegments({QStringLiteral("A"), QStringLiteral("B")});
    QList<int> changes;
    QObject::connect(&control, &ZMSegmentedControl::selectedSegmentChanged,
                     [&changes](int index) { changes.append(index); });
    control.setSelectedSegment(0);
    control.segment(1)->click();
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.segment(0)->isChecked());
    // The selection made in code was not reported, although the connection was already there. The
    // list holds the click on segment 1 and no entry for segment 0.
    EXPECT_EQ(changes, QList<int>{1});
}

// ---- cells ----

TEST(TableCells, CarryTheirControls) {
    QBCheckBoxCellview check;
    // Being the cell's child, the check box is also deleted with it.
    EXPECT_EQ(check.checkBox()->parentWidget(), &check);
    QBiCloudTableCellView cloud;
    // The caution picture is there from construction, with nothing set by the caller.
    EXPECT_FALSE(cloud.cautionImageView()->pixmap().isNull());
    QBTablePlaceholderView placeholder;
    placeholder.textField()->setText(QStringLiteral("No folders"));
    EXPECT_TRUE(placeholder.textField()->wordWrap());
}

// ---- shortcuts claimed twice ----

TEST(AmbiguousShortcutReporter, NamesAKeyTwoShortcutsOfOneWindowClaimAndNoneRuns) {
    // The capture starts before the reporter is installed and any key is sent, so no message can
    // slip past it.
    test::LogCapture log;
    AmbiguousShortcutReporter::install();
    AmbiguousShortcutReporter::install();  // once is enough: a second install adds nothing
    QWidget window;
    int runs = 0;
    for (const char* name : {"first", "second"}) {
        // Both shortcuts belong to the same window and keep the default window context, so Ctrl+J
        // matches both. Qt then emits activatedAmbiguously in place of activated, which is why
        // runs stays at 0.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), &window);
        shortcut->setObjectName(QString::fromLatin1(name));
        QObject::connect(shortcut, &QShortcut::activated, [&runs] { ++runs; });
    }
    // The control case: a key with one claimant must run as usual and leave no report.
    auto* alone = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &window);
    QObject::connect(alone, &QShortcut::activated, [&runs] { ++runs; });
    // Window shortcuts match only while their window is active.
    showActive(window, QRect(100, 100, 200, 100));

    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log.matching(QStringLiteral("[Keys] ambiguous shortcut Ctrl+J")).size(), 1)
        << log.messages().join(u'\n').toStdString();

    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("Ctrl+L")));
}

}  // namespace
