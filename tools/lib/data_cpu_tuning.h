// The CPU tuning archive of the default data set: "aicpu.big" with the base file and the three
// attacking-style files of data/ini/aicpu/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {
// The archive image "aicpu.big" made from sourceFolder/ini/aicpu/; false with a message when a
// file cannot be read.
bool buildCpuTuningArchive(const char* sourceFolder, std::vector<uint8_t>* out, std::string* error);
} // namespace Tools
