// The instant-replay panel and the in-match menu's choices of how a match goes on.
//
// The panel pauses the match, steps the recording forwards and backwards at six speeds, picks the
// replay camera and moves a free camera, and once a tick writes its state as a reply text that
// the replay screen's script reads ("GuiGetReplayData"); closing it puts everything back. Its
// controls arrive as command bits per controller slot (0 the keyboard, 1-7 the controllers):
#pragma once
#include <cstdint>
#include <string>

namespace GuiReplayBits {
constexpr uint32_t kNextCamera = 0x1, kFastForward = 0x2, kPlayStop = 0x4, kFastRewind = 0x8,
                   kSlowRewind = 0x10, kSlowForward = 0x20, kExit = 0x100, kHide = 0x200,
                   kSave = 0x400;
} // namespace GuiReplayBits

// Playback states.
enum GuiReplaySpeed : int {
    REPLAYSPEED_FAST_REWIND = 0,
    REPLAYSPEED_SLOW_REWIND = 1,
    REPLAYSPEED_STOPPED = 2,
    REPLAYSPEED_PLAYING = 3,
    REPLAYSPEED_SLOW_FORWARD = 4,
    REPLAYSPEED_FAST_FORWARD = 5,
};

// What the panel reads each tick. The default reads the keyboard (F3, s, d, q, w, a, Esc, F4, F2;
// "=" or "+", "-" and the arrows for the free camera: Up and Down only while the panel is hidden,
// as they move between its rows while it shows) and the core timer; a null entry reads as
// nothing connected or pressed.
struct GuiReplayInput {
    bool (*connected)(int slot) = nullptr;
    uint32_t (*commandBits)(int slot) = nullptr;
    // Axis 1-3 of a controller slot, 0..255 with 127 at rest; its zoom bits (bit 0 out, bit 1 in).
    int (*axis)(int slot, int axis) = nullptr;
    uint32_t (*zoomBits)(int slot) = nullptr;
    // The free camera's keys: bit 0 zoom in, 1 zoom out, 2 left, 3 right, 4 up, 5 down.
    uint32_t (*cameraKeys)() = nullptr;
    // The pointer relative to the screen and its buttons (bit 0 left, bit 1 right); false: none.
    bool (*mouse)(int* x, int* y, unsigned* buttons, int* width, int* height) = nullptr;
    uint32_t (*timerCount)() = nullptr;
};
GuiReplayInput& GUI_replayInput();
void GUI_resetReplayInput();

// What the panel and the choices ask of the match loop above the front end, installed by it.
struct GuiMatchControl {
    void (*setReplaySpeed)(int32_t speed16) = nullptr; // 16.16 frames per tick
    float (*positionPercent)() = nullptr;
    void (*seekPercent)(float percent) = nullptr;
    void (*startReplay)() = nullptr; // playback from the end of the recording
    void (*stopReplay)() = nullptr;  // back to the live scene
    void (*stepReplay)() = nullptr;  // one tick at the current speed
    bool (*paused)() = nullptr;
    void (*pause)() = nullptr;
    void (*unpause)() = nullptr;
    void (*setExitCode)(int code) = nullptr;
    void (*closeInMatchMenu)() = nullptr;
    bool (*inMatchMenuOpen)() = nullptr;
    bool (*slowMachine)() = nullptr;
};
GuiMatchControl& GUI_matchControl();

class GuiReplayPanel {
  public:
    static GuiReplayPanel& Instance();
    // The match loop's calls.
    static void update() { Instance().Update(); }
    static void open() { Instance().Open(); }

    void Open();
    void Close();
    void Update();
    void SetState(int state);
    void NextCamera();
    void SetCamera(int scheme);

    bool Active() const { return active_; }
    int State() const { return speedState_; }
    int32_t Speed() const { return speed_; }
    int ReplayCamera() const { return replayCamera_; }
    const std::string& Reply() const { return reply_; }
    void SetHidden(bool hidden) { hidden_ = hidden; }
    void RequestSave() { saveRequested_ = true; }
    void SetZoom(int zoom) { zoomState_ = zoom; }
    // Back to a closed panel (tests).
    void ResetForTests();

  private:
    void processSlot(int slot, uint32_t bits);
    void freeCamera();
    void moveCamera(int horizontal, int vertical, int zoom);
    void buildTime();
    void buildReply(uint32_t cameraDown, uint32_t saveDown);
    int32_t speedOf(int state) const;

    std::string reply_, timeText_, cameraText_;
    uint32_t controllerFlags_[8] = {};
    bool active_ = false;
    int speedState_ = REPLAYSPEED_STOPPED;
    int32_t speed_ = 0;
    int savedScheme_ = 5;
    int replayCamera_ = 5;
    bool hidden_ = false;
    bool exitRequested_ = false;
    bool pausedByPanel_ = false;
    int savedInputMode_ = 0;
    void* highlightsBuffer_ = nullptr;
    bool saveRequested_ = false;
    int zoomState_ = 0;
    uint32_t openTime_ = 0;
};

// The natives of the replay screen and the in-match menu's choices.
void GuiEnterReplay();
void GuiExitReplay();
int GuiIsReplayActive();
int GuiSaveReplayEnabled();
void GuiReplayPlay();
void GuiReplayStop();
void GuiReplayFF();
void GuiReplayFR();
void GuiReplaySR();
void GuiReplaySF();
void GuiResetReplay();
void GuiSetReplayCamera(int scheme);
void GuiSetNextReplayCam();
void GuiReplayZoomIn();
void GuiReplayZoomOut();
void GuiReplayEndZoom();
void GuiHideReplay();
void GuiShowReplay();
void GuiSaveReplay();
const char* GuiGetReplayData();
void GuiSetExtraTime();
void GuiSetShootout();
void GuiSetRematch();
void GuiSetContinue();
int GuiGetHalf();
