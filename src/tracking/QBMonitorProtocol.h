#pragma once

#include <QVariantList>

namespace quenbrook {

// What both monitors of file use offer.
// In the program: FSEventsMonitor (tracking/FSEventsMonitor.h) and QBSpotlightMonitor
// (tracking/QBSpotlightMonitor.h).
class QBMonitorProtocol {
  public:
    virtual ~QBMonitorProtocol() = default;
    virtual bool startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    virtual bool isMonitoring() const = 0;
    // The tracking-rule dictionaries ("type", "value", "bookmark").
    virtual void updateFromIndexSettings(const QVariantList& rules) = 0;
};

}  // namespace quenbrook
