#pragma once

#include "sidebar/DragSourceDropTarget.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace quenbrook {

// The drop target of a filter tile for image files: hovering offers a copy when a dragged file has an
// image extension; the drop takes the first such file that also decodes (within bounded memory) and
// hands it on. A PDF's page is drawn off the main thread: the drop is taken at once and the file is
// handed on when its page came (nothing when it did not). Only `file:` URLs count as files. Main thread
// only.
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
    enum class Verified { found, pending, none };
    // Hands the first candidate from `index` on that decodes to `onImageDrop`. A file read in the
    // background (a PDF page) is answered later, on the main queue, and the candidates after it are
    // tried then when it does not decode.
    static Verified verifyFrom(const QList<QUrl>& candidates, qsizetype index,
                               const std::function<void(const QUrl&)>& onImageDrop);

    std::function<void(const QUrl&)> onImageDrop_;
};

}  // namespace quenbrook
