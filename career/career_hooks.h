// Installs the career's, tournaments' and season story's answers in the game database's game-mode
// queries. The program does it at start-up.
#pragma once

void CAREER_installHooks();
