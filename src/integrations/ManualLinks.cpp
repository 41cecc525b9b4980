/*
 * Joins the build's web origin, the manual path and a page's sub-path into URLs; each named page
 * does this once and then returns the same static object.
 */
#include "integrations/ManualLinks.h"

#include "QuenbrookVersion.h"

namespace quenbrook {

// The parts are joined as plain text, and kManualPath already ends in a slash: "alfred-workflows/"
// gives "/manual/alfred-workflows/" after the origin.
QUrl ManualLinks::manualURL(const QString& subPath) {
    return QUrl(QStringLiteral(QUENBROOK_WEBSITE_ORIGIN) + kManualPath + subPath);
}

const QUrl& ManualLinks::manualRootURL() {
    static const QUrl url = manualURL(QString());
    return url;
}

const QUrl& ManualLinks::devonthinkManualURL() {
    static const QUrl url = manualURL(QStringLiteral("devonthink-integration/"));
    return url;
}

const QUrl& ManualLinks::launchBarManualURL() {
    static const QUrl url = manualURL(QStringLiteral("launchbar-integration/"));
    return url;
}

const QUrl& ManualLinks::hookmarkManualURL() {
    static const QUrl url = manualURL(QStringLiteral("hookmark-integration/"));
    return url;
}

const QUrl& ManualLinks::alfredManualURL() {
    static const QUrl url = manualURL(QStringLiteral("alfred-workflows/"));
    return url;
}

}  // namespace quenbrook
