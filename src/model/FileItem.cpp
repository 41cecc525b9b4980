/*
 * Models one list entry, either a file on disk or a link, and fills it from file metadata or from
 * a URL string. The item type steers most of the rest: names, URLs, favorites and revealing each
 * treat links apart from files. Favorites hold a bookmark and a folder identity, which together
 * let the item follow a folder that was moved or renamed. Items travel over the pasteboard as
 * object URIs that are looked up again in a context, and can be written as ordered JSON. The error
 * and icon hooks are shared by all items and guarded by one mutex.
 */
#include "model/FileItem.h"

#include "kit/logging/Log.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"
#include "platform/files/Bookmark.h"
#include "platform/files/FileInfo.h"
#include "platform/files/NativePath.h"
#include "platform/files/Trash.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QVarLengthArray>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace quenbrook {

using platform::Predicate;

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000;  // 2001-01-01 00:00:00 UTC

// Kept until exit, like the clearer: an item may go while the process ends.
QMutex& hookMutex() {
    static QMutex* const mutex = new QMutex;
    return *mutex;
}

FileItem::ErrorPresentation& errorPresentation() {
    static FileItem::ErrorPresentation presentation;
    return presentation;
}

FileItem::IconCacheClearer& iconCacheClearer() {
    static auto* const clearer = new FileItem::IconCacheClearer;
    return *clearer;
}

// The path of a file URL the way the item stores it: no trailing "/" (except for the root).
QString storedPath(const QUrl& url) {
    QString path = platform::localPath(url);
    // "/tmp/a//" becomes "/tmp/a", while "/" stops at one character and stays. Paths are compared
    // as text later on, so one spelling per folder matters.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

QString parentPath(const QString& path) {
    return QFileInfo(path).path();
}

QUrl parsedURL(const QString& text) {
    if (text.isEmpty()) {
        return QUrl();
    }
    // Strict mode turns malformed text into an empty URL instead of a repaired guess, so callers
    // need only check for validity.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

const std::array<const char*, 10>& codingKeyNames() {
    // The position in this list is the numeric value of the CodingKeys entry: codingKeyName
    // indexes by it and codingKeyFromString casts the position back. Reordering one without the
    // other would mislabel the JSON fields.
    static const std::array<const char*, 10> names{
        "filename",
        "bundleID",
        "extension",
        "flagged",
        "fullpath",
        "uti",
        "modDate",
        "sourceApplicationName",
        "sourceApplicationCallbackURL",
        "sourceDisplayPath",
    };
    return names;
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------------------

FileItem* FileItem::fileItemWithURL(const QUrl& url, platform::ManagedObjectContext* moc) {
    const QString path = storedPath(url);
    struct stat st {};
    // Checked before anything is inserted, so a missing file leaves no row in the context. stat
    // follows symbolic links, so a link whose target is gone counts as missing too.
    if (!url.isLocalFile() || path.isEmpty() || ::stat(platform::encodePath(path).constData(), &st) != 0) {
        QB_LOG_DEBUG(QStringLiteral("File for URL: %1 doesn't exist").arg(url.toString()));
        return nullptr;
    }
    FileItem* item = insertInManagedObjectContext(moc);
    // On failure prepareWithURL has already asked the context to delete the new row, so there is
    // nothing to undo here.
    if (!item || !item->prepareWithURL(url)) {
        return nullptr;
    }
    return item;
}

// Reads the file's metadata and fills the item from it. On false the error has been presented and
// the item marked for deletion in its context, so the caller must drop its pointer.
bool FileItem::prepareWithURL(const QUrl& url) {
    platform::Error error;
    const QString path = storedPath(url);
    std::optional<platform::FileInfo> info;
    if (url.isLocalFile() && !path.isEmpty()) {
        info = platform::FileInfo::read(path, &error);
    } else {
        error = platform::Error(QStringLiteral("FileItem"), 1,
                                QStringLiteral("“%1” is not a file.").arg(url.toString()));
    }
    if (!info) {
        QB_LOG_DEBUG(QStringLiteral("Can't get resources data for URL: %1").arg(url.toString()));
        ErrorPresentation presentation;
        {
            // The hook is copied under the lock and called after it is released. QMutex is not
            // recursive, so a presenter that called setErrorPresentation while the lock was held
            // would deadlock.
            QMutexLocker lock(&hookMutex());
            presentation = errorPresentation();
        }
        if (presentation) {
            presentation(error);
        }
        if (platform::ManagedObjectContext* moc = managedObjectContext()) {
            moc->deleteObject(this);
        }
        return false;
    }
    applyFileInfo(path, *info);
    const QDateTime modified = info->contentModificationDate();
    // A file that reports no usable modification date is dated now, so the item has a valid date
    // either way.
    setModDate(modified.isValid() ? modified : platform::Clock::now());
    setUti(info->typeIdentifier());
    setOpenTagsFromAttributes(*info);
    clearCachedIcon();
    return true;
}

// Sets the fields that depend on the path; prepareWithURL and refreshFavoriteLocation share it.
// Identifier, tags and modification date are left to the caller. For "/docs/a.tar.gz" the
// extension is "gz" and the folder "/docs".
void FileItem::applyFileInfo(const QString& path, const platform::FileInfo& info) {
    const QFileInfo file(path);
    setFullpath(path);
    setExtension(file.suffix());
    setFolder(parentPath(path));
    // Goes through setFilename, so the lower-case sort name is updated with it.
    setFilename(info.localizedName().isEmpty() ? platform::displayPath(file.fileName())
                                               : info.localizedName());
}

FileItem* FileItem::fileItemWithURLString(const QString& urlString, const QString& title,
                                          platform::ManagedObjectContext* moc) {
    // Inserting gives the item the file type by default through awakeFromInsert; the setter below
    // turns it into a link. Nothing is read from disk or the network here.
    FileItem* item = insertInManagedObjectContext(moc);
    if (!item) {
        return nullptr;
    }
    item->setSourceURL(urlString);
    item->setUrlTitle(title);
    item->setItemType(QString(kItemTypeURL));
    item->setModDate(platform::Clock::now());
    // Set directly because a link gets no filename, the usual source of the sort name. A null
    // title sorts by the URL.
    item->setSortFileName(title.isNull() ? urlString.toLower() : title.toLower());
    item->setFullpath(urlString);
    item->setFolder(QLatin1String(""));
    item->setExtension(QLatin1String(""));
    item->setUti(QString(platform::TypeIdentifiers::kURL));
    return item;
}

void FileItem::setErrorPresentation(ErrorPresentation presentation) {
    QMutexLocker lock(&hookMutex());
    errorPresentation() = std::move(presentation);
}

void FileItem::awakeFromInsert() {
    FileItemBase::awakeFromInsert();
    clearCachedIcon();
    // The defaults, where nothing is set yet (a stored date is always a valid one, a stored text
    // never a null one), with one look at the context.
    static const QString fileType = QString(kItemTypeFile);
    const platform::KeyValue defaults[] = {{FileItemAttributes::modDate(), QVariant(platform::Clock::now())},
                                           {FileItemAttributes::itemType(), stringValue(fileType)}};
    // Only unset attributes are filled, so values the object already carries when it awakes
    // survive.
    setValuesWhereUnset(defaults);
}

void FileItem::awakeFromFetch() {
    FileItemBase::awakeFromFetch();
    clearCachedIcon();
}

FileItem::~FileItem() {
    // The clearer is handed this one last time; the pointer is dead once the destructor returns.
    clearCachedIcon();
}

void FileItem::didTurnIntoFault() {
    FileItemBase::didTurnIntoFault();
    clearCachedIcon();
    // Drops the test date and the has-items flag together, as both live in this one number.
    hookState_ = 0;
}

// ---- names and paths ---------------------------------------------------------------------------------

void FileItem::setFilename(const QString& value) {
    // Name and sort name are written in one step, so the two cannot drift apart.
    setValues(filenameValues(value));
}

std::array<platform::KeyValue, 2> FileItem::filenameValues(const QString& value) {
    return {platform::KeyValue{FileItemAttributes::filename(), stringValue(value)},
            platform::KeyValue{FileItemAttributes::sortFileName(), stringValue(value.toLower())}};
}

void FileItem::setOpenTagsFromAttributes(const platform::FileInfo& attributes) {
    setOpenTagsFromTagNames(attributes.tagNames());
}

void FileItem::setOpenTagsFromTagNames(const QStringList& tagNames) {
    setOpenTags(openTagsOf(tagNames));
}

QString FileItem::openTagsOf(const QStringList& tagNames) {
    // One tag per line in lower case: "Red" and "Work" become "red\nwork".
    return tagNames.isEmpty() ? QString(QLatin1String("")) : tagNames.join(QLatin1Char('\n')).toLower();
}

bool FileItem::isURLItem() const {
    return itemType() == QLatin1String(kItemTypeURL);
}

int FileItem::fileItemType() const {
    return isURLItem() ? 1 : 0;
}

QString FileItem::displayName() const {
    if (isURLItem()) {
        // The first text that isn't empty wins: title, then source URL, then path.
        for (const QString& candidate : {urlTitle(), sourceURL(), fullpath()}) {
            if (!candidate.isEmpty()) {
                return candidate;
            }
        }
        return QString(kUntitledLink);
    }
    if (!filename().isEmpty()) {
        return filename();
    }
    const QString path = fullpath();
    if (!path.isEmpty()) {
        const QString last = QFileInfo(path).fileName();
        if (!last.isEmpty()) {
            return last;
        }
        return path;  // "/" is its own last component
    }
    return QString(kUnnamedFile);
}

QUrl FileItem::url() const {
    if (isURLItem()) {
        return parsedURL(sourceURL());
    }
    const QString path = fullpath();
    return path.isEmpty() ? QUrl() : platform::fileURL(path);
}

QUrl FileItem::openURL() const {
    const QUrl callback = parsedURL(sourceApplicationCallbackURL());
    // A callback that does not parse as a URL is passed over, and the item's own URL is opened
    // instead.
    return callback.isValid() ? callback : url();
}

bool FileItem::pointsToFolder() const {
    return platform::TypeIdentifiers::conformsTo(uti(), QString(platform::TypeIdentifiers::kFolder));
}

QString FileItem::pathForHookmark() const {
    const QString callback = sourceApplicationCallbackURL();
    // Takes the callback as raw text without parsing it, unlike openURL, so a malformed callback
    // is still returned here.
    return callback.isEmpty() ? fullpath() : callback;
}

QString FileItem::identifier() const {
    return ManagedObject::objectID().uriRepresentation();
}

QString FileItem::sourceApplicationCallbackURL() const {
    return infoForKeyPath(QString(kSourceApplicationCallbackURLKey)).toString();
}

void FileItem::setSourceApplicationCallbackURL(const QString& value) {
    // A null string is passed on as an invalid QVariant, not as an empty text; encode writes this
    // key only when the value is neither invalid nor null.
    setInfo(value.isNull() ? QVariant() : QVariant(value), QString(kSourceApplicationCallbackURLKey));
}

QString FileItem::sourceDisplayPath() const {
    return infoForKeyPath(QString(kSourceDisplayPathKey)).toString();
}

void FileItem::setSourceDisplayPath(const QString& value) {
    setInfo(value.isNull() ? QVariant() : QVariant(value), QString(kSourceDisplayPathKey));
}

// Lists the applications that links came from, each once and sorted without regard to case. A null
// context or a failed fetch gives an empty list; the failure is logged.
QStringList FileItem::distinctSourceApplicationNamesInContext(platform::ManagedObjectContext* moc) {
    const QString key = FileItemAttributes::sourceApplicationName();
    const Predicate predicate = Predicate::all({
        Predicate::equal(FileItemAttributes::itemType(), QString(kItemTypeURL)),
        Predicate::notEqual(key, QVariant()),
        Predicate::notEqual(key, QString(QLatin1String(""))),
    });
    platform::Error error;
    const QVariantList values =
        moc ? moc->fetchDistinctValues(requestAllWithPredicate(predicate), key, &error) : QVariantList();
    if (!error.isNull()) {
        QB_LOG_ERROR(
            QStringLiteral("Failed to fetch distinct source application names: %1").arg(error.message));
        return {};
    }
    QStringList names;
    for (const QVariant& value : values) {
        const QString name = value.toString();
        // Checks again for empty and repeated names after the fetch, so the result holds neither
        // whatever the store returns.
        if (!name.isEmpty() && !names.contains(name)) {
            names.append(name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// ---- state that is never stored -------------------------------------------------------------------

QDateTime FileItem::lastHookTestDate() const {
    // The state holds the milliseconds shifted up by one, with the lowest bit as a flag: 1000 ms
    // with the flag set is 2001, and shifting back gives 1000. Zero milliseconds means no date, so
    // the epoch itself cannot be stored.
    const qint64 msecs = hookState_.load() >> 1;
    return msecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

void FileItem::setLastHookTestDate(const QDateTime& value) {
    const qint64 msecs = value.isValid() ? value.toMSecsSinceEpoch() : 0;
    qint64 state = hookState_.load();
    // Another thread may change the flag between load and store. A failed exchange reloads state,
    // so the retry carries the newest flag over instead of overwriting it.
    while (!hookState_.compare_exchange_weak(state, (msecs * 2) | (state & kHasHookItems))) {
    }
}

void FileItem::setIconCacheClearer(IconCacheClearer clearer) {
    QMutexLocker lock(&hookMutex());
    iconCacheClearer() = std::move(clearer);
}

void FileItem::clearCachedIcon() {
    IconCacheClearer clearer;
    {
        QMutexLocker lock(&hookMutex());
        // Copied under the lock and run outside it, so the clearer may take its time or set a new
        // hook without blocking other items.
        clearer = iconCacheClearer();
    }
    if (clearer) {
        clearer(this);
    }
}

// ---- favorites -------------------------------------------------------------------------------------

void FileItem::ensureFavoriteBookmark() {
    // Does nothing for links, for items that are not favorites, without a path, or once a bookmark
    // exists, so repeated calls are cheap and never replace a bookmark.
    if (isURLItem() || !isFavoriteValue() || !bookmark().isEmpty() || fullpath().isEmpty()) {
        return;
    }
    platform::Error error;
    const std::optional<platform::Bookmark> created = platform::Bookmark::create(fullpath(), &error);
    if (!created) {
        QB_LOG_DEBUG(QStringLiteral("[Favorites] bookmarkCreationFailed path=%1 error=%2")
                         .arg(fullpath(), error.message));
        return;
    }
    setBookmark(created->data());
    // Stored beside the bookmark so that refreshFavoriteLocation can later tell this folder from
    // another one that has taken its name.
    const std::optional<platform::FileIdentity> identity = folderIdentityOfPath(fullpath());
    setInfo(identity ? QVariant(identity->toVariantMap()) : QVariant(), QString(kFavoriteFolderIdentityKey));
}

std::optional<platform::FileIdentity> FileItem::folderIdentityOfPath(const QString& path) {
    return platform::FileIdentity::ofFolder(path);
}

std::optional<platform::FileIdentity> FileItem::storedFolderIdentity() const {
    const QVariant stored = infoForKeyPath(QString(kFavoriteFolderIdentityKey));
    // Anything but a map counts as no identity, and the replacement check is then skipped.
    if (stored.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return platform::FileIdentity::fromVariantMap(stored.toMap());
}

// Follows a favorite to where its bookmark now leads. True means the path and its dependent fields
// changed. False covers all else: nothing to do, a lookup that failed, a bookmark merely renewed,
// and an item that was deleted, so callers must not take false to mean the item is still there.
bool FileItem::refreshFavoriteLocation(const platform::MoveMap* moves) {
    if (isURLItem() || bookmark().isEmpty()) {
        return false;
    }
    const std::optional<platform::Bookmark> stored = platform::Bookmark::fromData(bookmark());
    if (!stored) {
        return false;
    }
    const platform::Bookmark::Resolution resolution = stored->resolve(moves);
    if (!resolution.reachable || resolution.path.isEmpty()) {
        return false;
    }
    const QString oldPath = fullpath();
    // A stale bookmark goes on even when the path is the same, so that it gets renewed at the end.
    if (resolution.path == oldPath && !resolution.stale) {
        return false;
    }

    QString candidate = resolution.path;
    const std::optional<platform::FileIdentity> identity = storedFolderIdentity();
    const std::optional<platform::FileIdentity> resolvedIdentity = folderIdentityOfPath(resolution.path);
    // Both identities must be known to call the folder replaced; if either is missing, the
    // bookmark's path is taken as it is.
    if (identity && resolvedIdentity && *identity != *resolvedIdentity) {
        // Another folder now has the old name: ours may sit beside it under a new one.
        const QDir parent(parentPath(oldPath));
        // Without a readable parent no search is possible, and that is no proof the folder is
        // gone, so the item is kept.
        if (!parent.exists() || !parent.isReadable()) {
            return false;
        }
        const QStringList entries = parent.entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QString match;
        for (const QString& entry : entries) {
            const QString path = parent.filePath(entry);
            // The stored identity is known to be set here, so an entry without an identity never
            // matches. If "/p/Docs" is now another folder and "/p/Old" carries the stored
            // identity, "/p/Old" becomes the candidate.
            if (folderIdentityOfPath(path) == identity) {
                match = path;
                break;
            }
        }
        if (match.isEmpty()) {
            QB_LOG_DEBUG(QStringLiteral("[Favorites] originalFileReplaced path=%1").arg(oldPath));
            if (platform::ManagedObjectContext* moc = managedObjectContext()) {
                // No sibling carries the identity, so the favorite is removed rather than left
                // pointing at a stranger's folder.
                moc->deleteObject(this);
            }
            return false;
        }
        candidate = match;
    }

    // Checked on the final candidate, so a favorite that went to the trash keeps its old path and
    // bookmark.
    if (platform::Trash::contains(candidate)) {
        return false;
    }

    bool changed = false;
    if (candidate != oldPath) {
        const std::optional<platform::FileInfo> info = platform::FileInfo::read(candidate);
        // Read before any field is written, so a failure leaves the item as it was.
        if (!info) {
            return false;
        }
        QB_LOG_DEBUG(
            QStringLiteral("[Favorites] resolvedMove oldPath=%1 newPath=%2").arg(oldPath, candidate));
        // The modification date is not touched by a move; only the path fields, identifier, tags
        // and icon follow.
        applyFileInfo(candidate, *info);
        setUti(info->typeIdentifier());
        setOpenTagsFromAttributes(*info);
        clearCachedIcon();
        changed = true;
    }
    // Also reached when only the bookmark was stale. If no new bookmark can be made, the old one
    // stays.
    if (const std::optional<platform::Bookmark> renewed = platform::Bookmark::create(candidate)) {
        setBookmark(renewed->data());
    }
    return changed;
}

// ---- pasteboard -----------------------------------------------------------------------------------

QStringList FileItem::writableTypesForPasteboard() {
    return {QString(kURIListMimeType), QString(kItemIDPasteboardType)};
}

std::unique_ptr<QMimeData> FileItem::mimeDataForItems(const std::vector<FileItem*>& items) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QByteArray identifiers;
    for (const FileItem* item : items) {
        if (!item) {
            continue;
        }
        const QUrl url = item->url();
        // An item without a valid URL is left out of the URL list but still listed by identifier,
        // so the two lists can differ in length.
        if (url.isValid()) {
            urls.append(url);
        }
        identifiers += item->identifier().toUtf8();
        identifiers += "\r\n";
    }
    data->setUrls(urls);
    data->setData(QString(kItemIDPasteboardType), identifiers);
    return data;
}

std::vector<FileItem*> FileItem::itemsFromMimeData(const QMimeData* data,
                                                   platform::ManagedObjectContext* uiContext) {
    std::vector<FileItem*> items;
    const QString type = QString(kItemIDPasteboardType);
    if (!data || !data->hasFormat(type)) {
        return items;
    }
    // Each identifier was written with "\r\n" after it. Splitting at "\n" leaves a "\r" on each,
    // which itemFromPasteboardValue trims, and an empty last piece, which is skipped.
    for (const QByteArray& line : data->data(type).split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (FileItem* item = itemFromPasteboardValue(line, uiContext)) {
            // A repeated identifier adds its item once, at its first position.
            if (std::find(items.begin(), items.end(), item) == items.end()) {
                items.push_back(item);
            }
        }
    }
    return items;
}

FileItem* FileItem::itemFromPasteboardValue(const QByteArray& value,
                                            platform::ManagedObjectContext* uiContext) {
    // Keeps the shared context alive for the length of this call when the caller passed none;
    // uiContext is then only a raw pointer into it.
    std::shared_ptr<platform::ManagedObjectContext> shared;
    if (!uiContext) {
        shared = ZMDataModel::sharedDataModel()->uiContext();
        uiContext = shared.get();
    }
    if (!uiContext) {
        return nullptr;
    }
    const std::shared_ptr<platform::PersistentStoreCoordinator> coordinator =
        uiContext->persistentStoreCoordinator();
    if (!coordinator) {
        return nullptr;
    }
    const QString text = QString::fromUtf8(value).trimmed();
    const std::optional<platform::ManagedObjectID> id =
        coordinator->managedObjectIDForURIRepresentation(text);
    // Only items: a filter's or a rule's URI must never be taken for one.
    if (!id || id->entityName() != entityName()) {
        return nullptr;
    }
    // Null when the object no longer exists or is not a FileItem; itemsFromMimeData leaves such
    // lines out.
    return dynamic_cast<FileItem*>(uiContext->existingObjectWithID(*id));
}

// ---- JSON form -------------------------------------------------------------------------------------

QString FileItem::codingKeyName(CodingKeys key) {
    // at() checks the range, so a value outside the list throws instead of reading past its end.
    return QString::fromLatin1(codingKeyNames().at(static_cast<size_t>(key)));
}

std::optional<FileItem::CodingKeys> FileItem::codingKeyFromString(const QString& name) {
    const auto& names = codingKeyNames();
    for (size_t i = 0; i < names.size(); ++i) {
        // Names must match exactly, including case; anything else gives no key.
        if (name == QLatin1String(names[i])) {
            return static_cast<CodingKeys>(i);
        }
    }
    return std::nullopt;
}

double FileItem::referenceDateSeconds(const QDateTime& date) {
    // Seconds since the start of 2001 with the fraction kept: half past one second after it is
    // 978307201500 ms, less 978307200000 leaves 1500, giving 1.5. Earlier dates come out negative.
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

// Writes the fields in the order of the calls below. The first seven keys are present in every
// result, with null for a missing date; the three source keys appear only when they have a value,
// so readers must treat them as optional.
platform::OrderedJSON FileItem::encode() const {
    using platform::OrderedJSON;
    OrderedJSON container = OrderedJSON::object();
    const auto put = [&container](CodingKeys key, OrderedJSON value) {
        container.append(codingKeyName(key), std::move(value));
    };
    put(CodingKeys::filename, OrderedJSON::stringOrNull(filename()));
    put(CodingKeys::bundleID, OrderedJSON::stringOrNull(bundleID()));
    put(CodingKeys::extension, OrderedJSON::stringOrNull(extension()));
    put(CodingKeys::flagged, OrderedJSON::boolean(flaggedValue()));
    put(CodingKeys::fullpath, OrderedJSON::string(fullpath()));
    put(CodingKeys::uti, OrderedJSON::stringOrNull(uti()));
    const QDateTime date = modDate();
    put(CodingKeys::modDate,
        date.isValid() ? OrderedJSON::number(referenceDateSeconds(date)) : OrderedJSON::null());
    if (const QString name = sourceApplicationName(); !name.isNull()) {
        put(CodingKeys::sourceApplicationName, OrderedJSON::string(name));
    }
    const QVariant callback = infoForKeyPath(QString(kSourceApplicationCallbackURLKey));
    if (callback.isValid() && !callback.isNull()) {
        put(CodingKeys::sourceApplicationCallbackURL, OrderedJSON::string(callback.toString()));
    }
    const QVariant displayPath = infoForKeyPath(QString(kSourceDisplayPathKey));
    if (displayPath.isValid() && !displayPath.isNull()) {
        put(CodingKeys::sourceDisplayPath, OrderedJSON::string(displayPath.toString()));
    }
    return container;
}

platform::OrderedJSON::Format FileItem::jsonFormat() {
    platform::OrderedJSON::Format format;
    format.prettyPrinted = true;
    format.escapeSlashes = true;
    return format;
}

// ---- reveal ----------------------------------------------------------------------------------------

void FileItem::revealInFinder() const {
    // A link has no file to select.
    if (isURLItem()) {
        return;
    }
    const QString path = fullpath();
    platform::Workspace::selectFile(path.isNull() ? QString(QLatin1String("")) : path,
                                    QString(QLatin1String("")));
}

}  // namespace quenbrook
