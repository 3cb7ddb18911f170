/*
 * Runs the instant-replay panel, the natives scripts call for it, and the in-match menu's choices
 * of how the match goes on. Opening saves and changes settings, camera and input mode, and closing
 * restores them. In between, each Update steps the recording, turns the command bits of each slot
 * into a playback state, moves the free camera and writes the reply text that GuiGetReplayData
 * hands out. Devices and the match loop are reached through two tables of function pointers,
 * gInput and gControl, whose entries are tested for null before a call. Keys and scripts act on
 * one shared panel, so the later command wins.
 */
#include "frontend/natives/replay_natives.h"

#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "match/event_bus.h"
#include "match/match_setup.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "port/input/input_device.h"
#include "port/input/key_codes.h"
#include "pres/camera_control.h"
#include "pres/match_pres_services.h"
#include "pres/replay.h"
#include "scene/core/match_render.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace replay_natives_detail {

constexpr int kEventReplayOpened = 187;
constexpr int kEventReplayClosed = 188;
// Esc is not reported until this many core timer counts have passed since opening.
constexpr uint32_t kExitDelay = 50;
// Not part of kCameraCycle: the next-camera command never chooses it, and stepping on from it
// starts the cycle again at 5.
constexpr int kFreeCamera = 10;
// How close, in percent, a position must be to 0 or 100 to count as an end of the recording.
constexpr float kEnd = 0.0001f;
// 1.0 in 16.16 fixed point, the speed of normal playback.
constexpr int32_t kOne = 65536;
// 16-bit angle units: 182 is a degree.
constexpr int kDegree = 182;
constexpr int kTwoDegrees = 364;

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// ---- The default input: the keyboard and the core timer ---------------------------------------

int scanOf(int usage) {
    return port::keys::fromUsage(usage).scan;
}
// The panel reads the keyboard beside the input system, whose samples feed the menu's rows: with
// the shared reads, a key tapped while the replay played was seen here first, let go of by the
// window's next pump (one comes with every step of the match loop) and never reached the rows
// (Enter on a row, Up and Down after Rewind). Each of its two reads keeps its own account of
// taps instead, and leaves them to the samples.
port::input::KeyReader gCommandKeys, gCameraKeys;
// False when no keyboard is open or the read fails, and the callers then report no bits. If the
// slot still counts as connected, that looks like letting go of every key, so a speed key held
// until then stops the replay.
bool keyboardState(port::input::KeyReader& reader, uint8_t* keys) {
    using namespace port::input;
    return isOpen() && readKeyboard(reader, keys, kKeyboardStateBytes) == READ_OK;
}
void startKeyReaders() {
    port::input::startKeyReader(gCommandKeys);
    port::input::startKeyReader(gCameraKeys);
}
// A usage without a scan code reads as not pressed; the test also keeps the array from being
// indexed with it.
bool keyDown(const uint8_t* keys, int usage) {
    const int scan = scanOf(usage);
    return scan > 0 && (keys[scan] & 0x80) != 0;
}
// USB usages of the keys the panel reads.
constexpr int kUsageF2 = 59, kUsageF3 = 60, kUsageF4 = 61;
constexpr int kUsageQ = 20, kUsageW = 26, kUsageA = 4, kUsageS = 22, kUsageD = 7;
constexpr int kUsageMinus = 45, kUsageEquals = 46, kUsagePadMinus = 86, kUsagePadPlus = 87;

bool keyboardConnected(int slot) {
    return slot == 0 && port::input::isOpen();
}
// Gives the keys that are down now, not the presses: processSlot finds those by comparing with the
// tick before.
uint32_t keyboardBits(int slot) {
    uint8_t keys[port::input::kKeyboardStateBytes] = {};
    if (slot != 0 || !keyboardState(gCommandKeys, keys)) return 0;
    using namespace GuiReplayBits;
    const struct {
        int usage;
        uint32_t bit;
    } kKeys[] = {{kUsageF3, kNextCamera},
                 {kUsageS, kFastForward},
                 {kUsageD, kPlayStop},
                 {kUsageQ, kFastRewind},
                 {kUsageW, kSlowRewind},
                 {kUsageA, kSlowForward},
                 {port::keys::USAGE_ESCAPE, kExit},
                 {kUsageF4, kHide},
                 {kUsageF2, kSave}};
    uint32_t bits = 0;
    for (const auto& k : kKeys)
        if (keyDown(keys, k.usage)) bits |= k.bit;
    return bits;
}
uint32_t keyboardCameraKeys() {
    uint8_t keys[port::input::kKeyboardStateBytes] = {};
    if (!keyboardState(gCameraKeys, keys)) return 0;
    using namespace port::keys;
    uint32_t bits = 0;
    if (keyDown(keys, kUsageEquals) || keyDown(keys, kUsagePadPlus)) bits |= 1;
    if (keyDown(keys, kUsageMinus) || keyDown(keys, kUsagePadMinus)) bits |= 2;
    if (keyDown(keys, USAGE_LEFT)) bits |= 4;
    if (keyDown(keys, USAGE_RIGHT)) bits |= 8;
    if (keyDown(keys, USAGE_UP)) bits |= 16;
    if (keyDown(keys, USAGE_DOWN)) bits |= 32;
    return bits;
}
uint32_t coreTimer() {
    return TIMER_getcount();
}

// Leaves axis, zoomBits and mouse null, so by default the free camera is moved by the keys and the
// zoom natives alone.
GuiReplayInput defaultInput() {
    GuiReplayInput in;
    in.connected = &keyboardConnected;
    in.commandBits = &keyboardBits;
    in.cameraKeys = &keyboardCameraKeys;
    in.timerCount = &coreTimer;
    return in;
}
GuiReplayInput gInput = defaultInput();
GuiMatchControl gControl;

bool connected(int slot) {
    return gInput.connected && gInput.connected(slot);
}
// Exit timing subtracts two of these readings as unsigned numbers, which stays right when the
// counter wraps: 20 - 4294967286 is 30. Without a hook both readings are 0, so the delay never
// passes and Esc is not reported.
uint32_t timerCount() {
    return gInput.timerCount ? gInput.timerCount() : 0;
}
// Without a hook the position reads 0, which Update takes for the start of the recording, so a
// rewind is stopped at the end of its tick.
float positionPercent() {
    return gControl.positionPercent ? gControl.positionPercent() : 0.0f;
}

// The camera cycle of the next-camera command, and the cameras' names as text references (the
// form the camera choices of the options give them in).
const int kCameraCycle[] = {5, 2, 7, 1, 8};
// The number is read from behind the dollar sign, so scheme 5 gives 501. A scheme outside the
// table gives 0, for which buildReply sends an empty camera name.
int cameraTextId(int scheme) {
    const std::pair<int, const char*> kNames[] = {{8, "$500"}, {5, "$501"}, {2, "$502"},
                                                  {7, "$503"}, {1, "$504"}, {10, "$505"}};
    for (const auto& [s, reference] : kNames)
        if (s == scheme) return std::atoi(reference + 1);
    return 0;
}

// The separator goes in only when the text is not empty and does not already end in one. Name and
// value are escaped as copies, so the caller's strings stay as they were.
void appendPair(std::string& text, const char* name, const std::string& value) {
    SYSTEM::STRING n(name), v(value.c_str());
    EscapeResultValue(n);
    EscapeResultValue(v);
    if (!text.empty() && text.back() != '&') text += '&';
    text += n.c_str();
    text += '=';
    text += v.c_str();
}

// Values outside the zone pass unscaled: 49 gives 0, 50 gives 50.
int deadZone(int value) {
    return std::abs(value) < 50 ? 0 : value;
}

// The menu choices call this last, when their settings, periods or exit code are already set.
// Without the hook those changes stand and the menu is not closed.
void closeMenu() {
    if (gControl.closeInMatchMenu)
        gControl.closeInMatchMenu();
    else
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no in-match menu to close\n");
}

} // namespace replay_natives_detail

GuiReplayInput& GUI_replayInput() {
    return replay_natives_detail::gInput;
}
void GUI_resetReplayInput() {
    replay_natives_detail::gInput = replay_natives_detail::defaultInput();
}
GuiMatchControl& GUI_matchControl() {
    return replay_natives_detail::gControl;
}

GuiReplayPanel& GuiReplayPanel::Instance() {
    static GuiReplayPanel panel;
    return panel;
}

// Resets the object's fields only. What Open pushed or changed elsewhere (settings, camera, input
// mode) is put back by Close, not here.
void GuiReplayPanel::ResetForTests() {
    *this = GuiReplayPanel();
}

// Fast is 262144 and slow 16384, negative for a rewind; an unknown state gives 0. The slow rewind
// depends on the position, so its result holds only for the moment of the call: a held key asks
// again each tick and drops from -65536 to -16384 once the position has left 100.
int32_t GuiReplayPanel::speedOf(int state) const {
    using namespace replay_natives_detail;
    switch (state) {
    case REPLAYSPEED_FAST_REWIND:
        return -4 * kOne;
    case REPLAYSPEED_SLOW_REWIND:
        // From the very end a slow rewind runs at full speed.
        return std::fabs(positionPercent() - 100.0f) <= kEnd ? -kOne : -kOne / 4;
    case REPLAYSPEED_PLAYING:
        return kOne;
    case REPLAYSPEED_SLOW_FORWARD:
        return kOne / 4;
    case REPLAYSPEED_FAST_FORWARD:
        return 4 * kOne;
    default:
        return 0;
    }
}

// Runs every tick while a speed key is held, so the hook gets the same speed again and again.
void GuiReplayPanel::SetState(int state) {
    using namespace replay_natives_detail;
    speedState_ = state;
    speed_ = speedOf(state);
    if (gControl.setReplaySpeed) gControl.setReplaySpeed(speed_);
}

// The scheme is remembered as well as set, because NextCamera finds its place in the cycle from
// replayCamera_.
void GuiReplayPanel::SetCamera(int scheme) {
    replayCamera_ = scheme;
    CAMERA_setScheme(scheme);
}

// After 8 the index wraps round to 5. A camera that is not in the cycle matches nothing and keeps
// the preset first entry.
void GuiReplayPanel::NextCamera() {
    using namespace replay_natives_detail;
    int next = kCameraCycle[0];
    const int n = int(sizeof kCameraCycle / sizeof kCameraCycle[0]);
    for (int i = 0; i < n; ++i)
        if (kCameraCycle[i] == replayCamera_) next = kCameraCycle[(i + 1) % n];
    SetCamera(next);
}

// Example: a time of 4500 is 75 seconds and gives "01:15".
void GuiReplayPanel::buildTime() {
    using namespace replay_natives_detail;
    // Replay time runs at 60 a second.
    const int time = int(REPLAY_getTime());
    char clock[16], percent[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", time / 3600, (time / 60) % 60);
    std::snprintf(percent, sizeof percent, "%.1f", double(positionPercent()));
    timeText_.clear();
    appendPair(timeText_, "time", clock);
    appendPair(timeText_, "percent", percent);
}

// Joins the texts that buildTime and freeCamera left, so both must be up to date; their pairs are
// already escaped. The two "down" arguments tell whether the key is held now, unlike "save" and
// "exit", which are requests.
void GuiReplayPanel::buildReply(uint32_t cameraDown, uint32_t saveDown) {
    using namespace replay_natives_detail;
    LanguageManager* language = LANG_getManager();
    const int textId = cameraTextId(CAMERA_getScheme());
    const SYSTEM::STRING camera = language && textId ? language->getText(textId) : SYSTEM::STRING();
    reply_ = "rtype=obj&" + timeText_ + "&" + cameraText_;
    appendPair(reply_, "camera", camera.c_str());
    appendPair(reply_, "camera_down", cameraDown ? "1" : "0");
    appendPair(reply_, "save_down", saveDown ? "1" : "0");
    appendPair(reply_, "replay_speed", std::to_string(speedState_));
    appendPair(reply_, "hide_panel", hidden_ ? "1" : "0");
    appendPair(reply_, "exit", exitRequested_ ? "1" : "0");
    appendPair(reply_, "save", saveRequested_ ? "1" : "0");
    // A save request shows in one reply only, while the exit request stays at 1 until the panel is
    // opened again.
    saveRequested_ = false;
}

// A second call on an open panel must do nothing: it would push the settings twice and overwrite
// the saved scheme and input mode with the panel's own.
void GuiReplayPanel::Open() {
    using namespace replay_natives_detail;
    if (active_) return;
    db().PushInt("USERINTERRUPT_STARTONLY", 1);
    db().PushInt("OPTIONS/VISUALINDICATORS", 0);
    RM_showOverlays();
    speedState_ = REPLAYSPEED_STOPPED;
    speed_ = 0;
    if (gControl.setReplaySpeed) gControl.setReplaySpeed(0);
    CAMERA_push();
    savedScheme_ = replayCamera_ = CAMERA_getScheme();
    if (gControl.startReplay) gControl.startReplay();
    // Short of the end on purpose of the end check: at 100, Update would stop Play in the very
    // tick it was pressed.
    if (gControl.seekPercent) gControl.seekPercent(99.0f);
    pausedByPanel_ = false;
    // A match that was already paused is left alone, and the flag stays false so that Close does
    // not resume it.
    if (!(gControl.paused && gControl.paused())) {
        if (gControl.pause) gControl.pause();
        pausedByPanel_ = true;
    }
    hidden_ = false;
    exitRequested_ = false;
    active_ = true;
    savedInputMode_ = INPUTSYS_command(INPUTCMD_GET_RECORD_MODE, 0);
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, 0);
    // With the flags cleared, a key still held from before the opening counts as a new press on
    // the first tick.
    for (uint32_t& flags : controllerFlags_)
        flags = 0;
    startKeyReaders();
    // Update rebuilds this text only while the replay moves, and the panel opens stopped, so the
    // first replies rely on this call. It comes after the seek to show the new position.
    buildTime();
    cameraText_.clear();
    appendPair(cameraText_, "zoom", "0");
    appendPair(cameraText_, "xrot", "0");
    appendPair(cameraText_, "yrot", "0");
    openTime_ = timerCount();
}

// The test for an open panel keeps the camera and the two settings from being popped more often
// than Open pushed them.
void GuiReplayPanel::Close() {
    using namespace replay_natives_detail;
    if (!active_) return;
    if (gControl.stopReplay) gControl.stopReplay();
    CAMERA_pop();
    CAMERA_setScheme(savedScheme_);
    active_ = false;
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, savedInputMode_);
    db().Pop("USERINTERRUPT_STARTONLY");
    db().Pop("OPTIONS/VISUALINDICATORS");
    // While saved highlights are playing, closing sets exit code 3 and leaves here: the unpause,
    // the overlays and the closed event below are skipped.
    if (db().GetIntDefault("PLAYING_SAVED_HIGHLIGHTS", 0) != 0) {
        if (gControl.setExitCode) gControl.setExitCode(3);
        std::free(highlightsBuffer_);
        highlightsBuffer_ = nullptr;
        return;
    }
    if (pausedByPanel_ && gControl.unpause) gControl.unpause();
    if (gControl.slowMachine && gControl.slowMachine() && gControl.inMatchMenuOpen &&
        gControl.inMatchMenuOpen())
        RM_hideOverlays();
    MatchEventBus::Fire(kEventReplayClosed);
}

// Speed keys act while held, and the order of the tests decides between several: fast rewind, slow
// rewind, slow forward, fast forward. With none held, letting one go stops the replay. Play/stop
// acts on the press alone and toggles.
void GuiReplayPanel::processSlot(int slot, uint32_t bits) {
    using namespace replay_natives_detail;
    using namespace GuiReplayBits;
    const uint32_t before = controllerFlags_[slot];
    // Going from fast rewind (0x8) to fast forward (0x2) within a tick gives pressed 0x2 and
    // released 0x8; the held key is tested first, so the release does not stop the replay.
    const uint32_t pressed = bits & ~before, released = before & ~bits;
    const bool playing = speedState_ == REPLAYSPEED_PLAYING;
    if (bits & kFastRewind)
        SetState(REPLAYSPEED_FAST_REWIND);
    else if (bits & kSlowRewind)
        SetState(REPLAYSPEED_SLOW_REWIND);
    else if (bits & kSlowForward)
        SetState(REPLAYSPEED_SLOW_FORWARD);
    else if (bits & kFastForward)
        SetState(REPLAYSPEED_FAST_FORWARD);
    else if ((released & (kFastRewind | kFastForward | kSlowRewind | kSlowForward)) ||
             ((pressed & kPlayStop) && playing))
        SetState(REPLAYSPEED_STOPPED);
    else if (pressed & kPlayStop)
        SetState(REPLAYSPEED_PLAYING);
    if (pressed & kNextCamera) NextCamera();
    if (pressed & kHide) hidden_ = !hidden_;
    // Esc reaches the panel only once it has been open a moment (the key that opened the menu
    // may still be down).
    if ((pressed & kExit) && timerCount() - openTime_ >= kExitDelay) exitRequested_ = true;
    // Only slot 0 can ask for a save, though "save_down" in the reply is gathered from all
    // connected slots.
    if (slot == 0 && (pressed & kSave)) saveRequested_ = true;
    // Stored after the comparisons above. An Esc pressed before the delay has passed is recorded
    // too, so it is not reported later: it must be let go and pressed again.
    controllerFlags_[slot] = bits;
}

// No movement must leave the scheme alone, or a tick without input would replace the chosen replay
// camera with the free one. The switch comes before the nudge.
void GuiReplayPanel::moveCamera(int horizontal, int vertical, int zoom) {
    using namespace replay_natives_detail;
    if (horizontal == 0 && vertical == 0 && zoom == 0) return;
    if (CAMERA_getScheme() != kFreeCamera) SetCamera(kFreeCamera);
    CAMERA_nudgeOrbit(horizontal, vertical, zoom);
}

void GuiReplayPanel::freeCamera() {
    using namespace replay_natives_detail;
    int horizontal = 0, vertical = 0, zoom = 0;
    int x = 0, y = 0, width = 0, height = 0;
    unsigned buttons = 0;
    // The size test ignores a pointer without a usable screen. On a screen 1000 high, rows from
    // 779 down belong to the visible panel.
    if (gInput.mouse && gInput.mouse(&x, &y, &buttons, &width, &height) && width > 0 &&
        height > 0) {
        // The panel's own strip at the bottom of the screen is not the camera's.
        const bool onPanel = !hidden_ && float(y) > float(height) * (1.0f - 0.22135417f);
        // Measured from the centre of the screen, so a held button keeps the camera moving while
        // the pointer rests off centre. With the left button, 100 to the right gives a horizontal
        // -202; with the right button, 100 below gives 200 >> 3 = 25 and a zoom of 56.
        const int dx = x - width / 2, dy = y - height / 2;
        if (!onPanel && (buttons & 1)) {
            horizontal = int(-float(dx) * 2.022716f);
            vertical = int(-4.0f * float(dy) * 2.022716f);
        }
        if (!onPanel && (buttons & 2)) zoom = int(float((2 * dy) >> 3) * 2.2755556f);
    }
    uint32_t keys = gInput.cameraKeys ? gInput.cameraKeys() : 0;
    // While the panel shows its rows, Up and Down move between them: held for a press, they
    // would also swing the free camera off the play (into the stands, under the pitch). Left and
    // Right, which the rows do not use, still turn it; with the panel hidden all four fly it.
    if (!hidden_) keys &= ~uint32_t(16 | 32);
    // Key and native zoom are joined by "or", so both together still move one degree a tick.
    if ((keys & 1) || zoomState_ == 1) zoom -= kDegree;
    if ((keys & 2) || zoomState_ == 2) zoom += kDegree;
    if (keys & 4) horizontal -= kTwoDegrees;
    if (keys & 8) horizontal += kTwoDegrees;
    if (keys & 16) vertical += kTwoDegrees;
    if (keys & 32) vertical -= kTwoDegrees;
    moveCamera(horizontal, vertical, zoom);
    int padHorizontal = 0, padVertical = 0, padZoom = 0;
    // All connected controllers add up. An axis at 255 is 128 from rest and gives 291; at 170 it
    // is 43 from rest, inside the dead zone, and gives 0.
    for (int slot = 0; slot < 8; ++slot) {
        if (!connected(slot)) continue;
        auto axis = [&](int a) { return gInput.axis ? deadZone(gInput.axis(slot, a) - 127) : 0; };
        padHorizontal += int(float(axis(2)) * 2.2755556f);
        padVertical += int(float(axis(3)) * 2.2755556f);
        padZoom += int(float(axis(1)) * 1.8204445f);
        const uint32_t zoomBits = gInput.zoomBits ? gInput.zoomBits(slot) : 0;
        if (zoomBits & 2) padZoom += kDegree;
        if (zoomBits & 1) padZoom -= kDegree;
    }
    moveCamera(padHorizontal, padVertical, padZoom);
    // The reply carries the controllers' sums alone, without the movement from pointer, keys or
    // zoom natives.
    cameraText_.clear();
    appendPair(cameraText_, "zoom", std::to_string(padZoom));
    appendPair(cameraText_, "xrot", std::to_string(padHorizontal));
    appendPair(cameraText_, "yrot", std::to_string(padVertical));
}

// The step comes first, so the time and position read below are those after it, and the speed
// chosen from the input applies from the next tick's step. The free camera must run before the
// reply is built, which includes its text.
void GuiReplayPanel::Update() {
    using namespace replay_natives_detail;
    if (!active_) return;
    if (gControl.stepReplay) gControl.stepReplay();
    uint32_t cameraDown = 0, saveDown = 0;
    for (int slot = 0; slot < 8; ++slot) {
        if (!connected(slot)) continue;
        const uint32_t bits = gInput.commandBits ? gInput.commandBits(slot) : 0;
        processSlot(slot, bits);
        cameraDown |= bits & GuiReplayBits::kNextCamera;
        saveDown |= bits & GuiReplayBits::kSave;
    }
    freeCamera();
    CAMERA_update(1.0f / 60.0f);
    if (speedState_ != REPLAYSPEED_STOPPED) buildTime();
    buildReply(cameraDown, saveDown);
    // The recording's ends stop the replay.
    const float at = positionPercent();
    // States are ordered around stopped (2): 3 to 5 run forward, 0 and 1 backward. The direction
    // is tested so that Play can leave 0 and a rewind can leave 100. As the reply is already
    // built, a stop made here shows in the next one.
    const bool forward = speedState_ >= REPLAYSPEED_PLAYING;
    const bool backward = speedState_ <= REPLAYSPEED_SLOW_REWIND;
    if ((forward && std::fabs(at - 100.0f) <= kEnd) || (backward && std::fabs(at) <= kEnd))
        SetState(REPLAYSPEED_STOPPED);
}

// ---- Natives ------------------------------------------------------------------------------------

void GuiEnterReplay() {
    // The event goes out before Open changes anything. Testing here as well as in Open keeps it
    // from being fired for a panel that is already open.
    GuiReplayPanel& panel = GuiReplayPanel::Instance();
    if (panel.Active()) return;
    MatchEventBus::Fire(replay_natives_detail::kEventReplayOpened);
    panel.Open();
}
// An exit request in the reply closes nothing by itself; this call does.
void GuiExitReplay() {
    GuiReplayPanel::Instance().Close();
}
// Tells whether enough is recorded to replay, not whether the panel is open: 5 frames give 0, 6
// give 1.
int GuiIsReplayActive() {
    return REPLAY_getRecordedFrames() > 5 ? 1 : 0;
}
int GuiSaveReplayEnabled() {
    return replay_natives_detail::db().GetIntDefault("PLAYING_SAVED_HIGHLIGHTS", 0) == 0 ? 1 : 0;
}
// A state set by a native lasts until another command or an end of the recording, as no key has to
// be held for it.
void GuiReplayPlay() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_PLAYING);
}
void GuiReplayStop() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_STOPPED);
}
void GuiReplayFF() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_FAST_FORWARD);
}
void GuiReplayFR() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_FAST_REWIND);
}
void GuiReplaySR() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_SLOW_REWIND);
}
void GuiReplaySF() {
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_SLOW_FORWARD);
}
void GuiResetReplay() {
    if (replay_natives_detail::gControl.seekPercent) replay_natives_detail::gControl.seekPercent(0);
    GuiReplayPanel::Instance().SetState(REPLAYSPEED_STOPPED);
}
void GuiSetReplayCamera(int scheme) {
    GuiReplayPanel::Instance().SetCamera(scheme);
}
void GuiSetNextReplayCam() {
    GuiReplayPanel::Instance().NextCamera();
}
// The zoom goes on by a degree every tick until GuiReplayEndZoom.
void GuiReplayZoomIn() {
    GuiReplayPanel::Instance().SetZoom(1);
}
void GuiReplayZoomOut() {
    GuiReplayPanel::Instance().SetZoom(2);
}
void GuiReplayEndZoom() {
    GuiReplayPanel::Instance().SetZoom(0);
}
void GuiHideReplay() {
    GuiReplayPanel::Instance().SetHidden(true);
}
void GuiShowReplay() {
    GuiReplayPanel::Instance().SetHidden(false);
}
// Only marks the request; the next Update of the open panel reports it.
void GuiSaveReplay() {
    GuiReplayPanel::Instance().RequestSave();
}
// Points into the panel's own string: it holds until the next Update rebuilds the text, so a
// caller that keeps it must copy it.
const char* GuiGetReplayData() {
    return GuiReplayPanel::Instance().Reply().c_str();
}

void GuiSetExtraTime() {
    replay_natives_detail::db().SetInt("TIEMODE", 1);
    AI::MATCH_initPeriods(3);
    replay_natives_detail::closeMenu();
}
void GuiSetShootout() {
    AI::MATCH_setCurrentPeriod(4);
    AI::MATCH_initPeriods(2);
    replay_natives_detail::closeMenu();
}
void GuiSetRematch() {
    if (replay_natives_detail::gControl.setExitCode) replay_natives_detail::gControl.setExitCode(6);
    replay_natives_detail::closeMenu();
}
void GuiSetContinue() {
    if (replay_natives_detail::gControl.setExitCode) replay_natives_detail::gControl.setExitCode(2);
    replay_natives_detail::closeMenu();
}
int GuiGetHalf() {
    return AI::MATCH_currentPeriodIndex();
}
