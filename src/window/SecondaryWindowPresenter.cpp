#include "window/SecondaryWindowPresenter.h"

namespace quenbrook {

namespace {
std::map<std::type_index, SecondaryWindowPresenter::Factory>& factories() {
    static std::map<std::type_index, SecondaryWindowPresenter::Factory> table;
    return table;
}
}  // namespace

void SecondaryWindowPresenter::registerFactory(std::type_index type, Factory factory) {
    factories()[type] = std::move(factory);
}

void SecondaryWindowPresenter::clearFactories() {
    factories().clear();
}

SecondaryWindowPresenter::SecondaryWindowPresenter(std::function<void()> lowerMainWindowLevel,
                                                   std::function<void()> hideMainWindow)
    : lowerMainWindowLevel_(std::move(lowerMainWindowLevel)), hideMainWindow_(std::move(hideMainWindow)) {}

SecondaryWindowPresenter::~SecondaryWindowPresenter() = default;

SecondaryWindowController* SecondaryWindowPresenter::windowController(std::type_index) {
    return nullptr;
}

void SecondaryWindowPresenter::lowerMainWindowLevel() const {}
void SecondaryWindowPresenter::hideMainWindow() const {}

}  // namespace quenbrook
