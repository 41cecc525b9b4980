/*
 * Works out the fonts, height and part positions of an item row from the application font, the row
 * mode and the user's size settings. Fonts come first: both the row height and the layout are
 * measured from them, so a size setting moves everything together. The layout is cut from the two
 * ends of the row, the icon on the left and the buttons on the right, and the text lines get what
 * remains between them. Nothing is cached, so each call reads the settings afresh, and a change
 * only has to make the owner ask again.
 */
#include "items/ui/ItemRowMetrics.h"

#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

namespace quenbrook {

namespace {

constexpr int kSidePadding = 4;
constexpr int kStackSpacing = 8;
constexpr int kLineSpacing = 2;
constexpr int kIndicatorSpacing = 4;
constexpr int kLocationSpacing = 4;
constexpr int kBadgeSize = 12;
// The small system font is this much smaller than the system font.
constexpr double kSmallFontDifference = 2.0;

}  // namespace

ItemRowMetrics::ItemRowMetrics(std::function<void()> changed) : changed_(std::move(changed)) {
    // The observers capture this object's address, so it has to stay where it was built for as
    // long as they are held.
    observeSettings();
}

void ItemRowMetrics::setUserDefaults(platform::UserDefaults* defaults) {
    defaults_ = defaults;
    observeSettings();
}

// The rows follow the size and preview settings as they change.
void ItemRowMetrics::observeSettings() {
    // The old tokens go before new ones are taken, so the list holds only those for the defaults
    // now in use, also after setUserDefaults.
    settingsObservers_.clear();
    for (QLatin1StringView key : {kFontSizeKey.name, kFolderFontSizeKey.name, kShowPreviewsKey.name}) {
        settingsObservers_.push_back(defaults().observe(QString(key), [this](const QVariant&) {
            if (changed_) {
                changed_();
            }
        }));
    }
}

platform::UserDefaults& ItemRowMetrics::defaults() const {
    return defaults_ ? *defaults_ : platform::UserDefaults::standard();
}

QFont ItemRowMetrics::nameFont() const {
    QFont font = QApplication::font();
    font.setPointSizeF(QApplication::font().pointSizeF() + double(defaults().get(kFontSizeKey)));
    return font;
}

QFont ItemRowMetrics::locationFont() const {
    QFont font = QApplication::font();
    // With a 13-point application font, a name size setting of 2 and a location setting of 1,
    // names get 15 points and locations 13 - 2 + 1 + 1 = 13: the location line follows the name
    // setting at half its rate.
    font.setPointSizeF(QApplication::font().pointSizeF() - kSmallFontDifference +
                       0.5 * double(defaults().get(kFontSizeKey)) +
                       double(defaults().get(kFolderFontSizeKey)));
    return font;
}

QIcon ItemRowMetrics::badgeIcon(ItemLocationLine::Badge badge) {
    const QString name = ItemLocationLine::badgeName(badge);
    // The badge's kind of art decides where its name is looked up. The null icon at the end makes
    // layoutFor give the badge no room.
    switch (ItemLocationLine::badgeArt(badge)) {
        case ItemLocationLine::BadgeArt::Symbol:
            return QBFilterIconRenderer::symbolImageWithName(name, QString());
        case ItemLocationLine::BadgeArt::Image:
            return QBFilterIconRenderer::builtInIconWithName(name);
        case ItemLocationLine::BadgeArt::None:
            break;
    }
    return {};
}

ItemRowLayout ItemRowMetrics::layoutFor(const QRect& rect, FileItem* item, bool hoverButtonShown) const {
    ItemRowLayout layout;
    const int iconSize = extendedMode_ ? kExtendedIconSize : kCompactIconSize;
    const int left = rect.left() + kSidePadding;
    // QRect::right() is the last column inside the rectangle, hence the + 1. For a row 300 wide at
    // 0, right is 296.
    int right = rect.right() + 1 - kSidePadding;
    layout.icon = QRect(left, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);

    // Indicators and the hover button sit at the trailing edge: flagged items show "flag.fill" and no
    // hover button; the others keep the hover button's room even while it is invisible.
    if (!isItemGone(item)) {
        std::vector<RowButton> indicators;
        if (item->flaggedValue()) {
            indicators.push_back(RowButton::Unflag);
        }
        if (item->hasHookItems()) {
            indicators.push_back(RowButton::Link);
        }
        const bool hasHoverButton = !item->flaggedValue();
        int x = right;
        const int buttonTop = rect.top() + (rect.height() - kButtonSize) / 2;
        std::vector<ItemRowLayout::ButtonRect> placed;
        // The button's 18 points and the gap of 8 are taken whether or not it is shown, so the
        // name does not change width as the pointer comes and goes. In the 300-wide row x goes
        // from 296 to 270.
        if (hasHoverButton) {
            x -= kButtonSize;
            if (hoverButtonShown) {
                placed.push_back({RowButton::Flag, QRect(x, buttonTop, kButtonSize, kButtonSize)});
            }
            x -= kStackSpacing;
        }
        // Placed from the right edge inwards, so the list is walked backwards; the reverse further
        // down restores left-to-right order. An unflagged item with links gets its link button at
        // 252 in that row.
        for (auto it = indicators.rbegin(); it != indicators.rend(); ++it) {
            x -= kButtonSize;
            placed.push_back({*it, QRect(x, buttonTop, kButtonSize, kButtonSize)});
            x -= kIndicatorSpacing;
        }
        // The loop leaves a gap after the last indicator too. It is taken back here, 248 to 252,
        // and the wider stack gap replaces it, so right becomes 244.
        if (!indicators.empty()) {
            x += kIndicatorSpacing;
        }
        std::reverse(placed.begin(), placed.end());
        layout.buttons = std::move(placed);
        right = x - (indicators.empty() ? 0 : kStackSpacing);
    }

    const int textLeft = layout.icon.right() + 1 + kStackSpacing;
    // The flexible spacer keeps at least one point, then the stack's spacing.
    const int textRight = std::max(textLeft, right - 1 - kStackSpacing);
    // Text starts at 54 beside an extended icon and ends before 235 in the example, 181 points
    // wide. In a very narrow row the width stops at 0 and never turns negative.
    const QFontMetrics nameMetrics(nameFont());
    const int nameHeight = nameMetrics.height();
    if (!extendedMode_) {
        layout.name =
            QRect(textLeft, rect.top() + (rect.height() - nameHeight) / 2, textRight - textLeft, nameHeight);
        return layout;
    }
    const QFontMetrics locationMetrics(locationFont());
    const int locationHeight = std::max(locationMetrics.height(), kBadgeSize);
    const int total = nameHeight + kLineSpacing + locationHeight;
    const int top = rect.top() + (rect.height() - total) / 2;
    layout.name = QRect(textLeft, top, textRight - textLeft, nameHeight);
    layout.location = QRect(textLeft, top + nameHeight + kLineSpacing, textRight - textLeft, locationHeight);
    layout.line = ItemLocationLine::forItem(item);
    int textX = layout.location.left();
    // A missing badge leaves the text at the line's left edge; a badge moves it 12 + 4 = 16 points
    // in.
    if (!badgeIcon(layout.line.badge).isNull()) {
        layout.badge =
            QRect(textX, layout.location.top() + (locationHeight - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
        textX = layout.badge.right() + 1 + kLocationSpacing;
    }
    layout.locationText =
        QRect(textX, layout.location.top(), std::max(0, layout.location.right() + 1 - textX), locationHeight);
    return layout;
}

int ItemRowMetrics::rowHeight() const {
    const int nameHeight = QFontMetrics(nameFont()).height();
    int needed = std::max(kCompactIconSize, nameHeight) + 2;
    if (extendedMode_) {
        needed =
            std::max(kExtendedIconSize, nameHeight + kLineSpacing +
                                            std::max(QFontMetrics(locationFont()).height(), kBadgeSize)) +
            2;
    }
    // The fixed heights are minimums, and large fonts push past them. Extended rows with a
    // 17-point name line and a 14-point location line need 33, less than the icon's 42, so they
    // stay at 44; lines of 30 and 24 need 56 + 2 = 58.
    return std::max(extendedMode_ ? 44 : 24, needed);
}

}  // namespace quenbrook
