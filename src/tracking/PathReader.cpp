#include "tracking/PathReader.h"

#include "kit/FileManager.h"

#include <algorithm>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace quenbrook {

PathReader::PathReader(std::vector<QString> paths, AttributesReader reader,
                       std::shared_ptr<const FileManager> fileManager, size_t helpers, Precheck precheck,
                       Depth depth)
    : paths_(std::move(paths)),
      reader_(std::move(reader)),
      precheck_(std::move(precheck)),
      depth_(depth),
      fileManager_(std::move(fileManager)),
      supplied_(paths_.size()),
      supplyEnded_(true) {
    makeChunks();
    startHelpers(helpers);
}

PathReader::PathReader(size_t capacity, AttributesReader reader,
                       std::shared_ptr<const FileManager> fileManager, size_t helpers, Precheck precheck,
                       Depth depth)
    : paths_(capacity),
      reader_(std::move(reader)),
      precheck_(std::move(precheck)),
      depth_(depth),
      fileManager_(std::move(fileManager)),
      pendingHelpers_(helpers) {
    makeChunks();
}

void PathReader::makeChunks() {
    chunks_ = (paths_.size() + kChunk - 1) / kChunk;
    readings_ = std::make_unique<std::unique_ptr<Reading[]>[]>(chunks_);
    states_ = std::make_unique<std::atomic<int>[]>(chunks_);
    for (size_t c = 0; c < chunks_; ++c) {
        states_[c].store(kUnclaimed, std::memory_order_relaxed);
    }
}

void PathReader::startHelpers(size_t helpers) {
    // One chunk is read by the walk itself when it gets there; a thread would only cost its start.
    const size_t threads = chunks_ > 1 ? std::min(helpers, chunks_) : 0;
    if (threads == 0) {
        return;
    }
    // The walk's thread starts one helper, which starts the others: a thread's start costs the
    // starting thread a good part of a millisecond, time the walk spends reading its items instead.
    // The first helper lets its own go only once they have ended.
    helpers_.emplace_back([this, others = threads - 1] {
        std::vector<std::thread> started;
        started.reserve(others);
        try {
            for (size_t t = 0; t < others && !stopping_.load(std::memory_order_relaxed); ++t) {
                started.emplace_back([this] { work(); });
            }
        } catch (const std::system_error&) {
            // Fewer helpers read the chunks; the walk reads whatever none has taken.
        }
        work();
        for (std::thread& helper : started) {
            helper.join();
        }
    });
}

void PathReader::supply(const std::vector<QString>& paths) {
    const size_t from = supplied_;
    const size_t count = std::min(paths.size(), paths_.size() - from);
    // Slots past supplied_ are no helper's yet: they are filled before the count says they are there.
    std::copy_n(paths.begin(), count, paths_.begin() + static_cast<std::ptrdiff_t>(from));
    {
        std::lock_guard lock(doneMutex_);
        supplied_ = from + count;
    }
    if ((from + count) / kChunk > from / kChunk) {
        // The helpers start with the first whole chunk: a batch that never fills one (or holds no
        // path at all, as a store of web pages gives the clean-up) is read by the walk alone.
        if (pendingHelpers_ > 0) {
            startHelpers(std::exchange(pendingHelpers_, 0));
        }
        moreSupplied_.notify_all();
    }
}

void PathReader::endSupply() {
    {
        std::lock_guard lock(doneMutex_);
        supplyEnded_ = true;
    }
    moreSupplied_.notify_all();
}

bool PathReader::chunkReady(size_t chunk) const {
    return supplyEnded_ || supplied_ >= std::min(paths_.size(), (chunk + 1) * kChunk);
}

PathReader::~PathReader() {
    {
        std::lock_guard lock(doneMutex_);
        stopping_ = true;
    }
    moreSupplied_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

PathReader::Reading PathReader::readPath(const QString& path, const AttributesReader& reader,
                                         const FileManager& fileManager, Depth depth) {
    Reading reading;
    // The plain file manager's stat() resolves a path exactly as the read's statx does, so values
    // read also say the path exists; only a failed read needs the second look.
    if (!reader && typeid(fileManager) == typeid(FileManager)) {
        reading.attributes = depth == Depth::Kind ? platform::FileInfo::readKind(path, &reading.error)
                                                  : platform::FileInfo::read(path, &reading.error);
        reading.exists = reading.attributes.has_value() || fileManager.fileExistsAtPath(path);
        return reading;
    }
    reading.exists = fileManager.fileExistsAtPath(path);
    if (reader) {
        reading.attributes = reader(path, &reading.error);
    } else {
        reading.attributes = depth == Depth::Kind ? platform::FileInfo::readKind(path, &reading.error)
                                                  : platform::FileInfo::read(path, &reading.error);
    }
    return reading;
}

bool PathReader::claim(size_t chunk) {
    int expected = kUnclaimed;
    return states_[chunk].compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel);
}

void PathReader::readChunk(size_t chunk, size_t supplied) {
    const size_t start = chunk * kChunk;
    const size_t end = std::min(supplied, start + kChunk);
    auto block = std::make_unique<Reading[]>(end - start);
    for (size_t i = start; i < end; ++i) {
        if (!paths_[i].isEmpty()) {
            Reading& reading = block[i - start];
            reading = readPath(paths_[i], reader_, *fileManager_, depth_);
            if (precheck_) {
                precheck_(paths_[i], reading);
            }
        }
    }
    readings_[chunk] = std::move(block);
    {
        std::lock_guard lock(doneMutex_);
        states_[chunk].store(kDone, std::memory_order_release);
    }
    chunkDone_.notify_all();
}

void PathReader::work() {
    while (!stopping_.load(std::memory_order_relaxed)) {
        const size_t chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks_) {
            return;
        }
        size_t supplied = 0;
        {
            std::unique_lock lock(doneMutex_);
            moreSupplied_.wait(lock, [&] { return stopping_.load() || chunkReady(chunk); });
            supplied = supplied_;
        }
        // Past the end of a batch that came out shorter than its capacity: so is every later chunk.
        if (stopping_.load(std::memory_order_relaxed) || chunk * kChunk >= supplied) {
            return;
        }
        if (claim(chunk)) {
            readChunk(chunk, supplied);
        }
    }
}

bool PathReader::isRead(size_t i) const {
    return states_[i / kChunk].load(std::memory_order_acquire) == kDone;
}

PathReader::Reading& PathReader::reading(size_t i) {
    const size_t chunk = i / kChunk;
    if (states_[chunk].load(std::memory_order_acquire) != kDone) {
        if (claim(chunk)) {
            readChunk(chunk, supplied_);
        } else {
            std::unique_lock lock(doneMutex_);
            chunkDone_.wait(lock, [&] { return states_[chunk].load(std::memory_order_acquire) == kDone; });
        }
    }
    return readings_[chunk][i % kChunk];
}

}  // namespace quenbrook
