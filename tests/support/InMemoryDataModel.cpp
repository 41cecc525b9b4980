/*
 * Creates a data model without a store file, and waits for its queued work by passing a marker
 * through its queues while the event loop runs.
 */
#include "InMemoryDataModel.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QTest>

#include <atomic>

namespace quenbrook::test {

std::unique_ptr<ZMDataModel> makeInMemoryDataModel(const QString& dataDirectory) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = dataDirectory;
    configuration.inMemory = true;
    return std::make_unique<ZMDataModel>(configuration);
}

bool drainDataModel(ZMDataModel& model) {
    for (int round = 0; round < 2; ++round) {
        // Shared with the blocks and not captured by reference: after a timeout the marker may
        // still run when this function has returned.
        auto drained = std::make_shared<std::atomic<bool>>(false);
        model.performBlock([drained](ZMDataModel* dataModel, platform::ManagedObjectContext*) {
            dataModel->performBlockOnParent([drained](ZMDataModel*, platform::ManagedObjectContext*) {
                platform::DispatchQueue::main().async([drained] { *drained = true; });
            });
        });
        if (!QTest::qWaitFor([&] { return drained->load(); }, 10000)) {
            return false;
        }
    }
    return true;
}

}  // namespace quenbrook::test
