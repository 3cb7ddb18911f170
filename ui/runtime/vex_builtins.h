// The built-in singletons that name resolution reaches (Math, Key, Mouse, _global and the global
// extension object searched before it) and the two prototypes that decide whether an object is
// derived from MovieClip. The classes' members come with the built-in classes.
#pragma once
#include "ui/values/vex_object.h"

struct VexBuiltinObjects {
    VexObject* global = nullptr;
    VexObject* globalExtension = nullptr;
    VexObject* math = nullptr;
    VexObject* key = nullptr;
    VexObject* mouse = nullptr;
    VexObject* objectPrototype = nullptr;
    VexObject* movieClipPrototype = nullptr;
};

// Makes the singletons (each with a root count of 1); false when the host cannot allocate.
bool VexBuiltins_create();
// Forgets them; the shut-down collection deletes them.
void VexBuiltins_forget();
const VexBuiltinObjects& VexBuiltins();
VexBuiltinObjects& VexBuiltinsMutable();

// The player's table of built-in function names that name resolution answers after _global
// (setInterval, escape, registerClass, ...): names compared without regard to case.
void VexBuiltins_setNative(const char* name, VexValue* native);
VexValue* VexBuiltins_native(const QVStringC& name);
void VexBuiltins_clearNatives();
