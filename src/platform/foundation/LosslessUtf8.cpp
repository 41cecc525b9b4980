/*
 * Converts between bytes and UTF-16 text while keeping bytes that are not valid UTF-8. Decoding
 * lets Qt try the whole input first and scans it sequence by sequence only when Qt reports an
 * error. Encoding copies out the held bytes and leaves the runs between them to Qt. Both
 * directions use the same offset between a byte and its surrogate, which makes the round trip
 * exact.
 */
#include "platform/foundation/LosslessUtf8.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quenbrook::platform {

namespace {

// Byte 0xFF is held as 0xDC00 + 0xFF = 0xDCFF. The range starts at 0xDC80 because a byte below
// 0x80 is a valid sequence by itself.
constexpr char16_t kRawByteBase = 0xDC00;
constexpr char16_t kFirstRawByte = 0xDC80;
constexpr char16_t kLastRawByte = 0xDCFF;

bool isRawByte(char16_t c) {
    return c >= kFirstRawByte && c <= kLastRawByte;
}

// A raw byte is a lone low surrogate of the range: not the second half of a pair.
bool isRawByteAt(QStringView text, qsizetype i) {
    // U+1F480 is the pair D83D DC80: its second half lies in the range but belongs to a character.
    return isRawByte(text[i].unicode()) && (i == 0 || !text[i - 1].isHighSurrogate());
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0; the code point in `out`.
// Overlong forms, surrogates and values above U+10FFFF are not valid.
int validSequence(const unsigned char* p, qsizetype left, char32_t* out) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the final 0.
    if (b >= 0xC2 && b <= 0xDF) {
        if (left < 2 || !isContinuation(p[1])) {
            return 0;
        }
        *out = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) {
            return 0;
        }
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0)) {
            return 0;  // overlong, or a surrogate
        }
        *out = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3])) {
            return 0;
        }
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90)) {
            return 0;  // overlong, or above U+10FFFF
        }
        *out = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
               (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

QString fromLosslessUtf8(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError()) {
        return text;
    }
    text.clear();
    // Enough for any input: a sequence never gives more UTF-16 units than it has bytes.
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t code = 0;
        const int length = validSequence(p + i, size - i, &code);
        if (length == 0) {
            // Only one byte is consumed, and the scan tries again at the next. A cut-off E2 82
            // becomes DCE2 DC82, while 61 FF C3 A9 becomes 0061 DCFF 00E9.
            text.append(QChar(char16_t(kRawByteBase + p[i])));
            ++i;
            continue;
        }
        if (code > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(code)));
            text.append(QChar(QChar::lowSurrogate(code)));
        } else {
            text.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return text;
}

QByteArray toLosslessUtf8(QStringView text) {
    if (!holdsRawBytes(text)) {
        return text.toUtf8();
    }
    QByteArray bytes;
    // One UTF-16 unit takes at most three bytes; a surrogate pair takes four for its two units.
    bytes.reserve(text.size() * 3);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        if (isRawByteAt(text, i)) {
            bytes.append(char(text[i].unicode() - kRawByteBase));
            ++i;
            continue;
        }
        // A run of ordinary text up to the next raw byte, spelt by Qt.
        qsizetype end = i + 1;
        while (end < size && !isRawByteAt(text, end)) {
            ++end;
        }
        // The run cannot end inside a surrogate pair, as a low surrogate after a high one does not
        // count as a raw byte.
        bytes.append(text.mid(i, end - i).toUtf8());
        i = end;
    }
    return bytes;
}

bool holdsRawBytes(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isRawByteAt(text, i)) {
            return true;
        }
    }
    return false;
}

QString withReplacementCharacters(const QString& text) {
    QString shown = text;
    const qsizetype size = shown.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = shown.at(i);
        if (!c.isSurrogate()) {
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < size && shown.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // One unit replaces one unit, so the length and all positions stay those of the input.
        shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

}  // namespace quenbrook::platform
