// What the output's render loop asks of the voices at each 10 ms tick.
#pragma once

// Advances every voice by one render tick (envelopes, pitch, volume) and the library's tick count.
void SND_advanceVoices();
// The mixer reports a software voice whose data ended.
void SND_mixVoiceEnded(int mixVoice);
