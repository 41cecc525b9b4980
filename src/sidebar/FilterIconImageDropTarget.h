#pragma once

#include "sidebar/DragSourceDropTarget.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace quenbrook {

// The drop target of a filter tile for image files: hovering offers a copy when a dragged file has an
// image extension; the drop takes the first such file that also decodes (within bounded memory) and
// hands it on. Only `file:` URLs count as files. Main thread only.
class FilterIconImageDropTarget : public DragSourceDropTarget {
  public:
    explicit FilterIconImageDropTarget(std::function<void(const QUrl& fileURL)> onImageDrop);

    QStringList draggedTypes() const override;
    // Drags that carry at least one file URL; others (a filter reorder, a web address) are not ours.
    bool claims(const QMimeData& mimeData) const override;
    Qt::DropAction dropOperation(const DragInfo& info) override;
    void dropExited(const DragInfo* info) override;
    bool prepareDrop(const DragInfo& info) override;
    bool performDrop(const DragInfo& info) override;

    static std::optional<QUrl> firstImageURL(const QMimeData* mimeData, bool verify);

  private:
    std::function<void(const QUrl&)> onImageDrop_;
};

}  // namespace quenbrook
