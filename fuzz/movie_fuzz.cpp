// Movie files: any bytes played as a movie held in memory, muted, picture by picture, each
// picture returned to its codec. A damaged movie must end with a message, never read outside
// its chunks or pictures.
#include "sound/movie/movie_player.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    AV_useHeapHooks();
    const std::vector<uint8_t> file(data, data + size);
    AV::MoviePlayer player;
    if (!player.Open(file.data(), int(file.size()), 256 * 1024, AV::MoviePlayer::kMemory, true))
        return 0;
    AV::Frame* frame = player.Start(1, 0);
    for (int i = 1; frame && i < 200; ++i) {
        const AV::FrameShape& s = frame->shape;
        // Touch the picture's corners: they must lie inside the frame's planes.
        volatile uint8_t sink = s.y[0];
        sink = s.y[(s.height - 1) * s.stride + s.width - 1];
        sink = s.v[(s.height / 2 - 1) * (s.stride / 2) + s.width / 2 - 1];
        (void)sink;
        player.ReleaseFrame(frame);
        frame = player.GetFrame(float(i));
    }
    player.Close();
    return 0;
}
