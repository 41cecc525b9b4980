#pragma once

#include "platform/files/FileInfo.h"
#include "tracking/PathReader.h"
#include "tracking/PathsTestRun.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace quenbrook {

class FileManager;
class QBIndexSettings;

// The path test of the tracking rules: a path exists, is not inside a package, is readable, is not
// hidden and is accepted by the rules (unless forced); one path at a time, or many with their files
// read on a few threads ahead of the verdicts. Owned by the index processor; any thread.
class PathTester {
  public:
    // Where the resource values of a path come from (the file system when unset).
    using AttributesReader = PathReader::AttributesReader;

    PathTester();
    PathTester(const PathTester&) = delete;
    PathTester& operator=(const PathTester&) = delete;

    // QFileInfo(path).path(), without building a QFileInfo for each path.
    static QString parentPath(const QString& path);

    // A batch calls the reader from several threads at once.
    void setAttributesReader(AttributesReader reader);
    std::optional<platform::FileInfo> readAttributes(const QString& path, platform::Error* error) const;

    // Paths whose values could not be read, counted where the caller asks rather than logged one by
    // one: a batch naming thousands of missing files says so in one line.
    struct UnreadablePaths {
        int count = 0;
        QString firstError;
    };

    // The test of one path, read now. The resource values read go to `attributes` when given.
    bool pathPassesTests(const QString& path, const QBIndexSettings& indexSettings, FileManager& fileManager,
                         bool forcePass, std::optional<platform::FileInfo>* attributes = nullptr);
    // The path test over values already read: `exists` and `read` are asked only when the test
    // needs them, in that order; verdicts `known` already are not worked out again. `folder` is the
    // path's parent.
    bool pathPassesTests(const QString& path, const QString& folder, const QBIndexSettings& indexSettings,
                         bool forcePass, const std::function<bool()>& exists,
                         const std::function<std::optional<platform::FileInfo>(platform::Error*)>& read,
                         std::optional<platform::FileInfo>* attributes,
                         const PathReader::Verdicts* known = nullptr, UnreadablePaths* unreadable = nullptr);
    // The one line for the paths counted in `unreadable`, when there were any.
    static void logUnreadable(const UnreadablePaths& unreadable);
    // The path test of many paths, each forced or not: for each the verdict pathPassesTests gives for
    // it alone, with the files read on a few threads ahead of the verdicts.
    std::vector<bool> pathsPassTests(const std::vector<QString>& paths, const std::vector<bool>& forcePass,
                                     const QBIndexSettings& indexSettings);
    // The same test of at most `capacity` paths given a slice at a time: the files of each slice are
    // read from the moment it is added. The run is used on one thread.
    std::unique_ptr<PathsTestRun> startPathsTests(size_t capacity, const QBIndexSettings& indexSettings);
    // Whether no folder from this one up to the root is a package or bundle. Cached per folder.
    bool checkFolderHierarchyOfPath(const QString& folder);

    // Starts reading `paths` on a few threads, with the parts of the path test that need no store;
    // `depth` says how much of each path is read; `maxHelpers` caps the threads (0: the cap of a
    // batch of events).
    std::unique_ptr<PathReader> startReadingPaths(std::vector<QString> paths,
                                                  const QBIndexSettings& indexSettings,
                                                  PathReader::Depth depth = PathReader::Depth::Values,
                                                  size_t maxHelpers = 0);

  private:
    // The same for a batch of at most `capacity` paths supplied later (PathReader::supply).
    std::unique_ptr<PathReader> startReadingPaths(size_t capacity, const QBIndexSettings& indexSettings,
                                                  PathReader::Depth depth, size_t maxHelpers);
    // What startReadingPaths gives each reader: the attributes reader, the threads and the precheck.
    AttributesReader currentAttributesReader() const;
    static size_t readHelpers(size_t maxHelpers);
    PathReader::Precheck precheckFor(const QBIndexSettings& indexSettings);

    // Whether each folder looked at has no package or bundle above it. The threads that check a batch
    // of paths ask it for every path, nearly always of a folder already known: they read it side by
    // side, and only a folder met for the first time takes it alone.
    std::shared_mutex visibilityMutex_;
    QHash<QString, bool> visibilityCache_;

    mutable std::mutex readerMutex_;  // guards attributesReader_
    AttributesReader attributesReader_;
};

}  // namespace quenbrook
