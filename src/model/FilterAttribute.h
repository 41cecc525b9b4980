#pragma once

#include "model/generated/FilterAttributeBase.h"

#include <QUrl>

namespace quenbrook {

// One rule row of a filter (its kind and text).
class FilterAttribute : public FilterAttributeBase {
  public:
    // The rule kinds; rows of any other type are ignored by the fitness test.
    enum Type : qint32 {
        IncludedFolder = 0,
        Extension = 1,
        TextInFileName = 2,
        ExcludedFolder = 3,
        TextInTag = 4,
        TextInPage = 5,
        ExcludedTextInPage = 6,
        SourceApplication = 7,
    };

    // The folder of a folder rule: `value` with a leading "~" replaced by the real home folder.
    QUrl pathURL() const;
    // Stores the URL's path with the real home folder written as "~", so rules survive a renamed
    // account.
    void setPathURL(const QUrl& url);
};

}  // namespace quenbrook
