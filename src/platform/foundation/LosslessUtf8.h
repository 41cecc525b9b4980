#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quenbrook::platform {

// UTF-8 that keeps bytes which are not UTF-8. A file name on Linux is any run of bytes; one that is not
// valid UTF-8 has no exact text form, so each byte that is not part of a valid sequence is held as the
// lone surrogate U+DC00 + byte (U+DC80..U+DCFF), the way Python's "surrogateescape" does. A valid
// UTF-8 text never decodes to a lone surrogate, so the form is unambiguous, and valid text is decoded
// and encoded exactly as QString::fromUtf8 and toUtf8 do.

// The text of `bytes`: a byte outside a valid sequence becomes U+DC00 + byte.
QString fromLosslessUtf8(QByteArrayView bytes);
// The bytes of `text`: U+DC80..U+DCFF become the byte they hold; any other lone surrogate becomes "?",
// as QString::toUtf8 spells it.
QByteArray toLosslessUtf8(QStringView text);
// True when `text` holds a byte that is not UTF-8 (a lone surrogate of U+DC80..U+DCFF).
bool holdsRawBytes(QStringView text);
// `text` for people: every lone surrogate shown as U+FFFD REPLACEMENT CHARACTER.
QString withReplacementCharacters(const QString& text);

}  // namespace quenbrook::platform
