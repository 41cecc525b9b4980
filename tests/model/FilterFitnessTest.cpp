/*
 * Checks which items a filter accepts and how filters keep, reset and expose their settings. Table
 * rows are turned into real filters, rules, kinds and items in an in-memory store; the item's
 * values are then read back under the fitness keys and handed to the filter's test. The answer is
 * asked for in two forms, once from a map of values and once from a row in key order read through
 * a subject, and both must agree. Other tests try paths on disk, values that are null or of the
 * wrong type, folder rules under the home directory, and the list of members offered to scripts.
 * The context and its store are made anew for each test, and values must be laid out in the order
 * of Filter::keysForFilterFitnessBlock().
 */
#include "TempHome.h"
#include "kit/StringUtils.h"
#include "model/DataType.h"
#include "model/DataTypeAttribute.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/StoreModel.h"
#include "platform/files/FileInfo.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <vector>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

// The type is a plain integer, so a row can also carry kinds that FilterAttribute does not define,
// such as 9 or -1.
struct Rule {
    qint32 type;
    QString value;
};

// Becomes one DataType. An item belongs to the kind if it meets one of the extensions or one of
// the type identifiers.
struct Kind {
    QStringList extensions;
    QStringList utis;
};

// One filter, one item, one answer. A scope left invalid is absent from the filter's info.
struct FitnessCase {
    // Members have defaults so that a row names only what matters to it. Designated initializers
    // must follow the order of declaration here, so moving a member means reordering the rows that
    // use it.
    const char* name = "";
    std::vector<Rule> rules = {};
    std::vector<Kind> kinds = {};
    bool flaggedOnly = false;
    // An absent files key still lets file items pass, while an absent links key turns web items
    // away. The two scopes are variants because a plain bool could not express that third state.
    QVariant includesFiles = true;
    QVariant includesLinks = true;
    QVariantMap item = {};  // attribute values of a FileItem
    bool expected = true;
};

// Builds the attributes of a file item from its folder and name. The extension is what follows the
// last dot, so "a.PdF" gives "PdF" with its case kept, and "README" gives a null string. Entries
// in more are put in last and replace the derived ones.
QVariantMap file(const QString& folder, const QString& name, const QVariantMap& more = {}) {
    QVariantMap values{{QStringLiteral("folder"), folder},
                       {QStringLiteral("filename"), name},
                       {QStringLiteral("extension"),
                        name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1) : QString()},
                       {QStringLiteral("fullpath"), folder + QLatin1Char('/') + name}};
    for (auto it = more.begin(); it != more.end(); ++it) {
        values.insert(it.key(), it.value());
    }
    return values;
}

// The item type "url" is what makes the values a web item. The address goes into both fullpath and
// sourceURL.
QVariantMap web(const QString& title, const QString& address, const QString& application = {},
                const QVariantMap& more = {}) {
    QVariantMap values{{QStringLiteral("itemType"), QStringLiteral("url")},
                       {QStringLiteral("uti"), QStringLiteral("public.url")},
                       {QStringLiteral("fullpath"), address},
                       {QStringLiteral("sourceURL"), address}};
    // A null title leaves the key out, as for a page without one; an empty title would still be
    // stored.
    if (!title.isNull()) {
        values.insert(QStringLiteral("urlTitle"), title);
    }
    if (!application.isNull()) {
        values.insert(QStringLiteral("sourceApplicationName"), application);
    }
    for (auto it = more.begin(); it != more.end(); ++it) {
        values.insert(it.key(), it.value());
    }
    return values;
}

// Passed as the extra values of either builder to make a flagged item.
const QVariantMap kFlagged{{QStringLiteral("flagged"), true}};

// Holds the store and the builders that turn table rows into managed objects. Filters and items
// made by one test pile up in its context and are dropped with it.
class FilterFitness : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store is added before the context is created, so the context has somewhere to put
        // its objects from the start. A failure here stops the test body from running.
        coordinator = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
        ASSERT_NE(coordinator->addInMemoryStore(), nullptr);
        context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        home = realHomeDirectory();
    }

    Filter* makeFilter(const FitnessCase& c) {
        Filter* filter = Filter::insertInManagedObjectContext(context.get());
        filter->setFlaggedValue(c.flaggedOnly);
        // An invalid variant leaves the key out of the info, which is how a row asks for an absent
        // scope.
        filter->setInfo(c.includesFiles, QString(Filter::kIncludesFilesKey));
        filter->setInfo(c.includesLinks, QString(Filter::kIncludesLinksKey));
        for (const Rule& rule : c.rules) {
            addRule(filter, rule.type, rule.value);
        }
        // Each kind gets its own DataType, because kinds combine by any: putting two kinds into
        // one object would no longer test that.
        for (const Kind& kind : c.kinds) {
            DataType* dataType = DataType::insertInManagedObjectContext(context.get());
            for (const QString& extension : kind.extensions) {
                dataType->addAttributeWithExtension(extension);
            }
            for (const QString& uti : kind.utis) {
                dataType->addAttributeWithUTI(uti);
            }
            filter->addDataTypesObject(dataType);
        }
        return filter;
    }

    // Inserts the rule in the filter's context and links it at once. The value is stored as given,
    // so dots, case and tildes reach the filter unprepared.
    FilterAttribute* addRule(Filter* filter, qint32 type, const QString& value) {
        FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(context.get());
        attribute->setTypeValue(type);
        attribute->setValue(value);
        filter->addAttributesObject(attribute);
        return attribute;
    }

    // The values the membership pass reads from a stored item: its attributes under the test's keys.
    QVariantMap valuesOfItem(const QVariantMap& attributes) {
        // Going through a real item lets the store's model supply its insertion values and apply
        // its types, so the tests see what a stored item would give and not only what the row
        // spelled out.
        FileItem* item = FileItem::insertInManagedObjectContext(context.get());
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            item->setValue(it.key(), it.value());
        }
        QVariantMap values;
        for (const QString& key : Filter::keysForFilterFitnessBlock()) {
            const QVariant value = item->value(key);
            // Values that are not set are left out of the map, so the filter meets a missing key
            // instead of an invalid variant.
            if (value.isValid()) {
                values.insert(key, value);
            }
        }
        return values;
    }

    // The same values as one row in the order of the fitness keys.
    static std::vector<QVariant> rowOf(const QVariantMap& values) {
        std::vector<QVariant> row;
        for (const QString& key : Filter::keysForFilterFitnessBlock()) {
            // A missing key yields an invalid variant instead of being skipped. That keeps the
            // later columns in their places, since a row is read by position alone.
            row.push_back(values.value(key));
        }
        return row;
    }

    // Joins with a single slash, so the argument must not begin with one.
    QString inHome(const QString& relative) const { return home + QLatin1Char('/') + relative; }

    // Declared first and therefore destroyed last, after the context and the coordinator have been
    // released.
    test::TempHome tempHome;
    QString home;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<ManagedObjectContext> context;
};

TEST_F(FilterFitness, DecidesByTheTable) {
    using FA = FilterAttribute;
    // The identifiers are looked up instead of written out, so the rows use the same names as the
    // code under test. An empty one would make the image rows meaningless, hence the fatal check.
    const QString jpegUTI = platform::TypeIdentifiers::identifierForExtension(QStringLiteral("jpg"));
    ASSERT_FALSE(jpegUTI.isEmpty());
    const QString pngUTI = platform::TypeIdentifiers::identifierForExtension(QStringLiteral("png"));
    // An absolute path, while the rules mostly say "~/Work". A match therefore shows that the
    // tilde was expanded before the comparison.
    const QString work = inHome(QStringLiteral("Work"));
    const QString image = QString(platform::TypeIdentifiers::kImage);

    // Rules of one kind combine by any and different kinds by all, while an exclusion overrides a
    // match. Folders are compared by whole components: "~/Work" takes "~/Work/2024/q1" but not
    // "~/Workshop". Extension rules ignore case, yet an extension within a kind does not: "jpg"
    // misses "a.JPG". A source application must match as a whole name, whereas name, tag and page
    // texts only need to be contained. Rules meant for files are ignored for web items, and the
    // other way round.
    const std::vector<FitnessCase> cases{
        // Scopes.
        {.name = "no rules: a file item", .item = file(work, QStringLiteral("a.txt"))},
        {.name = "no rules: a web item",
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"))},
        {.name = "no links key: web item rejected",
         .includesLinks = QVariant(),
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/")),
         .expected = false},
        {.name = "no links key: file item still passes",
         .includesLinks = QVariant(),
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "no files key: file item passes",
         .includesFiles = QVariant(),
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "files off: file item rejected",
         .includesFiles = false,
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        {.name = "files off: web item passes",
         .includesFiles = false,
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"))},
        {.name = "links off: web item rejected",
         .includesLinks = false,
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/")),
         .expected = false},
        // Flagged-only.
        {.name = "flagged-only: unflagged file",
         .flaggedOnly = true,
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        {.name = "flagged-only: unflagged web item",
         .flaggedOnly = true,
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/")),
         .expected = false},
        {.name = "flagged-only: flagged file",
         .flaggedOnly = true,
         .item = file(work, QStringLiteral("a.txt"), kFlagged)},
        {.name = "flagged-only: flagged web item",
         .flaggedOnly = true,
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"), {}, kFlagged)},
        // Extensions: one leading dot dropped, case ignored.
        {.name = "extension .PDF: pdf",
         .rules = {{FA::Extension, QStringLiteral(".PDF")}},
         .item = file(work, QStringLiteral("a.pdf"))},
        {.name = "extension .PDF: PdF",
         .rules = {{FA::Extension, QStringLiteral(".PDF")}},
         .item = file(work, QStringLiteral("a.PdF"))},
        {.name = "extension .PDF: txt",
         .rules = {{FA::Extension, QStringLiteral(".PDF")}},
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        {.name = "extensions combine by any",
         .rules = {{FA::Extension, QStringLiteral("doc")}, {FA::Extension, QStringLiteral("txt")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "extension rule: item without extension",
         .rules = {{FA::Extension, QStringLiteral("txt")}},
         .item = file(work, QStringLiteral("README")),
         .expected = false},
        // Text in the file name.
        {.name = "name text: contained ignoring case",
         .rules = {{FA::TextInFileName, QStringLiteral("Report")}},
         .item = file(work, QStringLiteral("annual-REPORT.txt"))},
        {.name = "name text: absent",
         .rules = {{FA::TextInFileName, QStringLiteral("report")}},
         .item = file(work, QStringLiteral("notes.txt")),
         .expected = false},
        // Included folders, by whole components.
        {.name = "folder ~/Work: inside",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "folder ~/Work: subfolder",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(work + QStringLiteral("/2024/q1"), QStringLiteral("a.txt"))},
        {.name = "folder ~/Work: sibling ~/Workshop",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(inHome(QStringLiteral("Workshop")), QStringLiteral("a.txt")),
         .expected = false},
        {.name = "folder ~/Doc: not ~/Documents",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Doc")}},
         .item = file(inHome(QStringLiteral("Documents")), QStringLiteral("a.txt")),
         .expected = false},
        {.name = "folder ~/Work/: the folder itself",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work/")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "folder ~/Work/: not ~/Workshop",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work/")}},
         .item = file(inHome(QStringLiteral("Workshop")), QStringLiteral("a.txt")),
         .expected = false},
        {.name = "folder /: everything",
         .rules = {{FA::IncludedFolder, QStringLiteral("/")}},
         .item = file(QStringLiteral("/srv/data"), QStringLiteral("a.txt"))},
        {.name = "folder ~: the home folder",
         .rules = {{FA::IncludedFolder, QStringLiteral("~")}},
         .item = file(home, QStringLiteral("a.txt"))},
        {.name = "folder rule is case-sensitive",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/work")}},
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        {.name = "folder absolute: outside",
         .rules = {{FA::IncludedFolder, QStringLiteral("/srv")}},
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        {.name = "folders combine by any",
         .rules = {{FA::IncludedFolder, QStringLiteral("/srv")},
                   {FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(work, QStringLiteral("a.txt"))},
        // Excluded folders.
        {.name = "excluded wins over included",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work")},
                   {FA::ExcludedFolder, QStringLiteral("~/Work/Old")}},
         .item = file(work + QStringLiteral("/Old/2019"), QStringLiteral("a.txt")),
         .expected = false},
        {.name = "excluded ~/Work/Old: ~/Work/Older stays",
         .rules = {{FA::IncludedFolder, QStringLiteral("~/Work")},
                   {FA::ExcludedFolder, QStringLiteral("~/Work/Old")}},
         .item = file(work + QStringLiteral("/Older"), QStringLiteral("a.txt"))},
        {.name = "excluded ~/Doc: ~/Documents stays",
         .rules = {{FA::ExcludedFolder, QStringLiteral("~/Doc")}},
         .item = file(inHome(QStringLiteral("Documents")), QStringLiteral("a.txt"))},
        {.name = "excluded ~/Doc: ~/Doc itself",
         .rules = {{FA::ExcludedFolder, QStringLiteral("~/Doc")}},
         .item = file(inHome(QStringLiteral("Doc")), QStringLiteral("a.txt")),
         .expected = false},
        {.name = "excluded /: everything",
         .rules = {{FA::ExcludedFolder, QStringLiteral("/")}},
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        // Tags.
        {.name = "tag red: Reddish and Blue",
         .rules = {{FA::TextInTag, QStringLiteral("red")}},
         .item = file(work, QStringLiteral("a.txt"),
                      {{QStringLiteral("openTags"), QStringLiteral("Reddish\nBlue")}})},
        {.name = "tag RED: lowercase tags",
         .rules = {{FA::TextInTag, QStringLiteral("RED")}},
         .item = file(work, QStringLiteral("a.txt"), {{QStringLiteral("openTags"), QStringLiteral("red")}})},
        {.name = "tag red: Green",
         .rules = {{FA::TextInTag, QStringLiteral("red")}},
         .item = file(work, QStringLiteral("a.txt"), {{QStringLiteral("openTags"), QStringLiteral("green")}}),
         .expected = false},
        {.name = "tag rule: no tags at all",
         .rules = {{FA::TextInTag, QStringLiteral("red")}},
         .item = file(work, QStringLiteral("a.txt")),
         .expected = false},
        // Rules of different kinds combine by all.
        {.name = "extension and folder both met",
         .rules = {{FA::Extension, QStringLiteral("txt")}, {FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "extension met, folder not",
         .rules = {{FA::Extension, QStringLiteral("txt")}, {FA::IncludedFolder, QStringLiteral("~/Work")}},
         .item = file(inHome(QStringLiteral("Music")), QStringLiteral("a.txt")),
         .expected = false},
        // File kinds.
        {.name = "kind public.image: a JPEG named .dat",
         .kinds = {{{}, {image}}},
         .item = file(work, QStringLiteral("a.dat"), {{QStringLiteral("uti"), jpegUTI}})},
        {.name = "kind public.image: a PNG",
         .kinds = {{{}, {image}}},
         .item = file(work, QStringLiteral("a.png"), {{QStringLiteral("uti"), pngUTI}})},
        {.name = "kind public.image: plain text",
         .kinds = {{{}, {image}}},
         .item = file(work, QStringLiteral("a.txt"),
                      {{QStringLiteral("uti"), QStringLiteral("public.plain-text")}}),
         .expected = false},
        {.name = "kind jpg: JPG in capitals",
         .kinds = {{{QStringLiteral("jpg")}, {}}},
         .item =
             file(work, QStringLiteral("a.JPG"), {{QStringLiteral("uti"), QStringLiteral("public.data")}}),
         .expected = false},
        {.name = "kind jpg: jpg",
         .kinds = {{{QStringLiteral("jpg")}, {}}},
         .item =
             file(work, QStringLiteral("a.jpg"), {{QStringLiteral("uti"), QStringLiteral("public.data")}})},
        {.name = "kinds combine by any",
         .kinds = {{{QStringLiteral("doc")}, {}}, {{QStringLiteral("jpg")}, {}}},
         .item = file(work, QStringLiteral("a.jpg"))},
        {.name = "kind and extension rule combine by all",
         .rules = {{FA::Extension, QStringLiteral("png")}},
         .kinds = {{{QStringLiteral("jpg")}, {}}},
         .item = file(work, QStringLiteral("a.jpg")),
         .expected = false},
        {.name = "kinds play no part for web items",
         .kinds = {{{QStringLiteral("jpg")}, {}}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"))},
        // Page texts.
        {.name = "page text in the title",
         .rules = {{FA::TextInPage, QStringLiteral("Rust")}},
         .item = web(QStringLiteral("Learning rust"), QStringLiteral("https://a.example/"))},
        {.name = "page text in the address",
         .rules = {{FA::TextInPage, QStringLiteral("github")}},
         .item = web(QStringLiteral("Home"), QStringLiteral("https://GitHub.com/x"))},
        {.name = "page text nowhere",
         .rules = {{FA::TextInPage, QStringLiteral("rust")}},
         .item = web(QStringLiteral("Cooking"), QStringLiteral("https://a.example/")),
         .expected = false},
        {.name = "page text with no title",
         .rules = {{FA::TextInPage, QStringLiteral("rust")}},
         .item = web(QString(), QStringLiteral("https://a.example/")),
         .expected = false},
        {.name = "excluded text beats a wanted one",
         .rules = {{FA::TextInPage, QStringLiteral("rust")}, {FA::ExcludedTextInPage, QStringLiteral("Ads")}},
         .item = web(QStringLiteral("Rust ads"), QStringLiteral("https://a.example/")),
         .expected = false},
        {.name = "excluded text in the address",
         .rules = {{FA::ExcludedTextInPage, QStringLiteral("tracker")}},
         .item = web(QStringLiteral("Home"), QStringLiteral("https://tracker.example/")),
         .expected = false},
        {.name = "page rules play no part for files",
         .rules = {{FA::TextInPage, QStringLiteral("rust")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "file rules play no part for web items",
         .rules = {{FA::Extension, QStringLiteral("pdf")}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"))},
        // Source application.
        {.name = "source Safari: safari",
         .rules = {{FA::SourceApplication, QStringLiteral("Safari")}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"), QStringLiteral("safari"))},
        {.name = "source Safari: none",
         .rules = {{FA::SourceApplication, QStringLiteral("Safari")}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/")),
         .expected = false},
        {.name = "source Safari: Safari Technology Preview",
         .rules = {{FA::SourceApplication, QStringLiteral("Safari")}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"),
                     QStringLiteral("Safari Technology Preview")),
         .expected = false},
        {.name = "sources combine by any",
         .rules = {{FA::SourceApplication, QStringLiteral("Firefox")},
                   {FA::SourceApplication, QStringLiteral("Safari")}},
         .item =
             web(QStringLiteral("News"), QStringLiteral("https://n.example/"), QStringLiteral("Firefox"))},
        // Unknown rule kinds.
        {.name = "type 9 is ignored",
         .rules = {{9, QStringLiteral("anything")}},
         .item = file(work, QStringLiteral("a.txt"))},
        {.name = "type -1 is ignored",
         .rules = {{-1, QStringLiteral("anything")}},
         .item = web(QStringLiteral("News"), QStringLiteral("https://n.example/"))},
    };

    // The filters are kept so that, after the table is done, each one can be tried on every row's
    // item.
    std::vector<Filter*> filters;
    for (const FitnessCase& c : cases) {
        Filter* filter = makeFilter(c);
        filters.push_back(filter);
        // Built after the filter has its rules, since a built test does not pick up later changes.
        const Filter::FitnessBlock test = filter->filterFitnessBlock();
        EXPECT_EQ(test(valuesOfItem(c.item)), c.expected) << c.name;
        // The pass's form: the values as a row, read through a subject.
        const std::vector<QVariant> row = rowOf(valuesOfItem(c.item));
        EXPECT_EQ(filter->filterSubjectTest()(Filter::FitnessSubject(row.data())), c.expected) << c.name;
    }

    // One subject per item shared by every filter, as the pass shares it: what one filter's test
    // worked out from the values never changes another filter's answer.
    for (const FitnessCase& itemCase : cases) {
        const QVariantMap values = valuesOfItem(itemCase.item);
        const std::vector<QVariant> row = rowOf(values);
        // Const and outside the inner loop, so every filter reads the same subject and meets
        // whatever the earlier ones left in it.
        const Filter::FitnessSubject shared(row.data());
        for (size_t f = 0; f < filters.size(); ++f) {
            // The table states an answer only for a filter and its own item. For the other pairs
            // the map form, which starts from plain values each time, serves as the reference.
            EXPECT_EQ(filters[f]->filterSubjectTest()(shared), filters[f]->filterFitnessBlock()(values))
                << "item of \"" << itemCase.name << "\", filter of \"" << cases[f].name << "\"";
        }
    }
}

// Values as the membership pass may hand them: missing, null or of another type.
TEST_F(FilterFitness, MissingAndNullValuesCountAsNone) {
    using FA = FilterAttribute;
    // A valid variant that holds a null pointer. It differs from a missing key: the entry is
    // present in the map, so a check for presence alone would take it for a value.
    const QVariant null = QVariant::fromValue(nullptr);
    // These values go to the filter directly, without an item in between, because a stored
    // attribute could not hold a list where a string belongs.
    struct RawCase {
        const char* name;
        std::vector<Rule> rules;
        bool flaggedOnly;
        QVariantMap values;
        bool expected;
    };
    // No value means no match, which works in both directions. With the rule "/", which covers
    // every folder, a null folder fails the inclusion but passes the exclusion, as there is no
    // folder to exclude. A null flag counts as unflagged and a null item type as a file.
    const std::vector<RawCase> cases{
        {"empty values pass a filter without rules", {}, false, {}, true},
        {"null item type is a file item", {}, false, {{QStringLiteral("itemType"), null}}, true},
        {"null flag fails flagged-only", {}, true, {{QStringLiteral("flagged"), null}}, false},
        {"false flag fails flagged-only", {}, true, {{QStringLiteral("flagged"), false}}, false},
        {"tags as a list are no string",
         {{FA::TextInTag, QStringLiteral("red")}},
         false,
         {{QStringLiteral("openTags"), QStringList{QStringLiteral("red")}}},
         false},
        {"null tags",
         {{FA::TextInTag, QStringLiteral("red")}},
         false,
         {{QStringLiteral("openTags"), null}},
         false},
        {"null folder fails a folder rule",
         {{FA::IncludedFolder, QStringLiteral("/")}},
         false,
         {{QStringLiteral("folder"), null}},
         false},
        {"null folder passes an exclusion",
         {{FA::ExcludedFolder, QStringLiteral("/")}},
         false,
         {{QStringLiteral("folder"), null}},
         true},
        {"null title and address with a page text",
         {{FA::TextInPage, QStringLiteral("x")}},
         false,
         {{QStringLiteral("itemType"), QStringLiteral("url")},
          {QStringLiteral("urlTitle"), null},
          {QStringLiteral("sourceURL"), null}},
         false},
    };
    for (const RawCase& c : cases) {
        Filter* filter = makeFilter({.name = c.name, .rules = c.rules, .flaggedOnly = c.flaggedOnly});
        EXPECT_EQ(filter->filterFitnessBlock()(c.values), c.expected) << c.name;
        // Keys missing from the map become invalid variants in the row, so this form meets three
        // kinds of nothing: invalid, null and wrongly typed.
        const std::vector<QVariant> row = rowOf(c.values);
        EXPECT_EQ(filter->filterSubjectTest()(Filter::FitnessSubject(row.data())), c.expected) << c.name;
    }
}

TEST_F(FilterFitness, ABuiltTestKeepsWhatTheFilterWasThen) {
    Filter* filter =
        makeFilter({.name = "txt", .rules = {{FilterAttribute::Extension, QStringLiteral("txt")}}});
    // Taken while "txt" is the only rule. The block works on what it read at this moment, so a
    // caller that wants later edits to count must ask for a new one.
    const Filter::FitnessBlock before = filter->filterFitnessBlock();
    addRule(filter, FilterAttribute::Extension, QStringLiteral("pdf"));
    filter->setFlaggedValue(true);
    // Not flagged, so the new settings turn it away although its extension is now among the rules.
    const QVariantMap pdf = valuesOfItem(file(inHome(QStringLiteral("Work")), QStringLiteral("a.pdf")));
    EXPECT_FALSE(before(pdf));
    EXPECT_FALSE(filter->filterFitnessBlock()(pdf));  // flagged-only now
    // With the flag added the same file passes: "pdf" is met by the second extension rule and
    // flagged-only by the flag.
    EXPECT_TRUE(filter->filterFitnessBlock()(
        valuesOfItem(file(inHome(QStringLiteral("Work")), QStringLiteral("a.pdf"), kFlagged))));
}

TEST_F(FilterFitness, TriesAPathAsAFlaggedFileItem) {
    using FA = FilterAttribute;
    // Creates both levels on disk, since this test reads real files and not prepared values.
    ASSERT_TRUE(QDir(home).mkpath(QStringLiteral("Work/Sub")));
    const QString tagged = inHome(QStringLiteral("Work/Sub/notes.txt"));
    {
        // The inner scope closes the file before its tags are written and before the filter looks
        // at it.
        QFile f(tagged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello\n");
    }
    // False where the file system has no extended attributes; the tag case further down depends on
    // it.
    const bool tagsKept =
        platform::FileInfo::writeTags(tagged, {QStringLiteral("Reddish"), QStringLiteral("Blue")});
    const QUrl taggedURL = QUrl::fromLocalFile(tagged);
    const QString image = QString(platform::TypeIdentifiers::kImage);
    const QString text = QString(platform::TypeIdentifiers::kText);

    struct URLCase {
        const char* name;
        std::vector<Rule> rules;
        std::vector<Kind> kinds;
        QUrl url;
        bool expected;
    };
    // A folder URL is tested where it lies, so "Work/Sub/" has the folder "~/Work" and fails a
    // rule for "~/Work/Sub". A missing file still has the extension in its name: "gone.png" meets
    // the kind "png", but "gone" offers neither extension nor image type. For a web address the
    // folder comes from the URL's path, "/a" for "/a/page.html".
    const std::vector<URLCase> cases{
        {"folder rule: file below it", {{FA::IncludedFolder, QStringLiteral("~/Work")}}, {}, taggedURL, true},
        {"folder rule: the folder's sibling",
         {{FA::IncludedFolder, QStringLiteral("~/Wor")}},
         {},
         taggedURL,
         false},
        {"folder rule: a folder URL is tested in its parent",
         {{FA::IncludedFolder, QStringLiteral("~/Work/Sub")}},
         {},
         QUrl::fromLocalFile(inHome(QStringLiteral("Work/Sub/"))),
         false},
        {"extension rule", {{FA::Extension, QStringLiteral(".TXT")}}, {}, taggedURL, true},
        {"name rule", {{FA::TextInFileName, QStringLiteral("NOTES")}}, {}, taggedURL, true},
        {"kind by the file's type", {}, {{{}, {text}}}, taggedURL, true},
        {"kind image: a text file", {}, {{{}, {image}}}, taggedURL, false},
        {"missing file: kind by extension",
         {},
         {{{QStringLiteral("png")}, {}}},
         QUrl::fromLocalFile(inHome(QStringLiteral("gone.png"))),
         true},
        {"missing file: no kind by type",
         {},
         {{{}, {image}}},
         QUrl::fromLocalFile(inHome(QStringLiteral("gone"))),
         false},
        {"web address is public.url",
         {},
         {{{}, {QStringLiteral("public.url")}}},
         QUrl(QStringLiteral("https://example.com/a/page.html")),
         true},
        {"web address: folder of its path",
         {{FA::IncludedFolder, QStringLiteral("/a")}},
         {},
         QUrl(QStringLiteral("https://example.com/a/page.html")),
         true},
        {"page rules do not apply", {{FA::TextInPage, QStringLiteral("zzz")}}, {}, taggedURL, true},
    };
    for (const URLCase& c : cases) {
        // Each filter is flagged-only, so a row that expects true also shows that the path was
        // treated as flagged.
        Filter* filter =
            makeFilter({.name = c.name, .rules = c.rules, .kinds = c.kinds, .flaggedOnly = true});
        EXPECT_EQ(filter->filterPathAtURL(c.url), c.expected) << c.name;
    }

    // "red" is contained in "Reddish", ignoring case. This reads the tags from the file itself,
    // not from an item.
    Filter* tagFilter = makeFilter({.name = "tag", .rules = {{FA::TextInTag, QStringLiteral("red")}}});
    if (tagsKept) {
        EXPECT_TRUE(tagFilter->filterPathAtURL(taggedURL));
    } else {
        std::cout << "This file system keeps no extended attributes; the tagged-file case is left out.\n";
    }
    // The word occurs in the address but not in any tag, and a tag rule looks at tags only.
    EXPECT_FALSE(tagFilter->filterPathAtURL(QUrl(QStringLiteral("https://example.com/red"))));
    // Even a web address is tried as a file item, so a filter with files switched off rejects it
    // although its links scope is on.
    Filter* webOnly = makeFilter({.name = "web only", .includesFiles = false});
    EXPECT_FALSE(webOnly->filterPathAtURL(QUrl(QStringLiteral("https://example.com/"))));
}

TEST_F(FilterFitness, BlankSettingsKeepTitleIconAndScopes) {
    // Sets each thing a reset clears together with the scopes it must leave alone. The files scope
    // is off, which differs from the usual true and so would reveal a reset to defaults.
    Filter* filter = makeFilter({.name = "full",
                                 .rules = {{FilterAttribute::Extension, QStringLiteral("txt")},
                                           {FilterAttribute::IncludedFolder, QStringLiteral("~/Work")}},
                                 .kinds = {{{QStringLiteral("jpg")}, {}}},
                                 .flaggedOnly = true,
                                 .includesFiles = false,
                                 .includesLinks = true});
    filter->setTitle(QStringLiteral("Work"));
    filter->setEmojiIcon(QStringLiteral("x"));
    const QVariantMap descriptor = filter->iconDescriptor();
    // Copied before the reset, because afterwards the filter no longer leads to its kinds.
    const std::vector<DataType*> kinds = filter->dataTypes();

    filter->resetToBlankSettings();
    // Rules, kinds and the flagged-only setting are cleared; title, icon and scopes stay.
    EXPECT_TRUE(filter->attributes().empty());
    EXPECT_TRUE(filter->dataTypes().empty());
    EXPECT_FALSE(filter->flaggedValue());
    EXPECT_EQ(filter->title(), QStringLiteral("Work"));
    EXPECT_EQ(filter->iconDescriptor(), descriptor);
    EXPECT_FALSE(filter->includesFiles());
    EXPECT_TRUE(filter->includesLinks());
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_FALSE(kinds[0]->isDeleted());  // the kind is shared; only the link goes
    // The link has to go from both ends, or the kind would still list a filter that no longer uses
    // it.
    EXPECT_TRUE(kinds[0]->filters().empty());
    // Saving shows that the cleared relationships leave the context in a state the store accepts.
    EXPECT_TRUE(context->save());
    // A web item passes now: the links scope was kept on, and the flagged-only setting that would
    // have rejected this unflagged page is gone.
    EXPECT_TRUE(
        filter->filterFitnessBlock()(valuesOfItem(web(QStringLiteral("a"), QStringLiteral("https://a/")))));
}

TEST_F(FilterFitness, FolderRulesKeepTheHomeAsTilde) {
    FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(context.get());
    // The third row is a neighbor whose path merely begins with the home's text. With a home of
    // /home/ann, /home/annx/Work must stay absolute; shortening it by plain prefix would give
    // "~x/Work", which means something else.
    const struct {
        QString path;
        QString stored;
    } cases[]{
        {inHome(QStringLiteral("Work")), QStringLiteral("~/Work")},
        {home, QStringLiteral("~")},
        {home + QStringLiteral("x/Work"), home + QStringLiteral("x/Work")},
        {QStringLiteral("/srv/data"), QStringLiteral("/srv/data")},
    };
    // One attribute serves all rows, so each call must replace the earlier value completely.
    for (const auto& c : cases) {
        attribute->setPathURL(QUrl::fromLocalFile(c.path));
        EXPECT_EQ(attribute->value(), c.stored) << c.path.toStdString();
        // Reading expands the tilde again, so the caller gets back the full path it set, whichever
        // form is stored.
        EXPECT_EQ(attribute->pathURL(), QUrl::fromLocalFile(c.path)) << c.path.toStdString();
    }
}

TEST_F(FilterFitness, DataTypeRowsGoInTheKindsContext) {
    DataType* kind = DataType::insertInManagedObjectContext(context.get());
    // Each call inserts a row and returns it already linked to its kind. The caller passes no
    // context; the row takes the kind's own, and objects linked to each other have to share one.
    DataTypeAttribute* extension = kind->addAttributeWithExtension(QStringLiteral("jpg"));
    DataTypeAttribute* uti = kind->addAttributeWithUTI(QStringLiteral("public.image"));
    EXPECT_EQ(extension->typeValue(), DataTypeAttribute::Extension);
    EXPECT_EQ(uti->typeValue(), DataTypeAttribute::TypeIdentifier);
    EXPECT_EQ(uti->value(), QStringLiteral("public.image"));
    EXPECT_EQ(extension->dataType(), kind);
    EXPECT_EQ(extension->managedObjectContext(), context.get());
    // The inverse side is filled too, so the rows count without a save or a refetch.
    EXPECT_EQ(kind->attributes().size(), 2u);
}

TEST_F(FilterFitness, IdentifierAndLocalizedTitle) {
    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    // The identifier is the object ID in URI form, so it can be parsed back to find the object in
    // its store.
    EXPECT_EQ(filter->identifier(), filter->objectID().uriRepresentation());
    EXPECT_TRUE(filter->identifier().startsWith(QStringLiteral("x-quenbrook-object://")));
    filter->setTitle(QStringLiteral("My own filter"));
    // A title the user has chosen is shown as it is, without being replaced by a translation.
    EXPECT_EQ(filter->localizedTitle(), QStringLiteral("My own filter"));
}

}  // namespace

namespace {

// The members are a snapshot that changes only when cacheEntriesForAppleScript() runs; between two
// runs, entries() and valueAtIndex() both read from it.
TEST_F(FilterFitness, ScriptsSeeTheMembersThePredicatePassesNewestFirst) {
    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    // Positions count from 1 and script indexes from 0, so position 3 becomes index 2.
    filter->setPositionValue(3);
    EXPECT_EQ(filter->objectSpecifier().containerKey, QStringLiteral("filters"));
    EXPECT_EQ(filter->objectSpecifier().index, 2);

    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    std::vector<FileItem*> items;
    for (int i = 0; i < 4; ++i) {
        FileItem* item = FileItem::insertInManagedObjectContext(context.get());
        item->setFullpath(QStringLiteral("/srv/%1").arg(i));
        // Dates rise by a minute per item, so the last inserted is the newest and "newest first"
        // is the reverse of insertion order.
        item->setModDate(base.addSecs(i * 60));
        filter->addFileItemsObject(item);
        items.push_back(item);
    }
    // Adding members does not fill the snapshot; before the first refresh the list is empty and
    // index 0 gives null.
    EXPECT_TRUE(filter->entries().empty());
    EXPECT_EQ(filter->valueAtIndex(0, QStringLiteral("entries")), nullptr);

    // The predicate is shared by all filters and is applied while the snapshot is built, so it can
    // be removed right after the refresh without changing the list.
    Filter::setScriptingPredicate(
        [](const FileItem& item) { return item.fullpath() != QStringLiteral("/srv/2"); });
    filter->cacheEntriesForAppleScript();
    Filter::setScriptingPredicate(nullptr);
    // Item 2 is held back by the predicate, leaving 3, 1 and 0 in order of falling date.
    EXPECT_EQ(filter->entries(), (std::vector<FileItem*>{items[3], items[1], items[0]}));
    // The key plays no part in the lookup; only the index decides.
    EXPECT_EQ(filter->valueAtIndex(1, QStringLiteral("anything")), items[1]);
    // Both ends are checked: three entries give the indexes 0 to 2, and 3 and -1 yield null
    // instead of reading outside the list.
    EXPECT_EQ(filter->valueAtIndex(3, QStringLiteral("entries")), nullptr);
    EXPECT_EQ(filter->valueAtIndex(-1, QStringLiteral("entries")), nullptr);

    // A snapshot: later members wait for the next refresh.
    filter->removeFileItemsObject(items[3]);
    EXPECT_EQ(filter->entries().size(), 3u);
    // This refresh drops the removed item 3 and, with the predicate gone, takes in item 2, so the
    // count stays at three while the content changes.
    filter->cacheEntriesForAppleScript();
    EXPECT_EQ(filter->entries(), (std::vector<FileItem*>{items[2], items[1], items[0]}));

    // An item deleted after the snapshot is no longer handed out.
    context->deleteObject(items[1]);
    EXPECT_EQ(filter->entries(), (std::vector<FileItem*>{items[2], items[0]}));
    // The two readers treat the gap differently. entries() closes it and lists item 0 second, but
    // index 1 still means the slot of the deleted item and gives null, so the indexes of the
    // others do not shift until the next refresh.
    EXPECT_EQ(filter->valueAtIndex(1, QStringLiteral("entries")), nullptr);
}

}  // namespace
