#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quenbrook {

// The answer to the question about items whose names are taken in the target folder.
enum class FileTransferResolution { replace, skip, stop };

// The progress of one long transfer as the user sees it; dropped when the transfer ends. Main thread.
// In the program: ProgressWindow (sidebar/ui/FileTransferAlertPresenter.cpp).
class FileTransferProgress {
  public:
    virtual ~FileTransferProgress() = default;
    // `doneBytes` of `totalBytes` written; `currentName` the item in hand.
    virtual void update(qint64 doneBytes, qint64 totalBytes, const QString& currentName) = 0;
};

// Asks the user about conflicts and reports failures of a file transfer. Both calls are made on the
// main thread; the production form shows modal alerts, tests script the answers.
// In the program: FileTransferAlertPresenter (sidebar/ui/FileTransferAlertPresenter.h) and LoggingPresenter
// (sidebar/FileTransferPresenting.cpp).
class FileTransferPresenting {
  public:
    virtual ~FileTransferPresenting() = default;

    // `names`: the names taken in the target folder, in drop order. `copying`: whether the run copies
    // (else moves). `allowsSkip`: whether Skip may be offered (some items have no conflict).
    virtual FileTransferResolution presentConflict(const QStringList& names, bool copying,
                                                   bool allowsSkip) = 0;
    // Reports the failed items; each error names its item and the cause.
    virtual void presentFailures(const QList<platform::Error>& errors, bool copying) = 0;
    // A transfer still running after a while: shows its progress with a way to stop it, which calls
    // `cancel` (main thread). None: no progress is shown (the default).
    virtual std::unique_ptr<FileTransferProgress> presentProgress(bool copying,
                                                                  std::function<void()> cancel) {
        (void)copying;
        (void)cancel;
        return nullptr;
    }

    // The presenter the running program uses (the alert presenter, bound at start-up). Without a
    // binding, a presenter that logs, answers Stop and shows nothing (headless runs).
    static std::shared_ptr<FileTransferPresenting> defaultPresenter();
    static void setDefaultPresenter(std::shared_ptr<FileTransferPresenting> presenter);
};

}  // namespace quenbrook
