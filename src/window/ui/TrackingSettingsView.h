#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace quenbrook {

class NumberValidatedField;

// The third settings tab: the doors to the two tracking-rule windows and the tracking preferences
// without an editor of their own. Only "Track Only Opened Files" announces its changes.
class TrackingSettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit TrackingSettingsView(QWidget* parent = nullptr);

    QPushButton* configureFileTrackingButton() const { return configureFiles_; }
    QCheckBox* trackOnlyOpenedToggle() const { return trackOnlyOpened_; }
    QCheckBox* trackURLsToggle() const { return trackURLs_; }
    QPushButton* configureURLTrackingButton() const { return configureURLs_; }
    QComboBox* oldAgePicker() const { return oldAge_; }
    NumberValidatedField* fileCountField() const { return fileCount_; }

  private:
    QPushButton* configureFiles_ = nullptr;
    QCheckBox* trackOnlyOpened_ = nullptr;
    QCheckBox* trackURLs_ = nullptr;
    QPushButton* configureURLs_ = nullptr;
    QComboBox* oldAge_ = nullptr;
    NumberValidatedField* fileCount_ = nullptr;
};

}  // namespace quenbrook
