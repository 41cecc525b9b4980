#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace quenbrook {

class QBFilterIconPickerSelection;

// What the editor hosting the icon pickers is told. The object implementing it must be a QObject, so
// that the controller sees it go away.
// In the program: QBFilterNameAndIconViewController (filters/ui/QBFilterNameAndIconViewController.h).
class QBFilterIconPickerHostingControllerDelegate {
  public:
    virtual ~QBFilterIconPickerHostingControllerDelegate() = default;
    // The user picked a theme symbol (its full icon name, "folder-symbolic").
    virtual void filterSFSymbolPickerDidSelectSymbolName(const QString& symbolName) = 0;
    // The user picked an emoji; the string holds the skin-tone modifier where one applies.
    virtual void filterEmojiPickerDidSelectEmoji(const QString& emoji) = 0;
    // The user confirmed the pick by a double click; always sent after the matching pick.
    virtual void filterIconPickerDidConfirmSelection() = 0;
};

// Builds the symbol and emoji picker views for the name-and-icon editor, shares one selection between
// them, reports picks to the delegate, and records an emoji's use only when the editor has applied it
// (`commitPendingEmojiUsage`). Main thread only.
class QBFilterIconPickerHostingController : public QObject {
    Q_OBJECT

  public:
    // The delegate is held weakly; it must be a QObject (or null).
    explicit QBFilterIconPickerHostingController(QBFilterIconPickerHostingControllerDelegate* delegate,
                                                 QObject* parent = nullptr);
    ~QBFilterIconPickerHostingController() override;

    QBFilterIconPickerHostingControllerDelegate* delegate() const;
    void setDelegate(QBFilterIconPickerHostingControllerDelegate* delegate);
    QBFilterIconPickerSelection* selection() const { return selection_.get(); }

    // A new symbol picker (with a new model that loads anew), showing `initialSelection` as selected.
    // The caller owns the widget.
    QWidget* symbolPickerViewWithInitialSelection(const std::optional<QString>& initialSelection);
    // A new emoji picker (with a new model that loads anew), showing `initialSelection` as selected.
    // The caller owns the widget.
    QWidget* emojiPickerViewWithInitialSelection(const std::optional<QString>& initialSelection);

    // The editor's own choice changed; the pickers' highlight follows. Absent clears it.
    void updateSFSymbolSelection(const std::optional<QString>& symbolName);
    void updateEmojiSelection(const std::optional<QString>& emoji);
    // Runs the pending emoji use, if any, once; then nothing is pending.
    void commitPendingEmojiUsage();

  private:
    QBFilterIconPickerHostingControllerDelegate* liveDelegate() const;

    QPointer<QObject> delegateObject_;
    QBFilterIconPickerHostingControllerDelegate* delegate_ = nullptr;
    // Shared with the views built, so that a view outliving the controller still keeps its highlight.
    std::shared_ptr<QBFilterIconPickerSelection> selection_;
};

}  // namespace quenbrook
