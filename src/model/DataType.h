#pragma once

#include "model/generated/DataTypeBase.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace quenbrook {

class DataTypeAttribute;

// A file kind that a filter may require, with its extensions and type identifiers.
class DataType : public DataTypeBase {
  public:
    // A test over an item's values (keyed as Filter::keysForFilterFitnessBlock lists them).
    using FitnessBlock = std::function<bool(const QVariantMap&)>;
    // The same test over the only two values it reads: the item's type identifier and extension.
    using KindTest = std::function<bool(const QVariant& uti, const QVariant& extension)>;

    // A new row of type 0 or 1 in this kind's context, already added to `attributes`.
    DataTypeAttribute* addAttributeWithExtension(const QString& extension);
    DataTypeAttribute* addAttributeWithUTI(const QString& uti);

    // Whether an item is of this kind: its type identifier conforms to one of the kind's
    // identifiers, else its extension is one of the kind's extensions exactly as written. The
    // kind's lists are copied now; the test may run on any thread.
    FitnessBlock dataTypeFitnessBlock() const;
    // The test of dataTypeFitnessBlock without a map of values: a filter pass hands each item's two
    // values straight from its row.
    KindTest kindTest() const;

  private:
    DataTypeAttribute* addAttribute(qint32 type, const QString& value);
};

}  // namespace quenbrook
