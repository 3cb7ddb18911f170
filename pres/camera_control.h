// The camera manager's operations the presentation's control listener calls.
#pragma once

// Saves the live camera record / brings it back.
void CAMERA_push();
void CAMERA_pop();
// Option n of the current camera record.
void CAMERA_setOption(int option, int value);
int CAMERA_getOption(int option);
int CAMERA_getScheme();
int CAMERA_getHeight();
void CAMERA_setHeight(int height);
int CAMERA_getZoom();
void CAMERA_setZoom(int zoom);
// Camera settings back to their start (tests).
void CAMERA_resetControlForTests();
