// The scripting JSON export of 5,000 stored items (the item query newest first on a context of its
// own, encoded in the item's JSON form), beside the plain way: a plain fetch of the same items with
// the same fields written by QJsonDocument.
#include "BenchRatios.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "shell/automation/QBJSONEntriesCommand.h"
#include "shell/automation/ScriptingServices.h"
#include "tracking/QBItemsManager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace quenbrook;

namespace {

// Times two ways of turning one in-memory store of items into JSON text. setUp fills and saves the
// store once, then points the ScriptingServices hooks at it, which is how the command is given its
// model, sort order and items. The plain row skips the hooks and builds its array inside
// performBlockAndWait, but both fetch through newestFirst. The hooks hand out a pointer to the
// model, so main clears them before it destroys the model.
constexpr int kItems = 5000;

// Declared before the model, so that static destruction too would take the model down before its
// folder.
std::unique_ptr<QTemporaryDir> gRoot;
std::unique_ptr<ZMDataModel> gModel;

// The order comes from `sort` alone, so it is the caller that must ask for newest first. The items
// belong to `moc` and are used within its block.
std::vector<FileItem*> newestFirst(platform::ManagedObjectContext* moc,
                                   const std::vector<platform::SortDescriptor>& sort, unsigned limit) {
    platform::FetchRequest request = FileItem::requestAll();
    request.sortDescriptors = sort;
    request.fetchLimit = int(limit);
    std::vector<FileItem*> items;
    for (platform::ManagedObject* object : moc->fetch(request)) {
        items.push_back(static_cast<FileItem*>(object));
    }
    return items;
}

void setUp() {
    gRoot = std::make_unique<QTemporaryDir>();
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = gRoot->path();
    configuration.inMemory = true;
    gModel = std::make_unique<ZMDataModel>(configuration);
    platform::ManagedObjectContext* ui = gModel->uiContext().get();
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kItems; ++i) {
        FileItem* item = FileItem::insertInManagedObjectContext(ui);
        // Padded to five digits (item 7 is document-00007.txt), so all names have the same length.
        const QString name = QStringLiteral("document-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        item->setFilename(name);
        item->setFullpath(QStringLiteral("/home/user/Documents/") + name);
        item->setExtension(QStringLiteral("txt"));
        item->setUti(QStringLiteral("public.plain-text"));
        item->setBundleID(QStringLiteral("org.gnome.TextEditor.desktop"));
        // Dates 37 seconds apart leave no ties for the sort: item 0 is at midnight, item 100 at
        // 01:01:40.
        item->setModDate(base.addSecs(i * 37));
        // Items 0, 3, 6 and so on, 1,667 in all, carry the optional field, so both its presence
        // and its absence are exercised.
        if (i % 3 == 0) {
            item->setSourceApplicationName(QStringLiteral("Text Editor"));
        }
    }
    // Saved so that a context other than this one can fetch the items.
    ui->save();

    ScriptingServices& services = ScriptingServices::shared();
    services.dataModel = [] { return gModel.get(); };
    services.dateSortDescriptors = [] { return QBItemsManager::dateSortDescriptors(); };
    services.itemsSortedWithLimit = [](const std::vector<platform::SortDescriptor>& sort, unsigned limit,
                                       platform::ManagedObjectContext* moc) {
        return newestFirst(moc, sort, limit);
    };
}

void BM_JSONExport_Command(benchmark::State& state) {
    for (auto _ : state) {
        const auto text = QBJSONEntriesCommand().performDefaultImplementation();
        // A coarse check that keeps a failed export from being timed as a fast one: a text with
        // fewer characters than there are items cannot hold them all.
        if (!text || text->size() < kItems) {
            state.SkipWithError("export failed");
            return;
        }
        benchmark::DoNotOptimize(text->size());
    }
}

void BM_JSONExport_QJsonDocument(benchmark::State& state) {
    for (auto _ : state) {
        QString text;
        // The call returns only after the block has run, so `text` can be captured by reference
        // and read right after it.
        gModel->performBlockAndWait([&](ZMDataModel*, platform::ManagedObjectContext* moc) {
            QJsonArray array;
            for (const FileItem* item : newestFirst(moc, {{QStringLiteral("modDate"), false}}, 0)) {
                QJsonObject object;
                object.insert(QStringLiteral("filename"), item->filename());
                object.insert(QStringLiteral("bundleID"), item->bundleID());
                object.insert(QStringLiteral("extension"), item->extension());
                object.insert(QStringLiteral("flagged"), item->flaggedValue());
                object.insert(QStringLiteral("fullpath"), item->fullpath());
                object.insert(QStringLiteral("uti"), item->uti());
                object.insert(QStringLiteral("modDate"), FileItem::referenceDateSeconds(item->modDate()));
                // Left out when empty, so two of three objects have one key fewer.
                if (!item->sourceApplicationName().isEmpty()) {
                    object.insert(QStringLiteral("sourceApplicationName"), item->sourceApplicationName());
                }
                array.append(object);
            }
            text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        });
        benchmark::DoNotOptimize(text.size());
    }
}

BENCHMARK(BM_JSONExport_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSONExport_QJsonDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Without sinks, log lines written during the runs add no output cost to the timings.
    Log::shared().removeAllSinks();
    setUp();
    const int result =
        bench::runWithRatios(argc, argv, {{"BM_JSONExport_Command", "BM_JSONExport_QJsonDocument"}});
    ScriptingServices::shared() = {};
    gModel.reset();
    return result;
}
