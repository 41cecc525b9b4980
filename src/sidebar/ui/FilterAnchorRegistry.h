#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quenbrook {

class Filter;

// Where a filter's sidebar tile is, for the popovers that open at it: by the filter's object URI, the
// tile's global rectangle computed at the lookup (nothing is stored: the window moves, the column
// scrolls), none while the tile is not on screen. Sidebars register themselves. Main thread only.
class FilterAnchorRegistry {
  public:
    struct Source {
        QPointer<QObject> owner;
        std::function<QWidget*(Filter*)> anchorView;
        std::function<std::optional<QRect>(Filter*)> anchorRect;
    };

    static FilterAnchorRegistry& shared();

    void registerSource(QObject* owner, std::function<QWidget*(Filter*)> anchorView,
                        std::function<std::optional<QRect>(Filter*)> anchorRect);
    void unregister(QObject* owner);

    // A widget over the tile (placed now), or null.
    QWidget* anchorView(Filter* filter);
    std::optional<QRect> anchorRect(Filter* filter);

  private:
    std::vector<Source> sources_;
};

}  // namespace quenbrook
