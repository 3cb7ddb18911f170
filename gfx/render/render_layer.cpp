#include "gfx/render/render_layer.h"

#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/effect/ett.h"
#include "gfx/effect/shader_records.h"
#include "gfx/library_statics.h"
#include "gfx/model/model.h"
#include "gfx/render/pcode_runner.h"
#include "gfx/render/render_method.h"
#include "gfx/texture/tar.h"

namespace QVGL {

void InstallRenderLayer() {
    ConstructLibraryStatics();
    DeviceHooks hooks{};
    // The built-in render methods choose their techniques once the device can be asked.
    hooks.created = [] { RenderMethod::PrepareAll(); };
    hooks.beforeReset = [] {
        ReleaseVertexShaders();
        ReleasePixelShaders();
    };
    hooks.afterReset = [] {
        RecreateVertexShaders();
        RecreatePixelShaders();
    };
    hooks.cachesReset = [] {
        TAR::ResetStageCaches();
        Runner::ResetCaches();
    };
    hooks.destroying = [] {
        RenderMethod::DestroyBuiltIns();
        ETT_ForgetCaps();
    };
    SetDeviceHooks(hooks);
    // Loaded objects make their render methods, models and textures through these kinds.
    SetObjectKindRegistration(&RegisterObjectKinds);
    // Render-state entries that are not PC extensions name the render-state functions.
    GeoPrimState::SetSetterDispatcher([](GeoPrimState* state, const TextEntry& entry) {
        GeoPrimStateSetFromText(state, entry.name, entry.valueCount ? entry.values[0] : nullptr);
    });
}

} // namespace QVGL
