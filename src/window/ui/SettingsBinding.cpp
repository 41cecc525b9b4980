/*
 * Keeps a control and a stored setting in step, with the store as the one source of truth. A
 * user's change is written to the store, whose observation then calls changed; that shows the
 * value and may ask the item list to refresh. The bind functions differ in how they turn a
 * control's state into a stored value and back.
 */
#include "window/ui/SettingsBinding.h"

#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

namespace quenbrook {

using platform::UserDefaults;

// The control is the QObject parent, so the binding goes away with it. The pane is held by a plain
// pointer and has to outlive the binding.
SettingsBinding::SettingsBinding(QWidget* control, QWidget* pane, QString key, QVariant fallback,
                                 Refresh refresh, Show show)
    : QObject(control),
      pane_(pane),
      key_(std::move(key)),
      fallback_(std::move(fallback)),
      refresh_(refresh),
      show_(std::move(show)) {
    // Shown directly and not through changed, so setting up a control posts no refresh.
    show_(current());
    observation_ = UserDefaults::standard().observe(key_, [this](const QVariant&) { changed(current()); });
}

SettingsBinding::~SettingsBinding() = default;

QVariant SettingsBinding::current() const {
    const QVariant value = UserDefaults::standard().value(key_);
    return value.isValid() ? value : fallback_;
}

void SettingsBinding::write(const QVariant& value) {
    // The observation shows the value and posts; a write of the value already there changes nothing.
    UserDefaults::standard().setValue(key_, value);
}

// While the pane is hidden the control still follows the key; just the post is held back.
void SettingsBinding::changed(const QVariant& value) {
    show_(value);
    if (refresh_ == Refresh::whileShown && pane_ && pane_->isVisible()) {
        platform::NotificationCenter::defaultCenter().post(
            QString(ZMDataModel::kItemsListShouldRefreshNotification));
    }
}

SettingsBinding* SettingsBinding::bindToggle(QAbstractButton* toggle, QWidget* pane,
                                             const platform::SettingKey<bool>& key, Refresh refresh,
                                             bool inverse) {
    toggle->setCheckable(true);
    auto* binding = new SettingsBinding(toggle, pane, key, refresh, [toggle, inverse](const QVariant& v) {
        // A checkable button emits toggled for setChecked too, so without the blocker showing a
        // value would write it back. With inverse, a stored true gives true != true and shows
        // unchecked; checking it then writes false.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(v.toBool() != inverse);
    });
    connect(toggle, &QAbstractButton::toggled, binding,
            [binding, inverse](bool checked) { binding->write(checked != inverse); });
    return binding;
}

SettingsBinding* SettingsBinding::bindChoice(QComboBox* picker, QWidget* pane,
                                             const platform::SettingKey<qint64>& key, Refresh refresh) {
    auto* binding = new SettingsBinding(picker, pane, key, refresh, [picker](const QVariant& v) {
        const QSignalBlocker blocker(picker);
        // A value none of the entries stores selects none.
        picker->setCurrentIndex(picker->findData(v.toLongLong()));
    });
    // Unlike currentIndexChanged, activated comes from the user's pick alone, so showing a value
    // never writes. An entry without data writes nothing.
    connect(picker, &QComboBox::activated, binding, [binding, picker](int index) {
        const QVariant data = picker->itemData(index);
        if (data.isValid()) {
            binding->write(data.toLongLong());
        }
    });
    return binding;
}

SettingsBinding* SettingsBinding::bindRadioGroup(QButtonGroup* group, QWidget* owner, QWidget* pane,
                                                 const platform::SettingKey<qint64>& key, Refresh refresh) {
    group->setExclusive(true);
    auto* binding = new SettingsBinding(owner, pane, key, refresh, [group](const QVariant& v) {
        // The stored number is narrowed to int, the type of Qt's button ids, so ids and stored
        // values have to fit one.
        QAbstractButton* chosen = group->button(int(v.toLongLong()));
        const QSignalBlocker blocker(group);
        if (chosen) {
            for (QAbstractButton* button : group->buttons()) {
                const QSignalBlocker buttonBlocker(button);
                // An exclusive group refuses to uncheck its checked button; the old choice is
                // cleared when the chosen one is checked.
                button->setChecked(button == chosen);
            }
        } else {
            // No entry for the stored value: none is selected.
            group->setExclusive(false);
            for (QAbstractButton* button : group->buttons()) {
                const QSignalBlocker buttonBlocker(button);
                button->setChecked(false);
            }
            group->setExclusive(true);
        }
    });
    connect(group, &QButtonGroup::idClicked, binding, [binding](int id) { binding->write(qint64(id)); });
    return binding;
}

// Values are stored as 64-bit integers, the same type bindChoice searches for with findData.
void addChoices(QComboBox* picker, const std::vector<std::pair<const char*, qint64>>& entries) {
    for (const auto& [title, value] : entries) {
        picker->addItem(platform::StringTable::text(title), QVariant::fromValue(value));
    }
}

}  // namespace quenbrook
