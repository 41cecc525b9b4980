#include "model/FileItem.h"

#include "platform/foundation/Clock.h"

namespace quenbrook {

void FileItem::awakeFromInsert() {
    FileItemBase::awakeFromInsert();
    if (!modDate().isValid()) {
        setModDate(platform::Clock::now());
    }
    if (itemType().isNull()) {
        setItemType(QString::fromLatin1(kItemTypeFile));
    }
}

}  // namespace quenbrook
