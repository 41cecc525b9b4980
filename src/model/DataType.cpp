/*
 * Creates the attribute rows of a file kind and turns them into a test that items can be matched
 * against. kindTest copies the rows' values into two string lists held by the returned function,
 * so running the test touches no managed object. dataTypeFitnessBlock wraps that same test for
 * callers that hold a map of values.
 */
#include "model/DataType.h"

#include "model/DataTypeAttribute.h"
#include "platform/files/TypeIdentifiers.h"

#include <QStringList>

namespace quenbrook {

DataTypeAttribute* DataType::addAttributeWithExtension(const QString& extension) {
    return addAttribute(DataTypeAttribute::Extension, extension);
}

DataTypeAttribute* DataType::addAttributeWithUTI(const QString& uti) {
    return addAttribute(DataTypeAttribute::TypeIdentifier, uti);
}

DataTypeAttribute* DataType::addAttribute(qint32 type, const QString& value) {
    DataTypeAttribute* attribute = DataTypeAttribute::insertInManagedObjectContext(managedObjectContext());
    attribute->setTypeValue(type);
    attribute->setValue(value);
    addAttributesObject(attribute);
    return attribute;
}

DataType::KindTest DataType::kindTest() const {
    QStringList utis;
    QStringList extensions;
    for (const DataTypeAttribute* attribute : attributes()) {
        switch (attribute->typeValue()) {
            case DataTypeAttribute::TypeIdentifier:
                utis.append(attribute->value());
                break;
            case DataTypeAttribute::Extension:
                extensions.append(attribute->value());
                break;
            default:
                // Rows of any other type play no part in the test.
                break;
        }
    }
    return [utis = std::move(utis), extensions = std::move(extensions)](const QVariant& uti,
                                                                        const QVariant& extension) {
        // A missing or non-string identifier, or one that conforms to nothing listed, does not
        // reject the item: the extension still gets its turn.
        if (uti.typeId() == QMetaType::QString) {
            if (platform::TypeIdentifiers::conformsToAny(*static_cast<const QString*>(uti.constData()),
                                                         utis)) {
                return true;
            }
        }
        if (extension.isValid() && !extension.isNull()) {
            // Exactly as written: the kinds list every spelling they accept.
            return extension.typeId() == QMetaType::QString
                       ? extensions.contains(*static_cast<const QString*>(extension.constData()))
                       : extensions.contains(extension.toString());
        }
        return false;
    };
}

DataType::FitnessBlock DataType::dataTypeFitnessBlock() const {
    return [test = kindTest()](const QVariantMap& values) {
        static const QString utiKey = QStringLiteral("uti");
        static const QString extensionKey = QStringLiteral("extension");
        // A key absent from the map yields an invalid QVariant, which skips its half of the test;
        // with both absent the answer is false.
        return test(values.value(utiKey), values.value(extensionKey));
    };
}

}  // namespace quenbrook
