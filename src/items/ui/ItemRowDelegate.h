#pragma once

#include "items/FileIconView.h"
#include "items/ItemLocationLine.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QFont>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

#include <memory>
#include <unordered_map>
#include <vector>

class QAbstractItemView;
class QAbstractItemModel;
class QVariantAnimation;

namespace quenbrook {

class FileItem;
class FileItemIcons;
class ItemsManagerWrapper;
class ZMDataModel;

namespace platform {
class UserDefaults;
}

// Paints the rows of the items table (icon, name, location line, indicators, hover buttons) and runs
// the inline rename of a row. One delegate for all rows; no widget per row.
class ItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kExtendedIconSize = 42;
    static constexpr int kCompactIconSize = 22;
    static constexpr int kHoverFadeMilliseconds = 150;

    // The row's buttons.
    enum class Button { None, Flag, Unflag, Link };

    ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view);
    ~ItemRowDelegate() override;
    // Lets go of the view for good: no more viewport events, scroll signals or repaints. The view calls
    // it first thing in its destructor, since past that point it is no longer a whole view to call into.
    void detachView();

    // Extended rows: two lines and a 42-point icon; compact rows: one line and a 22-point icon.
    void setExtendedMode(bool extended);
    bool isExtendedMode() const { return extendedMode_; }

    // What the delegate works with besides the table; null takes the program's shared ones.
    void setDataModel(ZMDataModel* dataModel) { dataModel_ = dataModel; }
    void setUserDefaults(platform::UserDefaults* defaults);
    void setIcons(FileItemIcons* icons) { icons_ = icons; }

    // A rename request for the row at `index`: starts the inline rename unless one is running.
    void requestRename(const QModelIndex& index);
    // Whether a row's rename field is open.
    bool isRenamingRow() const;
    // The open rename field, or null.
    QLineEdit* renameEditor() const { return editor_; }
    // Submits or abandons the open rename, as Return and Escape do.
    void commitRename();
    void cancelRename();

    // The fonts of the name and location lines: the application font and the small font (2 points less),
    // plus the size settings.
    QFont nameFont() const;
    QFont locationFont() const;

    // Layout of one row, in the coordinates of `rect`.
    struct RowLayout {
        QRect icon;
        QRect name;
        QRect location;  // empty in compact rows
        QRect badge;     // empty without a badge
        QRect locationText;
        struct ButtonRect {
            Button button;
            QRect rect;
        };
        std::vector<ButtonRect> buttons;  // left to right; the hover button last
        ItemLocationLine line;
    };
    RowLayout layoutFor(const QRect& rect, FileItem* item, bool hoverButtonShown) const;
    // The button under `position` in the row at `index` (viewport coordinates).
    Button buttonAt(const QModelIndex& index, const QPoint& position) const;

    // The hover button's opacity in the row at `index`, 0 to 1.
    double hoverOpacity(const QModelIndex& index) const;
    // Items whose rows are in view (appeared and not yet gone).
    int visibleRowCount() const { return int(visibleRows_.size()); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  Q_SIGNALS:
    // A row was first painted in view, or went out of view (scrolled out, reset).
    void rowAppeared(FileItem* item);
    void rowWentAway(FileItem* item);
    // The link button of a row was pressed: the item's Hookmark links are to be shown. (The flag
    // buttons toggle the flag themselves.)
    void linkButtonPressed(FileItem* item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct VisibleRow {
        QPersistentModelIndex index;
        std::unique_ptr<FileIconView> icon;
    };

    platform::UserDefaults& defaults() const;
    ZMDataModel* dataModel() const;
    qint64 fontSizeAdjustment() const;
    qint64 folderFontSizeAdjustment() const;
    bool isRenamingIndex(const QModelIndex& index) const;
    bool hoverButtonShown(const QModelIndex& index) const;
    void markRowPainted(FileItem* item, const QModelIndex& index) const;
    void checkRowsStillInView();
    void observeSettings();
    void settingsChanged();
    void dropAllRows();
    void watchModel(QAbstractItemModel* model) const;
    void repaintRowOf(const platform::ManagedObjectID& objectID);
    void repaintIndex(const QModelIndex& index);
    void toggleFlag(FileItem* item);
    void pressButton(Button button, FileItem* item);
    void setHoveredIndex(const QModelIndex& index);
    void beginFocusAndSelect(quint64 generation);
    void closeRename();
    void scheduleCleanUp(quint64 generation);
    void startEscapeMonitor();
    void stopEscapeMonitor();
    bool handleViewportMouse(QEvent* event);
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

    QPointer<ItemsManagerWrapper> itemsManager_;
    QAbstractItemView* view_;
    ZMDataModel* dataModel_ = nullptr;
    platform::UserDefaults* defaults_ = nullptr;
    FileItemIcons* icons_ = nullptr;
    bool extendedMode_ = true;

    // Rename.
    QPersistentModelIndex renamingIndex_;
    FileItem* renamingItem_ = nullptr;
    bool isRenaming_ = false;
    QString renameText_;
    QPointer<QLineEdit> editor_;
    // The Escape monitor: an application event filter of its own while a rename runs.
    std::unique_ptr<QObject> escapeMonitor_;
    quint64 renameGeneration_ = 0;

    // Hover: the row under the pointer fades its button in, the row left fades it out.
    QPersistentModelIndex hoveredIndex_;
    QPersistentModelIndex fadingIndex_;
    QVariantAnimation* hoverIn_;
    QVariantAnimation* hoverOut_;
    double hoverInOpacity_ = 0.0;
    double hoverOutOpacity_ = 0.0;

    // A press taken by a row button: its moves and release are the button's too.
    bool swallowingPress_ = false;

    std::vector<platform::ObserverToken> settingsObservers_;

    mutable std::unordered_map<FileItem*, VisibleRow> visibleRows_;
    mutable QPointer<QAbstractItemModel> watchedModel_;
};

}  // namespace quenbrook
