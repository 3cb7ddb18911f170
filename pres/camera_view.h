// The camera view as the input system reads it.
#pragma once

// The current camera view's heading angle in radians (0 without a camera).
float CAMERA_getViewHeading();
