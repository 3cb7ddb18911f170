// Installs the network session's answers in the lower folders that ask for them (the game
// database's game-mode queries, the input system's exchange of input records, the presentation's
// network checks). The program does it at start-up.
#pragma once

void NET_installHooks();
