#include "audio/music/music_services.h"

#include "audio/music/music_player.h"
#include "audio/stream_channel.h"

// The chants borrow the music player's stream; it is opened by the player's start-up, or here
// when the chants come first (a run with the music switched off still has the away end sing).
AUDIO_StreamChannel& MUSIC_sharedStream() {
    AUDIO_StreamChannel& s = Audio::MusicPlayer::Instance().Stream();
    if (!s.isOpen()) s.open("Shared Stream", 5, 75, 0x21800, 0);
    return s;
}

bool MUSIC_holdsSharedStream() {
    return Audio::MusicPlayer::Instance().Playing();
}

void MUSIC_closeSharedStream() {
    Audio::MusicPlayer::Instance().Stream().close();
}
