#include "platform/store/EntityDescription.h"

#include <gtest/gtest.h>

using quenbrook::platform::AttributeType;
using quenbrook::platform::EntityDescription;

namespace {

// Properties are found by the address of the name's characters first, then by the characters:
// a copy made elsewhere, a name sharing the characters' address but not their length, and names of
// the other kind must all answer as a lookup by characters alone does.
TEST(EntityLookup, AnyCopyOfANameFindsItsPropertyAndNothingElseDoes) {
    const QString title = QStringLiteral("title");
    const QString titles = QStringLiteral("titles");
    EntityDescription entity(QStringLiteral("Thing"), nullptr);
    // Enough names for the address table to grow more than once.
    for (int i = 0; i < 20; ++i) {
        entity.addAttribute(QStringLiteral("a%1").arg(i), AttributeType::Int32);
    }
    entity.addAttribute(titles, AttributeType::String);
    entity.addAttribute(title, AttributeType::String);
    entity.addToMany(QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("things"));

    EXPECT_EQ(entity.attributeIndex(title), 21);
    EXPECT_EQ(entity.attributeIndex(QString::fromLatin1("title")), 21);
    EXPECT_EQ(entity.attributeIndex(titles), 20);
    // Same address as "titles", one character shorter: that is "title".
    EXPECT_EQ(entity.attributeIndex(QString::fromRawData(titles.constData(), 5)), 21);
    // Same address as "title" but shorter still: no such property.
    EXPECT_EQ(entity.attributeIndex(QString::fromRawData(title.constData(), 3)), -1);
    EXPECT_EQ(entity.attributeIndex(QStringLiteral("a7")), 7);
    EXPECT_EQ(entity.attributeIndex(QString::number(19).prepend(QLatin1Char('a'))), 19);
    EXPECT_EQ(entity.attributeIndex(QStringLiteral("tags")), -1);
    EXPECT_EQ(entity.relationshipIndex(QString::fromLatin1("tags")), 0);
    EXPECT_EQ(entity.relationshipIndex(title), -1);
    EXPECT_EQ(entity.attributeIndex(QString()), -1);
    ASSERT_NE(entity.attribute(QString::fromLatin1("titles")), nullptr);
    EXPECT_EQ(entity.attribute(QString::fromLatin1("titles"))->name, titles);
}

}  // namespace
