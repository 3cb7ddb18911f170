// The game's main function: start-up, the outer loop of front end and match, shut-down.
#pragma once

// The process entry: prepares the output, checks that every argument is a setting (else prints
// the usage on the standard error and returns 2) and runs GameMain. Returns 0 when GameMain
// returns.
int Flow_main(int argc, char** argv);
// Standard output line-buffered; errors and warnings (the alert channel) on the standard error,
// the game's progress lines on the standard output.
void Flow_setUpOutput();
// The whole life of the game; in a normal run it ends the process through the exit list.
void GameMain(int argc, char** argv);

void GameStartUp(int argc, char** argv);
// One pass of the outer loop; true when the player quit.
bool GameOuterLoopPass();
void GameShutDown();
// Passes of the outer loop so far (the first pass is 1).
int GameMain_passCount();
void GameMain_resetPassCount();
