/*
 * Judges paths one at a time or in batches, and both ways end in the longer pathPassesTests. A
 * batch goes through a PathReader, whose helper threads read the files and run the precheck made
 * here. The precheck stores its findings in each reading's verdicts, and the test later takes
 * those instead of working them out again. Two things are shared between threads, each under its
 * own mutex: the cached answer for each folder and the replaceable attributes reader. The readers
 * and runs started here keep a pointer to the tester, so it must outlive them.
 */
#include "tracking/PathTester.h"

#include "kit/FileManager.h"
#include "kit/logging/Log.h"
#include "model/QBIndexSettings.h"
#include "platform/files/TypeIdentifiers.h"

#include <QThread>

#include <algorithm>

namespace quenbrook {

namespace {

// Threads that read the paths of one batch of events; file systems gain little from more.
constexpr size_t kMaxReadThreads = 4;

using platform::TypeIdentifiers;

// The tracking rules' verdict; the reason is only written to the debug log, and making it costs a
// string-table lookup.
bool acceptsPath(const QBIndexSettings& settings, const QString& path, QString* reason) {
    return settings.acceptsPath(path, Log::shared().isEnabled(LogLevel::Debug) ? reason : nullptr);
}

}  // namespace

// Cuts at the last slash: "/a/b" gives "/a", "/a" gives "/", "a" gives "." and "/a/" gives "/a".
// Since "/" and "." come back as themselves, a walk upwards has to stop there by its own check.
QString PathTester::parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral(".");
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

PathTester::PathTester() {
    visibilityCache_.reserve(256);
}

void PathTester::setAttributesReader(AttributesReader reader) {
    std::lock_guard lock(readerMutex_);
    attributesReader_ = std::move(reader);
}

std::optional<platform::FileInfo> PathTester::readAttributes(const QString& path,
                                                             platform::Error* error) const {
    AttributesReader reader;
    {
        // Only the copy is made under the lock. The call itself runs outside it, so the threads of
        // a batch can read files at the same time, and a reader that calls setAttributesReader
        // does not block on itself.
        std::lock_guard lock(readerMutex_);
        reader = attributesReader_;
    }
    return reader ? reader(path, error) : platform::FileInfo::read(path, error);
}

// Climbs by recursion and caches an answer for every folder on the way back. For "/a/B/c" with B a
// package, "c" is plain and asks "/a/B", which answers false without looking at "/a"; both are
// then cached as false. Paths shorter than two characters ("/", "." or empty) end the climb with
// true.
bool PathTester::checkFolderHierarchyOfPath(const QString& folder) {
    if (folder.size() < 2) {
        return true;
    }
    {
        // Released before the file is read and before the recursion, since this mutex must not be
        // locked twice by one thread. Two threads may therefore miss the same folder and both work
        // it out; the later insert just replaces the earlier entry.
        const std::shared_lock lock(visibilityMutex_);
        auto found = visibilityCache_.constFind(folder);
        if (found != visibilityCache_.constEnd()) {
            return *found;
        }
    }
    platform::Error error;
    const std::optional<platform::FileInfo> info = readAttributes(folder, &error);
    // A folder whose values can't be read has an empty type. It counts as plain, and the answer is
    // left to the folders above it.
    const QString type = info ? info->typeIdentifier() : QString();
    bool answer = false;
    if (!type.isEmpty() && (TypeIdentifiers::conformsTo(type, QString(TypeIdentifiers::kPackage)) ||
                            TypeIdentifiers::conformsTo(type, QString(TypeIdentifiers::kBundle)))) {
        answer = false;
    } else {
        answer = checkFolderHierarchyOfPath(parentPath(folder));
    }
    // Taken only after the recursive call has returned, because that call locks the same mutex.
    const std::unique_lock lock(visibilityMutex_);
    visibilityCache_.insert(folder, answer);
    return answer;
}

// A count of 1 gives the same text as a path tested alone, a count of 3 gives one line with the
// number and the first message, and 0 writes nothing.
void PathTester::logUnreadable(const UnreadablePaths& unreadable) {
    if (unreadable.count == 1) {
        QB_LOG_ERROR(QStringLiteral("ERROR getting URL attributes: %1").arg(unreadable.firstError));
    } else if (unreadable.count > 1) {
        QB_LOG_ERROR(QStringLiteral("ERROR getting URL attributes of %1 paths; first: %2")
                         .arg(unreadable.count)
                         .arg(unreadable.firstError));
    }
}

bool PathTester::pathPassesTests(const QString& path, const QBIndexSettings& indexSettings,
                                 FileManager& fileManager, bool forcePass,
                                 std::optional<platform::FileInfo>* attributes) {
    // Both lambdas hold references to the arguments, which works because they are called before
    // this function returns.
    return pathPassesTests(
        path, parentPath(path), indexSettings, forcePass, [&] { return fileManager.fileExistsAtPath(path); },
        [&](platform::Error* error) { return readAttributes(path, error); }, attributes);
}

// The steps run from existence through folders, values and the hidden flag to the rules, and the
// first failure ends the test. A forced path skips all of them but the reading of values, so it
// still fails when its values can't be read.
bool PathTester::pathPassesTests(
    const QString& path, const QString& folder, const QBIndexSettings& indexSettings, bool forcePass,
    const std::function<bool()>& exists,
    const std::function<std::optional<platform::FileInfo>(platform::Error*)>& read,
    std::optional<platform::FileInfo>* attributes, const PathReader::Verdicts* known,
    UnreadablePaths* unreadable) {
    if (!forcePass && !exists()) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 doesn't exist").arg(path));
        return false;
    }
    // What is tested first is whether the verdict is set, not what it says: a known false must be
    // used as it is. The folder is looked at only when nothing is known, so a caller that passes a
    // verdict may leave it empty.
    if (!forcePass &&
        !(known && known->inPlainFolders ? *known->inPlainFolders : checkFolderHierarchyOfPath(folder))) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 is in a package or in a bundle").arg(path));
        return false;
    }
    platform::Error error;
    std::optional<platform::FileInfo> info = read(&error);
    if (!info) {
        if (unreadable) {
            // The count is compared before it grows, so only the first failure stores its message;
            // later ones are just counted.
            if (unreadable->count++ == 0) {
                unreadable->firstError = error.message;
            }
        } else {
            QB_LOG_ERROR(QStringLiteral("ERROR getting URL attributes: %1").arg(error.message));
        }
        return false;
    }
    // Read now because the next step may move the values out of info, after which it must not be
    // used.
    const bool hidden = info->isHidden();
    // Handed over before the remaining checks, so the caller gets the values even of a path that
    // is then rejected as hidden or by the rules.
    if (attributes) {
        *attributes = std::move(info);
    }
    if (forcePass) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 passes the index with reason: (external source)").arg(path));
        return true;
    }
    if (hidden) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 is hidden").arg(path));
        return false;
    }
    QString reason;
    bool accepted = false;
    // As with the folders, a set verdict counts even when it is false. Its reason was stored with
    // it, so the log line reads the same either way.
    if (known && known->accepted) {
        accepted = *known->accepted;
        reason = known->reason;
    } else {
        accepted = acceptsPath(indexSettings, path, &reason);
    }
    if (accepted) {
        QB_LOG_DEBUG(QStringLiteral("Path %1 passes the index with reason: %2").arg(path, reason));
    } else {
        QB_LOG_DEBUG(QStringLiteral("Path %1 doesn't pass the index, reason: %2").arg(path, reason));
    }
    return accepted;
}

namespace {

// The path test of a whole store's items, their files read over every core, this thread's among them:
// they are mostly in the kernel's caches, and each check is as much our own work (the rules, the
// folders above) as a statx.
class ReadAheadPathsTestRun : public PathsTestRun {
  public:
    using Test = std::function<bool(const QString&, bool, PathReader::Reading&)>;
    // The paths are kept by the reader only.
    ReadAheadPathsTestRun(std::unique_ptr<PathReader> reader, size_t capacity, Test test)
        : reader_(std::move(reader)), test_(std::move(test)) {
        forced_.reserve(capacity);
    }
    void add(const std::vector<QString>& paths, const std::vector<bool>& forcePass) override {
        // The flags follow the reader's count of paths, so that forced_[i] belongs to path(i) in
        // every later slice too. Three paths with two flags leave the third unforced, and surplus
        // flags are cut off.
        reader_->supply(paths);
        forced_.insert(forced_.end(), forcePass.begin(), forcePass.end());
        forced_.resize(reader_->size(), false);
    }
    std::vector<bool> verdicts() override {
        reader_->endSupply();
        const size_t count = reader_->size();
        std::vector<bool> verdicts(count, false);
        for (size_t i = 0; i < count; ++i) {
            // Runs on the calling thread in the order of adding. The test moves the attributes out
            // of the reading, so the verdicts can't be worked out a second time.
            verdicts[i] = test_(reader_->path(i), forced_[i], reader_->reading(i));
        }
        return verdicts;
    }

  private:
    std::unique_ptr<PathReader> reader_;
    Test test_;
    std::vector<bool> forced_;
};

}  // namespace

std::vector<bool> PathTester::pathsPassTests(const std::vector<QString>& paths,
                                             const std::vector<bool>& forcePass,
                                             const QBIndexSettings& indexSettings) {
    if (paths.empty()) {
        return {};
    }
    // An empty path is never read, and fails the test as it would alone.
    const std::unique_ptr<PathsTestRun> run = startPathsTests(paths.size(), indexSettings);
    // Flags beyond the paths are dropped and missing ones become false: five paths with two flags
    // leave the last three unforced. The min also keeps the end iterator inside forcePass when
    // that list is the shorter one.
    std::vector<bool> forced(forcePass.begin(), forcePass.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                        forcePass.size(), paths.size())));
    forced.resize(paths.size(), false);
    run->add(paths, forced);
    return run->verdicts();
}

// One thread fewer than the ideal count is asked for, leaving a core to the caller: 7 helpers for
// a count of 8, and still 1 for a count of 1.
std::unique_ptr<PathsTestRun> PathTester::startPathsTests(size_t capacity,
                                                          const QBIndexSettings& indexSettings) {
    // The verdicts use no value beyond the kind of each path, so only that is read.
    std::unique_ptr<PathReader> reader =
        startReadingPaths(capacity, indexSettings, PathReader::Depth::Kind,
                          size_t(std::max(1, QThread::idealThreadCount() - 1)));
    // The test holds its own copy of the settings, so the caller's object need not live as long as
    // the run.
    return std::make_unique<ReadAheadPathsTestRun>(
        std::move(reader), capacity,
        [this, indexSettings](const QString& path, bool forced, PathReader::Reading& reading) {
            // The folder is looked at only for a path whose folders the reading did not judge.
            const QString folder = reading.verdicts.inPlainFolders ? QString() : parentPath(path);
            return pathPassesTests(
                path, folder, indexSettings, forced, [&] { return reading.exists; },
                [&](platform::Error* error) {
                    *error = reading.error;
                    // Moved rather than copied, since the test asks for the values at most once
                    // per path.
                    return std::move(reading.attributes);
                },
                nullptr, &reading.verdicts);
        });
}

PathTester::AttributesReader PathTester::currentAttributesReader() const {
    std::lock_guard lock(readerMutex_);
    return attributesReader_;
}

size_t PathTester::readHelpers(size_t maxHelpers) {
    // With 8 as the ideal thread count, 0 gives 4, 7 gives 7 and 20 gives 8; with 2, a limit of 0
    // gives 2. At least one helper is always granted.
    return std::min<size_t>(size_t(std::max(1, QThread::idealThreadCount())),
                            maxHelpers > 0 ? maxHelpers : kMaxReadThreads);
}

PathReader::Precheck PathTester::precheckFor(const QBIndexSettings& indexSettings) {
    // The walk's path test, as far as it goes without the store: a path that exists is in plain
    // folders or not, and one with values that is not hidden is taken by the rules or not.
    QBIndexSettings settings = indexSettings;
    // Called on a copy because the caller's settings are const; the precheck then takes this copy
    // over for its threads.
    settings.keepRealHome();
    return [this, settings = std::move(settings)](const QString& path, PathReader::Reading& reading) {
        if (!reading.exists) {
            return;
        }
        reading.verdicts.inPlainFolders = checkFolderHierarchyOfPath(parentPath(path));
        // The rules' verdict stays unset for these paths. Nothing is lost by that: unforced they
        // fail at an earlier step of the test, and forced they never reach the rules.
        if (!*reading.verdicts.inPlainFolders || !reading.attributes || reading.attributes->isHidden()) {
            return;
        }
        reading.verdicts.accepted = acceptsPath(settings, path, &reading.verdicts.reason);
    };
}

// The attributes reader is copied as it stands now, so one set later serves only the batches
// started after it. The precheck's folder lookups go through readAttributes instead and use
// whichever is set at that moment.
std::unique_ptr<PathReader> PathTester::startReadingPaths(std::vector<QString> paths,
                                                          const QBIndexSettings& indexSettings,
                                                          PathReader::Depth depth, size_t maxHelpers) {
    return std::make_unique<PathReader>(std::move(paths), currentAttributesReader(),
                                        FileManager::qb_newManager(), readHelpers(maxHelpers),
                                        precheckFor(indexSettings), depth);
}

std::unique_ptr<PathReader> PathTester::startReadingPaths(size_t capacity,
                                                          const QBIndexSettings& indexSettings,
                                                          PathReader::Depth depth, size_t maxHelpers) {
    return std::make_unique<PathReader>(capacity, currentAttributesReader(), FileManager::qb_newManager(),
                                        readHelpers(maxHelpers), precheckFor(indexSettings), depth);
}

}  // namespace quenbrook
