#pragma once

#include "window/ProductMenuServices.h"

#include <QToolButton>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace quenbrook {

// The product menu in the main window's toolbar: the commands a tray program has no menu bar for.
// Its actions are made once and brought up to date each time the menu opens, so their shortcuts
// (Ctrl+, Ctrl+? Ctrl+Q) work before it was ever opened. Three entries have Alt alternates: the
// modifiers are read when the menu opens and Alt presses and releases swap them while it is open.
// Main thread only.
class CogMenuButton : public QToolButton {
    Q_OBJECT

  public:
    // Asks the clear-list question; `answer` gets true for "Clear List". `window` null: the program
    // has no main window, the question is application-modal.
    using Confirm = std::function<void(
        QWidget* window, const QString& message, const QString& informativeText, const QString& firstButton,
        const QString& secondButton, std::function<void(bool firstChosen)> answer)>;

    static constexpr QLatin1StringView kIconName{"quenbrook-menu-icon"};
    static constexpr int kIconHeight = 16;

    // Empty `services` take the registered ones; empty `confirm` the message-box presenter;
    // empty `modifiers` the keyboard's state as the window system reports it.
    explicit CogMenuButton(std::shared_ptr<const ProductMenuServices> services = {}, Confirm confirm = {},
                           std::function<Qt::KeyboardModifiers()> modifiers = {}, QWidget* parent = nullptr);
    // With the registered services, the message-box presenter and the keyboard's state.
    explicit CogMenuButton(QWidget* parent) : CogMenuButton({}, {}, {}, parent) {}
    ~CogMenuButton() override;

    QMenu* productMenu() const { return menu_; }
    // The entry with that title (the alternates included), or null.
    QAction* actionTitled(const QString& title) const;
    bool showsAlternates() const { return alternates_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Without the menu arrow: the symbol alone says there is a menu.
    void initStyleOption(QStyleOptionToolButton* option) const override;

  private:
    void build();
    void updateBeforeShowing();
    void setAlternates(bool on);
    void confirmClearList();
    void openManual();
    void updateIcon();
    platform::UserDefaults& defaults() const;

    std::shared_ptr<const ProductMenuServices> services_;
    Confirm confirm_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
    QMenu* menu_;
    bool alternates_ = false;

    QAction* pause_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* revealDatabase_ = nullptr;
    QAction* support_ = nullptr;
    QAction* debugLog_ = nullptr;
    QAction* community_ = nullptr;
    QAction* revealLogs_ = nullptr;
    // The entries' symbols, drawn once the menu first opens (the window's first show needs none).
    std::vector<std::pair<QAction*, const char*>> symbolsToDraw_;
};

}  // namespace quenbrook
