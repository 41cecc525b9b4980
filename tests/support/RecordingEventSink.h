#pragma once

#include "tracking/EventSink.h"

#include <vector>

namespace quenbrook::test {

// Stands in for the index processor: keeps every batch a monitor hands on.
struct RecordingEventSink : EventSink {
    std::vector<std::vector<QBEventDataRef>> batches;
    void addEvents(const std::vector<QBEventDataRef>& events) override { batches.push_back(events); }
    QBEventDataRef find(const QString& path) const {
        for (const auto& batch : batches) {
            for (const auto& e : batch) {
                if (e->path() == path) {
                    return e;
                }
            }
        }
        return nullptr;
    }
};

}  // namespace quenbrook::test
