/*
 * Defines the logging categories; the strings are the names that Qt's filter rules match.
 */
#include "platform/foundation/LogCategories.h"

namespace quenbrook::platform {

Q_LOGGING_CATEGORY(lcFiles, "quenbrook.platform.files")
Q_LOGGING_CATEGORY(lcStore, "quenbrook.platform.store")
Q_LOGGING_CATEGORY(lcUpdates, "quenbrook.platform.updates")

}  // namespace quenbrook::platform
