// The input event being handled, as the Key object reads it, and the two analog sticks.
//
// Event word: bits 0-1 the kind (1 key, 0 pointer move); for a key, bits 2-9 the controller
// field, bits 10-16 the state (0 pressed, 1 released) and bits 17-31 the key code; for a pointer
// move, bits 2-16 y and bits 17-31 x.
#pragma once
#include <cstdint>

namespace VexInput {
constexpr int kAnalogStick1 = 501;
constexpr int kAnalogStick2 = 502;

inline uint32_t KeyWord(int keyCode, int state, int controller) {
    return (static_cast<uint32_t>(keyCode) << 17) | ((static_cast<uint32_t>(state) & 0x7F) << 10) |
           ((static_cast<uint32_t>(controller) & 0xFF) << 2) | 1u;
}
inline uint32_t MoveWord(int x, int y) {
    return ((static_cast<uint32_t>(x) & 0x7FFF) << 17) | ((static_cast<uint32_t>(y) & 0x7FFF) << 2);
}
inline int KeyCode(uint32_t word) {
    return static_cast<int>(word >> 17);
}
inline int State(uint32_t word) {
    return static_cast<int>((word >> 10) & 0x7F);
}
inline int Controller(uint32_t word) {
    return static_cast<int>((word >> 2) & 0xFF);
}

// The word made current while queued work runs (0 at start); the Key object reads it.
uint32_t CurrentEvent();
void SetCurrentEvent(uint32_t word);
// The host's operation for the sticks (they start at 0).
void SetAnalogStick(int keyCode, float x, float y);
void AnalogStick(int keyCode, float* x, float* y);
// Back to the start state (runtime start and shutdown).
void Reset();
} // namespace VexInput
