// Web pages saved into a data model's store on disk, for the benchmarks that start the real program
// over a store of a given size.
#pragma once

#include "model/FileItem.h"
#include "model/ZMDataModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

namespace quenbrook::bench {

// Saves the UI context to the store; waits up to a minute for the save.
inline void saveAndWait(ZMDataModel& model) {
    bool saved = false;
    model.saveContextToPersistentStore(model.uiContext(), [&saved] { saved = true; });
    QElapsedTimer timer;
    timer.start();
    while (!saved && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// `count` pages "http://127.0.0.1:9/page/N" titled "Page N", saved; waits up to a minute for the save.
// The program started over them fetches each page's favicon: the loopback address with the discard
// port refuses at once, so the benchmarks never reach another machine.
inline void saveWebPages(ZMDataModel& model, int count) {
    const auto ui = model.uiContext();
    for (int i = 0; i < count; ++i) {
        FileItem::fileItemWithURLString(QStringLiteral("http://127.0.0.1:9/page/%1").arg(i),
                                        QStringLiteral("Page %1").arg(i), ui.get());
    }
    saveAndWait(model);
}

}  // namespace quenbrook::bench
