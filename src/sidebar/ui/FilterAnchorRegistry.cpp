/*
 * Keeps one entry per live owner and answers a lookup by asking the sources in registration order
 * until one has a result.
 */
#include "sidebar/ui/FilterAnchorRegistry.h"

#include <algorithm>

namespace quenbrook {

FilterAnchorRegistry& FilterAnchorRegistry::shared() {
    static FilterAnchorRegistry registry;
    return registry;
}

void FilterAnchorRegistry::registerSource(QObject* owner, std::function<QWidget*(Filter*)> anchorView,
                                          std::function<std::optional<QRect>(Filter*)> anchorRect) {
    // Registering again replaces the owner's callbacks and moves it to the end of the order.
    unregister(owner);
    sources_.push_back({owner, std::move(anchorView), std::move(anchorRect)});
}

void FilterAnchorRegistry::unregister(QObject* owner) {
    // A destroyed owner's QPointer reads null, so its entry goes here too.
    std::erase_if(sources_, [owner](const Source& s) { return s.owner.isNull() || s.owner == owner; });
}

QWidget* FilterAnchorRegistry::anchorView(Filter* filter) {
    for (const Source& source : sources_) {
        // Dead owners' entries linger until the next register or unregister; their callbacks must
        // not run.
        if (source.owner && source.anchorView) {
            if (QWidget* view = source.anchorView(filter)) {
                return view;
            }
        }
    }
    return nullptr;
}

std::optional<QRect> FilterAnchorRegistry::anchorRect(Filter* filter) {
    for (const Source& source : sources_) {
        // Either callback may be empty; that source is then passed over.
        if (source.owner && source.anchorRect) {
            if (auto rect = source.anchorRect(filter)) {
                return rect;
            }
        }
    }
    return std::nullopt;
}

}  // namespace quenbrook
