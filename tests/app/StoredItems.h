#pragma once

// Items put into the program's store before the program starts (the first run already finished).

#include "model/ZMDataModel.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quenbrook::test {

// Stores each path as an item, a favorite or not, and waits until the store has them.
inline void storeItems(const std::vector<std::pair<QString, bool>>& pathsAndFavorites) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = platform::Paths::dataDirectory();
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    ASSERT_TRUE(model.uiContext());
    for (const auto& [path, favorite] : pathsAndFavorites) {
        ASSERT_NE(model.addFileItemWithURL(QUrl::fromLocalFile(path), favorite, model.uiContext().get()),
                  nullptr);
    }
    bool saved = false;
    model.saveContextToPersistentStore(model.uiContext(), [&saved] { saved = true; });
    QElapsedTimer timer;
    timer.start();
    while (!saved && timer.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(saved);
}

}  // namespace quenbrook::test
