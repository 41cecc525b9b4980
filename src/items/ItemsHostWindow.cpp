#include "items/ItemsHostWindow.h"

namespace quenbrook {

namespace {
std::shared_ptr<ItemsHostWindow>& sharedServices() {
    static std::shared_ptr<ItemsHostWindow> services;
    return services;
}
}  // namespace

// Main thread only, like the windows it stands for.
std::shared_ptr<ItemsHostWindow> ItemsHostWindow::shared() {
    return sharedServices();
}

void ItemsHostWindow::setShared(std::shared_ptr<ItemsHostWindow> services) {
    sharedServices() = std::move(services);
}

}  // namespace quenbrook
