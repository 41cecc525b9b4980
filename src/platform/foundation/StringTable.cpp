#include "platform/foundation/StringTable.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenbrook::platform {

namespace {

// Read once, on first use; the table never changes while the program runs.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> entries = [] {
        QHash<QString, QString> result;
        QFile file(QString::fromLatin1(StringTable::kResourcePath));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString()) {
                result.insert(it.key(), it.value().toString());
            }
        }
        return result;
    }();
    return entries;
}

}  // namespace

QString StringTable::text(const QString& key) {
    return table().value(key, key);
}

bool StringTable::contains(const QString& key) {
    return table().contains(key);
}

}  // namespace quenbrook::platform
