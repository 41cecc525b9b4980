#pragma once

// PDF documents made in the test, so that no large or hostile file sits in the repository: one page whose
// content stream is written as given, and the deflated stream of a page that inflates far past its size.

#include <QByteArray>

#include <zlib.h>

#include <memory>

namespace quenbrook::test {

// `prefix` followed by `spaces` blanks, deflated as a PDF's FlateDecode stream holds it. Made a
// megabyte at a time: 300 MB of blanks deflate to about 300 kB without ever being held whole.
inline QByteArray deflatedContent(const QByteArray& prefix, qint64 spaces) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray blanks(1 << 20, ' ');
    QByteArray out;
    const auto push = [&](const QByteArray& input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream.avail_in = static_cast<uInt>(input.size());
        char buffer[1 << 16];
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    push(prefix, Z_NO_FLUSH);
    for (qint64 left = spaces; left > 0; left -= blanks.size()) {
        push(left >= blanks.size() ? blanks : blanks.left(left), Z_NO_FLUSH);
    }
    push({}, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// A PDF of one 200 x 100 point page whose content stream has the dictionary entries `entries` (a
// /Filter, say) besides its /Length, and the bytes `data`.
inline QByteArray onePagePdf(const QByteArray& entries, const QByteArray& data) {
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(data.size()) + " " + entries + " >>\nstream\n" + data +
           "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// What the page draws first: the whole page blue.
inline const QByteArray kBluePage = QByteArrayLiteral("0 0 1 rg 0 0 200 100 re f\n");

// A page that fills itself blue, deflated; then `spaces` blanks more.
inline QByteArray bluePagePdf(qint64 spaces = 0) {
    return onePagePdf("/Filter /FlateDecode", deflatedContent(kBluePage, spaces));
}

// About 300 kB on disk whose page inflates to 300 MB: seconds of work for Qt PDF.
inline QByteArray hostilePagePdf() {
    return bluePagePdf(qint64(300) * 1000 * 1000);
}

}  // namespace quenbrook::test
