// The camera manager singleton as the game flow sees it.
#pragma once

// Makes the camera path data and the manager when absent; false when the manager could not be
// made.
bool CAMERA_create();
// Frees the manager, then the path data.
void CAMERA_destroy();
// Re-initialises for a match: fresh view, the options' scheme, height and zoom.
void CAMERA_reset();
void NIS_init();
void NIS_shutdown();
