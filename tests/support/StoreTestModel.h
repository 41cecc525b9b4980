#pragma once

#include "platform/store/ObjectStore.h"

#include <atomic>
#include <memory>

namespace quenbrook::test {

// A small model shaped like the program's: items with paths and dates in many filters, filters
// with rule rows (deleted with their filter), and a counter row.
//
//   Item:    path, name (String), modDate (Date), flagged (Boolean), position (Int32),
//            icon (Binary), info (Transformable), filters <<->> Filter.items
//   Filter:  title (String), position (Int32), items <<->> Item.filters, rules ->> Rule.filter (cascade)
//   Rule:    value (String), filter -> Filter.rules
//   Counter: value (Int32)
class StoreItem : public platform::ManagedObject {
  public:
    static QString entityName() { return QStringLiteral("Item"); }
    StoreItem() { ++alive; }
    ~StoreItem() override { --alive; }
    // Items allocated and not yet freed, in every context.
    static inline std::atomic<int> alive{0};
    int awakeFromInsertCalls = 0;
    int awakeFromFetchCalls = 0;
    int faultCalls = 0;

  protected:
    void awakeFromInsert() override { ++awakeFromInsertCalls; }
    void awakeFromFetch() override { ++awakeFromFetchCalls; }
    void didTurnIntoFault() override { ++faultCalls; }
};

class StoreFilter : public platform::ManagedObject {
  public:
    static QString entityName() { return QStringLiteral("Filter"); }
};

class StoreRule : public platform::ManagedObject {
  public:
    static QString entityName() { return QStringLiteral("Rule"); }
};

class StoreCounter : public platform::ManagedObject {
  public:
    static QString entityName() { return QStringLiteral("Counter"); }
};

// version 2 is the current schema; version 1 lacks Item.position (see makeStoreTestModelV1).
std::shared_ptr<platform::ManagedObjectModel> makeStoreTestModel(int version = 2);
std::shared_ptr<platform::ManagedObjectModel> makeStoreTestModelV1();

}  // namespace quenbrook::test
