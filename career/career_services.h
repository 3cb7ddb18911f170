// What the game flow asks of career code: the result simulator and the unlockables.
#pragma once

void RESULTSIM_init();
void UNLOCK_init();
void UNLOCK_clearSelections();
