// Start-up, per-frame stepping and shut-down of the UI runtime, with the built-in values it
// shares (the class constructors and prototypes on _global, registerClass, the six global
// natives), the runtime clock and the transform stack of drawing.
#pragma once
#include <cstdint>

class VexValue;

// The start-up record: 17 words (see the defaults).
struct VexRuntimeRecord {
    int32_t words[17];
};
// The default record: {512, 512, 64, 256, 64, 256, 384, 64, 384, 32, 32, 32, 32, 1024, 1024,
// 256, 1}; word 3 is the action queue's capacity, word 7 the input queue's, 8 the value stack's,
// 9-12 the interpreter's frame, method context, reserved and this stacks', 13 the release list's,
// 14 the predefined names' bucket count, 15 the declared-locals stack's, 16 (a byte) enables mouse
// input.
void VexRuntime_defaultRecord(VexRuntimeRecord* record);

// Starts the runtime over the installed host table (null: the default record). False, with
// everything made so far taken down again, when the host cannot allocate.
bool VexRuntimeInit(const VexRuntimeRecord* record);
void VexRuntimeShutdown();
bool VexRuntime_isActive();
bool VexRuntime_mouseEnabled();
// Steps level 0's movie by whole frames of its frame period (milliseconds); the rest is kept
// for the next call. True when a frame was stepped.
bool VexRuntimeAdvance(float elapsedMs);
// Milliseconds stepped since start-up.
int32_t VexRuntime_clock();

namespace VexTransformStack {
constexpr int kEntries = 170;
struct Entry {
    float matrix[16];
    float multipliers[4];
    float offsets[4];
};
// Advances to the next entry set to identity; null (and a trace line) when the stack is full.
Entry* Push();
void Pop();
int Depth();
} // namespace VexTransformStack

// The class registry of registerClass: the class stored under a name, or null.
VexValue* VexRuntime_registeredClass(const char* name);
// The native behind registerClass(name, class).
VexValue* VexRuntime_registerClass(VexValue* self, int count);
// Its function object (null while the runtime is down).
VexValue* VexRuntime_registerClassFunction();
