#include "system/input_match_services.h"

// A controller that changes during a match is not reported to it, and practice does not rebind
// the controllers: both calls do nothing. The sampling, sides and button tests live with the input
// system; rumble is the controller layouts' own (system/controller_config.h).
void INPUTSYS_installMatchControllerCallback() {}
void INPUTSYS_rebindPracticeControllers() {}
