/*
 * Keeps one process-wide table of factories keyed by role type, from which each presenter builds a
 * controller on first request and then owns it.
 */
#include "window/SecondaryWindowPresenter.h"

namespace quenbrook {

namespace {
std::map<std::type_index, SecondaryWindowPresenter::Factory>& factories() {
    // Built on the first call, so a registration made during static initialisation still finds a
    // constructed table.
    static std::map<std::type_index, SecondaryWindowPresenter::Factory> table;
    return table;
}
}  // namespace

void SecondaryWindowPresenter::registerFactory(std::type_index type, Factory factory) {
    factories()[type] = std::move(factory);
}

void SecondaryWindowPresenter::clearFactories() {
    // Controllers already made stay with their presenters.
    factories().clear();
}

SecondaryWindowPresenter::SecondaryWindowPresenter(std::function<void()> lowerMainWindowLevel,
                                                   std::function<void()> hideMainWindow)
    : lowerMainWindowLevel_(std::move(lowerMainWindowLevel)), hideMainWindow_(std::move(hideMainWindow)) {}

SecondaryWindowPresenter::~SecondaryWindowPresenter() = default;

SecondaryWindowController* SecondaryWindowPresenter::windowController(std::type_index type) {
    if (const auto found = controllers_.find(type); found != controllers_.end())
        return found->second.get();
    const auto factory = factories().find(type);
    // A miss is not remembered, so a factory registered later works on the next call.
    if (factory == factories().end() || !factory->second)
        return nullptr;
    std::unique_ptr<SecondaryWindowController> made = factory->second();
    if (!made)
        return nullptr;
    // Taken before the move empties `made`; valid for the presenter's lifetime, as entries are
    // never erased.
    SecondaryWindowController* controller = made.get();
    controllers_.emplace(type, std::move(made));
    return controller;
}

void SecondaryWindowPresenter::lowerMainWindowLevel() const {
    // Calling an empty std::function would throw.
    if (lowerMainWindowLevel_)
        lowerMainWindowLevel_();
}

void SecondaryWindowPresenter::hideMainWindow() const {
    if (hideMainWindow_)
        hideMainWindow_();
}

}  // namespace quenbrook
