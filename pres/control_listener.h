// The presentation's listener for the match events that steer play: user interrupts (skip or
// pause), the in-match menu's hold, replay camera save and restore, post and crossbar
// highlights, and the signals presentation scripts wait for. Also the small helpers kept beside
// it (rounded intensity, banner texts).
#pragma once
#include "system/string.h"

#include <cstdint>

namespace PRES {

// A presentation channel: a ring of queued scripts and the running step's counters.
struct ScriptChannel {
    int32_t active;
    int32_t skipRequest;
    int32_t stepIndex;
    int32_t queued;
    int32_t head;
    int32_t queue[10]; // script numbers, a ring from head
    int32_t stepTicks; // calls of the running step so far
    int32_t stepState; // the running step's own sub-state
};
static_assert(sizeof(ScriptChannel) == 17 * 4, "a channel is 17 words");

struct PendingHighlight {
    int32_t importance;
    int32_t length; // ticks
    int32_t kind;
    int32_t side;
    int32_t endFlag; // 1 when the event happened at a positive z
    int32_t player;  // team-sheet slot
};

// The presentation state the listener reads and writes (one instance, owned by the presentation).
struct ControlState {
    int32_t quietCounter;
    ScriptChannel channels[2];
    int32_t pausesUsed[2];
    int32_t pausesLeft[2];
    int32_t notInPossessionPending, notInPossessionSide;
    int32_t noPausesLeftPending, noPausesLeftTick;
    int32_t statusRefresh;
    int32_t autoResumeArmed, autoResumeCountdown;
    int32_t disconnected;
    int32_t unplugInProgress;
    int32_t unplugPromptMachine[2];
    uint8_t menuClosedMark;
    uint8_t statusClearRequest;
    uint8_t highlightsReel;
    PendingHighlight highlight;
    int32_t cueFlag;
    int32_t sequenceEndSignal;
    int32_t signal173;
    const void* lastRestartTaker;
};

ControlState& controlState();
// The match start's part of the state: pause budget 0 used and 3 left per side, no restart taker,
// script channels, disconnect, auto-resume and unplug handling cleared.
void resetControlStateForMatch();
// Everything to zero (tests).
void resetControlStateForTests();

// Subscribes the listener on the match event bus with the ids and payload sizes it handles.
void subscribeControlListener();

// What the listener asks of the network session. The network installs it at start-up
// (NET_installHooks); until then the game is offline on machine 0.
struct NetHooks {
    bool (*networkGame)();
    int (*localMachineId)();
};
// Installs the queries (null: the offline ones).
void setNetHooks(const NetHooks* hooks);
bool netGame();
// The side of the local machine (0 when it has none).
int localSide();
// Match ticks the presentation has run since the program started.
int32_t presentationTick();
void countPresentationTick();

// The pause payload (event 184) and menu-closed payload (event 185): five int32 words.
struct MenuPayload {
    int32_t reason;
    int32_t pausesUsed;
    int32_t pausesTotal;
    int32_t side;
    int32_t unplugged; // last unplugged device slot + 1 (outside the online flow)
};

namespace Choreo {
// The side's presentation intensity (0.0 to 4.0).
float GetIntensity(int side);
// Rounded to the nearest whole number, halves up.
int RoundIntensity(float intensity);
int GetRoundedIntensity(int side);
float GetMeanIntensity();
// The mean of both sides rounded to the nearest whole number (crowd and scripts read it).
int GetAverageIntensity();
} // namespace Choreo

// The score banner's record: filled by the banner builder and posted with event 196.
struct BannerTexts {
    int32_t left = 0;
    int32_t values[3] = {};
    uint8_t noTexts = 0;
    SYSTEM::STRING texts[4];
};
BannerTexts& bannerTexts();

} // namespace PRES

// Queues a presentation script on a channel (0 or 1); 0 when the channel's queue is full.
int PRES_queueScript(int script, int channel = 0);

void PRES_onControlEvent(int id, const void* payload);
