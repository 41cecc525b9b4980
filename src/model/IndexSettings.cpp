/*
 * Converts a tracking-rule row between its stored form and what callers use: a dictionary, a file
 * URL or a folder bookmark.
 */
#include "model/IndexSettings.h"

#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/files/Bookmark.h"

namespace quenbrook {

QVariant IndexSettings::nullBookmark() {
    // A valid variant holding a null pointer, unlike a default-constructed QVariant, which is
    // invalid.
    return QVariant::fromValue(nullptr);
}

std::optional<QVariantMap> IndexSettings::dictionaryIndexSettings() const {
    const QString text = value();
    // Only a null string means no value; an empty but non-null one still yields a dictionary.
    if (text.isNull()) {
        return std::nullopt;
    }
    const QByteArray data = bookmark();
    return QVariantMap{
        {IndexSettingsAttributes::type(), typeValue()},
        {IndexSettingsAttributes::value(), text},
        {IndexSettingsAttributes::bookmark(), data.isNull() ? nullBookmark() : QVariant(data)},
    };
}

QUrl IndexSettings::pathURL() const {
    return QUrl::fromLocalFile(stringByExpandingTildeInPathWithRealHome(value()));
}

void IndexSettings::setPathURL(const QUrl& url) {
    setValue(stringByAbbreviatingWithTildeInPathWithRealHome(url.toLocalFile()));
}

// The path itself is not touched here; setPathURL() stores it separately.
void IndexSettings::addSecureBookmarkForURL(const QUrl& url) {
    if (typeValue() != IndexSettingsTypeWatchedFolder) {
        return;
    }
    platform::Error error;
    const std::optional<platform::Bookmark> created = platform::Bookmark::create(url.toLocalFile(), &error);
    if (!created) {
        // Drops any bookmark held before, so a failure does not leave the row with one made for an
        // earlier folder.
        setBookmark(QByteArray());
        QB_LOG_ERROR(QStringLiteral("Couldn't create secure bookmark for URL: %1. Error: %2")
                         .arg(url.toString(), QBDiagnosticLog::errorSummary(error)));
        return;
    }
    setBookmark(created->data());
}

}  // namespace quenbrook
