#pragma once

#include <QLoggingCategory>

// The platform layer logs through Qt's logging, one category per area; the program's logging
// set-up routes every Qt message into its own log.
namespace quenbrook::platform {

Q_DECLARE_LOGGING_CATEGORY(lcFiles)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)

}  // namespace quenbrook::platform
