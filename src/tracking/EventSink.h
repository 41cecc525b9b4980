#pragma once

#include "tracking/QBEventData.h"

#include <memory>
#include <vector>

namespace quenbrook {

// Where the monitors hand their batches: the index processor's `addEvents`.
// In the program: QBIndexProcessor (tracking/QBIndexProcessor.h).
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void addEvents(const std::vector<QBEventDataRef>& events) = 0;
    // Hands what is queued to the store now instead of after the batching delay (the quit does not
    // wait for it).
    virtual void processQueuedEventsNow() {}

    // The process-wide receiver (the index processor registers itself); none until then.
    static std::shared_ptr<EventSink> shared();
    static void setShared(std::shared_ptr<EventSink> sink);
};

}  // namespace quenbrook
