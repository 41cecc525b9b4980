/*
 * Answers error reports and alerts from preset flags instead of asking a user, and logs each one
 * for later checks. Both kinds of alert share one log and one answer, and a call from another
 * thread sets a mark that no method here clears.
 */
#include "DataModelTestSupport.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QTest>

namespace quenbrook::test {

bool ScriptedPresenter::presentError(const platform::Error& error) {
    if (!platform::DispatchQueue::isMainThread()) {
        calledOffMainThread = true;
    }
    // The thread mark above is atomic and needs no lock, but two threads appending to the list at
    // once would corrupt it.
    std::lock_guard lock(mutex);
    presented.push_back(error);
    return handlesErrors;
}

bool ScriptedPresenter::runAlert(const QString& message, const QString& informativeText,
                                 const QString& firstButton, const QString& secondButton) {
    if (!platform::DispatchQueue::isMainThread()) {
        calledOffMainThread = true;
    }
    std::lock_guard lock(mutex);
    alerts.append(QStringList{message, informativeText, firstButton, secondButton}.join(QLatin1Char('|')));
    return choosesFirstButton;
}

bool ScriptedPresenter::runDestructiveAlert(const QString& message, const QString& informativeText,
                                            const QString& destructiveButton, const QString& cancelButton) {
    return runAlert(message, informativeText, destructiveButton, cancelButton);
}

platform::Error injectedSaveError() {
    return platform::Error(QStringLiteral("QuenbrookObjectStore"), 4, QStringLiteral("injected"));
}

}  // namespace quenbrook::test
