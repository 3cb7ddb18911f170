// The controller part of the default data set: the layouts shipped for the known controller
// models, "data/system/config.dat".
#include "tools/lib/controller_config_writer.h"
#include "tools/lib/data_set.h"

#include <string>

namespace Tools {

bool buildControllerConfig(const char*, const char* outputFolder) {
    const std::string path = std::string(outputFolder) + "/data/system/config.dat";
    return writeControllerConfig(path, defaultControllerLayouts());
}

} // namespace Tools
