#pragma once

#include <optional>
#include <utility>

namespace quenbrook {

// Small functional helpers over any container with begin/end, push_back (sequences) or insert (sets).
// Each walks the container in its own iteration order.

namespace detail {
template <typename C, typename V>
void zmAppend(C& out, V&& value) {
    if constexpr (requires { out.push_back(std::forward<V>(value)); }) {
        out.push_back(std::forward<V>(value));
    } else {
        out.insert(std::forward<V>(value));
    }
}
}  // namespace detail

// Each element's image under `f`, in a container of the same kind.
template <template <typename...> class C, typename T, typename... Rest, typename F>
auto zm_map(const C<T, Rest...>& container, F&& f) {
    using R = std::decay_t<decltype(f(*container.begin()))>;
    C<R> out;
    for (const auto& element : container) {
        detail::zmAppend(out, f(element));
    }
    return out;
}

// The elements for which `predicate` holds, in order.
template <typename Container, typename P>
Container zm_select(const Container& container, P&& predicate) {
    Container out;
    for (const auto& element : container) {
        if (predicate(element)) {
            detail::zmAppend(out, element);
        }
    }
    return out;
}

// The first element for which `predicate` holds.
template <typename Container, typename P>
auto zm_match(const Container& container, P&& predicate)
    -> std::optional<std::decay_t<decltype(*container.begin())>> {
    for (const auto& element : container) {
        if (predicate(element)) {
            return element;
        }
    }
    return std::nullopt;
}

// Folds the elements into an accumulator that starts at `initial`.
template <typename Container, typename A, typename F>
A zm_reduce(const Container& container, A initial, F&& f) {
    A accumulator = std::move(initial);
    for (const auto& element : container) {
        accumulator = f(std::move(accumulator), element);
    }
    return accumulator;
}

}  // namespace quenbrook
