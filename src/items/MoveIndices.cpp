/*
 * Converts a drop position, counted before the moved row is taken out, into the index the row has
 * afterwards.
 */
#include "items/MoveIndices.h"

namespace quenbrook {

std::optional<std::pair<int, int>> normalizedMoveIndices(int source, std::optional<int> destination,
                                                         int count) {
    if (source < 0 || source >= count) {
        return std::nullopt;
    }
    const int d = destination.value_or(count);
    if (d < 0 || d > count) {
        return std::nullopt;
    }
    // Removing the source shifts later rows up: moving row 1 to insertion point 3 gives 2, while
    // point 2 gives 1, no move.
    const int to = source < d ? d - 1 : d;
    if (to == source) {
        return std::nullopt;
    }
    return std::make_pair(source, to);
}

std::optional<std::pair<int, int>> normalizedMoveIndices(int source, int destination, bool toEnd, int count) {
    return normalizedMoveIndices(source, toEnd ? std::optional<int>() : std::optional<int>(destination),
                                 count);
}

}  // namespace quenbrook
