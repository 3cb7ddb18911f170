// The UI host's lifecycle and frame: start-up for the front end or for the match's loading screen,
// the per-frame update (input, delayed opens, movie loads, the runtime's step), the drawing of the
// UI stage at the window's size, shut-down, the mouse state and the random-input tester.
#pragma once

class VexDrawHost;

namespace GUI {
// The frames of its own the host presented (loading screens, the front end) since last asked.
int takeOwnFramesPresented();
// True between init and shutdown.
bool isRunning();
// The runtime's step of the last update in milliseconds, and the step update(-1) takes.
int lastUpdateStep();
int flashUpdateTime();
// The stage offsets of the last drawn frame (the input driver and custom controls read them).
float stageOffsetX();
float stageOffsetY();
void enableMouse(bool on);
void setShowMouseOnClient(bool on);
bool showMouseOnClient();
// Where the stage of an "OPTIONS/WIDESCREEN" value lands on a screen of the size given: scale and
// offsets as the draw host takes them.
struct StagePlacement {
    int stageWidth, stageHeight;
    float scaleX, scaleY, offsetX, offsetY;
};
StagePlacement stagePlacement(int widescreen, float screenWidth, float screenHeight);
// The screen size the stage is drawn on: the display's, else 640 x 480; tests and benchmarks that
// draw on a device of their own give its size (0 x 0: back to the display's).
void setScreenSizeForTests(float width, float height);
// Back to program start (tests).
void resetHostFrame();
// Real input pauses the random-input tester for 90 updates (the update does it when the input
// driver queued an event).
void gremlinsHeardInput();
} // namespace GUI

// The native that sets the step update(-1) takes.
void GuiSetFlashUpdateTime(int milliseconds);
