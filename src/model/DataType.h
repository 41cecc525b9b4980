#pragma once

#include "model/generated/DataTypeBase.h"

namespace quenbrook {

// A file kind that a filter may require, with its extensions and type identifiers.
class DataType : public DataTypeBase {};

}  // namespace quenbrook
