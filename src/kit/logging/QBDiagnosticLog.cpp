/*
 * Puts a level tag and a category in front of a message and passes the line to the shared Log. The
 * four level methods differ only in the level, selector and tag they give to write(). logError()
 * adds a flattened error chain to a code word and goes out through error().
 */
#include "kit/logging/QBDiagnosticLog.h"

#include "kit/logging/Log.h"

#include <QStringList>

namespace quenbrook {

namespace {

void write(LogLevel level, const char* selector, const char* tag, const QString& category,
           const QString& message) {
    Log& log = Log::shared();
    if (!log.isEnabled(level)) {
        return;
    }
    // One arg() call fills all three places, so a "%1" inside the message stays plain text.
    log.logWithFunctionName(level, selector,
                            QStringLiteral("[%1][%2] %3").arg(QLatin1String(tag), category, message));
}

// Works on UTF-16 units and stops at 80, so "my domain/x" becomes "my_domain_x".
QString sanitizedDomain(const QString& domain) {
    QString out;
    out.reserve(std::min<qsizetype>(domain.size(), 80));
    for (const QChar c : domain) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '.' || u == '_' || u == '-';
        out.append(allowed ? c : QLatin1Char('_'));
        if (out.size() == 80) {
            break;
        }
    }
    return out;
}

}  // namespace

void QBDiagnosticLog::debug(const QString& category, const QString& message) {
    write(LogLevel::Debug, "debug:message:", "DEBUG", category, message);
}

void QBDiagnosticLog::info(const QString& category, const QString& message) {
    write(LogLevel::Info, "info:message:", "INFO", category, message);
}

void QBDiagnosticLog::warning(const QString& category, const QString& message) {
    write(LogLevel::Warning, "warning:message:", "WARN", category, message);
}

void QBDiagnosticLog::error(const QString& category, const QString& message) {
    write(LogLevel::Error, "error:message:", "ERROR", category, message);
}

QString QBDiagnosticLog::errorSummary(const platform::Error* error) {
    QStringList entries;
    const platform::Error* current = error;
    // A null error gives an empty string, and the limit also ends a very long chain.
    while (current && entries.size() < 4) {
        // The sanitized domain can't contain '%', so the second arg() fills only the code's place.
        entries.append(QStringLiteral("%1/%2").arg(sanitizedDomain(current->domain)).arg(current->code));
        current = current->underlying.get();
    }
    return entries.join(QStringLiteral(" -> "));
}

void logError(const QString& category, const QString& code, const platform::Error& error) {
    QBDiagnosticLog::error(category, code + QStringLiteral(" error=") + QBDiagnosticLog::errorSummary(error));
}

}  // namespace quenbrook
