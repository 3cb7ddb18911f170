#include "fuzz/support.h"

#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "sound/snd/snd.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace fuzz_support {

void startCore() {
    static bool started = false;
    if (started) return;
    started = true;
    if (MEM_initmalloc(64 << 20) <= 0 || FILESYS_start(8, 0, 64) != 1) {
        std::fprintf(stderr, "fuzz: cannot start the memory classes and file system\n");
        std::abort();
    }
}

const std::string& scratchFolder() {
    static std::string folder;
    if (folder.empty()) {
        char name[] = "/tmp/pitchside_fuzz_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        folder = name;
    }
    return folder;
}

std::string writeScratch(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::string textOf(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

bool startSound() {
    static std::vector<uint8_t> heap(0x40000);
    static const bool started = [] {
        if (SND_init(heap.data(), uint32_t(heap.size()), 0x80501) != 0) return false;
        // Registered after the heap is made, so it runs before the heap goes.
        std::atexit([] { SND_shutdown(); });
        return true;
    }();
    return started;
}

} // namespace fuzz_support
