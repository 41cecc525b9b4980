/*
 * Lays out a bar with a filter button and an active-application toggle on the left and the pickers
 * on the right; toggle and pickers mirror stored settings. A click runs the matching ViewActions
 * function or, without one, writes the setting. Observers then bring the buttons in line, also
 * when the change came from elsewhere: pickers through applySetting(), the toggle through
 * updateToggle(). A changed row or sort mode also schedules a scroll to the first selected row.
 * The constructor fills in missing Environment functions before build(), because later code calls
 * them unchecked.
 */
#include "window/ui/ControlsBarView.h"

#include "items/ItemsManagerWrapper.h"
#include "items/MainWindowFocusRouter.h"
#include "kit/SettingKeys.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "window/ui/ControlsBarIcon.h"
#include "window/ui/FilterPopupButton.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

namespace quenbrook {

namespace {

constexpr int kOuterSpacing = 12;
constexpr int kLeftSpacing = 8;
constexpr int kRightSpacing = 12;
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 8;
constexpr int kLabelPadding = 4;

const char* const kSegmentIconProperty = "controlsBarIcon";

// The toggle's look while on: tinted with the accent colour; off: the plain rounded shape.
QString toggleStyle(bool on, const QPalette& palette) {
    // The palette's colours are written into the string as they are now, so the style has to be
    // made again after a palette change. HexArgb keeps the alpha: 110 of 255 appears as the
    // leading "6e" and lets the background shine through.
    const QColor accent = palette.color(QPalette::Highlight);
    QString style =
        QStringLiteral("QToolButton { border-radius: 6px; border: 1px solid %1; background: %2; }")
            .arg(palette.color(QPalette::Mid).name(QColor::HexArgb),
                 on ? QColor(accent.red(), accent.green(), accent.blue(), 110).name(QColor::HexArgb)
                    : QStringLiteral("transparent"));
    return style;
}

}  // namespace

const std::vector<ControlsBarView::Picker>& ControlsBarView::pickers() {
    // The number in a segment is both the button's id in its group and the value stored for the
    // setting. Renumbering would change the meaning of values already stored.
    static const std::vector<Picker> table = {
        {"View",
         &kRowModeKey,
         "View mode",
         {{"compact-rows-icon", 0, "Compact Rows"}, {"expanded-views-icon", 1, "Expanded Rows"}}},
        {"Sort",
         &kSortModeKey,
         "Sort by date or name",
         {{"sort-by-time-icon", 0, "Sort by Date"}, {"sort-by-name-icon", 1, "Sort by Name"}}},
        {"Type",
         &kItemTypeKey,
         "Show files, URLs, or both",
         {{"show-files-icon", 0, "Show Files"},
          {"show-links-icon", 1, "Show URLs"},
          {"show-both-icon", 2, "Show Files and URLs"}}},
    };
    return table;
}

ControlsBarView::ControlsBarView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                                 QWidget* parent)
    : ControlsBarView(itemsManager, focusRouter, Environment{}, parent) {}

ControlsBarView::ControlsBarView(ItemsManagerWrapper* itemsManager, MainWindowFocusRouter* focusRouter,
                                 Environment environment, QWidget* parent)
    : QFrame(parent), itemsManager_(itemsManager), focusRouter_(focusRouter), env_(std::move(environment)) {
    Q_ASSERT(itemsManager && focusRouter);
    if (!env_.iconForApplication) {
        env_.iconForApplication = [](const QString& id) {
            return platform::AppRegistry::iconForApplication(id);
        };
    }
    // The shared watcher is used only on X11, and only when the caller gave neither a source nor
    // one of the two functions that replace it. This has to be settled before the fallbacks below
    // copy env_.activeApplication.
    if (!env_.activeApplication && !env_.currentApplicationID && !env_.observeActiveApplication &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        env_.activeApplication = &platform::ActiveApplication::shared();
    }
    if (!env_.observeActiveApplication) {
        // The QPointer turns null if the watcher is destroyed. Without a watcher no change is
        // reported, and the identifier fallback below returns an empty string, which leads to the
        // generic symbol.
        QPointer<platform::ActiveApplication> source = env_.activeApplication;
        env_.observeActiveApplication = [source](QObject* receiver, std::function<void()> onChange) {
            if (source) {
                QObject::connect(source, &platform::ActiveApplication::changed, receiver,
                                 [onChange = std::move(onChange)](const QString&) { onChange(); });
            }
        };
    }
    if (!env_.currentApplicationID) {
        QPointer<platform::ActiveApplication> source = env_.activeApplication;
        env_.currentApplicationID = [source] { return source ? source->applicationID() : QString(); };
    }
    if (!env_.schedule) {
        // The context object ties the timer to the view: if the view is destroyed during the
        // delay, the block does not run.
        env_.schedule = [](int delayMs, QObject* context, std::function<void()> block) {
            QTimer::singleShot(delayMs, context, std::move(block));
        };
    }
    build();
    if (itemsManager_) {
        // The bar shows nothing of the list itself; a change only repaints it.
        connect(itemsManager_, &ItemsManagerWrapper::itemsChanged, this, qOverload<>(&QWidget::update));
    }
    // Subscribing tells only of later changes, so the icon for the present application is fetched
    // once right after.
    env_.observeActiveApplication(this, [this] { updateActiveAppIcon(); });
    updateActiveAppIcon();
}

ControlsBarView::~ControlsBarView() = default;

platform::UserDefaults& ControlsBarView::defaults() const {
    return env_.defaults ? *env_.defaults : platform::UserDefaults::standard();
}

void ControlsBarView::build() {
    setObjectName(QStringLiteral("controlsBar"));
    setFixedHeight(kHeight);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    outer->setSpacing(kOuterSpacing);

    auto* left = new QHBoxLayout;
    left->setSpacing(kLeftSpacing);
    filterButton_ = new FilterPopupButton(env_.filterMenuItems, this);
    left->addWidget(filterButton_, 0, Qt::AlignVCenter);

    activeAppToggle_ = new QToolButton(this);
    activeAppToggle_->setObjectName(QStringLiteral("activeAppToggle"));
    activeAppToggle_->setCheckable(true);
    activeAppToggle_->setFixedSize(kToggleSide, kToggleSide);
    activeAppToggle_->setToolTip(platform::StringTable::text("Show only files from current app"));
    activeAppToggle_->setAccessibleName(platform::StringTable::text("Show only files from current app"));
    activeAppToggle_->setChecked(defaults().get(kOnlyActiveAppKey));
    // Connected to clicked and not to toggled: updateToggle() calls setChecked(), which emits
    // toggled but not clicked, so showing the setting cannot start another change.
    connect(activeAppToggle_, &QToolButton::clicked, this, [this] {
        if (env_.viewActions.toggleOnlyActiveApp) {
            env_.viewActions.toggleOnlyActiveApp();
        } else {
            defaults().set(kOnlyActiveAppKey, !defaults().get(kOnlyActiveAppKey));
        }
        // The click has already flipped the button by itself. This sets it back to what the
        // setting holds, which matters when the action left the setting unchanged.
        updateToggle();
    });
    left->addWidget(activeAppToggle_, 0, Qt::AlignVCenter);
    observations_.push_back(
        defaults().observe(kOnlyActiveAppKey.key(), [this](const QVariant&) { updateToggle(); }));

    outer->addLayout(left);
    outer->addStretch(1);

    auto* right = new QHBoxLayout;
    right->setSpacing(kRightSpacing);
    for (const Picker& picker : pickers()) {
        buildPicker(picker, right);
    }
    outer->addLayout(right);
    updateToggle();
}

void ControlsBarView::buildPicker(const Picker& picker, QHBoxLayout* layout) {
    auto* box = new QWidget(this);
    box->setObjectName(picker.setting->key());
    box->setAccessibleName(QString::fromLatin1(picker.label));
    box->setToolTip(QString::fromLatin1(picker.help));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    for (const Segment& segment : picker.segments) {
        auto* button = new QToolButton(box);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setProperty(kSegmentIconProperty, QString::fromLatin1(segment.icon));
        button->setAccessibleName(QString::fromLatin1(segment.name));
        button->setToolTip(QString::fromLatin1(picker.help));
        button->setFixedHeight(kToggleSide);
        // With the tag as id, idClicked delivers the very value to store, and group->button(value)
        // finds the segment for a stored one.
        group->addButton(button, segment.tag);
        row->addWidget(button);
    }
    layout->addWidget(box, 0, Qt::AlignVCenter);

    PickerState state;
    state.setting = picker.setting;
    state.key = picker.setting->key();
    // Row mode and sort order are followed by a scroll to the selection; the item type is not.
    state.scrolls = state.key == kRowModeKey.key() || state.key == kSortModeKey.key();
    state.group = group;
    pickerStates_.push_back(state);
    // The handlers keep the index and not a reference: pickers built later are appended to
    // pickerStates_, which could move the elements.
    const std::size_t index = pickerStates_.size() - 1;

    // Shows the stored value without announcing it, so building the bar schedules no scroll.
    applySetting(pickerStates_[index], int(defaults().get(*state.setting)), false);
    connect(group, &QButtonGroup::idClicked, this, [this, index](int tag) {
        PickerState& current = pickerStates_[index];
        if (tag == current.current) {
            return;  // the selected segment again: nothing changes, nothing scrolls
        }
        // The action is trusted to write the setting, so the value is read back afterwards and the
        // clicked tag is not assumed.
        if (const std::function<void()>* action = viewAction(current.key, tag)) {
            (*action)();
            // The action wrote the setting; the observer normally has shown it already.
            applySetting(current, int(defaults().get(*current.setting)), true);
            return;
        }
        // With Sort at 0 and a click on 1, this write normally makes the observer show 1 and
        // schedule the scroll. The call after it then finds 1 equal to current and schedules no
        // second one.
        defaults().set(*current.setting, tag);
        // The observer normally runs synchronously and has done this already.
        applySetting(current, tag, true);
    });
    // Also brings in changes made outside the bar, which scroll just as a click does.
    observations_.push_back(defaults().observe(state.key, [this, index](const QVariant&) {
        PickerState& current = pickerStates_[index];
        applySetting(current, int(defaults().get(*current.setting)), true);
    }));
    updateArtwork();
}

// Gives null where the setting should be written directly: for the type picker, for a tag other
// than 0 or 1, and for an action left empty. The pointer leads into env_, so it stays valid only
// as long as the view.
const std::function<void()>* ControlsBarView::viewAction(const QString& key, int tag) const {
    const ViewActions& actions = env_.viewActions;
    const std::function<void()>* action = nullptr;
    if (key == kRowModeKey.key()) {
        action = tag == 1 ? &actions.showLargeRows : tag == 0 ? &actions.showSmallRows : nullptr;
    } else if (key == kSortModeKey.key()) {
        action = tag == 1 ? &actions.sortByName : tag == 0 ? &actions.recentOnTop : nullptr;
    }
    return action && *action ? action : nullptr;
}

void ControlsBarView::applySetting(PickerState& state, int value, bool announce) {
    // Compared before current is overwritten; otherwise no change would ever be noticed.
    const bool changed = value != state.current;
    state.current = value;
    if (QAbstractButton* button = state.group->button(value)) {
        button->setChecked(true);
    } else {
        // A value no segment carries: no segment shows as selected.
        state.group->setExclusive(false);
        // An exclusive group does not let its checked button be unchecked, so exclusivity is off
        // during this loop. A stored sort mode of 5, for example, has no button and ends here with
        // both segments off.
        for (QAbstractButton* each : state.group->buttons()) {
            each->setChecked(false);
        }
        state.group->setExclusive(true);
    }
    if (announce && changed && state.scrolls) {
        scheduleScroll();
    }
}

void ControlsBarView::scheduleScroll() {
    // The router pointer is copied into the block, so the router must still exist when the delay
    // ends. The table is asked for only then and may be null.
    MainWindowFocusRouter* router = focusRouter_;
    env_.schedule(kScrollDelayMs, this, [router] {
        if (!router) {
            return;
        }
        if (ItemsTableFocusTarget* table = router->itemsTable()) {
            table->scrollFirstSelectedRowToVisible();
        }
    });
}

void ControlsBarView::updateActiveAppIcon() {
    const QString identifier = env_.currentApplicationID();
    // A null icon, from an empty identifier or from the lookup itself, makes updateToggle() draw
    // the generic symbol.
    activeAppIcon_ = identifier.isEmpty() ? QIcon() : env_.iconForApplication(identifier);
    updateToggle();
}

// Sets the checked state, style and icon of the toggle from the setting and activeAppIcon_, so
// that clicks, observers, application changes and palette changes can share it.
void ControlsBarView::updateToggle() {
    if (!activeAppToggle_) {
        return;
    }
    const bool on = defaults().get(kOnlyActiveAppKey);
    activeAppToggle_->setChecked(on);
    activeAppToggle_->setStyleSheet(toggleStyle(on, palette()));
    if (!activeAppIcon_.isNull()) {
        activeAppToggle_->setIcon(activeAppIcon_);
        // Leaves kLabelPadding, 4, free on each side, so the icon is 8 smaller than the button
        // both ways.
        activeAppToggle_->setIconSize(
            QSize(kToggleSide - 2 * kLabelPadding, kToggleSide - 2 * kLabelPadding));
    } else {
        QIcon symbol = QBFilterIconRenderer::symbolImageWithName(QString(kAppSymbol), {});
        activeAppToggle_->setIcon(paletteTintedIcon(symbol, activeAppToggle_));
        activeAppToggle_->setIconSize(QSize(kAppSymbolSide, kAppSymbolSide));
    }
}

void ControlsBarView::updateArtwork() {
    for (const PickerState& state : pickerStates_) {
        for (QAbstractButton* button : state.group->buttons()) {
            // buildPicker() stored the artwork's name on the button, so the icons can be made
            // again without going back to the picker table.
            const QString name = button->property(kSegmentIconProperty).toString();
            button->setIcon(paletteTintedIcon(controlsBarSymbol(name), button));
            button->setIconSize(controlsBarIconSize(name, kIconHeight));
        }
    }
}

void ControlsBarView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Segment icons are tinted anew, and the toggle's style sheet, which holds fixed colours,
        // is rebuilt from the new palette.
        updateArtwork();
        updateToggle();
    }
}

// Looks a group up by its setting's key, the same string that names the picker's box; null when no
// picker has that key.
QButtonGroup* ControlsBarView::pickerGroup(const QString& key) const {
    for (const PickerState& state : pickerStates_) {
        if (state.key == key) {
            return state.group;
        }
    }
    return nullptr;
}

}  // namespace quenbrook
