/*
 * Runs the data model's first set-up in temporary homes and checks the tracking rules, filters,
 * favorites and file kinds that end up in the store. The home has to be shaped first, with its
 * user-dirs file and folders, because opening the model is what creates the content. The stored
 * content is then read through a second model on the same directory and flattened into strings,
 * which are compared with whole expected lists, so a surplus, missing or misplaced entry fails.
 * Further tests call the model's filter builders directly, in a filled and in an empty store, and
 * check which folders qualify as default favorites.
 */
#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "kit/StringUtils.h"
#include "model/DataType.h"
#include "model/DataTypeAttribute.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

using namespace quenbrook;
using platform::ManagedObjectContext;
using platform::Predicate;

namespace {

// Stands for the system's desktop-entry folder, which the built-in content names only when the
// machine running the test has it.
const QString kSystemApplications = QStringLiteral("APPLICATIONS");

// isDir() follows symbolic links and is false for a missing path or a plain file, so only a usable
// folder brings the entry into the expected lists.
bool systemApplicationsExist() {
    return QFileInfo(QStringLiteral("/usr/share/applications")).isDir();
}

// Replaces the placeholder by the system's folder in the form `form` gives, or drops it.
QStringList withSystemApplications(const QStringList& expected, const QString& form) {
    // The replacement keeps its place, as the lists are compared in order. On a machine with the
    // folder, {APPLICATIONS, "3 .dropbox"} keeps two entries; without it, only "3 .dropbox" is
    // left. The caller passes the form because rules carry a type number before the path and
    // favorites do not.
    QStringList result;
    for (const QString& entry : expected) {
        if (entry == kSystemApplications) {
            if (systemApplicationsExist()) {
                result << form;
            }
        } else {
            result << entry;
        }
    }
    return result;
}

// One home and the content expected for it. The cases are brace-initialised by position, so the
// order of these members must match the lists in freshHomeCases().
struct FreshHomeCase {
    const char* name;
    // False leaves the home without a user-dirs file, which is not the same as a file that names
    // no folders.
    bool writeUserDirs;
    // The keys are names such as PICTURES; the values keep $HOME unexpanded, as it is written in
    // user-dirs.dirs.
    std::map<QString, QString> userDirs;
    // Folders made under the home before the store is created; "link=target" makes a symbolic link.
    QStringList folders;
    // "type value" per tracking-rule row, in insertion order.
    QStringList rules;
    // The built-in filters by position from 1; folder filters as "TITLE value".
    QStringList filters;
    // Favorite folders by position from 0, "~" form.
    QStringList favorites;
};

// The order is that of the stored positions, 1 to 7. These filters are expected in every home,
// whatever folders it has.
const QStringList kKindFilters{
    QStringLiteral("FLAGGED_FILTER"),   QStringLiteral("APPLICATIONS_FILTER"),
    QStringLiteral("DOCUMENTS_FILTER"), QStringLiteral("IMAGES_FILTER"),
    QStringLiteral("VIDEOS_FILTER"),    QStringLiteral("AUDIO_FILTER"),
    QStringLiteral("FOLDERS_FILTER"),
};

// Folder filters follow the seven kind filters, so the first one present takes position 8. If
// Downloads is absent, Dropbox moves up to 8 and leaves no gap.
QStringList filtersWith(const QStringList& folderFilters) {
    return kKindFilters + folderFilters;
}

// The usual English names; a case that uses them still has to list the folders it wants to exist.
const std::map<QString, QString> kStandardDirs{
    {QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")},
    {QStringLiteral("VIDEOS"), QStringLiteral("$HOME/Videos")},
    {QStringLiteral("DOWNLOAD"), QStringLiteral("$HOME/Downloads")},
};

// A folder yields a rule, filter or favorite only if it is both reported and on disk:
// "NamedButAbsent" reports three folders, creates none and gets none of them. The Videos folder
// gives a rule but no favorite. In "LocalisedNames" a Pictures folder exists too, but is passed
// over because the user-dirs file names Bilder.
std::vector<FreshHomeCase> freshHomeCases() {
    // The .dropbox and .Trash rules close the list in every case, even where no Dropbox folder
    // exists.
    const QString dropboxRule = QStringLiteral("3 .dropbox");
    const QString trashRule = QStringLiteral("3 .Trash");
    // Entries are compared as whole strings, so details such as the slash ending the "Microsoft
    // User Data" rule are part of the expectation.
    return {
        {"EverythingPresent",
         true,
         kStandardDirs,
         {QStringLiteral("Pictures"), QStringLiteral("Videos"), QStringLiteral("Downloads"),
          QStringLiteral("Dropbox"), QStringLiteral(".local/share/applications"),
          QStringLiteral("Documents/Microsoft User Data"), QStringLiteral("Documents/OmniFocus Backups")},
         {kSystemApplications, QStringLiteral("0 ~/.local/share/applications"),
          QStringLiteral("0 ~/Pictures"), QStringLiteral("0 ~/Videos"),
          QStringLiteral("1 ~/Documents/Microsoft User Data/"),
          QStringLiteral("1 ~/Documents/OmniFocus Backups"), dropboxRule, trashRule},
         filtersWith(
             {QStringLiteral("DOWNLOADS_FILTER ~/Downloads"), QStringLiteral("DROPBOX_FILTER ~/Dropbox")}),
         {QStringLiteral("~/Pictures"), kSystemApplications}},
        {"NamedButAbsent",
         true,
         kStandardDirs,
         {},
         {kSystemApplications, dropboxRule, trashRule},
         filtersWith({}),
         {kSystemApplications}},
        // xdg-user-dirs marks a folder the user turned off by naming the home itself; the usual
        // folders existing under their usual names change nothing.
        {"TurnedOff",
         true,
         {{QStringLiteral("PICTURES"), QStringLiteral("$HOME")},
          {QStringLiteral("VIDEOS"), QStringLiteral("$HOME/")},
          {QStringLiteral("DOWNLOAD"), QStringLiteral("$HOME")}},
         {QStringLiteral("Pictures"), QStringLiteral("Videos"), QStringLiteral("Downloads"),
          QStringLiteral("Dropbox"), QStringLiteral(".local/share/applications")},
         {kSystemApplications, QStringLiteral("0 ~/.local/share/applications"), dropboxRule, trashRule},
         filtersWith({QStringLiteral("DROPBOX_FILTER ~/Dropbox")}),
         {kSystemApplications}},
        // Without user-dirs.dirs nothing counts as reported; Downloads keeps its usual name.
        {"NoUserDirsFile",
         false,
         {},
         {QStringLiteral("Pictures"), QStringLiteral("Videos"), QStringLiteral("Downloads")},
         {kSystemApplications, dropboxRule, trashRule},
         filtersWith({QStringLiteral("DOWNLOADS_FILTER ~/Downloads")}),
         {kSystemApplications}},
        {"LocalisedNames",
         true,
         {{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Bilder")},
          {QStringLiteral("VIDEOS"), QStringLiteral("$HOME/Filme")},
          {QStringLiteral("DOWNLOAD"), QStringLiteral("$HOME/Downloads-de")}},
         {QStringLiteral("Pictures"), QStringLiteral("Bilder"), QStringLiteral("Filme"),
          QStringLiteral("Downloads-de"), QStringLiteral("Dropbox")},
         {kSystemApplications, QStringLiteral("0 ~/Bilder"), QStringLiteral("0 ~/Filme"), dropboxRule,
          trashRule},
         filtersWith(
             {QStringLiteral("DOWNLOADS_FILTER ~/Downloads-de"), QStringLiteral("DROPBOX_FILTER ~/Dropbox")}),
         {QStringLiteral("~/Bilder"), kSystemApplications}},
        // A linked Pictures folder is watched and kept as a favorite where it really is.
        {"LinkedPictures",
         true,
         {{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}},
         {QStringLiteral("Media/Photos"), QStringLiteral("Pictures=Media/Photos")},
         {kSystemApplications, QStringLiteral("0 ~/Media/Photos"), dropboxRule, trashRule},
         filtersWith({}),
         {QStringLiteral("~/Media/Photos"), kSystemApplications}},
    };
}

// Holds the temporary home and the helpers shared by the plain and the parameterised tests.
class BuiltInContent : public ::testing::Test {
  protected:
    // The directory depends only on the home, so each call within one test reaches the same store.
    // The first call fills it. Set-up is enabled on later calls too, so a reopening that inserted
    // the content again would show as duplicates in the compared lists.
    std::unique_ptr<ZMDataModel> open() {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
        configuration.inMemory = false;
        configuration.setupOnOpen = true;
        return std::make_unique<ZMDataModel>(configuration);
    }

    // Works through the list in order, so a link's target can be listed before the link. The
    // assertions return only from this helper, not from the test that calls it, and need it to
    // return void.
    void makeFolders(const QStringList& folders) {
        for (const QString& folder : folders) {
            // For "Pictures=Media/Photos" the part before the sign is the link's name and the part
            // after it the target; both are relative to the home.
            const qsizetype eq = folder.indexOf(QLatin1Char('='));
            if (eq < 0) {
                ASSERT_TRUE(QDir().mkpath(home.filePath(folder))) << folder.toStdString();
            } else {
                // QFile::link() takes the existing target first and the new link's name second,
                // the reverse of the order in the entry.
                ASSERT_TRUE(QFile::link(home.filePath(folder.mid(eq + 1)), home.filePath(folder.left(eq))));
            }
        }
    }

    // Reads the store's content through a new data model, so only what reached the file counts.
    struct Content {
        QStringList rules;
        QStringList filters;
        QStringList favorites;
    };
    // The block is waited for, so the result captured by reference is complete on return. Only
    // strings leave the block; the fetched objects belong to the model's context, and the model is
    // gone when this function ends.
    Content storedContent() {
        const auto model = open();
        Content content;
        model->performBlockOnUIAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
            for (IndexSettings* row : moc->fetchAs<IndexSettings>(IndexSettings::requestAll())) {
                // A row of type 0 with the value "~/Pictures" becomes "0 ~/Pictures", the form
                // used in the cases.
                content.rules << QStringLiteral("%1 %2").arg(row->typeValue()).arg(row->value());
            }
            // Positions must run 1, 2, 3 without a gap or a duplicate. The macro evaluates its
            // arguments once, so the counter advances by one for each filter.
            int expectedPosition = 1;
            for (Filter* filter :
                 moc->fetchAs<Filter>(Filter::requestAllSortedBy(FilterAttributes::position(), true))) {
                EXPECT_EQ(filter->positionValue(), expectedPosition++) << filter->title().toStdString();
                // A filter without attributes stays a bare title, such as "IMAGES_FILTER"; a
                // folder filter becomes "DROPBOX_FILTER ~/Dropbox".
                QString entry = filter->title();
                for (FilterAttribute* rule : filter->attributes()) {
                    EXPECT_EQ(rule->typeValue(), FilterAttribute::IncludedFolder);
                    entry += QLatin1Char(' ') + rule->value();
                }
                content.filters << entry;
            }
            // Favorites count from 0, unlike filters. The predicate leaves out file items that are
            // not favorites, as they would disturb the sequence.
            int expectedFavorite = 0;
            for (FileItem* item : moc->fetchAs<FileItem>(FileItem::requestAllSortedBy(
                     FileItemAttributes::favoritePosition(), true,
                     Predicate::equal(FileItemAttributes::isFavorite(), true)))) {
                EXPECT_EQ(item->favoritePositionValue(), static_cast<quint32>(expectedFavorite++));
                // Paths under the home are shortened to the "~" form, which makes them independent
                // of the temporary folder's name. The system's folder lies outside the home and
                // stays absolute.
                content.favorites << stringByAbbreviatingWithTildeInPathWithRealHome(item->fullpath());
            }
        });
        return content;
    }

    // As a fixture member the home outlives the models opened in a test body, so their store's
    // directory exists for as long as they use it.
    test::TempHome home;
};

// The fixture is a plain test class also used with TEST_F, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class FreshHome : public BuiltInContent, public ::testing::WithParamInterface<FreshHomeCase> {};

TEST_P(FreshHome, GetsTheBuiltInContentForItsFolders) {
    const FreshHomeCase& c = GetParam();
    // The file and the folders must be in place before the first open(), as the set-up decides
    // from them what to insert.
    if (c.writeUserDirs) {
        home.writeUserDirs(c.userDirs);
    }
    makeFolders(c.folders);
    {
        // The inner scope destroys this model before storedContent() opens its own on the same
        // store.
        const auto model = open();
        ASSERT_NE(model->uiContext(), nullptr);
        // A new store waits for the onboarding with everything already saved.
        EXPECT_TRUE(model->waitingForOnboarding());
        EXPECT_FALSE(model->initialized());
    }
    const Content content = storedContent();
    // The same placeholder expands differently here and for the favorites: a rule is stored with
    // its type, "0 /usr/share/applications", a favorite as the path alone.
    EXPECT_EQ(content.rules, withSystemApplications(c.rules, QStringLiteral("0 /usr/share/applications")));
    EXPECT_EQ(content.filters, c.filters);
    EXPECT_EQ(content.favorites,
              withSystemApplications(c.favorites, QStringLiteral("/usr/share/applications")));
}

// The case names become part of the test names, where gtest accepts only letters, digits and
// underscores; a name with a space would be rejected.
INSTANTIATE_TEST_SUITE_P(Cases, FreshHome, ::testing::ValuesIn(freshHomeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Opens the store twice, first to create it and then to read it, so that the values checked have
// survived being saved.
TEST_F(BuiltInContent, FileKindsAndFilterSettingsAsStored) {
    {
        const auto model = open();
        ASSERT_NE(model->uiContext(), nullptr);
    }
    const auto model = open();
    // "DBVersion" is the date of the first set-up, and the store knows it began here.
    const QVariant version =
        model->persistentStoreCoordinator()->store()->metadata().value(QString(ZMDataModel::kDBVersionKey));
    // The type is checked before the conversion because toDateTime() would also accept a string
    // that looks like a date.
    EXPECT_EQ(version.typeId(), QMetaType::QDateTime);
    EXPECT_TRUE(version.toDateTime().isValid());
    EXPECT_EQ(model->installOrigin(), QBInstallOriginFresh);

    // title -> "extensions | identifiers", each sorted.
    const std::vector<std::pair<QString, QString>> expectedKinds{
        {QStringLiteral("DOCUMENT_DATA_TYPE"),
         QStringLiteral("doc docx key markdown md numbers ods odt pages pdf ppt txt xls xlsx | "
                        "public.composite-content public.text")},
        {QStringLiteral("IMAGE_DATA_TYPE"),
         QStringLiteral(
             "acorn bmp cr2 crw dng eps gif icns jp2 jpeg jpg nef png psd pxm raw tif tiff | public.image")},
        {QStringLiteral("VIDEO_DATA_TYPE"), QStringLiteral("avi m4v mkv mov mp4 mpeg mpg | public.movie")},
        {QStringLiteral("AUDIO_DATA_TYPE"), QStringLiteral("aif aiff m4a mid mp3 ogg wav | public.audio")},
        {QStringLiteral("FOLDER_DATA_TYPE"), QStringLiteral(" | public.folder")},
        {QStringLiteral("APPLICATION_DATA_TYPE"), QStringLiteral(" | com.apple.application-bundle")},
    };
    // title -> icon, required kind, flagged, links
    struct FilterSettings {
        // An empty kind means that the filter must have no data type at all, not that the kind
        // goes unchecked.
        QString title, icon, kind;
        bool flagged, links;
    };
    // Listed in position order, since the comparison below goes by index. No folder filters are
    // listed, as this test creates no folders. The flagged filter is the only one that asks for no
    // kind, and the only one that includes links.
    const std::vector<FilterSettings> expectedFilters{
        {QStringLiteral("FLAGGED_FILTER"), QStringLiteral("c-flag"), QString(), true, true},
        {QStringLiteral("APPLICATIONS_FILTER"), QStringLiteral("c-app"),
         QStringLiteral("APPLICATION_DATA_TYPE"), false, false},
        {QStringLiteral("DOCUMENTS_FILTER"), QStringLiteral("c-documents"),
         QStringLiteral("DOCUMENT_DATA_TYPE"), false, false},
        {QStringLiteral("IMAGES_FILTER"), QStringLiteral("c-image"), QStringLiteral("IMAGE_DATA_TYPE"), false,
         false},
        {QStringLiteral("VIDEOS_FILTER"), QStringLiteral("c-movies"), QStringLiteral("VIDEO_DATA_TYPE"),
         false, false},
        {QStringLiteral("AUDIO_FILTER"), QStringLiteral("c-music"), QStringLiteral("AUDIO_DATA_TYPE"), false,
         false},
        {QStringLiteral("FOLDERS_FILTER"), QStringLiteral("c-folder"), QStringLiteral("FOLDER_DATA_TYPE"),
         false, false},
    };

    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        const std::vector<DataType*> kinds = moc->fetchAs<DataType>(DataType::requestAll());
        // The loop only looks up the expected titles, so without this count an extra kind would go
        // unnoticed. A failed ASSERT leaves just the lambda, not the whole test.
        ASSERT_EQ(kinds.size(), expectedKinds.size());
        for (const auto& [title, lists] : expectedKinds) {
            DataType* kind = dataModel->existingDataTypeWithTitle(title, moc);
            ASSERT_NE(kind, nullptr) << title.toStdString();
            EXPECT_TRUE(kind->builtinValue());
            // Attributes that are not extensions are gathered as identifiers, so an attribute of
            // some other type would show up in the second list.
            QStringList extensions, identifiers;
            for (DataTypeAttribute* attribute : kind->attributes()) {
                (attribute->typeValue() == DataTypeAttribute::Extension ? extensions : identifiers)
                    << attribute->value();
            }
            // Both lists are sorted because the order in which a kind returns its attributes is
            // not under test.
            extensions.sort();
            identifiers.sort();
            // With no extensions the left part is empty, so the folder kind gives " |
            // public.folder", with the leading space seen in the expected list.
            EXPECT_EQ(extensions.join(QLatin1Char(' ')) + QStringLiteral(" | ") +
                          identifiers.join(QLatin1Char(' ')),
                      lists)
                << title.toStdString();
        }
        // Titles match exactly.
        EXPECT_EQ(dataModel->existingDataTypeWithTitle(QStringLiteral("document_data_type"), moc), nullptr);
        // The order here is alphabetical and differs from the one in expectedKinds, where
        // documents come first, so a list returned in that order would fail.
        QStringList sortedTitles;
        for (DataType* kind : dataModel->allDataTypesSortedByTitleInMOC(moc)) {
            sortedTitles << kind->title();
        }
        EXPECT_EQ(sortedTitles,
                  (QStringList{QStringLiteral("APPLICATION_DATA_TYPE"), QStringLiteral("AUDIO_DATA_TYPE"),
                               QStringLiteral("DOCUMENT_DATA_TYPE"), QStringLiteral("FOLDER_DATA_TYPE"),
                               QStringLiteral("IMAGE_DATA_TYPE"), QStringLiteral("VIDEO_DATA_TYPE")}));

        const std::vector<Filter*> filters =
            moc->fetchAs<Filter>(Filter::requestAllSortedBy(FilterAttributes::position(), true));
        // The loop runs to the number of stored filters and indexes expectedFilters with it, so
        // unequal sizes have to stop the block here.
        ASSERT_EQ(filters.size(), expectedFilters.size());
        for (size_t i = 0; i < filters.size(); ++i) {
            const Filter* filter = filters[i];
            const FilterSettings& expected = expectedFilters[i];
            // Adds the filter's title to each failure in this pass, since the checks below do not
            // name it themselves.
            SCOPED_TRACE(expected.title.toStdString());
            EXPECT_EQ(filter->title(), expected.title);
            EXPECT_EQ(filter->iconName(), expected.icon);
            EXPECT_TRUE(filter->builtinValue());
            EXPECT_TRUE(filter->activeValue());
            EXPECT_EQ(filter->flaggedValue(), expected.flagged);
            EXPECT_TRUE(filter->includesFiles());
            EXPECT_EQ(filter->includesLinks(), expected.links);
            QStringList kinds;
            for (DataType* kind : filter->dataTypes()) {
                kinds << kind->title();
            }
            // Comparing whole lists also catches a filter that has the right kind together with a
            // second one.
            EXPECT_EQ(kinds, expected.kind.isEmpty() ? QStringList() : QStringList{expected.kind});
        }
    });
}

// A filter asking for a file kind that is not there gets none, and takes the next position.
TEST_F(BuiltInContent, FilterWithAMissingKindGetsNoneAndTheNextPosition) {
    // This store has been set up, so it already holds the built-in filters and kinds.
    const auto model = open();
    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        // Positions start at 1 and have no gaps, so the next one is the count plus one: with seven
        // filters stored, the new one gets 8.
        const int before = moc->count(Filter::requestAll());
        // A missing kind does not stop the creation: the filter is returned and used without a
        // null check. The missing folder below gives a null pointer instead.
        Filter* filter = dataModel->builtInFilterWithTitle(QStringLiteral("X_FILTER"), QStringLiteral("c-x"),
                                                           QStringLiteral("NO_SUCH_DATA_TYPE"), moc);
        EXPECT_TRUE(filter->dataTypes().empty());
        EXPECT_EQ(filter->positionValue(), before + 1);
        // A folder that is not there inserts neither a filter nor a rule row.
        const int rules = moc->count(FilterAttribute::requestAll());
        EXPECT_EQ(dataModel->builtInFilterWithIncludedFolder(
                      QStringLiteral("~/Nowhere"), QStringLiteral("N_FILTER"), QStringLiteral("c-x"), moc),
                  nullptr);
        // The one extra filter is X_FILTER from above; the refused folder filter adds nothing to
        // it.
        EXPECT_EQ(moc->count(Filter::requestAll()), before + 1);
        EXPECT_EQ(moc->count(FilterAttribute::requestAll()), rules);
    });
}

// In an empty store: filters made before the file kinds find none; a folder filter for a desktop
// folder exists only while the desktop reports that folder.
TEST_F(BuiltInContent, FiltersNeedTheirKindsAndFoldersFirst) {
    // The helper's store starts without the built-in content, so the test can insert the filters
    // while no kinds exist.
    const auto model = test::makeInMemoryDataModel(home.filePath(QStringLiteral(".local/share/Quenbrook")));
    // The file reports a Pictures folder that is not on disk yet, which separates being reported
    // from existing.
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        // The filters are inserted even though their kinds cannot be found; they simply have none.
        // Set-up therefore has to insert the kinds before the filters.
        dataModel->insertDefaultFiltersInMOC(moc);
        for (Filter* filter : dataModel->allFiltersSortedByPositionInMOC(moc)) {
            EXPECT_TRUE(filter->dataTypes().empty()) << filter->title().toStdString();
        }
        // Reported but absent gives no filter. The same call succeeds once the folder has been
        // made, so the answer must be worked out anew at each call and not remembered.
        EXPECT_EQ(dataModel->builtInFilterWithDirectoryKind(ZMDataModel::SearchPathDirectory::Pictures,
                                                            QStringLiteral("PICTURES_FILTER"),
                                                            QStringLiteral("c-image"), moc),
                  nullptr);
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Pictures"))));
        Filter* pictures = dataModel->builtInFilterWithDirectoryKind(
            ZMDataModel::SearchPathDirectory::Pictures, QStringLiteral("PICTURES_FILTER"),
            QStringLiteral("c-image"), moc);
        ASSERT_NE(pictures, nullptr);
        // Asserted rather than expected, because front() on an empty list would be undefined.
        ASSERT_EQ(pictures->attributes().size(), 1u);
        // The value is stored in the "~" form, although the user-dirs file writes $HOME/Pictures.
        EXPECT_EQ(pictures->attributes().front()->value(), QStringLiteral("~/Pictures"));
        // The count already includes the new filter, so being last means that its position equals
        // the count.
        EXPECT_EQ(pictures->positionValue(), moc->count(Filter::requestAll()));
    });
}

// The paths are all relative to one temporary folder and are made absolute in the test. The
// container and the real home are separate inputs, so a case can make them equal or put one inside
// the other.
struct FavoriteURLCase {
    const char* name;
    QString path;       // relative to the temporary folder; empty: no URL
    QString container;  // relative
    QString real;       // relative
    QString expected;   // relative; empty: none
};

class DefaultFavoriteURL : public BuiltInContent, public ::testing::WithParamInterface<FavoriteURLCase> {};

// Calls the static function directly, so no store is opened; the fixture is used only for its
// temporary home.
TEST_P(DefaultFavoriteURL, AnswersAFolderOutsideTheContainer) {
    const FavoriteURLCase& c = GetParam();
    // containerX begins with the same characters as container, so a comparison of bare strings
    // would wrongly place it inside.
    for (const char* folder :
         {"real/Pictures", "real/container/Pictures", "real/containerX/Pictures", "real/Media"}) {
        ASSERT_TRUE(QDir().mkpath(home.filePath(QString::fromLatin1(folder))));
    }
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real/Media")),
                            home.filePath(QStringLiteral("real/Linked"))));
    // The temporary folder may itself be reached through a link. Since links are resolved in the
    // answer, the base has to be resolved as well, or equal folders would compare as different.
    const QString base = QFileInfo(home.path()).canonicalFilePath();
    // An empty path gives an invalid URL instead of the URL of the base folder.
    const QUrl url = c.path.isEmpty() ? QUrl() : QUrl::fromLocalFile(base + QLatin1Char('/') + c.path);
    const std::optional<QUrl> answer = ZMDataModel::defaultFavoriteURLForURL(
        url, base + QLatin1Char('/') + c.container, base + QLatin1Char('/') + c.real);
    if (c.expected.isEmpty()) {
        EXPECT_FALSE(answer.has_value());
    } else {
        // Stops before the dereference below, which would be undefined on an empty optional.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->toLocalFile(), base + QLatin1Char('/') + c.expected);
    }
}

// When the container and the real home are the same, a folder inside is accepted: real/Pictures is
// returned unchanged. When they differ, real/container/Pictures gives no answer, while
// real/containerX/Pictures does, as only a whole path component counts. The link real/Linked is
// answered with its target, real/Media.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultFavoriteURL,
    ::testing::Values(FavoriteURLCase{"NoURL", QString(), QStringLiteral("real"), QStringLiteral("real"),
                                      QString()},
                      FavoriteURLCase{"OneHome", QStringLiteral("real/Pictures"), QStringLiteral("real"),
                                      QStringLiteral("real"), QStringLiteral("real/Pictures")},
                      FavoriteURLCase{"InsideTheContainer", QStringLiteral("real/container/Pictures"),
                                      QStringLiteral("real/container"), QStringLiteral("real"), QString()},
                      FavoriteURLCase{"BesideTheContainer", QStringLiteral("real/containerX/Pictures"),
                                      QStringLiteral("real/container"), QStringLiteral("real"),
                                      QStringLiteral("real/containerX/Pictures")},
                      FavoriteURLCase{"OutsideTheContainer", QStringLiteral("real/Pictures"),
                                      QStringLiteral("real/container"), QStringLiteral("real"),
                                      QStringLiteral("real/Pictures")},
                      FavoriteURLCase{"LinkResolved", QStringLiteral("real/Linked"), QStringLiteral("real"),
                                      QStringLiteral("real"), QStringLiteral("real/Media")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
