#include "system/input_match_services.h"

// Least bodies until the controller layouts are built: no controller callback, no practice
// rebinding and no rumble. The sampling, sides and button tests live with the input system.
void INPUTSYS_installMatchControllerCallback() {}
void INPUTSYS_rebindPracticeControllers() {}
void CONFIG_rumble(int, int, int) {}
