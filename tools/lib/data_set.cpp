#include "tools/lib/data_set.h"

namespace Tools {
bool buildDefaultDataSet(const char*, const char*) { return true; }
} // namespace Tools
