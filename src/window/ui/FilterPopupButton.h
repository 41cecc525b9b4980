#pragma once

#include <QToolButton>

#include <functional>

class QMenu;

namespace quenbrook {

// The controls bar's filter menu: a borderless button without a menu indicator whose menu holds the
// filter commands for the selected filter. The commands are filled in each time the menu opens by
// the window that holds the button (the same entries as the filter sidebar's menu).
class FilterPopupButton : public QToolButton {
    Q_OBJECT

  public:
    // Fills the (emptied) menu with the entries for the selected filter.
    using MenuItems = std::function<void(QMenu* menu)>;

    static constexpr QLatin1StringView kIconName{"filters-icon"};
    static constexpr int kSide = 28;
    static constexpr int kIconHeight = 14;

    // Empty `menuItems`: an empty menu until the window sets its entries.
    explicit FilterPopupButton(MenuItems menuItems = {}, QWidget* parent = nullptr);

    QMenu* filterMenu() const { return menu_; }
    // The entries of this button's window (the selected filter and its actions).
    void setMenuItems(MenuItems menuItems) { menuItems_ = std::move(menuItems); }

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
