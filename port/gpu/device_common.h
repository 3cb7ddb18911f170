// The answers both device back ends give alike: objects and values handed out through pointers.
#pragma once
#include "port/gpu/adapter_model.h"
#include "port/gpu/gpu_device.h"

namespace port::gpu {

// Hands out a counted object; the caller owns the reference it is given.
template <class T> HRESULT HandOut(T* object, T** out) {
    if (!out) return D3DERR_INVALIDCALL;
    object->AddRef();
    *out = object;
    return D3D_OK;
}

// Copies a value out to the caller.
template <class T> HRESULT CopyOut(const T& value, T* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = value;
    return D3D_OK;
}

// The mode a device shows: the adapter's desktop when windowed, its own back buffer otherwise.
HRESULT DeviceDisplayMode(const AdapterModel& adapter, bool windowed, uint32_t width,
                          uint32_t height, uint32_t format, DisplayMode* out);

} // namespace port::gpu
