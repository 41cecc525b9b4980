#include "items/MainWindowServices.h"

namespace quenbrook {

namespace {
std::shared_ptr<MainWindowServices>& sharedServices() {
    static std::shared_ptr<MainWindowServices> services;
    return services;
}
}  // namespace

// Main thread only, like the windows it stands for.
std::shared_ptr<MainWindowServices> MainWindowServices::shared() {
    return sharedServices();
}

void MainWindowServices::setShared(std::shared_ptr<MainWindowServices> services) {
    sharedServices() = std::move(services);
}

}  // namespace quenbrook
