// The game's main function: start-up, the outer loop of front end and match, shut-down.
#pragma once

// The process entry: prepares the process and runs GameMain. Returns 0 when GameMain returns.
int Flow_main(int argc, char** argv);
// The whole life of the game; in a normal run it ends the process through the exit list.
void GameMain(int argc, char** argv);

void GameStartUp(int argc, char** argv);
// One pass of the outer loop; true when the player quit.
bool GameOuterLoopPass();
void GameShutDown();
// Passes of the outer loop so far (the first pass is 1).
int GameMain_passCount();
void GameMain_resetPassCount();
