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
    static constexpr const char* kFileTracking = "File Tracking";
    static constexpr const char* kConfigureFileTracking = "Configure File Tracking";
    static constexpr const char* kTrackOnlyOpened = "Track only opened files";
    static constexpr const char* kTrackOnlyOpenedCaption =
        "Only track files you open, ignoring other file system activity like downloads or saves";
    static constexpr const char* kURLTracking = "URL Tracking";
    static constexpr const char* kTrackURLs = "Track URLs from apps";
    static constexpr const char* kTrackURLsCaption =
        "Allow browser extensions and other apps to add URLs to Quenbrook";
    static constexpr const char* kConfigureURLTracking = "Configure URL Tracking";
    static constexpr const char* kFileManagement = "File Management";
    static constexpr const char* kRemoveOlder = "Remove files older than";
    static constexpr const char* kFileCountLimit = "File count limit";
    static constexpr const char* kFileCountCaption = "10 to 10000";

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
