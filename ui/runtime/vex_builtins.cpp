#include "ui/runtime/vex_builtins.h"

namespace {
VexBuiltinObjects g_vexBuiltins;
}

bool VexBuiltins_create() {
    VexBuiltinObjects& b = g_vexBuiltins;
    if (!b.global) b.global = VexSingletonObject::Create(VEX_KIND_GLOBAL);
    if (!b.globalExtension)
        b.globalExtension = VexSingletonObject::Create(VEX_KIND_GLOBAL_EXTENSION);
    if (!b.math) b.math = VexSingletonObject::Create(VEX_KIND_MATH);
    if (!b.key) b.key = VexSingletonObject::Create(VEX_KIND_KEY);
    if (!b.mouse) b.mouse = VexSingletonObject::Create(VEX_KIND_MOUSE);
    return b.global && b.globalExtension && b.math && b.key && b.mouse;
}

void VexBuiltins_forget() {
    g_vexBuiltins = VexBuiltinObjects();
}

const VexBuiltinObjects& VexBuiltins() {
    return g_vexBuiltins;
}

VexBuiltinObjects& VexBuiltinsMutable() {
    return g_vexBuiltins;
}
