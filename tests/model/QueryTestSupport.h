#pragma once

#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/ZMDataModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook::test {

// A data model over an in-memory store, emptied of whatever first-run content it got, worked on
// through the UI context on the main thread.
class QueryStoreTest : public ::testing::Test {
  public:
    void SetUp() override {
        model = makeInMemoryDataModel(home.filePath(QStringLiteral(".local/share/Quenbrook")));
        ASSERT_NE(model->uiContext(), nullptr);
        ui = model->uiContext().get();
        // Let anything the start-up queued run first, then start from an empty store.
        ASSERT_TRUE(drainDataModel(*model));
        for (const QString& entity : {FileItem::entityName(), Filter::entityName(),
                                      FilterAttribute::entityName(), DataType::entityName()}) {
            for (platform::ManagedObject* object : ui->fetch(platform::FetchRequest(entity))) {
                ui->deleteObject(object);
            }
        }
        ASSERT_TRUE(ui->save());
    }

    void TearDown() override {
        ui = nullptr;
        model.reset();
    }

    // A file item with the given path, without touching the disk.
    FileItem* item(const QString& path, const QDateTime& modDate = QDateTime()) {
        FileItem* created = FileItem::insertInManagedObjectContext(ui);
        created->setFullpath(path);
        created->setFolder(path.section(QLatin1Char('/'), 0, -2));
        created->setFilename(path.section(QLatin1Char('/'), -1));
        created->setItemType(QString(FileItem::kItemTypeFile));
        if (modDate.isValid()) {
            created->setModDate(modDate);
        }
        return created;
    }

    // A file item for a real file in the temporary home (made on demand).
    FileItem* realItem(const QString& relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        FileItem* created = FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui);
        EXPECT_NE(created, nullptr) << path.toStdString();
        return created;
    }

    FileItem* urlItem(const QString& url) { return FileItem::fileItemWithURLString(url, QString(), ui); }

    // The file names of items, in order.
    static QStringList names(const std::vector<FileItem*>& items) {
        QStringList out;
        for (const FileItem* i : items) {
            out.append(i->fullpath().section(QLatin1Char('/'), -1));
        }
        return out;
    }

    static QStringList titles(const std::vector<Filter*>& filters) {
        QStringList out;
        for (const Filter* f : filters) {
            out.append(f->title());
        }
        return out;
    }

    TempHome home;
    std::unique_ptr<ZMDataModel> model;
    platform::ManagedObjectContext* ui = nullptr;
};

}  // namespace quenbrook::test
