/*
 * Keeps one process-wide presenter behind a mutex and hands out a logging fallback while none is
 * bound, so callers get an object to ask either way.
 */
#include "sidebar/FileTransferPresenting.h"

#include "kit/logging/QBDiagnosticLog.h"

#include <mutex>

namespace quenbrook {

namespace {

class LoggingPresenter : public FileTransferPresenting {
  public:
    FileTransferResolution presentConflict(const QStringList& names, bool, bool) override {
        QBDiagnosticLog::warning(
            QStringLiteral("Favorites"),
            QStringLiteral("transferConflict unanswered names=%1").arg(names.join(u'|')));
        // With nobody to ask, stopping is the answer that replaces nothing.
        return FileTransferResolution::stop;
    }
    void presentFailures(const QList<platform::Error>& errors, bool) override {
        for (const auto& error : errors) {
            logError(QStringLiteral("Favorites"), QStringLiteral("transferFailed"), error);
        }
    }
};

// Function-local statics are built on first use, so the binding works whatever the order of static
// initialization.
std::mutex& presenterMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<FileTransferPresenting>& boundPresenter() {
    static std::shared_ptr<FileTransferPresenting> presenter;
    return presenter;
}

}  // namespace

std::shared_ptr<FileTransferPresenting> FileTransferPresenting::defaultPresenter() {
    std::lock_guard lock(presenterMutex());
    if (!boundPresenter()) {
        // The fallback is not stored, so a presenter bound later is returned by the next call.
        return std::make_shared<LoggingPresenter>();
    }
    return boundPresenter();
}

void FileTransferPresenting::setDefaultPresenter(std::shared_ptr<FileTransferPresenting> presenter) {
    std::lock_guard lock(presenterMutex());
    boundPresenter() = std::move(presenter);
}

}  // namespace quenbrook
