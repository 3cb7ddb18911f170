// The disk cache's database ("cache.dat") and its list files: loaded at start, probed with
// paths short and long, a list queued, and shut down (which saves the database again).
#include "fuzz/support.h"
#include "platform/disk_cache.h"
#include "platform/file_device.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::startCore();
    static std::string cacheRoot, sourceRoot;
    if (cacheRoot.empty()) {
        cacheRoot = fuzz_support::scratchFolder() + "/";
        sourceRoot = fuzz_support::scratchFolder() + "/no-source/";
        FileSysConfig config{};
        config.size = FILESYS_CONFIG_SIZE;
        FILESYS_getconfig(&config);
        config.cacheRoot = cacheRoot.c_str();
        config.sourceRoot = sourceRoot.c_str();
        config.cacheLimit = 1 << 20;
        config.freeSpaceBound = -1;
        FILESYS_setconfig(&config);
    }
    fuzz_support::writeScratch("cache.dat", data, size);
    const std::string list = fuzz_support::writeScratch("cache.lst", data, size);
    FCACHE_init();
    FCACHE_entrycount();
    FCACHE_iscached("data\\a.bin");
    FCACHE_iscached(std::string(600, 'x').c_str());
    FCACHE_queuelistfile(list.c_str());
    FCACHE_cancelbatch();
    FCACHE_shutdown();
    return 0;
}
