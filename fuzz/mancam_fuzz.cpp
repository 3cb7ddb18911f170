// The picture-in-picture camera's settings archive: its settings read (or none), then the camera
// set up with each of them and moved on.
#include "scene/overlay/pip_manager_cam.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PipCamSetting settings[kPipCamSettings];
    const int count = PIPCAM_parseSettings(data, size, settings, kPipCamSettings);
    PipManagerCam camera;
    camera.SetSettings(settings, count);
    for (int i = 0; i < count; ++i) {
        camera.SelectSetting(settings[i].number);
        camera.Apply(0.1f);
    }
    return 0;
}
