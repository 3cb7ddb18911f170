#include "scene/scoreboard.h"

// Least bodies until the transitions and the screen grab are drawn: nothing is on screen to
// change.
void RMTransitions_Start(int, int, int) {}
void SGSM_requestScreenGrab() {}
