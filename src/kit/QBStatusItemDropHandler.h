#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMimeData;

namespace quenbrook {

// What the tray icon does with files dropped on it: their paths go to the index, in the order the
// drag lists them. The handler knows nothing of the index itself; the start-up code hands it the
// callback that adds paths.
class QBStatusItemDropHandler {
  public:
    using AddPaths = std::function<void(const QStringList& paths)>;

    explicit QBStatusItemDropHandler(AddPaths addPaths = {}) : addPaths_(std::move(addPaths)) {}
    void setAddPaths(AddPaths addPaths) { addPaths_ = std::move(addPaths); }

    // The file URLs the drag carries; any other URL is left out.
    static QList<QUrl> fileURLsFromMimeData(const QMimeData* mimeData);

    // Copy when the source allows copying and the drag carries at least one file; nothing otherwise.
    static Qt::DropAction draggingEntered(const QMimeData* mimeData, Qt::DropActions sourceActions);
    static bool prepareForDragOperation(const QMimeData* mimeData, Qt::DropActions sourceActions) {
        return draggingEntered(mimeData, sourceActions) != Qt::IgnoreAction;
    }
    // Hands the paths of the dropped files to the callback; false when the drag holds no file.
    bool performDragOperation(const QMimeData* mimeData) const;

  private:
    AddPaths addPaths_;
};

}  // namespace quenbrook
