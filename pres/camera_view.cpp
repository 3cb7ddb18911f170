#include "pres/camera_view.h"

// Least body until the cameras are built: the view looks along heading 0.
float CAMERA_getViewHeading() {
    return 0.0f;
}
