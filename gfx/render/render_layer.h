// Joins the render methods, effects, shaders and textures to the display's device: what they
// make when the device is created, give back around a reset and end with the display.
#pragma once

namespace QVGL {

// Installs the display's device hooks and the render-state text functions. Call once before
// the display is created (start-up, and tests that draw through render methods).
void InstallRenderLayer();

} // namespace QVGL
