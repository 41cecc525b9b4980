/*
 * Loads a JSON resource into a hash once and answers lookups from it, and fills the placeholders
 * of a format from a list of arguments.
 */
#include "platform/foundation/StringTable.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenbrook::platform {

namespace {

// Read once, on first use; the table never changes while the program runs.
const QHash<QString, QString>& table() {
    // A local static is set up once even when several threads ask first. If the resource cannot be
    // opened the table stays empty for the whole run, and text answers with the keys.
    static const QHash<QString, QString> entries = [] {
        QHash<QString, QString> result;
        QFile file{QString(StringTable::kResourcePath)};
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // Entries that are not strings are left out, so their keys count as missing.
            if (it.value().isString()) {
                result.insert(it.key(), it.value().toString());
            }
        }
        return result;
    }();
    return entries;
}

}  // namespace

QString StringTable::text(QAnyStringView key) {
    const QString asText = key.toString();
    return table().value(asText, asText);
}

bool StringTable::contains(const QString& key) {
    return table().contains(key);
}

QString StringTable::format(const QString& format, const QVariantList& arguments) {
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(format).mid(i + 1);
        if (rest.startsWith(QLatin1Char('%'))) {
            out += QLatin1Char('%');
            i += 1;
        } else if (rest.startsWith(QLatin1Char('@')) && next < arguments.size()) {
            out += arguments.at(next++).toString();
            i += 1;
        } else if ((rest.startsWith(QLatin1String("lu")) || rest.startsWith(QLatin1String("ld"))) &&
                   next < arguments.size()) {
            out += QString::number(arguments.at(next++).toLongLong());
            i += 2;
        } else {
            // Only the percent sign is copied; the characters after it follow as plain text in the
            // next rounds. With the single argument 3, "%@ of %lu" becomes "3 of %lu".
            out += c;
        }
    }
    return out;
}

}  // namespace quenbrook::platform
