// What match control asks of game audio during a match: the crowd (audio/crowd/), the
// match-audio logic and the story moment.
#pragma once

#include "audio/crowd/chants.h"
#include "audio/crowd/crowd_excitement.h"

// The match-audio logic: per-step update (installed as the step's after-statistics hook) and
// its reset when the simulation (re)starts.
void AiAUDIO_update();
void AiAUDIO_reset();
// Rematch: the match audio back to its start.
void AUDIO_resetMatchAudio();
// The story moment type bound for commentary at start-up (0: none).
int STORY_getMomentType();
