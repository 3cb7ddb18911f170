// Controller configuration text ("config.dat"): a device's layout record searched for by the
// names the game registers devices under.
#include "system/controller_config.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Keyboard", "Xbox 360 Controller", "x", ""}) {
        ControllerLayoutInfo info{};
        int32_t values[CONFIG_LAYOUT_VALUES] = {};
        CONFIG_readLayoutText(text.c_str(), name, &info, values);
    }
    CONFIG_modelFromName(text.c_str());
    return 0;
}
