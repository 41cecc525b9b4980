// The real main window with its controller on the offscreen platform, over an in-memory store and a
// scripted items list.
#pragma once

#include "FakePreviewPanel.h"

#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/PreviewPanel.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"
#include "window/QBMainWindowController.h"
#include "window/ui/MainWindowAssembly.h"

#include "TempHome.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace quenbrook {
namespace {

// Keeps the completion of each refresh until completeAll is called, so a test decides when loading
// ends. A text filter completes at once, inside the call, and the other setters ignore their
// values.
class FakeSource : public ItemsListSource {
  public:
    void refreshWithCompletionBlock(Block block) override { pendingRefreshes.push_back(std::move(block)); }
    std::vector<FileItem*> filteredItems() const override { return items; }
    unsigned totalFilteredCount() const override { return unsigned(items.size()); }
    void noteSelectionChangeTo(const IndexSet&) override {}
    void setTextFilter(const QString&, Block completion) override { completion(); }
    int sortType() const override { return 0; }
    void setSortType(int) override {}
    int itemTypeFilter() const override { return 2; }
    void setItemTypeFilter(int) override {}
    QString appBundleID() const override { return {}; }
    void setAppBundleID(const QString&) override {}

    void completeAll() {
        // The list is swapped out before any block runs. A block that asks for another refresh
        // then appends to the fresh list instead of invalidating this loop, and its completion
        // waits for the next call.
        for (auto& block : std::exchange(pendingRefreshes, {})) {
            block();
        }
    }

    std::vector<FileItem*> items;
    std::vector<Block> pendingRefreshes;
};

using FakePreviewPanel = test::FakePreviewPanel;

// Each round posts a marker to the main queue and waits until it has run. Repeating it gives
// blocks that post further blocks a chance to finish as well.
void drainMain() {
    for (int round = 0; round < 3; ++round) {
        bool done = false;
        platform::DispatchQueue::main().async([&] { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
    }
}

class MainWindowAssemblyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QVariantMap registered;
        for (const auto& [key, value] : QBAppDelegate::registeredDefaults()) {
            registered.insert(key, value);
        }
        platform::UserDefaults::standard().registerDefaults(registered);
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home_.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model_ = std::make_unique<ZMDataModel>(configuration);
        source_ = std::make_shared<FakeSource>();
    }

    // The assembly goes first, since its items manager holds the model's raw pointer. Blocks still
    // queued are drained while the model exists, and only then is it destroyed.
    void TearDown() override {
        assembly_.reset();
        PreviewPanel::setShared(nullptr);
        drainMain();
        model_.reset();
    }

    // Replaces the onboarding check and the items manager factory in the given options, whatever
    // the caller put there; other options pass through. The flag is read on each call, so a test
    // can change it after building.
    void build(MainWindowAssembly::Options options = {}) {
        options.environment.waitingForOnboarding = [this] { return waitingForOnboarding_; };
        options.makeItemsManager = [this] {
            ItemsManagerWrapper::Environment environment;
            environment.itemsManager = source_;
            environment.dataModel = model_.get();
            environment.menuBarOwningApplication = [] { return QString(); };
            environment.observeApplicationActivation = [](QObject*, std::function<void()>) {};
            // Drops the delay and posts to the main queue, so drainMain covers throttled work
            // without real waiting.
            environment.throttleScheduler = [](double, std::function<void()> block) {
                platform::DispatchQueue::main().async(std::move(block));
            };
            return std::make_unique<ItemsManagerWrapper>(std::move(environment));
        };
        assembly_ = std::make_unique<MainWindowAssembly>(std::move(options));
        // The first drain lets work queued during construction run, including refresh requests it
        // may make. Those are then completed, and the second drain handles what the completions
        // queue.
        drainMain();
        source_->completeAll();
        drainMain();
    }

    // Usable only after build(), because it dereferences the assembly.
    QBMainWindowController& controller() { return *assembly_->controller(); }

    FileItem* webItem(const QString& address) {
        return FileItem::fileItemWithURLString(address, QStringLiteral("Page"), model_->uiContext().get());
    }

    // Declared first and so destroyed last: the directory configured for the model outlives it.
    test::TempHome home_;
    std::unique_ptr<ZMDataModel> model_;
    std::shared_ptr<FakeSource> source_;
    std::unique_ptr<MainWindowAssembly> assembly_;
    bool waitingForOnboarding_ = false;
};

}  // namespace
}  // namespace quenbrook
