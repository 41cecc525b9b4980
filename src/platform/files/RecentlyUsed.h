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
class RecentlyUsed : public QObject {
    Q_OBJECT

  public:
    struct Entry {
        QString path;
        QDateTime lastUsed;
        bool operator==(const Entry& other) const = default;
    };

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

    // Reads the file again now (the watcher calls it; tests may too).
    void reload();

  Q_SIGNALS:
    void gatheringFinished();
    void updated();

  private:
    void setUpWatcher();
    std::vector<Entry> evaluate() const;

    const QString filePath_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    mutable std::shared_mutex mapMutex_;
    QHash<QString, QDateTime> lastUsed_;
    QByteArray fileSignature_;

    QStringList scopes_;
    QDateTime predicateDate_;
    bool started_ = false;
    bool gathered_ = false;
    std::uint64_t generation_ = 0;
    std::vector<Entry> results_;
};

}  // namespace quenbrook::platform
