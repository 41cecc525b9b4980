#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace quenbrook {

// The second settings tab: light or dark windows, the list's text size, previews, folders and apps in
// the unfiltered list, and how favorites show. Every change asks the items list to refresh.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit AppearanceSettingsView(QWidget* parent = nullptr);

    QButtonGroup* uiModeGroup() const { return uiMode_; }
    QComboBox* fontSizePicker() const { return fontSize_; }
    QCheckBox* showPreviewsToggle() const { return showPreviews_; }
    QCheckBox* showFoldersToggle() const { return showFolders_; }
    QCheckBox* showAppsToggle() const { return showApps_; }
    QButtonGroup* favoritesShowGroup() const { return favoritesShow_; }

  private:
    QButtonGroup* uiMode_ = nullptr;
    QComboBox* fontSize_ = nullptr;
    QCheckBox* showPreviews_ = nullptr;
    QCheckBox* showFolders_ = nullptr;
    QCheckBox* showApps_ = nullptr;
    QButtonGroup* favoritesShow_ = nullptr;
};

}  // namespace quenbrook
