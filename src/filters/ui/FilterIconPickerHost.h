#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quenbrook {

// What the symbol and emoji pickers tell the name-and-icon editor.
// In the program: QBFilterNameAndIconViewController (filters/ui/QBFilterNameAndIconViewController.h).
class FilterIconPickerHostDelegate {
  public:
    virtual ~FilterIconPickerHostDelegate() = default;
    virtual void filterSFSymbolPickerDidSelectSymbolName(const QString& name) = 0;
    virtual void filterEmojiPickerDidSelectEmoji(const QString& emoji) = 0;
    // A double click in either picker.
    virtual void filterIconPickerDidConfirmSelection() = 0;
};

// The symbol and emoji pickers as the name-and-icon editor hosts them: two views, made once, that
// follow the editor's later choices. The pickers' own part registers its host at start-up; without
// one the editor hosts the symbol and emoji pickers (a plain entry field per tab for a delegate that
// cannot take their reports).
// In the program: EntryFieldIconPickerHost (filters/ui/FilterIconPickerHost.h) and PickerBridgeHost
// (filters/ui/FilterIconPickerHost.cpp).
class FilterIconPickerHost {
  public:
    virtual ~FilterIconPickerHost() = default;
    virtual QWidget* symbolPickerView(const std::optional<QString>& initialSelection) = 0;
    virtual QWidget* emojiPickerView(const std::optional<QString>& initialSelection) = 0;
    virtual void updateSFSymbolSelection(const QString& name) = 0;
    virtual void updateEmojiSelection(const QString& emoji) = 0;
    // Records the use of the emoji chosen last (only when the icon is applied).
    virtual void commitPendingEmojiUsage() = 0;

    using Factory = std::function<std::unique_ptr<FilterIconPickerHost>(FilterIconPickerHostDelegate*)>;
    // The host the editors make; an empty factory brings the entry fields back.
    static void setFactory(Factory factory);
    static std::unique_ptr<FilterIconPickerHost> make(FilterIconPickerHostDelegate* delegate);
};

// The stand-in host: one entry field per picker. Return in a field picks what it holds (and is not
// taken by the editor's Confirm); it never confirms.
class EntryFieldIconPickerHost : public FilterIconPickerHost {
  public:
    explicit EntryFieldIconPickerHost(FilterIconPickerHostDelegate* delegate) : delegate_(delegate) {}
    QWidget* symbolPickerView(const std::optional<QString>& initialSelection) override;
    QWidget* emojiPickerView(const std::optional<QString>& initialSelection) override;
    void updateSFSymbolSelection(const QString& name) override;
    void updateEmojiSelection(const QString& emoji) override;
    void commitPendingEmojiUsage() override {}

  private:
    FilterIconPickerHostDelegate* delegate_;
    class EntryField;
    QPointer<EntryField> symbolField_;
    QPointer<EntryField> emojiField_;
};

}  // namespace quenbrook
