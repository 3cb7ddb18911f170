#include "audio/match_audio_services.h"

#include "audio/crowd/crowd_excitement.h"

// Least bodies until game audio is built: silent. The match audio's start already sets the
// crowd's excitement going.
void AiAUDIO_update() {}
void AiAUDIO_reset() {
    EXCITE_startMatchAudio();
}
void AUDIO_resetMatchAudio() {}
