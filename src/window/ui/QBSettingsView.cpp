/*
 * Builds the four settings panes in a fixed order and gives each a tab whose icon is tinted from
 * the tab bar's palette. The panes are created as children of this widget, so Qt deletes them with
 * it. The current tab is identified by its pane's object name and not by its title or index, so
 * retitling or reordering tabs leaves the tags alone.
 */
#include "window/ui/QBSettingsView.h"

#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "window/ui/AppearanceSettingsView.h"
#include "window/ui/GeneralSettingsView.h"
#include "window/ui/PrivacySettingsView.h"
#include "window/ui/TrackingSettingsView.h"

#include <QTabBar>

namespace quenbrook {

QBSettingsView::QBSettingsView(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("settingsView"));
    QBFilterIconRenderer::prepareIconTheme();
    const auto add = [this](QWidget* pane, const char* title, const char* symbol) {
        const QIcon icon = QBFilterIconRenderer::symbolImageWithName(QString::fromLatin1(symbol), {});
        addTab(pane, paletteTintedIcon(icon, tabBar(), QPalette::WindowText, QPalette::WindowText),
               QString::fromUtf8(title));
    };
    general_ = new GeneralSettingsView(this);
    add(general_, "General", "gearshape");
    appearance_ = new AppearanceSettingsView(this);
    add(appearance_, "Appearance", "paintbrush");
    tracking_ = new TrackingSettingsView(this);
    add(tracking_, "Tracking", "folder.badge.gearshape");
    privacy_ = new PrivacySettingsView(this);
    add(privacy_, "Privacy", "lock");
    setCurrentIndex(0);
    setFixedSize(kWidth, kHeight);
}

// Empty when no tab is current.
QString QBSettingsView::currentTag() const {
    const QWidget* pane = currentWidget();
    return pane ? pane->objectName() : QString();
}

}  // namespace quenbrook
