// Installs the front end's answers in the lower folders that ask for them (the game database's
// game-mode queries, the input system's mouse switch). The program does it at start-up.
#pragma once

void FRONTEND_installHooks();
