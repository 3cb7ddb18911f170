// The user's WAV files, which the jukebox turns into custom tunes: anything that is not a WAV
// file the import can take is refused with a reason; one that is becomes a stream file the
// stream layer reads whole.
#include "audio/music/jukebox.h"
#include "sound/snd/stream_chunks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> tune;
    std::string why;
    if (!JUKEBOX_tuneFromWav(data, size, &tune, &why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    const uint8_t* at = tune.data();
    size_t left = tune.size();
    bool ended = false;
    while (left >= 8 && !ended) {
        const int32_t length = SND_chunkLength(at, uint32_t(left));
        if (length < 8 || size_t(length) > left) std::abort();
        ended = SND_chunkTag(at) == SND_CHUNK_END;
        at += length;
        left -= size_t(length);
    }
    if (!ended) std::abort();
    return 0;
}
