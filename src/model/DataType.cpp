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

DataType::FitnessBlock DataType::dataTypeFitnessBlock() const {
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
                break;
        }
    }
    return [utis = std::move(utis), extensions = std::move(extensions)](const QVariantMap& values) {
        static const QString utiKey = QStringLiteral("uti");
        static const QString extensionKey = QStringLiteral("extension");
        const QVariant uti = values.value(utiKey);
        if (uti.typeId() == QMetaType::QString && !uti.toString().isEmpty()) {
            const QString identifier = uti.toString();
            for (const QString& kind : utis) {
                if (platform::TypeIdentifiers::conformsTo(identifier, kind)) {
                    return true;
                }
            }
        }
        const QVariant extension = values.value(extensionKey);
        if (extension.isValid() && !extension.isNull()) {
            // Exactly as written: the kinds list every spelling they accept.
            return extensions.contains(extension.toString());
        }
        return false;
    };
}

}  // namespace quenbrook
