#include "audio/match_audio_services.h"

#include "audio/sound_dispatcher.h"

// The match-audio logic (commentary's run of play) is not built: its update is silent. Its start
// sets the crowd's excitement going.
void AiAUDIO_update() {}
void AiAUDIO_reset() {
    EXCITE_startMatchAudio();
}

void AUDIO_resetMatchAudio() {
    AUDIO_resetDispatcherFlags();
    CHANTS_resetMatch();
}
