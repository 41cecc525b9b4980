#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QString>

#include <functional>
#include <vector>

namespace quenbrook {

namespace platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform

// Reports the inserted, updated and deleted objects of one entity each time a context announces
// changes, on the thread that posts them (the context's own queue). Observes as long as it lives.
class ManagedObjectChangeObserver {
  public:
    using Objects = std::vector<platform::ManagedObject*>;
    using Handler = std::function<void(const Objects& inserted, const Objects& updated,
                                       const Objects& deleted, bool invalidatedAll)>;

    // Only objects whose entity name equals `entityName` exactly are reported (no sub-entities).
    ManagedObjectChangeObserver(const platform::ManagedObjectContext* context, QString entityName,
                                Handler handler);
    ~ManagedObjectChangeObserver();
    ManagedObjectChangeObserver(const ManagedObjectChangeObserver&) = delete;
    ManagedObjectChangeObserver& operator=(const ManagedObjectChangeObserver&) = delete;

  private:
    platform::ObserverToken observer_;
};

}  // namespace quenbrook
