#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

namespace quenbrook::platform {

// The values of the objects of one save, right after it, by ID. Kept as one name/value list shared
// by every copy of the notification; an object's map is built only when asked for.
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

  private:
    struct Data;
    Data& writable();
    // The index of the ID's entry, or -1.
    qsizetype find(const ManagedObjectID& id) const;
    std::shared_ptr<Data> d_;
};

}  // namespace quenbrook::platform
