/*
 * Builds the context menu for a selection of files, links or both. menuForFileItems sorts the
 * selection's paths into the builder, then buildMenu picks one of three layouts and lets the add
 * methods append their entries, which copy the builder's paths as they are made. Two submenus are
 * finished later: a worker queue looks up applications and icons, and the main queue writes them
 * into the shared submenu and announces the change. Lookups of applications, browsers and the
 * preview panel go through the Services functions, so a caller can replace them one by one.
 */
#include "items/QBActionMenuBuilder.h"

#include "integrations/BrowserSupport.h"
#include "items/PreviewPanel.h"
#include "kit/StringUtils.h"
#include "model/FileItem.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/ThemeIconIndex.h"

#include <QCollator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace quenbrook {

using platform::AppRegistry;
using platform::DispatchQueue;
using platform::StringTable;

namespace {

bool lessCaseInsensitive(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// The content type by file name only: a file's bytes never decide what opens it.
QString contentTypeForPath(const QString& path) {
    // Folders are settled first, because matching by extension looks at the name alone: a folder
    // called photos.zip would otherwise get the type of an archive.
    const QFileInfo info(path);
    if (info.isDir()) {
        return QStringLiteral("inode/directory");
    }
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

}  // namespace

QBActionMenuBuilder::Services QBActionMenuBuilder::defaultServices() {
    Services services;
    fillDefaults(services);
    return services;
}

// Sets only the functions that are still empty, so a caller may supply a few and keep the defaults
// for the rest. The constructor runs this on every builder, which is why the other methods call
// services_ without testing for an empty function.
void QBActionMenuBuilder::fillDefaults(Services& s) {
    if (!s.isPreviewPanelVisible) {
        s.isPreviewPanelVisible = [] {
            auto panel = PreviewPanel::shared();
            return panel && panel->isVisible();
        };
    }
    if (!s.defaultApplicationForPath) {
        // An empty handler identifier becomes nullopt, which gatherOpenWith reads as "no opinion"
        // and not as a differing default.
        s.defaultApplicationForPath = [](const QString& path) -> std::optional<QString> {
            const QString id = AppRegistry::defaultHandlerForContentType(contentTypeForPath(path));
            return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        };
    }
    if (!s.applicationsForPath) {
        s.applicationsForPath = [](const QString& path) -> std::optional<QStringList> {
            QStringList ids;
            // The handler list may name an application more than once; only its first place is
            // kept, so the order of the list survives.
            for (const auto& app : AppRegistry::handlersForContentType(contentTypeForPath(path))) {
                if (!ids.contains(app.identifier)) {
                    ids << app.identifier;
                }
            }
            return ids.isEmpty() ? std::nullopt : std::optional<QStringList>(ids);
        };
    }
    if (!s.applicationName) {
        // Falls back to the identifier itself, so an entry has a text even when the application is
        // unknown or has no name.
        s.applicationName = [](const QString& id) {
            const auto app = AppRegistry::application(id);
            return app && !app->name.isEmpty() ? app->name : id;
        };
    }
    if (!s.applicationIcon) {
        s.applicationIcon = [](const QString& id) {
            return AppRegistry::iconSourceForApplication(id, kMenuIconPixels);
        };
    }
    if (!s.installedBrowsers) {
        s.installedBrowsers = [] { return BrowserSupport::getInstalledBrowserDictionaries(); };
    }
    if (!s.defaultBrowserBundleIdentifier) {
        s.defaultBrowserBundleIdentifier = [] { return BrowserSupport::defaultBrowserBundleIdentifier(); };
    }
    if (!s.bundleIdentifierFor) {
        s.bundleIdentifierFor = [](const QString& name) { return BrowserSupport::bundleIdentifierFor(name); };
    }
    if (!s.folderIcon) {
        s.folderIcon = [](const QString&) { return platform::ThemeIcons::icon(QStringLiteral("folder")); };
    }
    if (!s.hasSharingServices) {
        s.hasSharingServices = [] { return false; };
    }
}

std::shared_ptr<ActionMenu> QBActionMenuBuilder::menuForFileItems(const std::vector<FileItem*>& items) {
    return menuForFileItems(items, defaultServices());
}

// An item with a null path stays in fileItems but adds nothing to the path lists, so those can be
// shorter than the selection. Links go into allPaths only. With two files and one link, paths
// holds 2 and allPaths 3, provided all have a path.
std::shared_ptr<ActionMenu> QBActionMenuBuilder::menuForFileItems(const std::vector<FileItem*>& items,
                                                                  Services services) {
    QBActionMenuBuilder builder(std::move(services));
    builder.fileItems = items;
    for (FileItem* item : items) {
        const QString path = item->fullpath();
        if (path.isNull()) {
            continue;
        }
        builder.allPaths << path;
        if (!item->isURLItem()) {
            builder.paths << path;
        }
    }
    return builder.buildMenu();
}

QBActionMenuBuilder::QBActionMenuBuilder(Services services) : services_(std::move(services)) {
    fillDefaults(services_);
}

// Needs fileItems, paths and allPaths filled beforehand, since the entries copy them while they
// are created. An empty selection gives a null menu, not an empty one.
std::shared_ptr<ActionMenu> QBActionMenuBuilder::buildMenu() {
    if (fileItems.empty()) {
        return nullptr;
    }
    // The selection is not empty here, so at least one flag ends up true; the last of the three
    // layouts below is therefore the mixed one.
    bool hasFileItems = false;
    bool hasURLItems = false;
    for (FileItem* item : fileItems) {
        (item->isURLItem() ? hasURLItems : hasFileItems) = true;
    }
    auto menu = std::make_shared<ActionMenu>();
    auto& entries = menu->entries;
    // The link entries carry the items themselves, because representedPaths is taken from paths,
    // which leaves links out.
    const auto items = ActionMenuEntry::Context(fileItems);

    // This entry and the reveal entry below share one shortcut. That works because no layout
    // contains both: links alone get this one, any selection with a file gets the other.
    auto openURL = menuItemWithTitle(QStringLiteral("OPEN URL"), ItemAction::OpenItem, items);
    openURL.keyEquivalent = QStringLiteral("\n");
    openURL.modifiers = CommandModifier;
    auto reveal = menuItemWithTitle(QStringLiteral("SHOW IN FINDER"), ItemAction::ShowInFinder);
    reveal.keyEquivalent = QStringLiteral("\n");
    reveal.modifiers = CommandModifier;
    const auto copyURL = menuItemWithTitle(QStringLiteral("COPY URL"), ItemAction::CopyURL, items);

    if (!hasFileItems) {
        entries.push_back(openURL);
        addRenameIfOneFileIsSelected(*menu);
        entries.push_back(copyURL);
        addQuickLookToMenu(*menu);
        entries.push_back(buildOpenInBrowserMenu());
        entries.push_back(ActionMenuEntry::separator());
        addRemoveOptionsToMenu(*menu, hasFileItems, hasURLItems);
        entries.push_back(ActionMenuEntry::separator());
        entries.push_back(ActionMenuEntry::separator());
    } else if (!hasURLItems) {
        entries.push_back(reveal);
        addRenameIfOneFileIsSelected(*menu);
        entries.push_back(menuItemForCopyPaths());
        addQuickLookToMenu(*menu);
        entries.push_back(buildOpenWithMenu());
        addSharingOptionsToMenu(*menu);
        entries.push_back(ActionMenuEntry::separator());
        addExcludeOptionsToMenu(*menu);
        entries.push_back(ActionMenuEntry::separator());
        addRemoveOptionsToMenu(*menu, hasFileItems, hasURLItems);
        entries.push_back(ActionMenuEntry::separator());
        addMoveToTrashToMenu(*menu);
    } else {
        entries.push_back(reveal);
        entries.push_back(copyURL);
        entries.push_back(menuItemForCopyPaths());
        addQuickLookToMenu(*menu);
        entries.push_back(buildOpenWithMenu());
        entries.push_back(buildOpenInBrowserMenu());
        addSharingOptionsToMenu(*menu);
        entries.push_back(ActionMenuEntry::separator());
        addExcludeOptionsToMenu(*menu);
        entries.push_back(ActionMenuEntry::separator());
        addRemoveOptionsToMenu(*menu, hasFileItems, hasURLItems);
        entries.push_back(ActionMenuEntry::separator());
        addMoveToTrashToMenu(*menu);
    }
    // Both calls come after the layouts since they apply to links and files alike. Each puts its
    // own separator in front of what it adds.
    addFlaggingOptionsToMenu(*menu);
    addFavoriteOptionsToMenu(*menu);
    return menu;
}

ActionMenuEntry QBActionMenuBuilder::menuItemWithTitle(const QString& key, ItemAction action) const {
    return menuItemWithTitle(key, action, {});
}

// The base of the entries made here: the key is kept in titleKey and looked up for the title.
// Callers whose text is a name and not a key, such as a folder's, set title back to titleKey
// afterwards. The paths are copied, so later changes to the builder do not reach the entry.
ActionMenuEntry QBActionMenuBuilder::menuItemWithTitle(const QString& key, ItemAction action,
                                                       ActionMenuEntry::Context context) const {
    ActionMenuEntry entry;
    entry.titleKey = key;
    entry.title = StringTable::text(key);
    entry.action = action;
    entry.representedPaths = paths;
    entry.context = std::move(context);
    return entry;
}

// Builds the plain entry first and then replaces its title with the formatted one; titleKey keeps
// the unformatted key.
ActionMenuEntry QBActionMenuBuilder::menuItemWithFormat(const QString& key, const QVariantList& arguments,
                                                        ItemAction action) const {
    ActionMenuEntry entry = menuItemWithTitle(key, action);
    entry.title = StringTable::formatted(key, arguments);
    return entry;
}

void QBActionMenuBuilder::addRenameIfOneFileIsSelected(ActionMenu& menu) const {
    if (fileItems.size() != 1) {
        return;
    }
    auto entry = menuItemWithTitle(QStringLiteral("RENAME"), ItemAction::Rename);
    entry.keyEquivalent = QStringLiteral("k");
    entry.modifiers = CommandModifier;
    menu.entries.push_back(entry);
}

// The wording follows the number of file paths, not of selected items: one file beside three links
// still gets the singular. No path at all gets the plural.
ActionMenuEntry QBActionMenuBuilder::menuItemForCopyPaths() const {
    return menuItemWithTitle(paths.size() == 1 ? QStringLiteral("COPY PATH TO CLIPBOARD")
                                               : QStringLiteral("COPY PATHS TO CLIPBOARD"),
                             ItemAction::CopyPaths);
}

// Asked once while the menu is built; a panel opened or closed later does not change this menu.
void QBActionMenuBuilder::addQuickLookToMenu(ActionMenu& menu) const {
    if (services_.isPreviewPanelVisible()) {
        return;
    }
    menu.entries.push_back(menuItemWithTitle(QStringLiteral("QUICKLOOK"), ItemAction::QuickLook));
}

void QBActionMenuBuilder::addSharingOptionsToMenu(ActionMenu& menu) const {
    // No sharing services exist on this desktop; the entry stays out.
    if (paths.isEmpty() || !services_.hasSharingServices()) {
        return;
    }
    auto entry = menuItemWithTitle(QStringLiteral("SHARE"), ItemAction::Share);
    entry.submenu = std::make_shared<ActionMenu>();
    menu.entries.push_back(entry);
}

// Counts file paths only, so two files and a link are announced as 2 files. The removal entry uses
// the same key without a modifier, so the modifier is what separates trashing files from removing
// them.
void QBActionMenuBuilder::addMoveToTrashToMenu(ActionMenu& menu) const {
    auto entry = paths.size() == 1
                     ? menuItemWithTitle(QStringLiteral("MOVE TO TRASH"), ItemAction::MoveToTrash)
                     : menuItemWithFormat(QStringLiteral("MOVE %lu FILES TO TRASH"), {paths.size()},
                                          ItemAction::MoveToTrash);
    entry.keyEquivalent = QStringLiteral("\b");
    entry.modifiers = CommandModifier;
    menu.entries.push_back(entry);
}

// Works on the files of the selection and ignores links. buildMenu calls it only for layouts with
// at least one file, so the empty name below is a fallback for a direct call without files.
void QBActionMenuBuilder::addExcludeOptionsToMenu(ActionMenu& menu) const {
    std::vector<FileItem*> files;
    for (FileItem* item : fileItems) {
        if (!item->isURLItem()) {
            files.push_back(item);
        }
    }
    const auto n = static_cast<qsizetype>(files.size());
    if (n < 2) {
        menu.entries.push_back(menuItemWithFormat(QStringLiteral("EXCLUDE %@"),
                                                  {files.empty() ? QString() : files.back()->filename()},
                                                  ItemAction::ExcludeFiles));
    } else {
        menu.entries.push_back(
            menuItemWithFormat(QStringLiteral("EXCLUDE %lu FILES"), {n}, ItemAction::ExcludeFiles));
    }

    // Lower-casing before the insert makes JPG and jpg one extension. Files without an extension
    // leave an empty string in the set, which is taken out so that it is neither counted nor
    // excluded.
    QSet<QString> extensionSet;
    for (FileItem* item : files) {
        extensionSet.insert(item->extension().toLower());
    }
    extensionSet.remove(QString());
    QStringList extensions(extensionSet.begin(), extensionSet.end());
    // A QSet has no defined order, so the list is sorted to give the same title for the same
    // selection.
    std::sort(extensions.begin(), extensions.end(), lessCaseInsensitive);
    if (!extensions.isEmpty()) {
        ActionMenuEntry entry;
        if (extensions.size() < 2) {
            entry = menuItemWithFormat(QStringLiteral("EXCLUDE EXTENSION '%@'"), {extensions.back()},
                                       ItemAction::ExcludeExtensions);
        } else {
            // For a.png, b.PNG and c.jpg the count is 2 and the joined list is "jpg,png".
            entry = menuItemWithFormat(
                QStringLiteral("EXCLUDE %lu EXTENSIONS (%@)"),
                {extensions.size(), zm_truncateToLength(extensions.join(QLatin1Char(',')), 19)},
                ItemAction::ExcludeExtensions);
        }
        // The action gets the full list here, also when the title shows only part of it.
        entry.context = extensions;
        menu.entries.push_back(entry);
    }
    // One file is enough even when links are selected beside it. As links are not in paths, its
    // last element is that file's path; the list is empty if the file has none.
    if (n == 1 && !paths.isEmpty()) {
        menu.entries.push_back(menuItemWithFoldersForPath(paths.back(), ItemAction::ExcludeFolder,
                                                          QStringLiteral("EXCLUDE FOLDER")));
    }
}

// Unlike the exclude and trash entries, this one covers the whole selection, so n counts links as
// well: one file and two links give 3.
void QBActionMenuBuilder::addRemoveOptionsToMenu(ActionMenu& menu, bool hasFileItems,
                                                 bool hasURLItems) const {
    const auto n = static_cast<qsizetype>(fileItems.size());
    auto entry = n < 2 ? menuItemWithFormat(QStringLiteral("REMOVE %@"), {fileItems.back()->displayName()},
                                            ItemAction::RemoveFiles)
                       : menuItemWithFormat(QStringLiteral("REMOVE %lu FILES"), {n}, ItemAction::RemoveFiles);
    // Replaces the default paths, which lack the links; without this the entry would not carry the
    // paths of selected links.
    entry.representedPaths = allPaths;
    entry.keyEquivalent = QStringLiteral("\b");
    entry.modifiers = NoModifier;
    menu.entries.push_back(entry);
    // With a single item only one of the two flags can be true, so either the folder entry or the
    // site entry may follow, never both.
    if (hasFileItems && n == 1 && !paths.isEmpty()) {
        menu.entries.push_back(menuItemWithFoldersForPath(paths.back(), ItemAction::RemoveFolder,
                                                          QStringLiteral("REMOVE ALL FILES IN")));
    }
    if (hasURLItems && n == 1 && !fileItems.front()->sourceURL().isNull()) {
        // No entry is added when the address has no host or no path to cut prefixes from.
        if (auto site =
                menuItemWithURLPathsForURL(fileItems.front()->sourceURL(), ItemAction::RemoveURLPrefix,
                                           QStringLiteral("REMOVE ALL URLS FROM"))) {
            menu.entries.push_back(*site);
        }
    }
}

// A single item gets neither a flag entry nor the separator. In a larger selection that mixes
// flagged and unflagged items both entries appear, and both carry all the selected items, not just
// those whose flag would change.
void QBActionMenuBuilder::addFlaggingOptionsToMenu(ActionMenu& menu) const {
    if (fileItems.size() == 1) {
        return;
    }
    bool anyFlagged = false;
    bool anyUnflagged = false;
    for (FileItem* item : fileItems) {
        (item->flaggedValue() ? anyFlagged : anyUnflagged) = true;
    }
    menu.entries.push_back(ActionMenuEntry::separator());
    if (anyFlagged) {
        auto entry = menuItemWithTitle(QStringLiteral("REMOVE FLAG"), ItemAction::Unflag, fileItems);
        entry.keyEquivalent = QStringLiteral("f");
        entry.modifiers = CommandModifier | OptionModifier;
        menu.entries.push_back(entry);
    }
    if (anyUnflagged) {
        auto entry = menuItemWithTitle(QStringLiteral("SET FLAG"), ItemAction::Flag, fileItems);
        entry.keyEquivalent = QStringLiteral("f");
        entry.modifiers = CommandModifier;
        menu.entries.push_back(entry);
    }
}

// Offered for a single item too, unlike the flag entries. A selection with favorites and other
// items gets both entries, each with the whole selection as its context.
void QBActionMenuBuilder::addFavoriteOptionsToMenu(ActionMenu& menu) const {
    bool anyFavorite = false;
    bool anyOther = false;
    for (FileItem* item : fileItems) {
        (item->isFavoriteValue() ? anyFavorite : anyOther) = true;
    }
    menu.entries.push_back(ActionMenuEntry::separator());
    if (anyFavorite) {
        auto entry =
            menuItemWithTitle(QStringLiteral("REMOVE FROM FAVORITES"), ItemAction::Unfavorite, fileItems);
        entry.keyEquivalent = QStringLiteral("s");
        entry.modifiers = CommandModifier | OptionModifier;
        menu.entries.push_back(entry);
    }
    if (anyOther) {
        auto entry = menuItemWithTitle(QStringLiteral("ADD TO FAVORITES"), ItemAction::Favorite, fileItems);
        entry.keyEquivalent = QStringLiteral("s");
        entry.modifiers = CommandModifier;
        menu.entries.push_back(entry);
    }
}

// Lists the folders around a path from the innermost outwards. For /data/photos/a.jpg the entries
// are "photos" with /data/photos and "data" with /data; the root has only one character and ends
// the loop, so it is never offered. A bare file name has the folder "." and gives an entry without
// a submenu.
ActionMenuEntry QBActionMenuBuilder::menuItemWithFoldersForPath(const QString& path, ItemAction action,
                                                                const QString& key) const {
    ActionMenuEntry entry = menuItemWithTitle(key, ItemAction::None);
    entry.title = StringTable::text(StringTable::text(key));
    auto submenu = std::make_shared<ActionMenu>();
    QString folder = QFileInfo(path).path();
    while (folder.size() >= 2) {
        auto sub = menuItemWithTitle(QFileInfo(folder).fileName(), action, folder);
        // The folder's name is shown as it is; otherwise a folder named like a key of the string
        // table would appear translated.
        sub.title = sub.titleKey;
        sub.icon = services_.folderIcon(folder);
        submenu->entries.push_back(sub);
        const QString parent = QFileInfo(folder).path();
        // A folder that is its own parent would keep the loop running forever.
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    if (!submenu->entries.empty()) {
        entry.submenu = submenu;
    }
    return entry;
}

// Offers the folders of an address as prefixes, deepest first. A path of /a/b/c.html gives the
// prefixes ending in /a/b/ and /a/ and then the whole site. An address that ends right after its
// host, or goes straight on to a query, has no path and gives nullopt.
std::optional<ActionMenuEntry> QBActionMenuBuilder::menuItemWithURLPathsForURL(const QString& address,
                                                                               ItemAction action,
                                                                               const QString& key) const {
    // QUrl serves to reject unusable addresses and to supply the host for display; no prefix is
    // taken from it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    // Prefixes are cut from the stored text itself, so they match it whatever QUrl would normalise
    // (an upper-case host, escapes).
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) {
        return std::nullopt;
    }
    qsizetype authorityEnd = address.size();
    // The host part ends at whichever of the three characters comes first. The search starts 3
    // past schemeEnd so that the slashes of "://" do not count.
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(stop, schemeEnd + 3);
        if (at >= 0) {
            authorityEnd = std::min(authorityEnd, at);
        }
    }
    // The path stops before a query or fragment, so a slash inside those is not mistaken for a
    // folder.
    qsizetype pathEnd = address.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(stop, authorityEnd);
        if (at >= 0) {
            pathEnd = std::min(pathEnd, at);
        }
    }
    const QString base = address.left(authorityEnd);
    QString path = address.mid(authorityEnd, pathEnd - authorityEnd);
    // Without this cut a path such as /a/b/ would yield itself as the first prefix; with it the
    // list begins at /a/. A lone slash is kept, so that the site's root address still gets its one
    // entry.
    if (path.endsWith(QLatin1Char('/')) && path.size() > 1) {
        path.chop(1);
    }
    auto submenu = std::make_shared<ActionMenu>();
    while (!path.isEmpty()) {
        // Each round drops the last segment and ends the rest with a slash: /a/b/c.html becomes
        // /a/b/. The closing slash keeps the prefix /a/b/ from also matching /a/bc.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        const QString prefix = base + path;
        // The entry for the whole site shows just the host, but its context is still the full
        // prefix with the scheme.
        auto sub = menuItemWithTitle(path == QLatin1String("/") ? url.host() : prefix, action, prefix);
        sub.title = sub.titleKey;
        submenu->entries.push_back(sub);
        if (path == QLatin1String("/")) {
            break;
        }
        path.chop(1);  // the next round takes this folder's parent
    }
    if (submenu->entries.empty()) {
        return std::nullopt;
    }
    ActionMenuEntry entry = menuItemWithTitle(key, ItemAction::None);
    entry.title = StringTable::text(StringTable::text(key));
    entry.submenu = submenu;
    return entry;
}

ActionMenuEntry QBActionMenuBuilder::menuItemOpenWith(const QString& applicationID, const QString& name,
                                                      const QIcon& icon) const {
    ActionMenuEntry entry = menuItemWithTitle(name, ItemAction::OpenWith);
    entry.title = entry.titleKey;
    entry.appIdentifier = applicationID;
    entry.icon = icon;
    return entry;
}

// Reads names and icon sources for the given identifiers, each identifier once. Both callers run
// it on a worker and turn the sources into icons only back on the main queue. It accepts Services
// with missing functions: the name is then the identifier and the icon is left out.
QBActionMenuBuilder::ApplicationLooks QBActionMenuBuilder::readApplicationLooks(
    const QStringList& identifiers, const Services& services) {
    ApplicationLooks looks;
    for (const QString& id : identifiers) {
        if (looks.names.contains(id)) {
            continue;
        }
        looks.names.insert(id, services.applicationName ? services.applicationName(id) : id);
        if (services.applicationIcon) {
            looks.icons.insert(id, services.applicationIcon(id));
        }
    }
    return looks;
}

// Finds the default application shared by all paths and the applications able to open every one of
// them. A path for which a lookup returns nullopt is passed over and rules nothing out. It is
// static and works on its arguments alone, so it can run on a worker after the builder is gone.
QBActionMenuBuilder::OpenWithResult QBActionMenuBuilder::gatherOpenWith(const QStringList& paths,
                                                                        const Services& services) {
    std::optional<QString> candidate;
    bool followDefault = true;
    std::optional<QStringList> common;
    bool followCommon = true;
    for (const QString& path : paths) {
        if (!followDefault && !followCommon) {
            break;
        }
        if (followDefault) {
            if (auto app = services.defaultApplicationForPath(path)) {
                if (!candidate) {
                    candidate = app;
                } else if (*candidate != *app) {
                    // Clearing the candidate is not enough: without the flag, the next path would
                    // set a new one. Defaults A, B, B must give none, not B.
                    candidate.reset();
                    followDefault = false;
                }
            }
        }
        if (followCommon) {
            if (auto apps = services.applicationsForPath(path)) {
                if (!common) {
                    common = apps;
                } else {
                    // Intersects while keeping the order of the first path's list: A, B, C with C,
                    // B leaves B, C.
                    QStringList kept;
                    for (const QString& id : *common) {
                        if (apps->contains(id)) {
                            kept << id;
                        }
                    }
                    common = kept;
                }
                if (common->isEmpty()) {
                    // The flag keeps a later path from starting a fresh list once the intersection
                    // has become empty.
                    common.reset();
                    followCommon = false;
                }
            }
        }
    }
    OpenWithResult result;
    result.defaultApplication = candidate;
    if (common) {
        QStringList others = *common;
        if (candidate) {
            // The default application gets its own place at the top of the submenu, so it must not
            // be listed a second time.
            others.removeAll(*candidate);
        }
        // Names are fetched once per application before sorting, not in every comparison. Equal
        // names keep their earlier order.
        std::vector<std::pair<QString, QString>> named;
        for (const QString& id : others) {
            named.emplace_back(services.applicationName(id), id);
        }
        std::stable_sort(named.begin(), named.end(),
                         [](const auto& a, const auto& b) { return lessCaseInsensitive(a.first, b.first); });
        for (const auto& [name, id] : named) {
            result.others << id;
        }
    }
    return result;
}

// Returns at once with a disabled placeholder in the submenu. The returned entry is copied into
// the menu, but every copy points to the same submenu, so filling that one later reaches the menu.
// The captured pointer also keeps the submenu alive if the menu is dropped meanwhile.
ActionMenuEntry QBActionMenuBuilder::buildOpenWithMenu() {
    ActionMenuEntry entry = menuItemWithTitle(QStringLiteral("OPEN WITH"), ItemAction::None);
    auto submenu = std::make_shared<ActionMenu>();
    ActionMenuEntry gathering = menuItemWithTitle(QStringLiteral("GATHERING INFO"), ItemAction::None);
    gathering.enabled = false;
    submenu->entries.push_back(gathering);
    entry.submenu = submenu;

    // The gathering keeps what it needs (not the builder, which is gone by then).
    auto services = services_;
    const QStringList filePaths = paths;
    const QStringList represented = paths;
    DispatchQueue::global().async([submenu, services, filePaths, represented] {
        auto result = gatherOpenWith(filePaths, services);
        QStringList shown = result.others;
        if (result.defaultApplication) {
            shown.prepend(*result.defaultApplication);
        }
        // The entries' names and icons are read here too: an entry or an icon file may take long.
        auto looks = readApplicationLooks(shown, services);
        // The worker only carries the submenu pointer along; its entries are changed on the main
        // queue, where the menu can be read without a lock.
        DispatchQueue::main().async([submenu, services, represented, result, looks] {
            QBActionMenuBuilder builder(services);
            // Has to be set before entryFor runs, because each entry copies its paths from the
            // builder; without it the applications would get no files to open.
            builder.paths = represented;
            const auto entryFor = [&](const QString& id) {
                return builder.menuItemOpenWith(id, looks.names.value(id, id),
                                                AppRegistry::iconFromSource(looks.icons.value(id)));
            };
            // Removes the placeholder even when no application was found, which leaves the submenu
            // empty.
            submenu->entries.clear();
            if (result.defaultApplication) {
                submenu->entries.push_back(entryFor(*result.defaultApplication));
                if (!result.others.isEmpty()) {
                    submenu->entries.push_back(ActionMenuEntry::separator());
                }
            }
            for (const QString& id : result.others) {
                submenu->entries.push_back(entryFor(id));
            }
            // Comes after the last entry, so that a listener sees the finished list.
            submenu->notifyChanged();
        });
    });
    return entry;
}

ActionMenuEntry QBActionMenuBuilder::buildOpenInBrowserMenu() const {
    ActionMenuEntry entry = menuItemWithTitle(QStringLiteral("OPEN IN..."), ItemAction::None);
    auto submenu = std::make_shared<ActionMenu>();
    entry.submenu = submenu;
    const QVariantList browsers = services_.installedBrowsers();
    if (browsers.isEmpty()) {
        auto none = menuItemWithTitle(QStringLiteral("NO BROWSERS FOUND"), ItemAction::None);
        none.enabled = false;
        submenu->entries.push_back(none);
        return entry;
    }
    // Identifiers of the installed browsers, used to tell whether the one a link came from can
    // still be offered.
    QSet<QString> installed;
    for (const QVariant& browser : browsers) {
        installed.insert(browser.toMap().value(QStringLiteral("bundleIdentifier")).toString());
    }
    const std::optional<QString> defaultBrowser = services_.defaultBrowserBundleIdentifier();
    QSet<QString> used;
    bool undecided = false;
    for (FileItem* item : fileItems) {
        if (!item->isURLItem()) {
            continue;
        }
        // Each link votes for the browser it came from if that is installed, otherwise for the
        // default browser. Only when there is no default either does the selection count as
        // undecided.
        const QString name = item->sourceApplicationName();
        std::optional<QString> id = name.isEmpty() ? std::nullopt : services_.bundleIdentifierFor(name);
        if (id && installed.contains(*id)) {
            used.insert(*id);
        } else if (defaultBrowser) {
            used.insert(*defaultBrowser);
        } else {
            undecided = true;
        }
    }
    std::optional<QString> preferred;
    // Undecided implies that defaultBrowser is empty, so no browser is preferred and the list is
    // sorted by name alone. Otherwise, links that all point to one browser put that one first,
    // while links from two different browsers fall back to the default.
    if (undecided) {
        preferred = defaultBrowser;
    } else if (used.size() == 1) {
        preferred = *used.begin();
    } else {
        preferred = defaultBrowser;
    }
    std::vector<QVariantMap> sorted;
    for (const QVariant& browser : browsers) {
        sorted.push_back(browser.toMap());
    }
    const QString bundleKey = QStringLiteral("bundleIdentifier");
    const QString nameKey = QStringLiteral("displayName");
    // The preferred browser sorts before all others; the rest follow by name without regard to
    // case.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QVariantMap& a, const QVariantMap& b) {
        const bool aPreferred = preferred && a.value(bundleKey).toString() == *preferred;
        const bool bPreferred = preferred && b.value(bundleKey).toString() == *preferred;
        if (aPreferred != bPreferred) {
            return aPreferred;
        }
        return lessCaseInsensitive(a.value(nameKey).toString(), b.value(nameKey).toString());
    });
    for (const QVariantMap& browser : sorted) {
        const QString id = browser.value(bundleKey).toString();
        auto item =
            menuItemWithTitle(browser.value(nameKey).toString(), ItemAction::OpenInBrowser, fileItems);
        item.title = StringTable::text(item.titleKey);
        item.browserBundleIdentifier = id;
        submenu->entries.push_back(item);
        // A size of 1 means the entry just added is the first, so the separator sets the preferred
        // browser apart from the others. It is left out for a single browser, and also when the
        // preferred one is not in the list.
        if (sorted.size() > 1 && preferred && id == *preferred && submenu->entries.size() == 1) {
            submenu->entries.push_back(ActionMenuEntry::separator());
        }
    }
    // The browsers' icons come from their entries and files: read on a worker, then set.
    QStringList ids;
    // Separators have no browser identifier and are skipped.
    for (const ActionMenuEntry& item : submenu->entries) {
        if (!item.browserBundleIdentifier.isEmpty()) {
            ids << item.browserBundleIdentifier;
        }
    }
    // Takes copies of the services and the submenu pointer, since the builder may be gone when the
    // worker runs. Until the icons arrive the submenu is already usable, with names only.
    DispatchQueue::global().async([submenu, services = services_, ids] {
        auto looks = readApplicationLooks(ids, services);
        DispatchQueue::main().async([submenu, looks] {
            bool changed = false;
            for (ActionMenuEntry& item : submenu->entries) {
                // Entries are matched by identifier and not by position, as the separator shifts
                // the positions against ids.
                const auto found = looks.icons.constFind(item.browserBundleIdentifier);
                if (!item.browserBundleIdentifier.isEmpty() && found != looks.icons.constEnd()) {
                    item.icon = AppRegistry::iconFromSource(*found);
                    changed = changed || !item.icon.isNull();
                }
            }
            // Listeners are told only if at least one icon was really loaded, which spares the
            // menu a needless rebuild.
            if (changed) {
                submenu->notifyChanged();
            }
        });
    });
    return entry;
}

}  // namespace quenbrook
