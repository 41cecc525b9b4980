#pragma once

#include <QToolButton>

#include <functional>

class QMenu;

namespace quenbrook {

// The controls bar's filter menu: a borderless button without a menu indicator whose menu holds the
// filter commands for the selected filter. The commands are filled in each time the menu opens by
// the filter sidebar's menu items, registered at start-up; until the sidebar exists, a stand-in shows
// the commands for All Files (the only "filter" there is), whose entries need no actions.
class FilterPopupButton : public QToolButton {
    Q_OBJECT

  public:
    // Fills the (emptied) menu with the entries for the selected filter.
    using MenuItems = std::function<void(QMenu* menu)>;

    static constexpr QLatin1StringView kIconName{"filters-icon"};
    static constexpr int kSide = 28;
    static constexpr int kIconHeight = 14;

    // Empty `menuItems` takes the registered ones.
    explicit FilterPopupButton(MenuItems menuItems = {}, QWidget* parent = nullptr);

    QMenu* filterMenu() const { return menu_; }
    // The entries of this button's window (the selected filter and its actions); empty: the registered.
    void setMenuItems(MenuItems menuItems) {
        menuItems_ = menuItems ? std::move(menuItems) : sharedMenuItems();
    }

    static void setSharedMenuItems(MenuItems menuItems);
    static MenuItems sharedMenuItems();
    // The controls-bar entries with nothing to act on: All Files selected and no filter actions, so the
    // entries that need a filter are disabled and choosing "Add Filter..." does nothing yet.
    static void standInMenuItems(QMenu* menu);

  protected:
    void changeEvent(QEvent* event) override;
    // Without the menu arrow: the symbol alone says there is a menu.
    void initStyleOption(QStyleOptionToolButton* option) const override;

  private:
    void updateIcon();
    MenuItems menuItems_;
    QMenu* menu_;
};

}  // namespace quenbrook
