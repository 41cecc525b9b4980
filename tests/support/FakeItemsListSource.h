// The items manager as the items list model sees it: the results the test hands out (none unless it
// sets `items`), text filters recorded, every other setting ignored.
#pragma once

#include "items/ItemsListSource.h"

#include <QStringList>

#include <vector>

namespace quenbrook::test {

class FakeItemsListSource : public ItemsListSource {
  public:
    void refreshWithCompletionBlock(Block block) override { block(); }
    std::vector<FileItem*> filteredItems() const override { return items; }
    unsigned totalFilteredCount() const override { return static_cast<unsigned>(items.size()); }
    void noteSelectionChangeTo(const IndexSet&) override {}
    void setTextFilter(const QString& text, Block completion) override {
        texts << text;
        completion();
    }
    int sortType() const override { return 0; }
    void setSortType(int) override {}
    int itemTypeFilter() const override { return 2; }
    void setItemTypeFilter(int) override {}
    QString appBundleID() const override { return {}; }
    void setAppBundleID(const QString&) override {}

    std::vector<FileItem*> items;
    QStringList texts;
};

}  // namespace quenbrook::test
