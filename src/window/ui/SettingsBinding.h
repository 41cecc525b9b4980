#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/SettingKey.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QWidget;

namespace quenbrook {

// How a settings control is tied to its key: it reads the key through the standard settings (the
// stored value, else the registered one, else the key's default), writes it on the control's own user
// signal, and follows the key's changes from anywhere (the product menu, the recorders, another
// control). Keys that announce their changes post "ItemsListShouldRefreshNotification" from that
// observation, once per change and only while the pane is on screen. Main thread only.
class SettingsBinding : public QObject {
    Q_OBJECT

  public:
    enum class Refresh { none, whileShown };

    // The control shows `value` (the key's current value).
    using Show = std::function<void(const QVariant& value)>;

    // `pane` decides "on screen"; the binding lives as long as `control`.
    template <typename T>
    SettingsBinding(QWidget* control, QWidget* pane, const platform::SettingKey<T>& key, Refresh refresh,
                    Show show)
        : SettingsBinding(control, pane, key.key(), key.defaultVariant(), refresh, std::move(show)) {}
    ~SettingsBinding() override;

    // The key's value as the control should show it.
    QVariant current() const;
    void write(const QVariant& value);
    const QString& key() const { return key_; }

    // A check box; `inverse` shows on while the key is NO and writes the negation.
    static SettingsBinding* bindToggle(QAbstractButton* toggle, QWidget* pane,
                                       const platform::SettingKey<bool>& key, Refresh refresh,
                                       bool inverse = false);
    // A menu picker whose entries carry their stored integers as item data.
    static SettingsBinding* bindChoice(QComboBox* picker, QWidget* pane,
                                       const platform::SettingKey<qint64>& key, Refresh refresh);
    // Radio buttons whose group ids are their stored integers; `owner` holds the binding.
    static SettingsBinding* bindRadioGroup(QButtonGroup* group, QWidget* owner, QWidget* pane,
                                           const platform::SettingKey<qint64>& key, Refresh refresh);

  private:
    SettingsBinding(QWidget* control, QWidget* pane, QString key, QVariant fallback, Refresh refresh,
                    Show show);
    void changed(const QVariant& value);

    QWidget* pane_;
    QString key_;
    QVariant fallback_;
    Refresh refresh_;
    Show show_;
    platform::ObserverToken observation_;
};

// Adds the entries of a menu picker: title and stored value.
void addChoices(QComboBox* picker, const std::vector<std::pair<const char*, qint64>>& entries);

}  // namespace quenbrook
