#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QString>

#include <vector>

namespace quenbrook::platform {

// What to fetch. Execute it with ManagedObjectContext::fetch (objects), fetchIDs, count or
// fetchDistinctValues. Results always include the pending changes of the context and its ancestors.
struct FetchRequest {
    QString entityName;
    Predicate predicate;  // default: everything
    std::vector<SortDescriptor> sortDescriptors;
    int fetchLimit = 0;      // 0: no limit
    int fetchBatchSize = 0;  // accepted for callers' sake; results are in memory anyway

    FetchRequest() = default;
    explicit FetchRequest(QString entity, Predicate p = {}, std::vector<SortDescriptor> sorts = {})
        : entityName(std::move(entity)), predicate(std::move(p)), sortDescriptors(std::move(sorts)) {}
};

}  // namespace quenbrook::platform
