// Compiled scenes: the bytes read, checked and bound with the scene binding table (unknown names
// reported to a listener that drops them), then every bound variable read once as the runner
// would read it.
#include "scene/sgsm/compiled_scene.h"
#include "scene/sgsm/scene_bind.h"
#include "scene/sgsm/scene_trace.h"

#include <cstddef>
#include <cstdint>

namespace {
void quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SGSM_setTraceListener(quiet);
    if (!SCENEBIND_isBuilt()) SCENEBIND_build();
    SGSMScene* scene = SGSM_loadScene(data, size, SCENEBIND_resolve, SCENEBIND_resolveFunction,
                                      SCENEBIND_resolveCallback);
    if (scene) {
        volatile int32_t sink = 0;
        for (const SGSMNode& n : scene->nodes)
            for (const SGSMModel& m : n.models) {
                sink = sink + int32_t(*m.rangeNear) + int32_t(*m.rangeFar);
                for (const SGSMArgument& a : m.arguments)
                    sink = sink + *a.variable;
                for (const SGSMPartSwitch& s : m.partSwitches)
                    sink = sink + *s.variable;
            }
        delete scene;
    }
    return 0;
}
