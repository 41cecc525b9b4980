#pragma once

#include <QTabWidget>

namespace quenbrook {

class AppearanceSettingsView;
class GeneralSettingsView;
class PrivacySettingsView;
class TrackingSettingsView;

// The settings window's content: the four panes as tabs (General first), 500 by 450.
class QBSettingsView : public QTabWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 450;

    explicit QBSettingsView(QWidget* parent = nullptr);

    GeneralSettingsView* general() const { return general_; }
    AppearanceSettingsView* appearance() const { return appearance_; }
    TrackingSettingsView* tracking() const { return tracking_; }
    PrivacySettingsView* privacy() const { return privacy_; }
    // The tag of the tab shown ("general", "appearance", "tracking", "privacy").
    QString currentTag() const;

  private:
    GeneralSettingsView* general_ = nullptr;
    AppearanceSettingsView* appearance_ = nullptr;
    TrackingSettingsView* tracking_ = nullptr;
    PrivacySettingsView* privacy_ = nullptr;
};

}  // namespace quenbrook
