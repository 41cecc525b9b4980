// File items of a benchmark's home: each for a file of one byte in one of 100 folders inside a watched
// folder of the home, one second apart, newest first.
#pragma once

#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"

#include "StoredWebPages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

namespace quenbrook::bench {

// The file of the item numbered `i` of a home with file items.
inline QString watchedFilePath(const QString& home, int i) {
    return home + QStringLiteral("/Watched/project-%1/document-%2.txt").arg(i % 100).arg(i);
}

// `count` file items with their files written, and the folder watched, saved before this returns.
inline void saveWatchedFileItems(const QString& home, ZMDataModel& model, int count) {
    const auto ui = model.uiContext();
    // Watched folders inside the home are kept as the settings keep them, from "~".
    model.insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Watched"), ui.get());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        const QString path = watchedFilePath(home, i);
        const QString folder = path.section(QLatin1Char('/'), 0, -2);
        if (i < 100) {
            QDir().mkpath(folder);
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("x");
        }
        FileItem* item = FileItem::insertInManagedObjectContext(ui.get());
        item->setFilename(path.section(QLatin1Char('/'), -1));
        item->setFullpath(path);
        item->setFolder(folder);
        item->setUti(QString::fromLatin1(platform::TypeIdentifiers::kText));
        item->setModDate(now.addSecs(-i));
    }
    saveAndWait(model);
}

}  // namespace quenbrook::bench
