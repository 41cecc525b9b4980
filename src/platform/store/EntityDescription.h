#pragma once

#include "platform/store/AttributeDescription.h"
#include "platform/store/RelationshipDescription.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quenbrook::platform {

class ManagedObject;

// One entity of a model: its name, its attributes and relationships (names unique within the entity)
// and the factory that makes the C++ object of its class. Built while the model is assembled; frozen
// when the model is finalised.
class EntityDescription {
  public:
    using Factory = std::function<std::unique_ptr<ManagedObject>()>;

    EntityDescription(QString name, Factory factory);

    const QString& name() const { return name_; }

    // Both return *this so a model reads as a list.
    EntityDescription& addAttribute(const QString& name, AttributeType type);
    EntityDescription& addToOne(const QString& name, const QString& destinationEntity,
                                const QString& inverseName, DeleteRule deleteRule = DeleteRule::Nullify);
    EntityDescription& addToMany(const QString& name, const QString& destinationEntity,
                                 const QString& inverseName, DeleteRule deleteRule = DeleteRule::Nullify);

    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }

    // Index into attributes() / relationships(), or -1.
    int attributeIndex(const QString& name) const { return attributeIndex_.value(name, -1); }
    int relationshipIndex(const QString& name) const { return relationshipIndex_.value(name, -1); }
    const AttributeDescription* attribute(const QString& name) const;
    const RelationshipDescription* relationship(const QString& name) const;

    // Position of the entity in its model (set when the model is finalised).
    int index() const { return index_; }

    std::unique_ptr<ManagedObject> makeObject() const;

  private:
    friend class ManagedObjectModel;
    bool hasProperty(const QString& name) const;

    QString name_;
    Factory factory_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    QHash<QString, int> attributeIndex_;
    QHash<QString, int> relationshipIndex_;
    int index_ = -1;
};

}  // namespace quenbrook::platform
