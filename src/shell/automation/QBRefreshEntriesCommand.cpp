#include "shell/automation/QBRefreshEntriesCommand.h"

#include "model/Filter.h"
#include "shell/automation/QBScriptingServices.h"

namespace quenbrook {

QBRefreshEntriesCommand::QBRefreshEntriesCommand(std::vector<Filter*> evaluatedReceivers)
    : receivers_(std::move(evaluatedReceivers)) {}

void QBRefreshEntriesCommand::performDefaultImplementation() const {
    const QBScriptingServices& services = QBScriptingServices::shared();
    if (QBScriptingServices::isBound(bool(services.refreshForAppleScript), "refreshForAppleScript")) {
        services.refreshForAppleScript();
    }
    for (Filter* filter : receivers_) {
        if (filter) {
            filter->cacheEntriesForAppleScript();
        }
    }
}

}  // namespace quenbrook
