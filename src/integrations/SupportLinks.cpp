/*
 * Joins the site origin set at build time with a fixed path that begins with a slash.
 */
#include "integrations/SupportLinks.h"

#include "QuenbrookVersion.h"

namespace quenbrook {

QUrl SupportLinks::supportURL() {
    return QUrl(QStringLiteral(QUENBROOK_WEBSITE_ORIGIN) + kSupportPath);
}

QUrl SupportLinks::communityURL() {
    return QUrl(QStringLiteral(QUENBROOK_WEBSITE_ORIGIN) + kCommunityPath);
}

}  // namespace quenbrook
