/*
 * Grabs one key combination on the X root window over a connection it owns and emits activated for
 * each new press. Setting, suspending, resuming and keyboard changes all go through ungrab and
 * grab, which keep the X11 state, grabbed_ and the press filter in step. The socket notifier leads
 * to drainEvents, which passes key presses to the filter and mapping changes to scheduleRegrab. A
 * null x11_ means that there is no display to grab on. The modifier bits must not change while a
 * grab is held, because releasing it needs the same masks.
 */
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/XcbScreen.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>

namespace quenbrook::platform {

namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr xcb_keysym_t kSuperR = 0xffec;
// The error X gives for a grab that another client already holds.
constexpr std::uint8_t kBadAccess = 10;

QString errorName(std::uint8_t code) {
    switch (code) {
        case kBadAccess:
            return QStringLiteral("BadAccess");
        case 2:
            return QStringLiteral("BadValue");
        case 3:
            return QStringLiteral("BadWindow");
        default:
            return QStringLiteral("X error %1").arg(code);
    }
}

}  // namespace

// Owns the connection, the key symbols and the notifier, together with the record of what is
// grabbed, which ungrabAll needs to release it.
struct GlobalHotKey::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    std::uint8_t xkbFirstEvent = 0;
    bool xkb = false;
    std::unique_ptr<QSocketNotifier> notifier;

    // Modifier bits of this keyboard, read from its modifier map.
    std::uint16_t numLock = XCB_MOD_MASK_2;
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;

    // What is grabbed now.
    std::vector<xcb_keycode_t> keycodes;
    // Holds no lock bits; ungrabAll adds them again from lockVariants.
    std::uint16_t modifiers = 0;

    ~X11() {
        // The notifier watches the connection's descriptor and the symbols belong to the
        // connection, so both go before the disconnect closes it.
        notifier.reset();
        if (symbols) {
            xcb_key_symbols_free(symbols);
        }
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    // Call this only with nothing grabbed: it replaces numLock, and ungrabAll would then build
    // other masks than the ones grabbed.
    void reloadKeyboard() {
        if (symbols) {
            xcb_key_symbols_free(symbols);
        }
        symbols = xcb_key_symbols_alloc(connection);
        // Zero means not found. For numLock that is a usable answer, leaving two lock variants
        // instead of four. A zero alt or super would make the grab take the key without that
        // modifier, hence the fallbacks at the end.
        numLock = 0;
        alt = 0;
        super = 0;
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (reply) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int perModifier = reply->keycodes_per_modifier;
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    // The map is eight rows of perModifier keycodes: Shift, Lock, Control, then
                    // Mod1 to Mod5. With four per row, Mod4 is row 6, at indexes 24 to 27, and its
                    // bit is 1 << 6, or 0x40. A zero code is an unused slot.
                    const xcb_keycode_t code = codes[modifier * perModifier + i];
                    if (code == 0) {
                        continue;
                    }
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, 0);
                    const auto bit = std::uint16_t(1u << modifier);
                    if (sym == kNumLock) {
                        numLock |= bit;
                    } else if (sym == kAltL || sym == kAltR) {
                        alt |= bit;
                    } else if (sym == kSuperL || sym == kSuperR) {
                        super |= bit;
                    }
                }
            }
            std::free(reply);
        }
        // The usual places when the map does not say.
        if (!alt) {
            alt = XCB_MOD_MASK_1;
        }
        if (!super) {
            super = XCB_MOD_MASK_4;
        }
    }

    std::uint16_t maskFor(const HotKeyCombination& combination) const {
        std::uint16_t mask = 0;
        if (combination.modifiers & HotKeyCombination::Ctrl) {
            mask |= XCB_MOD_MASK_CONTROL;
        }
        if (combination.modifiers & HotKeyCombination::Alt) {
            mask |= alt;
        }
        if (combination.modifiers & HotKeyCombination::Super) {
            mask |= super;
        }
        if (combination.modifiers & HotKeyCombination::Shift) {
            mask |= XCB_MOD_MASK_SHIFT;
        }
        return mask;
    }

    // X compares a grab's modifiers exactly, so a grab of Ctrl alone would not fire with CapsLock
    // on. For Ctrl (0x04) with NumLock on 0x10, the variants give the masks 0x04, 0x06, 0x14 and
    // 0x16.
    std::vector<std::uint16_t> lockVariants() const {
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (numLock) {
            variants.push_back(numLock);
            variants.push_back(std::uint16_t(numLock | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    void ungrabAll() {
        for (xcb_keycode_t code : keycodes) {
            for (std::uint16_t variant : lockVariants()) {
                xcb_ungrab_key(connection, code, root, std::uint16_t(modifiers | variant));
            }
        }
        // The ungrab requests wait in xcb's buffer until flushed; without this the keys could stay
        // taken from other programs.
        xcb_flush(connection);
        keycodes.clear();
        modifiers = 0;
    }
};

GlobalHotKey::GlobalHotKey(QObject* parent)
    : GlobalHotKey(parent, QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {}

GlobalHotKey::GlobalHotKey(QObject* parent, bool nativeWayland)
    : QObject(parent), nativeWayland_(nativeWayland) {
    // An X grab (through XWayland) would see only the keys pressed while an X11 window has the focus,
    // never ours.
    if (nativeWayland_ || qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Each early return leaves x11_ null, which isAvailable reports and the other methods
        // check for.
        return;
    }
    auto x11 = std::make_unique<X11>();
    if (!XcbScreen::connect(&x11->connection, &x11->root)) {
        return;
    }

    // XKB: a held key repeats as presses only, and layout changes are announced.
    const xcb_query_extension_reply_t* xkbExtension = xcb_get_extension_data(x11->connection, &xcb_xkb_id);
    if (xkbExtension && xkbExtension->present) {
        // The server accepts other XKB requests only after the version has been agreed on. Without
        // XKB the hot key still works, with core mapping notifications alone.
        xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
            x11->connection,
            xcb_xkb_use_extension(x11->connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        if (use && use->supported) {
            x11->xkb = true;
            // All XKB events share this one event code, so drainEvents has to look further to tell
            // them apart.
            x11->xkbFirstEvent = xkbExtension->first_event;
            // The answer is dropped because the press filter copes with both forms of auto-repeat.
            std::free(xcb_xkb_per_client_flags_reply(
                x11->connection,
                xcb_xkb_per_client_flags(x11->connection, XCB_XKB_ID_USE_CORE_KBD,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
            const std::uint16_t events =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t mapParts = 0xff;
            xcb_xkb_select_events(x11->connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts,
                                  mapParts, nullptr);
        }
        std::free(use);
    }
    x11->reloadKeyboard();
    xcb_flush(x11->connection);
    x11->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x11->connection), QSocketNotifier::Read);
    connect(x11->notifier.get(), &QSocketNotifier::activated, this, &GlobalHotKey::drainEvents);
    x11_ = std::move(x11);
}

GlobalHotKey::~GlobalHotKey() {
    if (x11_) {
        x11_->ungrabAll();
    }
}

bool GlobalHotKey::setCombination(std::optional<HotKeyCombination> combination) {
    // The old grab goes first, so a refused combination leaves nothing grabbed. It is still kept
    // in combination_, and a later resume or keyboard change tries it again.
    ungrab();
    combination_ = combination;
    if (!combination_ || suspendCount_ > 0) {
        // With nothing to grab yet, the result only tells whether there is a display.
        return x11_ != nullptr;
    }
    return grab();
}

void GlobalHotKey::suspend() {
    // Only the outermost suspend releases the grab; combination_ stays for resume.
    if (suspendCount_++ == 0) {
        ungrab();
    }
}

void GlobalHotKey::resume() {
    // A resume without a matching suspend is ignored, so the count cannot go below zero.
    if (suspendCount_ == 0) {
        return;
    }
    if (--suspendCount_ == 0 && combination_) {
        // A refusal here reaches the caller only through grabFailed.
        grab();
    }
}

void GlobalHotKey::ungrab() {
    if (x11_) {
        x11_->ungrabAll();
    }
    grabbed_ = false;
    filter_.reset();
}

bool GlobalHotKey::grab() {
    // This comes before the check of x11_, which is null on Wayland too; the other way round, the
    // failure would go unreported.
    if (nativeWayland_ && combination_) {
        Q_EMIT grabFailed(HotKeyTable::displayText(*combination_),
                          QStringLiteral("global shortcuts cannot be grabbed on Wayland; bind the command "
                                         "`quenbrook` to a shortcut in the desktop's keyboard settings"));
        return false;
    }
    if (!x11_ || !combination_) {
        return false;
    }
    X11& x = *x11_;
    const QString name = HotKeyTable::displayText(*combination_);
    // One keysym can sit on several keys, so all its keycodes are grabbed. The list is allocated
    // by xcb, ends with XCB_NO_SYMBOL and may be null.
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(x.symbols, combination_->keysym);
    std::vector<xcb_keycode_t> codes;
    for (xcb_keycode_t* code = found; code && *code != XCB_NO_SYMBOL; ++code) {
        codes.push_back(*code);
    }
    std::free(found);
    if (codes.empty()) {
        Q_EMIT grabFailed(name, QStringLiteral("no key of this keyboard produces it"));
        return false;
    }
    const std::uint16_t modifiers = x.maskFor(*combination_);
    // All requests go out before the first is checked, which spares a round trip for each. Two
    // keycodes with four lock variants make eight requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : codes) {
        for (std::uint16_t variant : x.lockVariants()) {
            // The asynchronous modes keep keyboard and pointer events flowing while the grab is
            // active.
            cookies.push_back(xcb_grab_key_checked(x.connection, 1, x.root,
                                                   std::uint16_t(modifiers | variant), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // Recorded before the checks, because on a failure ungrabAll releases the grabs that did
    // succeed from these two fields.
    x.keycodes = codes;
    x.modifiers = modifiers;
    std::optional<std::uint8_t> failure;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
            // The first error is the one reported.
            failure = failure.value_or(error->error_code);
            std::free(error);
        }
    }
    if (failure) {
        // Half a grab would work with some lock states only; the combination is either ours or not.
        x.ungrabAll();
        grabbed_ = false;
        Q_EMIT grabFailed(name, errorName(*failure));
        return false;
    }
    grabbed_ = true;
    // Checking the requests may have read events into xcb's queue, where the socket does not show them.
    QMetaObject::invokeMethod(this, &GlobalHotKey::drainEvents, Qt::QueuedConnection);
    return true;
}

void GlobalHotKey::scheduleRegrab() {
    if (regrabPending_) {
        return;
    }
    // A layout switch arrives as several notifications; the grab is made again once, after them.
    regrabPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a change noticed from here on schedules another
            // round.
            regrabPending_ = false;
            if (!x11_) {
                return;
            }
            const bool wasGrabbed = grabbed_;
            // Must precede reloadKeyboard: the old grabs can only be released with the NumLock bit
            // they were made with.
            ungrab();
            x11_->reloadKeyboard();
            if (combination_ && suspendCount_ == 0) {
                grab();
            }
            // Also emitted when a held grab could not be made again, after grabFailed; isGrabbed()
            // tells the two cases apart.
            if (wasGrabbed || grabbed_) {
                Q_EMIT regrabbed();
            }
        },
        Qt::QueuedConnection);
}

void GlobalHotKey::drainEvents() {
    if (!x11_) {
        return;
    }
    X11& x = *x11_;
    // Activations are emitted after the loop, so a slot that changes the combination does not
    // alter the state the loop is reading.
    std::vector<quint32> activations;
    bool mappingChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection)) {
        // The top bit only marks events sent by another client, so it is masked off to compare the
        // type.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // The check of grabbed_ drops key events still queued from a grab that has since been
            // released.
            const bool ours =
                grabbed_ && std::find(x.keycodes.begin(), x.keycodes.end(), key->detail) != x.keycodes.end();
            if (ours && type == XCB_KEY_PRESS) {
                // Lock and pointer-button bits are left out: a state of 0x14, Ctrl with NumLock on
                // 0x10, is compared as 0x04.
                const std::uint16_t relevant =
                    key->state & std::uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | x.alt | x.super);
                if (relevant == x.modifiers && filter_.press(key->detail, key->time)) {
                    activations.push_back(key->time);
                }
            } else if (ours) {
                // Modifiers are not compared on a release, as they may be let go before the key;
                // skipping it would leave the filter believing the key is held.
                filter_.release(key->detail, key->time);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            mappingChanged = true;
        } else if (x.xkb && type == x.xkbFirstEvent) {
            // The XKB event's kind is its second byte.
            const std::uint8_t kind = reinterpret_cast<const std::uint8_t*>(event)[1];
            mappingChanged =
                mappingChanged || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
        }
        std::free(event);
    }
    if (mappingChanged) {
        scheduleRegrab();
    }
    for (quint32 time : activations) {
        Q_EMIT activated(time);
    }
}

}  // namespace quenbrook::platform
