/*
 * Turns the scheme of an incoming URL into a method name, looks that name up in a fixed table and
 * runs the handler found there. The add handler passes the raw URL on to URLAddPipeline. The other
 * two call functions held by the shared ScriptingServices, after checking that these are bound.
 */
#include "shell/URLSchemeRouter.h"

#include "capture/AddRecentRequest.h"
#include "capture/RawURLReader.h"
#include "capture/URLAddPipeline.h"
#include "kit/logging/Log.h"
#include "shell/automation/ScriptingServices.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>

namespace quenbrook {

// Case in the input does not matter: "QUENBROOK-empty-list" is split into "QUENBROOK", "empty" and
// "list" and gives "QuenbrookEmptyList". Empty parts are skipped, so doubled or outer hyphens add
// nothing.
QString URLSchemeRouter::stringForMethodFromScheme(const QString& scheme) {
    QString spaced = scheme;
    spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
    static const QRegularExpression wordBreak(QStringLiteral("\\s+"));
    QString word;
    for (const QString& part : spaced.split(wordBreak, Qt::SkipEmptyParts)) {
        word += part.left(1).toUpper() + part.mid(1).toLower();
    }
    return word;
}

bool URLSchemeRouter::performWithURL(const QString& rawURL) {
    using Handler = std::function<void(const QString&)>;
    // Handlers by method name, so a scheme reaches the handler its capitalised name spells.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("performSchemeQuenbrookAddWithURL"), &performSchemeQuenbrookAddWithURL},
        {QStringLiteral("performSchemeQuenbrookAddRecentWithURL"), &performSchemeQuenbrookAddRecentWithURL},
        {QStringLiteral("performSchemeQuenbrookEmptyListWithURL"),
         [](const QString&) { performSchemeQuenbrookEmptyListWithURL(); }},
    };
    const QString scheme = RawURLReader::splitRawURL(rawURL).scheme;
    // For "quenbrook-add" this gives "performSchemeQuenbrookAddWithURL". The table keys must match
    // that spelling exactly, so a new scheme needs an entry named by the same rule.
    const QString method = QStringLiteral("performScheme%1WithURL").arg(stringForMethodFromScheme(scheme));
    const auto handler = handlers.constFind(method);
    if (scheme.isEmpty() || handler == handlers.constEnd()) {
        QB_LOG_WARN(QString(kNoMatchingMethodFormat).arg(scheme));
        return false;
    }
    (*handler)(rawURL);
    // True means that a handler was called, not that it succeeded: an add-recent URL that is
    // refused still ends here.
    return true;
}

void URLSchemeRouter::performSchemeQuenbrookAddWithURL(const QString& rawURL) {
    URLAddPipeline::handleAddURL(rawURL);
}

void URLSchemeRouter::performSchemeQuenbrookAddRecentWithURL(const QString& rawURL) {
    QString problem;
    // A refused request leaves its reason in `problem`, and nothing is added.
    const auto request = AddRecentRequest::fromURL(rawURL, &problem);
    if (!request) {
        QB_LOG_WARN(QString(kAddRecentRefusedFormat).arg(problem));
        return;
    }
    const ScriptingServices& services = ScriptingServices::shared();
    // Calling an empty std::function throws, hence the check before the call.
    if (ScriptingServices::isBound(bool(services.addPath), "addPath")) {
        services.addPath(request->path, request->source, request->callbackURL, request->displayPath,
                         request->bundleID);
    }
}

void URLSchemeRouter::performSchemeQuenbrookEmptyListWithURL() {
    const ScriptingServices& services = ScriptingServices::shared();
    if (ScriptingServices::isBound(bool(services.removeAllItems), "removeAllItems")) {
        services.removeAllItems();
    }
}

}  // namespace quenbrook
