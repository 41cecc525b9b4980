#pragma once

#include "items/ItemLocationLine.h"
#include "platform/foundation/ObserverToken.h"

#include <QFont>
#include <QIcon>
#include <QRect>

#include <functional>
#include <vector>

namespace quenbrook {

class FileItem;

namespace platform {
class UserDefaults;
}

// The buttons of an item row.
enum class RowButton { None, Flag, Unflag, Link };

// Where the parts of one item row go, in the coordinates of the row's rectangle.
struct ItemRowLayout {
    QRect icon;
    QRect name;
    QRect location;  // empty in compact rows
    QRect badge;     // empty without a badge
    QRect locationText;
    struct ButtonRect {
        RowButton button;
        QRect rect;
    };
    std::vector<ButtonRect> buttons;  // left to right; the hover button last
    ItemLocationLine line;
};

// The fonts, the height and the layout of the item rows, after the row mode and the size settings; it
// tells its owner when one of those settings changes.
class ItemRowMetrics {
  public:
    static constexpr int kExtendedIconSize = 42;
    static constexpr int kCompactIconSize = 22;
    static constexpr int kButtonSize = 18;
    static constexpr int kButtonSymbolSize = 14;

    // `changed` runs whenever a setting that moves or resizes the rows changes.
    explicit ItemRowMetrics(std::function<void()> changed);

    // Extended rows: two lines and a 42-point icon; compact rows: one line and a 22-point icon.
    void setExtendedMode(bool extended) { extendedMode_ = extended; }
    bool isExtendedMode() const { return extendedMode_; }

    // The settings the rows follow; null takes the program's shared ones.
    void setUserDefaults(platform::UserDefaults* defaults);
    platform::UserDefaults* userDefaults() const { return defaults_; }

    // The fonts of the name and location lines: the application font and the small font (2 points less),
    // plus the size settings.
    QFont nameFont() const;
    QFont locationFont() const;

    ItemRowLayout layoutFor(const QRect& rect, FileItem* item, bool hoverButtonShown) const;
    // The height a row needs, never less than the styled height of its mode.
    int rowHeight() const;

    // The art of a location badge; null when there is none (a named image missing from our artwork
    // draws no badge).
    static QIcon badgeIcon(ItemLocationLine::Badge badge);

  private:
    platform::UserDefaults& defaults() const;
    void observeSettings();

    std::function<void()> changed_;
    platform::UserDefaults* defaults_ = nullptr;
    bool extendedMode_ = true;
    std::vector<platform::ObserverToken> settingsObservers_;
};

}  // namespace quenbrook
