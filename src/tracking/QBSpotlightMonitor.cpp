/*
 * Turns the desktop's recently-used list into events for the event sink. New rules set the folders
 * to search and start a query from a look-back date; its signals lead to processQueryResults,
 * which stops the query, builds the events and sets a timer that starts it again. latestEventDate_
 * links the rounds: each batch can move it forward, and the next query starts from it. Starts go
 * through startQueryFromDate, so the pause setting and the need for folders hold for re-arms too.
 */
#include "tracking/QBSpotlightMonitor.h"

#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "kit/StringUtils.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/Log.h"
#include "model/TrackingConstants.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/RecentlyUsed.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace quenbrook {

namespace {

// One day and one hour, counted back from latestEventDate_ when the rules are applied.
constexpr qint64 kFirstLaunchLookBackSeconds = 86'400;
constexpr qint64 kLookBackSeconds = 3'600;
constexpr int kRearmDelayMs = 500;

// This program itself, as an entry of the list: its executable or its desktop entry.
bool isOwnFile(const QString& path) {
    // The full path catches the executable; the desktop entry is matched by file name alone, so it
    // counts in whatever folder it lies.
    return path == QCoreApplication::applicationFilePath() || QFileInfo(path).fileName() == kMainDesktopId;
}

}  // namespace

QBSpotlightMonitor& QBSpotlightMonitor::sharedSpotlightMonitor() {
    // Created on first use and never deleted, so its destructor does not run at exit, when other
    // statics may already be gone.
    static QBSpotlightMonitor* instance = new QBSpotlightMonitor();
    return *instance;
}

// The newest-use date begins at construction time, so the first look-back is measured from there.
QBSpotlightMonitor::QBSpotlightMonitor(platform::RecentlyUsed* query)
    : query_(query ? query : &platform::RecentlyUsed::shared()), latestEventDate_(platform::Clock::now()) {
    // The handler captures `this`, which is why the destructor removes the token. It runs on the
    // main queue, like the rest of the class.
    rulesObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(kMonitorsShouldUpdateFromIndexSettingsNotification), nullptr,
        &platform::DispatchQueue::main(), [this](const platform::Notification& note) {
            updateFromIndexSettings(note.userInfo.value(QString(kRulesUserInfoKey)).toList());
        });
    connect(query_, &platform::RecentlyUsed::gatheringFinished, this, [this] { processQueryResults(); });
    connect(query_, &platform::RecentlyUsed::updated, this, [this] { processQueryResults(); });
}

QBSpotlightMonitor::~QBSpotlightMonitor() {
    rulesObserver_.remove();
}

bool QBSpotlightMonitor::startMonitoring() {
    // A plain start asks only for uses from now on, so an empty result must not count as the
    // outcome of a first import.
    firstLaunchLookBack_ = false;
    return startQueryFromDate(platform::Clock::now());
}

void QBSpotlightMonitor::stopMonitoring() {
    query_->stopQuery();
}

bool QBSpotlightMonitor::isMonitoring() const {
    return query_->isStarted();
}

// Returns false when monitoring is paused, no folder is set or the query does not start. Nothing
// here tries again: after a refused re-arm, the next startMonitoring or rules update has to start
// it.
bool QBSpotlightMonitor::startQueryFromDate(const QDateTime& date) {
    if (platform::UserDefaults::standard().get(kPauseMonitoringKey)) {
        QB_LOG_DEBUG(QStringLiteral("[Tracking] Spotlight start skipped reason=paused"));
        return false;
    }
    if (query_->searchScopes().isEmpty()) {
        QB_LOG_DEBUG(QStringLiteral("[Tracking] Spotlight start skipped reason=no-scopes"));
        return false;
    }
    // The start lies just past the given date, so the entry that set it does not match again: a
    // newest use at 12:00:00.000 gives a query from 12:00:00.010.
    query_->setPredicateDate(date.addMSecs(10));
    const bool started = query_->startQuery();
    if (!started) {
        QB_LOG_WARN(QStringLiteral("[Tracking] Spotlight query start failed scopes=%1")
                        .arg(query_->searchScopes().size()));
    }
    return started;
}

// Replaces the whole folder list rather than adding to it, with the query stopped meanwhile. A
// folder missing from the new rules is no longer searched.
void QBSpotlightMonitor::updateFromIndexSettings(const QVariantList& rules) {
    query_->stopQuery();
    QStringList scopes;
    for (const QVariant& item : rules) {
        const QVariantMap rule = item.toMap();
        // toInt gives 0 for a missing type, so the key is checked first and an incomplete rule is
        // not taken for a type numbered 0.
        if (!rule.contains(QString(kRuleTypeKey)) ||
            rule.value(QString(kRuleTypeKey)).toInt() != kIndexSettingsTypeWatchedFolder) {
            continue;
        }
        const QString value = rule.value(QString(kRuleValueKey)).toString();
        const QVariant bookmark = rule.value(QString(kRuleBookmarkKey));
        if (!bookmark.isValid() || bookmark.isNull() || !resolver_) {
            const QString url = stringByExpandingTildeInPathWithRealHome(value);
            QB_LOG_DEBUG(QStringLiteral("Adding to Spotlight without bookmark URL %1").arg(url));
            scopes << url;
            continue;
        }
        bool stale = false;
        QString error;
        const QString url = resolver_(bookmark.toByteArray(), stale, error);
        // A bookmark that does not resolve drops its folder from the search; the rule's path is
        // not used in its place. A stale one that still resolves is kept.
        if (url.isEmpty()) {
            QB_LOG_WARN(QStringLiteral("Couldn't resolve URL from bookmark data for path %1. Error: %2")
                            .arg(value, error));
            continue;
        }
        if (stale) {
            QB_LOG_WARN(QStringLiteral("Bookmark data for URL %1 is stale").arg(url));
        }
        QB_LOG_DEBUG(QStringLiteral("Adding to Spotlight URL %1").arg(url));
        scopes << url;
    }
    query_->setSearchScopes(scopes);
    // The first run of a store looks back a day, so the files used before it are listed; it stays the
    // first until its import was saved, however often the program was started meanwhile.
    if (firstImport_.pending && !dayLookBack_) {
        dayLookBack_ = firstImport_.pending();
    }
    const bool firstLaunch = dayLookBack_ ? *dayLookBack_ : ZMKitUtils::launches() == 1;
    // Set before the start, because processQueryResults copies it onto the events of the batch.
    firstLaunchLookBack_ = firstLaunch;
    // With a newest use of Tuesday 12:00, the query starts from Monday 12:00 on a first launch and
    // from Tuesday 11:00 otherwise.
    const bool started = startQueryFromDate(
        latestEventDate_.addSecs(-(firstLaunch ? kFirstLaunchLookBackSeconds : kLookBackSeconds)));
    QB_LOG_INFO(QStringLiteral("[Tracking] Spotlight scopes configured count=%1 started=%2")
                    .arg(scopes.size())
                    .arg(started ? 1 : 0));
}

void QBSpotlightMonitor::processQueryResults() {
    if (!platform::DispatchQueue::isMainThread()) {
        // Never expected; tell the developer once, loudly, and go on.
        if (!warnedOffMainThread_) {
            warnedOffMainThread_ = true;
            // The presenter is copied into the task, so the task does not touch the monitor, which
            // may be gone when it runs.
            AlertPresenter alert = alert_;
            platform::DispatchQueue::main().async([alert] {
                if (alert) {
                    alert(QStringLiteral("Tell to developer"),
                          QStringLiteral("processQueryResults is not on the main thread"),
                          QStringLiteral("OK"));
                }
            });
        }
        QB_LOG_WARN(QStringLiteral("processQueryResults is not on Main Thread!"));
    }
    const std::vector<platform::RecentlyUsed::Entry> results = query_->results();
    // An empty list leaves the query running, so a later update signal calls this again; no re-arm
    // is needed.
    if (results.empty()) {
        noteNothingToImport();
        return;
    }
    // Stopped before the batch is handled, so that list changes wait for the re-armed query. The
    // results are already a local copy.
    query_->stopQuery();
    // Read once per batch: every event carries the application active now, not the one active at
    // the time of use.
    const QString appBundleID =
        activeApp_ ? activeApp_() : platform::ActiveApplication::shared().applicationID();
    const qint64 maximumItems = platform::UserDefaults::standard().get(kMaximumItemsKey);

    std::vector<QBEventDataRef> events;
    // Zero skips the loop, and a negative limit is raised to 0, so neither yields events. With 300
    // results and a limit of 100, the first 100 are looked at, and skipped entries use up places
    // too.
    if (maximumItems != 0) {
        const std::size_t count =
            std::min<std::size_t>(results.size(), std::size_t(std::max<qint64>(maximumItems, 0)));
        for (std::size_t i = 0; i < count; ++i) {
            const platform::RecentlyUsed::Entry& entry = results[i];
            if (entry.path.isEmpty()) {
                QB_LOG_WARN(QStringLiteral("Problem with Spotlight item %1. Not a string path: %2")
                                .arg(entry.lastUsed.toString(Qt::ISODate), entry.path));
                continue;
            }
            if (isOwnFile(entry.path)) {
                continue;
            }
            // Compared entry by entry, so the date ends at the newest use whatever the order of
            // the list, and never moves back.
            if (entry.lastUsed > latestEventDate_) {
                latestEventDate_ = entry.lastUsed;
            }
            QBEventDataRef event = QBEventData::eventWithPath(entry.path, entry.lastUsed, appBundleID);
            event->setFirstLaunchLookBack(firstLaunchLookBack_);
            events.push_back(std::move(event));
        }
    }
    if (!events.empty()) {
        // A sink set on this monitor takes precedence over the shared one.
        const std::shared_ptr<EventSink> sink = sink_ ? sink_ : EventSink::shared();
        if (sink) {
            sink->addEvents(events);
        }
    } else {
        noteNothingToImport();
    }
    // Reached after any non-empty result, even one that gave no events, since the query was
    // stopped above. With `this` as context, the timer does not fire once the monitor is
    // destroyed.
    QTimer::singleShot(kRearmDelayMs, this, [this] { timerFireMethod(); });
}

// Called both for an empty list and for a batch whose entries were all skipped. Outside a
// look-back it does nothing.
void QBSpotlightMonitor::noteNothingToImport() {
    // The records of a look-back tell the store themselves once they are saved.
    if (firstLaunchLookBack_ && firstImport_.nothingToImport) {
        firstImport_.nothingToImport();
    }
}

void QBSpotlightMonitor::timerFireMethod() {
    // A re-arm reports only what is new since the last batch: no longer a look-back.
    firstLaunchLookBack_ = false;
    startQueryFromDate(latestEventDate_);
}

}  // namespace quenbrook
