/*
 * Keeps the state of the feature tips in memory on the main thread and mirrors it to a JSON file.
 * A load reads the file on a worker and merges the result on the main thread, where changes made
 * in the meantime win. Each later change goes through one path that queues a full rewrite of the
 * file on a serial queue and signals when the current tip differs from before. If the stored file
 * cannot be used, changes stay in memory and the file is not written.
 */
#include "integrations/TipCenter.h"

#include "kit/logging/QBDiagnosticLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace quenbrook {

namespace {

constexpr QLatin1StringView kParametersKey{"parameters"};
constexpr QLatin1StringView kTipsKey{"tips"};
constexpr QLatin1StringView kStatusKey{"status"};
constexpr QLatin1StringView kReasonKey{"reason"};
constexpr QLatin1StringView kInvalidatedStatus{"invalidated"};

enum ErrorCode { kUnreadable = 1, kUnparsable = 2 };

// What the worker hands to the main thread. When the error is set, the two tables are empty and
// must not be applied.
struct LoadResult {
    bool exists = false;
    std::optional<platform::Error> error;
    QHash<QString, bool> parameters;
    QHash<QString, TipCenter::InvalidationReason> invalidated;
};

// Works from the path alone and touches no TipCenter object, which is what lets it run on a
// worker.
LoadResult readStoredState(const QString& path) {
    LoadResult result;
    QFileInfo info(path);
    if (!info.exists()) {
        return result;
    }
    result.exists = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error =
            platform::Error(QString(TipCenter::kErrorDomain), kUnreadable,
                            QStringLiteral("The tips file could not be read: %1").arg(file.errorString()));
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error =
            platform::Error(QString(TipCenter::kErrorDomain), kUnparsable,
                            QStringLiteral("The tips file is damaged: %1").arg(parseError.errorString()));
        return result;
    }
    const QJsonObject root = document.object();
    const QJsonValue parameters = root.value(kParametersKey);
    const QJsonValue tips = root.value(kTipsKey);
    // A missing section counts as empty, but one of the wrong type refuses the whole file. Reading
    // it as empty would let the next save replace what the user had there.
    if ((!parameters.isUndefined() && !parameters.isObject()) || (!tips.isUndefined() && !tips.isObject())) {
        result.error = platform::Error(QString(TipCenter::kErrorDomain), kUnparsable,
                                       QStringLiteral("The tips file is damaged: unexpected layout"));
        return result;
    }
    const QJsonObject parameterObject = parameters.toObject();
    for (auto it = parameterObject.begin(); it != parameterObject.end(); ++it) {
        // A value that is not a Boolean, such as 1 or "true", is skipped and so reads as false. It
        // also disappears from the file at the next save, which writes just what is in memory.
        if (it.value().isBool()) {
            result.parameters.insert(it.key(), it.value().toBool());
        }
    }
    const QJsonObject tipObject = tips.toObject();
    for (auto it = tipObject.begin(); it != tipObject.end(); ++it) {
        // An entry that is not an object turns into an empty one, has no status, and is skipped
        // like a tip that is not done.
        const QJsonObject entry = it.value().toObject();
        if (entry.value(kStatusKey).toString() != kInvalidatedStatus) {
            continue;
        }
        // An unknown reason still leaves the tip done.
        result.invalidated.insert(it.key(), TipCenter::reasonFromName(entry.value(kReasonKey).toString())
                                                .value_or(TipCenter::InvalidationReason::actionPerformed));
    }
    return result;
}

}  // namespace

QString TipCenter::Tip::title() const {
    return platform::StringTable::text(titleKey);
}

QString TipCenter::Tip::message() const {
    return platform::StringTable::text(messageKey);
}

std::vector<TipCenter::Tip> TipCenter::featureTips() {
    // The order here is the order of display. The first tip's rule needs the onboarding parameter
    // to be true, so until then it holds back the other two, although they have no rule of their
    // own.
    std::vector<Tip> tips;
    tips.push_back(Tip{
        QString(kWatchedFoldersTip), QStringLiteral("Manage Watched Folders"),
        QStringLiteral("Add or remove watched folders anytime with Configure File Tracking… in the "
                       "Quenbrook menu."),
        QStringLiteral("folder.badge.gearshape"),
        [](const ParameterLookup& parameter) { return parameter(QString(kOnboardingCompletedParameter)); }});
    tips.push_back(
        Tip{QString(kFavoritesTip),
            QStringLiteral("Access Your Favorites"),
            QStringLiteral("Show or hide favorites with ⌘3. Press ⌘S to add the selected item, or ⌥⌘S "
                           "to remove it."),
            QStringLiteral("star.fill"),
            {}});
    tips.push_back(
        Tip{QString(kFiltersTip),
            QStringLiteral("Organize with Filters"),
            QStringLiteral("Click a filter to see only matching files. Press 1-9 to quickly switch "
                           "filters."),
            QStringLiteral("line.3.horizontal.decrease.circle"),
            {}});
    return tips;
}

// The writer queue is serial so that saves reach the disk in the order they were made and the
// newest state ends up in the file.
TipCenter::TipCenter(std::vector<Tip> tips, QString filePath)
    : tips_(std::move(tips)),
      filePath_(filePath.isEmpty() ? platform::Paths::dataDirectory() + QLatin1Char('/') + kFileName
                                   : std::move(filePath)),
      writer_(platform::DispatchQueue::createSerial("com.zellmoor.quenbrook.tips")),
      alive_(std::make_shared<bool>(true)) {}

TipCenter::~TipCenter() {
    *alive_ = false;
}

TipCenter& TipCenter::shared() {
    static TipCenter* center = new TipCenter();  // lives until the process ends
    return *center;
}

// The pointer refers into this object's own list, so it must not be kept longer than the
// TipCenter.
const TipCenter::Tip* TipCenter::tip(const QString& identifier) const {
    for (const Tip& tip : tips_) {
        if (tip.identifier == identifier) {
            return &tip;
        }
    }
    return nullptr;
}

// These names are written to the file and read back by reasonFromName, so the two must change
// together. Renaming one makes stored entries fall back to actionPerformed.
QString TipCenter::reasonName(InvalidationReason reason) {
    switch (reason) {
        case InvalidationReason::actionPerformed:
            return QStringLiteral("actionPerformed");
        case InvalidationReason::tipClosed:
            return QStringLiteral("tipClosed");
    }
    return {};
}

std::optional<TipCenter::InvalidationReason> TipCenter::reasonFromName(const QString& name) {
    if (name == QLatin1StringView("actionPerformed")) {
        return InvalidationReason::actionPerformed;
    }
    if (name == QLatin1StringView("tipClosed")) {
        return InvalidationReason::tipClosed;
    }
    return std::nullopt;
}

void TipCenter::load(std::function<void(std::optional<platform::Error>)> completion) {
    // A second call completes at once with no error, even while the first load is still running or
    // after it failed. Callers that need the outcome must ask isLoaded and isUnavailable.
    if (loaded_ || loading_) {
        if (completion) {
            completion(std::nullopt);
        }
        return;
    }
    loading_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The path and the gate are copied here so that the worker reads no members. The captured
    // object is used again on the main thread, after the check that it is alive.
    const QString path = filePath_;
    std::function<void()> gate = loadGate_;
    platform::DispatchQueue::global().async([this, alive, path, gate, completion = std::move(completion)] {
        if (gate) {
            gate();
        }
        auto result = std::make_shared<LoadResult>(readStoredState(path));
        platform::DispatchQueue::main().async([this, alive, result, completion] {
            // This check runs on the main thread, the one the object belongs to, so the object
            // cannot be destroyed between the check and the code below it.
            const auto isAlive = alive.lock();
            if (!isAlive || !*isAlive) {
                return;
            }
            loading_ = false;
            if (result->error) {
                // Left as it is: the user's file is not overwritten by this run.
                failed_ = true;
                // A failed load still counts as loaded, so it is not tried again and later writes
                // are no longer recorded as early. The failed flag is what keeps tips hidden and
                // the file unwritten.
                loaded_ = true;
                logError(QString(kLogCategory), QString(kConfigurationFailedCode), *result->error);
                if (completion) {
                    completion(result->error);
                }
                return;
            }
            applyLoaded(StoredState{result->parameters, result->invalidated});
            if (completion) {
                completion(std::nullopt);
            }
        });
    });
}

// Lays the early writes over the stored values. If the file says onboarding is not completed but
// the parameter was set to true during the load, the merged state holds true and is saved.
void TipCenter::applyLoaded(const StoredState& stored) {
    // No tip is current before loading ends, so this is empty, and the signal below fires exactly
    // when the loaded state offers a tip.
    const QString previous = currentTipIdentifier();
    StoredState merged = stored;
    for (const QString& name : std::as_const(parametersWrittenEarly_)) {
        merged.parameters.insert(name, state_.parameters.value(name));
    }
    for (const QString& identifier : std::as_const(tipsWrittenEarly_)) {
        merged.invalidated.insert(identifier, state_.invalidated.value(identifier));
    }
    const bool hadEarlyWrites = !parametersWrittenEarly_.isEmpty() || !tipsWrittenEarly_.isEmpty();
    parametersWrittenEarly_.clear();
    tipsWrittenEarly_.clear();
    state_ = std::move(merged);
    loaded_ = true;
    // Early writes were not saved when they were made, so they are written now. Without any, the
    // file already holds this state.
    if (hadEarlyWrites) {
        save();
    }
    if (previous != currentTipIdentifier()) {
        Q_EMIT currentTipChanged();
    }
}

bool TipCenter::parameter(const QString& name) const {
    return state_.parameters.value(name, false);
}

void TipCenter::setParameter(const QString& name, bool value) {
    // Looking at the presence of the name as well as its value means that setting a parameter to
    // false for the first time is stored, although it read as false before.
    if (state_.parameters.contains(name) && state_.parameters.value(name) == value) {
        return;
    }
    // Must be taken before the change, because afterChange compares it with the current tip
    // afterwards.
    const QString previous = currentTipIdentifier();
    state_.parameters.insert(name, value);
    if (!loaded_) {
        parametersWrittenEarly_.insert(name);
    }
    afterChange(previous);
}

bool TipCenter::isInvalidated(const QString& identifier) const {
    return state_.invalidated.contains(identifier);
}

std::optional<TipCenter::InvalidationReason> TipCenter::invalidationReason(const QString& identifier) const {
    const auto it = state_.invalidated.constFind(identifier);
    if (it == state_.invalidated.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void TipCenter::invalidate(const QString& identifier, InvalidationReason reason) {
    // The first reason stays: closing a tip that was already done by its action does not change
    // the stored reason or signal again.
    if (state_.invalidated.contains(identifier)) {
        return;
    }
    const QString previous = currentTipIdentifier();
    state_.invalidated.insert(identifier, reason);
    if (!loaded_) {
        tipsWrittenEarly_.insert(identifier);
    }
    QBDiagnosticLog::info(
        QString(kLogCategory),
        QStringLiteral("tipInvalidated id=%1 reason=%2").arg(identifier, reasonName(reason)));
    Q_EMIT tipInvalidated(identifier, reason);
    afterChange(previous);
}

// The common end of every change. Before the load finishes it does nothing visible: saving is left
// to applyLoaded, and the current tip is empty both before and after.
void TipCenter::afterChange(const QString& previousCurrent) {
    if (loaded_) {
        save();
    }
    if (previousCurrent != currentTipIdentifier()) {
        Q_EMIT currentTipChanged();
    }
}

const TipCenter::Tip* TipCenter::currentTip() const {
    if (!loaded_ || failed_) {
        return nullptr;
    }
    const ParameterLookup lookup = [this](const QString& name) { return parameter(name); };
    // With onboarding not completed, WatchedFoldersTip is the first open tip and its rule fails,
    // so the result is null although FavoritesTip has no rule. Once WatchedFoldersTip is
    // invalidated, the loop passes it and returns FavoritesTip.
    for (const Tip& tip : tips_) {
        if (isInvalidated(tip.identifier)) {
            continue;
        }
        // Ordered: the first tip not done is the only candidate; later tips wait for it.
        if (!tip.rule || tip.rule(lookup)) {
            return &tip;
        }
        return nullptr;
    }
    return nullptr;
}

// No current tip gives an empty string, so a tip must not have an empty identifier, or the change
// checks could not tell the two apart.
QString TipCenter::currentTipIdentifier() const {
    const Tip* tip = currentTip();
    return tip ? tip->identifier : QString();
}

// Writes the layout that readStoredState expects. Tips that are not done get no entry, so their
// absence is what marks them as open.
QByteArray TipCenter::encode(const StoredState& state) {
    QJsonObject parameters;
    for (auto it = state.parameters.begin(); it != state.parameters.end(); ++it) {
        parameters.insert(it.key(), it.value());
    }
    QJsonObject tips;
    for (auto it = state.invalidated.begin(); it != state.invalidated.end(); ++it) {
        tips.insert(it.key(), QJsonObject{{QString(kStatusKey), QString(kInvalidatedStatus)},
                                          {QString(kReasonKey), reasonName(it.value())}});
    }
    QJsonObject root{{QString(kParametersKey), parameters}, {QString(kTipsKey), tips}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void TipCenter::save() {
    if (failed_) {
        return;  // the unreadable file stays as the user left it
    }
    // The state is encoded here on the main thread, and the writer gets its own copy of the bytes
    // and path, so later changes cannot mix into a queued write.
    const QByteArray data = encode(state_);
    const QString path = filePath_;
    writer_->async([data, path] {
        const QString folder = QFileInfo(path).absolutePath();
        if (!platform::Paths::ensureDirectory(folder)) {
            QBDiagnosticLog::warning(QString(kLogCategory),
                                     QStringLiteral("tipsSaveFailed folder=%1").arg(folder));
            return;
        }
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target at commit. The commit is
        // reached after all bytes were written, so a failed or short write leaves the previous
        // file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            QBDiagnosticLog::warning(QString(kLogCategory),
                                     QStringLiteral("tipsSaveFailed error=%1").arg(file.errorString()));
            return;
        }
        // Done after the commit, when the path holds the new file, to limit access to the owner.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
}

void TipCenter::flushForTesting() {
    // The queue is serial, so this empty task runs after all the writes queued before it.
    writer_->sync([] {});
}

}  // namespace quenbrook
