/*
 * Tests filter positions, filter queries and the full pass that recomputes which items belong to
 * which filters. The membership tests build filters and items in the UI context, work out the
 * expected answer with the per-item update in a scratch child context, then run the pass and
 * compare the two as maps from object ID to filter titles. The pass works in a child context on
 * its own queue and saves into the UI context, so tests must wait for its completion before they
 * read results. Objects belong to one context, which is why filters are looked up again by ID in
 * the scratch context.
 */
#include "DataModelTestSupport.h"
#include "InMemoryDataModel.h"
#include "QueryTestSupport.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QSet>

#include <atomic>
#include <map>
#include <thread>

using namespace quenbrook;
using platform::DispatchQueue;
using platform::ManagedObjectID;
using test::QueryStoreTest;
using test::waitUntil;

namespace {

using FilterOperations = QueryStoreTest;

// ---- positions ----

struct FilterStep {
    // Insert and Adjust use neither number and Delete uses only a. The two moves take b as the
    // target position, and SetPosition stores b as it is.
    enum Kind { Insert, Delete, MoveAt, MoveFilter, SetPosition, Adjust } kind;
    int a = 0;  // position, or filter number (1 = the first inserted)
    int b = 0;
};

struct FilterPositionsCase {
    const char* name;
    int filters;  // inserted first, titled "1" ... "n"
    std::vector<FilterStep> steps;
    QStringList expectedOrder;
};

// Each case starts with filters at positions 1 to n, applies its steps and then expects the
// positions to be 1, 2, 3 and so on in the new order.
TEST_F(FilterOperations, PositionsRunFromOneWithoutGaps) {
    using S = FilterStep;
    const std::vector<FilterPositionsCase> cases = {
        {"inserting appends", 7, {{S::Insert}}, {"1", "2", "3", "4", "5", "6", "7", "new"}},
        {"deleting position 2 of five", 5, {{S::Delete, 2}}, {"1", "3", "4", "5"}},
        {"moving 1 to 3 of three", 3, {{S::MoveAt, 1, 3}}, {"2", "3", "1"}},
        {"moving 3 to 1 of three", 3, {{S::MoveAt, 3, 1}}, {"3", "1", "2"}},
        {"moving a filter by itself", 4, {{S::MoveFilter, 4, 2}}, {"1", "4", "2", "3"}},
        {"moving out of range changes nothing", 3, {{S::MoveAt, 0, 1}, {S::MoveAt, 1, 4}}, {"1", "2", "3"}},
        {"renumbering closes gaps and keeps the order",
         3,
         {{S::SetPosition, 1, 10}, {S::SetPosition, 2, 40}, {S::SetPosition, 3, 20}, {S::Adjust}},
         {"1", "3", "2"}},
    };
    for (const FilterPositionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Filter*> made;
        for (int i = 1; i <= c.filters; ++i) {
            // Kept in order of insertion, so later steps can name a filter by its number even
            // after positions have changed.
            made.push_back(model->insertFilterWithTitle(QString::number(i), QStringLiteral("icon"), ui));
        }
        for (const FilterStep& step : c.steps) {
            switch (step.kind) {
                case S::Insert:
                    // Holds because the inserting case has no earlier step: with seven filters the
                    // new one gets position 8.
                    EXPECT_EQ(
                        model->insertFilterWithTitle(QStringLiteral("new"), QString(), ui)->positionValue(),
                        c.filters + 1);
                    break;
                case S::Delete:
                    // Deletes by current position, looked up afresh, and not by insertion number.
                    // Positions count from 1, the vector from 0.
                    model->deleteFilter(model->allFiltersSortedByPositionInMOC(ui).at(size_t(step.a - 1)),
                                        ui);
                    break;
                case S::MoveAt:
                    // A position outside 1 to n must leave the order alone: with three filters,
                    // both 0 to 1 and 1 to 4 are ignored.
                    model->moveFilterAtPosition(step.a, step.b, ui);
                    break;
                case S::MoveFilter:
                    model->moveFilter(made.at(size_t(step.a - 1)), step.b);
                    break;
                case S::SetPosition:
                    // Writes the position directly, with no renumbering, which is how the case
                    // makes gaps. Positions 10, 40 and 20 sort as filters 1, 3, 2, and Adjust then
                    // turns them into 1, 2, 3.
                    made.at(size_t(step.a - 1))->setPositionValue(step.b);
                    break;
                case S::Adjust:
                    model->adjustFilterPositionsInMOC(ui);
                    break;
            }
        }
        const std::vector<Filter*> sorted = model->allFiltersSortedByPositionInMOC(ui);
        EXPECT_EQ(FilterOperations::titles(sorted), c.expectedOrder);
        for (size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i]->positionValue(), int(i + 1));
        }
        EXPECT_EQ(model->numberOfFiltersInMoc(ui), int(c.expectedOrder.size()));
        // Nothing was saved, so the reset leaves the context without filters for the next case.
        // The pointers gathered in this round must not be used after it.
        ui->reset();
    }
}

TEST_F(FilterOperations, QueriesSelectActiveAndFlaggedFilters) {
    Filter* a = model->insertFilterWithTitle(QStringLiteral("a"), QString(), ui);
    Filter* b = model->insertFilterWithTitle(QStringLiteral("b"), QString(), ui);
    Filter* c = model->insertFilterWithTitle(QStringLiteral("c"), QString(), ui);
    ASSERT_TRUE(ui->save());
    // These changes come after the save and stay unsaved, so the queries below have to answer from
    // the context's current values and not from the store.
    b->setActiveValue(false);
    c->setFlaggedValue(true);
    model->moveFilterAtPosition(3, 1, ui);
    EXPECT_TRUE(a->builtinValue() == false && a->iconName().isNull());

    EXPECT_EQ(FilterOperations::titles(model->activeFiltersByPositionInMOC(ui)), (QStringList{"c", "a"}));
    // The order of this query is not part of the test, so the titles are sorted before they are
    // compared.
    QStringList active = FilterOperations::titles(model->activeFiltersInMOC(ui));
    active.sort();
    EXPECT_EQ(active, (QStringList{"a", "c"}));
    EXPECT_EQ(FilterOperations::titles(model->flaggedFiltersInMOC(ui)), (QStringList{"c"}));
    EXPECT_EQ(FilterOperations::titles(model->allFiltersSortedByPositionInMOC(ui)),
              (QStringList{"c", "a", "b"}));
}

TEST_F(FilterOperations, FilterByURIOnlyForFiltersOfThisStore) {
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("a"), QString(), ui);
    FileItem* file = item(QStringLiteral("/home/u/a.txt"));
    ASSERT_TRUE(ui->save());
    EXPECT_EQ(model->filterWithURIRepresentation(QUrl(filter->identifier())), filter);
    // A well-formed identifier of this store, but for another entity: it must give null, not an
    // object of the wrong type.
    EXPECT_EQ(model->filterWithURIRepresentation(QUrl(file->identifier())), nullptr);
    EXPECT_EQ(model->filterWithURIRepresentation(QUrl(QStringLiteral("https://example.com/"))), nullptr);
    // The same entity and key in another store.
    QString otherStore = filter->identifier();
    const qsizetype uuidStart = QStringLiteral("x-quenbrook-object://").size();
    // Changes the first character after the scheme to one that is sure to differ: '0' becomes '1',
    // and anything else becomes '0'. The rest of the identifier stays the same.
    otherStore[uuidStart] =
        otherStore.at(uuidStart) == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(model->filterWithURIRepresentation(QUrl(otherStore)), nullptr);
    // The deletion is not saved, yet the lookup must already stop finding the filter.
    model->deleteFilter(filter, ui);
    EXPECT_EQ(model->filterWithURIRepresentation(QUrl(filter->identifier())), nullptr);
}

TEST_F(FilterOperations, RuleRowsComeInTheValuesOrder) {
    const std::vector<FilterAttribute*> rows =
        model->insertFilterAttributesOfType(FilterAttribute::Extension, {"pdf", "txt", "md"}, ui);
    ASSERT_EQ(rows.size(), 3u);
    QStringList values;
    for (const FilterAttribute* row : rows) {
        EXPECT_EQ(row->typeValue(), FilterAttribute::Extension);
        // The new rows belong to no filter yet; attaching them is left to the caller.
        EXPECT_EQ(row->filter(), nullptr);
        values.append(row->value());
    }
    EXPECT_EQ(values, (QStringList{"pdf", "txt", "md"}));
    // An empty list of values is allowed and gives no rows.
    EXPECT_TRUE(model->insertFilterAttributesOfType(FilterAttribute::Extension, {}, ui).empty());
}

// ---- membership ----

// A spread of filters over the rule kinds, made in the UI context.
std::vector<Filter*> makeFilters(ZMDataModel* model, platform::ManagedObjectContext* ui) {
    struct Spec {
        const char* title;
        // A negative type means the filter gets no rule at all, as with "flagged", which selects
        // by its flag alone.
        qint32 type;
        const char* value;
        bool flaggedOnly = false;
        bool links = false;
    };
    // The first and last entries matter to the tests below, which use filters.front() and
    // filters.back() as wrong memberships. Titles must stay unique, since memberships are compared
    // by title.
    const std::vector<Spec> specs = {
        {"in docs", FilterAttribute::IncludedFolder, "/data/docs"},
        {"not in docs", FilterAttribute::ExcludedFolder, "/data/docs"},
        {"pdf", FilterAttribute::Extension, "pdf"},
        {"name has 7", FilterAttribute::TextInFileName, "7"},
        {"tag red", FilterAttribute::TextInTag, "red"},
        {"flagged", -1, "", true, true},
        {"pages about cats", FilterAttribute::TextInPage, "cat", false, true},
        {"from browser", FilterAttribute::SourceApplication, "Browser", false, true},
    };
    std::vector<Filter*> filters;
    for (const Spec& spec : specs) {
        Filter* filter = model->insertFilterWithTitle(QString::fromLatin1(spec.title), QString(), ui);
        filter->setFlaggedValue(spec.flaggedOnly);
        filter->setIncludesLinks(spec.links);
        if (spec.type >= 0) {
            filter->addAttributesObject(
                model->insertAttributeType(spec.type, QString::fromLatin1(spec.value), ui));
        }
        filters.push_back(filter);
    }
    return filters;
}

// Files and pages whose values spread over the filters above.
void makeItems(QueryStoreTest* test, platform::ManagedObjectContext* ui, int count) {
    for (int i = 0; i < count; ++i) {
        FileItem* made = nullptr;
        // Every fifth item is a page. For example, 9 becomes "Cat pictures 9" on site0.example
        // from "Mail", and 4 becomes "Dogs 4" on site1.example from "Browser".
        if (i % 5 == 4) {
            made = FileItem::fileItemWithURLString(
                QStringLiteral("https://site%1.example/%2").arg(i % 3).arg(i),
                i % 2 ? QStringLiteral("Cat pictures %1").arg(i) : QStringLiteral("Dogs %1").arg(i), ui);
            made->setSourceApplicationName(i % 3 ? QStringLiteral("Browser") : QStringLiteral("Mail"));
        } else {
            // "/data/docsx" begins with the same characters as "/data/docs" without being inside
            // it, and "sub" is a real subfolder, so folder rules meet both cases.
            const char* folders[] = {"/data/docs", "/data/docs/sub", "/data/docsx", "/data/other"};
            const char* extensions[] = {"pdf", "txt", "PDF", "md"};
            // The folder changes with each item and the extension only every four, so the two mix.
            // Item 8 becomes "/data/docs/f8.PDF".
            made = test->item(QStringLiteral("%1/f%2.%3")
                                  .arg(QString::fromLatin1(folders[i % 4]))
                                  .arg(i)
                                  .arg(QString::fromLatin1(extensions[(i / 4) % 4])));
            // Keeps the letter case of the path, so extension rules meet both "pdf" and "PDF".
            made->setExtension(made->fullpath().section(QLatin1Char('.'), -1));
            // Tags are one string with a line break between them, and "red" is the first of two.
            if (i % 6 == 0) {
                made->setOpenTags(QStringLiteral("red\nwork"));
            }
        }
        // Applies to pages as well as files: item 14 is a page and flagged.
        made->setFlaggedValue(i % 7 == 0);
    }
}

using Memberships = std::map<ManagedObjectID, QSet<QString>>;

// Object IDs and titles are used because the same item and filter are different objects in each
// context, so pointers could not be compared. Call it where the context may be used directly.
Memberships membershipsIn(platform::ManagedObjectContext* context) {
    Memberships out;
    for (platform::ManagedObject* object : context->fetch(FileItem::requestAll())) {
        auto* item = dynamic_cast<FileItem*>(object);
        QSet<QString> titles;
        for (const Filter* f : item->filters()) {
            titles.insert(f->title());
        }
        out[item->ManagedObject::objectID()] = titles;
    }
    return out;
}

// The per-item update is the reference here: this test shows that the two ways agree, not that
// either follows a written list of members.
TEST_F(FilterOperations, FullPassGivesTheMembershipsOfPerItemUpdates) {
    const std::vector<Filter*> filters = makeFilters(model.get(), ui);
    makeItems(this, ui, 10000);
    // Wrong memberships to start with: the pass must remove as well as add.
    for (FileItem* i : model->allFileItemsInBatchesInMOC(ui)) {
        i->addFiltersObject(filters.front());
        i->addFiltersObject(filters.back());
    }
    ASSERT_TRUE(ui->save());

    // The answer item by item, in a scratch child that is thrown away.
    Memberships expected;
    {
        // A child of the UI context, so it sees the same items and the wrong memberships. It is
        // never saved, and dropping it leaves the UI context as it was.
        const ZMDataModel::ContextPtr scratch = model->newMainChildContext();
        std::vector<Filter*> scratchFilters;
        for (Filter* f : filters) {
            scratchFilters.push_back(
                dynamic_cast<Filter*>(scratch->existingObjectWithID(f->ManagedObject::objectID())));
        }
        for (platform::ManagedObject* object : scratch->fetch(FileItem::requestAll())) {
            model->updateFilterMembershipsForFileItem(dynamic_cast<FileItem*>(object), scratchFilters);
        }
        expected = membershipsIn(scratch.get());
    }
    // Every filter has members and non-members, so the comparison means something.
    for (const Filter* f : filters) {
        int members = 0;
        for (const auto& [id, titles] : expected) {
            // contains gives a bool, which adds 1 for a member and 0 otherwise.
            members += titles.contains(f->title());
        }
        EXPECT_GT(members, 0) << f->title().toStdString();
        EXPECT_LT(members, 10000) << f->title().toStdString();
    }
    const ZMDataModel::ContextPtr root = model->masterContext();
    // Leaves the root without changes, so that changes found there after the pass could only have
    // come from the pass saving too far.
    root->performAndWait([&] { ASSERT_TRUE(root->save()); });

    // Atomic because the completion runs on another thread while the main thread waits.
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    model->processAllFileItemsWithFilters(filters, [&] {
        onMain = DispatchQueue::isMainThread();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(onMain);  // the child's queue
    EXPECT_EQ(membershipsIn(ui), expected);

    // Saved into the UI context, not further.
    EXPECT_TRUE(ui->hasChanges());
    // Starts as true so that the check below fails unless the block really ran and found no
    // changes.
    bool rootChanged = true;
    root->performAndWait([&] { rootChanged = root->hasChanges(); });
    EXPECT_FALSE(rootChanged);

    // A second pass over settled memberships changes nothing, and makes no item's object.
    ASSERT_TRUE(ui->save());
    const ZMDataModel::ContextPtr child = model->childContext();
    // The child's objects may be looked at only on its own queue, hence performAndWait.
    const auto registeredItems = [&] {
        size_t count = 0;
        child->performAndWait([&] {
            for (const platform::ManagedObject* object : child->registeredObjects()) {
                count += dynamic_cast<const FileItem*>(object) ? 1 : 0;
            }
        });
        return count;
    };
    // Taken after the first pass, so objects that pass left in the child are already in the count
    // and only new ones would show.
    const size_t itemsBefore = registeredItems();
    done = false;
    model->processAllFileItemsWithFilters(filters, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_FALSE(ui->hasChanges());
    EXPECT_EQ(registeredItems(), itemsBefore);
}

// The pass reads only the values the filters' rules can test: a filter alone, of each kind of rule,
// gets the memberships the per-item update gives from all of an item's values. Rule types past the
// known ones are tried too, with texts found in many items' values, so a new kind of rule whose key
// the pass leaves unread shows here.
TEST_F(FilterOperations, FullPassOfOneFilterReadsWhatItsRulesTest) {
    makeItems(this, ui, 400);
    for (FileItem* i : model->allFileItemsInBatchesInMOC(ui)) {
        // Lower-cased, so "PDF" files get the same type as "pdf" ones. Markdown files and pages
        // get none, which gives the type filter some non-members.
        const QString extension = i->extension().toLower();
        if (extension == QLatin1String("pdf")) {
            i->setUti(QStringLiteral("com.adobe.pdf"));
        } else if (extension == QLatin1String("txt")) {
            i->setUti(QStringLiteral("public.plain-text"));
        }
    }
    ASSERT_TRUE(ui->save());

    struct Case {
        QString title;
        std::vector<std::pair<qint32, QString>> rules;
        bool includesFiles = true;
        bool includesLinks = true;
        bool flaggedOnly = false;
        QStringList kindExtensions = {};
        QStringList kindUTIs = {};
        // False where the outcome may be all or nothing, so that the check for members and
        // non-members is left out.
        bool known = true;  // the filter has members and non-members
    };
    // The cases without rules select by flag, by files or links, or by kind, each of which needs
    // other item values to be read.
    std::vector<Case> cases = {
        {"in docs", {{FilterAttribute::IncludedFolder, "/data/docs"}}},
        {"not in docs", {{FilterAttribute::ExcludedFolder, "/data/docs"}}},
        {"pdf", {{FilterAttribute::Extension, "pdf"}}},
        {"name has 7", {{FilterAttribute::TextInFileName, "7"}}},
        {"tag red", {{FilterAttribute::TextInTag, "red"}}},
        {"pages about cats", {{FilterAttribute::TextInPage, "cat"}}},
        {"no cats", {{FilterAttribute::ExcludedTextInPage, "cat"}}},
        {"site 1", {{FilterAttribute::TextInPage, "site1"}}},
        {"from browser", {{FilterAttribute::SourceApplication, "Browser"}}},
        {"flagged", {}, true, true, true},
        {"flagged pages", {}, false, true, true},
        {"files", {}, true, false},
        {"pages", {}, false, true},
        {"nothing", {}, false, false, false, {}, {}, false},
        {"markdown", {}, true, true, false, {"md"}},
        {"pdf kind", {}, true, false, false, {}, {"com.adobe.pdf"}},
    };
    const QStringList texts = {"/data/docs", "pdf", "7", "red", "cat", "site1", "browser", "f1"};
    // Relies on SourceApplication being the highest known type. A type added after it falls in
    // this range, up to 15, without a change to the test.
    for (qint32 type = FilterAttribute::SourceApplication + 1; type < 16; ++type) {
        Case c{QStringLiteral("rule type %1").arg(type), {}};
        // One filter gets a rule for each text, so whichever value a new rule type looks at, some
        // text is likely to occur in it.
        for (const QString& text : texts) {
            c.rules.emplace_back(type, text);
        }
        c.known = false;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        Filter* filter = model->insertFilterWithTitle(c.title, QString(), ui);
        filter->setFlaggedValue(c.flaggedOnly);
        filter->setIncludesFiles(c.includesFiles);
        filter->setIncludesLinks(c.includesLinks);
        for (const auto& [type, value] : c.rules) {
            filter->addAttributesObject(model->insertAttributeType(type, value, ui));
        }
        // A kind is made only when the case names extensions or types; otherwise the filter has no
        // data type at all.
        if (!c.kindExtensions.isEmpty() || !c.kindUTIs.isEmpty()) {
            DataType* kind = DataType::insertInManagedObjectContext(ui);
            for (const QString& extension : c.kindExtensions) {
                kind->addAttributeWithExtension(extension);
            }
            for (const QString& uti : c.kindUTIs) {
                kind->addAttributeWithUTI(uti);
            }
            filter->addDataTypesObject(kind);
        }
        // Wrong memberships to start with, both ways.
        int n = 0;
        for (FileItem* i : model->allFileItemsInBatchesInMOC(ui)) {
            // Every third item starts as a member whatever the rules say: 134 of the 400.
            if (n++ % 3 == 0) {
                i->addFiltersObject(filter);
            }
        }
        ASSERT_TRUE(ui->save());

        // Also holds the memberships of the filters from earlier rounds, which stay in the store.
        // The pass is given one filter, so the comparison also shows that it leaves the others
        // alone.
        Memberships expected;
        {
            const ZMDataModel::ContextPtr scratch = model->newMainChildContext();
            auto* scratchFilter =
                dynamic_cast<Filter*>(scratch->existingObjectWithID(filter->ManagedObject::objectID()));
            ASSERT_NE(scratchFilter, nullptr);
            for (platform::ManagedObject* object : scratch->fetch(FileItem::requestAll())) {
                model->updateFilterMembershipsForFileItem(dynamic_cast<FileItem*>(object), {scratchFilter});
            }
            expected = membershipsIn(scratch.get());
        }
        if (c.known) {
            int members = 0;
            for (const auto& [id, titles] : expected) {
                members += titles.contains(c.title);
            }
            EXPECT_GT(members, 0);
            EXPECT_LT(members, int(expected.size()));
        }

        std::atomic<bool> done{false};
        model->processAllFileItemsWithFilters({filter}, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        EXPECT_EQ(membershipsIn(ui), expected);
        // Settles this round's memberships before the next filter is added.
        ASSERT_TRUE(ui->save());
    }
}

TEST_F(FilterOperations, FullPassWithoutFiltersOnlyCompletesOnTheMainQueue) {
    FileItem* file = item(QStringLiteral("/home/u/a.txt"));
    ASSERT_TRUE(ui->save());
    // Plain variables are enough here, because the completion runs on the main queue, the same
    // thread that waits and reads.
    bool done = false;
    bool onMain = false;
    model->processAllFileItemsWithFilters({}, [&] {
        onMain = DispatchQueue::isMainThread();
        done = true;
    });
    // The completion must not run inside the call, even though there is nothing to do.
    EXPECT_FALSE(done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(ui->hasChanges());
    EXPECT_TRUE(file->filters().empty());
}

TEST_F(FilterOperations, FullPassWhoseSaveFailsRunsNoCompletion) {
    const std::vector<Filter*> filters = makeFilters(model.get(), ui);
    makeItems(this, ui, 50);
    ASSERT_TRUE(ui->save());
    std::atomic<int> failedSaves{0};
    // Refuses saves of the child context only; returning no error lets the other contexts save as
    // usual.
    model->setSaveInterceptorForTesting(
        [&](const platform::ManagedObjectContext* context) -> std::optional<platform::Error> {
            if (context == model->childContext().get()) {
                ++failedSaves;
                return test::injectedSaveError();
            }
            return std::nullopt;
        });
    std::atomic<bool> done{false};
    model->processAllFileItemsWithFilters(filters, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return failedSaves.load() > 0; }));
    // A completion that never comes can't be waited for, so the pending work is drained first.
    // Only then does a false flag mean anything.
    ASSERT_TRUE(test::drainDataModel(*model));
    EXPECT_FALSE(done);
    EXPECT_FALSE(ui->hasChanges());
    // Must go before the retry, or that save would fail too. It also refers to a local counter, so
    // it may not outlive this test.
    model->setSaveInterceptorForTesting(nullptr);

    // The changes wait in the child and arrive with its next save.
    done = false;
    model->performBlock([&](ZMDataModel* dataModel, platform::ManagedObjectContext*) {
        // No new pass is run: the memberships worked out earlier are still in the child, and
        // saving it brings them to the UI context.
        dataModel->saveChildContext(dataModel->childContext(), [&] { done = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(ui->hasChanges());
}

TEST_F(FilterOperations, FullPassSkipsFiltersAndItemsThatAreGone) {
    const std::vector<Filter*> filters = makeFilters(model.get(), ui);
    makeItems(this, ui, 20);
    ASSERT_TRUE(ui->save());
    // Deleted in the UI context, unsaved: the child must not bring them back.
    model->deleteFilter(filters.front(), ui);
    FileItem* gone = model->allFileItemsInBatchesInMOC(ui).front();
    // Taken before the deletion, so the check afterwards needs nothing from the deleted object.
    const ManagedObjectID goneID = gone->ManagedObject::objectID();
    ui->deleteObject(gone);

    std::atomic<bool> done{false};
    // The list still includes the deleted filter, so the pass has to notice by itself that it is
    // gone.
    model->processAllFileItemsWithFilters(filters, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(ui->existingObjectWithID(goneID), nullptr);
    // Twenty items less the deleted one, and below, eight filters less one. A higher number would
    // mean the child's save had restored something.
    EXPECT_EQ(model->allFileItemsInBatchesInMOC(ui).size(), 19u);
    EXPECT_EQ(model->numberOfFiltersInMoc(ui), int(filters.size()) - 1);
}

// A filter just made in the editor is passed before anything is saved.
TEST_F(FilterOperations, FullPassReachesUnsavedFiltersAndItems) {
    // Nothing in this test is saved, so the pass has to find the new items, filter and rule
    // through the UI context.
    FileItem* pdf = item(QStringLiteral("/home/u/a.pdf"));
    pdf->setExtension(QStringLiteral("pdf"));
    FileItem* text = item(QStringLiteral("/home/u/b.txt"));
    text->setExtension(QStringLiteral("txt"));
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("PDF"), QString(), ui);
    filter->addAttributesObject(
        model->insertAttributeType(FilterAttribute::Extension, QStringLiteral("pdf"), ui));

    std::atomic<bool> done{false};
    model->processAllFileItemsWithFilters({filter}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    // Checks the exact members: the PDF is in, and the text file, which the pass also saw, is not.
    EXPECT_EQ(filter->fileItemsSet().objects(), std::vector<FileItem*>{pdf});
    EXPECT_TRUE(text->filters().empty());
}

// Nothing one pass worked out is kept for the next: a renamed item and a changed rule both count.
TEST_F(FilterOperations, ASecondPassSeesTheItemAndTheRuleAsTheyAreNow) {
    FileItem* pdf = item(QStringLiteral("/home/u/a.pdf"));
    pdf->setExtension(QStringLiteral("pdf"));
    FileItem* text = item(QStringLiteral("/home/u/b.txt"));
    text->setExtension(QStringLiteral("txt"));
    Filter* filter = model->insertFilterWithTitle(QStringLiteral("PDF"), QString(), ui);
    FilterAttribute* rule = model->insertAttributeType(FilterAttribute::Extension, QStringLiteral("pdf"), ui);
    filter->addAttributesObject(rule);
    // Waits before returning, because the completion writes to a flag that lives only as long as
    // this call. The result tells whether the pass finished.
    const auto pass = [&] {
        std::atomic<bool> done{false};
        model->processAllFileItemsWithFilters({filter}, [&] { done = true; });
        return waitUntil([&] { return done.load(); });
    };
    ASSERT_TRUE(pass());
    EXPECT_EQ(filter->fileItemsSet().objects(), std::vector<FileItem*>{pdf});

    // Swaps the extensions while the rule stays "pdf", so membership must move from one item to
    // the other: one added, one removed.
    text->setExtension(QStringLiteral("pdf"));
    pdf->setExtension(QStringLiteral("txt"));
    ASSERT_TRUE(pass());
    EXPECT_EQ(filter->fileItemsSet().objects(), std::vector<FileItem*>{text});

    // Now the items stay and the rule changes. The item named pdf has had the extension "txt"
    // since the swap, so it becomes the member again.
    rule->setValue(QStringLiteral("txt"));
    ASSERT_TRUE(pass());
    EXPECT_EQ(filter->fileItemsSet().objects(), std::vector<FileItem*>{pdf});
}

}  // namespace
