#pragma once

#include <QString>

namespace quenbrook::platform {

// The kinds of value an attribute holds, with their in-memory (QVariant) and on-disk forms:
// String (QString, TEXT), Int32 (int, INTEGER), Boolean (bool, INTEGER 0/1), Date (QDateTime in UTC,
// REAL seconds since 2001-01-01 UTC), Binary (QByteArray, BLOB), Transformable (any property-list
// QVariant: map, list, string, number, date, data; stored as CBOR in a BLOB).
enum class AttributeType { String, Int32, Boolean, Date, Binary, Transformable };

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::String;

    // Binary and transformable values are loaded from the file only when first read.
    bool isLoadedOnDemand() const {
        return type == AttributeType::Binary || type == AttributeType::Transformable;
    }
};

}  // namespace quenbrook::platform
