#pragma once

#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace quenbrook {

class Filter;

// The four filter commands the main window hands down to the filter menus and the sidebar rows. The
// main window controller fills them; a holder that got none keeps its menu entries and does nothing.
struct FilterActions {
    // Opens the filter editor on the filter.
    std::function<void(Filter*)> edit;
    // Opens the filter editor for a new filter.
    std::function<void()> add;
    // Shows the name-and-icon editor for the filter, with the dropped image preselected when one is
    // given, attached to the anchor widget when one is given.
    std::function<void(Filter*, const std::optional<QUrl>& imageURL, QWidget* anchor)> editIconAndName;
    // Deletes the filter (`delete` itself is a keyword).
    std::function<void(Filter*)> deleteFilter;
};

}  // namespace quenbrook
