#pragma once

#include "model/generated/FilterAttributeBase.h"

namespace quenbrook {

// One rule row of a filter (its kind and text).
class FilterAttribute : public FilterAttributeBase {};

}  // namespace quenbrook
