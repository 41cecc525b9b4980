#pragma once

#include "platform/store/ManagedObject.h"

#include <QString>

#include <vector>

namespace quenbrook {

// A live view of one to-many relationship of an object: reading it reads the relationship as its
// context sees it now, changing it changes the relationship (and its inverse).
template <typename T>
class RelationshipSet {
  public:
    RelationshipSet(platform::ManagedObject* owner, QString key) : owner_(owner), key_(std::move(key)) {}

    std::vector<T*> objects() const { return owner_->toManyAs<T>(key_); }
    int count() const { return owner_->toManyCount(key_); }
    bool contains(const T* object) const { return owner_->toManyContains(key_, object); }
    void add(T* object) { owner_->addToMany(key_, object); }
    void remove(T* object) { owner_->removeFromMany(key_, object); }

  private:
    platform::ManagedObject* owner_;
    QString key_;
};

}  // namespace quenbrook
