/*
 * Answers the questions a program asks before it creates a device, by copying values out of the
 * adapter model or searching its format lists. Only adapter 0 exists: another index gets
 * D3DERR_INVALIDCALL, or a count of zero from GetAdapterModeCount. A well-formed question about
 * something the model lacks gets D3DERR_NOTAVAILABLE instead.
 */
#include "port/gpu/adapter_base.h"

namespace port::gpu {

// The new count is kept in a local because refs_ is gone once the object has deleted itself.
uint32_t AdapterBase::Release() {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT AdapterBase::GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) {
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    *id = model_.identifier;
    return D3D_OK;
}

uint32_t AdapterBase::GetAdapterModeCount(uint32_t adapter) {
    return adapter == 0 ? uint32_t(model_.modes.size()) : 0;
}

// Valid indices run from 0 to the mode count less one; with 14 modes, 13 is the last and 14 is
// refused.
HRESULT AdapterBase::EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) {
    if (adapter != 0 || !out || mode >= model_.modes.size()) return D3DERR_INVALIDCALL;
    *out = model_.modes[mode];
    return D3D_OK;
}

HRESULT AdapterBase::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    *mode = model_.desktop;
    return D3D_OK;
}

HRESULT AdapterBase::CheckDeviceType(uint32_t adapter, DevType, Format displayFormat,
                                     Format backBufferFormat, int32_t windowed) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // A window shares the desktop, so its display format must equal the desktop's even if the
    // model lists others.
    if (windowed && displayFormat != model_.desktop.Format) return D3DERR_NOTAVAILABLE;
    if (!model_.offersDisplay(displayFormat) || !model_.offersDisplay(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT AdapterBase::CheckDeviceFormat(uint32_t adapter, DevType, Format, uint32_t usage,
                                       ResourceType rtype, Format format) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // Depth usage is tested before the resource type, so a depth-stencil texture is looked up
    // among the depth formats, not the texture formats.
    if (usage & USAGE_DEPTHSTENCIL)
        return model_.offersDepth(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (rtype == RTYPE_TEXTURE) return model_.offersTexture(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return model_.offersDisplay(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT AdapterBase::CheckDepthStencilMatch(uint32_t adapter, DevType, Format, Format,
                                            Format depthFormat) {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return model_.matchesDepth(depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT AdapterBase::GetDeviceCaps(uint32_t adapter, DevType, Caps* caps) {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    *caps = model_.caps;
    return D3D_OK;
}

} // namespace port::gpu
