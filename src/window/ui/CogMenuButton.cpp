/*
 * Builds a toolbar button whose drop-down menu passes commands on to the functions in
 * ProductMenuServices. The constructor fills in missing services and callbacks, then build() makes
 * the entries once, along with the shortcuts that the button itself carries. Each opening runs
 * updateBeforeShowing(), which draws pending symbols, reads the pause and logging settings and
 * picks plain or alternate entries from the modifiers. While the menu is open eventFilter() swaps
 * them as Alt goes down and up, and closing restores the plain set. setAlternates() needs the
 * entries made in build(), so build() has to run first.
 */
#include "window/ui/CogMenuButton.h"

#include "kit/SettingKeys.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "model/TrackingConstants.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "window/ui/ControlsBarIcon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStyleOptionToolButton>

namespace quenbrook {

namespace {

QIcon symbol(const char* name) {
    return QBFilterIconRenderer::symbolImageWithName(QString::fromLatin1(name), {});
}

// A title as a menu shows it: a single "&" would mark a mnemonic and disappear.
QString menuTitle(const char* value) {
    // Escaped after the lookup, so an ampersand that comes from the string table is doubled too:
    // "Community & Feedback" becomes "Community && Feedback".
    return platform::StringTable::text(value).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The title without the menu's escaping.
QString shownTitle(const QAction* action) {
    return action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Hooks may be unset, and calling an empty std::function would throw std::bad_function_call.
template <typename Fn>
void call(const Fn& fn) {
    if (fn) {
        fn();
    }
}

}  // namespace

CogMenuButton::CogMenuButton(std::shared_ptr<const ProductMenuServices> services, Confirm confirm,
                             std::function<Qt::KeyboardModifiers()> modifiers, QWidget* parent)
    : QToolButton(parent),
      services_(services ? std::move(services) : ProductMenuServices::shared()),
      confirm_(std::move(confirm)),
      modifiers_(std::move(modifiers)),
      menu_(new QMenu(this)) {
    // confirmClearList() calls confirm_ without a check, so an empty one is replaced here;
    // modifiers_ is filled in for updateBeforeShowing() for the same reason.
    if (!confirm_) {
        confirm_ = [](QWidget* window, const QString& message, const QString& informative,
                      const QString& first, const QString& second, std::function<void(bool)> answer) {
            MessageBoxPresenter().askWindowModal(window, message, informative, first, second,
                                                 std::move(answer));
        };
    }
    if (!modifiers_) {
        modifiers_ = [] { return QGuiApplication::queryKeyboardModifiers(); };
    }
    setObjectName(QStringLiteral("cogMenuButton"));
    setText(platform::StringTable::text("Menu"));
    setToolTip(platform::StringTable::text("Quenbrook Menu"));
    setAccessibleName(platform::StringTable::text("Menu"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    build();
    updateIcon();
    connect(menu_, &QMenu::aboutToShow, this, &CogMenuButton::updateBeforeShowing);
    // Closed, the menu is in its plain state again: the shortcut of "Settings..." works only while its
    // entry is visible.
    connect(menu_, &QMenu::aboutToHide, this, [this] { setAlternates(false); });
    // An open menu receives the key events in place of the button, so Alt has to be caught by
    // watching the menu.
    menu_->installEventFilter(this);
}

CogMenuButton::~CogMenuButton() = default;

// Settings are read through this at each use and not cached, so a value changed elsewhere shows at
// the next opening.
platform::UserDefaults& CogMenuButton::defaults() const {
    return services_->defaults ? *services_->defaults : platform::UserDefaults::standard();
}

void CogMenuButton::build() {
    // A plain pointer is enough for the handlers: services_ keeps the object alive as long as the
    // button, and the connections have the button as context. The hooks are looked up when an
    // entry is triggered, not here.
    const ProductMenuServices* services = services_.get();
    // A symbol name is only noted here and drawn at the first opening; null means no symbol. The
    // pointer is stored, not the text, so it must outlive the call, as a literal does.
    const auto add = [this](const char* title, const char* symbolName, std::function<void()> action) {
        QAction* entry = menu_->addAction(menuTitle(title));
        if (symbolName) {
            symbolsToDraw_.emplace_back(entry, symbolName);
        }
        connect(entry, &QAction::triggered, this, [action = std::move(action)] { call(action); });
        return entry;
    };

    add("Configure File Tracking...", "folder.badge.gearshape",
        [services] { call(services->showFileTrackingSettings); });
    add("Configure URL Tracking...", "link", [services] { call(services->showURLTrackingSettings); });
    add("Add URL", nullptr, [services] { call(services->showURLInput); });
    // Only flips the stored value; title and symbol follow in updateBeforeShowing() when the menu
    // opens again.
    pause_ = add("Pause Monitoring", "pause.fill",
                 [this] { defaults().set(kPauseMonitoringKey, !defaults().get(kPauseMonitoringKey)); });
    add("Clear List", "trash", [this] { confirmClearList(); });
    menu_->addSeparator();

    add("About Quenbrook", "info.circle", [services] { call(services->displayAbout); });
    settings_ = add("Settings...", "gearshape", [services] { call(services->showSettings); });
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    revealDatabase_ =
        add("Reveal Database Folder", nullptr, [services] { call(services->revealDatabaseFolder); });
    add("Check for Updates...", "arrow.triangle.2.circlepath",
        [services] { call(services->checkForUpdates); });
    menu_->addSeparator();

    QAction* manual = add("Open User Manual", "book", [this] { openManual(); });
    // Where "?" is Shift+/ (a US layout) the key arrives as Ctrl+Shift+?; where it needs no Shift, as
    // Ctrl+?. The first is the one the menu shows.
    manual->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Question)});

    // On Linux the integrations are the browser extensions alone: Hookmark, Alfred, LaunchBar,
    // DEVONthink and Safari do not exist here.
    QMenu* integrations = menu_->addMenu(platform::StringTable::text("Integrations"));
    const auto extension = [this, integrations, services](const char* title, const char* path,
                                                          SupportedBrowser::Browser browser) {
        QAction* entry = integrations->addAction(platform::StringTable::text(title));
        const QString pagePath = QString::fromUtf8(path);
        connect(entry, &QAction::triggered, this, [services, pagePath, browser] {
            if (services->openBrowserExtensionPage) {
                services->openBrowserExtensionPage(pagePath, browser);
            }
        });
    };
    extension("Chrome Extension\u2026", "Menu/Integration/Chrome", SupportedBrowser::Browser::chrome);
    extension("Firefox Extension\u2026", "Menu/Integration/Firefox", SupportedBrowser::Browser::firefox);

    support_ = add("Quenbrook Support", "lifepreserver", [services] {
        // The scheme is tested as well because a bare host name parses as a valid relative URL.
        const QUrl url(services->supportAddress, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && services->openURL) {
            services->openURL(url);
        }
    });
    // The work hangs on toggled below, so triggered gets an empty action, which call() skips.
    debugLog_ = add("Enable Debug Log", nullptr, {});
    debugLog_->setCheckable(true);
    connect(debugLog_, &QAction::toggled, this, [this](bool on) {
        if (defaults().get(kLoggingKey) != on) {
            defaults().set(kLoggingKey, on);
        }
    });
    community_ = add("Quenbrook Community & Feedback", "bubble.left.and.bubble.right", [services] {
        const QUrl url(services->communityAddress, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && services->openURL) {
            services->openURL(url);
        }
    });
    revealLogs_ = add("Reveal Debug Logs", nullptr, [services] { call(services->revealDebugLog); });
    add("Get Tips and News by Email\u2026", "envelope", [services] {
        // The two steps are independent: a missing tracking hook does not keep the page from
        // opening, nor the other way round.
        if (services->trackPageView) {
            services->trackPageView(QStringLiteral("Menu/Newsletter"));
        }
        if (services->newsletterURL && services->openURL) {
            services->openURL(services->newsletterURL(QStringLiteral("menu")));
        }
    });
    menu_->addSeparator();
    QAction* quit = add("Quit Quenbrook", "power", [services] { call(services->terminate); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The shortcuts live with the button, which sits in the window: a closed menu takes no keys. They
    // are the program's, not the window's: while the window shows, they also work from the program's
    // other windows that have the keyboard (an alert over the window, the settings), unless a modal
    // question blocks the window.
    for (QAction* action : {settings_, manual, quit}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
        addAction(action);
    }
    // Comes after the entries are made, since setAlternates() dereferences the six it swaps.
    setAlternates(false);
}

void CogMenuButton::updateBeforeShowing() {
    // std::exchange leaves the list empty, so the loop has work at the first opening only.
    for (const auto& [entry, symbolName] : std::exchange(symbolsToDraw_, {})) {
        entry->setIcon(menuTintedIcon(symbol(symbolName), menu_));
    }
    // Has to follow the loop, which gives this entry pause.fill as well: if monitoring is already
    // paused at the first opening, play.fill must be the icon set last.
    const bool paused = defaults().get(kPauseMonitoringKey);
    pause_->setText(platform::StringTable::text(paused ? "Resume Monitoring" : "Pause Monitoring"));
    pause_->setIcon(menuTintedIcon(symbol(paused ? "play.fill" : "pause.fill"), menu_));
    {
        // setChecked() would emit toggled as if the user had chosen the entry; here it only
        // displays the stored value.
        const QSignalBlocker blocker(debugLog_);
        debugLog_->setChecked(defaults().get(kLoggingKey));
    }
    // Covers Alt held down before the menu opened, whose first press eventFilter() did not see.
    setAlternates(modifiers_().testFlag(Qt::AltModifier));
}

// Pairs with opposite visibility: Settings and Reveal Database Folder, Support and Enable Debug
// Log, Community and Reveal Debug Logs. One of each pair shows at a time, so the menu keeps its
// number of visible entries.
void CogMenuButton::setAlternates(bool on) {
    alternates_ = on;
    settings_->setVisible(!on);
    revealDatabase_->setVisible(on);
    support_->setVisible(!on);
    debugLog_->setVisible(on);
    community_->setVisible(!on);
    revealLogs_->setVisible(on);
}

bool CogMenuButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_AltGr) {
            // A held key can repeat as release and press pairs, which would make the entries
            // flicker. Repeats are swallowed without a swap.
            if (!key->isAutoRepeat()) {
                setAlternates(event->type() == QEvent::KeyPress);
            }
            return true;  // the menu would otherwise close on Alt in some styles
        }
    }
    // Other keys go on unconsumed, so that arrows and Return still steer the menu.
    return QToolButton::eventFilter(watched, event);
}

void CogMenuButton::confirmClearList() {
    QWidget* window = services_->mainWindow ? services_->mainWindow() : nullptr;
    // The answer may come after this method has returned, even after the button is gone. The
    // callback therefore holds its own share of the services and does not capture this.
    std::shared_ptr<const ProductMenuServices> services = services_;
    confirm_(window, platform::StringTable::text("Clear the tracked items list?"),
             platform::StringTable::text("Favorites and flagged items will be kept. This cannot be undone."),
             platform::StringTable::text("Clear List"), platform::StringTable::text("Cancel"),
             [services](bool clear) {
                 if (clear && services->removeAllItems) {
                     services->removeAllItems();
                 }
             });
}

// The three steps check their hooks separately: without a manual URL the visit is still counted
// and the window still hidden. The stored fade setting is handed to the hide hook.
void CogMenuButton::openManual() {
    const ProductMenuServices& services = *services_;
    if (services.manualURL && services.openURL) {
        services.openURL(services.manualURL(QString()));
    }
    if (services.trackPageView) {
        services.trackPageView(QStringLiteral("Menu/UserManual"));
    }
    if (services.hideMainWindow) {
        services.hideMainWindow(defaults().get(kFadeOutKey));
    }
}

QAction* CogMenuButton::actionTitled(const QString& title) const {
    // Depth first, with an entry's own title compared before its submenu is searched:
    // "Integrations" gives the submenu's entry, an extension's title the one inside. The first
    // match wins. It is a std::function so that the lambda can call itself by name.
    const std::function<QAction*(const QMenu*)> find = [&](const QMenu* menu) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (shownTitle(action) == title) {
                return action;
            }
            if (action->menu()) {
                if (QAction* inner = find(action->menu())) {
                    return inner;
                }
            }
        }
        return nullptr;
    };
    return find(menu_);
}

void CogMenuButton::initStyleOption(QStyleOptionToolButton* option) const {
    // The base class sets the flag from the attached menu, so it has to run before the flag is
    // cleared. Only the painting changes; the menu still opens.
    QToolButton::initStyleOption(option);
    // A style sheet would hide the arrow too, but would also keep the palette the button had when it
    // was first shown: after a light/dark switch it would draw in the old colours.
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

void CogMenuButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateIcon();
    }
}

void CogMenuButton::updateIcon() {
    // Drawn in the palette's colour whenever it paints: a light/dark switch needs no new icon.
    setIcon(paletteTintedIcon(controlsBarSymbol(QString(kIconName)), this));
    setIconSize(controlsBarIconSize(QString(kIconName), kIconHeight));
}

}  // namespace quenbrook
