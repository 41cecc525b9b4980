/*
 * Checks how model objects keep their values, from colour encoding up to saved rows. The colour
 * and programming-error tests need no store and call static functions directly. The other tests
 * share a fixture that gives each of them an empty in-memory store and a main-queue context, where
 * they insert objects, change them and read them back through getters or fetches. Only the last
 * test writes to disk, with two separate coordinators on one file.
 */
#include "ModelTestSupport.h"

#include "FakeClock.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/IFNSColorValueTransformer.h"
#include "model/InternalInconsistency.h"
#include "model/StoreModel.h"
#include "model/ZMManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

// ---- colour transformer -------------------------------------------------------------------------

TEST(ColorTransformer, RoundTripsColours) {
    // The set covers an opaque colour, a partly and a fully transparent one, fractions that fall
    // between 8-bit steps, and a colour held as HSV.
    for (const QColor& color :
         {QColor(255, 0, 0), QColor(12, 34, 56, 78), QColor(Qt::transparent),
          QColor::fromRgbF(0.123f, 0.456f, 0.789f, 1.0f), QColor::fromHsv(200, 100, 50)}) {
        const QByteArray data = IFNSColorValueTransformer::transformedValue(QVariant(color));
        ASSERT_FALSE(data.isEmpty());
        const std::optional<QColor> back = IFNSColorValueTransformer::reverseTransformedValue(data);
        ASSERT_TRUE(back.has_value()) << color.name(QColor::HexArgb).toStdString();
        // The comparison uses 16 bits per channel, so rounding to 8 bits would show. The red of
        // 0.123 is 8061 of 65535; stored as 31 of 255 it would come back as 7967. Converting to
        // RGB first means the HSV colour need not keep its colour model.
        EXPECT_EQ(back->rgba64(), color.toRgb().rgba64()) << color.name(QColor::HexArgb).toStdString();
    }
}

TEST(ColorTransformer, ForeignBytesGiveNoColour) {
    // Each of these maps breaks one rule and is otherwise well formed, so a decoder that loses a
    // single check fails on the one case named after it.
    QCborMap wrongClass;
    wrongClass.insert(QStringLiteral("class"), QStringLiteral("font"));
    wrongClass.insert(QStringLiteral("rgba"), QCborArray{0.1, 0.2, 0.3, 1.0});
    QCborMap outOfRange;
    outOfRange.insert(QStringLiteral("class"), QStringLiteral("color"));
    outOfRange.insert(QStringLiteral("rgba"), QCborArray{0.1, 2.0, 0.3, 1.0});
    QCborMap tooFew;
    tooFew.insert(QStringLiteral("class"), QStringLiteral("color"));
    tooFew.insert(QStringLiteral("rgba"), QCborArray{0.1, 0.2, 0.3});
    QCborMap textComponent;
    textComponent.insert(QStringLiteral("class"), QStringLiteral("color"));
    textComponent.insert(QStringLiteral("rgba"), QCborArray{0.1, QStringLiteral("x"), 0.3, 1.0});
    QCborMap notANumber;
    notANumber.insert(QStringLiteral("class"), QStringLiteral("color"));
    notANumber.insert(QStringLiteral("rgba"), QCborArray{0.1, qQNaN(), 0.3, 1.0});
    // A good encoding, used below as the base for the truncated and the trailing-bytes cases.
    const QByteArray valid = IFNSColorValueTransformer::transformedValue(QVariant(QColor(1, 2, 3)));

    // The noise bytes start with zero, so their length is passed explicitly; read as a C string
    // they would be empty and repeat the first case. In the last case a complete encoding comes
    // first, so a decoder that stops there without checking for leftovers would wrongly accept it.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"empty", QByteArray()},
        {"text", QByteArray("#ff0000")},
        {"binary noise", QByteArray("\x00\xff\x13\x37\x42", 5)},
        {"cbor string", QCborValue(QStringLiteral("red")).toCbor()},
        {"cbor array", QCborValue(QCborArray{1, 0, 0, 1}).toCbor()},
        {"other class", QCborValue(wrongClass).toCbor()},
        {"component out of range", QCborValue(outOfRange).toCbor()},
        {"three components", QCborValue(tooFew).toCbor()},
        {"text component", QCborValue(textComponent).toCbor()},
        {"not a number", QCborValue(notANumber).toCbor()},
        {"truncated", valid.left(valid.size() - 3)},
        {"trailing bytes", valid + QByteArray("xyz")},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(IFNSColorValueTransformer::reverseTransformedValue(bytes).has_value()) << name;
    }
    // Encoding refuses as well: text that names a colour is not taken for one, and an invalid
    // QColor gives empty bytes, which the first case above shows decode to no colour.
    EXPECT_TRUE(IFNSColorValueTransformer::transformedValue(QVariant(QStringLiteral("red"))).isEmpty());
    EXPECT_TRUE(IFNSColorValueTransformer::transformedValue(QVariant(QColor())).isEmpty());
}

// ---- programming errors ---------------------------------------------------------------------------

TEST(ManagedObjectBase, ProgrammingErrorsNameWhatIsWrong) {
    // The calls are wrapped in lambdas so that they run inside the try block below. The base class
    // gets a null context too, yet must complain about the missing override, so that failure takes
    // precedence over the argument check. A null QString counts as a missing field name.
    const std::vector<std::pair<std::function<void()>, QString>> cases{
        {[] { ZMManagedObject::entityName(); }, QStringLiteral("Should be overridden")},
        {[] { ZMManagedObject::insertInManagedObjectContext(nullptr); },
         QStringLiteral("Should be overridden")},
        {[] { ZMManagedObject::entityInManagedObjectContext(nullptr); },
         QStringLiteral("Should be overridden")},
        {[] { FileItem::insertInManagedObjectContext(nullptr); },
         QStringLiteral("Invalid parameter not satisfying: moc_")},
        {[] { Filter::entityInManagedObjectContext(nullptr); },
         QStringLiteral("Invalid parameter not satisfying: moc_")},
        {[] { FileItem::requestAllSortedBy(QString(), true); },
         QStringLiteral("Invalid parameter not satisfying: sortField")},
        {[] { Filter::requestAllSortedBy(QString(), false, platform::Predicate()); },
         QStringLiteral("Invalid parameter not satisfying: sortField")},
        {[] { FileItem::requestAllWhere(QString(), 1); },
         QStringLiteral("Invalid parameter not satisfying: property")},
    };
    for (const auto& [call, description] : cases) {
        try {
            call();
            // This records the failure and carries on, so one call that does not throw does not
            // hide the results of the remaining cases.
            ADD_FAILURE() << "no failure for " << description.toStdString();
        } catch (const InternalInconsistency& e) {
            EXPECT_EQ(e.description(), description);
        }
    }
}

// ---- entities in a context ------------------------------------------------------------------------

class Entities : public ::testing::Test {
  protected:
    // Runs before each test, so no rows carry over between them. If the store cannot be added, the
    // assertion leaves the context null, and GoogleTest then skips the test body.
    void SetUp() override {
        coordinator = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
        ASSERT_NE(coordinator->addInMemoryStore(), nullptr);
        context = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
    }

    std::vector<FileItem*> fetchItems(const platform::FetchRequest& request) {
        return context->fetchAs<FileItem>(request);
    }

    // Exists before SetUp runs and, being the first member, is destroyed after the context and the
    // coordinator.
    test::FakeClock clock;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<ManagedObjectContext> context;
};

TEST_F(Entities, NewObjectsStartWithTheirDefaults) {
    FileItem* item = FileItem::insertInManagedObjectContext(context.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemType(), QStringLiteral("file"));
    // An exact match is possible because the insert takes its time from the fake clock, not from
    // the system.
    EXPECT_EQ(item->modDate(), clock.now());
    // The plain getter gives 0 although nothing is stored, so 0 alone cannot tell an unset
    // position from a stored zero. The variant getter, checked below, can.
    EXPECT_EQ(item->favoritePositionValue(), 0u);
    EXPECT_FALSE(item->flaggedValue());
    EXPECT_FALSE(item->favoritePosition().isValid());
    EXPECT_TRUE(item->fullpath().isNull());

    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->activeValue());
    EXPECT_TRUE(filter->includesFiles());
    EXPECT_TRUE(filter->includesLinks());
    EXPECT_EQ(Filter::entityInManagedObjectContext(context.get())->name(), QStringLiteral("Filter"));
}

TEST_F(Entities, ScopesReadTheirDefaultsWhenAbsent) {
    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    // Clears the whole dictionary, including what the insert put there. A new filter includes
    // links, but one without the key does not, so the insert default and the fallback differ for
    // links and agree for files.
    filter->setInfo(QVariant());
    EXPECT_TRUE(filter->includesFiles());
    EXPECT_FALSE(filter->includesLinks());
    // Both values are the opposite of their fallbacks, so the reads below can pass only if the
    // setters stored something, even starting from no dictionary.
    filter->setIncludesFiles(false);
    filter->setIncludesLinks(true);
    EXPECT_FALSE(filter->includesFiles());
    EXPECT_TRUE(filter->includesLinks());
}

TEST_F(Entities, FilterIconSettersWriteTheDescriptorBesideTheOtherInfoKeys) {
    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    filter->setTitle(QStringLiteral("Work"));
    // Setting the plain name creates no descriptor; the two are stored apart.
    filter->setIconName(QStringLiteral("c-documents"));
    EXPECT_TRUE(filter->iconDescriptor().isEmpty());

    filter->setEmojiIcon(QStringLiteral("🦊"));
    EXPECT_EQ(filter->iconDescriptor(),
              (QVariantMap{{"kind", "emoji"}, {"value", "🦊"}, {"renderingMode", "fullColor"}}));
    EXPECT_EQ(filter->iconName(), QStringLiteral("c-documents"));  // kept
    // Links read as false when their key is missing, so true proves that the descriptor was merged
    // in. Checking files would prove nothing, as their fallback is true.
    EXPECT_TRUE(filter->includesLinks());                          // the other info keys survive
    filter->setEmojiIcon(QString());                               // empty text changes nothing
    EXPECT_EQ(filter->iconDescriptor().value("value"), QStringLiteral("🦊"));
    EXPECT_FALSE(filter->icon().isNull());
    EXPECT_FALSE(filter->iconUsesTemplateRendering());

    // Unlike the emoji setter, this one also overwrites the icon name, and it turns empty text
    // into a default instead of ignoring it.
    filter->setBuiltInIconName(QString());  // empty means the flag
    EXPECT_EQ(filter->iconName(), QStringLiteral("c-flag"));
    EXPECT_EQ(filter->iconDescriptor(),
              (QVariantMap{{"kind", "builtIn"}, {"value", "c-flag"}, {"renderingMode", "template"}}));
    EXPECT_TRUE(filter->iconURL().isLocalFile());
    EXPECT_TRUE(filter->iconUsesTemplateRendering());

    filter->setImageIconAssetIdentifier(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.png"),
                                        "whatever");
    EXPECT_EQ(filter->iconDescriptor().value("renderingMode"), QStringLiteral("fullColor"));
    // The name left behind is the one from the built-in step; c-documents was lost there and does
    // not return.
    filter->clearIconDescriptor();
    EXPECT_TRUE(filter->iconDescriptor().isEmpty());
    EXPECT_EQ(filter->iconName(), QStringLiteral("c-flag"));  // the legacy name decides again
}

TEST_F(Entities, InfoKeysAreSetByReplacingTheDictionary) {
    FileItem* item = FileItem::insertInManagedObjectContext(context.get());
    EXPECT_FALSE(item->info().isValid());
    EXPECT_FALSE(item->infoForKeyPath(QStringLiteral("sourceDisplayPath")).isValid());

    // The value comes first and the key second. With no dictionary yet, the call creates one.
    item->setInfo(QStringLiteral("~/a"), QStringLiteral("sourceDisplayPath"));
    const QVariantMap kept = item->info().toMap();
    EXPECT_EQ(kept, (QVariantMap{{QStringLiteral("sourceDisplayPath"), QStringLiteral("~/a")}}));

    // Stores a map inside the map, which the dotted path then walks: favoriteFolderIdentity gives
    // the inner map, and fileNumber in it gives 7. A path that meets a missing key, or tries to
    // step into a string, ends in an invalid variant and not an error.
    item->setInfo(QVariantMap{{QStringLiteral("fileNumber"), 7}}, QStringLiteral("favoriteFolderIdentity"));
    EXPECT_EQ(item->infoForKeyPath(QStringLiteral("favoriteFolderIdentity.fileNumber")).toInt(), 7);
    EXPECT_FALSE(item->infoForKeyPath(QStringLiteral("missing.fileNumber")).isValid());
    EXPECT_FALSE(item->infoForKeyPath(QStringLiteral("sourceDisplayPath.deeper")).isValid());
    // A reader that kept the old dictionary does not see the new key.
    EXPECT_FALSE(kept.contains(QStringLiteral("favoriteFolderIdentity")));

    // An invalid variant as the value removes the key; it is not stored as an empty entry.
    item->setInfo(QVariant(), QStringLiteral("sourceDisplayPath"));
    EXPECT_EQ(item->info().toMap().keys(), QStringList{QStringLiteral("favoriteFolderIdentity")});
    item->setInfo(QVariant(), QStringLiteral("favoriteFolderIdentity"));
    // The last key gone leaves an empty dictionary, not an unset attribute.
    EXPECT_EQ(item->info().typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(item->info().toMap().isEmpty());
}

TEST_F(Entities, InfoChangesAreSavedChanges) {
    FileItem* item = FileItem::insertInManagedObjectContext(context.get());
    item->setFullpath(QStringLiteral("/a"));
    // Saving first settles the insert. Without it the context would have changes anyway, and the
    // last check would pass even if setInfo went unnoticed.
    ASSERT_TRUE(context->save());
    item->setInfo(QStringLiteral("x-app://open"), QStringLiteral("sourceApplicationCallbackURL"));
    EXPECT_TRUE(item->changedKeys().contains(QStringLiteral("info")));
    EXPECT_TRUE(context->hasChanges());
}

TEST_F(Entities, ManyToManySidesFollowEachOther) {
    FileItem* item = FileItem::insertInManagedObjectContext(context.get());
    Filter* first = Filter::insertInManagedObjectContext(context.get());
    Filter* second = Filter::insertInManagedObjectContext(context.get());
    // One link is made from the filter's side and the other from the item's, and each must appear
    // on the opposite side without a second call.
    first->addFileItemsObject(item);
    item->addFiltersObject(second);
    EXPECT_EQ(item->filters().size(), 2u);
    EXPECT_TRUE(second->fileItemsSet().contains(item));
    EXPECT_EQ(first->fileItems(), std::vector<FileItem*>{item});

    // No save follows either delete: the object has to leave the other side's set at once.
    context->deleteObject(first);
    EXPECT_EQ(item->filters(), std::vector<Filter*>{second});
    context->deleteObject(item);
    EXPECT_EQ(second->fileItemsSet().count(), 0);
}

TEST_F(Entities, RuleRowsGoWithTheirFilter) {
    Filter* filter = Filter::insertInManagedObjectContext(context.get());
    FilterAttribute* rule = FilterAttribute::insertInManagedObjectContext(context.get());
    rule->setTypeValue(2);
    rule->setValue(QStringLiteral("pdf"));
    filter->addAttributesObject(rule);
    EXPECT_EQ(rule->filter(), filter);
    // Puts the rule into the store, so the delete below has to remove a saved row and not just a
    // pending insert.
    ASSERT_TRUE(context->save());
    context->deleteObject(filter);
    ASSERT_TRUE(context->save());
    // Only the filter was deleted, so a count of 0 means the delete reached its rules too.
    EXPECT_EQ(context->count(FilterAttribute::requestAll()), 0);
}

TEST_F(Entities, WhereEqualsNothingFindsUnsetValues) {
    FileItem* unnamed = FileItem::insertInManagedObjectContext(context.get());
    FileItem* named = FileItem::insertInManagedObjectContext(context.get());
    named->setSourceApplicationName(QStringLiteral("Editor"));
    FileItem* empty = FileItem::insertInManagedObjectContext(context.get());
    // A string that is empty but not null, to be kept apart from the attribute never set on the
    // first item.
    empty->setSourceApplicationName(QStringLiteral(""));

    // Nothing has been saved, so these fetches must also match pending objects. An invalid variant
    // finds only the unset name, and an empty string only the empty one.
    EXPECT_EQ(fetchItems(FileItem::requestAllWhere(FileItemAttributes::sourceApplicationName(), QVariant())),
              std::vector<FileItem*>{unnamed});
    EXPECT_EQ(fetchItems(FileItem::requestAllWhere(FileItemAttributes::sourceApplicationName(), QString(""))),
              std::vector<FileItem*>{empty});
    // Not equal to nothing means any set value, so the unset item drops out while the empty one
    // stays. Descending order puts Editor before the empty string.
    const auto sorted = fetchItems(FileItem::requestAllSortedBy(
        FileItemAttributes::sourceApplicationName(), false,
        platform::Predicate::notEqual(FileItemAttributes::sourceApplicationName(), QVariant())));
    EXPECT_EQ(sorted, (std::vector<FileItem*>{named, empty}));
}

TEST_F(Entities, ColourSurvivesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("colour.db"));
    // Declared outside the block because it is the only link from the first context to the second.
    platform::ManagedObjectID id;
    {
        auto psc = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
        ASSERT_NE(psc->addSQLiteStore(path), nullptr);
        auto moc = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, psc);
        FileItem* item = FileItem::insertInManagedObjectContext(moc.get());
        item->setColor(QColor(10, 20, 30));
        ASSERT_TRUE(moc->save());
        id = item->objectID();
    }
    // The first context and coordinator went out of scope with the block, so the colour can now
    // come only from the file.
    auto psc = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
    ASSERT_NE(psc->addSQLiteStore(path), nullptr);
    auto moc = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, psc);
    // The cast gives null both when no object is found and when it is of another class, so one
    // assertion covers both.
    auto* item = dynamic_cast<FileItem*>(moc->existingObjectWithID(id));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->color(), QColor(10, 20, 30));
    // Writes raw bytes to the attribute without going through setColor. The typed getter must then
    // report an invalid colour, matching how the transformer treats bytes it cannot decode.
    item->setValue(FileItemAttributes::color(), QByteArray("not a colour"));
    EXPECT_FALSE(item->color().isValid());
}

}  // namespace
