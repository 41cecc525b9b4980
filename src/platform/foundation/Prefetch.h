#pragma once

// Walks over long lists of objects that lie anywhere in memory.

#include <cstddef>
#include <vector>

namespace quenbrook::platform {

// Asks the processor for the object a few places after `at`, so that a walk reading each object in
// turn overlaps its waits for memory instead of waiting for each object in turn.
template <typename T>
inline void prefetchAhead(const std::vector<T*>& objects, size_t at) {
    constexpr size_t kAhead = 8;
    if (at + kAhead < objects.size()) {
        __builtin_prefetch(objects[at + kAhead]);
    }
}

}  // namespace quenbrook::platform
