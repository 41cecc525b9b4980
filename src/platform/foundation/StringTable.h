#pragma once

#include <QAnyStringView>
#include <QString>
#include <QVariantList>

namespace quenbrook::platform {

// The program's texts by key, from one table built into the program (resources/strings/strings.json):
// key -> English text. A key without an entry is shown as itself, so texts whose key already is the
// English sentence need no entry.
//
// Every text a person reads on the screen goes through text(): a literal key ("Cancel", "RENAME"), a key
// held in a variable or a stored title. There are no per-file helpers and no constants holding English
// text; tools/check-texts keeps it so. Log lines, settings keys and D-Bus names are not texts.
class StringTable {
  public:
    // `key` may be a literal (read as UTF-8), a QString or a Latin-1 view.
    static QString text(QAnyStringView key);
    static bool contains(const QString& key);

    // Fills a format in the table's style: "%@" takes any value as text, "%lu" and "%ld" an integer,
    // "%%" is a percent sign; arguments are used in order. Unknown or missing ones are left as written.
    static QString format(const QString& format, const QVariantList& arguments);
    // The text of `key`, formatted.
    static QString formatted(QAnyStringView key, const QVariantList& arguments) {
        return format(text(key), arguments);
    }

    // The resource the table is read from.
    static constexpr QLatin1StringView kResourcePath{":/strings/strings.json"};
};

}  // namespace quenbrook::platform
