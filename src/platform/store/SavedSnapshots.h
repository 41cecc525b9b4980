#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class ManagedObjectModel;

// The values of the objects of one save, right after it, by ID. Kept as one value list shared by
// every copy of the notification; an object's map (and its names) is built only when asked for.
class SavedSnapshots {
  public:
    using Values = std::vector<std::pair<QString, QVariant>>;

    // The object's values, empty when the save did not hold it.
    QVariantMap value(const ManagedObjectID& id) const;
    bool contains(const ManagedObjectID& id) const;
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    // While the save builds it; a later entry for the same ID replaces an earlier one.
    void reserve(size_t count);
    void insert(const ManagedObjectID& id, const Values& values);
    // Takes the values over; `values` is left empty, ready for the next object.
    void insert(const ManagedObjectID& id, Values&& values);

    // The store's way, without copying names: values by position in the entity's attributes, then
    // its relationships (attribute count + relationship index), named from `model` when read.
    void useModel(std::shared_ptr<const ManagedObjectModel> model, size_t objects, size_t values);
    void beginObject(const ManagedObjectID& id, int entity);
    // Adds to the object begun last.
    void addValue(size_t position, QVariant&& value);

  private:
    struct Data;
    Data& writable();
    // The index of the ID's entry, or -1.
    qsizetype find(const ManagedObjectID& id) const;
    std::shared_ptr<Data> d_;
};

}  // namespace quenbrook::platform
