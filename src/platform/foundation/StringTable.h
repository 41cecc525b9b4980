#pragma once

#include <QString>

namespace quenbrook::platform {

// The program's texts by key, from one table built into the program (resources/strings/strings.json):
// key -> English text. A key without an entry is shown as itself, so texts whose key already is the
// English sentence need no entry.
class StringTable {
  public:
    static QString text(const QString& key);
    static bool contains(const QString& key);

    // The resource the table is read from.
    static constexpr const char* kResourcePath = ":/strings/strings.json";
};

}  // namespace quenbrook::platform
