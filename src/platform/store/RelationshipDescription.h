#pragma once

#include <QString>

namespace quenbrook::platform {

// What deleting the source object does to the objects on the other side.
// Nullify: they lose the link (removed from their to-many side, their to-one becomes nil).
// Cascade: they are deleted too (with their own rules applied).
enum class DeleteRule { Nullify, Cascade };

// Every relationship has an inverse, kept up to date in both directions by the store.
struct RelationshipDescription {
    QString name;
    QString destinationEntity;
    QString inverseName;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
};

}  // namespace quenbrook::platform
