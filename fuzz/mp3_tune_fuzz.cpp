// The user's MP3 files, which the jukebox turns into custom tunes: damaged data is refused with a
// reason or decodes to what sound it holds; no read outside the input.
#include "audio/music/jukebox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> tune;
    std::string why;
    const bool made = JUKEBOX_tuneFromMp3(data, size, &tune, &why);
    if (made ? tune.empty() : why.empty()) std::abort();
    return 0;
}
