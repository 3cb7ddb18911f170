// The camera path files: read whole or refused, then every path found by name and evaluated at
// points inside, outside and across the pitch.
#include "pres/camera/camera_path_data.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CameraPathData paths;
    if (!paths.AddFile("camera.dat", data, size)) return 0;
    const float points[][3] = {{0.0f, 0.0f, 0.0f},
                               {-9000.0f, 50.0f, 9000.0f},
                               {1785.0f, 0.0f, -2756.0f},
                               {NAN, 0.0f, INFINITY}};
    for (int i = 0; i < paths.Count(); ++i) {
        paths.Find(paths.Name(i));
        for (const float* p : points)
            paths.Evaluate(i, p);
        paths.RenderInt(i);
        float f[4];
        paths.RenderFloats(i, &f[0], &f[1], &f[2], &f[3]);
    }
    CameraView view = paths.Output();
    paths.RestartShake();
    paths.ApplyShake(&view, 2.0f);
    return 0;
}
