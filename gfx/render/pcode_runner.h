// The PCode runner's registers and operation table. The registers are library globals: the
// pass-group operations run nested programs with them and restore them.
#pragma once
#include <cstdint>

class ETTObject;

namespace QVGL {

struct GeoPrimState;
struct VariableSlot;

namespace Runner {

constexpr uint32_t kPaletteSize = 128;

struct Registers {
    uint32_t* pc;
    VariableSlot* current;
    VariableSlot* base;
    uint32_t indexCount, vertexCount, primitiveCount, dataUnchanged;
    GeoPrimState* renderState;
    const void* stageTextures[8];
    uint32_t baseVertexIndex;
    uint32_t copyIndex;
    uint32_t fixedFunction;
    ETTObject* effect;
};

Registers& Get();
// The frame copy of multi-copy streams and textures the next runs use.
void SetCopyIndex(uint32_t copy);
uint32_t GetCopyIndex();

using Handler = void (*)();
// The handler of an operation number (the no-op for numbers outside the table).
Handler HandlerOf(uint32_t op);
// Runs operations from the program counter until a 0 word, advancing the current slot per
// operation when `advance` is set.
void RunFrom(uint32_t* pc, bool advance);

// The skinning palette (128 row-major matrices).
float* Palette();

// Cached render states of the operations (lighting, ambient, fog) back to unknown, and the
// remembered fog computation forgotten (device creation, reset, tests).
void ResetCaches();

// Drawing outside the render methods (primitive batches, text): lighting and fog go off on the
// device unless the caches know them to be off, and the caches follow, so that the next render
// method sends them again.
void SwitchOffLightingAndFog();
// The render methods' transforms are no longer on the device (another drawer set its own).
void ForgetTransforms();

} // namespace Runner
} // namespace QVGL
