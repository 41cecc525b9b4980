#include "window/ui/FilterPopupButton.h"

#include "kit/ui/PaletteTintedIcon.h"
#include "platform/foundation/StringTable.h"
#include "window/ui/ControlsBarIcon.h"

#include <QEvent>
#include <QMenu>
#include <QStyleOptionToolButton>

namespace quenbrook {

FilterPopupButton::FilterPopupButton(MenuItems menuItems, QWidget* parent)
    : QToolButton(parent), menuItems_(std::move(menuItems)), menu_(new QMenu(this)) {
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
