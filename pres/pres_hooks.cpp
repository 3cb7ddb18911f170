#include "pres/pres_hooks.h"

#include "pres/camera_view.h"
#include "system/input_hooks.h"

void PRES_installHooks() {
    INPUTSYS_hooks().viewHeading = &CAMERA_getViewHeading;
}
