#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

class QFileSystemWatcher;

namespace quenbrook::platform {

// The desktop's list of recently used files ($XDG_DATA_HOME/recently-used.xbel), read, watched and
// offered as a live query: "which files inside these folders were last used after this moment".
//
// The last use of an entry is the latest of its bookmark's modified and visited dates and of every
// application's date. Only local (file:) entries count. The file is replaced by rename whenever an
// application records a use, so its folder is watched. The first evaluation after `startQuery` is the
// initial gathering (`gatheringFinished`); every later change of the results while the query runs is
// an update (`updated`). The parsed dates are kept in a map that any thread may ask.
//
// Any program of the user may put anything at that path, so the file is read and parsed on a worker
// thread and the result applied on the owning thread: only a regular file up to `kMaximumFileSize`
// is read (a pipe, a device or a link to one is refused without blocking), and parsing stops at a
// nesting depth no real list reaches.
class RecentlyUsed : public QObject {
    Q_OBJECT

  public:
    struct Entry {
        QString path;
        QDateTime lastUsed;
        bool operator==(const Entry& other) const = default;
    };

    // Larger files are refused rather than read (a real list of 60,000 entries is about 25 MB).
    static constexpr qint64 kMaximumFileSize = 64LL * 1024 * 1024;
    // Elements nested deeper stop the parse; a real list nests six deep.
    static constexpr int kMaximumDepth = 32;

    // What reading the file gave: its bytes, or why it was not read (empty when it does not exist).
    struct FileRead {
        QByteArray bytes;
        QByteArray signature;  // identity, size and modification time; empty when there is no file
        QString refusal;
    };
    // Opens without blocking, checks the descriptor and reads a regular file within the size cap.
    static FileRead readFile(const QString& path);

    // The entries of a recently-used file's bytes; nothing usable for bytes that are not one.
    static std::vector<Entry> parse(const QByteArray& xbel);
    // An ISO 8601 date with up to six fraction digits, or a count of seconds; invalid otherwise.
    static QDateTime parseDate(const QString& text, bool secondsCount);
    static QString defaultFilePath();

    // The instance over the user's file, living on the main thread.
    static RecentlyUsed& shared();

    explicit RecentlyUsed(QString filePath, QObject* parent = nullptr);
    ~RecentlyUsed() override;

    // The last use recorded for the path, if any. Safe from any thread; never reads the file.
    std::optional<QDateTime> lastUsedDate(const QString& path) const;

    void setSearchScopes(const QStringList& folders);
    QStringList searchScopes() const;
    // Results are the entries used strictly after this moment.
    void setPredicateDate(const QDateTime& laterThan);
    QDateTime predicateDate() const { return predicateDate_; }
    // Starts the query; the initial gathering follows on the next pass of the event loop.
    bool startQuery();
    void stopQuery();
    bool isStarted() const { return started_; }
    // The current results, newest use first.
    std::vector<Entry> results() const { return results_; }

    // Reads the file again on a worker thread; the result is applied on this object's thread and
    // `loaded` follows (the watcher calls it; tests may too).
    void reload();
    // Whether a read asked for has not been applied yet.
    bool isLoading() const { return appliedLoads_ < requestedLoads_; }

  Q_SIGNALS:
    void gatheringFinished();
    void updated();
    void loaded();

  private:
    struct Reader;
    void setUpWatcher();
    void watchFileIfRegular();
    void apply(QHash<QString, QDateTime> map);
    void gather();
    std::vector<Entry> evaluate() const;

    const QString filePath_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    mutable std::shared_mutex mapMutex_;
    QHash<QString, QDateTime> lastUsed_;
    std::shared_ptr<Reader> reader_;
    int requestedLoads_ = 0;
    int appliedLoads_ = 0;

    QStringList scopes_;
    QDateTime predicateDate_;
    bool started_ = false;
    bool gathered_ = false;
    bool gatherAfterLoad_ = false;
    std::uint64_t generation_ = 0;
    std::vector<Entry> results_;
};

}  // namespace quenbrook::platform
