#include "pres/pres_hooks.h"

#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"
#include "pres/camera_view.h"
#include "pres/control_listener.h"
#include "pres/replay.h"
#include "system/input_hooks.h"

void PRES_installHooks() {
    INPUTSYS_hooks().viewHeading = &CAMERA_getViewHeading;
    // What game audio reads of the presentation: the match intensity and the highlight count.
    EXCITE_setIntensitySource(&PRES::Choreo::GetAverageIntensity);
    AiAUDIO_setHighlightCounter(&REPLAY_countHighlights);
}
