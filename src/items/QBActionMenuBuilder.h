#pragma once

#include "items/ActionMenu.h"
#include "platform/desktop/AppRegistry.h"

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

class FileItem;

// Builds the context menu of one or more items as a plain tree; a handler carries the entries out
// (QBItemActionsHandler). A builder lives while one menu is built; the Open With submenu is filled in
// later, on the main queue, after its applications were gathered on a global queue.
class QBActionMenuBuilder {
  public:
    // What the builder asks of the desktop; empty members take the program's own.
    struct Services {
        std::function<bool()> isPreviewPanelVisible;
        // The application that opens the file by default, or nothing.
        std::function<std::optional<QString>(const QString& path)> defaultApplicationForPath;
        // Every application that opens the file; nothing when none does.
        std::function<std::optional<QStringList>(const QString& path)> applicationsForPath;
        // The application's name and its icon as the desktop gives it: both read its entry (and the
        // icon a picture), so they are called on a worker, never on the main thread.
        std::function<QString(const QString& applicationID)> applicationName;
        std::function<platform::AppRegistry::IconSource(const QString& applicationID)> applicationIcon;
        // One dictionary per installed browser: "bundleIdentifier", "displayName".
        std::function<QVariantList()> installedBrowsers;
        std::function<std::optional<QString>()> defaultBrowserBundleIdentifier;
        std::function<std::optional<QString>(const QString& browserName)> bundleIdentifierFor;
        std::function<QIcon(const QString& folderPath)> folderIcon;
        // Whether sharing services exist; none do on this desktop.
        std::function<bool()> hasSharingServices;
    };
    static Services defaultServices();
    static void fillDefaults(Services& services);

    // The menu for the items, or null for none.
    static std::shared_ptr<ActionMenu> menuForFileItems(const std::vector<FileItem*>& items);
    static std::shared_ptr<ActionMenu> menuForFileItems(const std::vector<FileItem*>& items,
                                                        Services services);

    explicit QBActionMenuBuilder(Services services);

    std::shared_ptr<ActionMenu> buildMenu();

    ActionMenuEntry menuItemWithTitle(const QString& key, ItemAction action) const;
    ActionMenuEntry menuItemWithTitle(const QString& key, ItemAction action,
                                      ActionMenuEntry::Context context) const;
    // A formatted title: the key stays the entry's key.
    ActionMenuEntry menuItemWithFormat(const QString& key, const QVariantList& arguments,
                                       ItemAction action) const;
    ActionMenuEntry menuItemOpenWith(const QString& applicationID, const QString& name,
                                     const QIcon& icon) const;
    ActionMenuEntry buildOpenWithMenu();
    ActionMenuEntry buildOpenInBrowserMenu() const;
    ActionMenuEntry menuItemForCopyPaths() const;
    void addSharingOptionsToMenu(ActionMenu& menu) const;
    void addFlaggingOptionsToMenu(ActionMenu& menu) const;
    void addFavoriteOptionsToMenu(ActionMenu& menu) const;
    void addRemoveOptionsToMenu(ActionMenu& menu, bool hasFileItems, bool hasURLItems) const;
    void addExcludeOptionsToMenu(ActionMenu& menu) const;
    void addQuickLookToMenu(ActionMenu& menu) const;
    void addMoveToTrashToMenu(ActionMenu& menu) const;
    void addRenameIfOneFileIsSelected(ActionMenu& menu) const;
    ActionMenuEntry menuItemWithFoldersForPath(const QString& path, ItemAction action,
                                               const QString& key) const;
    std::optional<ActionMenuEntry> menuItemWithURLPathsForURL(const QString& address, ItemAction action,
                                                              const QString& key) const;

    // The applications common to all paths: the shared default first (or none), then the rest by name.
    struct OpenWithResult {
        std::optional<QString> defaultApplication;
        QStringList others;
    };
    // Their names and icons, read on the worker that gathered them (the entry shows them as they are).
    struct ApplicationLooks {
        QHash<QString, QString> names;
        QHash<QString, platform::AppRegistry::IconSource> icons;
    };
    static ApplicationLooks readApplicationLooks(const QStringList& identifiers, const Services& services);
    // The menu's icons are this many pixels wide at most (twice the size they are drawn at).
    static constexpr int kMenuIconPixels = 32;
    static OpenWithResult gatherOpenWith(const QStringList& paths, const Services& services);

    std::vector<FileItem*> fileItems;
    QStringList paths;     // full paths of the file items
    QStringList allPaths;  // full paths of every item, web pages included

  private:
    Services services_;
};

}  // namespace quenbrook
