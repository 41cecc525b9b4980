#pragma once

#include "items/ActionMenu.h"
#include "platform/desktop/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace quenbrook {

class FileItem;
class ZMDataModel;
class ErrorPresenter;

// Carries out what the entries of the item action menu stand for. `openItem` is the one way the
// program opens an item. Every action reads what it needs from the entry that sends it. Main thread.
class QBItemActionsHandler {
  public:
    // What the handler uses; empty members take the program's own.
    struct Services {
        ZMDataModel* dataModel = nullptr;  // the shared one when null (set by the constructor)
        // Opens without blocking; the answer tells whether a handler was found.
        std::function<void(const QUrl& url, std::function<void(bool)> done)> openURL;
        // Opens a web page in the named browser (the name an item stores); false when it could not.
        std::function<bool(const QUrl& url, const QString& browserName)> openURLWithBrowser;
        std::function<bool(const QString& address, const QString& browserID)>
            openURLStringWithBundleIdentifier;
        std::function<void(const QList<QUrl>& urls)> revealURLs;
        // Starts the application with the files, without blocking; `done` hears on the main thread
        // whether it started and, when not, the desktop's reason.
        std::function<void(const QList<QUrl>& urls, const QString& applicationID,
                           std::function<void(bool started, const QString& problem)> done)>
            openURLsWithApplication;
        std::function<void(const QList<QUrl>& urls, platform::Workspace::RecycleCompletion completion)>
            recycleURLs;
        std::function<void()> playTrashSound;
        std::function<void(const QString& text)> setClipboardText;
        // Starts the inline rename in the focused list; false when nothing took it.
        std::function<bool()> renameSelection;
        std::function<void()> showPreviewPanel;
        // Shows an error; the data model's presenter when empty, else it is only logged.
        std::shared_ptr<ErrorPresenter> errorPresenter;
    };
    static Services defaultServices();
    static void fillDefaults(Services& services);

    // The widget layer registers how a rename reaches the focused list.
    static void setRenameSelectionHandler(std::function<bool()> handler);

    // Opens one item: its callback address unless `directly`, else its file or page; a web page with a
    // source browser opens in that browser. False when the item has no address.
    static bool openItem(FileItem* item, bool directly);
    static bool openItem(FileItem* item, bool directly, const Services& services);

    QBItemActionsHandler();
    explicit QBItemActionsHandler(Services services);

    // Runs the entry's action with the entry as sender.
    void perform(const ActionMenuEntry& entry);

    void showInFinderAction(const ActionMenuEntry& sender);
    void openItemAction(const ActionMenuEntry& sender);
    void shareItemsAction(const ActionMenuEntry& sender);
    void openWithAction(const ActionMenuEntry& sender);
    void openInBrowserAction(const ActionMenuEntry& sender);
    void excludeExtensionsAction(const ActionMenuEntry& sender);
    void excludeFilesAction(const ActionMenuEntry& sender);
    void excludeFolderAction(const ActionMenuEntry& sender);
    void removeFilesAction(const ActionMenuEntry& sender);
    void removeFolderAction(const ActionMenuEntry& sender);
    void removeURLPrefixAction(const ActionMenuEntry& sender);
    void copyPathsAction(const ActionMenuEntry& sender);
    void copyURLAction(const ActionMenuEntry& sender);
    void flagItems(const ActionMenuEntry& sender);
    void unflagItems(const ActionMenuEntry& sender);
    void favoriteItems(const ActionMenuEntry& sender);
    void unfavoriteItems(const ActionMenuEntry& sender);
    void quickLook(const ActionMenuEntry& sender);
    void moveToTrash(const ActionMenuEntry& sender);
    void renameItemAction(const ActionMenuEntry& sender);

    // Trashes the files, then removes from the list the items whose files reached the Trash; plays the
    // sound when one did and names the ones that stayed in one alert. Web pages are only removed. Files
    // outside the person's home are trashed only when the person confirms the question about them.
    // `done` runs afterwards on the main queue.
    void moveFilesToTrash(const QStringList& paths, const QStringList& webPagePaths = {},
                          std::function<void()> done = {});

    static QStringList pathsFromMenuItem(const ActionMenuEntry& entry) { return entry.representedPaths; }
    static QList<QUrl> urlsForMenuItem(const ActionMenuEntry& entry);

  private:
    void trashWithoutAsking(const QStringList& paths, const QStringList& webPagePaths,
                            std::function<void()> done);
    void performOnFileItems(const ActionMenuEntry& sender, const std::function<void(FileItem*)>& block);
    void excludeValues(qint32 type, const QStringList& values);
    void removePaths(const QStringList& paths);
    void postRefresh();
    ZMDataModel* dataModel() const;

    Services services_;
    std::function<void()> postIndexChangedNotificationBlock_;
};

}  // namespace quenbrook
