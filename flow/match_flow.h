// The match part of the outer loop: enter (load and set up), run (the match loop, repeated for
// restarts and rematches) and leave.
#pragma once

class GameLoop;

// The check MatchRun makes before a match: true when the match can be played (its animations are
// loaded and both teams have players); false after naming what is missing. Tests of the flow that
// run scripted matches without an engine install their own; null restores the real check.
using MatchPlayableCheck = bool (*)();
void MATCHFLOW_setPlayableCheck(MatchPlayableCheck check);

void MatchEnter();
// True when the match ended with the quit code.
bool MatchRun();
void MatchLeave();
// Gives the free pages of the memory classes and the pointer cage back to the system: at the end
// of a match or a level, where what was freed is not taken again straight away.
void MATCHFLOW_giveBackFreeMemory();
// The load-bar callback: at most every 15 timer ticks one stand-alone UI frame.
void LoadBarPump();
// Shows the loading-screen movie and waits until it reports that it is loaded.
void be_initLoadScreen();
// Front-end leave reads the animation list early; match enter then does not read it again.
void MATCHFLOW_preloadAnimationList();
// The match loop while it runs, else null.
GameLoop* MATCHFLOW_currentLoop();
