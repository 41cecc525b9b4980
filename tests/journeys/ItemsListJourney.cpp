#include "Journey.h"

using namespace quenbrook::journey;

namespace {}  // namespace
