// The game's main function: start-up, the outer loop of front end and match, shut-down.
#pragma once
#include "platform/error.h"

// The print channel of the game's progress lines ("* Entering Game", results): standard output.
constexpr int FLOW_PROGRESS_CHANNEL = PRINT_CHANNEL_PROGRESS;

// The process entry: prepares the output, checks that every argument is a setting (else prints
// the usage on the standard error and returns 2) and runs GameMain. Returns the run's status
// (SYS_exitstatus) when GameMain returns.
int Flow_main(int argc, char** argv);
// Standard output line-buffered; errors and warnings (the alert channel) on the standard error,
// the game's progress lines on the standard output.
void Flow_setUpOutput();
// The whole life of the game; in a normal run it ends the process through the exit list.
void GameMain(int argc, char** argv);

void GameStartUp(int argc, char** argv);
// A headless run that skips the front end says at its start how it ends: through the automatic
// exit, or only when interrupted.
void GameMain_sayHowTheRunEnds();
// A tool that runs the game and ends the run itself says so in place of the automatic exit's
// line ("frameshot ends it once its last frame is taken"); the text is kept, not copied.
void GameMain_setHowTheRunEnds(const char* text);
// One pass of the outer loop; true when the player quit.
bool GameOuterLoopPass();
void GameShutDown();
// Passes of the outer loop so far (the first pass is 1).
int GameMain_passCount();
void GameMain_resetPassCount();
