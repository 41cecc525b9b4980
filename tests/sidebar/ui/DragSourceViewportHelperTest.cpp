/*
 * Checks how mouse and drag events on a list's viewport turn into clicks, drags and drops of its
 * rows, and how the insertion mark is painted. Events are made by hand and sent straight to the
 * viewport; the helper turns the position into a row's key and asks the given functions for that
 * key's behavior or drop target. Their callbacks write to one log, which is compared whole, so a
 * wrong order or an extra entry fails too. The drag is replaced by a function that returns at
 * once, as a real one would wait for the user.
 */
#include "sidebar/ui/DragSourceViewportHelper.h"
#include "sidebar/ui/InsertionIndicator.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

// Logs only the exit and the drop. Being asked for the operation leaves no entry, so the log does
// not depend on how often that happens.
class AcceptingTarget : public DragSourceDropTarget {
  public:
    explicit AcceptingTarget(std::vector<std::string>& log) : log_(log) {}
    QStringList draggedTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::DropAction dropOperation(const DragInfo&) override { return Qt::CopyAction; }
    void dropExited(const DragInfo*) override { log_.push_back("exit"); }
    bool prepareDrop(const DragInfo&) override { return true; }
    bool performDrop(const DragInfo&) override {
        log_.push_back("perform");
        return true;
    }

  private:
    std::vector<std::string>& log_;
};

// A list of three 30 px rows with the helper on its viewport; the drag itself is injected.
class ViewportHelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list.resize(100, 200);
        for (const char* text : {"A", "B", "C"}) {
            auto* item = new QListWidgetItem(QString::fromLatin1(text), &list);
            // A fixed height keeps the rows independent of the font. Together they fill 90 of the
            // list's 200 px.
            item->setSizeHint(QSize(90, 30));
        }
        list.setAcceptDrops(true);
        helper = new DragSourceViewportHelper(
            &list,
            [this](const QPointF& p) -> std::optional<QString> {
                // itemAt expects viewport coordinates, the ones the events are sent in. Below the
                // last row it gives null, which becomes no key.
                QListWidgetItem* item = list.itemAt(p.toPoint());
                return item ? std::optional<QString>(item->text()) : std::nullopt;
            },
            [this](const QString& key) {
                DragSourceBehavior b;
                // The key is captured by value because the callback runs after this function has
                // returned and its argument may be gone.
                b.click = [this, key](const DragSourceClick& c) {
                    log.push_back("click " + key.toStdString() + " " + std::to_string(c.clickCount));
                };
                b.beginDrag = [key]() -> std::optional<DragPayload> {
                    DragPayload payload;
                    payload.mimeData = std::make_unique<QMimeData>();
                    payload.mimeData->setText(key);
                    return payload;
                };
                b.endDrag = [this, key] { log.push_back("end " + key.toStdString()); };
                return b;
            },
            [this](const QString&) { return std::make_shared<AcceptingTarget>(log); });
        // Returns while the move event is still being handled, so the end of the drag is logged
        // before mouse() returns.
        helper->router().setDragStarter([this](DragPayload payload, const QPoint&, Qt::DropActions) {
            log.push_back("drag " + payload.mimeData->text().toStdString());
            return Qt::MoveAction;
        });
        list.show();
    }

    // "button" is the one that changed and "buttons" those held afterwards: releasing the left one
    // passes LeftButton and NoButton, moving with it held the reverse.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        // Each event is 1 ms later than the last, so the times rise and presses in a row lie well
        // within a double-click interval.
        event.setTimestamp(++time);
        QApplication::sendEvent(list.viewport(), &event);
    }

    QListWidget list;
    DragSourceViewportHelper* helper = nullptr;
    std::vector<std::string> log;
    quint64 time = 1000;
};

TEST_F(ViewportHelperTest, TheSecondPressOfADoubleClickStillClicks) {
    const QPoint b = list.visualItemRect(list.item(1)).center();
    mouse(QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    // Qt reports the second press as a double click in place of a press, so code that watches
    // presses alone would lose the second click.
    mouse(QEvent::MouseButtonDblClick, b, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(log, (std::vector<std::string>{"click B 1", "click B 2"}));
}

TEST_F(ViewportHelperTest, AMoveOfFourPixelsStartsTheDragBeforeTheStyleDistance) {
    const QPoint a = list.visualItemRect(list.item(0)).center();
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // Below Qt's usual start distance of 10 px. From the middle of a 30 px row, 4 px down is still
    // row A.
    mouse(QEvent::MouseMove, a + QPoint(0, 4), Qt::NoButton, Qt::LeftButton);
    // No button was released, so "end A" follows from the drag returning, and the press by itself
    // made no click.
    EXPECT_EQ(log, (std::vector<std::string>{"drag A", "end A"}));
}

TEST_F(ViewportHelperTest, FileDropsOverARowReachItsTarget) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    const QPoint c = list.visualItemRect(list.item(2)).center();
    // Qt offers a drop only after an accepted enter, so the enter goes first here as well.
    QDragEnterEvent enter(c, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(c, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // No "exit" beside it: a performed drop does not count as leaving the row.
    EXPECT_EQ(log, (std::vector<std::string>{"perform"}));
}

// What a row target learns of a drag: what the event tells of the actions and the keyboard, as the
// favorites need it to choose between copy and move.
class RecordingTarget : public DragSourceDropTarget {
  public:
    QStringList draggedTypes() const override { return {QStringLiteral("text/uri-list")}; }
    Qt::DropAction dropOperation(const DragInfo& info) override {
        // Stores a copy, since the info is read after the event is over. The MIME data inside is
        // only pointed to and belongs to the test.
        seen.push_back(info);
        return Qt::CopyAction;
    }
    void dropExited(const DragInfo*) override {}
    bool prepareDrop(const DragInfo&) override { return true; }
    bool performDrop(const DragInfo& info) override {
        seen.push_back(info);
        return true;
    }
    std::vector<DragInfo> seen;
};

TEST(ViewportHelperDragInfo, TellsTheTargetTheProposalAndTheModifiers) {
    QListWidget list;
    list.resize(100, 100);
    auto* row = new QListWidgetItem(QStringLiteral("A"), &list);
    row->setSizeHint(QSize(90, 30));
    list.setAcceptDrops(true);
    auto target = std::make_shared<RecordingTarget>();
    // Any position gives the key "A", so finding the row plays no part. The helper gets the very
    // target the test holds, which is how its records can be read later.
    new DragSourceViewportHelper(
        &list, [](const QPointF&) -> std::optional<QString> { return QStringLiteral("A"); },
        [](const QString&) { return DragSourceBehavior(); }, [target](const QString&) { return target; });
    list.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    const QPoint at = list.visualItemRect(row).center();

    // From another program (no source widget of ours), Ctrl held.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    // Differs from the enter in both action and modifiers, so values remembered from the enter
    // would be noticed.
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);

    // One record from the enter and one from the drop; the indexes below rely on that order.
    ASSERT_EQ(target->seen.size(), 2u);
    // Compared with the event's own value, because Qt works the proposal out from the possible
    // actions and the keys held.
    EXPECT_EQ(target->seen[0].proposedAction, enter.proposedAction());
    EXPECT_EQ(target->seen[0].modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    EXPECT_FALSE(target->seen[0].fromThisProgram) << "no drag of ours is running";
    EXPECT_EQ(target->seen[0].possibleActions, Qt::CopyAction | Qt::MoveAction);
    EXPECT_EQ(target->seen[1].proposedAction, Qt::MoveAction);
    EXPECT_EQ(target->seen[1].modifiers, Qt::KeyboardModifiers(Qt::NoModifier));
}

TEST(InsertionIndicatorPaint, DrawsTwoDotsJoinedByALineInTheAccent) {
    QImage image(60, InsertionIndicator::kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        InsertionIndicator::paint(painter, QRectF(image.rect()), Qt::red);
    }
    const int mid = InsertionIndicator::kHeight / 2;
    // The dots' centres, the line's middle, and the inset left clear.
    EXPECT_EQ(image.pixelColor(4 + 3, mid), QColor(Qt::red));
    // An inset of 4 and half a dot of 3 put the centres at x = 7 and x = 53 of 60.
    EXPECT_EQ(image.pixelColor(60 - 4 - 3, mid), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(30, mid), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(1, mid)), 0);
    // Same column as the line's middle but near the top edge: the line must not fill the height.
    EXPECT_EQ(qAlpha(image.pixel(30, 1)), 0);
    InsertionIndicator widget;
    // A plain number on purpose of the check: the painting above follows kHeight, so a changed
    // height would show only here.
    EXPECT_EQ(widget.sizeHint().height(), 14);
}

}  // namespace
}  // namespace quenbrook
