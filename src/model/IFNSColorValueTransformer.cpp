/*
 * Turns a colour into a CBOR map holding a class marker and four RGBA components, and turns such
 * bytes back into a colour. Decoding checks the structure first and then each component, and gives
 * up at the first mismatch, so a partly readable colour is not returned.
 */
#include "model/IFNSColorValueTransformer.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>

namespace quenbrook {

namespace {

const QString kClassKey = QStringLiteral("class");
const QString kClassName = QStringLiteral("color");
const QString kComponentsKey = QStringLiteral("rgba");

}  // namespace

QByteArray IFNSColorValueTransformer::transformedValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QColor) {
        return {};
    }
    // Colours held in another model, such as HSV, are converted first so that the four components
    // describe RGB.
    const QColor color = value.value<QColor>().toRgb();
    if (!color.isValid()) {
        return {};
    }
    float r = 0, g = 0, b = 0, a = 0;
    color.getRgbF(&r, &g, &b, &a);
    QCborMap map;
    map.insert(kClassKey, kClassName);
    map.insert(kComponentsKey, QCborArray{double(r), double(g), double(b), double(a)});
    return QCborValue(map).toCbor();
}

std::optional<QColor> IFNSColorValueTransformer::reverseTransformedValue(const QByteArray& data) {
    if (data.isEmpty()) {
        return std::nullopt;
    }
    QCborStreamReader reader(data);
    const QCborValue root = QCborValue::fromCbor(reader);
    // One value and nothing after it: bytes with a tail are not what the encoder wrote.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != data.size() || !root.isMap()) {
        return std::nullopt;
    }
    const QCborMap map = root.toMap();
    // Exactly two entries, with both known keys present, leaves no room for extra keys.
    if (map.size() != 2 || map.value(kClassKey).toString() != kClassName ||
        !map.value(kComponentsKey).isArray()) {
        return std::nullopt;
    }
    const QCborArray parts = map.value(kComponentsKey).toArray();
    if (parts.size() != 4) {
        return std::nullopt;
    }
    float c[4];
    for (int i = 0; i < 4; ++i) {
        const QCborValue part = parts.at(i);
        // An integer 1 passes and is read as 1.0; a string or null component rejects the whole
        // value.
        if (!part.isDouble() && !part.isInteger()) {
            return std::nullopt;
        }
        const double v = part.toDouble();
        // Written as a negated range test so that NaN is refused too: its comparisons are false,
        // and "v < 0 || v > 1" would let it through.
        if (!(v >= 0.0 && v <= 1.0)) {
            return std::nullopt;
        }
        c[i] = static_cast<float>(v);
    }
    return QColor::fromRgbF(c[0], c[1], c[2], c[3]);
}

}  // namespace quenbrook
