#pragma once

#include <QWidget>

class QCheckBox;

namespace quenbrook {

// The fourth settings tab: the analytics choice and what the analytics are for. Posts nothing; the
// analytics read the key for every event.
class PrivacySettingsView : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kDataCollection = "Data Collection";
    static constexpr const char* kAllowAnalytics = "Allow collecting anonymous analytics";
    static constexpr const char* kAllowAnalyticsHelp = "Anonymous usage data helps improve Quenbrook";
    static constexpr const char* kStatement =
        "Quenbrook respects your privacy. Analytics data is completely anonymous and helps us understand how "
        "the "
        "app is used to make it better for everyone.";

    explicit PrivacySettingsView(QWidget* parent = nullptr);

    QCheckBox* analyticsToggle() const { return analytics_; }

  private:
    QCheckBox* analytics_ = nullptr;
};

}  // namespace quenbrook
