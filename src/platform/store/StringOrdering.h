#pragma once

#include <QString>
#include <QVariant>

namespace quenbrook::platform {

// The one string order of the store: Unicode code-point order (the same as the byte order of the
// UTF-8 form), used by sort descriptors and by everything that must agree with them, such as
// merging a sorted fetch with a sorted list of paths.
class StringOrdering {
  public:
    // <0, 0, >0.
    static int compare(const QString& a, const QString& b);
    static bool less(const QString& a, const QString& b) { return compare(a, b) < 0; }

    // The value order of sort descriptors: unset first, then by type (numbers and Booleans by value,
    // dates by time, strings as above, data bytewise).
    static int compareValues(const QVariant& a, const QVariant& b);

    // Folds for the [c] and [d] options of string predicates.
    static QString caseFolded(const QString& s);
    static QString diacriticFolded(const QString& s);
};

}  // namespace quenbrook::platform
