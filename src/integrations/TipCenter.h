#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

namespace platform {
class DispatchQueue;
}

// The program's own feature-tip engine: an ordered group of tips, Boolean parameters that tip rules
// read, and each tip's status, kept in one JSON file in the data folder. Main thread only.
//
// The group offers one tip at a time: the first tip that is not invalidated, and only while its rule
// holds; the tips after it wait until it is invalidated. Until the stored state is loaded (and for the
// whole run when the stored state cannot be read) no tip is current.
class TipCenter : public QObject {
    Q_OBJECT

  public:
    enum class InvalidationReason { actionPerformed, tipClosed };

    // Reads a parameter's value (false when it was never set).
    using ParameterLookup = std::function<bool(const QString& parameter)>;

    struct Tip {
        QString identifier;  // the tip's type name; also its key in the stored state
        QString titleKey;    // string-table keys
        QString messageKey;
        QString symbol;  // symbol name drawn by the filter icon renderer
        // Eligibility over the parameters; none means always eligible.
        std::function<bool(const ParameterLookup&)> rule;

        QString title() const;
        QString message() const;
    };

    static constexpr QLatin1StringView kWatchedFoldersTip{"WatchedFoldersTip"};
    static constexpr QLatin1StringView kFavoritesTip{"FavoritesTip"};
    static constexpr QLatin1StringView kFiltersTip{"FiltersTip"};
    static constexpr QLatin1StringView kOnboardingCompletedParameter{"+onboardingCompleted"};
    static constexpr QLatin1StringView kFileName{"Tips.json"};
    static constexpr QLatin1StringView kLogCategory{"Onboarding"};
    static constexpr QLatin1StringView kConfigurationFailedCode{"tipKitConfigurationFailed"};
    static constexpr QLatin1StringView kErrorDomain{"TipCenterErrorDomain"};

    // The three feature tips, in the group's order.
    static std::vector<Tip> featureTips();

    // `filePath` empty: Tips.json in the data folder. `tips` is the ordered group.
    explicit TipCenter(std::vector<Tip> tips = featureTips(), QString filePath = {});
    ~TipCenter() override;

    static TipCenter& shared();

    const std::vector<Tip>& tips() const { return tips_; }
    const Tip* tip(const QString& identifier) const;
    QString filePath() const { return filePath_; }

    // Reads the stored state on a worker and applies it on the main thread, then calls `completion`
    // (main thread) with the error when the file could not be read or parsed. Such a file is logged and
    // left untouched, and no tip shows in this run. A missing file is the fresh state. Writes made
    // before the load finished are kept over the stored values.
    void load(std::function<void(std::optional<platform::Error>)> completion = {});
    bool isLoaded() const { return loaded_; }
    bool isUnavailable() const { return failed_; }

    bool parameter(const QString& name) const;
    void setParameter(const QString& name, bool value);
    bool onboardingCompleted() const { return parameter(QString(kOnboardingCompletedParameter)); }
    void setOnboardingCompleted(bool value) { setParameter(QString(kOnboardingCompletedParameter), value); }

    bool isInvalidated(const QString& identifier) const;
    std::optional<InvalidationReason> invalidationReason(const QString& identifier) const;
    // Marks the tip done for good; writing the same tip again changes nothing.
    void invalidate(const QString& identifier, InvalidationReason reason);

    // The group's current tip, or null.
    const Tip* currentTip() const;
    QString currentTipIdentifier() const;
    bool isCurrent(const QString& identifier) const { return currentTipIdentifier() == identifier; }

    // Waits until every write queued so far reached the file.
    void flushForTesting();
    // Runs on the load's worker before the file is read (tests hold the load there).
    void setLoadGateForTesting(std::function<void()> gate) { loadGate_ = std::move(gate); }

    static QString reasonName(InvalidationReason reason);
    static std::optional<InvalidationReason> reasonFromName(const QString& name);

  Q_SIGNALS:
    // The group's current tip changed (another tip, or none).
    void currentTipChanged();
    void tipInvalidated(const QString& identifier, quenbrook::TipCenter::InvalidationReason reason);

  private:
    struct StoredState {
        QHash<QString, bool> parameters;
        QHash<QString, InvalidationReason> invalidated;
    };

    void applyLoaded(const StoredState& stored);
    void afterChange(const QString& previousCurrent);
    void save();
    static QByteArray encode(const StoredState& state);

    std::vector<Tip> tips_;
    QString filePath_;
    StoredState state_;
    // What was written before the load finished: these win over the stored values.
    QSet<QString> parametersWrittenEarly_;
    QSet<QString> tipsWrittenEarly_;
    bool loaded_ = false;
    bool loading_ = false;
    bool failed_ = false;
    std::function<void()> loadGate_;
    std::shared_ptr<platform::DispatchQueue> writer_;
    std::shared_ptr<bool> alive_;
};

}  // namespace quenbrook
