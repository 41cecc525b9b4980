#pragma once

#include "model/generated/FileItemAttributes.h"
#include "platform/store/SortDescriptor.h"

#include <vector>

namespace quenbrook {

// The stored items newest first (by modification date): the list's date order, the scripts' order and
// the order in which the size limit keeps items.
inline std::vector<platform::SortDescriptor> itemsNewestFirst() {
    return {platform::SortDescriptor{FileItemAttributes::modDate(), false}};
}

}  // namespace quenbrook
