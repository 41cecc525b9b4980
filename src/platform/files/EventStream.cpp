/*
 * Watches folder trees through inotify on a reader thread and hands merged batches of changes to a
 * callback on the main queue. create() opens the descriptors, start() watches the roots and
 * launches the thread, which first walks the trees to watch every folder it can, then loops over
 * poll. Each kernel event goes through handle(), which keeps the watch maps in step with the disk
 * and adds flags to the current batch; deliver() sends the batch when its latency window ends. An
 * overflow of the kernel's queue is answered by a rescan based on file times. stop() wakes and
 * joins the thread before the descriptors close.
 */
#include "platform/files/EventStream.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/LogCategories.h"

#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace quenbrook::platform {

namespace {

// The last three flags restrict the watch itself: IN_ONLYDIR makes adding fail on anything but a
// folder, IN_DONT_FOLLOW keeps links from being followed, and IN_EXCL_UNLINK silences children
// that are already unlinked but still open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MOVE_SELF | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// A rename's second half normally follows its first at once; this long without it, the item left the
// watched trees.
constexpr int kMovePairWaitMs = 20;

// File timestamps come from the kernel's coarse clock, which can lag the clock read here by a tick.
constexpr std::int64_t kTimestampSlackNs = 50'000'000;

// Uses the real-time clock because the result is compared with file timestamps; the latency window
// and the move wait use the steady clock, which does not jump when the time is set.
std::int64_t wallNowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t toNs(const timespec& ts) {
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The slash test keeps siblings out: "/a/b" is below "/a", but "/ab" is not, though it starts with
// the same text.
bool isBelow(const QString& path, const QString& folder) {
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

// Made at its exact size: the path goes on into the event's record and the stored item, so room
// left over by growing the text would stay allocated with it.
QString childPath(const QString& dir, const char* name) {
    const QString decoded = platform::decodePath(name);
    const bool separator = !dir.endsWith(u'/');
    QString result;
    result.reserve(dir.size() + (separator ? 1 : 0) + decoded.size());
    result.append(dir);
    if (separator) {
        result.append(u'/');
    }
    result.append(decoded);
    return result;
}

}  // namespace

// State of one run, used by the reader thread once start() has launched it. start() fills in the
// roots before that, and stop() destroys it only after the join, so the maps and the batch need no
// lock.
struct EventStream::Reader {
    using Clock = std::chrono::steady_clock;

    EventStream* owner = nullptr;
    int fd = -1;
    int wakeFd = -1;
    // The two maps mirror each other: events arrive with a descriptor and need its path, while
    // moves and removals start from a path and need the descriptors. Change them together.
    std::unordered_map<int, QString> wdToPath;
    std::map<QString, int> pathToWd;  // ordered so a folder's descendants form one range
    QStringList roots;
    std::vector<int> rootWds;

    struct Entry {
        QString path;
        std::uint32_t flags;
    };
    std::vector<Entry> batch;
    static constexpr std::size_t kBatchRoomKept = 1024;
    // Position of each path in the batch, so repeated events for one path merge into one entry
    // while the batch keeps the order of first appearance.
    QHash<QString, std::size_t> batchIndex;
    bool windowOpen = false;
    Clock::time_point deadline;
    std::uint64_t nextEventId = 1;
    // Together with lastDrainedNs this gives the rescan a moment before which nothing can have
    // been lost.
    std::int64_t lastDeliveryNs = 0;
    std::int64_t lastDrainedNs = 0;
    bool limitLogged = false;

    // Holds the first half of one rename at a time. The cookie ties it to the second half, and the
    // time seen limits how long the reader waits for it.
    struct PendingMove {
        bool valid = false;
        std::uint32_t cookie = 0;
        QString path;
        bool isDir = false;
        Clock::time_point seen;
    } pendingMove;

    ~Reader() {
        if (fd >= 0) {
            close(fd);
        }
        if (wakeFd >= 0) {
            close(wakeFd);
        }
    }

    // Adds one watch; false when the folder cannot be watched.
    bool addWatch(const QString& path) {
        const QByteArray encoded = platform::encodePath(path);
        const std::uint64_t budget = owner->watchBudget_;
        // A budget of 0 means no limit of its own. With a budget of 2 and 2 watches held, a third
        // is refused without asking the kernel, and errno is set so both refusals share the
        // handling below.
        const bool overBudget = budget != 0 && owner->stats_.watches.load() >= budget;
        const int wd = overBudget ? -1 : inotify_add_watch(fd, encoded.constData(), kWatchMask);
        if (overBudget) {
            errno = ENOSPC;
        }
        if (wd < 0) {
            // Logged once per reader, since a large tree past the limit would otherwise repeat the
            // warning for every folder.
            if (errno == ENOSPC && !limitLogged) {
                limitLogged = true;
                const std::uint64_t limit = overBudget ? budget : EventStream::maxUserWatches();
                qCWarning(lcFiles).noquote()
                    << QStringLiteral(
                           "[Tracking] inotify watch limit reached watches=%1 limit=%2: inotify "
                           "refused a watch (ENOSPC); raise fs.inotify.max_user_watches")
                           .arg(owner->stats_.watches.load())
                           .arg(limit != 0 ? QString::number(limit) : QStringLiteral("unknown"));
            }
            return false;
        }
        // The kernel returns the same descriptor for a folder that is already watched, so only a
        // new descriptor raises the count.
        auto [it, inserted] = wdToPath.try_emplace(wd, path);
        if (inserted) {
            owner->stats_.watches++;
        } else if (it->second != path) {
            // The same folder reached twice (nested roots): keep one name for it.
            pathToWd.erase(it->second);
            it->second = path;
        }
        pathToWd[path] = wd;
        return true;
    }

    void forget(int wd) {
        auto it = wdToPath.find(wd);
        // Removing a watch makes the kernel send IN_IGNORED later, when dropTree has already
        // forgotten the descriptor. Returning here keeps the count from dropping twice.
        if (it == wdToPath.end()) {
            return;
        }
        auto p = pathToWd.find(it->second);
        // The path entry goes only if it still names this descriptor; a newer watch may have taken
        // over the same path.
        if (p != pathToWd.end() && p->second == wd) {
            pathToWd.erase(p);
        }
        wdToPath.erase(it);
        owner->stats_.watches--;
    }

    // The watches of a folder and everything below it.
    std::vector<std::pair<QString, int>> treeWatches(const QString& folder) const {
        std::vector<std::pair<QString, int>> found;
        for (auto it = pathToWd.lower_bound(folder); it != pathToWd.end(); ++it) {
            if (it->first == folder || isBelow(it->first, folder)) {
                found.emplace_back(*it);
            } else if (!it->first.startsWith(folder)) {
                break;
            }
        }
        return found;
    }

    void dropTree(const QString& folder) {
        for (const auto& [path, wd] : treeWatches(folder)) {
            inotify_rm_watch(fd, wd);
            forget(wd);
        }
    }

    // A watch follows the folder itself, not its name, so after a rename the descriptors stay
    // valid and only the paths change. Moving "/a/x" to "/a/y" turns "/a/x/sub" into "/a/y" plus
    // "/sub".
    void rewriteTree(const QString& from, const QString& to) {
        for (const auto& [path, wd] : treeWatches(from)) {
            const QString moved = to + path.mid(from.size());
            pathToWd.erase(path);
            pathToWd[moved] = wd;
            wdToPath[wd] = moved;
        }
    }

    void add(const QString& path, std::uint32_t flags) {
        // The first change opens the window and fixes its deadline; later ones do not extend it,
        // so a steady flow of events cannot hold back delivery.
        if (!windowOpen) {
            windowOpen = true;
            deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(owner->latency_));
        }
        auto it = batchIndex.find(path);
        if (it == batchIndex.end()) {
            batchIndex.insert(path, batch.size());
            batch.push_back({path, flags});
        } else {
            // A file created and then written within one window becomes a single entry carrying
            // both flags.
            batch[*it].flags |= flags;
        }
    }

    // Walks a folder without following links, watching every folder in it. With `report`, every entry
    // found is reported with `reportFlags` (folders made before their watch existed); with `since`,
    // only entries changed at or after that moment are reported, as modified (the overflow rescan).
    void walk(const QString& top, bool report, std::uint32_t reportFlags, std::int64_t since = -1) {
        std::vector<QString> stack{top};
        // A long walk gives up as soon as the stream stops, so stopping never waits for a whole tree.
        while (!stack.empty() && !owner->stopping_.load(std::memory_order_relaxed)) {
            if (owner->holdHook_) {
                owner->holdHook_();
            }
            const QString dir = std::move(stack.back());
            stack.pop_back();
            const QByteArray encoded = platform::encodePath(dir);
            DIR* d = opendir(encoded.constData());
            if (!d) {
                continue;
            }
            const int dfd = dirfd(d);
            while (dirent* e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
                    continue;
                }
                bool isDir = e->d_type == DT_DIR;
                struct stat st {};
                // Some file systems do not give the type in the listing, and a rescan needs the
                // timestamps, so only these cases pay for a stat.
                const bool needStat = e->d_type == DT_UNKNOWN || since >= 0;
                if (needStat) {
                    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                        // The entry disappeared between the listing and the stat; there is nothing
                        // left to report.
                        continue;
                    }
                    isDir = S_ISDIR(st.st_mode);
                }
                if (!isDir && !report && since < 0) {
                    continue;  // the initial walk only needs the folders
                }
                const QString child = childPath(dir, e->d_name);
                const std::uint32_t typeBit = isDir ? kItemIsDir : kItemIsFile;
                if (since >= 0) {
                    // The later of the two times counts, because a rename or a change of
                    // attributes can move the change time while the modification time stays old.
                    if (std::max(toNs(st.st_mtim), toNs(st.st_ctim)) >= since) {
                        const bool alreadyPending = batchIndex.contains(child);
                        add(child, kItemModified | typeBit);
                        owner->stats_.rescanEntries++;
                        // A path already waiting in the batch is not announced again; the observer
                        // hears only of entries that the rescan itself brought in.
                        if (!alreadyPending && owner->rescanObserver_) {
                            owner->rescanObserver_(child);
                        }
                    }
                } else if (report) {
                    add(child, reportFlags | typeBit);
                }
                if (isDir) {
                    // The watch is set before the folder is pushed and read, so an entry made in
                    // between shows up in the listing or as an event. During a rescan a folder is
                    // entered even when its watch fails, so that changes inside it are still
                    // found.
                    if (!pathToWd.count(child) && !addWatch(child) && since < 0) {
                        // Unwatchable (or out of watches): what is watched keeps working.
                        continue;
                    }
                    stack.push_back(child);
                }
            }
            closedir(d);
        }
    }

    void rescan() {
        // Takes the earlier of the two moments: drained at 10.00 s and delivered at 9.80 s gives
        // 9.75 s after the slack. Going back too far only reports an entry again, whereas starting
        // too late would miss one.
        const std::int64_t since = std::min(lastDeliveryNs, lastDrainedNs) - kTimestampSlackNs;
        owner->stats_.overflows++;
        qCWarning(lcFiles).noquote()
            << QStringLiteral("[Tracking] FSEvents queue overflow, rescanning folders=%1").arg(roots.size());
        for (const QString& root : roots) {
            // A root may have lost its watch since the start, for example after being deleted and
            // made again.
            if (!pathToWd.count(root)) {
                addWatch(root);
            }
            walk(root, false, 0, since);
        }
    }

    // The first half of a rename whose second half never came: the item left the watched trees.
    void settleMovedOut() {
        if (pendingMove.valid && pendingMove.isDir) {
            dropTree(pendingMove.path);
        }
        pendingMove.valid = false;
    }

    bool isRoot(int wd) const {
        for (int r : rootWds) {
            if (r == wd) {
                return true;
            }
        }
        return false;
    }

    void handle(const inotify_event* ev) {
        owner->stats_.eventsRead++;
        // Must come first: an overflow belongs to no watch, so the lookup below would discard it.
        // The pending half is dropped because its partner may be among the lost events.
        if (ev->mask & IN_Q_OVERFLOW) {
            pendingMove.valid = false;
            rescan();
            return;
        }
        // Anything but the matching second half means that the pair will not be completed, so the
        // old tree is dropped before this event is handled under possibly outdated paths.
        if (pendingMove.valid && !((ev->mask & IN_MOVED_TO) && ev->cookie == pendingMove.cookie)) {
            settleMovedOut();
        }
        if (ev->mask & IN_IGNORED) {
            forget(ev->wd);
            return;
        }
        // Events queued before a watch was removed can still arrive with its descriptor, and no
        // longer have a path to report.
        auto it = wdToPath.find(ev->wd);
        if (it == wdToPath.end()) {
            return;
        }
        const QString dirPath = it->second;
        // An event without a name concerns the watched folder itself. As only folders are watched,
        // it counts as one even without IN_ISDIR.
        const bool self = ev->len == 0 || ev->name[0] == '\0';
        const QString path = self ? dirPath : childPath(dirPath, ev->name);
        const bool isDir = self || (ev->mask & IN_ISDIR);
        const std::uint32_t typeBit = isDir ? kItemIsDir : kItemIsFile;
        const std::uint32_t m = ev->mask;

        if (m & IN_CREATE) {
            add(path, kItemCreated | typeBit);
            if (isDir && addWatch(path)) {
                // Entries made before the watch existed would otherwise never be seen.
                walk(path, true, kItemCreated);
            }
        }
        // Deleting a watched folder is told twice, by its parent and by itself; both give the same
        // path and flags, so they merge when they fall in one batch.
        if (m & (IN_DELETE | IN_DELETE_SELF)) {
            add(path, kItemRemoved | typeBit);
        }
        if (m & IN_MOVED_FROM) {
            add(path, kItemRenamed | typeBit);
            // The rename is reported under the old path at once; what happens to the watches below
            // it waits until the second half arrives or the wait runs out.
            pendingMove = {true, ev->cookie, path, isDir, Clock::now()};
        }
        if (m & IN_MOVED_TO) {
            add(path, kItemRenamed | typeBit);
            // A matching cookie means that the item moved within the watched trees, so its watches
            // are renamed and the move is recorded, on this thread.
            if (pendingMove.valid && pendingMove.cookie == ev->cookie) {
                if (isDir) {
                    rewriteTree(pendingMove.path, path);
                }
                if (owner->moveSink_) {
                    owner->moveSink_->recordMove(pendingMove.path, path, isDir);
                }
                pendingMove.valid = false;
            } else if (isDir && addWatch(path)) {
                walk(path, false, 0);
            }
        }
        if (m & IN_MOVE_SELF) {
            // Inner folders are followed through their parent's rename pair; a moved root is gone
            // from where it was watched, and its watches would name the wrong paths.
            if (isRoot(ev->wd)) {
                add(dirPath, kItemRenamed | kItemIsDir);
                dropTree(dirPath);
            }
        }
        if (m & (IN_MODIFY | IN_CLOSE_WRITE)) {
            add(path, kItemModified | typeBit);
        }
        if (m & IN_ATTRIB) {
            add(path, kItemInodeMetaMod | typeBit);
        }
    }

    void deliver() {
        windowOpen = false;
        // Set even when the batch is empty, so a later rescan does not reach back further than it
        // has to.
        lastDeliveryNs = wallNowNs();
        if (batch.empty()) {
            return;
        }
        QStringList paths;
        QVector<std::uint32_t> flags;
        QVector<std::uint64_t> ids;
        paths.reserve(batch.size());
        flags.reserve(batch.size());
        ids.reserve(batch.size());
        for (Entry& e : batch) {
            paths.push_back(std::move(e.path));
            flags.push_back(e.flags);
            // Ids rise by one per entry and carry on across batches; a new reader starts again at
            // 1.
            ids.push_back(nextEventId++);
        }
        // A burst's batch gives its room back; an everyday one keeps it for the next.
        if (batch.capacity() > kBatchRoomKept) {
            std::vector<Entry>().swap(batch);
        } else {
            batch.clear();
        }
        batchIndex.clear();
        owner->stats_.deliveries++;
        // The block holds its own copies of the callback and of the shared alive flag, so it may
        // run after the stream is gone. Since it runs on the main thread, a stop() made there
        // ensures that no callback follows.
        DispatchQueue::main().async([alive = owner->alive_, callback = owner->callback_,
                                     paths = std::move(paths), flags = std::move(flags),
                                     ids = std::move(ids)] {
            if (*alive && callback) {
                callback(paths, flags, ids);
            }
        });
    }

    // Body of the reader thread. It ends on the wake descriptor, on a poll failure, or right after
    // the first walk if a stop came in meanwhile.
    void run() {
        setCurrentThreadName("com.zellmoor.quenbrook.event-stream");
        for (const QString& root : roots) {
            walk(root, false, 0);
        }
        if (owner->stopping_) {
            return;
        }
        owner->stats_.initialWalkDone = true;
        lastDrainedNs = wallNowNs();

        // Aligned for inotify_event because the events are read in place through a cast pointer.
        alignas(inotify_event) char buffer[64 * 1024];
        while (true) {
            if (owner->holdHook_) {
                owner->holdHook_();
            }
            // -1 lets poll sleep until something happens; a timeout is needed only while a batch
            // or half a rename is waiting.
            int timeoutMs = -1;
            const auto now = Clock::now();
            if (windowOpen) {
                // The cast cuts off fractions, so 1 is added: 4.7 ms left becomes 5, not 4, and
                // poll does not wake just short of the deadline and spin. A deadline already past
                // gives 0.
                timeoutMs = int(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            }
            if (pendingMove.valid) {
                // The shorter wait wins: with 50 ms left in the window and a move pending, poll
                // sleeps for 20 ms.
                timeoutMs = timeoutMs < 0 ? kMovePairWaitMs : std::min(timeoutMs, kMovePairWaitMs);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(fds, 2, timeoutMs);
            if (ready < 0 && errno != EINTR) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                qCCritical(lcFiles).noquote()
                    << QStringLiteral("[Tracking] FSEvents reader poll failed: %1").arg(reason);
                return;
            }
            // Stopping takes priority over pending events, and a batch still in its window is not
            // delivered.
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                return;
            }
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                // Reads until the non-blocking descriptor has nothing more. The drained time is
                // set only then, so an overflow met during this loop still rescans from the drain
                // before it.
                while (true) {
                    const ssize_t n = read(fd, buffer, sizeof buffer);
                    if (n <= 0) {
                        lastDrainedNs = wallNowNs();
                        break;
                    }
                    for (char* p = buffer; p < buffer + n;) {
                        const auto* ev = reinterpret_cast<const inotify_event*>(p);
                        handle(ev);
                        // Events vary in length: a fixed header followed by len bytes of name,
                        // padding included.
                        p += sizeof(inotify_event) + ev->len;
                    }
                }
            }
            // The clock is read again because handling events, above all a walk or a rescan, can
            // take far longer than the wait.
            const auto after = Clock::now();
            if (pendingMove.valid && after - pendingMove.seen >= std::chrono::milliseconds(kMovePairWaitMs)) {
                settleMovedOut();
            }
            if (windowOpen && after >= deadline) {
                deliver();
            }
        }
    }
};

EventStream::EventStream(QStringList folders, double latencySeconds, Callback callback)
    : folders_(std::move(folders)), latency_(latencySeconds), callback_(std::move(callback)) {}

EventStream::~EventStream() {
    stop();
}

// The sink, the hook and the observer are all called on the reader thread, and no lock is taken
// around them, so set them before start().
void EventStream::setMoveMapSink(std::shared_ptr<MoveMapSink> sink) {
    moveSink_ = std::move(sink);
}
void EventStream::setReaderHoldHook(std::function<void()> hook) {
    holdHook_ = std::move(hook);
}
void EventStream::setRescanObserver(std::function<void(const QString&)> observer) {
    rescanObserver_ = std::move(observer);
}

// Does nothing when a reader already exists, so it may be called ahead of start() to learn whether
// inotify is available. On failure the local reader closes whatever was opened, after errno has
// been saved.
bool EventStream::create() {
    if (reader_) {
        return true;
    }
    auto reader = std::make_unique<Reader>();
    reader->owner = this;
    reader->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (reader->fd < 0) {
        creationError_ = {QStringLiteral("inotify_init1"), errno};
        return false;
    }
    reader->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (reader->wakeFd < 0) {
        creationError_ = {QStringLiteral("eventfd"), errno};
        return false;
    }
    creationError_ = {};
    reader_ = std::move(reader);
    return true;
}

bool EventStream::start() {
    if (running_) {
        return true;
    }
    if (!create()) {
        return false;
    }
    Reader& reader = *reader_;
    stats_.watches = 0;
    stats_.initialWalkDone = false;
    for (const QString& folder : folders_) {
        QString root = folder;
        // Turns "/a/b//" into "/a/b" but leaves "/" alone. The map keys and the prefix tests rely
        // on paths without a slash at the end.
        while (root.size() > 1 && root.endsWith(u'/')) {
            root.chop(1);
        }
        // Roots are watched here, before the thread exists, so a change directly in one is queued
        // by the kernel even while the first walk is running. A root that cannot be watched is
        // left out, and the start fails only when none remains.
        if (reader.addWatch(root)) {
            reader.roots.push_back(root);
            reader.rootWds.push_back(reader.pathToWd[root]);
        }
    }
    if (reader.roots.isEmpty()) {
        return false;
    }
    reader.lastDeliveryNs = wallNowNs();
    // Must be cleared before the thread starts, or the first walk would end at once after an
    // earlier stop().
    stopping_ = false;
    // Each run gets a new flag. Blocks still queued from an earlier run keep the old one, which
    // stop() set to false, so a restart does not revive them.
    alive_ = std::make_shared<std::atomic<bool>>(true);
    thread_ = std::thread([r = reader_.get()] { r->run(); });
    running_ = true;
    return true;
}

// The order matters: the flags first end a running walk and silence queued callbacks, then the
// write wakes a poll that may have no timeout, and only after the join are the descriptors closed.
// It is harmless on a stream that never started, but must not be called on the reader thread,
// which would then be joining itself.
void EventStream::stop() {
    stopping_ = true;
    if (alive_) {
        *alive_ = false;
    }
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(reader_->wakeFd, &one, sizeof one);
        thread_.join();
    }
    reader_.reset();
    running_ = false;
}

namespace {

// Tries the files in order and returns the first value that parses as a number. 0 means that
// neither gave one, which the watch limit warning prints as unknown.
std::uint64_t readLimit(const char* first, const char* fallback) {
    for (const char* path : {first, fallback}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const std::uint64_t value = file.readAll().trimmed().toULongLong(&ok);
            if (ok) {
                return value;
            }
        }
    }
    return 0;
}

}  // namespace

// The user namespace's own limit is the one that applies here; fs.inotify.* shows the host's, which
// differs inside a container.
std::uint64_t EventStream::maxUserWatches() {
    return readLimit("/proc/sys/user/max_inotify_watches", "/proc/sys/fs/inotify/max_user_watches");
}

std::uint64_t EventStream::maxUserInstances() {
    return readLimit("/proc/sys/user/max_inotify_instances", "/proc/sys/fs/inotify/max_user_instances");
}

}  // namespace quenbrook::platform
