// The record databases of the default data set.
#include "tools/lib/data_set.h"

namespace Tools {
bool buildDatabases(const char*, const char*) { return true; }
} // namespace Tools
