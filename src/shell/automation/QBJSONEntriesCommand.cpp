/*
 * Exports items as JSON text through functions held by the shared ScriptingServices. The command
 * first checks that the services and the model are there, then fetches and encodes the items
 * inside one blocking call on the model, and last turns the bytes into text. Each failure along
 * the way gives the same message and no value.
 */
#include "shell/automation/QBJSONEntriesCommand.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/OrderedJSON.h"
#include "shell/automation/ScriptingServices.h"

#include <QStringDecoder>

#include <limits>

namespace quenbrook {

QBJSONEntriesCommand::QBJSONEntriesCommand(QVariantMap arguments) : arguments_(std::move(arguments)) {}

// The type is checked instead of converting whatever comes: the text "10" or the number 10.0 lands
// in the default case and gives 0. Since 0 stands for no limit, an unusable value exports
// everything.
unsigned QBJSONEntriesCommand::limit() const {
    const QVariant value = arguments_.value(QString(kLimitArgument));
    switch (value.typeId()) {
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            const qulonglong n = value.toULongLong();
            // Clamped, because a plain cast would wrap: with a 32-bit unsigned, 4294967297 would
            // turn into a limit of 1.
            return n > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                            : static_cast<unsigned>(n);
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short: {
            const qlonglong n = value.toLongLong();
            // Caught before the cast, which would turn -1 into the largest limit.
            if (n < 0) {
                return 0;
            }
            return n > qlonglong(std::numeric_limits<unsigned>::max()) ? std::numeric_limits<unsigned>::max()
                                                                       : static_cast<unsigned>(n);
        }
        default:
            return 0;
    }
}

std::optional<QString> QBJSONEntriesCommand::performDefaultImplementation(QString* error) const {
    // Lets the failure paths share one exit; `error` may be null and is left alone on success.
    const auto fail = [error]() -> std::optional<QString> {
        if (error) {
            *error = QString(kExportFailed);
        }
        return std::nullopt;
    };
    const ScriptingServices& services = ScriptingServices::shared();
    // These functions are called further down without another check, so a new one used here must
    // be added to this condition.
    if (!ScriptingServices::isBound(bool(services.dataModel), "dataModel") ||
        !ScriptingServices::isBound(bool(services.dateSortDescriptors), "dateSortDescriptors") ||
        !ScriptingServices::isBound(bool(services.itemsSortedWithLimit), "itemsSortedWithLimit")) {
        return fail();
    }
    ZMDataModel* model = services.dataModel();
    if (!model || !model->uiContext()) {
        return fail();
    }
    const unsigned count = limit();
    const std::vector<platform::SortDescriptor> sort = services.dateSortDescriptors();
    QByteArray bytes;
    // The lambda fills `bytes` by reference, which works because the call returns only after the
    // block is done. Items belong to the context passed in, so they are encoded here and only
    // plain bytes leave the block.
    model->performBlockAndWait([&](ZMDataModel*, platform::ManagedObjectContext* context) {
        platform::OrderedJSON array = platform::OrderedJSON::array();
        for (const FileItem* item : services.itemsSortedWithLimit(sort, count, context)) {
            array.append(item->encode());
        }
        bytes = array.toJson(FileItem::jsonFormat());
    });
    // Stateless reports a sequence cut off at the end as an error, so damaged output is refused
    // rather than returned with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        QB_LOG_ERROR(QStringLiteral("The JSON export is not valid UTF-8"));
        return fail();
    }
    return text;
}

}  // namespace quenbrook
