#pragma once

// The main window as the window benchmarks assemble it in their own process: over their items manager
// and data model, with nothing waiting for the first-run sheet.

#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/ZMDataModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"
#include "window/ui/MainWindowAssembly.h"

#include <memory>

namespace quenbrook::bench {

// `manager` is read when the window asks for its list, during the assembly's construction.
inline MainWindowAssembly::Options windowOptionsOver(const std::unique_ptr<QBItemsManager>& manager,
                                                     ZMDataModel* model) {
    MainWindowAssembly::Options options;
    options.environment.waitingForOnboarding = [] { return false; };
    options.makeItemsManager = [&manager, model] {
        ItemsManagerWrapper::Environment env;
        env.itemsManager = ItemsListSource::forItemsManager(manager.get());
        env.dataModel = model;
        env.context = model->uiContext().get();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        return std::make_unique<ItemsManagerWrapper>(std::move(env));
    };
    return options;
}

}  // namespace quenbrook::bench
