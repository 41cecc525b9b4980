/*
 * Remembers renames and follows them from an old path to the present one. recordMove stores each
 * move by its source and notes it in a list ordered by age, which decides what is dropped once the
 * capacity is exceeded. currentPath applies oneStep repeatedly, so a move of a folder also carries
 * the paths inside it. One mutex guards the hash, the list and the sequence counter together.
 */
#include "platform/files/RecordedMoveMap.h"

#include "platform/files/PathMatching.h"

#include <QSet>

namespace quenbrook::platform {

namespace {
// Chains longer than this are cut: a path moved this often within one session is not followed.
constexpr int kMaxSteps = 32;
}  // namespace

RecordedMoveMap::RecordedMoveMap(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

RecordedMoveMap& RecordedMoveMap::shared() {
    static RecordedMoveMap map;
    return map;
}

void RecordedMoveMap::recordMove(const QString& from, const QString& to) {
    const QString source = PathMatching::normalizedFolder(from);
    const QString destination = PathMatching::normalizedFolder(to);
    if (source.isEmpty() || destination.isEmpty() || source == destination) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Moving "/a" to "/b" and then back erases the first move here, so "/a" has no move left and
    // "/b" leads to "/a".
    for (auto it = moves_.begin(); it != moves_.end();) {
        if (PathMatching::folderContains(destination, it.key())) {
            it = moves_.erase(it);
        } else {
            ++it;
        }
    }
    const quint64 sequence = nextSequence_++;
    moves_.insert(source, Entry{destination, sequence});
    order_.emplace_back(sequence, source);
    while (moves_.size() > static_cast<qsizetype>(capacity_) && !order_.empty()) {
        // A source recorded again has a newer sequence in the hash than in its old list record.
        // Such a record is discarded without touching the live move, and the loop goes on to the
        // next.
        const auto [oldest, key] = order_.front();
        order_.pop_front();
        const auto found = moves_.constFind(key);
        if (found != moves_.constEnd() && found->sequence == oldest) {
            moves_.erase(found);
        }
    }
    // The order list keeps entries of replaced or removed moves until they reach its front.
    if (order_.size() > 2 * capacity_ + 16) {
        std::deque<std::pair<quint64, QString>> kept;
        for (const auto& [sequence, key] : order_) {
            const auto found = moves_.constFind(key);
            if (found != moves_.constEnd() && found->sequence == sequence) {
                kept.emplace_back(sequence, key);
            }
        }
        order_.swap(kept);
    }
}

void RecordedMoveMap::clear() {
    std::lock_guard lock(mutex_);
    moves_.clear();
    order_.clear();
}

std::size_t RecordedMoveMap::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(moves_.size());
}

// Call with the mutex held. It tries the path, then each parent, so the nearest move wins: with
// "/a" moved to "/z", "/a/b/c.txt" fails twice and then gives "/z" plus "/b/c.txt". The root
// itself is never looked up.
std::optional<QString> RecordedMoveMap::oneStep(const QString& path) const {
    QString candidate = path;
    while (!candidate.isEmpty()) {
        const auto found = moves_.constFind(candidate);
        if (found != moves_.constEnd()) {
            return found->to + path.mid(candidate.size());
        }
        const int slash = candidate.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            break;
        }
        candidate.truncate(slash);
    }
    return std::nullopt;
}

std::optional<QString> RecordedMoveMap::currentPath(const QString& oldPath) const {
    const QString start = PathMatching::normalizedFolder(oldPath);
    std::lock_guard lock(mutex_);
    std::optional<QString> current;
    // Stops a chain that returns to a path already visited; the last new path is the answer.
    // Without any step the result stays empty, which tells the caller that no move is known.
    QSet<QString> seen{start};
    QString path = start;
    for (int step = 0; step < kMaxSteps; ++step) {
        const std::optional<QString> next = oneStep(path);
        if (!next || seen.contains(*next)) {
            break;
        }
        seen.insert(*next);
        current = *next;
        path = *next;
    }
    return current;
}

}  // namespace quenbrook::platform
