/*
 * Turns vertex and pixel shader token streams into device shaders and keeps the records that use
 * them on two global lists, newest first. A vertex record searches its list for identical tokens
 * before asking the device for a shader, and sharers count their users through one allocated
 * number. Pixel records each hold a copy of their count and find each other by device handle. The
 * lists point at records and tokens owned by the caller, which must stay in place until Release.
 */
#include "gfx/effect/shader_records.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/error_report.h"
#include "port/gpu/gpu_device.h"

namespace shader_records_detail {

using namespace QVGL;

VertexShaderRecord* gVertexShaders = nullptr;
PixelShaderRecord* gPixelShaders = nullptr;

template <class R> void link(R* record, R*& head) {
    record->previous = nullptr;
    record->next = head;
    if (head) head->previous = record;
    head = record;
}

template <class R> void unlink(R* record, R*& head) {
    // A record that was never linked, such as a pixel record without a function, has null links
    // and is not the head, so the list stays as it is.
    if (record->previous)
        record->previous->next = record->next;
    else if (head == record)
        head = record->next;
    if (record->next) record->next->previous = record->previous;
    record->next = record->previous = nullptr;
}

bool sameDeclaration(const uint32_t* a, const uint32_t* b) {
    // Both streams must hold the end word. For A B END against A END the second words differ, so
    // neither is read past its end.
    for (uint32_t i = 0;; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0xFFFFFFFFu) return true;
    }
}

bool sameFunction(const VertexShaderRecord& a, const VertexShaderRecord& b) {
    if (a.functionLength != b.functionLength) return false;
    // Two null functions match, but a null one never matches a real one.
    if (!a.function || !b.function) return a.function == b.function;
    for (uint32_t i = 0; i < a.functionLength; ++i)
        if (a.function[i] != b.function[i]) return false;
    return true;
}

uint32_t* newCount() {
    auto* count = static_cast<uint32_t*>(Alloc(4, "QVGL::VertexShaderRecord shared count"));
    if (count) *count = 1;
    return count;
}

void dropVertexHandle(VertexShaderRecord* r) {
    // With two users the first drop leaves 1; the second reaches 0, deletes the shader and frees
    // the count. A failed record has no count and passes straight through.
    if (r->sharedCount && --*r->sharedCount == 0) {
        if (port::gpu::Device* device = QVGL::Device::Get()) device->DeleteVertexShader(r->handle);
        QVGL::Free(r->sharedCount, 4);
    }
    r->handle = 0;
    r->sharedCount = nullptr;
}

bool createOrShare(VertexShaderRecord* r) {
    for (VertexShaderRecord* o = gVertexShaders; o; o = o->next) {
        if (o == r || o->external || !o->handle || !o->declaration) continue;
        if (!sameDeclaration(o->declaration, r->declaration) || !sameFunction(*o, *r)) continue;
        r->handle = o->handle;
        r->sharedCount = o->sharedCount;
        *r->sharedCount += 1;
        return true;
    }
    const bool hardware = PC::UsesVertexShaders();
    // The processing mode and the usage flag below both follow the same choice, so that the shader
    // is made for the mode the device is in.
    PC::SetSoftwareVertexProcessing(hardware ? 0 : 1);
    port::gpu::Device* device = QVGL::Device::Get();
    uint32_t handle = 0;
    const int32_t result =
        device ? device->CreateVertexShader(r->declaration, r->function, &handle,
                                            hardware ? 0 : port::gpu::USAGE_SOFTWAREPROCESSING)
               : port::gpu::D3DERR_INVALIDCALL;
    if (result != 0 || handle == 0) {
        ReportError(0, "INTERNAL ERROR: vertex shader creation failed (0x%08x)\n",
                    uint32_t(result));
        r->handle = 0;
        r->sharedCount = nullptr;
        return false;
    }
    r->handle = handle;
    r->sharedCount = newCount();
    return true;
}

} // namespace shader_records_detail

namespace QVGL {

using namespace shader_records_detail;

bool VertexShaderRecord::Init(const uint32_t* decl, const uint32_t* func, uint32_t length) {
    handle = 0;
    declaration = decl;
    function = func;
    external = 0;
    sharedCount = nullptr;
    functionLength = length;
    const bool made = decl && createOrShare(this);
    link(this, gVertexShaders);
    return made;
}

void VertexShaderRecord::InitExternal(uint32_t h) {
    handle = h;
    declaration = nullptr;
    function = nullptr;
    external = 1;
    sharedCount = nullptr;
    functionLength = 0;
    link(this, gVertexShaders);
}

void VertexShaderRecord::Release() {
    if (!external) dropVertexHandle(this);
    declaration = nullptr;
    function = nullptr;
    unlink(this, gVertexShaders);
}

bool PixelShaderRecord::Init(const uint32_t* func) {
    useCount = 1;
    handle = 0;
    function = func;
    next = previous = nullptr;
    if (!func) return true;
    port::gpu::Device* device = QVGL::Device::Get();
    const int32_t result =
        device ? device->CreatePixelShader(func, &handle) : port::gpu::D3DERR_INVALIDCALL;
    if (result != 0 || handle == 0) {
        ReportError(0, "INTERNAL ERROR: pixel shader creation failed (0x%08x)\n", uint32_t(result));
        handle = 0;
        link(this, gPixelShaders);
        return false;
    }
    // Sharers hold equal counts. When two records stand at 2, the new one takes 3 from the first
    // and writes it back, then does the same with the second, so all three end at 3.
    for (PixelShaderRecord* o = gPixelShaders; o; o = o->next)
        if (o->handle == handle) {
            useCount = o->useCount + 1;
            o->useCount = useCount;
        }
    link(this, gPixelShaders);
    return true;
}

void PixelShaderRecord::Release() {
    const uint32_t before = useCount;
    if (useCount) useCount -= 1;
    if (before == 1 && handle)
        if (port::gpu::Device* device = QVGL::Device::Get()) device->DeletePixelShader(handle);
    // The lowered count is copied to the other holders of the handle, so that the last one sees 1
    // and deletes the shader. Handle 0 means no shader and is left out.
    for (PixelShaderRecord* o = gPixelShaders; o; o = o->next)
        if (o != this && handle && o->handle == handle) o->useCount = useCount;
    function = nullptr;
    unlink(this, gPixelShaders);
}

void ReleaseVertexShaders() {
    for (VertexShaderRecord* r = gVertexShaders; r; r = r->next)
        if (!r->external) dropVertexHandle(r);
}

// Run this only after ReleaseVertexShaders, because createOrShare overwrites the handle and count
// without dropping them. The first record with given tokens creates the shader and later ones
// share it.
void RecreateVertexShaders() {
    for (VertexShaderRecord* r = gVertexShaders; r; r = r->next)
        if (!r->external && r->declaration) createOrShare(r);
}

void ReleasePixelShaders() {
    for (PixelShaderRecord* r = gPixelShaders; r; r = r->next) {
        const uint32_t before = r->useCount;
        if (r->useCount) r->useCount -= 1;
        if (before == 1 && r->handle)
            if (port::gpu::Device* device = QVGL::Device::Get())
                device->DeletePixelShader(r->handle);
    }
}

// Gives back the use that ReleasePixelShaders took, so the two belong in pairs: a sole user goes
// from 1 to 0 and back to 1.
void RecreatePixelShaders() {
    for (PixelShaderRecord* r = gPixelShaders; r; r = r->next) {
        if (r->function)
            if (port::gpu::Device* device = QVGL::Device::Get())
                device->CreatePixelShader(r->function, &r->handle);
        r->useCount += 1;
    }
}

void ForgetShaderRecords() {
    gVertexShaders = nullptr;
    gPixelShaders = nullptr;
}

} // namespace QVGL
