/*
 * Finds out which application owns the active X11 window and reports it by desktop entry ID. A
 * property change on the root window wakes the socket notifier, `drainEvents` empties the event
 * queue, and `read` fetches the window's properties and matches them against the installed desktop
 * entries. The outcome is kept as the last ID seen and whether the window was this process's own,
 * and signals go out when that differs. Without a display connection the object stays idle.
 * Replies can pull events off the socket, so each read that has a connection also queues another
 * drain.
 */
#include "platform/desktop/ActiveApplication.h"
#include "platform/desktop/XcbScreen.h"

#include "platform/files/RegularFile.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quenbrook::platform {

namespace {

// An empty field means the entry did not give that value or could not be read; the matching in
// `desktopEntryFor` relies on this.
struct DesktopEntry {
    QString id;
    QString startupWMClass;
    QString program;  // the first word of Exec
};

// How much of an entry is looked through. Every entry is read on the main thread whenever another
// application comes to the front: real ones hold a few kB (the largest, with every translation, some
// 100 kB), and the rest of a larger one is never read, so sixty entries of a megabyte cost no more
// than sixty of this size.
constexpr qint64 kMaximumEntryBytes = 256 * 1024;

// The [Desktop Entry] group's keys of interest; localised keys and other groups are skipped. Lines
// are looked at as bytes: only the two keys' values become text.
DesktopEntry readEntry(const QString& file, const QString& id) {
    DesktopEntry entry{id, {}, {}};
    // A regular file only: a named pipe or a huge file in an applications folder must not hold the
    // reader.
    const RegularFile::Read read = RegularFile::readStart(file, kMaximumEntryBytes);
    // An unreadable entry keeps its ID, so it can still be matched by file name and still hides
    // later entries with the same ID.
    if (!read.ok()) {
        return entry;
    }
    const QByteArrayView bytes(read.bytes);
    bool inMain = false;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        // The last line may lack a newline; `start` then moves past the end and the loop stops.
        if (end < 0) {
            end = bytes.size();
        }
        qsizetype first = start;
        while (first < end && (bytes[first] == ' ' || bytes[first] == '\t')) {
            ++first;
        }
        // Blank lines get a zero byte here, which the test below skips.
        const char lead = first < end ? bytes[first] : '\0';
        const qsizetype lineStart = start;
        start = end + 1;
        // Most lines are neither a heading nor one of the two keys: their first byte says so.
        if (lead != '[' && (!inMain || (lead != 'S' && lead != 'E'))) {
            continue;
        }
        const QByteArrayView line = bytes.sliced(lineStart, end - lineStart).trimmed();
        if (lead == '[') {
            inMain = line == QByteArrayView("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // A line without "=", or with nothing before it, has no key.
        if (eq <= 0) {
            continue;
        }
        const QByteArrayView key = line.first(eq).trimmed();
        const QString value = QString::fromUtf8(line.sliced(eq + 1)).trimmed();
        if (key == QByteArrayView("StartupWMClass")) {
            entry.startupWMClass = value;
        } else if (key == QByteArrayView("Exec")) {
            // With `env LANG=C "viewer" %U`, the first two words are passed over and `viewer` is
            // kept without its quotes.
            const QStringList words = value.split(u' ', Qt::SkipEmptyParts);
            for (const QString& w : words) {
                QString word = w;
                word.remove(u'"');
                // "env VAR=x program" starts the program, not env.
                if (word == QStringLiteral("env") || word.contains(u'=')) {
                    continue;
                }
                entry.program = word;
                break;
            }
        }
    }
    return entry;
}

// Every desktop entry, earlier folders first; an ID seen before hides later ones.
std::vector<DesktopEntry> allEntries() {
    std::vector<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString& folder : ActiveApplication::applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QString id = QDir(folder).relativeFilePath(file);
            // The ID comes from the path below the folder: "kde/viewer.desktop" becomes
            // "kde-viewer.desktop".
            id.replace(u'/', u'-');
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id);
            entries.push_back(readEntry(file, id));
        }
    }
    return entries;
}

// Needs an ID ending in ".desktop", which the name filter in `allEntries` ensures:
// "viewer.desktop" has 14 characters, less 8 leaves "viewer".
QString idStem(const QString& id) {
    return id.left(id.size() - int(qstrlen(".desktop")));
}

}  // namespace

// The order is the precedence: `allEntries` keeps the first entry with a given ID, so the user's
// own folder overrides the system ones. An unset and an empty XDG_DATA_DIRS both give the default
// pair.
QStringList ActiveApplication::applicationFolders() {
    QStringList folders{Paths::dataHome() + QStringLiteral("/applications")};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) {
        folders << d + QStringLiteral("/applications");
    }
    return folders;
}

// Tries the facts in four passes, from application ID to executable, and returns at the first hit,
// so a later pass matters only when the earlier ones found nothing. The entries are read from disk
// again on each call. An empty result means no entry matched.
QString ActiveApplication::desktopEntryFor(const WindowFacts& facts) {
    const std::vector<DesktopEntry> entries = allEntries();
    if (!facts.gtkApplicationId.isEmpty()) {
        for (const DesktopEntry& e : entries) {
            if (e.id == facts.gtkApplicationId + QStringLiteral(".desktop")) {
                return e.id;
            }
        }
    }
    // The name is the outer loop, so a class match in any entry wins over an instance match in an
    // earlier one. The comparison is exact, including case.
    for (const QString& name : {facts.wmClass, facts.wmInstance}) {
        if (name.isEmpty()) {
            continue;
        }
        for (const DesktopEntry& e : entries) {
            if (e.startupWMClass == name) {
                return e.id;
            }
        }
    }
    for (const QString& name : {facts.wmClass, facts.wmInstance}) {
        if (name.isEmpty()) {
            continue;
        }
        for (const DesktopEntry& e : entries) {
            // The file name counts only for entries that declare no class of their own; "Viewer"
            // then matches "viewer.desktop".
            if (e.startupWMClass.isEmpty() && idStem(e.id).compare(name, Qt::CaseInsensitive) == 0) {
                return e.id;
            }
        }
    }
    if (!facts.executable.isEmpty()) {
        const QString base = QFileInfo(facts.executable).fileName();
        for (const DesktopEntry& e : entries) {
            if (e.program.isEmpty()) {
                continue;
            }
            // Exec may hold a full path or a bare name: "viewer" matches the executable
            // "/usr/bin/viewer" by its last part.
            if (e.program == facts.executable || QFileInfo(e.program).fileName() == base) {
                return e.id;
            }
        }
    }
    return {};
}

// Owns the connection and the notifier watching its socket, and keeps the atoms looked up once at
// start.
struct ActiveApplication::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t gtkApplicationId = 0;
    xcb_atom_t wmPid = 0;
    xcb_atom_t utf8String = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11() {
        // The notifier goes first, because disconnecting closes the descriptor it watches.
        notifier.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    xcb_atom_t atom(const char* name) { return XcbScreen::atom(connection, name); }

    // Returns an empty array when the request fails, the property is missing or its type differs
    // from `type`. The length 1024 counts four-byte units, so at most 4096 bytes arrive. The reply
    // belongs to the caller and is freed here.
    QByteArray property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, prop, type, 0, 1024), nullptr);
        QByteArray bytes;
        if (reply && reply->type != XCB_NONE) {
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return bytes;
    }

    // Reads the first 32-bit value, or 0 if there is none. Callers take 0 as no window or no
    // process ID.
    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type) {
        const QByteArray bytes = property(window, prop, type);
        if (bytes.size() < 4) {
            return 0;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.constData(), 4);
        return value;
    }
};

// The instance is never deleted, so its destructor does not run at exit.
ActiveApplication& ActiveApplication::shared() {
    static ActiveApplication* instance = new ActiveApplication();
    return *instance;
}

ActiveApplication::ActiveApplication(QObject* parent)
    : QObject(parent), passingNone_(std::make_unique<QTimer>()) {
    passingNone_->setSingleShot(true);
    passingNone_->setInterval(kPassingNoneMilliseconds);
    connect(passingNone_.get(), &QTimer::timeout, this, [this] { read(true); });
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return;
    }
    auto x11 = std::make_unique<X11>();
    // On either early return `x11_` stays null, and `read` and `drainEvents` do nothing from then
    // on.
    if (!XcbScreen::connect(&x11->connection, &x11->root)) {
        return;
    }
    x11->activeWindow = x11->atom("_NET_ACTIVE_WINDOW");
    x11->gtkApplicationId = x11->atom("_GTK_APPLICATION_ID");
    x11->wmPid = x11->atom("_NET_WM_PID");
    x11->utf8String = x11->atom("UTF8_STRING");
    // Hear every change of the root's properties, among them the active window.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Events are selected before the first `refresh`, so a change that happens during that read
    // still arrives as an event.
    xcb_change_window_attributes(x11->connection, x11->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x11->connection);
    x11->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x11->connection), QSocketNotifier::Read);
    connect(x11->notifier.get(), &QSocketNotifier::activated, this, &ActiveApplication::drainEvents);
    x11_ = std::move(x11);
    refresh();
}

ActiveApplication::~ActiveApplication() = default;

void ActiveApplication::drainEvents() {
    if (!x11_) {
        return;
    }
    bool activeChanged = false;
    // The queue is emptied before reading, so a burst of changes costs one refresh. The mask 0x7f
    // drops the bit that marks events sent by another client.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x11_->connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            activeChanged = activeChanged || notify->atom == x11_->activeWindow;
        }
        std::free(event);
    }
    if (activeChanged) {
        refresh();
    }
}

void ActiveApplication::refresh() {
    read(false);
}

void ActiveApplication::read(bool noneLasted) {
    if (!x11_) {
        return;
    }
    X11& x = *x11_;
    const xcb_window_t window = x.cardinal(x.root, x.activeWindow, XCB_ATOM_WINDOW);
    // With no earlier state, or one that is already an empty ID and not own, there is nothing to
    // hold back and the None is taken at once.
    if (window == XCB_NONE && !noneLasted && lastActive_ && *lastActive_ != std::pair(QString(), false)) {
        // A None may be only the moment between two windows: it counts once it has lasted.
        if (!passingNone_->isActive()) {
            // A running timer is not restarted, so repeated Nones cannot extend the wait. When it
            // fires, `read(true)` looks again and accepts None if it is still there.
            passingNone_->start();
        }
        QMetaObject::invokeMethod(this, &ActiveApplication::drainEvents, Qt::QueuedConnection);
        return;
    }
    passingNone_->stop();
    QString id;
    bool own = false;
    if (window != XCB_NONE) {
        const std::uint32_t pid = x.cardinal(window, x.wmPid, XCB_ATOM_CARDINAL);
        // A window without a process ID reads as 0 and is never taken as own. Own windows skip the
        // entry lookup and keep an empty ID.
        own = pid != 0 && pid == std::uint32_t(::getpid());
        if (!own) {
            WindowFacts facts;
            facts.gtkApplicationId = QString::fromUtf8(x.property(window, x.gtkApplicationId, x.utf8String));
            // The property holds the instance, then the class, each ended by a zero byte:
            // "viewer\0Viewer\0" gives "viewer" and "Viewer".
            const QList<QByteArray> cls = x.property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
            facts.wmInstance = cls.size() > 0 ? QString::fromLocal8Bit(cls[0]) : QString();
            facts.wmClass = cls.size() > 1 ? QString::fromLocal8Bit(cls[1]) : QString();
            if (pid != 0) {
                // If the link cannot be read, the path is empty and matching by executable is
                // skipped.
                facts.executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            }
            id = desktopEntryFor(facts);
        }
    }
    // Replies may have brought events along; they are in xcb's queue now, not on the socket.
    activeIsOwn_ = own;
    // `current_` ignores own windows, while `lastActive_` includes them. Going from A to an own
    // window and back to A emits `activated` for both steps but `changed` for neither.
    const bool switched = !lastActive_ || *lastActive_ != std::pair(id, own);
    // Stored before the signals, so a slot that calls `refresh` compares against the new state.
    lastActive_ = std::pair(id, own);
    if (!own && id != current_) {
        current_ = id;
        Q_EMIT changed(current_);
    }
    if (switched) {
        Q_EMIT activated(id, own);
    }
    // Queued rather than called directly, so a further read starts from the event loop instead of
    // nesting in this one. It ends by itself once no change of the active window is waiting.
    QMetaObject::invokeMethod(this, &ActiveApplication::drainEvents, Qt::QueuedConnection);
}

}  // namespace quenbrook::platform
