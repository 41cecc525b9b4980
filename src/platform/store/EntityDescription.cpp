/*
 * Builds an entity's property tables and answers lookups in them. Each add call records the
 * property's position under its name twice, in a hash by characters and in an open-addressed table
 * by character address, then appends the description. Lookups try the address first and fall back
 * to the hash, so both must hold the same positions.
 */
#include "platform/store/EntityDescription.h"

#include "platform/store/ManagedObject.h"

namespace quenbrook::platform {

void NameAddressIndex::add(const QString& name, int index) {
    names_.emplace_back(name, index);
    // Growing before placing keeps a free slot for probes to stop at: the fifth name makes 10 > 8,
    // so the table goes to 16 slots.
    if ((names_.size() * 2) > slots_.size()) {
        size_t size = 8;
        int bits = 3;
        while (size < names_.size() * 2) {
            size *= 2;
            ++bits;
        }
        slots_.assign(size, Slot{});
        // Keeps the hash's top bits as slot number: 8 slots give a shift of 61 and results 0 to 7.
        shift_ = 64 - bits;
        for (const auto& [n, i] : names_) {
            place(n, i);
        }
        // The new name is already in names_, so the loop above has placed it.
        return;
    }
    place(name, index);
}

void NameAddressIndex::place(const QString& name, int index) {
    const QChar* data = name.constData();
    for (size_t i = slotOf(data);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& slot = slots_[i];
        // A name added twice answers with its last index, as the hash of names does.
        if (!slot.data || (slot.data == data && slot.size == name.size())) {
            slot = Slot{data, name.size(), index};
            return;
        }
    }
}

EntityDescription::EntityDescription(QString name, Factory factory)
    : name_(std::move(name)), factory_(std::move(factory)) {}

bool EntityDescription::hasProperty(const QString& name) const {
    return attributeIndex_.contains(name) || relationshipIndex_.contains(name);
}

EntityDescription& EntityDescription::addAttribute(const QString& name, AttributeType type) {
    // Taken before the push_back, the size is the new element's position.
    attributeIndex_.insert(name, static_cast<int>(attributes_.size()));
    attributeAddresses_.add(name, static_cast<int>(attributes_.size()));
    attributes_.push_back({name, type});
    return *this;
}

EntityDescription& EntityDescription::addToOne(const QString& name, const QString& destinationEntity,
                                               const QString& inverseName, DeleteRule deleteRule) {
    relationshipIndex_.insert(name, static_cast<int>(relationships_.size()));
    relationshipAddresses_.add(name, static_cast<int>(relationships_.size()));
    relationships_.push_back({name, destinationEntity, inverseName, false, deleteRule});
    return *this;
}

EntityDescription& EntityDescription::addToMany(const QString& name, const QString& destinationEntity,
                                                const QString& inverseName, DeleteRule deleteRule) {
    relationshipIndex_.insert(name, static_cast<int>(relationships_.size()));
    relationshipAddresses_.add(name, static_cast<int>(relationships_.size()));
    relationships_.push_back({name, destinationEntity, inverseName, true, deleteRule});
    return *this;
}

// The pointer goes into the vector, so adding another attribute may invalidate it.
const AttributeDescription* EntityDescription::attribute(const QString& name) const {
    const int i = attributeIndex(name);
    return i < 0 ? nullptr : &attributes_[static_cast<size_t>(i)];
}

const RelationshipDescription* EntityDescription::relationship(const QString& name) const {
    const int i = relationshipIndex(name);
    return i < 0 ? nullptr : &relationships_[static_cast<size_t>(i)];
}

// Never returns null: an empty factory, or one that yields nothing, gives a plain ManagedObject.
std::unique_ptr<ManagedObject> EntityDescription::makeObject() const {
    if (factory_) {
        if (auto object = factory_()) {
            return object;
        }
    }
    return std::make_unique<ManagedObject>();
}

}  // namespace quenbrook::platform
