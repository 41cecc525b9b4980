#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
struct Error;
}  // namespace platform

class TipCenter;
class ZMDataModel;

// The shared state behind the first-run and what's-new sheet: which flow and page it shows, the
// folders chosen in it (kept in a scratch context until `complete`), and whether feature tips may
// show. Main thread only. Every setter stores an unchanged value without a signal.
class OnboardingSheetState : public QObject {
    Q_OBJECT

  public:
    enum class Flow { newUser = 0, whatsNew = 1 };
    Q_ENUM(Flow)

    struct FolderSelectionResult {
        int added = 0;
        QStringList rejected;  // the refusal messages, in the order of the folders
    };

    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;

    static constexpr int kWhatsNewVersion = 4;
    static constexpr QLatin1StringView kLogCategory{"Onboarding"};
    static constexpr QLatin1StringView kNoContextMessage{"Internal error: no context"};
    static constexpr QLatin1StringView kFolderRejectedEvent{"Onboarding Folder Rejected"};
    static constexpr QLatin1StringView kReasonProperty{"Reason"};

    // `tips` and `dataModel` default to the shared ones (the data model is looked up when used).
    explicit OnboardingSheetState(TipCenter* tips = nullptr, ZMDataModel* dataModel = nullptr,
                                  QObject* parent = nullptr);
    ~OnboardingSheetState() override;

    static OnboardingSheetState& shared();

    // The ordered group of feature tips.
    TipCenter& tips() const { return *tips_; }

    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool value);
    Flow flow() const { return flow_; }
    void setFlow(Flow value);
    qint64 step() const { return step_; }
    void setStep(qint64 value);
    bool allowsTips() const { return allowsTips_; }
    void setAllowsTips(bool value);
    // Stores without a signal (for a caller inside its own notification of the field).
    void _allowsTips(bool value) { allowsTips_ = value; }
    bool isReTriggered() const { return isReTriggered_; }
    void setIsReTriggered(bool value);
    const QList<QUrl>& userAddedFolders() const { return userAddedFolders_; }
    void setUserAddedFolders(const QList<QUrl>& value);
    const ContextPtr& moc() const { return moc_; }
    void setMoc(ContextPtr value);

    static QString flowName(Flow flow);
    // True for a store imported from the legacy store whose what's-new sheet was not shown yet.
    static bool shouldShowWhatsNew();
    static bool shouldShowWhatsNew(ZMDataModel* dataModel);
    // Home-abbreviated paths of the stored watched folders, sorted by plain comparison.
    static QStringList watchedFolderPaths();
    static QStringList watchedFolderPaths(ZMDataModel* dataModel);

    void present(Flow flow, bool reTriggered);
    FolderSelectionResult handleFolderSelection(const QList<QUrl>& urls);
    void removeUserAddedFolder(int index);
    // `saved` runs on the main thread once the chosen folders reached the store and monitoring was
    // started; `failed` with the error when the save failed (then neither happens).
    void complete(std::function<void()> saved = {}, std::function<void(const platform::Error&)> failed = {});

  Q_SIGNALS:
    void isPresentedChanged();
    void flowChanged();
    void stepChanged();
    void allowsTipsChanged();
    void isReTriggeredChanged();
    void userAddedFoldersChanged();
    void mocChanged();

  private:
    ZMDataModel* dataModel() const;

    TipCenter* tips_;
    ZMDataModel* dataModel_;
    bool isPresented_ = false;
    Flow flow_ = Flow::newUser;
    qint64 step_ = 0;
    bool allowsTips_ = false;
    bool isReTriggered_ = false;
    QList<QUrl> userAddedFolders_;
    ContextPtr moc_;
};

}  // namespace quenbrook
