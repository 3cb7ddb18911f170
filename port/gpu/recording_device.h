// The recording back end: a device that draws nothing and logs every call made on it, with a
// scriptable adapter and a device that can be made to lose itself. Graphics tests assert the
// calls the library sends.
#pragma once
#include "port/gpu/adapter_model.h"
#include "port/gpu/gpu_device.h"

#include <string>
#include <vector>

namespace port::gpu::recording {

enum class Op : uint8_t {
    TestCooperativeLevel,
    Reset,
    Present,
    GetBackBuffer,
    GetDepthStencilSurface,
    SetRenderTarget,
    CreateVertexBuffer,
    CreateIndexBuffer,
    BeginScene,
    EndScene,
    Clear,
    SetViewport,
    SetTransform,
    SetRenderState,
    SetTextureStageState,
    SetTexture,
    SetMaterial,
    LightEnable,
    SetVertexShader,
    SetVertexShaderConstant,
    SetPixelShader,
    SetPixelShaderConstant,
    SetStreamSource,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    CreateDevice,
    CreateTexture,
    CreateVertexShader,
    DeleteVertexShader,
    CreatePixelShader,
    DeletePixelShader,
    SetPaletteEntries,
    SetCurrentTexturePalette,
    SetLight,
    ValidateDevice,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    Count
};

// One call: its operation and up to six arguments (objects by their number, null 0; floats by
// their value rounded towards zero).
struct Call {
    Op op;
    uint8_t argc;
    uint32_t args[6];
};

class Log {
  public:
    std::vector<Call> calls;
    bool enabled = true;

    void clear() { calls.clear(); }
    size_t count(Op op) const;
    // The calls as text, one a line: "SetRenderState(60,0xffffffff)".
    std::vector<std::string> text() const;
    // The text of the calls of one operation only.
    std::vector<std::string> text(Op op) const;
};

const char* OpName(Op op);
std::string CallText(const Call& call);

// The process-wide log of every recording device.
Log& GetLog();
// The adapter every recording adapter answers from (scripted by tests).
AdapterModel& Adapter();
// Back to an empty log, the neutral adapter and no scripted failures.
void ResetScript();

// The device of the last CreateDevice (null when none is alive).
Device* CurrentDevice();
// Makes the device lost: TestCooperativeLevel and Present answer D3DERR_DEVICELOST for the next
// lostTests tests, then D3DERR_DEVICENOTRESET until a Reset succeeds.
void LoseDevice(int lostTests);
// The next `count` CreateDevice calls fail (with D3DERR_NOTAVAILABLE).
void FailCreateDevice(int count);
// The next `count` Reset calls fail (with D3DERR_INVALIDCALL) although the device could reset.
void FailReset(int count);
// Surface locks fail while set.
void FailLocks(bool fail);
// Buffer locks, kept apart from the call log: buffer number, offset, size and flags.
struct LockCall {
    uint32_t buffer, offset, size, flags;
    bool operator==(const LockCall&) const = default;
};
std::vector<LockCall>& LockLog();
// The vertex bytes of the last DrawPrimitiveUP (as many as its primitives use).
const std::vector<uint8_t>& LastUpVertices();
// The number of a vertex or index buffer of the recording device (0 for null).
uint32_t BufferId(const VertexBuffer* buffer);
uint32_t BufferId(const IndexBuffer* buffer);
// The next `count` ValidateDevice calls answer D3DERR_UNSUPPORTEDCOLOROPERATION.
void FailValidate(int count);
// The next `count` texture creations in the given pool fail (D3DERR_OUTOFVIDEOMEMORY).
void FailTextures(uint32_t pool, int count);
// Textures still held.
int LiveTextures();
// Device shaders still held (vertex and pixel).
int LiveShaders();
// The palette entries last sent for a palette number (null when none were).
const PaletteEntry* SentPalette(uint32_t palette);
// Objects of the default pool (buffers, surface references) still held.
int LiveDefaultPoolObjects();
// A new recording adapter (what Create makes when the recording back end is in force).
Direct3D* CreateAdapter();

} // namespace port::gpu::recording
