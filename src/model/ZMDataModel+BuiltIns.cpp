/*
 * Fills a store with its built-in content: file kinds, filters, tracking rules and a few first
 * items. Everything is inserted into the context the caller passes, and nothing here saves it. The
 * file kinds have to be inserted before the filters, because a filter finds its kind by title in
 * that same context. Folder-based entries depend on what the desktop reports and on what exists on
 * disk, so two machines can start with different sets. Home folders are mostly stored in "~" form
 * and expanded only to look at the disk.
 */
#include "kit/StringUtils.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/UserDirectories.h"
#include "platform/files/TypeIdentifiers.h"

#include <QDir>
#include <QFileInfo>

namespace quenbrook {

using platform::TypeIdentifiers;
using platform::UserDirectories;

namespace {

// Titles of the built-in file kinds and filters (string-table keys).
constexpr const char* kDocumentDataType = "DOCUMENT_DATA_TYPE";
// These titles are also lookup keys: a built-in filter finds its file kind by the same constant
// that the kind was inserted with.
constexpr const char* kImageDataType = "IMAGE_DATA_TYPE";
constexpr const char* kVideoDataType = "VIDEO_DATA_TYPE";
constexpr const char* kAudioDataType = "AUDIO_DATA_TYPE";
constexpr const char* kFolderDataType = "FOLDER_DATA_TYPE";
constexpr const char* kApplicationDataType = "APPLICATION_DATA_TYPE";

constexpr const char* kFlaggedFilter = "FLAGGED_FILTER";
constexpr const char* kApplicationsFilter = "APPLICATIONS_FILTER";
constexpr const char* kDocumentsFilter = "DOCUMENTS_FILTER";
constexpr const char* kImagesFilter = "IMAGES_FILTER";
constexpr const char* kVideosFilter = "VIDEOS_FILTER";
constexpr const char* kAudioFilter = "AUDIO_FILTER";
constexpr const char* kFoldersFilter = "FOLDERS_FILTER";
constexpr const char* kDownloadsFilter = "DOWNLOADS_FILTER";
constexpr const char* kDropboxFilter = "DROPBOX_FILTER";

constexpr const char* kDropboxFolder = "~/Dropbox";
// The xdg-user-dirs default, for a desktop that names no Download folder at all.
constexpr const char* kDefaultDownloadsFolder = "~/Downloads";

constexpr const char* kMicrosoftUserDataFolder = "~/Documents/Microsoft User Data/";
constexpr const char* kOmniFocusBackupsFolder = "~/Documents/OmniFocus Backups";
// The leading dot matters: ".dropbox" does not occur in "~/Dropbox", so this rule does not name
// the folder the Dropbox filter is built on.
constexpr const char* kDropboxSubstring = ".dropbox";
constexpr const char* kTrashSubstring = ".Trash";

// Each extension and each identifier becomes an attribute of its own on the new kind; an empty
// list simply adds none. Nothing checks for an existing kind with the same title, so calling this
// twice inserts two.
DataType* insertDataType(ZMDataModel::Context* moc, const char* title, const QStringList& extensions,
                         const QStringList& identifiers) {
    DataType* dataType = DataType::insertInManagedObjectContext(moc);
    dataType->setTitle(QString(title));
    dataType->setBuiltinValue(true);
    for (const QString& extension : extensions) {
        dataType->addAttributeWithExtension(extension);
    }
    for (const QString& identifier : identifiers) {
        dataType->addAttributeWithUTI(identifier);
    }
    return dataType;
}

// The path with links resolved; the path itself when it cannot be resolved (it does not exist).
QString resolvedPath(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// QFileInfo follows links, so a link to a folder counts as a folder; a missing path or a broken
// link does not.
bool isExistingFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

// Applications has no user-directory kind. reportedDirectory() answers that case before it calls
// this, so the shared fallback to Download only matters for Downloads.
platform::UserDirectories::Kind userDirectoryKind(ZMDataModel::SearchPathDirectory directory) {
    switch (directory) {
        case ZMDataModel::SearchPathDirectory::Pictures:
            return UserDirectories::Kind::Pictures;
        case ZMDataModel::SearchPathDirectory::Movies:
            return UserDirectories::Kind::Videos;
        case ZMDataModel::SearchPathDirectory::Downloads:
        case ZMDataModel::SearchPathDirectory::Applications:
            break;
    }
    return UserDirectories::Kind::Download;
}

// The Downloads folder in "~" form: the desktop's Download folder when it names one (none when the
// user turned it off), else the usual name.
std::optional<QString> downloadsFolder() {
    const std::optional<QString> configured =
        UserDirectories::configuredPath(UserDirectories::Kind::Download);
    if (!configured) {
        return QString(kDefaultDownloadsFolder);
    }
    const QString home = QDir::cleanPath(realHomeDirectory());
    // In xdg-user-dirs a folder is turned off by pointing it at the home folder. Without this test
    // the Downloads filter would take in the whole home folder.
    if (*configured == home) {
        return std::nullopt;
    }
    return stringByAbbreviatingWithTildeInPathWithRealHome(*configured);
}

}  // namespace

// ---- folders the desktop reports ------------------------------------------------------------

std::optional<QString> ZMDataModel::reportedDirectory(SearchPathDirectory directory,
                                                      SearchPathDomain domain) {
    // Applications is answered for the Local domain only and the other folders for the User domain
    // only; any other pairing gives nothing.
    if (directory == SearchPathDirectory::Applications) {
        const QString applications = QString(UserDirectories::kApplicationsFolder);
        if (domain == SearchPathDomain::Local && isExistingFolder(applications)) {
            return applications;
        }
        return std::nullopt;
    }
    if (domain != SearchPathDomain::User) {
        return std::nullopt;
    }
    return UserDirectories::reportedPath(userDirectoryKind(directory));
}

// ---- file kinds -----------------------------------------------------------------------------

void ZMDataModel::insertDefaultDataTypesInMOC(Context* moc) {
    // The order among the kinds is free, but all of them must be there before
    // insertDefaultFiltersInMOC() looks them up.
    insertDocumentsDataTypeInMOC(moc);
    insertImagesDataTypeInMOC(moc);
    insertVideoDataTypeInMOC(moc);
    insertAudioDataTypeInMOC(moc);
    insertFolderDataTypeInMOC(moc);
    insertApplicationDataTypeInMOC(moc);
}

// The extensions are written in lower case and without a dot. Here 14 extensions and 2 identifiers
// make 16 attributes.
DataType* ZMDataModel::insertDocumentsDataTypeInMOC(Context* moc) {
    return insertDataType(
        moc, kDocumentDataType,
        {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"), QStringLiteral("xlsx"),
         QStringLiteral("ppt"), QStringLiteral("txt"), QStringLiteral("pages"), QStringLiteral("numbers"),
         QStringLiteral("ods"), QStringLiteral("odt"), QStringLiteral("pdf"), QStringLiteral("key"),
         QStringLiteral("md"), QStringLiteral("markdown")},
        {QString(TypeIdentifiers::kCompositeContent), QString(TypeIdentifiers::kText)});
}

DataType* ZMDataModel::insertImagesDataTypeInMOC(Context* moc) {
    return insertDataType(
        moc, kImageDataType,
        {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("psd"),
         QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("acorn"),
         QStringLiteral("pxm"), QStringLiteral("nef"), QStringLiteral("dng"), QStringLiteral("raw"),
         QStringLiteral("cr2"), QStringLiteral("icns"), QStringLiteral("bmp"), QStringLiteral("jp2"),
         QStringLiteral("eps"), QStringLiteral("crw")},
        {QString(TypeIdentifiers::kImage)});
}

DataType* ZMDataModel::insertVideoDataTypeInMOC(Context* moc) {
    return insertDataType(
        moc, kVideoDataType,
        {QStringLiteral("mov"), QStringLiteral("mpg"), QStringLiteral("avi"), QStringLiteral("mp4"),
         QStringLiteral("m4v"), QStringLiteral("mpeg"), QStringLiteral("mkv")},
        {QString(TypeIdentifiers::kMovie)});
}

DataType* ZMDataModel::insertAudioDataTypeInMOC(Context* moc) {
    return insertDataType(
        moc, kAudioDataType,
        {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"),
         QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("mid")},
        {QString(TypeIdentifiers::kAudio)});
}

// Folders have no typical extension, so the type identifier is the only attribute of this kind.
DataType* ZMDataModel::insertFolderDataTypeInMOC(Context* moc) {
    return insertDataType(moc, kFolderDataType, {}, {QString(TypeIdentifiers::kFolder)});
}

DataType* ZMDataModel::insertApplicationDataTypeInMOC(Context* moc) {
    return insertDataType(moc, kApplicationDataType, {}, {QString(TypeIdentifiers::kApplicationBundle)});
}

DataType* ZMDataModel::existingDataTypeWithTitle(const QString& title, Context* moc) {
    platform::FetchRequest request = DataType::requestAllWhere(DataTypeAttributes::title(), title);
    // One match is enough. The request sets no sort order, so with duplicate titles it is not
    // defined which kind comes back.
    request.fetchLimit = 1;
    const std::vector<platform::ManagedObject*> found = executeFetchRequest(request, moc);
    return found.empty() ? nullptr : dynamic_cast<DataType*>(found.front());
}

// The sort uses the stored title. For a built-in kind that is the string-table key, such as
// "AUDIO_DATA_TYPE", and not the text a user sees, so a list shown in another language may need
// sorting again.
std::vector<DataType*> ZMDataModel::allDataTypesSortedByTitleInMOC(Context* moc) {
    std::vector<DataType*> dataTypes;
    for (platform::ManagedObject* object :
         executeFetchRequest(DataType::requestAllSortedBy(DataTypeAttributes::title(), true), moc)) {
        if (auto* dataType = dynamic_cast<DataType*>(object)) {
            dataTypes.push_back(dataType);
        }
    }
    return dataTypes;
}

// ---- built-in filters -----------------------------------------------------------------------

void ZMDataModel::insertDefaultFiltersInMOC(Context* moc) {
    // The calls run in display order, since each new filter takes the next position. In an empty
    // store Flagged gets 1, Applications 2 and so on to Folders with 7.
    Filter* flagged = builtInFilterWithTitle(QString(kFlaggedFilter), QStringLiteral("c-flag"), moc);
    flagged->setFlaggedValue(true);
    // Replaces the default set by builtInFilterWithTitle(), which leaves links out; this is the
    // only built-in filter here that shows them.
    flagged->setIncludesLinks(true);
    builtInFilterWithTitle(QString(kApplicationsFilter), QStringLiteral("c-app"),
                           QString(kApplicationDataType), moc);
    builtInFilterWithTitle(QString(kDocumentsFilter), QStringLiteral("c-documents"),
                           QString(kDocumentDataType), moc);
    builtInFilterWithTitle(QString(kImagesFilter), QStringLiteral("c-image"), QString(kImageDataType), moc);
    builtInFilterWithTitle(QString(kVideosFilter), QStringLiteral("c-movies"), QString(kVideoDataType), moc);
    builtInFilterWithTitle(QString(kAudioFilter), QStringLiteral("c-music"), QString(kAudioDataType), moc);
    builtInFilterWithTitle(QString(kFoldersFilter), QStringLiteral("c-folder"), QString(kFolderDataType),
                           moc);
    // Downloads is skipped when it is turned off or its folder is missing. In an empty store
    // Dropbox then gets position 8 instead of 9.
    if (const std::optional<QString> downloads = downloadsFolder()) {
        builtInFilterWithIncludedFolder(*downloads, QString(kDownloadsFilter), QStringLiteral("c-download"),
                                        moc);
    }
    builtInFilterWithIncludedFolder(QString(kDropboxFolder), QString(kDropboxFilter),
                                    QStringLiteral("c-dropbox"), moc);
}

Filter* ZMDataModel::builtInFilterWithTitle(const QString& title, const QString& icon,
                                            const QString& andDataTypeTitle, Context* moc) {
    Filter* filter = builtInFilterWithTitle(title, icon, moc);
    if (!andDataTypeTitle.isEmpty()) {
        // A kind that cannot be found is passed over without a message: the filter is still
        // inserted and returned, only without a file kind.
        if (DataType* dataType = existingDataTypeWithTitle(andDataTypeTitle, moc)) {
            filter->addDataTypesObject(dataType);
        }
    }
    return filter;
}

Filter* ZMDataModel::builtInFilterWithTitle(const QString& title, const QString& icon, Context* moc) {
    // Placed after the filters already there, so a left-out filter leaves no gap.
    platform::Error error;
    // Counted before the insert, hence the + 1 below. insertFilterWithTitle() counts after its
    // insert and adds nothing. An error is reported but does not stop the filter from being made.
    const int existing = moc->count(Filter::requestAll(), &error);
    if (!error.isNull()) {
        handleError(error);
    }
    Filter* filter = Filter::insertInManagedObjectContext(moc);
    filter->setTitle(title);
    filter->setBuiltinValue(true);
    filter->setActiveValue(true);
    filter->setIconName(icon);
    // A negative count is treated as 0, so positions start at 1: with no filters the new one gets
    // 1, with seven it gets 8.
    filter->setPositionValue(std::max(existing, 0) + 1);
    filter->setIncludesFiles(true);
    filter->setIncludesLinks(false);
    return filter;
}

Filter* ZMDataModel::builtInFilterWithIncludedFolder(const QString& folder, const QString& title,
                                                     const QString& icon, Context* moc) {
    const QString path = stringByExpandingTildeInPathWithRealHome(folder);
    // Tested before anything is inserted, so a missing folder leaves neither a rule without a
    // filter nor a filter without its rule. Callers must expect null.
    if (!isExistingFolder(path)) {
        return nullptr;
    }
    auto* rule = FilterAttribute::insertInManagedObjectContext(moc);
    rule->setTypeValue(FilterAttribute::IncludedFolder);
    // Expanding and abbreviating again brings both spellings to one form: "~/Downloads" and
    // "/home/user/Downloads" are both stored as "~/Downloads".
    rule->setValue(stringByAbbreviatingWithTildeInPathWithRealHome(path));
    Filter* filter = builtInFilterWithTitle(title, icon, moc);
    filter->addAttributesObject(rule);
    return filter;
}

Filter* ZMDataModel::builtInFilterWithDirectoryKind(SearchPathDirectory kind, const QString& title,
                                                    const QString& icon, Context* moc) {
    // Null comes back both when the desktop reports no such folder and when the reported one does
    // not exist.
    const std::optional<QString> folder = reportedDirectory(kind, SearchPathDomain::User);
    if (!folder) {
        return nullptr;
    }
    return builtInFilterWithIncludedFolder(stringByAbbreviatingWithTildeInPathWithRealHome(*folder), title,
                                           icon, moc);
}

// ---- default tracking rules -----------------------------------------------------------------

void ZMDataModel::insertDefaultIndexSettingsInMOC(Context* moc) {
    // Each folder step adds nothing when its folder is absent, so the number of rules varies from
    // machine to machine.
    includeFolderWithDirectory(SearchPathDirectory::Applications, SearchPathDomain::Local, moc);
    addSystemApplicationsWithMOC(moc);
    includeFolderWithDirectory(SearchPathDirectory::Pictures, moc);
    includeFolderWithDirectory(SearchPathDirectory::Movies, moc);
    excludeFolderIfExists(QString(kMicrosoftUserDataFolder), moc);
    excludeFolderIfExists(QString(kOmniFocusBackupsFolder), moc);
    // The substring rules name no particular folder, so they are added without looking at the
    // disk.
    insertSettingType(IndexSettingsTypeExcludedSubstring, QString(kDropboxSubstring), moc);
    insertSettingType(IndexSettingsTypeExcludedSubstring, QString(kTrashSubstring), moc);
}

void ZMDataModel::includeFolderWithDirectory(SearchPathDirectory directory, SearchPathDomain domain,
                                             Context* moc) {
    const std::optional<QString> folder = reportedDirectory(directory, domain);
    if (!folder) {
        return;
    }
    // Links are resolved before the path is stored: if "~/Pictures" links to "/data/photos", the
    // rule watches "/data/photos". includeFolderIfExists() stores the path without resolving it.
    insertSettingType(IndexSettingsTypeWatchedFolder,
                      stringByAbbreviatingWithTildeInPathWithRealHome(resolvedPath(*folder)), moc);
}

// Uses the User domain, for which reportedDirectory() gives no Applications folder; that one needs
// the overload with a domain.
void ZMDataModel::includeFolderWithDirectory(SearchPathDirectory directory, Context* moc) {
    includeFolderWithDirectory(directory, SearchPathDomain::User, moc);
}

void ZMDataModel::includeFolderIfExists(const QString& path, Context* moc) {
    const QString expanded = stringByExpandingTildeInPathWithRealHome(path);
    if (isExistingFolder(expanded)) {
        insertSettingType(IndexSettingsTypeWatchedFolder,
                          stringByAbbreviatingWithTildeInPathWithRealHome(expanded), moc);
    }
}

// Mirrors includeFolderIfExists() with the excluded type. The disk is checked only now, so a
// folder created later gets no rule from this call.
void ZMDataModel::excludeFolderIfExists(const QString& path, Context* moc) {
    const QString expanded = stringByExpandingTildeInPathWithRealHome(path);
    if (isExistingFolder(expanded)) {
        insertSettingType(IndexSettingsTypeExcludedPath,
                          stringByAbbreviatingWithTildeInPathWithRealHome(expanded), moc);
    }
}

void ZMDataModel::addSystemApplicationsWithMOC(Context* moc) {
    includeFolderIfExists(QString(UserDirectories::kSystemApplicationsFolder), moc);
}

// ---- default favorites ----------------------------------------------------------------------

void ZMDataModel::insertDefaultFileItemsAndFavoritesInMOC(Context* moc) {
    // There is no sandbox container here: the process's home is the real one.
    const QString home = realHomeDirectory();
    if (const std::optional<QString> pictures =
            reportedDirectory(SearchPathDirectory::Pictures, SearchPathDomain::User)) {
        // The same home is passed twice, which switches off the container test in
        // defaultFavoriteURLForURL(); what remains is the check for a local URL and the resolving
        // of links.
        if (const std::optional<QUrl> url =
                defaultFavoriteURLForURL(QUrl::fromLocalFile(*pictures), home, home)) {
            addFileItemWithURL(*url, true, moc);
        }
    }
    if (const std::optional<QString> applications =
            reportedDirectory(SearchPathDirectory::Applications, SearchPathDomain::Local)) {
        // Added as reported, without the link resolving that the Pictures folder goes through.
        addFileItemWithURL(QUrl::fromLocalFile(*applications), true, moc);
    }
}

// Gives the link-free URL of a folder, or nothing when the URL is not a valid local one or the
// folder really lies inside the container.
std::optional<QUrl> ZMDataModel::defaultFavoriteURLForURL(const QUrl& url, const QString& containerHome,
                                                          const QString& realHome) {
    if (!url.isValid() || !url.isLocalFile()) {
        return std::nullopt;
    }
    // Resolving comes first, so a container entry that only links to the real folder is judged by
    // its target. With the container "/c/Data", "/c/Data/Pictures" linking to
    // "/home/user/Pictures" is accepted as the latter, while a plain folder there is refused.
    const QString path = resolvedPath(url.toLocalFile());
    const QString container = resolvedPath(containerHome);
    const QString real = resolvedPath(realHome);
    // The added slash keeps a sibling from matching: "/c/Database/Pictures" does not start with
    // "/c/Data/". When both homes are the same there is no container, and nothing is refused here.
    if (container != real && path.startsWith(container + QLatin1Char('/'))) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

}  // namespace quenbrook
