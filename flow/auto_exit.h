// The automatic exit of unattended runs: after a set number of front-end or match passes, once the
// current pass has lasted more than a set number of frames, write a marker file and quit.
#pragma once

void AUTOEXIT_configure(bool enabled, int frontEndPasses, int matchPasses, int timeoutFrames);
void AUTOEXIT_frontEndPass();
void AUTOEXIT_matchPass();
bool AUTOEXIT_countFrame();
bool AUTOEXIT_isDue();
// True when the automatic exit is set to end the front-end pass now running (its front-end
// passes are used up), so that it fires once the pass has lasted its frames.
bool AUTOEXIT_endsFrontEndPass();
// True when the automatic exit ends the next match pass at its first frame (the pass uses up its
// match passes and it waits no frames): the run ends as that match begins, and nothing of it is
// played.
bool AUTOEXIT_endsNextMatchPassAtOnce();
void AUTOEXIT_finish(const char* fileName);
void AUTOEXIT_writeFile(const char* fileName);
// The exit check that every loop runs after each rendered frame (the frame already counted).
void AUTOEXIT_checkFrame();
// The frame-time log feeding the night-run statistics.
void APP_logFrameTime();

// Score pinning in soak matches, after every rendered match frame: "SUPER_SOAK" with
// "SUPER_SOAK_NIL_NIL" pins 0-0, "SUPER_SOAK" alone 1-0. "RANDOM_INGAME_INPUT" (random stick
// input) pins 1-0 only inside a soak run ("SOAK_LOOPING" or "SOAK_NEVERENDING_GAME"), so a real
// match played with it keeps its real score. "SUPER_SOAK_REAL_SCORE" with "SUPER_SOAK" pins
// nothing, so a soak run plays out varied scores. True when the score was pinned.
bool SOAK_pinScore();
