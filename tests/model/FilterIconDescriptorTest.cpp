/*
 * Table tests for how an icon choice is written to a filter and when a stored descriptor is
 * accepted. The first table starts each case from a fake filter that already has an emoji
 * descriptor and a legacy name, applies one setter, then checks the descriptor read back, the
 * legacy name and whether the info map was written. The second table feeds raw stored values to
 * counts and, wrapped in an info map, to iconDescriptor, and expects the two to agree. Each case
 * builds its own data, so no order between cases matters.
 */
#include "CaseNames.h"
#include "model/FilterIconDescriptor.h"

#include <gtest/gtest.h>

#include <functional>

using quenbrook::FilterIconDescriptor;

namespace {

// Expected maps go through make, so these cases don't spell out the key names; the hand-written
// maps further down do, which ties the stored keys to "kind" and "value".
QVariantMap descriptor(const char* kind, const QString& value, const char* mode) {
    return FilterIconDescriptor::make(QString::fromLatin1(kind), value, QString::fromLatin1(mode));
}

// Both the starting state and the expected result of the cases in which empty input must leave the
// descriptor alone.
const QVariantMap kEmojiBefore = descriptor("emoji", QStringLiteral("🐙"), "fullColor");

// What `Filter` holds: the info dictionary and the legacy icon name, written as whole values.
struct FakeFilter {
    // The second key is there to be lost: a setter that replaced the whole map instead of changing
    // one entry would drop it.
    QVariantMap info_ = {{QStringLiteral("includesFiles"), true},
                         {QStringLiteral("filterIcon"), kEmojiBefore}};
    QString iconName_ = QStringLiteral("c-music");
    int infoWrites = 0;
    QVariantMap info() const { return info_; }
    // Counts calls, not differences, so writing back an equal map still shows as a write. Setting
    // the legacy name is not counted.
    void setInfo(const QVariantMap& info) {
        info_ = info;
        ++infoWrites;
    }
    QString iconName() const { return iconName_; }
    void setIconName(const QString& name) { iconName_ = name; }
};

struct SetterCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(FakeFilter&)> apply;
    QVariantMap expectedDescriptor;  // empty: no descriptor counts afterwards
    QString expectedIconName;
    bool expectWrite;
};
class FilterIconSetters : public ::testing::TestWithParam<SetterCase> {};

// The fake is local to this file, so the setters have to be templates that work through its
// accessors. Built-in and symbol icons also replace the legacy name; emoji, image, clear and the
// plain descriptor setter leave "c-music" in place.
TEST_P(FilterIconSetters, WriteTheDescriptorAndTheLegacyName) {
    const SetterCase& c = GetParam();
    FakeFilter filter;
    c.apply(filter);
    EXPECT_EQ(FilterIconDescriptor::iconDescriptor(filter.info_), c.expectedDescriptor);
    EXPECT_EQ(filter.iconName_, c.expectedIconName);
    // Asks only whether a write took place. A setter that wrote twice would pass, but one that
    // wrote on ignored input would not.
    EXPECT_EQ(filter.infoWrites > 0, c.expectWrite);
    // The other info keys survive every icon change.
    EXPECT_TRUE(filter.info_.value(QStringLiteral("includesFiles")).toBool());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterIconSetters,
    ::testing::Values(
        SetterCase{
            "builtIn",
            [](FakeFilter& f) { FilterIconDescriptor::setBuiltInIconName(f, QStringLiteral("c-folder")); },
            descriptor("builtIn", QStringLiteral("c-folder"), "template"), QStringLiteral("c-folder"), true},
        SetterCase{"builtInEmptyMeansFlag",
                   [](FakeFilter& f) { FilterIconDescriptor::setBuiltInIconName(f, QString()); },
                   descriptor("builtIn", QStringLiteral("c-flag"), "template"), QStringLiteral("c-flag"),
                   true},
        SetterCase{
            "symbol",
            [](FakeFilter& f) { FilterIconDescriptor::setSFSymbolIconName(f, QStringLiteral("folder")); },
            descriptor("sfSymbol", QStringLiteral("folder"), "template"), QStringLiteral("folder"), true},
        SetterCase{"symbolEmptyChangesNothing",
                   [](FakeFilter& f) { FilterIconDescriptor::setSFSymbolIconName(f, QString()); },
                   kEmojiBefore, QStringLiteral("c-music"), false},
        SetterCase{"emojiKeepsIconName",
                   [](FakeFilter& f) { FilterIconDescriptor::setEmojiIcon(f, QStringLiteral("🎸")); },
                   descriptor("emoji", QStringLiteral("🎸"), "fullColor"), QStringLiteral("c-music"), true},
        SetterCase{"emojiEmptyKeepsPrevious",
                   [](FakeFilter& f) { FilterIconDescriptor::setEmojiIcon(f, QString()); }, kEmojiBefore,
                   QStringLiteral("c-music"), false},
        SetterCase{"imageTemplate",
                   [](FakeFilter& f) {
                       // The mode is compared with case: "template" is kept, while "Template" in
                       // the next case ends up as "fullColor".
                       FilterIconDescriptor::setImageIconAssetIdentifier(f, QStringLiteral("A.png"),
                                                                         QStringLiteral("template"));
                   },
                   descriptor("image", QStringLiteral("A.png"), "template"), QStringLiteral("c-music"), true},
        SetterCase{"imageCapitalTemplateIsFullColor",
                   [](FakeFilter& f) {
                       FilterIconDescriptor::setImageIconAssetIdentifier(f, QStringLiteral("A.png"),
                                                                         QStringLiteral("Template"));
                   },
                   descriptor("image", QStringLiteral("A.png"), "fullColor"), QStringLiteral("c-music"),
                   true},
        SetterCase{"imageEmptyChangesNothing",
                   [](FakeFilter& f) {
                       // A valid mode doesn't make up for an empty identifier: nothing is written
                       // and the emoji stays.
                       FilterIconDescriptor::setImageIconAssetIdentifier(f, QString(),
                                                                         QStringLiteral("template"));
                   },
                   kEmojiBefore, QStringLiteral("c-music"), false},
        SetterCase{"clear", [](FakeFilter& f) { FilterIconDescriptor::clearIconDescriptor(f); },
                   QVariantMap(), QStringLiteral("c-music"), true},
        SetterCase{"setStoresAsGiven",
                   [](FakeFilter& f) {
                       // Unlike the symbol setter, this one stores the descriptor without touching
                       // the legacy name, so "photo" does not replace "c-music".
                       FilterIconDescriptor::setIconDescriptor(
                           f, descriptor("sfSymbol", QStringLiteral("photo"), "template"));
                   },
                   descriptor("sfSymbol", QStringLiteral("photo"), "template"), QStringLiteral("c-music"),
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CountsCase {
    const char* name;
    // A plain QVariant rather than a map, so that a bare string and an invalid value can be tried
    // as well.
    QVariant stored;
    bool counts;
};
class FilterIconDescriptorCounts : public ::testing::TestWithParam<CountsCase> {};

// The rendering mode may be absent, but kind and value must both be non-empty strings. A value of
// 7 is refused, although QVariant could convert it to "7".
TEST_P(FilterIconDescriptorCounts, OnlyWithNonEmptyKindAndValueStrings) {
    const CountsCase& c = GetParam();
    // The key is present in each case; "missing" stores an invalid QVariant under it rather than
    // leaving it out.
    const QVariantMap info{{QStringLiteral("filterIcon"), c.stored}};
    EXPECT_EQ(FilterIconDescriptor::counts(c.stored), c.counts);
    // iconDescriptor must give an empty map exactly when counts says no, so callers can test for
    // emptiness alone.
    EXPECT_EQ(!FilterIconDescriptor::iconDescriptor(info).isEmpty(), c.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterIconDescriptorCounts,
    ::testing::Values(CountsCase{"complete", descriptor("emoji", QStringLiteral("🙂"), "fullColor"), true},
                      CountsCase{"withoutRenderingMode",
                                 QVariantMap{{QStringLiteral("kind"), QStringLiteral("builtIn")},
                                             {QStringLiteral("value"), QStringLiteral("c-app")}},
                                 true},
                      CountsCase{"emptyValue", descriptor("builtIn", QString(), "template"), false},
                      CountsCase{"emptyKind", descriptor("", QStringLiteral("c-app"), "template"), false},
                      CountsCase{"numberValue",
                                 QVariantMap{{QStringLiteral("kind"), QStringLiteral("builtIn")},
                                             {QStringLiteral("value"), 7}},
                                 false},
                      CountsCase{"notADictionary", QVariant(QStringLiteral("c-app")), false},
                      CountsCase{"missing", QVariant(), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
