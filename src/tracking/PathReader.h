#pragma once

#include "platform/files/FileInfo.h"
#include "platform/foundation/Error.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quenbrook {

class FileManager;

// Reads what the path test needs of each path of a batch (whether it exists, then its resource
// values) ahead of the walk that uses them, on a few threads of its own while the batch does its
// store work. The walk takes the readings in any order; it waits only for a reading a helper has
// started and not finished, and reads a path no helper has reached yet itself. Each reading is what
// reading that one path alone gives.
class PathReader {
  public:
    // The parts of the path test that ask nothing of the store, worked out beside the reading by
    // the precheck when there is one; unset where it did not get to them.
    struct Verdicts {
        // No folder above the path is a package or a bundle.
        std::optional<bool> inPlainFolders;
        // The tracking rules take the path; `reason` says why (kept only with the debug log on).
        std::optional<bool> accepted;
        QString reason;
    };
    struct Reading {
        bool exists = false;
        std::optional<platform::FileInfo> attributes;
        platform::Error error;
        Verdicts verdicts;
    };
    // Where resource values come from; null reads the file system.
    using AttributesReader =
        std::function<std::optional<platform::FileInfo>(const QString&, platform::Error*)>;
    // How much of each path is read when no reader is given: all its resource values, or only what
    // the path test asks of them (FileInfo::readKind: one statx, no type, tags or shown name).
    enum class Depth { Values, Kind };
    // Run on each path's reading once it is read, on the thread that read it.
    using Precheck = std::function<void(const QString&, Reading&)>;

    // Starts reading at once. An empty path is not read (its reading stays empty). `helpers` is the
    // most threads to start besides the caller's.
    PathReader(std::vector<QString> paths, AttributesReader reader,
               std::shared_ptr<const FileManager> fileManager, size_t helpers, Precheck precheck = {},
               Depth depth = Depth::Values);
    // A batch of at most `capacity` paths whose paths come later, a few at a time through supply(),
    // while the caller works out the next ones: the helpers start with the first whole chunk and read
    // each chunk as soon as all its paths are there. endSupply() closes the batch before the first
    // reading() is taken.
    PathReader(size_t capacity, AttributesReader reader, std::shared_ptr<const FileManager> fileManager,
               size_t helpers, Precheck precheck = {}, Depth depth = Depth::Values);
    // Stops the helpers after their current paths and waits for them.
    ~PathReader();
    PathReader(const PathReader&) = delete;
    PathReader& operator=(const PathReader&) = delete;

    // The paths supplied so far (all of them once the supply has ended).
    size_t size() const { return supplied_; }
    // Path `i` of those; on the one thread that walks the batch.
    const QString& path(size_t i) const { return paths_[i]; }
    // Appends paths to a batch made with a capacity; on the one thread that walks the batch.
    void supply(const std::vector<QString>& paths);
    // No more paths come: the last, partial chunk is read too.
    void endSupply();
    // The reading of path `i`, once it is done. Taken by the one thread that walks the batch.
    Reading& reading(size_t i);
    // Whether reading(i) would answer at once: path `i` is read, nothing is waited for.
    bool isRead(size_t i) const;

    // One path read the way the batch reads it: its values first, and whether it exists asked
    // separately only when they could not be read or the answer could differ from theirs.
    static Reading readPath(const QString& path, const AttributesReader& reader,
                            const FileManager& fileManager, Depth depth = Depth::Values);

    // Paths a helper takes at a time.
    static constexpr size_t kChunk = 64;

  private:
    enum ChunkState : int { kUnclaimed = 0, kClaimed = 1, kDone = 2 };
    void makeChunks();
    void startHelpers(size_t helpers);
    void work();
    bool claim(size_t chunk);
    // Reads the chunk's paths among the first `supplied`.
    void readChunk(size_t chunk, size_t supplied);
    // Whether chunk `chunk` has all its paths, or the supply ended (only the walk's thread asks
    // without the lock).
    bool chunkReady(size_t chunk) const;

    // Sized to the capacity from the start; only the first `supplied_` are paths of the batch.
    std::vector<QString> paths_;
    const AttributesReader reader_;
    const Precheck precheck_;
    const Depth depth_;
    const std::shared_ptr<const FileManager> fileManager_;
    // One block of readings per chunk, made by whoever reads the chunk (a helper, mostly), so the
    // walk's thread never waits for that memory.
    std::unique_ptr<std::unique_ptr<Reading[]>[]> readings_;
    std::unique_ptr<std::atomic<int>[]> states_;
    size_t chunks_ = 0;
    std::atomic<size_t> nextChunk_{0};
    std::atomic<bool> stopping_{false};
    // Written by the walk's thread under doneMutex_; helpers read them under it.
    size_t supplied_ = 0;
    bool supplyEnded_ = false;
    std::mutex doneMutex_;
    std::condition_variable chunkDone_;
    std::condition_variable moreSupplied_;
    // The helper the walk's thread started (it starts and ends the others).
    std::vector<std::thread> helpers_;
    // The helpers a batch with a capacity starts once its first chunk is whole (on the walk's thread).
    size_t pendingHelpers_ = 0;
};

}  // namespace quenbrook
