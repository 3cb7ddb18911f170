/*
 * Chooses between copying the desktop mode and building one from the back buffer with a refresh
 * rate of 60.
 */
#include "port/gpu/device_common.h"

namespace port::gpu {

HRESULT DeviceDisplayMode(const AdapterModel& adapter, bool windowed, uint32_t width,
                          uint32_t height, uint32_t format, DisplayMode* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = windowed ? adapter.desktop : DisplayMode{width, height, 60, format};
    return D3D_OK;
}

} // namespace port::gpu
