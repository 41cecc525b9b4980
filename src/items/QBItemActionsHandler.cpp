/*
 * Carries out the commands of an item menu: an entry comes in, a switch on its action picks the
 * method, and that method takes the paths, items, text or application it needs from the entry.
 * Desktop work goes through a table of replaceable functions, whose empty members are filled in
 * before use, while index changes go through the data model and are followed by a notification.
 * Callbacks that may outlive the handler capture copies of what they need instead of the handler
 * itself. Trashing takes the longest path: a question for files outside the home folder, then the
 * recycle request, and finally removal from the index of the files reported as trashed.
 */
#include "items/QBItemActionsHandler.h"

#include "integrations/BrowserSupport.h"
#include "items/ItemsConstants.h"
#include "items/PreviewPanel.h"
#include "kit/ErrorPresenter.h"
#include "kit/StringUtils.h"
#include "kit/TrashSound.h"
#include "kit/logging/Log.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <mutex>

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::Workspace;

namespace {
// Guards the process-wide rename handler below. Both are function-local statics, built at first
// use, so code running during static initialization can already set the handler.
std::mutex& renameMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<bool()>& renameHandler() {
    static std::function<bool()> handler;
    return handler;
}

// The paths that are not inside the person's home folder (the home itself included).
QStringList pathsOutsideHome(const QStringList& paths) {
    const QString home = platform::Paths::realHomeDirectory();
    // The trailing slash keeps a sibling with a longer name out: with home "/home/ann", the prefix
    // "/home/ann/" does not match "/home/anna/x".
    const QString inside = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
    QStringList outside;
    for (const QString& path : paths) {
        // cleanPath resolves ".." first, so "/home/ann/../bob/x" is compared as "/home/bob/x" and
        // counts as outside. It also drops a trailing slash, which is why the home folder itself
        // never matches the prefix. When home is "/", the prefix would match every absolute path,
        // so that case is tested separately and everything counts as outside.
        if (!QDir::cleanPath(path).startsWith(inside) || home == QLatin1String("/")) {
            outside << path;
        }
    }
    return outside;
}

// The paths as the question lists them, one a line; five at most.
QString listedPaths(const QStringList& paths) {
    constexpr qsizetype kListed = 5;
    QStringList lines;
    for (const QString& path : paths.mid(0, kListed)) {
        lines << platform::displayPath(path);
    }
    // Five paths give five lines and no ellipsis; six or more give the first five lines and an
    // ellipsis on a sixth.
    if (paths.size() > kListed) {
        lines << QString::fromUtf8("\u2026");
    }
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

// One handler serves the whole process: a later call replaces the earlier one, and an empty
// function clears it, after which the default renameSelection returns false.
void QBItemActionsHandler::setRenameSelectionHandler(std::function<bool()> handler) {
    std::lock_guard lock(renameMutex());
    renameHandler() = std::move(handler);
}

QBItemActionsHandler::Services QBItemActionsHandler::defaultServices() {
    Services services;
    fillDefaults(services);
    return services;
}

// Only empty members are filled, so a caller can replace a few functions and keep the rest, and a
// second call changes nothing. The data model and the error presenter are not set here: the
// constructor supplies the first, and the second is looked up when an action needs it.
void QBItemActionsHandler::fillDefaults(Services& s) {
    if (!s.openURL) {
        s.openURL = [](const QUrl& url, std::function<void(bool)> done) {
            Workspace::openURLAsync(url, std::move(done));
        };
    }
    if (!s.openURLWithBrowser) {
        s.openURLWithBrowser = [](const QUrl& url, const QString& browser) {
            return BrowserSupport::openURL(url, browser);
        };
    }
    if (!s.openURLStringWithBundleIdentifier) {
        s.openURLStringWithBundleIdentifier = [](const QString& address, const QString& id) {
            return BrowserSupport::openURLStringWithBundleIdentifier(address, id);
        };
    }
    if (!s.revealURLs) {
        s.revealURLs = [](const QList<QUrl>& urls) { Workspace::activateFileViewerSelectingURLs(urls); };
    }
    if (!s.openURLsWithApplication) {
        s.openURLsWithApplication = [](const QList<QUrl>& urls, const QString& applicationID,
                                       std::function<void(bool, const QString&)> done) {
            QStringList uris;
            for (const QUrl& url : urls) {
                // The encoded form is plain ASCII with percent escapes, so a space in a file name
                // travels as "%20".
                uris << QString::fromUtf8(url.toEncoded());
            }
            platform::AppRegistry::openURIsAsync(uris, applicationID, std::move(done));
        };
    }
    if (!s.recycleURLs) {
        s.recycleURLs = [](const QList<QUrl>& urls, Workspace::RecycleCompletion completion) {
            Workspace::recycleURLs(urls, std::move(completion));
        };
    }
    if (!s.playTrashSound) {
        s.playTrashSound = [] { PlayTrashSound(); };
    }
    if (!s.setClipboardText) {
        s.setClipboardText = [](const QString& text) {
            if (auto* clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(text);
            }
        };
    }
    if (!s.renameSelection) {
        s.renameSelection = [] {
            std::function<bool()> handler;
            {
                // The handler is copied under the lock and called after the lock is released. The
                // mutex is not recursive, so a handler that called setRenameSelectionHandler while
                // it was still held would deadlock.
                std::lock_guard lock(renameMutex());
                handler = renameHandler();
            }
            return handler ? handler() : false;
        };
    }
    if (!s.showPreviewPanel) {
        s.showPreviewPanel = [] {
            if (auto panel = PreviewPanel::shared()) {
                panel->show();
            }
        };
    }
}

bool QBItemActionsHandler::openItem(FileItem* item, bool directly) {
    return openItem(item, directly, defaultServices());
}

// Static, so it works without a handler; the caller's table is const and may have gaps, hence the
// filled copy. The result is false for a null item or an unusable address, the browser call's own
// result for a page with a named browser, and otherwise true as soon as the request is handed
// over.
bool QBItemActionsHandler::openItem(FileItem* item, bool directly, const Services& given) {
    Services services = given;
    fillDefaults(services);
    if (!item) {
        return false;
    }
    const QUrl url = directly ? item->url() : item->openURL();
    if (!url.isValid() || url.isEmpty()) {
        return false;
    }
    // Trimming makes a name of spaces count as no name, so such a page takes the general open
    // below.
    const QString browser = item->sourceApplicationName().trimmed();
    if (item->isURLItem() && !browser.isEmpty()) {
        return services.openURLWithBrowser(url, browser);
    }
    // The open itself never blocks; what matters to the caller is that there was something to open.
    services.openURL(url, [url](bool opened) {
        // A late failure can only be logged, since the caller already has its answer. The address
        // is captured by value because this may run after openItem has returned.
        if (!opened) {
            QBDiagnosticLog::warning(QString(kFileActionLogCategory),
                                     QStringLiteral("openFailed url=%1").arg(url.toString()));
        }
    });
    return true;
}

QBItemActionsHandler::QBItemActionsHandler() : QBItemActionsHandler(Services{}) {}

QBItemActionsHandler::QBItemActionsHandler(Services services) : services_(std::move(services)) {
    fillDefaults(services_);
    if (!services_.dataModel) {
        services_.dataModel = ZMDataModel::sharedDataModel();
    }
    ZMDataModel* model = services_.dataModel;
    // The block holds the model pointer and not the handler, so it can still run after a
    // short-lived handler is gone. It is built last because the model may only have been chosen
    // just above.
    postIndexChangedNotificationBlock_ = [model] { model->postIndexSettingsChangedNotification(); };
}

ZMDataModel* QBItemActionsHandler::dataModel() const {
    return services_.dataModel;
}

QList<QUrl> QBItemActionsHandler::urlsForMenuItem(const ActionMenuEntry& entry) {
    QList<QUrl> urls;
    for (const QString& path : entry.representedPaths) {
        urls << platform::fileURL(path);
    }
    return urls;
}

void QBItemActionsHandler::perform(const ActionMenuEntry& entry) {
    // There is no default label, so compilers that check enum switches can point out an action
    // added without a case here.
    switch (entry.action) {
        case ItemAction::None:
            break;
        case ItemAction::OpenItem:
            openItemAction(entry);
            break;
        case ItemAction::ShowInFinder:
            showInFinderAction(entry);
            break;
        case ItemAction::Rename:
            renameItemAction(entry);
            break;
        case ItemAction::CopyURL:
            copyURLAction(entry);
            break;
        case ItemAction::CopyPaths:
            copyPathsAction(entry);
            break;
        case ItemAction::QuickLook:
            quickLook(entry);
            break;
        case ItemAction::OpenWith:
            openWithAction(entry);
            break;
        case ItemAction::OpenInBrowser:
            openInBrowserAction(entry);
            break;
        case ItemAction::Share:
            shareItemsAction(entry);
            break;
        case ItemAction::ExcludeFiles:
            excludeFilesAction(entry);
            break;
        case ItemAction::ExcludeExtensions:
            excludeExtensionsAction(entry);
            break;
        case ItemAction::ExcludeFolder:
            excludeFolderAction(entry);
            break;
        case ItemAction::RemoveFiles:
            removeFilesAction(entry);
            break;
        case ItemAction::RemoveFolder:
            removeFolderAction(entry);
            break;
        case ItemAction::RemoveURLPrefix:
            removeURLPrefixAction(entry);
            break;
        case ItemAction::MoveToTrash:
            moveToTrash(entry);
            break;
        case ItemAction::Flag:
            flagItems(entry);
            break;
        case ItemAction::Unflag:
            unflagItems(entry);
            break;
        case ItemAction::Favorite:
            favoriteItems(entry);
            break;
        case ItemAction::Unfavorite:
            unfavoriteItems(entry);
            break;
    }
}

void QBItemActionsHandler::showInFinderAction(const ActionMenuEntry& sender) {
    services_.revealURLs(urlsForMenuItem(sender));
}

void QBItemActionsHandler::openItemAction(const ActionMenuEntry& sender) {
    if (const auto* items = sender.contextItems()) {
        // Each result is ignored on purpose of the loop: an item with nothing to open does not
        // keep the following ones from opening.
        for (FileItem* item : *items) {
            openItem(item, false, services_);
        }
    }
}

void QBItemActionsHandler::shareItemsAction(const ActionMenuEntry&) {
    // No sharing services exist on this desktop.
}

void QBItemActionsHandler::openWithAction(const ActionMenuEntry& sender) {
    if (sender.appIdentifier.isEmpty()) {
        return;
    }
    // A copy, because the callback needs the identifier after the entry may be gone. The presenter
    // is likewise picked while the handler still exists, with the one from the services taking
    // precedence over the model's.
    const QString applicationID = sender.appIdentifier;
    services_.openURLsWithApplication(
        urlsForMenuItem(sender), applicationID,
        [applicationID,
         presenter = services_.errorPresenter ? services_.errorPresenter : dataModel()->errorPresenter()](
            bool started, const QString& problem) {
            if (started) {
                return;
            }
            QBDiagnosticLog::error(
                QString(kFileActionLogCategory),
                QStringLiteral("openWithFailed app=%1 error=%2").arg(applicationID, problem));
            // The person chose the application: tell them it did not start, and why.
            if (presenter) {
                // The identifier stands in when the registry has no entry or the entry has no
                // name. For "org.example.Viewer" with the problem "No such entry", the message
                // reads "org.example.Viewer could not be opened. No such entry".
                const auto application = platform::AppRegistry::application(applicationID);
                const QString name =
                    application && !application->name.isEmpty() ? application->name : applicationID;
                QString message = QStringLiteral("%1 could not be opened.").arg(name);
                if (!problem.isEmpty()) {
                    message += QLatin1Char(' ') + problem;
                }
                presenter->presentError(platform::Error(QStringLiteral("Workspace"), 0, message));
            }
        });
}

void QBItemActionsHandler::openInBrowserAction(const ActionMenuEntry& sender) {
    const auto* items = sender.contextItems();
    if (!items || sender.browserBundleIdentifier.isEmpty()) {
        return;
    }
    for (FileItem* item : *items) {
        // A mixed selection is allowed: items that are not web pages, or have no source address,
        // are passed over, and a page that fails to open is logged without stopping the rest.
        if (!item->isURLItem() || item->sourceURL().isNull()) {
            continue;
        }
        if (!services_.openURLStringWithBundleIdentifier(item->sourceURL(), sender.browserBundleIdentifier)) {
            QB_LOG_ERROR(QStringLiteral("Failed to open URL %1 with browser %2")
                             .arg(item->sourceURL(), sender.browserBundleIdentifier));
        }
    }
}

void QBItemActionsHandler::excludeValues(qint32 type, const QStringList& values) {
    // Copied to a local so that the block below does not capture the handler. The notification is
    // handed to the save as its callback instead of being posted here, before the settings have
    // been inserted.
    auto done = postIndexChangedNotificationBlock_;
    dataModel()->performBlock([type, values, done](ZMDataModel* model, ManagedObjectContext* moc) {
        model->insertSettingsOfType(type, values, moc);
        model->saveChildContext(model->childContext(), true, done);
    });
}

void QBItemActionsHandler::excludeFilesAction(const ActionMenuEntry& sender) {
    QStringList values;
    for (const QString& path : pathsFromMenuItem(sender)) {
        values << stringByAbbreviatingWithTildeInPathWithRealHome(path);
    }
    excludeValues(IndexSettingsTypeExcludedPath, values);
}

void QBItemActionsHandler::excludeFolderAction(const ActionMenuEntry& sender) {
    if (const auto* folder = sender.contextText()) {
        // A folder gets the same setting type and the same abbreviated form as single files do in
        // excludeFilesAction, so both kinds of exclusion are stored alike.
        excludeValues(IndexSettingsTypeExcludedPath,
                      {stringByAbbreviatingWithTildeInPathWithRealHome(*folder)});
    }
}

void QBItemActionsHandler::excludeExtensionsAction(const ActionMenuEntry& sender) {
    if (const auto* extensions = sender.contextList()) {
        excludeValues(IndexSettingsTypeExcludedExtension, *extensions);
    }
}

void QBItemActionsHandler::postRefresh() {
    platform::NotificationCenter::defaultCenter().post(
        QString(ZMDataModel::kItemsListShouldRefreshNotification));
}

void QBItemActionsHandler::removePaths(const QStringList& paths) {
    // The local keeps hold of the context while its raw pointer is passed in the loop. The refresh
    // is posted once after all paths, not once per path.
    auto ui = dataModel()->uiContext();
    for (const QString& path : paths) {
        dataModel()->removeFileItemWithPath(path, ui.get());
    }
    postRefresh();
}

void QBItemActionsHandler::removeFilesAction(const ActionMenuEntry& sender) {
    removePaths(pathsFromMenuItem(sender));
}

void QBItemActionsHandler::removeFolderAction(const ActionMenuEntry& sender) {
    if (const auto* folder = sender.contextText()) {
        // The temporary from uiContext() lives until the end of this statement, so its raw pointer
        // stays valid for the whole call. An entry without text skips both the removal and the
        // refresh.
        dataModel()->removeFilesInsideFolder(*folder, dataModel()->uiContext().get());
        postRefresh();
    }
}

void QBItemActionsHandler::removeURLPrefixAction(const ActionMenuEntry& sender) {
    if (const auto* prefix = sender.contextText()) {
        dataModel()->removeURLItemsMatchingPrefix(*prefix, dataModel()->uiContext().get());
        postRefresh();
    }
}

void QBItemActionsHandler::copyPathsAction(const ActionMenuEntry& sender) {
    services_.setClipboardText(pathsFromMenuItem(sender).join(QLatin1Char('\n')));
}

void QBItemActionsHandler::copyURLAction(const ActionMenuEntry& sender) {
    QStringList addresses;
    if (const auto* items = sender.contextItems()) {
        for (FileItem* item : *items) {
            if (item->isURLItem() && !item->sourceURL().isNull()) {
                addresses << item->sourceURL();
            }
        }
    }
    // With no address to copy, the clipboard keeps what it had.
    if (!addresses.isEmpty()) {
        services_.setClipboardText(addresses.join(QLatin1Char('\n')));
    }
}

// Runs the block on the items in order, before returning, which is why callers can pass lambdas
// that capture the handler. One refresh follows the whole batch, and it is posted even when the
// entry carries no items.
void QBItemActionsHandler::performOnFileItems(const ActionMenuEntry& sender,
                                              const std::function<void(FileItem*)>& block) {
    if (const auto* items = sender.contextItems()) {
        for (FileItem* item : *items) {
            block(item);
        }
    }
    postRefresh();
}

void QBItemActionsHandler::flagItems(const ActionMenuEntry& sender) {
    performOnFileItems(sender, [this](FileItem* item) { dataModel()->setFlag(true, item); });
}

void QBItemActionsHandler::unflagItems(const ActionMenuEntry& sender) {
    performOnFileItems(sender, [this](FileItem* item) { dataModel()->setFlag(false, item); });
}

void QBItemActionsHandler::favoriteItems(const ActionMenuEntry& sender) {
    performOnFileItems(sender, [this](FileItem* item) { dataModel()->setFavorite(true, item); });
    // Comes after the loop, so a single save covers all changed items. The empty callback means
    // nothing here reacts to the outcome, and the favorites notification follows as a second
    // signal after the list refresh.
    dataModel()->saveContextToPersistentStore(dataModel()->uiContext(), {});
    platform::NotificationCenter::defaultCenter().post(QString(kReloadFavoritesNotification));
}

void QBItemActionsHandler::unfavoriteItems(const ActionMenuEntry& sender) {
    performOnFileItems(sender, [this](FileItem* item) { dataModel()->setFavorite(false, item); });
    dataModel()->saveContextToPersistentStore(dataModel()->uiContext(), {});
    platform::NotificationCenter::defaultCenter().post(QString(kReloadFavoritesNotification));
}

void QBItemActionsHandler::quickLook(const ActionMenuEntry&) {
    services_.showPreviewPanel();
}

void QBItemActionsHandler::renameItemAction(const ActionMenuEntry&) {
    // The entry plays no part and the result is dropped: with the default service and no
    // registered handler, the command does nothing.
    services_.renameSelection();
}

void QBItemActionsHandler::moveToTrash(const ActionMenuEntry& sender) {
    moveFilesToTrash(pathsFromMenuItem(sender));
}

// One path outside home puts the whole request behind the question: of three files with one
// outside, confirming trashes all three. When asking is needed, the method returns before anything
// has moved. The done callback also runs after a refusal, so it signals the end of the request and
// not its success.
void QBItemActionsHandler::moveFilesToTrash(const QStringList& paths, const QStringList& webPagePaths,
                                            std::function<void()> done) {
    // A file outside the person's home (a system folder the list shows, a file on another disk, a run
    // as root) goes to the Trash only after a question: Cancel leaves every file and page where it is.
    const QStringList outside = pathsOutsideHome(paths);
    if (!outside.isEmpty()) {
        ZMDataModel* model = dataModel();
        auto presenter = services_.errorPresenter ? services_.errorPresenter : model->errorPresenter();
        // The question waits for the key press or menu that asked to return; the handler may be gone by
        // then, so a handler of the same services carries the answer out.
        DispatchQueue::main().async([services = services_, presenter, outside, paths, webPagePaths, done] {
            // Starts as false so that without a presenter, when nobody can be asked, nothing is
            // trashed.
            bool confirmed = false;
            if (presenter) {
                // The wording and the list follow the outside paths alone: ten files with one
                // outside give the singular question and one listed path.
                confirmed = presenter->runDestructiveAlert(
                    platform::StringTable::text(
                        outside.size() == 1
                            ? QStringLiteral("Move this item outside your home folder to the Trash?")
                            : QStringLiteral("Move these items outside your home folder to the Trash?")),
                    listedPaths(outside), platform::StringTable::text(QStringLiteral("MOVE TO TRASH")),
                    platform::StringTable::text(QStringLiteral("Cancel")));
            }
            if (confirmed) {
                // Goes straight to the trashing step, because moveFilesToTrash would ask again.
                // The temporary handler ends with this statement, so the work it starts must not
                // refer back to it.
                QBItemActionsHandler(services).trashWithoutAsking(paths, webPagePaths, done);
                return;
            }
            QB_LOG_INFO(
                QStringLiteral("Move to Trash of %1 path(s) outside the home folder not confirmed; first: %2")
                    .arg(outside.size())
                    .arg(platform::displayPath(outside.first())));
            if (done) {
                done();
            }
        });
        return;
    }
    trashWithoutAsking(paths, webPagePaths, std::move(done));
}

void QBItemActionsHandler::trashWithoutAsking(const QStringList& paths, const QStringList& webPagePaths,
                                              std::function<void()> done) {
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << platform::fileURL(path);
    }
    // Web pages have no file: they only leave the list.
    if (!webPagePaths.isEmpty()) {
        // Pages leave the index at once, whatever later happens to the files of the same request.
        removePaths(webPagePaths);
    }
    if (urls.isEmpty()) {
        if (done) {
            // With pages only there is no recycle callback to call done, so it is queued here and
            // runs as separate work on the main queue instead of inside this call.
            DispatchQueue::main().async(std::move(done));
        }
        return;
    }
    ZMDataModel* model = dataModel();
    // The callback gets the model and a copy of the services, since the handler may be the
    // temporary one made after the question and no longer exist when the results arrive.
    auto services = services_;
    services_.recycleURLs(urls, [model, services, done](const QList<Workspace::RecycleResult>& results) {
        QStringList removed;
        QStringList stayed;
        // Each file is judged by its own result, so a batch can succeed in part: with two of three
        // trashed, two leave the index and the third is named in the error.
        for (const auto& result : results) {
            const QString path = platform::localPath(result.url);
            if (result.trashed) {
                removed << path;
                continue;
            }
            // The message shows just the file name, while the log gets the result's own error or,
            // if it has none, one carrying the full path.
            stayed << platform::displayPath(QFileInfo(path).fileName());
            logError(QString(kFileActionLogCategory), QString(kTrashFailedCode),
                     result.error.value_or(platform::Error(QStringLiteral("Workspace"), 0, path)));
        }
        if (!removed.isEmpty()) {
            // Repeats the steps of removePaths on the captured model, as there may be no handler
            // left to call it on. Refresh and sound come once per batch, and only if at least one
            // file was trashed.
            auto ui = model->uiContext();
            for (const QString& path : removed) {
                model->removeFileItemWithPath(path, ui.get());
            }
            platform::NotificationCenter::defaultCenter().post(
                QString(ZMDataModel::kItemsListShouldRefreshNotification));
            services.playTrashSound();
        }
        // All failures share one message: "a.txt" and "b.txt" appear after the translated heading
        // as ": a.txt, b.txt".
        if (!stayed.isEmpty()) {
            auto presenter = services.errorPresenter ? services.errorPresenter : model->errorPresenter();
            if (presenter) {
                platform::Error error(QStringLiteral("Workspace"), 0,
                                      platform::StringTable::text(QStringLiteral("TRASH FAILED")) +
                                          QStringLiteral(": ") + stayed.join(QStringLiteral(", ")));
                presenter->presentError(error);
            }
        }
        // Runs last, after the index update and any error message, whether or not files stayed
        // behind.
        if (done) {
            done();
        }
    });
}

}  // namespace quenbrook
