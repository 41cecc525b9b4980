#include "items/ui/InlineRename.h"

#include "items/ItemLocationLine.h"
#include "items/ItemRenameSelection.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableRoles.h"
#include "model/FileItem.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

namespace quenbrook {

namespace {

QString currentNameOf(FileItem* item) {
    return isItemGone(item) ? QString() : item->displayName();
}

// Escape anywhere in the program, while a rename runs, cancels it and goes no further.
class EscapeMonitor : public QObject {
  public:
    explicit EscapeMonitor(std::function<void()> handler) : handler_(std::move(handler)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Claimed, so no shortcut takes it; the key press that follows cancels.
            event->accept();
            return true;
        }
        // The handler removes this filter: keep the handler alive until it returns.
        const std::function<void()> handler = handler_;
        handler();
        return true;
    }

  private:
    std::function<void()> handler_;
};

}  // namespace

InlineRename::InlineRename(ItemsManagerWrapper* itemsManager, QAbstractItemView* view,
                           std::function<void(const QModelIndex&)> repaintRow, QObject* parent)
    : QObject(parent), itemsManager_(itemsManager), view_(view), repaintRow_(std::move(repaintRow)) {}

InlineRename::~InlineRename() {
    stopEscapeMonitor();
}

void InlineRename::detachView() {
    stopEscapeMonitor();
    view_ = nullptr;
}

bool InlineRename::isRenaming(const QModelIndex& index) const {
    return isRenaming_ && renamingIndex_.isValid() && renamingIndex_ == index;
}

void InlineRename::begin(const QModelIndex& index) {
    if (isRenaming_ || !view_ || !index.isValid()) {
        return;
    }
    FileItem* item = fileItemAt(index);
    if (!item) {
        return;
    }
    ++generation_;
    renamingIndex_ = index;
    renamingItem_ = item;
    renameText_ = currentNameOf(item);
    isRenaming_ = true;
    if (itemsManager_) {
        itemsManager_->setIsRenaming(true);
    }
    startEscapeMonitor();
    // The row becomes the current one without touching the selection: when the field takes the focus,
    // the view makes the field's row current and would otherwise select it anew, with whatever
    // modifier (the Ctrl of Ctrl+K) is still held.
    if (view_->selectionModel() && view_->currentIndex() != index) {
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    view_->openPersistentEditor(index);
    repaintRow_(index);
    focusAndSelect(generation_);
}

void InlineRename::focusAndSelect(quint64 generation) {
    QTimer::singleShot(0, this, [this, generation] {
        if (!isRenaming_ || generation != generation_ || !field_) {
            return;
        }
        field_->setFocus(Qt::OtherFocusReason);
        FileItem* item = renamingItem_;
        const bool gone = isItemGone(item);
        const int length = renameSelectionLength(currentNameOf(item), gone ? QString() : item->extension(),
                                                 !gone && item->isURLItem());
        const QString textNow = field_->text();
        QTimer::singleShot(0, this, [this, generation, length, textNow] {
            if (!isRenaming_ || generation != generation_ || !field_) {
                return;
            }
            if (QApplication::focusWidget() != field_ || field_->text() != textNow) {
                return;
            }
            field_->setSelection(0, std::min(int(textNow.size()), length));
        });
    });
}

void InlineRename::commit() {
    if (!isRenaming_) {
        return;
    }
    if (field_) {
        renameText_ = field_->text();
    }
    FileItem* item = renamingItem_;
    if (renameText_.isEmpty() || renameText_ == currentNameOf(item)) {
        cancel();
        return;
    }
    const bool renamed = itemsManager_ && !isItemGone(item) && itemsManager_->applyRename(item, renameText_);
    if (!renamed) {
        // The model reports a failed file move itself.
        cancel();
        return;
    }
    close();
}

void InlineRename::cancel() {
    if (!isRenaming_) {
        return;
    }
    close();
}

void InlineRename::holdForReload() {
    if (!isRenaming_ || held_) {
        return;
    }
    HeldField held;
    if (field_) {
        renameText_ = field_->text();
        held.cursor = field_->cursorPosition();
        held.selectionStart = field_->selectionStart();
        held.selectionLength = field_->selectedText().size();
        held.hadFocus = field_->hasFocus();
        if (held.hadFocus && view_) {
            // Kept in the list, not handed on to the next widget, while the field is away.
            view_->setFocus(Qt::OtherFocusReason);
        }
        if (view_ && renamingIndex_.isValid()) {
            view_->closePersistentEditor(renamingIndex_);
        }
        if (field_) {
            field_->hide();
            field_->deleteLater();
        }
        field_ = nullptr;
    }
    held_ = held;
}

void InlineRename::resumeAfterReload(const std::function<QModelIndex(const FileItem*)>& rowOf) {
    if (!held_) {
        return;
    }
    const HeldField held = *held_;
    held_.reset();
    if (!isRenaming_) {
        return;
    }
    const QModelIndex index = isItemGone(renamingItem_) ? QModelIndex() : rowOf(renamingItem_);
    if (!view_ || !index.isValid()) {
        // The item is no longer listed: nothing left to rename.
        close();
        return;
    }
    renamingIndex_ = index;
    view_->openPersistentEditor(index);
    repaintRow_(index);
    // On the next turn, once the view has laid the field out and shown it (a hidden field takes no keys).
    QTimer::singleShot(0, this, [this, held, generation = generation_] {
        if (!isRenaming_ || generation != generation_ || !field_) {
            return;
        }
        if (held.selectionStart >= 0) {
            field_->setSelection(held.selectionStart, held.selectionLength);
        } else {
            field_->setCursorPosition(held.cursor);
        }
        if (held.hadFocus) {
            field_->setFocus(Qt::OtherFocusReason);
        }
    });
}

void InlineRename::close() {
    isRenaming_ = false;
    stopEscapeMonitor();
    QLineEdit* field = field_;
    const bool hadFocus = field && field->hasFocus();
    if (view_ && renamingIndex_.isValid()) {
        view_->closePersistentEditor(renamingIndex_);
    }
    if (field_ && field_ == field) {
        // The row went away and took the index with it: the view no longer knows the field.
        field_->hide();
        field_->deleteLater();
    }
    field_ = nullptr;
    if (hadFocus && view_) {
        view_->setFocus(Qt::OtherFocusReason);
    }
    repaintRow_(renamingIndex_);
    scheduleCleanUp(generation_);
}

void InlineRename::scheduleCleanUp(quint64 generation) {
    QPointer<ItemsManagerWrapper> model = itemsManager_;
    QTimer::singleShot(0, this, [this, generation, model] {
        // A rename begun since owns the state now.
        if (generation != generation_ || isRenaming_) {
            return;
        }
        renameText_.clear();
        renamingIndex_ = QPersistentModelIndex();
        renamingItem_ = nullptr;
        if (model) {
            model->setIsRenaming(false);
        }
    });
}

void InlineRename::startEscapeMonitor() {
    if (escapeMonitor_) {
        return;
    }
    escapeMonitor_ = std::make_unique<EscapeMonitor>([this] { cancel(); });
    qApp->installEventFilter(escapeMonitor_.get());
}

void InlineRename::stopEscapeMonitor() {
    if (!escapeMonitor_) {
        return;
    }
    qApp->removeEventFilter(escapeMonitor_.get());
    escapeMonitor_.reset();
}

QLineEdit* InlineRename::createField(QWidget* parent, const QFont& font) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(platform::StringTable::text(QStringLiteral("Name")));
    field->setFont(font);
    field->setText(renameText_);
    field->installEventFilter(this);
    field_ = field;
    return field;
}

void InlineRename::setFont(const QFont& font) {
    if (field_ && renamingIndex_.isValid()) {
        field_->setFont(font);
    }
}

bool InlineRename::eventFilter(QObject* watched, QEvent* event) {
    if (!field_ || watched != field_ || event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        commit();
        return true;
    }
    // Tab would hand the field's edit to the model and close it: the field ends on Return or Escape only.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        return true;
    }
    return false;
}

}  // namespace quenbrook
