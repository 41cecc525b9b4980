/*
 * Builds the data for the emoji tests: emojiJSON writes single emoji, categoryJSON wraps them into
 * a definition document, and writeFile puts it where a loader finds it. makeEmoji skips the JSON
 * and fills the structure directly, and codePoints makes the resulting text readable.
 */
#pragma once

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmoji.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace quenbrook::test {

// One emoji object of a definition file, written as JSON text.
inline QByteArray emojiJSON(const QList<qint64>& keys, bool tone, const QString& searchKey,
                            const QByteArray& version) {
    QStringList parts;
    for (qint64 key : keys) {
        parts.append(QString::number(key));
    }
    // Key and version go in as they are, without escaping, so a quote in the key would break the
    // document.
    return QByteArray("{\"emojiKeys\": [") + parts.join(QStringLiteral(", ")).toUtf8() +
           "], \"isSkinToneSupport\": " + (tone ? "true" : "false") + ", \"searchKey\": \"" +
           searchKey.toUtf8() + "\", \"version\": " + version + "}";
}

// The type is not checked, so tests can write invalid ones such as -1 or 9.
inline QByteArray categoryJSON(int type, const QList<QByteArray>& emojis) {
    QByteArray text = "{\"type\": " + QByteArray::number(type) + ", \"emojis\": [";
    for (qsizetype i = 0; i < emojis.size(); ++i) {
        text += (i ? ", " : "") + emojis.at(i);
    }
    return text + "]}";
}

// Replaces an existing file; false means it could not be opened or fully written.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QBEmoji makeEmoji(const QList<qint64>& keys, bool tone = false, const QString& searchKey = QString(),
                         double version = 1.0) {
    QBEmoji emoji;
    emoji.emojiKeys = keys;
    emoji.isSkinToneSupport = tone;
    emoji.searchKey = searchKey;
    emoji.version = version;
    return emoji;
}

// The code points of a text in hex, for readable failures ("1F44B 1F3FF").
inline QString codePoints(const QString& text) {
    QStringList parts;
    // toUcs4 joins surrogate pairs, so U+1F44B gives one entry, not two.
    for (char32_t scalar : text.toUcs4()) {
        parts.append(QString::number(scalar, 16).toUpper());
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace quenbrook::test
