#pragma once

#include "model/ZMDataModel.h"

#include <QString>

#include <memory>

namespace quenbrook::test {

// The data model tests work on: a store in memory (no file) whose data folder is `dataDirectory`,
// empty and idle until the test fills it, worked on through the UI context on the main thread.
std::unique_ptr<ZMDataModel> makeInMemoryDataModel(const QString& dataDirectory);

// Waits until what was queued so far on the model's shared child context, its parent context and
// then the main queue has run, twice over (work on one queues more on another): later checks see its
// effects, and no queued block outlives the model. False when that took longer than ten seconds.
bool drainDataModel(ZMDataModel& model);

}  // namespace quenbrook::test
