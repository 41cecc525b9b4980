// A second process for tests that need one: a restart of the program reading what an earlier run
// wrote, or a log run whose standard error the test reads.
#include "StoreTestModel.h"
#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmoji.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/Log.h"
#include "kit/logging/LoggingSetup.h"
#include "model/FileItem.h"
#include "model/QBStoreMigration.h"
#include "model/StoreFileSystem.h"
#include "model/StoreModel.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/LogCategories.h"
#include "platform/foundation/ProcessLock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LoopbackListener.h"
#include "shell/CommandLine.h"
#include "shell/DataModelLaunchBinding.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/QBAppDelegate.h"
#include "sidebar/FileTransferService.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quenbrook;

namespace {

int defaultsWrite(const QString& file) {
    platform::UserDefaults defaults(file);
    defaults.setValue(QStringLiteral("integer"), 42);
    defaults.setValue(QStringLiteral("boolean"), true);
    defaults.setValue(QStringLiteral("real"), 2.5);
    defaults.setValue(QStringLiteral("string"), QStringLiteral("Grüße"));
    defaults.setValue(QStringLiteral("data"), QByteArray("\x00\x01\xff", 3));
    defaults.setValue(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    defaults.setValue(QStringLiteral("array"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    defaults.setValue(QStringLiteral("dictionary"), QVariantMap{{QStringLiteral("n"), 7}});
    return defaults.lastWriteSucceeded() ? 0 : 1;
}

// Prints the skin tone stored for an emoji and how the catalogue shows it (the code points in hex).
int emojiSkinTone(const QString& baseString) {
    QBEmoji emoji;
    for (char32_t scalar : baseString.toUcs4()) {
        emoji.emojiKeys.append(qint64(scalar));
    }
    emoji.isSkinToneSupport = true;
    QStringList shown;
    for (char32_t scalar : emoji.displayString().toUcs4()) {
        shown.append(QString::number(scalar, 16).toUpper());
    }
    QTextStream(stdout) << EmojiUsageMemory::shared().storedSkinTone(baseString) << ' '
                        << shown.join(QLatin1Char(' ')) << '\n';
    return 0;
}

int defaultsRead(const QString& file) {
    platform::UserDefaults defaults(file);
    QTextStream out(stdout);
    for (const char* key : {"integer", "boolean", "real", "string", "data", "date", "array", "dictionary"}) {
        const QVariant v = defaults.value(QString::fromLatin1(key));
        QString shown;
        if (v.typeId() == QMetaType::QByteArray) {
            shown = QString::fromLatin1(v.toByteArray().toHex());
        } else if (v.typeId() == QMetaType::QDateTime) {
            shown = QString::number(v.toDateTime().toSecsSinceEpoch());
        } else if (v.typeId() == QMetaType::QVariantList) {
            shown = v.toStringList().join(QLatin1Char(','));
        } else if (v.typeId() == QMetaType::QVariantMap) {
            shown = QString::number(v.toMap().value(QStringLiteral("n")).toLongLong()) + QLatin1Char(':') +
                    QString::fromLatin1(v.toMap().value(QStringLiteral("n")).typeName());
        } else {
            shown = v.toString();
        }
        out << key << '=' << v.typeName() << ':' << shown << '\n';
    }
    return 0;
}

int featureLaunch(const QString& feature) {
    const qint64 first = ZMKitUtils::launchesForFeature(feature);
    const qint64 second = ZMKitUtils::launchesForFeature(feature);
    std::printf("%lld %lld\n", static_cast<long long>(first), static_cast<long long>(second));
    return 0;
}

// Logs from the main thread and from a serial queue, a debug line, and an error after a run of
// queued info lines; the test reads standard error and the log file.
int logDemo() {
    LoggingSetup::setupLogging();
    QB_LOG_INFO(QStringLiteral("hello from main"));
    auto queue = platform::DispatchQueue::createSerial("com.example.worker");
    queue->sync([] { QB_LOG_INFO(QStringLiteral("hello from worker")); });
    QB_LOG_DEBUG(QStringLiteral("debug detail"));
    for (int i = 0; i < 200; ++i) {
        QB_LOG_INFO(QStringLiteral("queued %1").arg(i));
    }
    QB_LOG_ERROR(QStringLiteral("final error"));
    Log::shared().flush();
    return 0;
}

// Logs through the platform layer's Qt categories and Qt's default category after the program's
// logging set-up; the test reads standard error and the log file.
int qtLogDemo() {
    LoggingSetup::setupLogging();
    qCWarning(platform::lcFiles) << "platform warning";
    qCDebug(platform::lcFiles) << "platform detail";
    qWarning("qt warning");
    QB_LOG_INFO(QStringLiteral("our own line"));
    Log::shared().flush();
    return 0;
}

// Claims the single-instance name with the remaining arguments, as a second launch would.
int singleInstance(const QStringList& arguments) {
    platform::SingleInstance instance;
    const CommandLine line = CommandLine::parse(arguments);
    const QStringList urls = platform::SingleInstance::urlsFromArguments(line.operands(), QDir::currentPath(),
                                                                         line.firstFileOnly());
    switch (instance.claim(urls)) {
        case platform::SingleInstance::Role::Primary:
            std::printf("primary\n");
            break;
        case platform::SingleInstance::Role::Forwarded:
            std::printf("forwarded\n");
            break;
        case platform::SingleInstance::Role::Alone:
            std::printf("alone\n");
            break;
    }
    return 0;
}

// The same with the arguments' bytes as the program was given them (Qt would decode a file name that is
// not UTF-8 with replacement characters): `record-raw-args FILE ARGS...`.
int recordRawArguments(int argc, char* argv[]) {
    std::FILE* out = std::fopen(argv[2], "ab");
    if (!out) {
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        std::fputs(argv[i], out);
        std::fputc('\n', out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

// Stands in for a URL-scheme handler: appends its arguments, one per line, to a file.
int recordArguments(const QString& file, const QStringList& arguments) {
    // As many programs do: a word on standard error, which must not reach the starting program's log.
    // Written first, so a test that sees the record knows the word is out already. Whoever started the
    // recorder may have closed its end already: the word is then lost, never the record.
    std::signal(SIGPIPE, SIG_IGN);
    std::fprintf(stderr, "record-args: recording %lld arguments\n", static_cast<long long>(arguments.size()));
    std::fflush(stderr);
    QFile out(file);
    if (!out.open(QIODevice::Append)) {
        return 1;
    }
    for (const QString& argument : arguments) {
        out.write(argument.toUtf8() + '\n');
    }
    return 0;
}

// The same with each argument followed by a NUL byte, so arguments holding line breaks stay whole.
int recordArgumentsNulSeparated(const QString& file, const QStringList& arguments) {
    QFile out(file);
    if (!out.open(QIODevice::Append)) {
        return 1;
    }
    for (const QString& argument : arguments) {
        out.write(argument.toUtf8() + '\0');
    }
    return 0;
}

int lockFile(const QString& path) {
    platform::ProcessLock lock;
    return lock.tryLock(path) ? 0 : 3;
}

// A top-level window of another process with the given WM_CLASS; prints its id, then stays until
// standard input closes.
int x11Window(const QByteArray& instance, const QByteArray& wmClass) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const QByteArray classBytes = instance + '\0' + wmClass + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, classBytes.size(),
                        classBytes.constData());
    const char* pidName = "_NET_WM_PID";
    xcb_intern_atom_reply_t* pidAtom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(pidName), pidName), nullptr);
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, pidAtom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(pidAtom);
    xcb_map_window(c, w);
    xcb_flush(c);
    std::printf("%u\n", w);
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}

// Takes the store preparation lock the way the program does, says so, and keeps it until standard
// input closes.
int holdLock(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

// Prepares the store in a folder, reporting each stage it passes; at the named stage it stops and
// waits to be killed.
class StoppingFileSystem : public StoreFileSystem {
  public:
    explicit StoppingFileSystem(QString stopAt) : stopAt_(std::move(stopAt)) {}
    void checkpoint(const char* stage) override {
        std::printf("stage %s\n", stage);
        std::fflush(stdout);
        if (stopAt_ == QLatin1String(stage)) {
            for (;;) {
                ::pause();
            }
        }
    }

  private:
    QString stopAt_;
};

int prepareStore(const QString& folder, const QString& stopAt) {
    StoppingFileSystem fs(stopAt);
    StoreFileSystem::setOverride(&fs);
    platform::Error error;
    const std::optional<QString> store =
        QBStoreMigration::prepareStoreInDirectory(folder, StoreModel::shared(), &error);
    StoreFileSystem::setOverride(nullptr);
    std::printf("%s %ld\n", store ? "prepared" : "failed", error.code);
    return store ? 0 : 1;
}

// Saves in a loop until killed: each save adds an item linked to the filter "F" and moves the
// counter to the number of items; "saved N" goes to standard output once save() returned.
int storeWriter(const QString& path) {
    using namespace platform;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(test::makeStoreTestModel());
    Error error;
    if (!coordinator->addSQLiteStore(path, {}, &error)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error.message));
        return 1;
    }
    auto context =
        ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
    int status = 0;
    context->performAndWait([&] {
        ManagedObject* filter = nullptr;
        ManagedObject* counter = nullptr;
        const auto filters = context->fetch(FetchRequest(QStringLiteral("Filter")));
        filter = filters.empty() ? context->insertNewObject(QStringLiteral("Filter")) : filters.front();
        filter->setValue(QStringLiteral("title"), QStringLiteral("F"));
        const auto counters = context->fetch(FetchRequest(QStringLiteral("Counter")));
        counter = counters.empty() ? context->insertNewObject(QStringLiteral("Counter")) : counters.front();
        if (!context->save(&error)) {
            status = 1;
            return;
        }
        for (int n = counter->value(QStringLiteral("value")).toInt() + 1;; ++n) {
            ManagedObject* item = context->insertNewObject(QStringLiteral("Item"));
            item->setValue(QStringLiteral("path"), QStringLiteral("/items/%1").arg(n));
            item->setValue(QStringLiteral("icon"), QByteArray(512, static_cast<char>(n)));
            item->addToMany(QStringLiteral("filters"), filter);
            counter->setValue(QStringLiteral("value"), n);
            if (!context->save(&error)) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(error.message));
                status = 1;
                return;
            }
            std::printf("saved %d\n", n);
            std::fflush(stdout);
        }
    });
    return status;
}

}  // namespace

// The program's quit path over the real data model: launches the application delegate headless,
// flags the first item in the UI context without saving it and, with "child-save", starts a slow save
// on the background context that adds the item "https://example.com/child". Prints "ready" once
// both are under way; the test then sends a signal. The exit status is the program's.
int appQuit(const QString& mode) {
    using namespace platform;
    QBAppDelegate::initializeClass();
    int exitStatus = 0;
    QBAppDelegate::Services services;
    auto binding = std::make_shared<DataModelLaunchBinding>(nullptr, &ProgramLaunchSteps::bindDataModel);
    services.dataModel = binding;
    services.steps = std::make_shared<ProgramLaunchSteps>(QStringList{});
    services.fileSystemMonitor = &ProgramLaunchSteps::fileSystemMonitor;
    services.metadataMonitor = &ProgramLaunchSteps::metadataMonitor;
    services.exitEventLoop = [&exitStatus](int status) {
        exitStatus = status;
        QCoreApplication::exit(status);
    };
    QBAppDelegate delegate(std::move(services));
    delegate.installTerminationHandlers();
    // The store is opened off the main thread: the rest runs once the launch has finished.
    int setupStatus = 0;
    QObject::connect(&delegate, &QBAppDelegate::launchFinished, &delegate, [&] {
        ZMDataModel* dataModel = binding->dataModel();
        const auto ui = dataModel->uiContext();
        const auto items = ui->fetchAs<FileItem>(FetchRequest(FileItem::entityName()));
        if (items.empty()) {
            std::fprintf(stderr, "no item to flag\n");
            setupStatus = 3;
            QCoreApplication::exit(3);
            return;
        }
        items.front()->setFlaggedValue(true);
        auto started = std::make_shared<std::atomic<bool>>(mode != QLatin1String("child-save"));
        if (!started->load()) {
            dataModel->performBlock([started](ZMDataModel* model, ManagedObjectContext* context) {
                started->store(true);
                QThread::msleep(1500);  // slow on purpose: the kill lands while this save runs
                FileItem::fileItemWithURLString(QStringLiteral("https://example.com/child"),
                                                QStringLiteral("Child"), context);
                model->saveChildContext(model->childContext(), true, nullptr);
            });
        }
        auto* poll = new QTimer(&delegate);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, started] {
            if (started->load()) {
                poll->stop();
                std::printf("ready\n");
                std::fflush(stdout);
            }
        });
        poll->start(10);
    });
    if (!delegate.applicationDidFinishLaunching()) {
        return exitStatus;
    }
    const int status = QCoreApplication::exec();
    Log::shared().flush();
    if (setupStatus != 0) {
        return setupStatus;
    }
    return status != 0 ? status : exitStatus;
}

namespace {

double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// A listener with a connection waiting while the process has no descriptor left: prints the CPU time
// used during one second of that, then frees the descriptors and prints whether the waiting
// connection was accepted.
int listenerExhausted() {
    using quenbrook::platform::LoopbackListener;
    quenbrook::platform::Error error;
    std::unique_ptr<LoopbackListener> listener = LoopbackListener::listen(0, &error);
    if (!listener) {
        std::fprintf(stderr, "listen failed\n");
        return 1;
    }
    int accepted = 0;
    listener->setAcceptHandler([&accepted](int socket) {
        ++accepted;
        ::close(socket);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listener->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    // Use up every descriptor under a low limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 128;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> filler;
    while (true) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            break;
        }
        filler.push_back(fd);
    }
    const double before = cpuMilliseconds();
    QTimer::singleShot(1000, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    const double used = cpuMilliseconds() - before;
    std::printf("cpu_ms=%d\n", static_cast<int>(used));
    for (int fd : filler) {
        ::close(fd);
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&accepted] {
        if (accepted > 0) {
            QCoreApplication::exit(0);
        }
    });
    poll.start(20);
    QTimer::singleShot(10000, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    std::printf("accepted=%d\n", accepted);
    std::fflush(stdout);
    ::close(client);
    return 0;
}

// Copies ("copy") or moves the sources into the folder with the drop's transfer service and prints
// one line per outcome: "transferred NAME", "skipped NAME", "failed MESSAGE". For a transfer inside a
// mount namespace the test made (a full or read-only disk), where the test's own process cannot go.
int transferFiles(const QString& mode, const QString& folder, const QStringList& sources) {
    QList<QUrl> urls;
    for (const QString& source : sources) {
        urls.append(QUrl::fromLocalFile(source));
    }
    auto service =
        FileTransferService::create(FileManager::qb_defaultManager(), nullptr,
                                    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High));
    service->startTransfer(
        urls, QUrl::fromLocalFile(folder), mode == QLatin1String("copy"),
        [](const QList<QUrl>& transferred, const QList<QUrl>& skipped, const QList<platform::Error>& failed) {
            for (const QUrl& url : transferred) {
                std::printf("transferred %s\n", qPrintable(url.fileName()));
            }
            for (const QUrl& url : skipped) {
                std::printf("skipped %s\n", qPrintable(url.fileName()));
            }
            for (const platform::Error& error : failed) {
                std::printf("failed %s\n", error.message.toUtf8().constData());
            }
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    return QCoreApplication::exec();
}

}  // namespace

// A shared serial queue that outlives the application object, as function-local statics do at exit:
// prints how many serial workers are left once it is gone.
int serialQueueAfterApplication(int argc, char* argv[]) {
    std::shared_ptr<platform::DispatchQueue> queue;
    {
        QCoreApplication app(argc, argv);
        queue = platform::DispatchQueue::createSerial("helper.outlives-application");
        queue->sync([] {});
        queue->async([] {});
    }
    queue.reset();
    std::printf("%d\n", platform::DispatchQueue::liveSerialWorkerCount());
    return 0;
}

// A worker waits on the main queue after the main loop has ended, as a store save does when the quit
// comes in the middle of its work: once the main queue is closed its wait ends without the block, and
// a later call returns at once. Prints whether each block ran and whether the first caller was freed.
int mainSyncAfterClose(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    std::atomic<bool> firstRan{false};
    std::atomic<bool> firstReturned{false};
    std::thread worker([&] {
        platform::DispatchQueue::main().sync([&] { firstRan = true; });
        firstReturned = true;
    });
    // The worker is waiting now or soon: the main thread, with no loop running, closes the queue.
    QThread::msleep(200);
    platform::DispatchQueue::closeMain();
    worker.join();
    bool laterRan = false;
    std::thread([&] { platform::DispatchQueue::main().sync([&] { laterRan = true; }); }).join();
    // Nothing posted for the calls runs afterwards either.
    QCoreApplication::processEvents();
    std::printf("%d %d %d\n", firstRan ? 1 : 0, firstReturned ? 1 : 0, laterRan ? 1 : 0);
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "serial-queue-after-application") == 0) {
        return serialQueueAfterApplication(argc, argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "main-sync-after-close") == 0) {
        return mainSyncAfterClose(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[1], "record-raw-args") == 0) {
        return recordRawArguments(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    if (command == QLatin1String("defaults-write")) {
        return defaultsWrite(args.value(2));
    }
    if (command == QLatin1String("emoji-skin-tone")) {
        return emojiSkinTone(args.value(2));
    }
    if (command == QLatin1String("defaults-read")) {
        return defaultsRead(args.value(2));
    }
    if (command == QLatin1String("feature-launch")) {
        return featureLaunch(args.value(2));
    }
    if (command == QLatin1String("log-demo")) {
        return logDemo();
    }
    if (command == QLatin1String("qt-log-demo")) {
        return qtLogDemo();
    }
    if (command == QLatin1String("single-instance")) {
        return singleInstance(args.mid(2));
    }
    if (command == QLatin1String("record-args")) {
        return recordArguments(args.value(2), args.mid(3));
    }
    if (command == QLatin1String("record-args0")) {
        return recordArgumentsNulSeparated(args.value(2), args.mid(3));
    }
    if (command == QLatin1String("lock")) {
        return lockFile(args.value(2));
    }
    if (command == QLatin1String("x11-window")) {
        return x11Window(args.value(2).toLocal8Bit(), args.value(3).toLocal8Bit());
    }
    if (command == QLatin1String("hold-lock")) {
        return holdLock(args.value(2));
    }
    if (command == QLatin1String("prepare-store")) {
        return prepareStore(args.value(2), args.value(3));
    }
    if (command == QLatin1String("store-writer")) {
        return storeWriter(args.value(2));
    }
    if (command == QLatin1String("listener-exhausted")) {
        return listenerExhausted();
    }
    if (command == QLatin1String("app-quit")) {
        return appQuit(args.value(2));
    }
    if (command == QLatin1String("transfer")) {
        return transferFiles(args.value(2), args.value(3), args.mid(4));
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
