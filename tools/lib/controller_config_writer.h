// Writer of controller layout files (config.dat): one record per line,
//   "device name" buttonCount "second text" number v0 ... v15
#pragma once
#include <string>
#include <vector>

namespace Tools {

struct ControllerLayoutRecord {
    std::string name;
    int buttonCount = 12;
    std::string second = "-";
    int secondValue = 0;
    int values[16] = {};
};

std::string controllerConfigText(const std::vector<ControllerLayoutRecord>& records);
// Creates the folders and writes the file; false (with a message on stderr) on failure.
bool writeControllerConfig(const std::string& path,
                           const std::vector<ControllerLayoutRecord>& records);
// The layouts shipped with the game for the known controller models.
std::vector<ControllerLayoutRecord> defaultControllerLayouts();

} // namespace Tools
