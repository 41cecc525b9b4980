/*
 * Chooses which icon pickers an editor gets and supplies the two built-in hosts. make tries the
 * registered factory, then the full pickers, then plain entry fields, so it does not return null.
 * Choices travel from a picker view to the delegate, and the editor's own choices come back
 * through the update methods, which set text without reporting it again. The entry fields call the
 * delegate through a raw pointer, so the delegate must outlive them.
 */
#include "filters/ui/FilterIconPickerHost.h"

#include "filters/ui/QBFilterIconPickerHostingController.h"
#include "platform/foundation/StringTable.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

// A function-local static is built on first use, so a factory can be registered during start-up
// whatever the order in which globals are built.
FilterIconPickerHost::Factory& factory() {
    static FilterIconPickerHost::Factory f;
    return f;
}

}  // namespace

void FilterIconPickerHost::setFactory(Factory f) {
    factory() = std::move(f);
}

namespace {

// The symbol and emoji pickers themselves, for an editor that takes their reports.
class PickerBridgeHost : public FilterIconPickerHost {
  public:
    explicit PickerBridgeHost(QBFilterIconPickerHostingControllerDelegate* delegate)
        : controller_(delegate) {}
    QWidget* symbolPickerView(const std::optional<QString>& initialSelection) override {
        return controller_.symbolPickerViewWithInitialSelection(initialSelection);
    }
    QWidget* emojiPickerView(const std::optional<QString>& initialSelection) override {
        return controller_.emojiPickerViewWithInitialSelection(initialSelection);
    }
    void updateSFSymbolSelection(const QString& name) override { controller_.updateSFSymbolSelection(name); }
    void updateEmojiSelection(const QString& emoji) override { controller_.updateEmojiSelection(emoji); }
    void commitPendingEmojiUsage() override { controller_.commitPendingEmojiUsage(); }

  private:
    QBFilterIconPickerHostingController controller_;
};

}  // namespace

std::unique_ptr<FilterIconPickerHost> FilterIconPickerHost::make(FilterIconPickerHostDelegate* delegate) {
    if (factory()) {
        // A factory may decline by returning null; the choice then goes on to the built-in hosts.
        if (auto host = factory()(delegate))
            return host;
    }
    // A cast across to another interface: it succeeds only if the delegate object implements that
    // one as well. A null delegate gives null here and ends up with the entry fields.
    if (auto* pickerDelegate = dynamic_cast<QBFilterIconPickerHostingControllerDelegate*>(delegate))
        return std::make_unique<PickerBridgeHost>(pickerDelegate);
    return std::make_unique<EntryFieldIconPickerHost>(delegate);
}

// A search-style field: it claims Return before any shortcut sees it, so Return picks and never
// confirms the editor.
class EntryFieldIconPickerHost::EntryField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which
                // keyPressEvent below turns into a pick.
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Emitted by hand with the base class skipped: QLineEdit can leave Return unaccepted,
            // and it would then travel up to the dialog and press its default button.
            Q_EMIT returnPressed();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

namespace {

// A template because EntryField is a private nested class, which a free function cannot name but
// can deduce. The layout makes the field a child of the page; the page has no parent, so whoever
// receives it must take it over.
template <class Field>
QWidget* makeEntryPage(Field* field, const QString& hint) {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(hint, page);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addStretch(1);
    return page;
}

}  // namespace

QWidget* EntryFieldIconPickerHost::symbolPickerView(const std::optional<QString>& initialSelection) {
    symbolField_ = new EntryField();
    symbolField_->setObjectName(QStringLiteral("symbolSearchField"));
    symbolField_->setPlaceholderText(platform::StringTable::text("Symbol name"));
    if (initialSelection)
        symbolField_->setText(*initialSelection);
    QPointer<EntryField> field = symbolField_;
    FilterIconPickerHostDelegate* delegate = delegate_;
    // Captures the delegate and not the host, so a field that outlives its host still reports
    // correctly.
    QObject::connect(symbolField_, &QLineEdit::returnPressed, symbolField_, [field, delegate] {
        if (field && delegate)
            delegate->filterSFSymbolPickerDidSelectSymbolName(field->text());
    });
    return makeEntryPage(symbolField_.data(),
                         QStringLiteral("Type the name of a theme symbol and press Return."));
}

QWidget* EntryFieldIconPickerHost::emojiPickerView(const std::optional<QString>& initialSelection) {
    emojiField_ = new EntryField();
    emojiField_->setObjectName(QStringLiteral("emojiSearchField"));
    emojiField_->setPlaceholderText(platform::StringTable::text("Emoji"));
    // With no initial selection the field stays empty and shows its placeholder.
    if (initialSelection)
        emojiField_->setText(*initialSelection);
    QPointer<EntryField> field = emojiField_;
    FilterIconPickerHostDelegate* delegate = delegate_;
    QObject::connect(emojiField_, &QLineEdit::returnPressed, emojiField_, [field, delegate] {
        if (field && delegate)
            delegate->filterEmojiPickerDidSelectEmoji(field->text());
    });
    return makeEntryPage(emojiField_.data(), QStringLiteral("Type an emoji and press Return."));
}

void EntryFieldIconPickerHost::updateSFSymbolSelection(const QString& name) {
    // Null before the view is made and after it is destroyed; the update is then dropped. setText
    // does not emit returnPressed, so the delegate hears nothing back.
    if (symbolField_)
        symbolField_->setText(name);
}

void EntryFieldIconPickerHost::updateEmojiSelection(const QString& emoji) {
    if (emojiField_)
        emojiField_->setText(emoji);
}

}  // namespace quenbrook
