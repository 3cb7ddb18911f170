#include "sound/snd/snd_module.h"

// No modules can be loaded yet: nothing to tick.
void SND_runModuleTicks() {}
