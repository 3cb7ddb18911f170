// Installs the presentation's answers in the lower folders that ask for them (the input system's
// camera heading). The program does it at start-up.
#pragma once

void PRES_installHooks();
