/*
 * Orders strings by code point and variants by type and then value, and folds strings for
 * predicate options. compareValues ranks both values first, and only values of equal rank reach a
 * typed comparison, with strings going through compare, so sort keys and plain strings agree. The
 * functions keep no state. Results are -1, 0 or 1.
 */
#include "platform/store/StringOrdering.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace quenbrook::platform {

int StringOrdering::compare(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    // Paths and addresses share long beginnings: equal runs are passed four code units at a time.
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 wa = 0;
        quint64 wb = 0;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        // The words are tested for equality only: on a little-endian machine the first code unit
        // is the lowest part of the word, so their numeric order would be wrong. The loop below
        // finds the differing unit.
        if (wa != wb) {
            break;
        }
    }
    for (; i < n; ++i) {
        char16_t ca = pa[i].unicode();
        char16_t cb = pb[i].unicode();
        if (ca == cb) {
            continue;
        }
        // UTF-16 code units sort surrogates (U+D800..DFFF) below U+E000..FFFF; code points put
        // them above, so lift them over the rest of the basic plane.
        const bool sa = ca >= 0xD800 && ca <= 0xDFFF;
        const bool sb = cb >= 0xD800 && cb <= 0xDFFF;
        // U+1F600 starts with unit D83D and U+FF5E is the single unit FF5E; the first is a
        // surrogate, so it sorts later although D83D is smaller.
        if (sa != sb) {
            return sa ? 1 : -1;
        }
        return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

namespace {

// Rank of a value's type in the sort order; values of different ranks sort by rank.
int rank(const QVariant& v) {
    // A typed but null variant ranks with an invalid one, so both count as unset and compare
    // equal.
    if (!v.isValid() || v.isNull()) {
        return 0;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return 1;
        case QMetaType::QDateTime:
            return 2;
        case QMetaType::QString:
            return 3;
        case QMetaType::QByteArray:
            return 4;
        default:
            return 5;
    }
}

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int StringOrdering::compareValues(const QVariant& a, const QVariant& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    switch (ra) {
        case 0:
            return 0;
        case 1:
            // Integers stay in 64 bits, since a double cannot tell 2^53 from 2^53 + 1; one
            // floating operand moves both to double.
            if (a.typeId() == QMetaType::Double || a.typeId() == QMetaType::Float ||
                b.typeId() == QMetaType::Double || b.typeId() == QMetaType::Float) {
                return threeWay(a.toDouble(), b.toDouble());
            }
            return threeWay(a.toLongLong(), b.toLongLong());
        case 2:
            return threeWay(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
        case 3:
            return compare(a.toString(), b.toString());
        case 4: {
            const int c = a.toByteArray().compare(b.toByteArray());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default:
            return compare(a.toString(), b.toString());
    }
}

QString StringOrdering::caseFolded(const QString& s) {
    return s.toCaseFolded();
}

QString StringOrdering::diacriticFolded(const QString& s) {
    bool plain = true;
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return s;
    }
    // Form D splits U+00E9 into "e" and U+0301, and the loop drops the mark. The result is not
    // recomposed, so compare it with text folded the same way.
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
            cat == QChar::Mark_Enclosing) {
            continue;
        }
        out.append(c);
    }
    return out;
}

}  // namespace quenbrook::platform
