#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
}

class FileItem;
class HookCheckCoordinator;

// The item rows' Hookmark check. A row that appears asks whether its item has Hookmark links, at most
// once per 15 s per item (a throttle, not a timer: only an appearance checks); the answer is kept on
// the item (`hasHookItems`, `lastHookTestDate`). A row that goes away before the answer arrives stores
// nothing, and neither does an item deleted meanwhile. Main thread.
class HookmarkRowChecker : public QObject {
    Q_OBJECT

  public:
    // An answer younger than this stands.
    static constexpr qint64 kRecheckIntervalMSecs = 15'000;

    struct Services {
        // Whether Hookmark runs and is scriptable, and which edition; the shared items manager's by
        // default (on this system Hookmark is never found, so no script is built).
        std::function<bool()> isHookEnabled;
        std::function<QString()> hookmarkBundleID;
        // The shared coordinator when null.
        HookCheckCoordinator* coordinator = nullptr;
        // Starts the links script without waiting for it; by default on a global worker through the
        // program's script runner, its result and any error ignored.
        std::function<void(const QString& source)> startLinksScript;
    };

    // With the program's own services.
    explicit HookmarkRowChecker(QObject* parent = nullptr);
    explicit HookmarkRowChecker(Services services, QObject* parent = nullptr);
    ~HookmarkRowChecker() override;

    // A row showing `item` appeared: checks the item unless its last answer is recent.
    void rowAppeared(FileItem* item);
    // A row showing `item` went away: a check it started stores nothing.
    void rowWentAway(FileItem* item);
    // Asks Hookmark to show the item's links (the row's link button).
    void showLinks(FileItem* item);

    // Checks started by rows that have not answered yet (tests).
    int pendingCount() const;

  Q_SIGNALS:
    // The stored answer of `item` differs from what it was when this checker asked: its rows repaint.
    void hookItemsChanged(FileItem* item);

  private:
    struct Pending {
        FileItem* item = nullptr;  // compared only, until the item is found again in its context
        bool cancelled = false;
        bool answerBefore = false;  // what the row showed when it asked
    };
    void finish(const std::shared_ptr<Pending>& pending, const platform::ManagedObjectID& id,
                const std::weak_ptr<platform::ManagedObjectContext>& context, bool answer);

    Services services_;
    std::map<FileItem*, std::vector<std::shared_ptr<Pending>>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
