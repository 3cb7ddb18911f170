#include "audio/match_audio_services.h"

// Least bodies until game audio is built: silent.
void EXCITE_update() {}
void AiAUDIO_update() {}
void AiAUDIO_reset() {}
void AUDIO_resetMatchAudio() {}
