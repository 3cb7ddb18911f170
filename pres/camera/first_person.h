// Two views that replace the shot-driven camera after its step: the first-person view out of
// the eyes of the human-controlled ball carrier ("FPS_VIEW/FPS_MODE"), steered by his stick, and
// the free camera of scheme 10, flown with keyboard and mouse while the simulation is held.
#pragma once
#include <cstdint>

struct CameraView;
namespace AI {
struct MatchPlayer;
}

// Whether the view is the player's own this update; its yaw and pitch (radians).
struct FirstPersonState {
    uint8_t active;
    float yaw;
    float pitch;
};
FirstPersonState& CAMERA_firstPersonState();
// Each camera update while the mode is on: replaces the view when a human ball carrier plays.
void CAMERA_firstPersonView(CameraView* view);
// The ball went to a new owner: the look starts toward the ball (in play) or the goal attacked.
void CAMERA_resetFirstPerson(const AI::MatchPlayer* newOwner);
// Each camera update in scheme 10: flies the view in place.
void CAMERA_freeCamera(CameraView* view);

// The keyboard and mouse as the free camera reads them (port/input's system mouse and keyboard).
class KeyMouseDevice {
  public:
    enum Button : uint32_t {
        BUTTON_SELECT = 0x1, // Return or Space
        BUTTON_BACK = 0x2,   // B, C, Escape or Backspace
        BUTTON_SHIFT = 0x4,  // right mouse button or Shift
        BUTTON_CTRL = 0x8,
        BUTTON_Z = 0x10,
        BUTTON_X = 0x20,
        BUTTON_MOUSE_LEFT = 0x40,
        BUTTON_MOUSE_RIGHT = 0x80,
        BUTTON_LEFT = 0x400,  // left arrow or A
        BUTTON_RIGHT = 0x800, // right arrow or D
        BUTTON_DOWN = 0x1000, // down arrow or W
        BUTTON_UP = 0x2000,   // up arrow or S
        BUTTON_DIGIT_0 = 0x8000,
    };
    // Samples keys and mouse: steps zeroed, then read from the system devices.
    void Poll();
    uint32_t Buttons() const { return buttons_; }
    int MouseDX() const { return dx_; }
    int MouseDY() const { return dy_; }
    int ArrowX() const;
    int ArrowY() const;
    int KeyQ() const { return keys_[0x10] ? 255 : 0; }
    int KeyE() const { return keys_[0x12] ? 255 : 0; }

  private:
    bool Key(int scan) const { return keys_[scan] != 0; }
    uint8_t keys_[256] = {};
    uint32_t buttons_ = 0;
    int dx_ = 0, dy_ = 0;
};
KeyMouseDevice& CAMERA_keyMouse();
