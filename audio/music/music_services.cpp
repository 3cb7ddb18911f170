#include "audio/music/music_services.h"

#include "audio/stream_channel.h"

namespace music_services_detail {
AUDIO_StreamChannel g_shared;
} // namespace music_services_detail

// The music player itself is not built: no music ever plays, so the shared stream is always the
// crowd's to borrow.
AUDIO_StreamChannel& MUSIC_sharedStream() {
    AUDIO_StreamChannel& s = music_services_detail::g_shared;
    if (!s.isOpen()) s.open("Shared Stream", 5, 75, 0x21800, 0);
    return s;
}

bool MUSIC_holdsSharedStream() {
    return false;
}

void MUSIC_closeSharedStream() {
    music_services_detail::g_shared.close();
}
