#pragma once

#include "model/generated/FileItemBase.h"

namespace quenbrook {

// One tracked file, folder, application or web page.
class FileItem : public FileItemBase {
public:
    static constexpr const char* kItemTypeFile = "file";
    static constexpr const char* kItemTypeURL = "url";

    // Info keys.
    static constexpr const char* kSourceApplicationCallbackURLKey = "sourceApplicationCallbackURL";
    static constexpr const char* kSourceDisplayPathKey = "sourceDisplayPath";
    static constexpr const char* kFavoriteFolderIdentityKey = "favoriteFolderIdentity";

protected:
    // Every item has a type and a date to sort by from the moment it exists.
    void awakeFromInsert() override;
};

}  // namespace quenbrook
