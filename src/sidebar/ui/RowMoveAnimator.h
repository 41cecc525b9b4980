#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <set>
#include <vector>

class QAbstractItemView;
class QPaintEvent;
class QVariantAnimation;

namespace quenbrook {

// Slides the rows of a list view from where they were drawn to their new places when the order of
// their keys changes (a row moved, added or removed), with an ease-in-out curve; an added row fades in
// meanwhile. Rows are known by a
// stable key, so a reset model keeps its rows' places; a change that keeps the order (a row's contents)
// does not animate. While it runs, the viewport's rows are painted here, each once, through the view's
// delegate at the drawn place; otherwise the view paints them itself. A change in flight starts from
// the places drawn at that moment. A hidden view settles at once and runs no timer. Main thread only.
class RowMoveAnimator : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDefaultDurationMs = 250;
    using KeyOf = std::function<QString(int row)>;

    RowMoveAnimator(QAbstractItemView* view, KeyOf keyOf, int durationMs = kDefaultDurationMs);
    ~RowMoveAnimator() override;

    bool isAnimating() const;
    // The row's drawn rectangle in the viewport now: its laid-out one, shifted while it slides.
    QRect drawnRect(int row) const;
    // The opacity the row with this key is drawn with now: below 1 while it fades in.
    qreal opacity(const QString& key) const;
    // The rows painted in the last frame of this animator, in painting order (tests).
    struct PaintedRow {
        QString key;
        QRect rect;
    };
    const std::vector<PaintedRow>& lastPainted() const { return lastPainted_; }
    // Ends the slide: every row at its place.
    void finish();
    // Lets go of the view for good: no more events, model signals or paints. The view calls it first
    // thing in its destructor, since past that point it is no longer a whole view to call into.
    void detach();
    // The running animation, or null (tests drive it by its current time).
    QVariantAnimation* animation() const { return animation_; }
    // Slides that start are held at their first frame until their time is set (tests, frame captures).
    void setHeldAtStart(bool held) { heldAtStart_ = held; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void aboutToChange();
    void changed();
    // Laid-out tops of the current rows, in content coordinates.
    std::map<QString, int> layoutTops() const;
    std::vector<QString> currentKeys() const;
    int scrollOffset() const;
    qreal drawnTop(const QString& key, int layoutTop) const;
    void paintRows(QPaintEvent* event);

    QPointer<QAbstractItemView> view_;
    KeyOf keyOf_;
    int durationMs_;
    QVariantAnimation* animation_ = nullptr;
    // Where each sliding row starts, in content coordinates.
    std::map<QString, qreal> from_;
    // Rows that were not there before the change: they fade in.
    std::set<QString> entering_;
    // The keys in order and their tops, as last laid out.
    std::vector<QString> keys_;
    std::map<QString, int> tops_;
    // The drawn tops captured before a change.
    std::map<QString, qreal> drawnBefore_;
    bool changing_ = false;
    bool heldAtStart_ = false;
    std::vector<PaintedRow> lastPainted_;
};

}  // namespace quenbrook
