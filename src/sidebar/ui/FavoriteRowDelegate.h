#pragma once

#include "platform/store/ManagedObjectID.h"
#include "sidebar/FavoritesShowMode.h"

#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <memory>
#include <optional>

class QListView;

namespace quenbrook {

class FileIconView;
class FileItem;
class FileItemIcons;
class StateFade;

namespace platform {
class UserDefaults;
}

// What the rows draw besides their favorite: the panel's selection and focus, and the drop states
// the drag and drop reports.
struct FavoriteRowStates {
    FavoritesShowMode showMode = FavoritesShowMode::iconsAndText;
    std::optional<platform::ManagedObjectID> selectedID;
    bool isFocused = false;
    // The favorite whose row is the target of a file drop.
    std::optional<platform::ManagedObjectID> fileDropTargetID;
    // The row (a favorite's, or the end zone's) over whose reorder-and-add destination a drag is, and
    // whether its insertion indicator shows.
    int targetedRow = -1;
    bool showsIndicator = false;
};

// Paints the favorites panel's rows: an 8-point insertion strip above each favorite, then the
// favorite (its icon above its name, or one of them) with its selection or file-drop highlight; the
// end zone is 16 points high. Icons load through FileIconView, one per favorite in view. With fades
// set, the insertion mark and the file-drop highlight ease in and out by row key.
class FavoriteRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kStripHeight = 8;
    static constexpr int kEndZoneHeight = 16;
    static constexpr int kIconSize = 32;
    static constexpr int kSpacing = 4;
    static constexpr int kPadding = 4;
    static constexpr int kOuterMargin = 2;
    static constexpr int kMaxNameLines = 2;
    static constexpr QLatin1StringView kEndZoneKey{"endZone"};

    FavoriteRowDelegate(const FavoriteRowStates* states, QListView* view, FileItemIcons* icons = nullptr,
                        platform::UserDefaults* defaults = nullptr);
    ~FavoriteRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a favorite row in view coordinates.
    static QRect contentRect(const QRect& rowRect);  // below the strip, inside the outer margins
    static QRect stripRect(const QRect& rowRect);
    // The name in at most two lines for the width.
    static QStringList nameLines(const QString& name, const QFont& font, int width);
    static QFont captionFont();

    // The stable key of a row: its favorite's object URI, or the end zone's.
    static QString rowKey(const QModelIndex& index);
    // The progress of each row's insertion mark and file-drop highlight (null: drawn at once).
    void setFades(const StateFade* indicator, const StateFade* highlight) {
        indicatorFade_ = indicator;
        highlightFade_ = highlight;
    }

    // The icon shown for the item, null while it loads (the drag image takes it).
    QPixmap loadedIcon(FileItem* item) const;

  private:
    FileIconView* iconViewFor(FileItem* item) const;

    const FavoriteRowStates* states_;
    QPointer<QListView> view_;
    FileItemIcons* icons_;
    platform::UserDefaults* defaults_;
    const StateFade* indicatorFade_ = nullptr;
    const StateFade* highlightFade_ = nullptr;
    mutable std::map<platform::ManagedObjectID, std::unique_ptr<FileIconView>> iconViews_;
};

}  // namespace quenbrook
