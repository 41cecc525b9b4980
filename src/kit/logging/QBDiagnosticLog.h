#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace quenbrook {

// The category-tagged log of the newer code: "[LEVEL][Category] event key=value ...".
class QBDiagnosticLog {
  public:
    // Queued; return at once.
    static void debug(const QString& category, const QString& message);
    static void info(const QString& category, const QString& message);
    static void warning(const QString& category, const QString& message);
    // Returns after the loggers took the line.
    static void error(const QString& category, const QString& message);

    // "domain/code -> domain/code ..." over at most four levels of the error chain.
    static QString errorSummary(const platform::Error* error);
    static QString errorSummary(const platform::Error& error) { return errorSummary(&error); }
};

// Logs "<code word> error=<summary>" at error level under the category.
void logError(const QString& category, const QString& code, const platform::Error& error);

}  // namespace quenbrook
