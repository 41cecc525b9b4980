/*
 * Pairs local API clients with the user's consent and checks the tokens they present later.
 * createPairing() stores a pending entry, requestApproval() asks the user, and the decision comes
 * back to the serial queue, where an approval creates a token that pairingStatus() then hands out.
 * The pairing must be stored before a decision arrives, because a decision for an unknown id is
 * dropped. Tokens, pairings and request times are shared state used on that queue once
 * construction is over, while the presenter and the callbacks are guarded by a mutex. The saved
 * token list holds hashes, not the tokens themselves.
 */
#include "capture/LocalAPIAuthManager.h"

#include "capture/LocalHTTPServer.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/SecureRandom.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <atomic>

#include <algorithm>

namespace quenbrook {

namespace {

const QString kCategory = QStringLiteral("Pairing");
const QString kApprovalRequested = QStringLiteral("approvalRequested");
const QString kApprovalDenied = QStringLiteral("approvalDenied");
const QString kApprovalGrantedOnce = QStringLiteral("approvalGranted mode=once");
const QString kApprovalGrantedAlways = QStringLiteral("approvalGranted mode=always");
const QString kTokenStoreLoadFailed = QStringLiteral("tokenStoreLoadFailed");
const QString kTokenStoreSaveFailed = QStringLiteral("tokenStoreSaveFailed");
const QString kTokenGenerationFailed = QStringLiteral("tokenGenerationFailed");
const QString kNoApprovalPresenter = QStringLiteral("approvalUnavailable");
const QString kUserDenied = QStringLiteral("User denied access");
const QString kTokenUnavailable = QStringLiteral("Could not issue a token");
const QString kErrorDomain = QStringLiteral("LocalAPIAuthManager");
constexpr int kMaximumFieldLength = 200;

// Stored dates count seconds from this moment, so midnight UTC on 2 January 2001 is written as
// 86400. Changing it would shift the dates in lists that are already saved.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

double secondsSinceReference(const QDateTime& date) {
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    // Rounds to the nearest millisecond, because a product that lands just below a whole number
    // would lose one if it were cut off.
    return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

// Cuts at grapheme boundaries, so a surrogate pair or a letter with combining marks is not split.
// Text with fewer than `count` graphemes comes back whole.
QString firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0) {
            return text;
        }
        ++seen;
    }
    return text.left(finder.position());
}

// Counts from the first call, so only the difference between two readings has a meaning. Changes
// to the wall clock do not disturb it.
qint64 steadyMilliseconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

}  // namespace

LocalAPIAuthManager::LocalAPIAuthManager(Dependencies d)
    : queue_(platform::DispatchQueue::createSerial(kQueueLabel)),
      defaults_(d.defaults ? d.defaults : &platform::UserDefaults::standard()),
      now_(d.now ? std::move(d.now) : [] { return platform::Clock::now(); }),
      monotonic_(d.monotonicMilliseconds ? std::move(d.monotonicMilliseconds) : steadyMilliseconds),
      randomBytes_(d.randomBytes ? std::move(d.randomBytes)
                                 : [](int n) { return platform::SecureRandom::bytes(n); }),
      approvalPresenter_(std::move(d.approvalPresenter)),
      onOriginApproved_(std::move(d.onOriginApproved)),
      onBrowserExtensionUsed_(std::move(d.onBrowserExtensionUsed)),
      alive_(std::make_shared<int>(0)) {
    // Reads defaults_ and now_, so it has to run after both are set. It works without the queue,
    // as no other thread can know the object yet.
    loadTokenRecords();
}

LocalAPIAuthManager::~LocalAPIAuthManager() {
    // Dropping the strong reference on the queue puts it in line with the decision blocks: those
    // queued earlier finish first, and later ones find the weak pointer expired and return before
    // they touch a member.
    queue_->sync([this] { alive_.reset(); });
}

LocalAPIAuthManager& LocalAPIAuthManager::shared() {
    // Created on first use and never destroyed, so calls that arrive while the process exits still
    // find a whole object.
    static LocalAPIAuthManager* manager = [] {
        Dependencies d;
        // Approving a pairing from an extension page lets that page add pages from then on.
        d.onOriginApproved = [](const QString& origin) {
            LocalHTTPServer::addAllowedExtensionOrigin(platform::UserDefaults::standard(), origin);
        };
        return new LocalAPIAuthManager(std::move(d));
    }();
    return *manager;
}

void LocalAPIAuthManager::setApprovalPresenter(std::shared_ptr<LocalAPIPairingApprovalPresenting> presenter) {
    std::lock_guard lock(callbackMutex_);
    approvalPresenter_ = std::move(presenter);
}

void LocalAPIAuthManager::setOnBrowserExtensionUsed(std::function<void(const QString&)> callback) {
    std::lock_guard lock(callbackMutex_);
    onBrowserExtensionUsed_ = std::move(callback);
}

void LocalAPIAuthManager::setOnOriginApproved(std::function<void(const QString&)> callback) {
    std::lock_guard lock(callbackMutex_);
    onOriginApproved_ = std::move(callback);
}

std::shared_ptr<LocalAPIPairingApprovalPresenting> LocalAPIAuthManager::presenter() const {
    // Hands out a copy, so the presenter is called with the mutex free and stays alive during the
    // call even if a setter replaces it meanwhile.
    std::lock_guard lock(callbackMutex_);
    return approvalPresenter_;
}

std::function<void(const QString&)> LocalAPIAuthManager::browserExtensionCallback() const {
    // As with the presenter, the copy lets the callback run outside the lock, where it may itself
    // set a new callback.
    std::lock_guard lock(callbackMutex_);
    return onBrowserExtensionUsed_;
}

std::function<void(const QString&)> LocalAPIAuthManager::originCallback() const {
    std::lock_guard lock(callbackMutex_);
    return onOriginApproved_;
}

QDateTime LocalAPIAuthManager::now() const {
    return now_();
}

void LocalAPIAuthManager::waitUntilIdle() {
    // On a serial queue an empty block gets its turn only after the blocks queued before it, so
    // decisions already queued have been applied when this returns.
    queue_->sync([] {});
}

// MARK: fields

const QStringList& LocalAPIAuthManager::supportedScopes() {
    static const QStringList scopes{QStringLiteral("add_url")};
    return scopes;
}

// Makes a client's text fit for one line. Trimming comes first, so only inner line breaks turn
// into spaces: " a\r\nb " becomes "a", two spaces, "b". Text of nothing but whitespace counts as
// absent.
std::optional<QString> LocalAPIAuthManager::sanitizedField(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString value = text->trimmed();
    value.remove(QChar(u'\0'));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return firstGraphemes(value, kMaximumFieldLength);
}

std::variant<QString, LocalAPIAuthError> LocalAPIAuthManager::requiredField(
    const std::optional<QString>& text, const QString& fieldName) {
    // A field that is present but blank fails just like a missing one, because sanitizedField()
    // gives nothing for both.
    if (std::optional<QString> value = sanitizedField(text)) {
        return *value;
    }
    return LocalAPIAuthError{LocalAPIAuthError::Kind::badRequest, fieldName,
                             QStringLiteral("Missing required field: ") + fieldName};
}

std::variant<QStringList, LocalAPIAuthError> LocalAPIAuthManager::normalizedScopes(
    const std::optional<QStringList>& scopes) {
    // No list at all means the default scope, whereas an empty list, or one of blank entries, is
    // an error further down.
    if (!scopes) {
        return QStringList{QStringLiteral("add_url")};
    }
    QStringList kept;
    for (const QString& scope : *scopes) {
        const QString trimmed = scope.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed)) {
            kept.append(trimmed);
        }
    }
    // Sorted and free of repeats, the list is the same whatever order the client used. Repeats are
    // found after trimming, so " add_url " and "add_url" become one entry.
    std::sort(kept.begin(), kept.end());
    const QString field = QStringLiteral("requestedScopes");
    if (kept.isEmpty()) {
        return LocalAPIAuthError{LocalAPIAuthError::Kind::badRequest, field,
                                 QStringLiteral("At least one scope is required")};
    }
    // A single unsupported scope refuses the whole request; it is not dropped quietly, so the
    // client never gets less than it asked for without being told.
    for (const QString& scope : kept) {
        if (!supportedScopes().contains(scope)) {
            return LocalAPIAuthError{LocalAPIAuthError::Kind::badRequest, field,
                                     QStringLiteral("Unsupported scope requested")};
        }
    }
    return kept;
}

// MARK: tokens

std::optional<QString> LocalAPIAuthManager::generateToken() const {
    const std::optional<QByteArray> bytes = randomBytes_(32);
    // A short result is treated like no result, so a token is built from the full 32 bytes or not
    // at all.
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    // The URL alphabet avoids "+" and "/", and without padding 32 bytes give 43 characters after
    // the prefix.
    const QByteArray encoded =
        bytes->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString(kTokenPrefix) + QString::fromLatin1(encoded);
}

QString LocalAPIAuthManager::hashToken(const QString& token) {
    // The hash takes no salt, because validate() has to find the record from the token alone. The
    // result is 64 lower-case hex digits and serves as the map key.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray LocalAPIAuthManager::encodeTokenRecords(const std::vector<TokenRecord>& records) {
    QJsonArray array;
    for (const TokenRecord& record : records) {
        QJsonArray scopes;
        for (const QString& scope : record.scopes) {
            scopes.append(scope);
        }
        QJsonObject object{{QStringLiteral("tokenHash"), record.tokenHash},
                           {QStringLiteral("scopes"), scopes},
                           {QStringLiteral("sourceApp"), record.sourceApp},
                           {QStringLiteral("clientName"), record.clientName},
                           {QStringLiteral("clientType"), record.clientType},
                           {QStringLiteral("createdAt"), secondsSinceReference(record.createdAt)}};
        // Absent values are left out instead of being written as null. The decoder reads both
        // forms as absent.
        if (record.clientInstallID) {
            object.insert(QStringLiteral("clientInstallID"), *record.clientInstallID);
        }
        if (record.pluginID) {
            object.insert(QStringLiteral("pluginID"), *record.pluginID);
        }
        if (record.expiresAt) {
            object.insert(QStringLiteral("expiresAt"), secondsSinceReference(*record.expiresAt));
        }
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<TokenRecord>> LocalAPIAuthManager::decodeTokenRecords(const QByteArray& data,
                                                                                QString* problem) {
    // Decoding is all or nothing: the first bad element discards the records read before it, and
    // the caller gets the reason in place of a partial list.
    const auto fail = [problem](const QString& why) -> std::optional<std::vector<TokenRecord>> {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        return fail(QStringLiteral("not a JSON array"));
    }
    std::vector<TokenRecord> records;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            return fail(QStringLiteral("element is not an object"));
        }
        const QJsonObject object = element.toObject();
        TokenRecord record;
        // These four must be present and be strings, although an empty string passes. The optional
        // fields below may be missing but are refused when they have the wrong type.
        for (const auto& [key, target] :
             {std::pair{"tokenHash", &record.tokenHash}, std::pair{"sourceApp", &record.sourceApp},
              std::pair{"clientName", &record.clientName}, std::pair{"clientType", &record.clientType}}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (!value.isString()) {
                return fail(QStringLiteral("bad %1").arg(QLatin1String(key)));
            }
            *target = value.toString();
        }
        const QJsonValue scopes = object.value(QLatin1String("scopes"));
        if (!scopes.isArray()) {
            return fail(QStringLiteral("bad scopes"));
        }
        for (const QJsonValue& scope : scopes.toArray()) {
            if (!scope.isString()) {
                return fail(QStringLiteral("bad scopes"));
            }
            // The set drops repeated scopes, so a list with the same scope twice comes back with
            // one.
            record.scopes.insert(scope.toString());
        }
        const QJsonValue created = object.value(QLatin1String("createdAt"));
        if (!created.isDouble()) {
            return fail(QStringLiteral("bad createdAt"));
        }
        record.createdAt = dateFromReferenceSeconds(created.toDouble());
        for (const auto& [key, target] : {std::pair{"clientInstallID", &record.clientInstallID},
                                          std::pair{"pluginID", &record.pluginID}}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isUndefined() || value.isNull()) {
                continue;
            }
            if (!value.isString()) {
                return fail(QStringLiteral("bad %1").arg(QLatin1String(key)));
            }
            *target = value.toString();
        }
        const QJsonValue expires = object.value(QLatin1String("expiresAt"));
        if (!expires.isUndefined() && !expires.isNull()) {
            if (!expires.isDouble()) {
                return fail(QStringLiteral("bad expiresAt"));
            }
            record.expiresAt = dateFromReferenceSeconds(expires.toDouble());
        }
        records.push_back(std::move(record));
    }
    return records;
}

void LocalAPIAuthManager::loadTokenRecords() {
    const QVariant stored = defaults_->get(kLocalAPITokenRecordsKey);
    if (!stored.isValid()) {
        return;
    }
    // Stands as the reason when the stored value is not a byte array; the decoder replaces it when
    // the bytes are there but unreadable.
    QString problem = QStringLiteral("not data");
    std::optional<std::vector<TokenRecord>> records;
    if (stored.typeId() == QMetaType::QByteArray) {
        records = decodeTokenRecords(stored.toByteArray(), &problem);
    }
    // An unreadable list is logged and the manager starts without tokens. The stored value stays
    // as it is until the next save replaces it.
    if (!records) {
        logError(kCategory, kTokenStoreLoadFailed, platform::Error(kErrorDomain, 1, problem));
        return;
    }
    const QDateTime now = now_();
    for (TokenRecord& record : *records) {
        // Expired records are skipped in memory only and leave the stored list with the next save.
        // A record that expires exactly now is already expired, as in validate() and
        // pruneExpiredTokens().
        if (!record.expiresAt || *record.expiresAt > now) {
            // The key is copied out before the record that holds it is moved from. If two records
            // share a hash, the later one stays.
            const QString hash = record.tokenHash;
            tokensByHash_[hash] = std::move(record);
        }
    }
}

void LocalAPIAuthManager::saveTokenRecords() {
    std::vector<TokenRecord> records;
    records.reserve(tokensByHash_.size());
    for (const auto& [hash, record] : tokensByHash_) {
        records.push_back(record);
    }
    // The whole list is written each time. A failed write is logged and nothing is rolled back, so
    // the tokens in memory go on working for this run.
    defaults_->set(kLocalAPITokenRecordsKey, encodeTokenRecords(records));
    if (!defaults_->lastWriteSucceeded()) {
        logError(kCategory, kTokenStoreSaveFailed,
                 platform::Error(kErrorDomain, 2, QStringLiteral("write failed")));
    }
}

void LocalAPIAuthManager::pruneExpiredTokens(const QDateTime& now) {
    const size_t before = tokensByHash_.size();
    std::erase_if(tokensByHash_, [&now](const auto& entry) {
        return entry.second.expiresAt && *entry.second.expiresAt <= now;
    });
    // Writes only when something was removed, since this runs on each token check and would
    // otherwise save every time.
    if (tokensByHash_.size() != before) {
        saveTokenRecords();
    }
}

void LocalAPIAuthManager::purgeDecidedPairings(qint64 monotonicNow) {
    // Only decided pairings have an entry here, so one that still waits for the user is not
    // removed, however old it is. Erasing returns the next iterator, which is why the loop
    // advances in the other branch alone.
    for (auto it = decidedAt_.begin(); it != decidedAt_.end();) {
        if (monotonicNow - it->second >= kDecidedPairingLifetimeMilliseconds) {
            // Removes the answer and the plain token in it. The token's own record stays, so a
            // client that fetched it in time can go on using it.
            pairings_.erase(it->first);
            it = decidedAt_.erase(it);
        } else {
            ++it;
        }
    }
}

TokenValidationResult LocalAPIAuthManager::validate(const QString& token) {
    // Hashed before entering the queue, which keeps the block short for other callers.
    const QString hash = hashToken(token);
    TokenValidationResult result;
    queue_->sync([&] {
        const QDateTime now = now_();
        auto it = tokensByHash_.find(hash);
        if (it == tokensByHash_.end()) {
            result.kind = TokenValidationResult::Kind::invalid;
        } else if (it->second.expiresAt && *it->second.expiresAt <= now) {
            result.kind = TokenValidationResult::Kind::expired;
        } else {
            result.kind = TokenValidationResult::Kind::valid;
            result.record = it->second;
        }
        // Pruning comes after the lookup so that an expired token can be reported as such. The
        // record is then gone, and the next check of the same token says invalid.
        pruneExpiredTokens(now);
    });
    // The callback runs after the queue block has ended, on the caller's thread, so it can call
    // back into the manager. It uses the copy of the record taken on the queue.
    if (result.kind == TokenValidationResult::Kind::valid &&
        result.record->clientType == QLatin1String(kBrowserExtensionClientType)) {
        if (auto callback = browserExtensionCallback()) {
            callback(result.record->sourceApp);
        }
    }
    return result;
}

QStringList LocalAPIAuthManager::pairedExtensionClientNames() {
    QStringList names;
    queue_->sync([&] {
        pruneExpiredTokens(now_());
        // Gives one entry for each token, so a client that holds two tokens is listed twice.
        for (const auto& [hash, record] : tokensByHash_) {
            if (record.clientType == QLatin1String(kBrowserExtensionClientType)) {
                names.append(record.sourceApp);
            }
        }
    });
    return names;
}

// MARK: pairing

CreatePairingResult LocalAPIAuthManager::createPairing(const QDateTime& now, const PendingPairing& pairing) {
    CreatePairingResult result;
    // The checks and the insertion share one block, so two simultaneous requests cannot both take
    // the last free place. A return inside leaves only the block, with the outcome already in
    // `result`.
    queue_->sync([&] {
        pruneExpiredTokens(now);
        const qint64 monotonicNow = monotonic_();
        purgeDecidedPairings(monotonicNow);
        int pending = 0;
        for (const auto& [id, existing] : pairings_) {
            if (std::holds_alternative<PendingPairing::Pending>(existing.status)) {
                // A client that repeats its request while the first one waits gets the earlier id
                // back. This comes before the limits, so the repeat is neither refused nor
                // counted.
                if (existing.identity == pairing.identity) {
                    result.existingPairingID = id;
                    return;
                }
                ++pending;
            }
        }
        // Keeps the times inside the sliding window; a request made exactly one window length ago
        // no longer counts.
        std::erase_if(pairingRequestTimes_,
                      [monotonicNow](qint64 t) { return monotonicNow - t >= kPairingWindowMilliseconds; });
        // Two separate limits: how many pairings were accepted within the window, and how many are
        // waiting for the user now.
        if (pairingRequestTimes_.size() >= static_cast<size_t>(kPairingRequestsPerWindow) ||
            pending >= kMaximumPendingPairings) {
            result.error = LocalAPIAuthError{LocalAPIAuthError::Kind::rateLimited, {}, {}};
            return;
        }
        if (pairing.pairingID.isEmpty() || pairings_.count(pairing.pairingID) > 0) {
            // Another pairing holds this id: storing it would overwrite that one's answer.
            result.error = LocalAPIAuthError{LocalAPIAuthError::Kind::failed, {}, {}};
            return;
        }
        // Recorded only once the pairing is accepted, so refused attempts do not prolong the time
        // a client has to wait.
        pairingRequestTimes_.push_back(monotonicNow);
        pairings_[pairing.pairingID] = pairing;
    });
    return result;
}

PairingStatusResult LocalAPIAuthManager::pairingStatus(const QString& pairingID) {
    PairingStatusResult result = PairingNotFound{};
    queue_->sync([&] {
        // Purged before the lookup, so an answer past its lifetime reads as not found even if
        // nothing else has cleaned up. Reading does not use an answer up: a client may ask again
        // until then.
        purgeDecidedPairings(monotonic_());
        auto it = pairings_.find(pairingID);
        if (it == pairings_.end()) {
            return;
        }
        // The result type has one more alternative than the stored status, namely not found, so
        // the value is copied over by visiting it.
        std::visit([&result](const auto& status) { result = status; }, it->second.status);
    });
    return result;
}

void LocalAPIAuthManager::requestApproval(const PendingPairing& pairing) {
    QBDiagnosticLog::info(kCategory, kApprovalRequested);
    const PendingPairing::Identity& identity = pairing.identity;
    // Filled by position, so the order here has to follow the fields of the request type.
    LocalAPIPairingApprovalRequest request{
        identity.clientName,      identity.sourceApp,     identity.clientType,     identity.pluginID,
        identity.clientInstallID, identity.requestOrigin, identity.requestedScopes};
    std::weak_ptr<int> alive = alive_;
    // The completion holds the queue itself, because it may be called after the manager is gone
    // and must not reach the queue through `this`.
    std::shared_ptr<platform::DispatchQueue> queue = queue_;
    const QString id = pairing.pairingID;
    auto completion = [this, alive, queue, id](LocalAPIPairingApprovalDecision decision) {
        // A shortcut that saves queueing a block for nothing. The check that counts is the one
        // inside the block, since the destructor drops the reference on the same queue.
        if (alive.expired()) {
            return;
        }
        queue->async([this, alive, id, decision] {
            if (!alive.lock()) {
                return;
            }
            applyDecisionOnQueue(id, decision);
        });
    };
    std::shared_ptr<LocalAPIPairingApprovalPresenting> presenter = this->presenter();
    if (!presenter) {
        // Without a way to ask nobody can decide: the pairing stays pending (never a made-up denial),
        // and the reason is logged once per run.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            QBDiagnosticLog::warning(
                kCategory, kNoApprovalPresenter + QStringLiteral(": no desktop session to ask for approval; "
                                                                 "pairing requests stay pending"));
        }
        return;
    }
    presenter->present(request, std::move(completion));
}

// Takes the same path as the presenter's answer and returns before the decision is applied;
// waitUntilIdle() waits for it.
void LocalAPIAuthManager::applyDecision(const QString& pairingID, LocalAPIPairingApprovalDecision decision) {
    std::weak_ptr<int> alive = alive_;
    queue_->async([this, alive, pairingID, decision] {
        if (alive.lock()) {
            applyDecisionOnQueue(pairingID, decision);
        }
    });
}

void LocalAPIAuthManager::applyDecisionOnQueue(const QString& pairingID,
                                               LocalAPIPairingApprovalDecision decision) {
    auto it = pairings_.find(pairingID);
    if (it == pairings_.end()) {
        return;
    }
    PendingPairing& pairing = it->second;
    // The first decision stands. A second answer for the same pairing neither changes the status
    // nor creates another token.
    if (!std::holds_alternative<PendingPairing::Pending>(pairing.status)) {
        return;
    }
    const QDateTime now = now_();
    const qint64 monotonicNow = monotonic_();
    if (decision == LocalAPIPairingApprovalDecision::deny) {
        QBDiagnosticLog::info(kCategory, kApprovalDenied);
        pairing.status = PendingPairing::Denied{kUserDenied};
        // Starts the lifetime of the answer. Without this entry purgeDecidedPairings() would never
        // find the pairing.
        decidedAt_[pairingID] = monotonicNow;
        return;
    }
    // Stays empty for a lasting approval, and a record without an expiry passes the expiry checks
    // at any time.
    std::optional<QDateTime> expiry;
    if (decision == LocalAPIPairingApprovalDecision::allowOnce) {
        QBDiagnosticLog::info(kCategory, kApprovalGrantedOnce);
        expiry = now.addSecs(kAllowOnceSeconds);
    } else {
        QBDiagnosticLog::info(kCategory, kApprovalGrantedAlways);
    }
    const std::optional<QString> token = generateToken();
    if (!token) {
        logError(kCategory, kTokenGenerationFailed,
                 platform::Error(kErrorDomain, 3, QStringLiteral("no secure random bytes")));
        // The user agreed, but there is no token to hand out. Ending as a denial with its own
        // reason lets the client stop asking instead of waiting on a pending entry.
        pairing.status = PendingPairing::Denied{kTokenUnavailable};
        decidedAt_[pairingID] = monotonicNow;
        return;
    }
    const PendingPairing::Identity& identity = pairing.identity;
    TokenRecord record;
    record.tokenHash = hashToken(*token);
    record.scopes = std::set<QString>(identity.requestedScopes.begin(), identity.requestedScopes.end());
    record.sourceApp = identity.sourceApp;
    record.clientName = identity.clientName;
    record.clientType = identity.clientType;
    record.clientInstallID = identity.clientInstallID;
    record.pluginID = identity.pluginID;
    record.createdAt = now;
    record.expiresAt = expiry;
    tokensByHash_[record.tokenHash] = record;
    // Stored before the status turns to approved. pairingStatus() uses the same queue, so a client
    // cannot see the token before its record exists.
    saveTokenRecords();
    if (identity.clientType == QLatin1String(kBrowserExtensionClientType)) {
        // Unlike in validate(), this runs on the queue with the decision still in progress, so
        // other calls wait until the callback returns.
        if (auto callback = browserExtensionCallback()) {
            callback(identity.sourceApp);
        }
    }
    // Reached after either kind of approval, but only for a pairing that carries an origin.
    if (pairing.origin) {
        if (auto callback = originCallback()) {
            callback(*pairing.origin);
        }
    }
    // The plain token is kept in this status alone, for pairingStatus() to deliver, and goes when
    // the decided pairing is purged. The token record has only its hash.
    pairing.status = PendingPairing::Approved{*token, identity.requestedScopes, QStringLiteral("Bearer")};
    decidedAt_[pairingID] = monotonicNow;
}

}  // namespace quenbrook
