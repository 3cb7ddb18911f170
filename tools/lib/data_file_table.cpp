// The file table of the default data set: which archive holds each member.
#include "tools/lib/data_set.h"

namespace Tools {
bool buildFileTable(const char*, const char*) { return true; }
} // namespace Tools
