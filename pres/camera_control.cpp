#include "pres/camera_control.h"

// Least bodies until the camera manager is built: one record of the settings the listener reads
// back, and a stack depth for push and pop.
namespace camera_control_detail {
int gOptions[8] = {};
int gScheme = 0;
int gHeight = 0;
int gZoom = 0;
int gDepth = 0;
} // namespace camera_control_detail

void CAMERA_push() {
    using namespace camera_control_detail;
    ++gDepth;
}
void CAMERA_pop() {
    using namespace camera_control_detail;
    if (gDepth > 0) --gDepth;
}
void CAMERA_setOption(int option, int value) {
    using namespace camera_control_detail;
    if (option >= 0 && option < 8) gOptions[option] = value;
}
int CAMERA_getOption(int option) {
    using namespace camera_control_detail;
    return option >= 0 && option < 8 ? gOptions[option] : 0;
}
int CAMERA_getScheme() {
    using namespace camera_control_detail;
    return gScheme;
}
int CAMERA_getHeight() {
    using namespace camera_control_detail;
    return gHeight;
}
void CAMERA_setHeight(int height) {
    using namespace camera_control_detail;
    gHeight = height;
}
int CAMERA_getZoom() {
    using namespace camera_control_detail;
    return gZoom;
}
void CAMERA_setZoom(int zoom) {
    using namespace camera_control_detail;
    gZoom = zoom;
}
void CAMERA_resetControlForTests() {
    using namespace camera_control_detail;
    for (int& o : gOptions)
        o = 0;
    gScheme = gHeight = gZoom = gDepth = 0;
}
