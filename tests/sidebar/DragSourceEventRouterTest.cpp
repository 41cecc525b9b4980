/*
 * Plays written sequences of mouse and drag events into a DragSourceEventRouter and compares the
 * calls the rows receive, in order, with an expected list. The router is built from four
 * functions: one finds the row at a point, one makes a row's behaviour, one makes its drop target
 * and one starts the drag. Here each of them but the first writes a line to a shared log or hands
 * out objects that do. A last test checks how long the router keeps the objects made for a row.
 */
#include "CaseNames.h"
#include "sidebar/DragSourceEventRouter.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

// Rows "A" (y 0..35) and "B" (y 40..75), one column 36 px wide; between and below them no row.
std::optional<QString> rowAt(const QPointF& p) {
    // The upper bounds are exclusive: y 35.9 is still "A", y 36 up to 40 is no row, and y 40
    // starts "B".
    if (p.x() < 0 || p.x() >= 36) {
        return std::nullopt;
    }
    if (p.y() >= 0 && p.y() < 36) {
        return QStringLiteral("A");
    }
    if (p.y() >= 40 && p.y() < 76) {
        return QStringLiteral("B");
    }
    return std::nullopt;
}

// One step of an event sequence, written as a short word: "press x y", "move x y", "release",
// "right x y", "enter|over x y <mime>", "leave", "drop x y <mime>".
struct Step {
    // Entering and moving share the kind "over", because the router takes both through dragMove().
    enum Kind { press, move, release, right, over, leave, drop } kind;
    QPointF at;
    bool files = false;  // the drag carries the format the row targets claim
    // Passed on for presses only, where it decides whether a click continues the one before.
    quint64 time = 0;
};

Step press(qreal x, qreal y, quint64 time = 0) {
    return {Step::press, {x, y}, false, time};
}
Step move(qreal x, qreal y) {
    return {Step::move, {x, y}};
}
// Carries no position, so the router is given (0, 0), which lies in row "A". The case that presses
// on "B" and still expects "click B 1" therefore shows that the release point does not choose the
// row.
Step release() {
    return {Step::release, {}};
}
Step right(qreal x, qreal y) {
    return {Step::right, {x, y}};
}
Step over(qreal x, qreal y, bool files = true) {
    return {Step::over, {x, y}, files};
}
Step leave() {
    return {Step::leave, {}};
}
Step drop(qreal x, qreal y, bool files = true) {
    return {Step::drop, {x, y}, files};
}

struct SequenceCase {
    std::string name;
    std::vector<Step> steps;
    // Every call the rows saw, in order: "begin A", "end A", "click A 1", "enter A", "exit A",
    // "prepare A", "perform A", "drag A (16,16)" (the starter with its hot spot), "menu A",
    // "forward A", "refused B" (a drag a target does not claim, answered by the view).
    std::vector<std::string> expected;
    // Makes beginDrag log its line and then return no payload.
    bool beginGivesNothing = false;
    // Gives every row a menu for the right press; without it the press is expected to go on to the
    // content.
    bool menuOnRight = false;
};

class Log {
  public:
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

// Logs the drop calls for one row. A target is asked for its operation on every move, so inside_
// reduces these calls to one "enter" per stay; leaving or dropping ends the stay. The log is held
// by reference and must outlive the target.
class RecordingTarget : public DragSourceDropTarget {
  public:
    RecordingTarget(QString key, Log& log) : key_(std::move(key)), log_(log) {}
    // The format that QMimeData::setUrls() provides. A step without files sets plain text instead,
    // which this target does not claim.
    QStringList draggedTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::DropAction dropOperation(const DragInfo&) override {
        if (!inside_) {
            inside_ = true;
            log_.add("enter " + key_.toStdString());
        }
        return Qt::CopyAction;
    }
    void dropExited(const DragInfo*) override {
        inside_ = false;
        log_.add("exit " + key_.toStdString());
    }
    bool prepareDrop(const DragInfo&) override {
        log_.add("prepare " + key_.toStdString());
        return true;
    }
    // Ends the stay without an "exit" line, so a finished drop reads "prepare B", "perform B" and
    // nothing after.
    bool performDrop(const DragInfo&) override {
        inside_ = false;
        log_.add("perform " + key_.toStdString());
        return true;
    }

  private:
    QString key_;
    Log& log_;
    bool inside_ = false;
};

class DragSourceEventRouterTest : public ::testing::TestWithParam<SequenceCase> {};

// Builds the router around the log, feeds it each step and compares the log at the end. The log is
// declared before the router, so it is still there while the router and its targets are destroyed.
TEST_P(DragSourceEventRouterTest, RunsTheRowsCallbacksInOrder) {
    const SequenceCase& c = GetParam();
    Log log;
    int behaviorsMade = 0;
    DragSourceEventRouter router(
        rowAt,
        [&](const QString& key) {
            ++behaviorsMade;
            DragSourceBehavior b;
            // Copied because the callbacks run after this factory has returned, when the key
            // reference may no longer hold.
            const std::string k = key.toStdString();
            b.beginDrag = [&log, k, &c]() -> std::optional<DragPayload> {
                log.add("begin " + k);
                if (c.beginGivesNothing) {
                    return std::nullopt;
                }
                DragPayload payload;
                payload.mimeData = std::make_unique<QMimeData>();
                payload.mimeData->setText(QString::fromStdString(k));
                // A 32 x 32 image puts its centre at (16, 16), the hot spot the expected "drag"
                // lines name.
                QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::red);
                payload.image = image;
                return payload;
            };
            b.endDrag = [&log, k] { log.add("end " + k); };
            b.click = [&log, k](const DragSourceClick& click) {
                log.add("click " + k + " " + std::to_string(click.clickCount));
            };
            // Left unset, the right press comes back as forwardToContent; set, it comes back as
            // menu.
            if (c.menuOnRight) {
                b.rightClick = DragSourceBehavior::Menu{};
            }
            return b;
        },
        [&](const QString& key) { return std::make_shared<RecordingTarget>(key, log); },
        [&](DragPayload payload, const QPoint& hotSpot, Qt::DropActions) {
            // Takes the place of a real drag and returns at once, so "end A" follows "drag A
            // (16,16)" before the next step is played.
            log.add("drag " + payload.mimeData->text().toStdString() + " (" + std::to_string(hotSpot.x()) +
                    "," + std::to_string(hotSpot.y()) + ")");
            return Qt::MoveAction;
        });

    for (const Step& step : c.steps) {
        QMimeData mime;
        if (step.files) {
            mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
        } else {
            mime.setText(QStringLiteral("plain"));
        }
        // Points at this step's own mime data, so it is valid for this one pass of the loop.
        const DragInfo info{&mime, step.at, Qt::CopyAction | Qt::MoveAction};
        switch (step.kind) {
            case Step::press:
                router.press(step.at, step.time);
                break;
            case Step::move:
                router.move(step.at);
                break;
            case Step::release:
                router.release(step.at);
                break;
            case Step::right: {
                // Any other outcome writes nothing, which is how a right press between rows gives
                // an empty list.
                const auto outcome = router.rightPress(step.at);
                if (outcome.outcome == DragSourceEventRouter::RightPressOutcome::menu) {
                    log.add("menu " + outcome.key.toStdString());
                } else if (outcome.outcome == DragSourceEventRouter::RightPressOutcome::forwardToContent) {
                    log.add("forward " + outcome.key.toStdString());
                }
                break;
            }
            case Step::over:
                // False means that no target took the drag. The line names the row under the
                // pointer, or "-" where there is none, as at y 38.
                if (!router.dragMove(info)) {
                    log.add("refused " + rowAt(step.at).value_or(QStringLiteral("-")).toStdString());
                }
                break;
            case Step::leave:
                router.dragLeave();
                break;
            case Step::drop:
                if (!router.drop(info)) {
                    log.add("refused " + rowAt(step.at).value_or(QStringLiteral("-")).toStdString());
                }
                break;
        }
    }
    EXPECT_EQ(log.lines, c.expected);
    // Whatever the sequence, even one that ends without a release, no drag may be left running.
    EXPECT_FALSE(router.isDragging());
    // One behaviour per row, however many events it saw.
    EXPECT_LE(behaviorsMade, 2);
}

// Added to a first press at 1000, it puts the second at 1050, close enough to count as click 2 on
// the same row.
const quint64 kQuick = 50;

// The movement cases sit around a limit of 3 px. From (10, 10) to (13, 10) is exactly 3 and
// clicks, to (13.5, 10) is 3.5 and drags. The diagonal to (12, 12) is about 2.8 and clicks,
// although its two offsets add up to 4, so they must not be summed.
INSTANTIATE_TEST_SUITE_P(
    EventSequences, DragSourceEventRouterTest,
    ::testing::Values(
        SequenceCase{
            "press and release without movement clicks once", {press(10, 10), release()}, {"click A 1"}},
        SequenceCase{
            "movement of exactly 3 px still clicks", {press(10, 10), move(13, 10), release()}, {"click A 1"}},
        SequenceCase{"a diagonal of 3 px clicks", {press(10, 10), move(12, 12), release()}, {"click A 1"}},
        SequenceCase{"movement above 3 px drags once with the image centred",
                     {press(10, 10), move(13.5, 10), move(20, 20), move(25, 25), release()},
                     {"begin A", "drag A (16,16)", "end A"}},
        SequenceCase{"a drag that gives nothing sends no click",
                     {press(10, 10), move(20, 10), move(25, 10), release()},
                     {"begin A"},
                     true},
        SequenceCase{"a move without a press does nothing", {move(10, 10), move(30, 30), release()}, {}},
        SequenceCase{"a press between rows is not taken", {press(10, 37), move(10, 60), release()}, {}},
        SequenceCase{
            "the click belongs to the pressed row", {press(10, 41), move(10, 42), release()}, {"click B 1"}},
        SequenceCase{"a second quick press counts as the second click",
                     {press(10, 10, 1000), release(), press(10, 10, 1000 + kQuick), release()},
                     {"click A 1", "click A 2"}},
        SequenceCase{"a quick press on another row starts counting again",
                     {press(10, 10, 1000), release(), press(10, 50, 1000 + kQuick), release()},
                     {"click A 1", "click B 1"}},
        SequenceCase{"a right press forwards to the content", {right(10, 10)}, {"forward A"}},
        SequenceCase{"a right press asks for the menu", {right(10, 50)}, {"menu B"}, false, true},
        SequenceCase{"a right press between rows is nobody's", {right(10, 38)}, {}},
        SequenceCase{"a right press neither clicks nor drags", {right(10, 10), move(30, 30)}, {"forward A"}},
        SequenceCase{"a drag moving row to row exits before it enters",
                     {over(10, 10), over(10, 12), over(10, 50), leave()},
                     {"enter A", "exit A", "enter B", "exit B"}},
        SequenceCase{"a drag moving off the rows exits",
                     {over(10, 10), over(10, 38), over(10, 50)},
                     {"enter A", "exit A", "refused -", "enter B"}},
        SequenceCase{"a drop goes to the row under the pointer",
                     {over(10, 10), over(10, 50), drop(10, 50)},
                     {"enter A", "exit A", "enter B", "prepare B", "perform B"}},
        SequenceCase{"a drag the rows do not claim goes to the view",
                     {over(10, 10, false), drop(10, 10, false)},
                     {"refused A", "refused A"}},
        SequenceCase{"an unclaimed drag over a row exits the claimed one",
                     {over(10, 10), over(10, 12, false)},
                     {"enter A", "exit A", "refused A"}}),
    test::CaseNameOf{});

// The same pointer and a count of 1 show that a behaviour is made once and kept while its row is
// retained.
TEST(DragSourceEventRouter, KeepsBehavioursAndTargetsPerKeyUntilTheRowGoes) {
    int made = 0;
    DragSourceEventRouter router(rowAt,
                                 [&](const QString&) {
                                     ++made;
                                     return DragSourceBehavior{};
                                 },
                                 {}, {});
    DragSourceBehavior* a = router.behavior(QStringLiteral("A"));
    EXPECT_EQ(router.behavior(QStringLiteral("A")), a);
    router.retainRows({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(router.behavior(QStringLiteral("A")), a);
    EXPECT_EQ(made, 1);
    // Drops row "A" and what was made for it, so the pointer taken above must not be used from
    // here on. Asking for "A" again makes a second behaviour.
    router.retainRows({QStringLiteral("B")});
    router.behavior(QStringLiteral("A"));
    EXPECT_EQ(made, 2);
    // No target factory: the row takes no drags.
    EXPECT_EQ(router.dropTarget(QStringLiteral("A")), nullptr);
}

}  // namespace
}  // namespace quenbrook
