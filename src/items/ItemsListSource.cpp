/*
 * Adapts the program's items manager to the interface the items list works with. Calls are
 * forwarded unchanged and blocks are moved along, so the thread a block runs on is the manager's
 * choice. Nothing is cached here.
 */
#include "items/ItemsListSource.h"

#include "tracking/QBItemsManager.h"

namespace quenbrook {

namespace {
class ManagerSource : public ItemsListSource {
  public:
    explicit ManagerSource(QBItemsManager* manager) : manager_(manager) {}

    void refreshWithCompletionBlock(Block block) override {
        manager_->refreshWithCompletionBlock(std::move(block));
    }
    // Overrides the base fallback, which would fetch the whole list again to drop a few rows.
    void removeDeletedItems(std::vector<FileItem*> deleted, Block block) override {
        manager_->removeDeletedItems(std::move(deleted), std::move(block));
    }
    std::vector<FileItem*> filteredItems() const override { return manager_->filteredItems(); }
    // Returns the manager's shared list itself. The base version makes a new vector on each call,
    // and its new pointer would defeat the position cache in ItemsManagerWrapper, which compares
    // lists by pointer.
    ItemList sharedFilteredItems() const override { return manager_->sharedFilteredItems(); }
    unsigned totalFilteredCount() const override { return manager_->totalFilteredCount(); }
    void noteSelectionChangeTo(const IndexSet& indexes) override { manager_->noteSelectionChangeTo(indexes); }
    void setTextFilter(const QString& text, Block completion) override {
        manager_->setTextFilter(text, std::move(completion));
    }
    void setTextFilterInSteps(const QString& text, Block completion, Block provisional) override {
        // The three-argument form takes the completion before the provisional block, although the
        // provisional one runs first.
        manager_->setTextFilter(text, std::move(completion), std::move(provisional));
    }
    int sortType() const override { return manager_->sortType(); }
    void setSortType(int sortType) override { manager_->setSortType(sortType); }
    int itemTypeFilter() const override { return manager_->itemTypeFilter(); }
    void setItemTypeFilter(int itemTypeFilter) override { manager_->setItemTypeFilter(itemTypeFilter); }
    QString appBundleID() const override { return manager_->appBundleID(); }
    void setAppBundleID(const QString& bundleID) override { manager_->setAppBundleID(bundleID); }
    void setFilter(Filter* filter) override { manager_->setFilter(filter); }

  private:
    // Not owned: the manager must outlive this source.
    QBItemsManager* manager_;
};
}  // namespace

std::shared_ptr<ItemsListSource> ItemsListSource::forItemsManager(QBItemsManager* manager) {
    return std::make_shared<ManagerSource>(manager);
}

}  // namespace quenbrook
