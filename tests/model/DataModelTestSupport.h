#pragma once

#include "WaitFor.h"
#include "kit/ErrorPresenter.h"
#include "model/WatchedFolderAccess.h"
#include "model/ZMDataModel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quenbrook::test {

// Answers as scripted and records what it was asked, and on which thread.
class ScriptedPresenter : public ErrorPresenter {
  public:
    bool presentError(const platform::Error& error) override;
    bool runAlert(const QString& message, const QString& informativeText, const QString& firstButton,
                  const QString& secondButton) override;
    // Recorded and answered as runAlert, the destructive button first.
    bool runDestructiveAlert(const QString& message, const QString& informativeText,
                             const QString& destructiveButton, const QString& cancelButton) override;

    bool handlesErrors = false;
    bool choosesFirstButton = false;

    std::mutex mutex;
    std::vector<platform::Error> presented;
    QStringList alerts;  // message|informative|first|second
    std::atomic<bool> calledOffMainThread{false};
};

class FakeFolderAccess : public WatchedFolderAccess {
  public:
    bool syncAccessWithDatabase() override {
        ++syncs;
        return true;
    }
    void endAccessForAllURLs() override { ++ends; }
    std::atomic<int> syncs{0};
    std::atomic<int> ends{0};
};

// An error to make a save fail with.
platform::Error injectedSaveError();

}  // namespace quenbrook::test
