#pragma once

#include "kit/ui/FolderChooser.h"
#include "model/WatchedFolderAccess.h"
#include "tracking/ui/TrackingSettingsAlerts.h"

#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace quenbrook::test {

// Records every notice and question in the order they came; notices are dismissed on the next turn
// unless the test holds them, questions are answered from a script ("Yes" when it runs out).
class RecordingAlerts : public TrackingSettingsAlerts {
  public:
    void showAlert(QWidget*, const QString& title, const QString& message,
                   std::function<void()> dismissed) override {
        log.append(QStringLiteral("alert: %1 | %2").arg(title, message));
        if (holdNotices) {
            held.push_back(std::move(dismissed));
            return;
        }
        QTimer::singleShot(0, [dismissed = std::move(dismissed)] {
            if (dismissed)
                dismissed();
        });
    }
    bool askYesNo(QWidget*, const QString& message) override {
        log.append(QStringLiteral("ask: %1").arg(message));
        const bool yes = answers.isEmpty() ? true : answers.takeFirst();
        log.append(yes ? QStringLiteral("answer: Yes") : QStringLiteral("answer: No"));
        return yes;
    }
    // Dismisses the oldest held notice.
    void dismissFirst() {
        if (held.empty())
            return;
        auto dismissed = std::move(held.front());
        held.erase(held.begin());
        if (dismissed)
            dismissed();
    }

    QStringList log;
    QList<bool> answers;
    bool holdNotices = false;
    std::vector<std::function<void()>> held;
};

// Answers at once with the scripted paths, or for a chooser that answers "the current folder" the
// folder it starts in; holds the completion when told to.
class ScriptedChooser : public FolderChooser {
  public:
    void chooseFolders(QWidget*, const Options& options, Completion completion) override {
        ++calls;
        last = options;
        if (hold) {
            pending = std::move(completion);
            return;
        }
        QStringList paths = answer;
        if (paths.isEmpty() && answersCurrentFolder && options.currentFolderWhenNothingSelected)
            paths = {options.directory};
        completion(paths);
    }

    int calls = 0;
    Options last;
    QStringList answer;
    bool answersCurrentFolder = false;
    bool hold = false;
    Completion pending;
};

// The folder access the data model holds: its failing folders are set by the test, and its sync
// answers NO, as the real one does, when no watched folder is left.
class FakeFolderAccessWithFailures : public WatchedFolderAccess {
  public:
    bool syncAccessWithDatabase() override {
        if (onSync)
            onSync();
        return syncAnswer ? syncAnswer() : true;
    }
    void endAccessForAllURLs() override {}
    bool hasFailedURLs() const override { return !failing.isEmpty(); }
    bool failedForPath(const QString& path) const override { return failing.contains(path); }

    QSet<QString> failing;
    std::function<void()> onSync;
    std::function<bool()> syncAnswer;
};

}  // namespace quenbrook::test
