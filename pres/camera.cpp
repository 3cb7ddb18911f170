#include "pres/camera.h"

// Least bodies until cameras and presentation are built.
void CAMERA_create() {}
void CAMERA_destroy() {}
void CAMERA_reset() {}
void NIS_init() {}
void NIS_shutdown() {}
void PRES_init() {}
