/*
 * Carries out the "add recent" command in two passes. The first sorts the elements of the direct
 * parameter into paths and refused entries; the second hands the paths to the addPath service with
 * the texts shared by the whole call. The command changes none of its own state and returns the
 * refused entries to its caller.
 */
#include "shell/automation/QBAddEntryScriptCommand.h"

#include "kit/logging/Log.h"
#include "shell/automation/QBServiceProvider.h"
#include "shell/automation/ScriptingServices.h"
#include "tracking/QBIndexProcessor.h"

#include <QUrl>

namespace quenbrook {

QBAddEntryScriptCommand::QBAddEntryScriptCommand(QVariant directParameter, QVariantMap arguments)
    : directParameter_(std::move(directParameter)), arguments_(std::move(arguments)) {}

QStringList QBAddEntryScriptCommand::performDefaultImplementation() const {
    // A string list passes this check, but its elements are strings and not QUrl values, so the
    // loop below refuses them one by one.
    if (directParameter_.typeId() != QMetaType::QVariantList &&
        directParameter_.typeId() != QMetaType::QStringList) {
        QB_LOG_WARN(QString(kNoURLsArray));
        return {directParameter_.toString()};
    }
    QStringList paths;
    QStringList refused;
    qsizetype badURLs = 0;
    for (const QVariant& element : directParameter_.toList()) {
        std::optional<QString> path;
        if (element.typeId() == QMetaType::QUrl) {
            // A QUrl can also yield no path; it is then refused like an element of another type.
            path = QBServiceProvider::pathOfFileURL(element.toUrl());
        }
        if (!path) {
            const QString shown =
                element.typeId() == QMetaType::QUrl ? element.toUrl().toString() : element.toString();
            refused << shown;
            // The count goes up before the comparison, so the fifth bad entry is still logged.
            // With 7 bad entries, five get their own line and the summary after the loop reports 2
            // more.
            if (++badURLs <= kBadURLsLoggedSingly) {
                QB_LOG_WARN(QString(kBadURLFormat).arg(shown));
            }
            continue;
        }
        paths << *path;
    }
    if (badURLs > kBadURLsLoggedSingly) {
        QB_LOG_WARN(QString(kMoreBadURLsFormat).arg(badURLs - kBadURLsLoggedSingly));
    }
    // A missing argument gives a null string, the same as one that was left empty.
    const auto argument = [this](const char* name) {
        const auto found = arguments_.constFind(QString::fromLatin1(name));
        return found == arguments_.constEnd() ? QString() : found->toString();
    };
    const QString source = argument(kSourceArgument);
    const QString displayPath = argument(kDisplayPathArgument);
    const QString bundleID = argument(kBundleIDArgument);
    QString callbackURL = argument(kCallbackURLArgument);
    // Leaves before the callback check, which would otherwise warn about a callback for 0 files.
    if (paths.isEmpty()) {
        return refused;
    }
    // The callback is the call's, not each file's: one refused is said once, however many files
    // the call names, and none of them keeps it.
    if (!callbackURL.isEmpty() && !QBIndexProcessor::isAllowedCallbackURL(callbackURL)) {
        QB_LOG_WARN(QString(kRefusedCallbackURLFormat).arg(callbackURL).arg(paths.size()));
        // Only the callback is dropped; the files are still added.
        callbackURL.clear();
    }
    const ScriptingServices& services = ScriptingServices::shared();
    if (!ScriptingServices::isBound(bool(services.addPath), "addPath")) {
        return refused;
    }
    for (const QString& path : paths) {
        services.addPath(path, source, callbackURL, displayPath, bundleID);
    }
    return refused;
}

}  // namespace quenbrook
