#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace quenbrook {

class FileItem;

// What an entry of the item action menu asks its handler to do.
enum class ItemAction {
    None,
    OpenItem,
    ShowInFinder,
    Rename,
    CopyURL,
    CopyPaths,
    QuickLook,
    OpenWith,
    OpenInBrowser,
    Share,
    ExcludeFiles,
    ExcludeExtensions,
    ExcludeFolder,
    RemoveFiles,
    RemoveFolder,
    RemoveURLPrefix,
    MoveToTrash,
    Flag,
    Unflag,
    Favorite,
    Unfavorite,
};

// Modifier keys of an entry's shortcut, in the menu's own terms (Command shows as Ctrl, Option as Alt).
enum KeyModifier : unsigned { NoModifier = 0, CommandModifier = 0x100000, OptionModifier = 0x80000 };

class ActionMenu;

// One entry: a separator, or a titled entry with what its action needs.
struct ActionMenuEntry {
    using Context = std::variant<std::monostate, std::vector<FileItem*>, QString, QStringList>;

    bool isSeparator = false;
    QString titleKey;  // the string-table key (or the literal title of application and browser entries)
    QString title;     // what is shown
    ItemAction action = ItemAction::None;
    bool enabled = true;
    // The full paths the action works on.
    QStringList representedPaths;
    Context context;
    QString appIdentifier;            // Open With: the application's desktop ID
    QString browserBundleIdentifier;  // Open In: the browser's desktop ID
    QString keyEquivalent;            // "\n" Return, "\b" Backspace, or a letter
    unsigned modifiers = NoModifier;
    QIcon icon;
    std::shared_ptr<ActionMenu> submenu;

    static ActionMenuEntry separator() {
        ActionMenuEntry entry;
        entry.isSeparator = true;
        return entry;
    }
    const std::vector<FileItem*>* contextItems() const {
        return std::get_if<std::vector<FileItem*>>(&context);
    }
    const QString* contextText() const { return std::get_if<QString>(&context); }
    const QStringList* contextList() const { return std::get_if<QStringList>(&context); }
};

// A menu as a plain tree; rendered into a widget menu by the UI layer. A menu whose entries arrive
// later (Open With) tells its listener on the main queue.
class ActionMenu {
  public:
    std::vector<ActionMenuEntry> entries;

    // Runs after the entries were replaced (main thread).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    void notifyChanged() {
        if (listener_) {
            listener_();
        }
    }

    // The titles keys in order ("-" for a separator), for checks and logs.
    QStringList outline() const {
        QStringList out;
        for (const auto& entry : entries) {
            out << (entry.isSeparator ? QStringLiteral("-") : entry.titleKey);
        }
        return out;
    }
    const ActionMenuEntry* entryWithKey(const QString& key) const {
        for (const auto& entry : entries) {
            if (!entry.isSeparator && entry.titleKey == key) {
                return &entry;
            }
        }
        return nullptr;
    }

  private:
    std::function<void()> listener_;
};

}  // namespace quenbrook
