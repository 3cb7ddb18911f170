// The stream of procedural source animations: loaded, then every source found by name and
// sampled (a damaged stream leaves no sources).
#include "anim/motion/motion_source.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Animation::ProceduralMotionLibrary library;
    if (!library.Load(data, size)) return 0;
    for (int i = 1; i <= library.Count(); ++i) {
        const Animation::MotionSource* source = library.Get(uint32_t(i));
        library.Find(library.Name(uint32_t(i)));
        Vector3 moved{};
        source->SampleTranslation(12.5f, true, &moved);
        source->SampleFacing(12.5f, false);
    }
    return 0;
}
