#pragma once

#include "model/generated/FilterBase.h"

namespace quenbrook {

// A user-visible filter: rule rows, required file kinds, scopes and its current members.
class Filter : public FilterBase {
public:
    // Info keys.
    static constexpr const char* kIncludesFilesKey = "includesFiles";
    static constexpr const char* kIncludesLinksKey = "includesLinks";
    static constexpr const char* kFilterIconKey = "filterIcon";

    // Whether file items may pass; absent means YES.
    bool includesFiles() const;
    void setIncludesFiles(bool includes);
    // Whether web items may pass; absent means NO (filters stored before the key existed).
    bool includesLinks() const;
    void setIncludesLinks(bool includes);

protected:
    // A new filter is active and admits both files and links.
    void awakeFromInsert() override;
};

}  // namespace quenbrook
