#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractItemView;
class QFont;
class QLineEdit;
class QWidget;

namespace quenbrook {

class FileItem;
class ItemsManagerWrapper;

// The inline rename of one item row: a name field over the row's name line, opened with the name
// selected up to its extension. Return renames the item; Escape, anywhere in the program, cancels; focus
// loss and Tab leave the field open. One rename at a time. Repaints go through `repaintRow`.
class InlineRename : public QObject {
  public:
    InlineRename(ItemsManagerWrapper* itemsManager, QAbstractItemView* view,
                 std::function<void(const QModelIndex&)> repaintRow, QObject* parent);
    ~InlineRename() override;
    // Lets go of the view for good; the view calls in here no more.
    void detachView();

    // Starts the rename of the row at `index` unless one is running.
    void begin(const QModelIndex& index);
    bool isRunning() const { return isRenaming_; }
    bool isRenaming(const QModelIndex& index) const;
    // The open name field, or null.
    QLineEdit* field() const { return field_; }
    // Submits or abandons the open rename, as Return and Escape do.
    void commit();
    void cancel();

    // The rows are about to be listed afresh (a refresh): the field goes, what was typed in it, where its
    // cursor was and whether it had the keyboard are kept. The rename goes on.
    void holdForReload();
    // The rows are listed afresh: the field opens again on the row `rowOf` gives for the item, with what
    // was typed and the keyboard if it had it; when the item is no longer listed the rename ends, as if
    // cancelled.
    void resumeAfterReload(const std::function<QModelIndex(const FileItem*)>& rowOf);

    // The name field the view asks its delegate for.
    QLineEdit* createField(QWidget* parent, const QFont& font);
    // The name font changed.
    void setFont(const QFont& font);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusAndSelect(quint64 generation);
    void close();
    void scheduleCleanUp(quint64 generation);
    void startEscapeMonitor();
    void stopEscapeMonitor();

    QPointer<ItemsManagerWrapper> itemsManager_;
    QAbstractItemView* view_;
    std::function<void(const QModelIndex&)> repaintRow_;

    QPersistentModelIndex renamingIndex_;
    FileItem* renamingItem_ = nullptr;
    bool isRenaming_ = false;
    QString renameText_;
    QPointer<QLineEdit> field_;
    // What holdForReload kept of the field.
    struct HeldField {
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
        bool hadFocus = false;
    };
    std::optional<HeldField> held_;
    // The Escape monitor: an application event filter of its own while a rename runs.
    std::unique_ptr<QObject> escapeMonitor_;
    quint64 generation_ = 0;
};

}  // namespace quenbrook
