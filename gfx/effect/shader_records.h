// Vertex and pixel shader records: device shaders made from token streams, one device shader
// shared by all records with identical tokens, released and made again around a device reset.
#pragma once
#include <cstdint>

namespace QVGL {

struct VertexShaderRecord {
    uint32_t handle;             // device handle, or the owner's FVF code when external
    const uint32_t* declaration; // ended by 0xFFFFFFFF; null when external
    const uint32_t* function;    // null when external or for the declared fixed function
    uint8_t external;
    uint32_t* sharedCount; // users of the handle, made by the record that created it
                           // (through the library's allocation hook)
    VertexShaderRecord* next;
    VertexShaderRecord* previous;
    uint32_t functionLength;

    // Fills the record, creates or shares the device shader and links the record. False when
    // the device refused the shader: the failure is reported and the record holds no handle
    // (it stays linked, so that a reset tries again).
    bool Init(const uint32_t* declaration, const uint32_t* function, uint32_t functionLength);
    void InitExternal(uint32_t handle);
    void Release();
    bool Valid() const { return handle != 0; }
};

struct PixelShaderRecord {
    uint32_t handle; // 0 when none
    const uint32_t* function;
    uint32_t useCount;
    PixelShaderRecord* next;
    PixelShaderRecord* previous;

    // False (reported) when the device refused the shader.
    bool Init(const uint32_t* function);
    void Release();
};

void ReleaseVertexShaders();
void RecreateVertexShaders();
void ReleasePixelShaders();
void RecreatePixelShaders();
// Forgets both lists (tests, after a device is gone).
void ForgetShaderRecords();

} // namespace QVGL
