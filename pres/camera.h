// The camera manager singleton as the game flow sees it.
#pragma once

void CAMERA_create();
void CAMERA_destroy();
void CAMERA_reset();
void NIS_init();
void NIS_shutdown();
void PRES_init();
