/*
 * Keeps one process-wide set of menu services behind a mutex; a read that finds none creates an
 * empty set and keeps it for later readers.
 */
#include "window/ProductMenuServices.h"

#include <mutex>

namespace quenbrook {

namespace {

std::mutex sharedMutex;
// A function-local static, built on first use.
std::shared_ptr<const ProductMenuServices>& sharedSlot() {
    static std::shared_ptr<const ProductMenuServices> slot;
    return slot;
}

}  // namespace

std::shared_ptr<const ProductMenuServices> ProductMenuServices::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSlot()) {
        sharedSlot() = std::make_shared<const ProductMenuServices>();
    }
    return sharedSlot();
}

void ProductMenuServices::setShared(std::shared_ptr<const ProductMenuServices> services) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(services);
}

}  // namespace quenbrook
