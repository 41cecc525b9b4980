/*
 * Builds the entity model the store tests run on, either with Item.position or without it. Both
 * public functions get the entities, attributes and relationships from build() and finalize the
 * model before they hand it out.
 */
#include "StoreTestModel.h"

namespace quenbrook::test {

using namespace platform;

namespace {

// Only withPosition decides the shape; version is merely recorded. makeStoreTestModel(1) therefore
// still has Item.position, unlike makeStoreTestModelV1().
std::shared_ptr<ManagedObjectModel> build(int version, bool withPosition) {
    auto model = std::make_shared<ManagedObjectModel>();
    EntityDescription& item = model->addEntity<StoreItem>(QStringLiteral("Item"));
    item.addAttribute(QStringLiteral("path"), AttributeType::String)
        .addAttribute(QStringLiteral("name"), AttributeType::String)
        .addAttribute(QStringLiteral("modDate"), AttributeType::Date)
        .addAttribute(QStringLiteral("flagged"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("icon"), AttributeType::Binary)
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addToMany(QStringLiteral("filters"), QStringLiteral("Filter"), QStringLiteral("items"));
    if (withPosition) {
        item.addAttribute(QStringLiteral("position"), AttributeType::Int32);
    }
    // Each relationship names its target entity and its inverse as strings, so renaming one side
    // means changing the other too: Filter.items names Item.filters, and Item.filters names
    // Filter.items. Only rules is given the cascade rule here.
    model->addEntity<StoreFilter>(QStringLiteral("Filter"))
        .addAttribute(QStringLiteral("title"), AttributeType::String)
        .addAttribute(QStringLiteral("position"), AttributeType::Int32)
        .addToMany(QStringLiteral("items"), QStringLiteral("Item"), QStringLiteral("filters"))
        .addToMany(QStringLiteral("rules"), QStringLiteral("Rule"), QStringLiteral("filter"),
                   DeleteRule::Cascade);
    model->addEntity<StoreRule>(QStringLiteral("Rule"))
        .addAttribute(QStringLiteral("value"), AttributeType::String)
        .addToOne(QStringLiteral("filter"), QStringLiteral("Filter"), QStringLiteral("rules"));
    model->addEntity<StoreCounter>(QStringLiteral("Counter"))
        .addAttribute(QStringLiteral("value"), AttributeType::Int32);
    model->setVersion(version);
    return model;
}

}  // namespace

std::shared_ptr<ManagedObjectModel> makeStoreTestModel(int version) {
    auto model = build(version, true);
    model->finalize();
    return model;
}

std::shared_ptr<ManagedObjectModel> makeStoreTestModelV1() {
    auto model = build(1, false);
    model->finalize();
    return model;
}

}  // namespace quenbrook::test
