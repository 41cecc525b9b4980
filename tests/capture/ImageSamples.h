/*
 * Makes image bytes in memory for tests, so that no sample files are needed, and reads a PNG's
 * size back. The raster helpers go through encodedImage; multiSizeIco takes its one-frame ICO
 * files apart and joins the pieces under a new header.
 */
#pragma once

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

namespace quenbrook::test {

inline QByteArray encodedImage(int width, int height, const char* format = "PNG", QColor color = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pngImage(int width, int height) {
    return encodedImage(width, height, "PNG");
}

// An ICO file holding one frame per side, written by Qt's ICO writer one frame at a time and joined.
inline QByteArray multiSizeIco(const QList<int>& sides) {
    QList<QByteArray> entries;
    QList<QByteArray> payloads;
    for (int side : sides) {
        const QByteArray single = encodedImage(side, side, "ICO", QColor(0, 0, 255));
        // A one-frame ICO is a 6-byte header, a 16-byte directory entry and then the image data.
        entries.append(single.mid(6, 16));
        payloads.append(single.mid(6 + 16));
    }
    QByteArray out(6, '\0');
    qToLittleEndian<quint16>(1, out.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(sides.size()), out.data() + 4);
    // Image data starts after the header and all entries: with two sides, at 6 + 32 = 38.
    quint32 offset = 6 + 16 * static_cast<quint32>(sides.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray entry = entries.at(i);
        // The copied entry still has the offset it had in its own file, so size and offset are
        // written anew.
        qToLittleEndian<quint32>(static_cast<quint32>(payloads.at(i).size()), entry.data() + 8);
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        offset += static_cast<quint32>(payloads.at(i).size());
        out.append(entry);
    }
    for (const QByteArray& payload : payloads) {
        out.append(payload);
    }
    return out;
}

inline QByteArray svgImage(int viewWidth, int viewHeight) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\"><rect width=\"%1\" "
               "height=\"%2\" "
               "fill=\"green\"/></svg>")
        .arg(viewWidth)
        .arg(viewHeight)
        .toUtf8();
}

// Bytes that don't decode as PNG leave the image null, and the size is then 0 x 0.
inline QSize decodedSize(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image.size();
}

}  // namespace quenbrook::test
