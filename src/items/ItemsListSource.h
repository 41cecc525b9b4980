#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace quenbrook {

class FileItem;
class QBItemsManager;

// What the items list model needs of the items manager: the re-fetch, the result, the selection and
// the list settings (setting them does not re-fetch).
class Filter;

// In the program: ManagerSource (items/ItemsListSource.cpp).
class ItemsListSource {
  public:
    using Block = std::function<void()>;
    using IndexSet = std::set<qsizetype>;
    // A list held once and shared by whoever shows it; never null.
    using ItemList = std::shared_ptr<const std::vector<FileItem*>>;

    virtual ~ItemsListSource() = default;

    // Re-fetches; the block may run on any thread.
    virtual void refreshWithCompletionBlock(Block block) = 0;
    // Takes items deleted from the store out of the list; a source that cannot re-fetches.
    virtual void removeDeletedItems(std::vector<FileItem*> deleted, Block block) {
        (void)deleted;
        refreshWithCompletionBlock(std::move(block));
    }
    virtual std::vector<FileItem*> filteredItems() const = 0;
    // The same list without a copy where the source keeps it shared.
    virtual ItemList sharedFilteredItems() const {
        return std::make_shared<const std::vector<FileItem*>>(filteredItems());
    }
    virtual unsigned totalFilteredCount() const = 0;
    virtual void noteSelectionChangeTo(const IndexSet& indexes) = 0;
    virtual void setTextFilter(const QString& text, Block completion) = 0;
    // As setTextFilter; where the source answers in two steps, `provisional` runs first, once a list
    // for the text from the items already known is in place, and `completion` with the whole list.
    virtual void setTextFilterInSteps(const QString& text, Block completion, Block provisional) {
        (void)provisional;
        setTextFilter(text, std::move(completion));
    }

    virtual int sortType() const = 0;
    virtual void setSortType(int sortType) = 0;
    virtual int itemTypeFilter() const = 0;
    virtual void setItemTypeFilter(int itemTypeFilter) = 0;
    // Empty: no restriction to an application.
    virtual QString appBundleID() const = 0;
    virtual void setAppBundleID(const QString& bundleID) = 0;
    // The filter the list shows (null: all items); takes effect at the next refresh. Sources without
    // filters ignore it.
    virtual void setFilter(Filter* filter) { (void)filter; }

    // The program's items manager behind this interface.
    static std::shared_ptr<ItemsListSource> forItemsManager(QBItemsManager* manager);
};

}  // namespace quenbrook
