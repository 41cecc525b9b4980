#pragma once

#include "platform/foundation/Error.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace quenbrook {

// The answer to the question about items whose names are taken in the target folder.
enum class FileTransferResolution { replace, skip, stop };

// Asks the user about conflicts and reports failures of a file transfer. Both calls are made on the
// main thread; the production form shows modal alerts, tests script the answers.
class FileTransferPresenting {
  public:
    virtual ~FileTransferPresenting() = default;

    // `names`: the names taken in the target folder, in drop order. `copying`: whether the run copies
    // (else moves). `allowsSkip`: whether Skip may be offered (some items have no conflict).
    virtual FileTransferResolution presentConflict(const QStringList& names, bool copying,
                                                   bool allowsSkip) = 0;
    // Reports the failed items; each error names its item and the cause.
    virtual void presentFailures(const QList<platform::Error>& errors, bool copying) = 0;

    // The presenter the running program uses (the alert presenter, bound at start-up). Without a
    // binding, a presenter that logs, answers Stop and shows nothing (headless runs).
    static std::shared_ptr<FileTransferPresenting> defaultPresenter();
    static void setDefaultPresenter(std::shared_ptr<FileTransferPresenting> presenter);
};

}  // namespace quenbrook
