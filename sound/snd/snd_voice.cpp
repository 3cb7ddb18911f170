#include "sound/snd/snd_voice.h"

#include "sound/snd/snd.h"

// No voice layer yet: a tick only counts.
void SND_advanceVoices() {
    SND_advanceTickCount();
}
void SND_mixVoiceEnded(int) {}
