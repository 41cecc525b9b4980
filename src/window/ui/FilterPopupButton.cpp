#include "window/ui/FilterPopupButton.h"

#include "kit/ui/PaletteTintedIcon.h"
#include "platform/foundation/StringTable.h"
#include "window/ui/ControlsBarIcon.h"

#include <QEvent>
#include <QMenu>
#include <QStyleOptionToolButton>

#include <mutex>

namespace quenbrook {

namespace {

std::mutex menuItemsMutex;
FilterPopupButton::MenuItems& registeredMenuItems() {
    static FilterPopupButton::MenuItems items;
    return items;
}

}  // namespace

void FilterPopupButton::setSharedMenuItems(MenuItems menuItems) {
    std::lock_guard lock(menuItemsMutex);
    registeredMenuItems() = std::move(menuItems);
}

FilterPopupButton::MenuItems FilterPopupButton::sharedMenuItems() {
    std::lock_guard lock(menuItemsMutex);
    return registeredMenuItems() ? registeredMenuItems() : MenuItems(&FilterPopupButton::standInMenuItems);
}

void FilterPopupButton::standInMenuItems(QMenu* menu) {
    const auto add = [menu](const QString& title, bool needsFilter) {
        QAction* action = menu->addAction(title);
        action->setEnabled(!needsFilter);
    };
    add(platform::StringTable::text("Edit Filter..."), true);
    add(platform::StringTable::text("Add Filter..."), false);
    add(platform::StringTable::text("Edit Icon and Name..."), true);
    add(platform::StringTable::text("Delete Filter"), true);
}

FilterPopupButton::FilterPopupButton(MenuItems menuItems, QWidget* parent)
    : QToolButton(parent),
      menuItems_(menuItems ? std::move(menuItems) : sharedMenuItems()),
      menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("filterPopupButton"));
    setAccessibleName(platform::StringTable::text("Filter"));
    setToolTip(platform::StringTable::text("Edit, add or delete a filter"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(kSide, kSide);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        if (menuItems_) {
            menuItems_(menu_);
        }
    });
    updateIcon();
}

void FilterPopupButton::initStyleOption(QStyleOptionToolButton* option) const {
    QToolButton::initStyleOption(option);
    // A style sheet would hide the arrow too, but would also keep the palette the button had when it
    // was first shown: after a light/dark switch it would draw in the old colours.
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

void FilterPopupButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateIcon();
    }
}

void FilterPopupButton::updateIcon() {
    // Drawn in the palette's colour whenever it paints: a light/dark switch needs no new icon.
    setIcon(paletteTintedIcon(controlsBarSymbol(QString(kIconName)), this));
    setIconSize(controlsBarIconSize(QString(kIconName), kIconHeight));
}

}  // namespace quenbrook
