#pragma once

#include "platform/store/AttributeDescription.h"
#include "platform/store/RelationshipDescription.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class ManagedObject;

// Property names by the address of their characters. The accessors name a property with the same
// literal the model was built from, which the program holds once, so a lookup by address finds most
// names without hashing their characters; any other copy of a name is not found here (-1) and is
// looked up by its characters.
class NameAddressIndex {
  public:
    void add(const QString& name, int index);
    int find(const QString& name) const {
        if (slots_.empty()) {
            return -1;
        }
        const QChar* data = name.constData();
        for (size_t i = slotOf(data);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (!slot.data) {
                return -1;
            }
            // Two live strings at one address with one length hold the same characters.
            if (slot.data == data && slot.size == name.size()) {
                return slot.index;
            }
        }
    }

  private:
    struct Slot {
        const QChar* data = nullptr;
        qsizetype size = 0;
        int index = -1;
    };
    size_t slotOf(const QChar* data) const {
        return static_cast<size_t>((reinterpret_cast<quintptr>(data) * 0x9E3779B97F4A7C15ULL) >> shift_);
    }
    void place(const QString& name, int index);

    // The names keep their characters alive while the model lives.
    std::vector<std::pair<QString, int>> names_;
    std::vector<Slot> slots_;  // a power of two, at most half full
    int shift_ = 64;
};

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
    int attributeIndex(const QString& name) const {
        const int i = attributeAddresses_.find(name);
        return i >= 0 ? i : attributeIndex_.value(name, -1);
    }
    int relationshipIndex(const QString& name) const {
        const int i = relationshipAddresses_.find(name);
        return i >= 0 ? i : relationshipIndex_.value(name, -1);
    }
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
    NameAddressIndex attributeAddresses_;
    NameAddressIndex relationshipAddresses_;
    int index_ = -1;
};

}  // namespace quenbrook::platform
