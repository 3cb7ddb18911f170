/*
 * Holds the built-in singletons and a small table of native functions found by name. Both are
 * file-level state: creation fills the slots, forgetting clears the pointers without releasing the
 * objects, and the table is searched from the front on each lookup.
 */
#include "ui/runtime/vex_builtins.h"

#include <strings.h>

namespace {
VexBuiltinObjects g_vexBuiltins;
struct VexBuiltinNative {
    const char* name;
    VexValue* native;
};
constexpr int kVexMaxBuiltinNatives = 16;
VexBuiltinNative g_vexBuiltinNatives[kVexMaxBuiltinNatives] = {};
int g_vexBuiltinNativeCount = 0;
} // namespace

// Setting a known name replaces its value; a new name past the sixteenth is dropped without
// notice. The name pointer is kept, not copied, so the text must outlive the table.
void VexBuiltins_setNative(const char* name, VexValue* native) {
    for (int i = 0; i < g_vexBuiltinNativeCount; ++i) {
        if (strcasecmp(g_vexBuiltinNatives[i].name, name) == 0) {
            g_vexBuiltinNatives[i].native = native;
            return;
        }
    }
    if (g_vexBuiltinNativeCount < kVexMaxBuiltinNatives)
        g_vexBuiltinNatives[g_vexBuiltinNativeCount++] = {name, native};
}

VexValue* VexBuiltins_native(const QVStringC& name) {
    for (int i = 0; i < g_vexBuiltinNativeCount; ++i)
        if (strcasecmp(g_vexBuiltinNatives[i].name, name.c_str()) == 0)
            return g_vexBuiltinNatives[i].native;
    return nullptr;
}

void VexBuiltins_clearNatives() {
    g_vexBuiltinNativeCount = 0;
}

// Fills only the missing slots, so a repeat call after a failure keeps what was made. The two
// prototypes are not set here.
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
