#pragma once

#include <QWidget>

class QCheckBox;

namespace quenbrook {

// The fourth settings tab: the analytics choice and what the analytics are for. Posts nothing; the
// analytics read the key for every event.
class PrivacySettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit PrivacySettingsView(QWidget* parent = nullptr);

    QCheckBox* analyticsToggle() const { return analytics_; }

  private:
    QCheckBox* analytics_ = nullptr;
};

}  // namespace quenbrook
