#pragma once

#include "tracking/ui/QBURLSource.h"
#include "tracking/ui/TrackingWindowBase.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QStandardItemModel;
class QTableView;
class QWidget;

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
struct Notification;
}  // namespace platform
class IndexSettingsTableModel;
class QBTablePlaceholderView;
class TrackingSettingsAlerts;
class ZMDataModel;

// The URL tracking options window: the source applications whose pages are blocked (rule rows of
// type 5), the exclude patterns (type 6) and the allow patterns (type 7), edited in a scratch context
// and applied by saving it, after which the capture filter reloads its rules. One per program.
class QBURLTrackingOptionsController : public QObject, public TrackingWindowBase {
    Q_OBJECT
  public:
    // Under the lists: the rules decide which pages are saved from now on, never remove listed ones.
    static constexpr QLatin1StringView kRulesScopeNote{
        "These rules decide which web pages are saved from now on. Pages already in the list stay; "
        "remove them from the list itself."};

    static constexpr QLatin1StringView kExcludeEmpty{
        "Exclude patterns cannot be empty or contain only whitespace. Please remove or edit the invalid "
        "pattern."};
    static constexpr QLatin1StringView kExcludeUnedited{
        "Please edit the \"New Pattern\" exclude pattern or remove it before saving."};
    static constexpr QLatin1StringView kAllowEmpty{
        "Allow patterns cannot be empty or contain only whitespace. Please remove or edit the invalid "
        "pattern."};
    static constexpr QLatin1StringView kAllowUnedited{
        "Please edit the \"New Pattern\" allow pattern or remove it before saving."};

    struct Environment {
        ZMDataModel* dataModel = nullptr;          // the shared one when null
        TrackingSettingsAlerts* alerts = nullptr;  // the program's message boxes when null
        // Reloads the capture filter's rules; the shared cache's when unset.
        std::function<void()> invalidateCache;
        // Brings a window forward without taking the focus; raise() when unset.
        std::function<void(QWidget*)> orderFront;
    };

    QBURLTrackingOptionsController();
    explicit QBURLTrackingOptionsController(Environment environment);
    ~QBURLTrackingOptionsController() override;

    // A hidden window starts again from the stored rules; a shown one (also minimised) keeps its edits.
    void showWindow();
    void startWithSettingsInParent();

    void addExcludePattern();
    void addAllowPattern();
    void removeExcludePattern();
    void removeAllowPattern();
    void applyChanges();
    // A source's check box: `row` outside the list is ignored.
    void sourceCheckboxToggled(int row, bool checked);

    // The first problem of the patterns, or none.
    std::optional<QString> validatePatterns() const;
    void loadURLSources();
    void syncBlockedSourcesToCoreData();

    const std::vector<QBURLSource>& urlSources() const { return urlSources_; }

    QTableView* blockedSourcesTableView() const { return blockedSourcesTableView_; }
    QTableView* excludePatternsTableView() const { return excludePatternsTableView_; }
    QTableView* allowPatternsTableView() const { return allowPatternsTableView_; }
    QBTablePlaceholderView* blockedSourcesPlaceholder() const { return blockedSourcesPlaceholder_; }
    QBTablePlaceholderView* excludePatternsPlaceholder() const { return excludePatternsPlaceholder_; }
    QBTablePlaceholderView* allowPatternsPlaceholder() const { return allowPatternsPlaceholder_; }
    IndexSettingsTableModel* excludePatternsController() const { return excludePatternsController_; }
    IndexSettingsTableModel* allowPatternsController() const { return allowPatternsController_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildWindow();
    void mocChanged(const platform::Notification& notification);
    void setupArrayControllers();
    void updateBlockedSourcesPlaceholder();
    void updatePlaceholders();
    void addSettingOfType(int type, IndexSettingsTableModel* controller, QTableView* tableView);
    void removeSelectedFromController(IndexSettingsTableModel* controller, QTableView* tableView);
    void endEditing();
    void applyChanges(bool closing);
    void windowWillClose();

    Environment env_;
    QTableView* blockedSourcesTableView_ = nullptr;
    QTableView* excludePatternsTableView_ = nullptr;
    QTableView* allowPatternsTableView_ = nullptr;
    QBTablePlaceholderView* blockedSourcesPlaceholder_ = nullptr;
    QBTablePlaceholderView* excludePatternsPlaceholder_ = nullptr;
    QBTablePlaceholderView* allowPatternsPlaceholder_ = nullptr;
    IndexSettingsTableModel* excludePatternsController_ = nullptr;
    IndexSettingsTableModel* allowPatternsController_ = nullptr;
    QStandardItemModel* sourcesModel_ = nullptr;

    std::vector<QBURLSource> urlSources_;
    bool loadingSources_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
