#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/SettingKey.h"

#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QMenu;
class QToolButton;

namespace quenbrook {

class FilterPopupButton;
class ItemsManagerWrapper;
class MainWindowFocusRouter;

namespace platform {
class ActiveApplication;
class UserDefaults;
}  // namespace platform

// The strip under the items list: the filter menu and the current-application toggle on the left, the
// row size, sort order and item type pickers on the right. Every control but the filter menu edits a
// setting; the items list follows the settings, so the bar never talks to the items manager itself.
// It follows every other writer of those settings too. Main thread only.
class ControlsBarView : public QFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 44;
    static constexpr int kIconHeight = 14;
    static constexpr int kToggleSide = 28;
    static constexpr int kAppSymbolSide = 16;
    static constexpr int kScrollDelayMs = 100;

    static constexpr QLatin1StringView kAppSymbol{"app"};

    // One segmented picker: label (for accessibility), setting, help text, segments (artwork, tag).
    struct Segment {
        const char* icon;
        int tag;
        const char* name;  // what a screen reader says for it
    };
    struct Picker {
        const char* label;
        const platform::SettingKey<qint64>* setting;
        const char* help;
        std::vector<Segment> segments;
    };
    static const std::vector<Picker>& pickers();

    // The main window's view actions the View and Sort pickers and the toggle go through. An empty one
    // leaves the bar writing that setting itself.
    struct ViewActions {
        std::function<void()> showLargeRows;
        std::function<void()> showSmallRows;
        std::function<void()> sortByName;
        std::function<void()> recentOnTop;
        std::function<void()> toggleOnlyActiveApp;
    };

    struct Environment {
        // The settings; the standard ones when null.
        platform::UserDefaults* defaults = nullptr;
        // The application that owns the panel. It already passes over this program's own windows, so
        // the icon stays that of the last other application while our window is in front. Null: the
        // shared one on an X11 display, else none.
        platform::ActiveApplication* activeApplication = nullptr;
        // The current application's desktop ID; the active application's when empty.
        std::function<QString()> currentApplicationID;
        // Calls `onChange` whenever another application becomes active, as long as `receiver` lives;
        // follows the active application's `changed` when empty.
        std::function<void(QObject* receiver, std::function<void()> onChange)> observeActiveApplication;
        // An application's icon by desktop ID; the registry's when empty.
        std::function<QIcon(const QString&)> iconForApplication;
        // Runs a block after a delay on the main thread; a single-shot timer when empty.
        std::function<void(int delayMs, QObject* context, std::function<void()> block)> schedule;
        // The filter menu's entries; the registered ones when empty.
        std::function<void(QMenu*)> filterMenuItems;
        // The window's view actions; the window hands them over once its controller exists.
        ViewActions viewActions;
    };

    ControlsBarView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                    Environment environment, QWidget* parent = nullptr);
    ControlsBarView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                    QWidget* parent = nullptr);
    ~ControlsBarView() override;

    // ---- for tests and the window ----
    FilterPopupButton* filterPopupButton() const { return filterButton_; }
    QToolButton* activeAppToggle() const { return activeAppToggle_; }
    // The picker bound to `key` ("RowMode", "SortMode", "ItemType").
    QButtonGroup* pickerGroup(const QString& key) const;
    // Whether the toggle shows an application's icon (false: the "app" symbol).
    bool showsApplicationIcon() const { return !activeAppIcon_.isNull(); }
    // Reads the current application's icon again.
    void updateActiveAppIcon();
    void setViewActions(ViewActions actions) { env_.viewActions = std::move(actions); }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    struct PickerState {
        const platform::SettingKey<qint64>* setting = nullptr;
        QString key;
        bool scrolls = false;
        QButtonGroup* group = nullptr;
        int current = 0;
    };

    void build();
    void buildPicker(const Picker& picker, QHBoxLayout* layout);
    void applySetting(PickerState& state, int value, bool announce);
    // The view action behind a segment of the View or Sort picker; none for the other segments.
    const std::function<void()>* viewAction(const QString& key, int tag) const;
    void updateToggle();
    void updateArtwork();
    void scheduleScroll();
    platform::UserDefaults& defaults() const;

    QPointer<ItemsManagerWrapper> itemsManager_;
    MainWindowFocusRouter* focusRouter_;
    Environment env_;
    FilterPopupButton* filterButton_ = nullptr;
    QToolButton* activeAppToggle_ = nullptr;
    std::vector<PickerState> pickerStates_;
    QIcon activeAppIcon_;
    std::vector<platform::ObserverToken> observations_;
};

}  // namespace quenbrook
