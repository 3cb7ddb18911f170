#include "image/shape_hooks.h"

// Least form until the image library is built: the hooks are only kept.
ShapeMemoryHooks& SHAPE_memoryHooks() {
    static ShapeMemoryHooks hooks = {nullptr, nullptr, nullptr};
    return hooks;
}
