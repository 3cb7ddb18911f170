#pragma once
#include <cstdint>

// Clip event flags (clip actions, the sprite event mask, dispatch).
namespace VexClipEvent {
constexpr uint32_t kLoad = 0x1, kEnterFrame = 0x2, kUnload = 0x4, kMouseMove = 0x8,
                   kMouseDown = 0x10, kMouseUp = 0x20, kKeyDown = 0x40, kKeyUp = 0x80,
                   kData = 0x100, kInitialise = 0x200, kPress = 0x400, kRelease = 0x800,
                   kReleaseOutside = 0x1000, kRollOver = 0x2000, kRollOut = 0x4000,
                   kDragOver = 0x8000, kDragOut = 0x10000, kKeyPress = 0x20000;
// The events that put a clip into the input-clip table.
constexpr uint32_t kInputMask = 0x27CF8;
} // namespace VexClipEvent
