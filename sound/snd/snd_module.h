// What the output's render loop asks of the loaded audio modules.
#pragma once

// Runs the tick of every loaded module.
void SND_runModuleTicks();
