#include "window/ui/HotKeyRecorderView.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QTimer>

namespace quenbrook {

using platform::HotKeyCombination;
using platform::HotKeyTable;
using platform::UserDefaults;

namespace {

HotKeyRecorderView::GrabSuspension& grabSuspension() {
    static HotKeyRecorderView::GrabSuspension suspension;
    return suspension;
}

// The editor reports its sequence only when a recording ends (a second after the last key); the
// recorder judges the first combination as soon as it was pressed.
class FirstCombinationEdit : public QKeySequenceEdit {
  public:
    using QKeySequenceEdit::QKeySequenceEdit;
    std::function<void()> pressed;
    // Inside a key press: an emptied sequence is the start of a new recording, not the clear button.
    bool inKeyPress = false;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        inKeyPress = true;
        QKeySequenceEdit::keyPressEvent(event);
        inKeyPress = false;
        if (pressed && !keySequence().isEmpty()) {
            pressed();
        }
    }
};

}  // namespace

void HotKeyRecorderView::setGrabSuspension(GrabSuspension suspension) {
    grabSuspension() = std::move(suspension);
}

HotKeyRecorderView::HotKeyRecorderView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new FirstCombinationEdit(this);
    editor->pressed = [this] { sequenceChanged(); };
    editor_ = editor;
    editor_->setObjectName(QStringLiteral("hotKeyRecorder"));
    editor_->setClearButtonEnabled(true);
    layout->addWidget(editor_);

    showStored();
    // Emptied outside a key press: the clear button. A key press empties the editor as a new recording
    // starts, and a lone modifier (the Alt of Alt+F4) leaves it empty: that keeps the stored key. A
    // non-empty sequence here is only the editor ending its recording, e.g. on losing the focus.
    connect(editor_, &QKeySequenceEdit::keySequenceChanged, this,
            [this, editor](const QKeySequence& sequence) {
                if (sequence.isEmpty() && !editor->inKeyPress) {
                    sequenceChanged();
                }
            });
    // The editor puts its own names back ("Meta") whenever it ends a recording.
    connect(editor_, &QKeySequenceEdit::editingFinished, this, [this] {
        if (!updating_ && !settlePending_) {
            showStored();
        }
    });
    connect(qApp, &QApplication::focusChanged, this, &HotKeyRecorderView::focusMoved);
    observation_ = UserDefaults::standard().observe(kHotKeyKey.key(), [this](const QVariant&) {
        if (!settlePending_) {
            showStored();
        }
    });
}

HotKeyRecorderView::~HotKeyRecorderView() {
    observation_.remove();
    if (suspended_ && grabSuspension().resume) {
        grabSuspension().resume();
    }
}

bool HotKeyRecorderView::isAcceptable(const HotKeyCombination& combination) {
    constexpr std::uint32_t kNeeded =
        HotKeyCombination::Ctrl | HotKeyCombination::Alt | HotKeyCombination::Super;
    return (combination.modifiers & kNeeded) != 0 ||
           (combination.modifiers == 0 && HotKeyTable::isFunctionKey(combination.keysym));
}

QString HotKeyRecorderView::shownText() const {
    const auto* line = editor_->findChild<QLineEdit*>();
    return line ? line->text() : QString();
}

void HotKeyRecorderView::sequenceChanged() {
    if (updating_ || settlePending_) {
        return;
    }
    // A key press first clears the editor and then records the key: judge once the press is over.
    settlePending_ = true;
    QTimer::singleShot(0, this, &HotKeyRecorderView::settle);
}

void HotKeyRecorderView::settle() {
    settlePending_ = false;
    const QKeySequence sequence = editor_->keySequence();
    UserDefaults& defaults = UserDefaults::standard();
    if (sequence.isEmpty()) {
        // The clear button.
        defaults.reset(kHotKeyKey);
        show(std::nullopt);
        return;
    }
    // The first combination ends the recording.
    const std::optional<HotKeyCombination> combination = HotKeyTable::combinationFromKey(sequence[0]);
    if (!combination || !isAcceptable(*combination)) {
        showStored();
        return;
    }
    const QVariantMap stored = HotKeyTable::storedFromCombination(*combination);
    defaults.set(kHotKeyKey, stored);
    show(combination);
    Q_EMIT recorded(stored);
}

void HotKeyRecorderView::showStored() {
    show(HotKeyTable::combinationFromStored(UserDefaults::standard().value(kHotKeyKey.key())));
}

void HotKeyRecorderView::show(const std::optional<HotKeyCombination>& combination) {
    updating_ = true;
    if (combination) {
        editor_->setKeySequence(QKeySequence(HotKeyTable::keyCombination(*combination)));
        shown_ = HotKeyTable::displayText(*combination);
    } else {
        editor_->clear();
        shown_.clear();
    }
    if (auto* line = editor_->findChild<QLineEdit*>()) {
        line->setText(shown_);
    }
    updating_ = false;
}

void HotKeyRecorderView::focusMoved() {
    QWidget* focus = QApplication::focusWidget();
    const bool focused = focus && (focus == editor_ || editor_->isAncestorOf(focus));
    if (focused == suspended_) {
        return;
    }
    suspended_ = focused;
    const GrabSuspension& suspension = grabSuspension();
    if (focused && suspension.suspend) {
        suspension.suspend();
    } else if (!focused && suspension.resume) {
        suspension.resume();
    }
    if (!focused) {
        showStored();
    }
}

}  // namespace quenbrook
