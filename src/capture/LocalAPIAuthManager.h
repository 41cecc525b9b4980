#pragma once

#include "capture/LocalAPIAuthProviding.h"
#include "capture/LocalAPIAuthTypes.h"
#include "capture/LocalAPIPairingApprovalPresenting.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace quenbrook {

namespace platform {
class DispatchQueue;
class UserDefaults;
}  // namespace platform

// The process's pairing and token manager: issues, stores (as SHA-256 hashes only), checks and
// expires the local API's bearer tokens and keeps the pairing requests. Pairings, tokens and request
// times are touched only on the manager's own serial queue.
class LocalAPIAuthManager final : public LocalAPIAuthProviding {
  public:
    static constexpr const char* kQueueLabel = "LocalAPIAuthManager";
    static constexpr QLatin1StringView kTokenPrefix{"qbk_"};
    static constexpr QLatin1StringView kBrowserExtensionClientType{"browser-extension"};
    static constexpr qint64 kAllowOnceSeconds = 600;
    static constexpr int kPairingRequestsPerWindow = 20;
    static constexpr qint64 kPairingWindowMilliseconds = 60 * 1000;
    // Alerts wait for the user; a flood of pending pairings would stack alerts without end.
    static constexpr int kMaximumPendingPairings = 5;
    // A decided pairing (and the plain token of an approved one) is forgotten this long after the answer.
    static constexpr qint64 kDecidedPairingLifetimeMilliseconds = 10 * 60 * 1000;

    struct Dependencies {
        platform::UserDefaults* defaults = nullptr;                 // the standard settings when null
        std::function<QDateTime()> now;                             // wall clock for token dates
        std::function<qint64()> monotonicMilliseconds;              // rate window and purging
        std::function<std::optional<QByteArray>(int)> randomBytes;  // the kernel's secure source
        std::shared_ptr<LocalAPIPairingApprovalPresenting> approvalPresenter;
        std::function<void(const QString& origin)> onOriginApproved;
        std::function<void(const QString& sourceApp)> onBrowserExtensionUsed;
    };

    explicit LocalAPIAuthManager(Dependencies dependencies);
    ~LocalAPIAuthManager() override;
    LocalAPIAuthManager(const LocalAPIAuthManager&) = delete;
    LocalAPIAuthManager& operator=(const LocalAPIAuthManager&) = delete;

    // Made on first use with the system clocks and the standard settings. Its approval presenter and
    // its browser-extension callback are bound at start-up (the alert lives in the UI library).
    static LocalAPIAuthManager& shared();
    void setApprovalPresenter(std::shared_ptr<LocalAPIPairingApprovalPresenting> presenter);
    void setOnBrowserExtensionUsed(std::function<void(const QString&)> callback);
    void setOnOriginApproved(std::function<void(const QString&)> callback);

    // LocalAPIAuthProviding
    CreatePairingResult createPairing(const QDateTime& now, const PendingPairing& pairing) override;
    PairingStatusResult pairingStatus(const QString& pairingID) override;
    void requestApproval(const PendingPairing& pairing) override;
    TokenValidationResult validate(const QString& token) override;
    QDateTime now() const override;

    // Applies the user's answer on the queue (asynchronously).
    void applyDecision(const QString& pairingID, LocalAPIPairingApprovalDecision decision);
    // The source application of every live browser-extension token, duplicates included.
    QStringList pairedExtensionClientNames();

    // "qbk_" and 43 base64url characters of 32 secure random bytes; nothing when the secure source
    // fails (a token from a weaker source would be guessable).
    std::optional<QString> generateToken() const;
    static QString hashToken(const QString& token);

    static const QStringList& supportedScopes();
    static std::optional<QString> sanitizedField(const std::optional<QString>& text);
    static std::variant<QString, LocalAPIAuthError> requiredField(const std::optional<QString>& text,
                                                                  const QString& fieldName);
    static std::variant<QStringList, LocalAPIAuthError> normalizedScopes(
        const std::optional<QStringList>& scopes);

    // The persisted form: a JSON array of record objects, dates in seconds since 2001-01-01 UTC.
    static QByteArray encodeTokenRecords(const std::vector<TokenRecord>& records);
    static std::optional<std::vector<TokenRecord>> decodeTokenRecords(const QByteArray& data,
                                                                      QString* problem);

    // Runs everything queued on the manager's queue so far (tests wait for decisions with it).
    void waitUntilIdle();

  private:
    void loadTokenRecords();
    void saveTokenRecords();
    void pruneExpiredTokens(const QDateTime& now);
    void purgeDecidedPairings(qint64 monotonicNow);
    void applyDecisionOnQueue(const QString& pairingID, LocalAPIPairingApprovalDecision decision);
    std::shared_ptr<LocalAPIPairingApprovalPresenting> presenter() const;
    std::function<void(const QString&)> browserExtensionCallback() const;
    std::function<void(const QString&)> originCallback() const;

    std::shared_ptr<platform::DispatchQueue> queue_;
    platform::UserDefaults* defaults_;
    std::function<QDateTime()> now_;
    std::function<qint64()> monotonic_;
    std::function<std::optional<QByteArray>(int)> randomBytes_;

    mutable std::mutex callbackMutex_;
    std::shared_ptr<LocalAPIPairingApprovalPresenting> approvalPresenter_;
    std::function<void(const QString&)> onOriginApproved_;
    std::function<void(const QString&)> onBrowserExtensionUsed_;

    // Queue state.
    std::map<QString, PendingPairing> pairings_;
    std::map<QString, qint64> decidedAt_;
    std::map<QString, TokenRecord> tokensByHash_;
    std::vector<qint64> pairingRequestTimes_;
    // Reset on the queue when the manager goes away, so a late answer from the alert is dropped.
    std::shared_ptr<int> alive_;
};

}  // namespace quenbrook
