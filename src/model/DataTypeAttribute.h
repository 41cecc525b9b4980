#pragma once

#include "model/generated/DataTypeAttributeBase.h"

namespace quenbrook {

// One extension (type 0) or type identifier (type 1) of a file kind.
class DataTypeAttribute : public DataTypeAttributeBase {
  public:
    enum Type : qint32 {
        Extension = 0,
        TypeIdentifier = 1,
    };
};

}  // namespace quenbrook
