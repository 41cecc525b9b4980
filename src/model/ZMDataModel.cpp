/*
 * Opens the store, builds the contexts on it, runs work on them and brings their changes down to
 * the file. A private root context sits on the coordinator, the UI context on the root, and
 * private children on the UI context; a save moves changes one level down, and of these contexts
 * only the root writes to the store. The shared instance opens in two stages, first the store and
 * then the contexts, each claimed by one thread while others wait. Contexts, coordinator and hooks
 * are copied out under mutex_ and used after it is released. Failed operations go to handleError,
 * which explains a reason once until it changes or a full save succeeds.
 */
#include "model/ZMDataModel.h"

#include "kit/ErrorPresenter.h"
#include "kit/logging/Log.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/InternalInconsistency.h"
#include "model/QBStoreMigration.h"
#include "model/StoreModel.h"
#include "model/WatchedFolderAccess.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/store/Predicate.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreNotifications.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenbrook {

using platform::DispatchQueue;
using platform::Error;
using platform::ManagedObjectContext;
using platform::Predicate;

namespace {

constexpr auto kPrivateQueue = ManagedObjectContext::ConcurrencyType::PrivateQueue;
constexpr auto kMainQueue = ManagedObjectContext::ConcurrencyType::MainQueue;

// How an error reads in a log line: domain, code and message, as the platform prints one.
QString describe(const Error& error) {
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"")
        .arg(error.domain)
        .arg(error.code)
        .arg(error.message);
}

// The titles of the built-in filters whose scopes the second data migration fills in.
const QStringList& builtInFilterTitles() {
    // These are compared with the titles stored in the rows, so the spelling must match exactly.
    // FLAGGED_FILTER is tested once more in the migration, where it gets a different value from
    // the rest.
    static const QStringList titles{
        QStringLiteral("FLAGGED_FILTER"),      QStringLiteral("DOCUMENTS_FILTER"),
        QStringLiteral("IMAGES_FILTER"),       QStringLiteral("VIDEOS_FILTER"),
        QStringLiteral("AUDIO_FILTER"),        QStringLiteral("FOLDERS_FILTER"),
        QStringLiteral("APPLICATIONS_FILTER"), QStringLiteral("DOWNLOADS_FILTER"),
        QStringLiteral("DROPBOX_FILTER"),
    };
    return titles;
}

const char* const kQuitMessage = "Could not save changes while quitting. Quit anyway?";
const char* const kQuitInformative =
    "Quitting now will lose any changes you have made since the last successful save";
const char* const kQuitButton = "Quit anyway";
const char* const kCancelButton = "Cancel";

}  // namespace

// ---- creation -------------------------------------------------------------------------------

namespace {

// The shared data model and how far its opening has come. The store is opened once, on the opening
// worker or (when nobody started that) by the first caller; the contexts are built once, after it.
struct SharedOpening {
    // Guards all the fields below. It is released while the store is opened and while the contexts
    // are built, so the flags have to tell other threads that the work is already taken.
    std::mutex mutex;
    std::condition_variable changed;
    ZMDataModel* instance = nullptr;
    // The two started flags claim a stage and the opened and built flags report its end. Each
    // turns from false to true once and is not reset.
    bool storeStarted = false;
    bool storeOpened = false;
    bool contextsStarted = false;
    bool contextsBuilt = false;
    // Callbacks that came before the contexts were built; finishSharedOpening takes them out and
    // calls them.
    std::vector<std::function<void(ZMDataModel*)>> waiting;
    // Copied when the worker is started, so a hook set after that has no effect on the opening.
    std::function<void()> holdHook;
};

SharedOpening& sharedOpening() {
    // Kept until the process ends, like the instance.
    static SharedOpening* const opening = new SharedOpening;
    return *opening;
}

// Under the opening's lock.
ZMDataModel* sharedInstance(SharedOpening& opening) {
    if (!opening.instance) {
        // Kept until the process ends: the contexts' queues must outlive every block queued on them,
        // and nothing may tear the store down under a late save during exit.
        ZMDataModel::Configuration configuration;
        // openLater keeps the constructor from opening the store. That matters here, because the
        // opening's lock is held and sharedDataModel waits for the slow work without it.
        configuration.setupOnOpen = true;
        configuration.openLater = true;
        opening.instance = new ZMDataModel(std::move(configuration));
    }
    return opening.instance;
}

}  // namespace

// Blocks until both stages are over, doing whichever one nobody has claimed. The returned pointer
// is not null, but after a failed opening the model has no contexts, so callers must be ready for
// uiContext() and the others to return null.
ZMDataModel* ZMDataModel::sharedDataModel() {
    SharedOpening& opening = sharedOpening();
    std::unique_lock lock(opening.mutex);
    ZMDataModel* const model = sharedInstance(opening);
    if (opening.contextsBuilt) {
        return model;
    }
    if (!opening.storeStarted) {
        opening.storeStarted = true;
        // Released for the slow part. Callers who arrive meanwhile see storeStarted and go on to
        // the wait below.
        lock.unlock();
        // The result is not needed here: storeOpened says that the attempt has ended, not that it
        // succeeded. buildContexts asks for the coordinator again and deals with null.
        model->persistentStoreCoordinator();
        lock.lock();
        opening.storeOpened = true;
        opening.changed.notify_all();
    }
    // The condition is tested before waiting and after each wake-up, so a store that is already
    // open costs no wait and a stray wake-up does no harm.
    opening.changed.wait(lock, [&opening] { return opening.storeOpened; });
    if (opening.contextsStarted) {
        opening.changed.wait(lock, [&opening] { return opening.contextsBuilt; });
        return model;
    }
    // When two callers wake up together, the one that gets the lock first claims the building
    // here, and the other finds the claim above and waits for contextsBuilt.
    opening.contextsStarted = true;
    lock.unlock();
    model->buildContexts();
    lock.lock();
    opening.contextsBuilt = true;
    opening.changed.notify_all();
    return model;
}

// Returns false as soon as the time runs out with blocks still queued. A shared model that was
// never created counts as finished, and it is not created for this call.
bool ZMDataModel::finishSharedQueuedWork(std::chrono::milliseconds timeout) {
    ZMDataModel* model = nullptr;
    {
        SharedOpening& opening = sharedOpening();
        std::lock_guard lock(opening.mutex);
        model = opening.instance;
    }
    if (!model) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // All the waits share one deadline. With a timeout of 500 ms of which the child's queue has
    // used 480, the root gets 20; once the deadline has passed the result is 0, not a negative
    // time.
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    // The child's blocks save into the root and may queue more behind themselves: twice round.
    for (int round = 0; round < 2; ++round) {
        for (const ContextPtr& context : {model->childContext(), model->masterContext()}) {
            if (context && !context->waitForQueuedBlocks(left())) {
                return false;
            }
        }
    }
    return true;
}

// Claims the opening for a worker thread and returns at once. If the store has already been
// claimed nothing happens, and the start is then not deferred by this call either.
void ZMDataModel::startOpeningSharedDataModel() {
    SharedOpening& opening = sharedOpening();
    std::function<void()> hold;
    ZMDataModel* model = nullptr;
    {
        std::lock_guard lock(opening.mutex);
        model = sharedInstance(opening);
        if (opening.storeStarted) {
            return;
        }
        opening.storeStarted = true;
        hold = opening.holdHook;
    }
    // Opened for a launch that still has steps to run: they come first.
    model->deferStartUntilReleased();
    // The thread is detached and holds a bare pointer to the model, which relies on the shared
    // instance living until the process ends.
    std::thread([model, hold] {
        if (hold) {
            hold();
        }
        model->persistentStoreCoordinator();
        {
            // Changed under the lock, so that a waiter cannot test the flag, miss the notification
            // and then go to sleep.
            std::lock_guard lock(sharedOpening().mutex);
            sharedOpening().storeOpened = true;
        }
        sharedOpening().changed.notify_all();
        // The worker opens only the store. The contexts are built by this main-thread call, unless
        // a caller of sharedDataModel has claimed them before.
        DispatchQueue::main().async([] { finishSharedOpening(); });
    }).detach();
}

void ZMDataModel::finishSharedOpening() {
    ZMDataModel* const model = sharedDataModel();
    std::vector<std::function<void(ZMDataModel*)>> waiting;
    {
        std::lock_guard lock(sharedOpening().mutex);
        // The callbacks are taken out and run after the lock is released. One of them may then
        // call whenSharedDataModelOpened or sharedDataModel, which would deadlock on this
        // non-recursive mutex if it were still held.
        waiting.swap(sharedOpening().waiting);
    }
    for (const auto& opened : waiting) {
        opened(model);
    }
}

void ZMDataModel::whenSharedDataModelOpened(std::function<void(ZMDataModel*)> opened) {
    startOpeningSharedDataModel();
    SharedOpening& opening = sharedOpening();
    std::lock_guard lock(opening.mutex);
    if (opening.contextsBuilt) {
        // Posted even though the model is ready, so the callback runs neither inside the caller
        // nor under the opening's lock.
        DispatchQueue::main().async(
            [model = opening.instance, opened = std::move(opened)] { opened(model); });
        return;
    }
    opening.waiting.push_back(std::move(opened));
}

void ZMDataModel::setSharedOpeningHoldHook(std::function<void()> hook) {
    std::lock_guard lock(sharedOpening().mutex);
    sharedOpening().holdHook = std::move(hook);
}

// An empty data directory falls back to the platform's. Unless openLater is set, the store is
// opened and the contexts are built before the constructor returns; a store that fails to open
// then shows in storeInitializationError() and in null contexts.
ZMDataModel::ZMDataModel(Configuration configuration)
    : dataDirectory_(configuration.dataDirectory.isEmpty() ? platform::Paths::dataDirectory()
                                                           : configuration.dataDirectory),
      inMemory_(configuration.inMemory),
      setupOnOpen_(configuration.setupOnOpen),
      model_(std::move(configuration.model)),
      childInvalidated_(std::make_shared<std::atomic<bool>>(false)) {
    if (!configuration.openLater) {
        setupContexts();
    }
}

ZMDataModel::~ZMDataModel() {
    tearDownStack();
}

void ZMDataModel::setupContexts() {
    {
        // persistentStoreCoordinator returns null for as long as an error is recorded, so the
        // error has to go before another attempt can be made. The shared opening calls
        // buildContexts directly and thus keeps the error of its failed first stage.
        std::lock_guard lock(mutex_);
        storeInitializationError_.reset();
    }
    buildContexts();
}

void ZMDataModel::buildContexts() {
    const auto coordinator = persistentStoreCoordinator();
    if (!coordinator) {
        // An error recorded by the attempt itself is more exact and is kept. The general one fills
        // in where nothing was recorded, as when there is no object model.
        std::lock_guard lock(mutex_);
        if (!storeInitializationError_) {
            storeInitializationError_ = Error(QString(QBStoreMigration::kErrorDomain),
                                              QBStoreMigration::CodeOpen, QBStoreMigration::messageOpen());
        }
        return;
    }

    // Built from the store upwards, since each context needs its parent to exist. The root alone
    // gets the coordinator, so changes in the other two reach the file only after being saved down
    // through it.
    auto root = ManagedObjectContext::create(kPrivateQueue, coordinator);
    nameContext(root.get(), QString(kParentContextName));
    auto ui = ManagedObjectContext::create(kMainQueue, root);
    nameContext(ui.get(), QString(kUIContextName));
    auto child = ManagedObjectContext::create(kPrivateQueue, ui);
    nameContext(child.get(), QString(kChildContextName));
    // The program's did-save observers merge by IDs and changed keys and never read the saved
    // values: a save spends nothing on copying them.
    for (const auto& context : {root, ui, child}) {
        context->setDidSaveCarriesSnapshots(false);
    }
    // Each stack gets a flag of its own. The observer and the blocks it queues keep the flag they
    // were made with, so marking an old stack as gone does not silence a new one.
    auto invalidated = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        masterContext_ = root;
        uiContext_ = ui;
        childContext_ = child;
        childInvalidated_ = invalidated;
    }

    // Keeps the shared child current with what the UI context saves.
    std::weak_ptr<ManagedObjectContext> weakChild = child;
    // Held weakly, because the observer would otherwise keep the child and the coordinator alive
    // after the stack is torn down.
    std::weak_ptr<platform::PersistentStoreCoordinator> weakCoordinator = coordinator;
    uiDidSaveToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kContextDidSaveNotification), ui.get(), nullptr,
        [weakChild, weakCoordinator, invalidated](const platform::Notification& notification) {
            const auto child = weakChild.lock();
            const auto coordinator = weakCoordinator.lock();
            // Saves of other contexts are ignored, and so is a save that arrives when the child is
            // marked as gone or no store is attached.
            if (!child || invalidated->load() || notification.object != child->parentContext().get() ||
                !coordinator || !coordinator->store()) {
                return;
            }
            // The merge has to run on the child's own queue, so the notification is copied for it.
            // The flag is tested again there, as the stack may have been torn down while the block
            // was waiting.
            child->perform([child, invalidated, copy = notification] {
                if (!invalidated->load()) {
                    child->mergeChangesFromContextDidSave(copy);
                }
            });
        });

    // Has to come last: the set-up asks for the contexts through the getters and for the store's
    // metadata, so all of them must be in place.
    setupDataModelIfNeeded();
}

// Opens the store on the first call and returns the same coordinator afterwards. A recorded error
// makes later calls return null without another attempt, until setupContexts or tearDownStack
// clears it.
std::shared_ptr<platform::PersistentStoreCoordinator> ZMDataModel::persistentStoreCoordinator() {
    {
        std::lock_guard lock(mutex_);
        if (coordinator_) {
            return coordinator_;
        }
        if (storeInitializationError_) {
            return nullptr;
        }
    }
    // Asked for outside the lock, since managedObjectModel takes mutex_ itself.
    const auto model = managedObjectModel();
    if (!model) {
        QB_LOG_ERROR(QStringLiteral("No model to generate a store from"));
        return nullptr;
    }
    // An explicit setting wins, even if it is false. Only when none was given does the test
    // variable decide whether the store lives in memory.
    const bool inMemory = inMemory_.value_or(qEnvironmentVariableIsSet(kTestEnvironmentVariable));
    QString path;
    bool existing = false;
    if (!inMemory) {
        Error error;
        // An existing store is checked by its open below, which reads its metadata: not read twice.
        const std::optional<QString> prepared = QBStoreMigration::prepareStoreInDirectory(
            dataDirectory_, model, &error, QBStoreMigration::ExistingStoreCheck::LeftToTheOpen, &existing);
        if (!prepared) {
            recordError(error);
            return nullptr;
        }
        path = *prepared;
    }

    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    Error error;
    platform::PersistentStore* store =
        inMemory ? coordinator->addInMemoryStore(&error) : coordinator->addSQLiteStore(path, {}, &error);
    if (!store) {
        // prepareStoreInDirectory left the check of an existing file to this open, so a failure on
        // such a file is turned into the error for existing stores. For a new file the error is
        // passed on as it came.
        recordError(existing ? QBStoreMigration::existingStoreOpenError(error) : error);
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        // Published before the migrations, because runDataMigrationsForStore reads coordinator_
        // and returns without doing anything while it is null.
        coordinator_ = coordinator;
    }
    runDataMigrationsForStore(store);
    // The origin is inferred from the data directory, which says nothing about a store kept in
    // memory.
    if (!inMemory) {
        backfillInstallOriginForStore(store, dataDirectory_);
    }
    return coordinator;
}

std::shared_ptr<const platform::ManagedObjectModel> ZMDataModel::managedObjectModel() {
    std::lock_guard lock(mutex_);
    // Loaded on first use when the configuration brought no model. tearDownStack clears it, so a
    // stack built afterwards falls back to the shared one.
    if (!model_) {
        model_ = StoreModel::shared();
    }
    return model_;
}

QString ZMDataModel::applicationFilesDirectory() const {
    return dataDirectory_;
}

ZMDataModel::ContextPtr ZMDataModel::masterContext() const {
    std::lock_guard lock(mutex_);
    return masterContext_;
}

ZMDataModel::ContextPtr ZMDataModel::uiContext() const {
    std::lock_guard lock(mutex_);
    return uiContext_;
}

ZMDataModel::ContextPtr ZMDataModel::childContext() const {
    std::lock_guard lock(mutex_);
    return childContext_;
}

std::optional<Error> ZMDataModel::storeInitializationError() const {
    std::lock_guard lock(mutex_);
    return storeInitializationError_;
}

void ZMDataModel::recordError(const Error& error) {
    {
        std::lock_guard lock(mutex_);
        // Besides keeping the error for callers, this stops persistentStoreCoordinator from trying
        // the same store again.
        storeInitializationError_ = error;
    }
    // The codes tell a developer where it failed; the path and the reason tell the user what to do.
    const QString path = QDir(dataDirectory_).filePath(QString(QBStoreMigration::kStoreFileName));
    const QString reason = QFileInfo(path).isDir()
                               ? QStringLiteral("a folder is where the store file belongs")
                               : platform::storeErrorReason(error);
    QB_LOG_ERROR(QStringLiteral("[Store] The store %1 cannot be opened: %2 (error=%3)")
                     .arg(path, reason, QBDiagnosticLog::errorSummary(error)));
}

void ZMDataModel::tearDownStack() {
    // Removed first, so that no further merges are queued on the child while its queue is being
    // emptied.
    uiDidSaveToken_.remove();
    ContextPtr root, ui, child;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard lock(mutex_);
        // For merges that are already queued: they find the flag set and leave the child
        // untouched.
        childInvalidated_->store(true);
        // Moving the pointers out under the lock makes the getters return null from here on. Work
        // asked for after this point is dropped by performInContext instead of reaching a stack
        // that is going away.
        root = std::move(masterContext_);
        ui = std::move(uiContext_);
        child = std::move(childContext_);
        coordinator = std::move(coordinator_);
        model_.reset();
        storeInitializationError_.reset();
    }
    // Blocks still queued on the private contexts hold them: let them run out, so the contexts go
    // away here and no worker goes on running after the data model is gone. Bounded, in case a block
    // waits for the main thread.
    for (const ContextPtr& context : {child, root}) {
        // The child comes first because its blocks may still save into the root. Each queue gets
        // up to 5 seconds, so the two together can hold the caller for about 10.
        if (context && !context->waitForQueuedBlocks(std::chrono::seconds(5))) {
            QB_LOG_WARN(
                QStringLiteral("[Store] teardown: the queue of %1 did not drain").arg(context->name()));
        }
    }
    // Released outside the lock, children first.
    child.reset();
    ui.reset();
    root.reset();
    coordinator.reset();
}

std::shared_ptr<WatchedFolderAccess> ZMDataModel::bookmarks() const {
    std::lock_guard lock(mutex_);
    return bookmarks_;
}

void ZMDataModel::setBookmarks(std::shared_ptr<WatchedFolderAccess> bookmarks) {
    std::lock_guard lock(mutex_);
    bookmarks_ = std::move(bookmarks);
}

void ZMDataModel::setErrorPresenter(std::shared_ptr<ErrorPresenter> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = std::move(presenter);
}

std::shared_ptr<ErrorPresenter> ZMDataModel::errorPresenter() const {
    std::lock_guard lock(mutex_);
    return presenter_;
}

void ZMDataModel::setCommitEditingHook(std::function<bool()> hook) {
    std::lock_guard lock(mutex_);
    commitEditingHook_ = std::move(hook);
}

void ZMDataModel::setSaveInterceptorForTesting(SaveInterceptor interceptor) {
    std::lock_guard lock(mutex_);
    saveInterceptor_ = std::move(interceptor);
}

// The saves in this file go through here, which lets a test make any of them fail. It does not
// switch queues: the caller must already be on the context's queue, or on the main thread for the
// UI context.
bool ZMDataModel::saveContextNow(Context* context, Error* error) {
    SaveInterceptor interceptor;
    {
        std::lock_guard lock(mutex_);
        interceptor = saveInterceptor_;
    }
    if (interceptor) {
        // Called without the lock. A returned error stands in for the save, which is then not
        // attempted; an empty result lets the real save go ahead.
        if (std::optional<Error> injected = interceptor(context)) {
            if (error) {
                *error = *injected;
            }
            return false;
        }
    }
    return context->save(error);
}

bool ZMDataModel::commitEditing() {
    std::function<bool()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = commitEditingHook_;
    }
    // With no hook there are no open edits to commit, which counts as success.
    return hook ? hook() : true;
}

// ---- work on contexts -------------------------------------------------------------------------

void ZMDataModel::performBlock(Block block) {
    // Blocks share the one child context and its queue, so a long block holds up those behind it.
    // Without a child, before the contexts are built or after teardown, the block is dropped
    // without a message.
    performInContext(childContext(), std::move(block));
}

void ZMDataModel::performBlockAndWait(const Block& block) {
    // A child of its own, so the waiting caller never queues behind the shared child's work.
    const ContextPtr child = newChildContext();
    // What the block changes lives in this temporary child alone. Unless the block saves the
    // context it is given, the changes are gone when the child is.
    if (child) {
        performAndWaitInContext(child, block);
    }
}

void ZMDataModel::performBlockOnUI(Block block) {
    performInContext(uiContext(), std::move(block));
}

void ZMDataModel::performBlockOnUIAndWait(const Block& block) {
    performAndWaitInContext(uiContext(), block);
}

void ZMDataModel::performBlockOnParent(Block block) {
    performInContext(masterContext(), std::move(block));
}

void ZMDataModel::performBlockOnParentAndWait(const Block& block) {
    performAndWaitInContext(masterContext(), block);
}

void ZMDataModel::performInContext(const ContextPtr& context, Block block) {
    if (!context || !block) {
        return;
    }
    // The queued block holds the context, which is why tearDownStack has to let the queues run out
    // before the contexts can go away. The model is captured as a bare pointer and must still
    // exist when the block runs.
    context->perform([this, context, block = std::move(block)] { block(this, context.get()); });
}

void ZMDataModel::performAndWaitInContext(const ContextPtr& context, const Block& block) {
    if (!context || !block) {
        return;
    }
    // Capturing by reference works here because the call does not return until the block has
    // finished.
    context->performAndWait([&] { block(this, context.get()); });
}

ZMDataModel::ContextPtr ZMDataModel::newChildContext() {
    const ContextPtr ui = uiContext();
    if (!ui) {
        return nullptr;
    }
    // The observer set up in buildContexts merges into the shared child only. A child made here
    // therefore does not follow later saves of the UI context through it.
    auto child = ManagedObjectContext::create(kPrivateQueue, ui);
    nameContext(child.get(), QString(kChildContextName));
    return child;
}

ZMDataModel::ContextPtr ZMDataModel::newMainChildContext() {
    const ContextPtr ui = uiContext();
    if (!ui) {
        return nullptr;
    }
    // Tied to the main queue, unlike the children from newChildContext: its objects are meant to
    // be used on the main thread.
    auto child = ManagedObjectContext::create(kMainQueue, ui);
    nameContext(child.get(), QString(kMainChildContextName));
    return child;
}

// ---- saves ------------------------------------------------------------------------------------

namespace {

// A save that did not run because the main loop has ended (the user interface's context lives there):
// what the quit's own save did not take in is not saved, which is said once rather than as a failure
// of the store.
bool quitting(const Error& error) {
    // A save that reported an error is a real failure even while the program is quitting. Only a
    // save that did not run, and so left the error null, is put down to the closed main loop.
    if (!error.isNull() || !platform::DispatchQueue::isMainClosed()) {
        return false;
    }
    static std::once_flag said;
    std::call_once(said, [] {
        QB_LOG_WARN(
            QStringLiteral("[Store] the program is quitting: changes made after its last save are "
                           "not saved"));
    });
    return true;
}

}  // namespace

// Asks for permanent IDs for newly inserted objects, whatever the name suggests. Must run on the
// context's own queue. A failure is reported and returned, but saveLevelsToPersistentStore still
// goes on to save that level.
bool ZMDataModel::getTemporaryMOIDsForInsertObjectsInMOC(Context* context) {
    Error error;
    if (!context->obtainPermanentIDsForInsertedObjects(&error)) {
        handleError(error);
        return false;
    }
    return true;
}

void ZMDataModel::saveContextToPersistentStore(const ContextPtr& context, const QString& diagnosticID,
                                               Completion completionBlock) {
    saveLevelsToPersistentStore(context, diagnosticID, std::move(completionBlock), nullptr);
}

void ZMDataModel::saveContextToPersistentStore(const ContextPtr& context, Completion completionBlock,
                                               SaveFailure failureBlock) {
    saveLevelsToPersistentStore(context, QString(), std::move(completionBlock), std::move(failureBlock));
}

// Saves the given context, then its parent, and so on down to the store: three saves when it
// starts from the shared child. It stops at the first level that fails, and what the levels before
// it saved stays in their parents. Both blocks are posted to the main queue, and at most one of
// them is called; if the program is quitting, neither is. A null context makes no save, yet its
// completion is posted.
void ZMDataModel::saveLevelsToPersistentStore(const ContextPtr& context, const QString& diagnosticID,
                                              Completion completionBlock, SaveFailure failureBlock) {
    ContextPtr level = context;
    while (level) {
        bool saved = false;
        Error error;
        // Applies when a save started on a worker reaches the UI context. On the main thread the
        // loop is skipped and the save runs at once.
        if (level->concurrencyType() == kMainQueue && !DispatchQueue::isMainThread()) {
            // What the level below brought is announced by the level's own flush, a slice per
            // main-loop pass; the save (which would announce all that is left at once) waits for
            // it, a pass at a time, and comes in a pass of its own after. Waiting announces
            // nothing itself: one slice per pass leaves the window the rest of each.
            // A main loop that has ended runs no block: the wait ends there too.
            bool more = true;
            while (more) {
                more = false;
                level->performAndWait([&] { more = level->processPendingChanges(0); });
            }
        }
        level->performAndWait([&] {
            // The root has no parent and saves straight into the store, so this step is left out
            // for it.
            if (level->parentContext()) {
                getTemporaryMOIDsForInsertObjectsInMOC(level.get());
            }
            // saved and error keep their starting values, false and null, if the main loop has
            // ended and this block is not run. That pair is what quitting() recognizes.
            saved = saveContextNow(level.get(), &error);
        });
        if (!saved && quitting(error)) {
            return;
        }
        if (!saved) {
            // The overloads without an ID pass QString(), which is null, so this line is logged
            // only for a request that can be named.
            if (!diagnosticID.isNull()) {
                QB_LOG_ERROR(QStringLiteral("[Capture] request=%1 persistenceFailed error=%2")
                                 .arg(diagnosticID, QBDiagnosticLog::errorSummary(error)));
            }
            handleError(error);
            if (failureBlock) {
                DispatchQueue::main().async(
                    [failureBlock = std::move(failureBlock), error] { failureBlock(error); });
            }
            return;
        }
        level = level->parentContext();
    }
    // Reached only after all the levels have been saved. A save that got as far as the UI context
    // but failed at the root does not end the episode.
    endFailureEpisode();
    if (completionBlock) {
        DispatchQueue::main().async(std::move(completionBlock));
    }
}

void ZMDataModel::saveContextToPersistentStore(const ContextPtr& context, Completion completionBlock) {
    saveContextToPersistentStore(context, QString(), std::move(completionBlock));
}

// With upToParent false, one level is saved into its parent. With true the walk goes on but stops
// at the root without saving it: starting from the shared child, the child and the UI context are
// saved, and the changes then wait in the root, not yet in the file. A failed save ends the walk
// and the completion is not called.
void ZMDataModel::saveChildContext(const ContextPtr& context, bool upToParent, Completion completionBlock) {
    ContextPtr level = context;
    while (true) {
        if (!level || !level->parentContext()) {
            if (completionBlock) {
                DispatchQueue::main().async(std::move(completionBlock));
            }
            return;
        }
        Error error;
        bool saved = false;
        // The main thread already owns the UI context, so the save is made directly instead of
        // through its queue.
        if (level == uiContext() && DispatchQueue::isMainThread()) {
            saved = saveContextNow(level.get(), &error);
        } else {
            level->performAndWait([&] { saved = saveContextNow(level.get(), &error); });
        }
        if (!saved && !quitting(error)) {
            handleError(error);
        }
        if (!saved) {
            return;
        }
        if (!upToParent) {
            if (completionBlock) {
                // After a single level the completion runs right here on the calling thread,
                // whereas the end of the full walk posts it to the main queue.
                completionBlock();
            }
            return;
        }
        level = level->parentContext();
    }
}

void ZMDataModel::saveChildContext(const ContextPtr& context, Completion completionBlock) {
    saveChildContext(context, false, std::move(completionBlock));
}

void ZMDataModel::save() {
    auto run = [this] {
        // An edit that cannot be committed does not stop the save; what the root already holds is
        // still worth writing. applicationShouldTerminate treats the same answer as a reason not
        // to quit.
        if (!commitEditing()) {
            QB_LOG_ERROR(QStringLiteral("unable to commit editing before saving"));
        }
        const ContextPtr root = masterContext();
        if (!root) {
            return;
        }
        std::shared_ptr<ErrorPresenter> presenter;
        {
            std::lock_guard lock(mutex_);
            presenter = presenter_;
        }
        // Only the root is saved, so changes that have not yet been brought down from the UI
        // context or a child are not part of this. The call returns before the save has run.
        root->perform([this, root, presenter] {
            Error error;
            if (saveContextNow(root.get(), &error)) {
                return;
            }
            QB_LOG_ERROR(QStringLiteral("Error saving Core Data: %1").arg(describe(error)));
            // Alerts only ever on the main thread.
            if (presenter) {
                DispatchQueue::main().async([presenter, error] { presenter->presentError(error); });
            }
        });
    };
    // Edits still open in the user interface belong to the main thread.
    if (DispatchQueue::isMainThread()) {
        run();
    } else {
        DispatchQueue::main().async(std::move(run));
    }
}

TerminateReply ZMDataModel::applicationShouldTerminate() {
    const ContextPtr root = masterContext();
    if (!root) {
        return TerminateNow;
    }
    // What the open editors commit lands in the UI context, so it must be there before the push.
    if (!commitEditing()) {
        QB_LOG_ERROR(QStringLiteral("unable to commit editing to terminate"));
        return TerminateCancel;
    }
    // Moves the UI context's changes into the root and no further. The call returns only after
    // that save, so the check for changes below sees them; the root itself is written further
    // down.
    saveChildContext(uiContext(), nullptr);
    bool hasChanges = false;
    root->performAndWait([&] { hasChanges = root->hasChanges(); });
    if (!hasChanges) {
        if (const auto access = bookmarks()) {
            access->endAccessForAllURLs();
        }
        return TerminateNow;
    }

    bool saved = false;
    Error error;
    root->performAndWait([&] { saved = saveContextNow(root.get(), &error); });
    if (saved) {
        return TerminateNow;
    }
    QB_LOG_ERROR(QStringLiteral("Error saving Core Data: %1").arg(describe(error)));
    std::shared_ptr<ErrorPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        presenter = presenter_;
    }
    if (!presenter) {
        // Nobody to ask: there is no user interface to keep the program alive for, but the caller
        // must know the changes are lost.
        return TerminateUnsaved;
    }
    // True means that the presenter's answer settles the matter and the program stays open.
    // Otherwise the user is asked whether to quit and lose the changes.
    if (presenter->presentError(error)) {
        return TerminateCancel;
    }
    const bool quit =
        presenter->runAlert(QString::fromUtf8(kQuitMessage), QString::fromUtf8(kQuitInformative),
                            QString::fromUtf8(kQuitButton), QString::fromUtf8(kCancelButton));
    return quit ? TerminateNow : TerminateCancel;
}

// ---- fetching and errors ----------------------------------------------------------------------

std::vector<platform::ManagedObject*> ZMDataModel::executeFetchRequest(
    const platform::FetchRequest& fetchRequest, Context* moc) {
    InternalInconsistency::requireParameter(!fetchRequest.entityName.isEmpty(), "fetchRequest");
    InternalInconsistency::requireParameter(moc != nullptr, "moc");
    Error error;
    std::vector<platform::ManagedObject*> results = moc->fetch(fetchRequest, &error);
    // The failure is reported here and whatever the fetch returned is passed on, so a caller
    // cannot tell from an empty list whether nothing matched or the fetch failed.
    if (!error.isNull()) {
        handleError(error);
    }
    return results;
}

std::vector<platform::ManagedObject*> ZMDataModel::objectsWithObjectIDs(
    const std::vector<platform::ManagedObjectID>& ids, Context* moc) {
    std::vector<platform::ManagedObject*> objects;
    objects.reserve(ids.size());
    // An ID without an object is reported and skipped, so the result keeps the order of the IDs
    // but not their positions: three IDs with the second one missing give two objects, and the
    // third ID's object is at index 1.
    for (const platform::ManagedObjectID& id : ids) {
        Error error;
        if (platform::ManagedObject* object = moc->existingObjectWithID(id, &error)) {
            objects.push_back(object);
        } else {
            handleError(error);
        }
    }
    return objects;
}

void ZMDataModel::handleError(const Error& error) {
    QB_LOG_ERROR(
        QStringLiteral("[Store] operationFailed error=%1").arg(QBDiagnosticLog::errorSummary(error)));
    // In words once per episode (a full disk fails every save until space is freed), not once per save.
    const QString reason = platform::storeErrorReason(error);
    bool say = false;
    std::shared_ptr<ErrorPresenter> presenter;
    {
        std::lock_guard lock(mutex_);
        // Only the latest reason is remembered. Failures with the reasons A, A, B, A are explained
        // three times: the repeated A is left out, but after B the reason A counts as news again.
        say = reason != failureEpisodeReason_;
        failureEpisodeReason_ = reason;
        presenter = presenter_;
    }
    if (!say) {
        return;
    }
    const QString storePath = QDir(dataDirectory_).filePath(QString(QBStoreMigration::kStoreFileName));
    QB_LOG_ERROR(QStringLiteral("[Store] Changes cannot be saved to %1: %2; further failures for this "
                                "reason are logged as codes only until a save succeeds")
                     .arg(storePath, reason));
    // The user hears of a failing save once per episode too: otherwise a full disk shows nothing until
    // the save at quit fails.
    if (presenter && isSaveFailure(error)) {
        // Keeps the domain and code of the original and carries it as the underlying error, so the
        // friendlier text does not hide the cause. Failures that are not saves, such as a failed
        // fetch, are only logged.
        const platform::Error told(
            error.domain, error.code,
            QStringLiteral("Your changes cannot be saved to “%1”: %2. Quenbrook tries again with the next "
                           "change; until a save succeeds, changes may be lost.")
                .arg(storePath, reason),
            std::make_shared<const platform::Error>(error));
        DispatchQueue::main().async([presenter, told] { presenter->presentError(told); });
    }
}

// Follows the chain of underlying errors to its end, so a save failure wrapped in another error is
// still recognized.
bool ZMDataModel::isSaveFailure(const Error& error) {
    for (const Error* current = &error; current; current = current->underlying.get()) {
        if (current->domain == QLatin1String(platform::kStoreErrorDomain) &&
            current->code == platform::StoreErrorSaveFailed) {
            return true;
        }
    }
    return false;
}

void ZMDataModel::endFailureEpisode() {
    std::lock_guard lock(mutex_);
    // With the reason forgotten, the next failure is explained again, even if it has the same
    // cause as the last one.
    failureEpisodeReason_.clear();
}

void ZMDataModel::nameContext(Context* context, const QString& as) {
    if (context) {
        context->setName(as);
    }
}

QString ZMDataModel::nameOfContext(const Context* context) {
    return context ? context->name() : QString();
}

// ---- data migrations and install origin -------------------------------------------------------

void ZMDataModel::runDataMigrationsForStore(platform::PersistentStore* store) {
    // Each migration has its own mark in the store's metadata. They do not depend on each other:
    // one that fails leaves its mark unset, to be tried at the next opening, and the other still
    // runs.
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard lock(mutex_);
        coordinator = coordinator_;
    }
    if (!store || !coordinator) {
        return;
    }
    // One copy serves both steps. The second setMetadata therefore writes back the first step's
    // mark too, which a copy taken separately beforehand would lose.
    QVariantMap metadata = store->metadata();
    const QString sourceKey = QString(kSourceAppNameMigrationKey);
    if (!metadata.value(sourceKey).toBool()) {
        // The mark is set only after the migrated rows have been saved. If the program ends in
        // between, the step runs again, which does no harm because it picks only items that still
        // have no name.
        if (migrateSourceApplicationNameFromInfoDictUsingCoordinator(coordinator)) {
            metadata.insert(sourceKey, true);
            store->setMetadata(metadata);
            QB_LOG_INFO(QStringLiteral("Completed sourceApplicationName V2 migration"));
        } else {
            QB_LOG_ERROR(
                QStringLiteral("Failed sourceApplicationName V2 migration; will retry on next launch"));
        }
    }
    const QString scopesKey = QString(kBuiltInFilterScopesMigrationKey);
    if (!metadata.value(scopesKey).toBool()) {
        if (migrateBuiltInFilterScopesUsingCoordinator(coordinator)) {
            metadata.insert(scopesKey, true);
            store->setMetadata(metadata);
            QB_LOG_INFO(QStringLiteral("Completed built-in filter scope V1 migration"));
        } else {
            QB_LOG_ERROR(
                QStringLiteral("Failed built-in filter scope V1 migration; will retry on next launch"));
        }
    }
}

bool ZMDataModel::migrateSourceApplicationNameFromInfoDictUsingCoordinator(
    const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator) {
    // Migrations run while the store is being opened, before buildContexts has made the regular
    // contexts. This one sits directly on the coordinator, so its save goes straight to the store.
    auto context = ManagedObjectContext::create(kPrivateQueue, coordinator);
    bool succeeded = true;
    context->performAndWait([&] {
        const QString key = FileItemAttributes::sourceApplicationName();
        // A missing name may be stored as null or as an empty string, so both are looked for.
        platform::FetchRequest request = FileItem::requestAllWithPredicate(
            Predicate::equal(key, QVariant()) || Predicate::equal(key, QString::fromLatin1("")));
        request.fetchBatchSize = 100;
        Error error;
        const std::vector<FileItem*> items = context->fetchAs<FileItem>(request, &error);
        if (!error.isNull()) {
            QB_LOG_ERROR(QStringLiteral("Failed to fetch file items for sourceApplicationName migration: %1")
                             .arg(describe(error)));
            succeeded = false;
            return;
        }
        unsigned long migrated = 0;
        for (FileItem* item : items) {
            const QVariant info = item->info();
            // The same key names the item's own attribute and the entry in its info map. Items
            // whose info is not a map, or whose entry is not a non-empty string, stay as they are
            // and do not count as failures.
            if (info.typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariant name = info.toMap().value(key);
            if (name.typeId() == QMetaType::QString && !name.toString().isEmpty()) {
                item->setSourceApplicationName(name.toString());
                ++migrated;
            }
        }
        // Nothing to change is a success as well: the caller sets the mark, and the search is not
        // repeated at each start.
        if (migrated == 0) {
            return;
        }
        if (!saveContextNow(context.get(), &error)) {
            QB_LOG_ERROR(QStringLiteral("Failed to save migration: %1").arg(describe(error)));
            succeeded = false;
            return;
        }
        QB_LOG_INFO(QStringLiteral("Migrated sourceApplicationName for %1 file items").arg(migrated));
    });
    return succeeded;
}

bool ZMDataModel::migrateBuiltInFilterScopesUsingCoordinator(
    const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator) {
    auto context = ManagedObjectContext::create(kPrivateQueue, coordinator);
    bool succeeded = true;
    context->performAndWait([&] {
        // Both conditions are needed: a filter that merely has one of these titles but is not
        // marked as built in is left alone.
        const platform::FetchRequest request =
            Filter::requestAllWithPredicate(Predicate::equal(FilterAttributes::builtin(), true) &&
                                            Predicate::in(FilterAttributes::title(), builtInFilterTitles()));
        Error error;
        const std::vector<Filter*> filters = context->fetchAs<Filter>(request, &error);
        if (!error.isNull()) {
            QB_LOG_ERROR(QStringLiteral("Failed to fetch built-in filters for scope migration: %1")
                             .arg(describe(error)));
            succeeded = false;
            return;
        }
        const QString filesKey = QString(Filter::kIncludesFilesKey);
        const QString linksKey = QString(Filter::kIncludesLinksKey);
        unsigned long migrated = 0;
        for (Filter* filter : filters) {
            const QVariant current = filter->info();
            // Info that is not a map is treated as empty, so such a filter ends up with a new map
            // holding just the two scope keys.
            QVariantMap info = current.typeId() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
            bool added = false;
            // Only absent keys are filled in; a stored value stays, even if it is false. An
            // IMAGES_FILTER without info gets files true and links false, while FLAGGED_FILTER
            // gets true for both.
            if (!info.contains(filesKey)) {
                info.insert(filesKey, true);
                added = true;
            }
            if (!info.contains(linksKey)) {
                info.insert(linksKey, filter->title() == QLatin1String("FLAGGED_FILTER"));
                added = true;
            }
            if (added) {
                filter->setInfo(info);
                ++migrated;
            }
        }
        // When all the filters already had both keys there is nothing to save, and the migration
        // still counts as done.
        if (migrated == 0) {
            return;
        }
        if (!saveContextNow(context.get(), &error)) {
            QB_LOG_ERROR(
                QStringLiteral("Failed to save built-in filter scope migration: %1").arg(describe(error)));
            succeeded = false;
            return;
        }
        QB_LOG_INFO(QStringLiteral("Migrated scope metadata for %1 built-in filters").arg(migrated));
    });
    return succeeded;
}

void ZMDataModel::backfillInstallOriginForStore(platform::PersistentStore* store, const QString& directory) {
    if (!store) {
        return;
    }
    const QVariantMap metadata = store->metadata();
    const QBInstallOrigin recorded = QBStoreMigration::installOriginFromMetadata(metadata);
    // Either of these two origins is final and is not worked out again. Anything else recorded is
    // replaced by what the directory suggests.
    if (recorded == QBInstallOriginFresh || recorded == QBInstallOriginUpgradedFromV3) {
        return;
    }
    const QBInstallOrigin inferred = QBStoreMigration::inferredInstallOriginInDirectory(directory);
    store->setMetadata(QBStoreMigration::metadata(metadata, inferred));
    QB_LOG_INFO(QStringLiteral("[Migration] installOrigin backfilled=%1").arg(static_cast<long>(inferred)));
}

QBInstallOrigin ZMDataModel::installOrigin() {
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator;
    {
        // Reads the member instead of calling persistentStoreCoordinator(), so that asking for the
        // origin does not open the store. Until the store is open the answer is unknown.
        std::lock_guard lock(mutex_);
        coordinator = coordinator_;
    }
    platform::PersistentStore* store = coordinator ? coordinator->store() : nullptr;
    return store ? QBStoreMigration::installOriginFromMetadata(store->metadata()) : QBInstallOriginUnknown;
}

}  // namespace quenbrook
