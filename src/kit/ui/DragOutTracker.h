#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quenbrook {

// Tells when a drag that started in a window has left that window and every window it owns.
// XDND reports no pointer moves to the drag's source, so while a drag runs the tracker reads the
// pointer position on a short timer and tests it against the frames of the window and of its visible
// child top-levels (tool windows and dialogs whose parent chain reaches it). It reports the first
// exit of each drag once; the flag stays set until the next drag begins.
class DragOutTracker : public QObject {
    Q_OBJECT

  public:
    explicit DragOutTracker(QObject* parent = nullptr);

    // Where the pointer is read from; tests put in their own.
    void setPointerSource(std::function<QPoint()> source) { pointerSource_ = std::move(source); }
    void setPollInterval(int ms) { timer_.setInterval(ms); }

    // A drag from `window` begins: clears the flag and starts watching.
    void begin(QWidget* window);
    // One pointer position of the running drag, in global coordinates (the timer calls it too).
    void movedTo(const QPoint& globalPoint);
    // The drag ended: stops watching and answers whether it had moved out.
    bool end();

    bool draggingSessionMovedOutTheWindow() const { return movedOut_; }

    // Whether `globalPoint` lies outside `window`'s frame and outside the frame of every visible
    // top-level owned by it.
    static bool isOutsideWindowAndChildren(const QWidget* window, const QPoint& globalPoint);

  Q_SIGNALS:
    // The running drag has just left the window and its children (once per drag).
    void movedOutOfWindow();

  private:
    QTimer timer_;
    QPointer<QWidget> window_;
    std::function<QPoint()> pointerSource_;
    bool movedOut_ = false;
};

}  // namespace quenbrook
