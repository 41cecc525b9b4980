#pragma once

#include <QVariant>

namespace quenbrook::platform {

// Whether the value holds one of QVariant's integer kinds (not a Boolean, not a floating-point number).
inline bool isIntegerVariant(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

}  // namespace quenbrook::platform
