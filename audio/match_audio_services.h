// What match control asks of game audio during a match, and the parts of game audio that are
// not built yet (crowd excitement, chants, the story moment), at their least.
#pragma once

// Crowd excitement, once per match tick.
void EXCITE_update();
// The crowd excitement level (0..1), a level picked in lo..hi from it, and its rise rate.
float EXCITE_level();
int EXCITE_pickInRange(int lo, int hi);
void EXCITE_setRiseRate(int rate);
// Chants: the fade after a crowd reaction and the chant level.
void CHANTS_fadeOnReaction(int reason);
void CHANTS_setLevel(int level, int rampMs);
// The match-audio logic: per-step update (installed as the step's after-statistics hook) and
// its reset when the simulation (re)starts.
void AiAUDIO_update();
void AiAUDIO_reset();
// Rematch: the match audio back to its start.
void AUDIO_resetMatchAudio();
// The story moment type bound for commentary at start-up (0: none).
int STORY_getMomentType();
