#pragma once

#include "platform/store/ManagedObjectModel.h"

#include <memory>

namespace quenbrook {

// The program's model: the six entities and the schema versions it can open.
//
// Version 4 is the current schema. Version 3 is the previous generation's store (imported from
// "Quenbrook.db"): it lacked the web-item columns and the item type, and kept the source
// application's name in the info dictionary; opening it adds the columns and marks every item a
// file item.
class StoreModel {
  public:
    StoreModel() = delete;

    static constexpr int kCurrentVersion = 4;
    static constexpr int kPreviousGenerationVersion = 3;

    // The model, built once; nothing when it cannot be built.
    static std::shared_ptr<const platform::ManagedObjectModel> shared();
    // A new, finalised model.
    static std::shared_ptr<const platform::ManagedObjectModel> make();
};

}  // namespace quenbrook
