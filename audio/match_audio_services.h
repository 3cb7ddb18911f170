// What match control asks of game audio during a match.
#pragma once

// Crowd excitement, once per match tick (audio/crowd/crowd_excitement.h).
void EXCITE_update();
// The match-audio logic: per-step update (installed as the step's after-statistics hook) and
// its reset when the simulation (re)starts.
void AiAUDIO_update();
void AiAUDIO_reset();
// Rematch: the match audio back to its start.
void AUDIO_resetMatchAudio();
