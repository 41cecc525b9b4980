#pragma once

#include "platform/files/MoveMap.h"

#include <QHash>

#include <cstddef>
#include <deque>
#include <mutex>

namespace quenbrook::platform {

// A move map filled by the event stream as it sees renames. Thread-safe: the stream records on its
// reader thread while the data model resolves bookmarks on its own queues. Keeps the most recent
// moves only, so a long session does not grow it without end.
class RecordedMoveMap : public MoveMap, public MoveMapSink {
  public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    explicit RecordedMoveMap(std::size_t capacity = kDefaultCapacity);

    // The map the event stream feeds and the data model reads.
    static RecordedMoveMap& shared();

    // `from` (a file or a folder with everything in it) is now at `to`. Earlier moves out of the
    // place `to` now fills are forgotten: they concern what lived there before.
    void recordMove(const QString& from, const QString& to);
    // What the event stream reports; files and folders are recorded alike.
    void recordMove(const QString& oldPath, const QString& newPath, bool isDirectory) override {
        (void)isDirectory;
        recordMove(oldPath, newPath);
    }
    void clear();
    std::size_t size() const;

    std::optional<QString> currentPath(const QString& oldPath) const override;

  private:
    struct Entry {
        QString to;
        quint64 sequence = 0;
    };
    // The recorded destination for `path` itself or its nearest folder with a move, applied to `path`.
    std::optional<QString> oneStep(const QString& path) const;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    QHash<QString, Entry> moves_;
    std::deque<std::pair<quint64, QString>> order_;
    quint64 nextSequence_ = 0;
};

}  // namespace quenbrook::platform
