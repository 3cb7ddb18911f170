// The input port: keyboard, mouse and game controllers with their rumble, in the terms of the
// device input layer (numbered devices, fixed state formats). With a display the devices are
// SDL2's; headless they are scripted devices that tests and soak runs feed.
#pragma once
#include <cstdint>
#include <string>

namespace port::input {

// Device type byte.
enum : uint8_t {
    DEVTYPE_MOUSE = 2,
    DEVTYPE_KEYBOARD = 3,
    DEVTYPE_GAMEPAD = 4,
};
// Device subtype of a wheel.
enum : uint8_t { DEVSUBTYPE_WHEEL = 6 };

// State formats (little-endian, packed).
constexpr int kKeyboardStateBytes = 256; // one byte per key state index, 0x80 = down
constexpr int kMouseStateBytes = 16;     // int32 x, y, z; four button bytes (0x80 = down)
constexpr int kPadStateBytes = 80; // int32 x, y, z, rx, ry, rz, slider 0, 1; four hats (hundredths
                                   // of a degree, 0xFFFFFFFF centred); 32 button bytes
// Axis values of a game controller run from 0 to 65535, 32767 at rest.
constexpr int32_t kAxisMax = 65535;

struct DeviceDesc {
    uint8_t type = 0;
    uint8_t subtype = 0;
    bool forceFeedback = false;
    uint32_t axes = 0;    // bit n: the int32 at byte 4n of the pad state is present
    uint32_t buttons = 0; // bit n: button n
    int buttonCount = 0;
    uint32_t hats = 0; // bits 0-3
    std::string instanceName;
    std::string productName;
};

// Starts the devices (SDL game controllers and joysticks unless headless); device 0 is the
// system mouse and device 1 the system keyboard, controllers follow. False when the input
// system cannot be started (the port then offers the keyboard and mouse of the window alone).
bool open(bool headless);
void close();
bool isOpen();
bool isHeadless();

int deviceCount();
// False for an index out of range.
bool describe(int device, DeviceDesc* out);

enum ReadResult : int {
    READ_OK = 0,
    READ_LOST = 1,   // the device was lost or is not acquired: acquire and try again
    READ_FAILED = 2, // no state (unplugged, bad index, buffer too small)
};
// Reads the device's state in its format into buffer (size bytes at least the format's).
ReadResult readState(int device, uint8_t* buffer, int size);
// A key that went down since the last pump of the window's events. The keyboard's reads report
// it down until the first pump after one of them has seen it, even when it went up again before
// any read: a tap shorter than the time between two samples of the input is not lost.
void keyWentDown(int scan);
// The same for a mouse button (0 left, 1 right, 2 middle) that went down: a click quicker than
// the time between two samples is not lost either.
void mouseButtonWentDown(int button);
// The buttons (bit n = button n) that went down since the last pump; the read marks them seen.
unsigned mouseButtonsWentDown();
// Called as each pump of the window's events begins: the keys and buttons that went down and
// have since been read are let go of.
void eventsPumped();
// A reader of the keyboard of its own beside the input system's samples (a screen that reads
// keys itself, as the replay panel does). The window is pumped between any two reads, so a tap
// that one reader saw is let go of before another reads: a tap read by such a reader first never
// reached the menus. It keeps its own account of the taps instead: each tap reads down to it
// once, however the pumps and the other reads fall, and its reads leave the taps the samples
// have yet to see where they are.
struct KeyReader {
    uint32_t seen[kKeyboardStateBytes] = {};
};
// From now on: the taps made before are not reported to the reader.
void startKeyReader(KeyReader& reader);
// The keyboard's state as readState gives it, with the taps the reader has not been told of yet
// in place of the shared ones (which it leaves unseen).
ReadResult readKeyboard(KeyReader& reader, uint8_t* buffer, int size);
// Takes the device again after a loss; false when it is gone.
bool acquire(int device);
// Lets the device go (the next read reports READ_LOST).
void unacquire(int device);

// Force feedback: rumble with low and high frequency strengths 0-65535 for ms (0xFFFFFFFF
// until stopped); the device gain (0-10000) scales both. False when the device cannot rumble.
bool rumble(int device, uint16_t low, uint16_t high, uint32_t ms);
bool stopRumble(int device);
bool setGain(int device, int gain);
int gain(int device);
bool setAutocenter(int device, bool on);

// The scripted devices. Headless only; every call is ignored with a display.
namespace script {
// Adds a controller; returns its device index (-1 when the table is full).
int addPad(const char* name, bool forceFeedback);
// Sets a controller's whole state (kPadStateBytes).
void setPad(int device, const uint8_t* state);
void setPadButton(int device, int button, bool down);
void setPadAxis(int device, int axis, int32_t value);
// Key state by key state index (set-1 scan code, 0x80 added for extended keys).
void setKey(int scan, bool down);
// Mouse movement (relative) and buttons (bit n = button n).
void moveMouse(int dx, int dy, int dz, unsigned buttons);
// The next n reads of the device report READ_LOST; with acquireFails the device cannot be taken
// again either (so the read fails).
void loseDevice(int device, int reads, bool acquireFails);
// Plugged in or not: a pad that is not attached fails its reads.
void setAttached(int device, bool attached);
// The last rumble asked of a device (after the device gain): strengths and duration.
struct Rumble {
    uint16_t low = 0, high = 0;
    uint32_t ms = 0;
    bool autocenter = false;
};
Rumble lastRumble(int device);
} // namespace script

} // namespace port::input
