// The screen grab: at the next frame boundary the back buffer is copied into a square texture
// that transitions, replays and the in-match menu show as a frozen picture while the scene
// underneath changes.
#pragma once

namespace QVGL {
struct TAR;
}

// Asks for a grab of the configured size (256 at start) at the next frame begin or end.
void SGSM_requestScreenGrab();
// The side length of the square the next requests ask for. Sizes that are not powers of two are
// refused when the grab is taken (no grab).
void SGSM_setScreenGrabSize(int size);
int SGSM_getScreenGrabSize();
// Called by the renderer at frame begin and end: takes a pending grab and clears the request.
void SGSM_takePendingScreenGrab();
bool SGSM_hasScreenGrab();
QVGL::TAR* SGSM_getScreenGrab();
// Releases the grab's texture and shape (all texture pages freed, renderer shut down).
void SGSM_releaseScreenGrab();
