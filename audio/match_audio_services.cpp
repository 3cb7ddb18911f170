#include "audio/match_audio_services.h"

#include "audio/sound_dispatcher.h"

// Least bodies until crowd excitement, chants and the match-audio logic are built: a calm crowd
// (level 0) and no chants.
void EXCITE_update() {}
float EXCITE_level() {
    return 0.0f;
}
int EXCITE_pickInRange(int lo, int) {
    return lo;
}
void EXCITE_setRiseRate(int) {}
void CHANTS_fadeOnReaction(int) {}
void CHANTS_setLevel(int, int) {}
void AiAUDIO_update() {}
void AiAUDIO_reset() {}

void AUDIO_resetMatchAudio() {
    AUDIO_resetDispatcherFlags();
}
