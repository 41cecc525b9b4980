#pragma once

#include <QString>

namespace quenbrook::platform {

// Sorts by one attribute in the value order of StringOrdering::compareValues.
struct SortDescriptor {
    QString key;
    bool ascending = true;
};

}  // namespace quenbrook::platform
