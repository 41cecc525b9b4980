#pragma once

#include <QByteArray>
#include <QColor>
#include <QVariant>

#include <optional>

namespace quenbrook {

// Stores an item's label colour as bytes. The decoder accepts only what the encoder writes, so
// foreign bytes in the column give no colour instead of a wrong one.
class IFNSColorValueTransformer {
  public:
    static constexpr const char* kName = "IFNSColorValueTransformerName";

    // Bytes for a colour; empty for an invalid colour or anything that is not a colour.
    static QByteArray transformedValue(const QVariant& color);
    // The colour in the bytes; nothing when they are not an encoded colour.
    static std::optional<QColor> reverseTransformedValue(const QByteArray& data);

    static bool allowsReverseTransformation() { return true; }
};

}  // namespace quenbrook
