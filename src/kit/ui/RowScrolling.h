#pragma once

class QAbstractItemView;
class QPropertyAnimation;

namespace quenbrook {

// Scrolls `view` so that `row` (column 0 under the root) shows. Without animation it is the view's own
// scrollTo. With animation the row is centred over half a second (ease in, ease out) and a floating
// scroller, if the view has one, shows its knob. Answers the running animation (owned by the view's
// scroll bar, deleted when done) or null when nothing moves.
QPropertyAnimation* scrollRowToVisible(QAbstractItemView* view, int row, bool animate);

// The scroll offset that centres a row starting at `rowY` (content coordinates) of `rowHeight` in a
// viewport of `viewportHeight`; half a pixel rounds away from zero.
int centredRowOffset(int rowY, int rowHeight, int viewportHeight);

}  // namespace quenbrook
