#include "sidebar/FileTransferService.h"

namespace quenbrook {

struct FileTransferService::Run {
    QList<QUrl> transferred;
    QList<QUrl> skipped;
    QList<platform::Error> failed;
    bool copy = false;
    Completion completion;
};

std::shared_ptr<FileTransferService> FileTransferService::create(
    std::shared_ptr<QBFileManager> fileManager, std::shared_ptr<FileTransferPresenting> presenter,
    platform::DispatchQueue& workQueue) {
    return std::shared_ptr<FileTransferService>(
        new FileTransferService(std::move(fileManager), std::move(presenter), workQueue));
}

FileTransferService::FileTransferService(std::shared_ptr<QBFileManager> fileManager,
                                         std::shared_ptr<FileTransferPresenting> presenter,
                                         platform::DispatchQueue& workQueue)
    : fileManager_(std::move(fileManager)), presenter_(std::move(presenter)), workQueue_(workQueue) {}

void FileTransferService::startTransfer(const QList<QUrl>& sources, const QUrl& destinationFolder, bool copy,
                                        Completion completion) {
    auto self = shared_from_this();
    workQueue_.async([self, sources, destinationFolder, copy, completion = std::move(completion)]() mutable {
        self->transferItems(sources, destinationFolder, copy, std::move(completion));
    });
}

void FileTransferService::transferItems(const QList<QUrl>& sources, const QUrl&, bool copy,
                                        Completion completion) {
    auto run = std::make_shared<Run>();
    run->copy = copy;
    run->completion = std::move(completion);
    run->skipped = sources;
    finish(run);
}

void FileTransferService::resolveConflicts(std::shared_ptr<Run> run) {
    finish(run);
}

void FileTransferService::performTransfers(std::shared_ptr<Run> run, QList<Transfer>) {
    finish(run);
}

void FileTransferService::finish(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    platform::DispatchQueue::main().async([self, run] {
        if (!run->failed.isEmpty() && self->presenter_) {
            self->presenter_->presentFailures(run->failed, run->copy);
        }
        if (run->completion) {
            run->completion(run->transferred, run->skipped, run->failed);
        }
    });
}

}  // namespace quenbrook
