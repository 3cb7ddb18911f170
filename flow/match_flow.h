// The match part of the outer loop: enter (load and set up), run (the match loop, repeated for
// restarts and rematches) and leave.
#pragma once

void MatchEnter();
// True when the match ended with the quit code.
bool MatchRun();
void MatchLeave();
void LoadBarPump();
