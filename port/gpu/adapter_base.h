// The adapter queries answered from an adapter model, shared by both back ends.
#pragma once
#include "port/gpu/adapter_model.h"
#include "port/gpu/gpu_device.h"

namespace port::gpu {

// A reference-counted base that must be created with new, since the last Release deletes it.
// Device creation is left to the derived back ends.
class AdapterBase : public Direct3D {
  public:
    // Keeps a reference and makes no copy: the model must outlive the adapter, and a temporary
    // must not be passed. Later changes to the model show in the next answer.
    explicit AdapterBase(const AdapterModel& model) : model_(model) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override;

    uint32_t GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) override;
    uint32_t GetAdapterModeCount(uint32_t adapter) override;
    HRESULT EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) override;
    HRESULT GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
    HRESULT CheckDeviceType(uint32_t adapter, DevType type, Format displayFormat,
                            Format backBufferFormat, int32_t windowed) override;
    HRESULT CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                              ResourceType rtype, Format format) override;
    HRESULT CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                   Format targetFormat, Format depthFormat) override;
    HRESULT GetDeviceCaps(uint32_t adapter, DevType type, Caps* caps) override;

    const AdapterModel& model() const { return model_; }

  protected:
    const AdapterModel& model_;
    // The creator holds the first reference without calling AddRef. One AddRef makes it 2, and two
    // Releases then destroy the object.
    uint32_t refs_ = 1;
};

} // namespace port::gpu
