/*
 * Refreshes an item's stored hook answer when its row comes into view, and emits a signal when the
 * answer differs from before. An appearing row that needs a check gets a pending record, and its
 * script goes to the coordinator; the answer later comes back to finish, which writes it to the
 * item. A row that goes away cancels its record, so the script may still run but its answer is
 * ignored. Showing the links is a separate path that starts a script and waits for no result.
 */
#include "items/HookmarkRowChecker.h"

#include "items/HookCheckCoordinator.h"
#include "items/HookmarkScriptRunner.h"
#include "items/HookmarkScripts.h"
#include "model/FileItem.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"

#include <algorithm>

namespace quenbrook {

HookmarkRowChecker::HookmarkRowChecker(QObject* parent) : HookmarkRowChecker(Services(), parent) {}

HookmarkRowChecker::HookmarkRowChecker(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.isHookEnabled) {
        services_.isHookEnabled = [] { return QBItemsManager::sharedItemsManager()->isHookEnabled(); };
    }
    if (!services_.hookmarkBundleID) {
        services_.hookmarkBundleID = [] { return QBItemsManager::sharedItemsManager()->hookmarkBundleID(); };
    }
    if (!services_.startLinksScript) {
        services_.startLinksScript = [](const QString& source) {
            platform::DispatchQueue::global(platform::DispatchQueue::Priority::High).async([source] {
                (void)HookmarkScriptRunner::run(source);
            });
        };
    }
}

HookmarkRowChecker::~HookmarkRowChecker() = default;

void HookmarkRowChecker::rowAppeared(FileItem* item) {
    if (!item) {
        return;
    }
    const QDateTime last = item->lastHookTestDate();
    // The date is written only when an answer is stored, so a cancelled check does not hold back
    // the next one.
    if (last.isValid() && last.msecsTo(platform::Clock::now()) < kRecheckIntervalMSecs) {
        return;
    }
    if (!services_.isHookEnabled()) {
        return;
    }
    const std::optional<QString> script =
        HookmarkScripts::hookmarkCheckScript(*item, services_.hookmarkBundleID());
    if (!script) {
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->item = item;
    pending->answerBefore = item->hasHookItems();
    // Each appearance adds its own record, so two rows of one item count twice even when the
    // coordinator runs a single script for both.
    pending_[item].push_back(pending);
    const platform::ManagedObjectID id = item->ManagedObject::objectID();
    std::weak_ptr<platform::ManagedObjectContext> context;
    if (platform::ManagedObjectContext* moc = item->managedObjectContext()) {
        context = moc->weak_from_this();
    }
    std::weak_ptr<bool> alive = alive_;
    // The shared coordinator (and its worker) is made by the first check, not before.
    HookCheckCoordinator& coordinator =
        services_.coordinator ? *services_.coordinator : HookCheckCoordinator::shared();
    coordinator.check(id, *script, [this, alive, pending, id, context](bool answer) {
        if (alive.lock()) {
            finish(pending, id, context, answer);
        }
    });
}

void HookmarkRowChecker::rowWentAway(FileItem* item) {
    auto it = pending_.find(item);
    if (it == pending_.end()) {
        return;
    }
    // Rows of one item cannot be told apart here: the latest check stands for the row that went.
    it->second.back()->cancelled = true;
    it->second.pop_back();
    if (it->second.empty()) {
        pending_.erase(it);
    }
}

void HookmarkRowChecker::showLinks(FileItem* item) {
    if (!item) {
        return;
    }
    if (const std::optional<QString> script =
            HookmarkScripts::hookmarkLinksScript(*item, services_.hookmarkBundleID())) {
        services_.startLinksScript(*script);
    }
}

int HookmarkRowChecker::pendingCount() const {
    int count = 0;
    for (const auto& [item, list] : pending_) {
        count += static_cast<int>(list.size());
    }
    return count;
}

void HookmarkRowChecker::finish(const std::shared_ptr<Pending>& pending, const platform::ManagedObjectID& id,
                                const std::weak_ptr<platform::ManagedObjectContext>& context, bool answer) {
    if (pending->cancelled) {
        return;
    }
    // The record is removed before the item is checked, so it goes even when the item no longer
    // exists. Until then the pointer is only a key and must not be followed.
    auto it = pending_.find(pending->item);
    if (it != pending_.end()) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), pending), list.end());
        if (list.empty()) {
            pending_.erase(it);
        }
    }
    // The pointer is only trusted when its context still holds that very object, and the object
    // still exists (not deleted, pending or saved).
    const std::shared_ptr<platform::ManagedObjectContext> moc = context.lock();
    // The order matters: the pointer is first compared with what the context holds under the ID,
    // and only a match lets isDeleted() follow it.
    if (!moc || moc->objectRegisteredForID(id) != pending->item || pending->item->isDeleted() ||
        moc->existingObjectWithID(id) != pending->item) {
        return;
    }
    FileItem* item = pending->item;
    // Compared with the answer from when the row appeared. The date is renewed even without a
    // change, to restart the recheck interval, and the signal comes last so that listeners read
    // the new values.
    const bool changed = pending->answerBefore != answer;
    item->setHasHookItems(answer);
    item->setLastHookTestDate(platform::Clock::now());
    if (changed) {
        Q_EMIT hookItemsChanged(item);
    }
}

}  // namespace quenbrook
