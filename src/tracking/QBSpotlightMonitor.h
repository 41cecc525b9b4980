#pragma once

#include "platform/foundation/ObserverToken.h"
#include "tracking/BookmarkResolver.h"
#include "tracking/EventSink.h"
#include "tracking/QBMonitorProtocol.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

namespace platform {
class RecentlyUsed;
}

// The recently-used list monitor: reads the desktop's list of recently used files
// ($XDG_DATA_HOME/recently-used.xbel, through platform/files/RecentlyUsed) and reports uses of files
// inside the watched folders from it: each entry whose last use is later than the newest use already
// reported becomes one record dated by it. After each batch the query stops and starts again half a
// second later from the moved date, so each use is reported once. Main thread.
class QBSpotlightMonitor : public QObject, public QBMonitorProtocol {
  public:
    static QBSpotlightMonitor& sharedSpotlightMonitor();

    // Over the given list (the shared recently-used list when null).
    explicit QBSpotlightMonitor(platform::RecentlyUsed* query = nullptr);
    ~QBSpotlightMonitor() override;

    bool startMonitoring() override;
    void stopMonitoring() override;
    bool isMonitoring() const override;
    void updateFromIndexSettings(const QVariantList& rules) override;

    bool startQueryFromDate(const QDateTime& date);
    void processQueryResults();
    void timerFireMethod();

    QDateTime latestEventDate() const { return latestEventDate_; }

    // Shows a message to the user (title, text, button), on the main queue.
    using AlertPresenter =
        std::function<void(const QString& title, const QString& text, const QString& button)>;

    void setEventSink(std::shared_ptr<EventSink> sink) { sink_ = std::move(sink); }
    void setActiveApplicationProvider(std::function<QString()> provider) { activeApp_ = std::move(provider); }
    // Without a resolver, folders are taken by their rule value.
    void setBookmarkResolver(BookmarkResolver resolver) { resolver_ = std::move(resolver); }
    void setAlertPresenter(AlertPresenter presenter) { alert_ = std::move(presenter); }

    // The store's word on the first import: whether it is still to be saved (asked at the first
    // configuration; a run that starts with it pending looks back a day at every configuration), and
    // the note that a look-back found nothing to import. Unbound, the first launch by the launch count.
    struct FirstImport {
        std::function<bool()> pending;
        std::function<void()> nothingToImport;
    };
    void setFirstImport(FirstImport firstImport) { firstImport_ = std::move(firstImport); }

  private:
    void noteNothingToImport();

    platform::RecentlyUsed* query_;
    QDateTime latestEventDate_;
    // Whether the running query is a look-back configured during the first launch.
    bool firstLaunchLookBack_ = false;
    FirstImport firstImport_;
    // Whether this run looks back a day, once the store was asked.
    std::optional<bool> dayLookBack_;
    bool warnedOffMainThread_ = false;
    platform::ObserverToken rulesObserver_;
    std::shared_ptr<EventSink> sink_;
    std::function<QString()> activeApp_;
    BookmarkResolver resolver_;
    AlertPresenter alert_;
};

}  // namespace quenbrook
