// What the game flow asks of career code: the result simulator and the unlockables.
#pragma once
#include "career/story/story_unlocks.h"

void RESULTSIM_init();
