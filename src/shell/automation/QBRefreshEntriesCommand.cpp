/*
 * Refreshes the scripts' item snapshot first and then the cached entries of the filters the
 * command was sent to.
 */
#include "shell/automation/QBRefreshEntriesCommand.h"

#include "model/Filter.h"
#include "shell/automation/ScriptingServices.h"

namespace quenbrook {

QBRefreshEntriesCommand::QBRefreshEntriesCommand(std::vector<Filter*> evaluatedReceivers)
    : receivers_(std::move(evaluatedReceivers)) {}

void QBRefreshEntriesCommand::performDefaultImplementation() const {
    const ScriptingServices& services = ScriptingServices::shared();
    if (ScriptingServices::isBound(bool(services.refreshForAppleScript), "refreshForAppleScript")) {
        services.refreshForAppleScript();
    }
    // Runs even when the refresh service is not bound. Null receivers are skipped.
    for (Filter* filter : receivers_) {
        if (filter) {
            filter->cacheEntriesForAppleScript();
        }
    }
}

}  // namespace quenbrook
