#include "tracking/PathReader.h"

#include "kit/FileManager.h"

#include <typeinfo>

namespace quenbrook {

PathReader::PathReader(std::vector<QString> paths, AttributesReader reader,
                       std::shared_ptr<const FileManager> fileManager, size_t helpers, Precheck precheck,
                       Depth depth)
    : paths_(std::move(paths)),
      reader_(std::move(reader)),
      precheck_(std::move(precheck)),
      depth_(depth),
      fileManager_(std::move(fileManager)) {
    chunks_ = (paths_.size() + kChunk - 1) / kChunk;
    readings_ = std::make_unique<std::unique_ptr<Reading[]>[]>(chunks_);
    states_ = std::make_unique<std::atomic<int>[]>(chunks_);
    for (size_t c = 0; c < chunks_; ++c) {
        states_[c].store(kUnclaimed, std::memory_order_relaxed);
    }
    // One chunk is read by the walk itself when it gets there; a thread would only cost its start.
    const size_t threads = chunks_ > 1 ? std::min(helpers, chunks_) : 0;
    helpers_.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
        helpers_.emplace_back([this] { work(); });
    }
}

PathReader::~PathReader() {
    stopping_ = true;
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

void PathReader::readChunk(size_t chunk) {
    const size_t start = chunk * kChunk;
    const size_t end = std::min(paths_.size(), start + kChunk);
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
        if (claim(chunk)) {
            readChunk(chunk);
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
            readChunk(chunk);
        } else {
            std::unique_lock lock(doneMutex_);
            chunkDone_.wait(lock, [&] { return states_[chunk].load(std::memory_order_acquire) == kDone; });
        }
    }
    return readings_[chunk][i % kChunk];
}

}  // namespace quenbrook
