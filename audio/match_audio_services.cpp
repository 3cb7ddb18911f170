#include "audio/match_audio_services.h"

#include "audio/sound_dispatcher.h"

// AiAUDIO_update and AiAUDIO_reset live with the match-audio core (audio/commentary/).

void AUDIO_resetMatchAudio() {
    AUDIO_resetDispatcherFlags();
    CHANTS_resetMatch();
}
