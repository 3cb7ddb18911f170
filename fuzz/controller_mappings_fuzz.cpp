// The controller mappings file ("user\mappings.dat"): read back at start-up and its model
// layouts loaded.
#include "fuzz/support.h"
#include "port/os/file_lookup.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    // An empty path marks the first input, so this set-up runs once per process.
    if (path.empty()) {
        DATAPATH_setUserFolder(fuzz_support::scratchFolder().c_str());
        DATAPATH_init();
        MAP_init();
        path = port::normaliseSeparators(MAP_getMappingsPath());
        // The search is for '/' alone, so separators are normalised first: "user/mappings.dat"
        // would leave "user".
        port::makeFolders(path.substr(0, path.find_last_of('/')));
    }
    // Without this return, a failed write could leave the load reading an earlier input's file.
    if (!port::writeWholeFile(path, data, size)) return 0;
    if (MAP_loadMappings())
        for (int model = 0; model < 64; ++model)
            MAP_loadModelLayout(model);
    return 0;
}
