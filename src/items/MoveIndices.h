#pragma once

#include <optional>
#include <utility>

namespace quenbrook {

// Turns a drag reorder (the moved row, the insertion point among the current rows, absent for after
// the last row) into the (from, to) of a remove-then-insert move; nothing when the order would not
// change or an index lies outside the list.
std::optional<std::pair<int, int>> normalizedMoveIndices(int source, std::optional<int> destination,
                                                         int count);

// The same with a to-the-end flag in place of an absent destination (the flag wins over `destination`).
std::optional<std::pair<int, int>> normalizedMoveIndices(int source, int destination, bool toEnd, int count);

}  // namespace quenbrook
