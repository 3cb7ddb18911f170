#include "flow/match_control.h"

#include "gamedb/team_sheet.h"

#include "audio/match_audio_services.h"
#include "audio/audio.h"
#include "flow/app_shell.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/gui_requests.h"
#include "flow/match_trace.h"
#include "frontend/gui_host.h"
#include "frontend/match_ui_services.h"
#include "match/aicmd.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/match_setup.h"
#include "matchrun/match_run.h"
#include "match/rules_interrupt.h"
#include "matchrun/match_step.h"
#include "match/state_hash.h"
#include "net/comm.h"
#include "net/match_comm_services.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/timer.h"
#include "pres/director/director.h"
#include "pres/match_pres_services.h"
#include "pres/presentation.h"
#include "pres/replay.h"
#include "scene/match_scene_services.h"
#include "scene/people/player_render.h"
#include "scene/world/match_setup.h"
#include "system/controller_config.h"
#include "system/game_random.h"
#include "system/input_match_services.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "teamai/human_control_services.h"

#include "flow/system_init.h"
#include "port/os/clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace match_control_detail {

// Hold flags and rules flags this module tests.
constexpr uint32_t kHoldPresentation = 0x10; // the in-match menu holds the match
constexpr uint32_t kHoldScript = 0x40;       // a scripted scene holds the match
constexpr uint32_t kRulesRestartAllowed = 0x08;
constexpr uint32_t kRulesMatchOver = 0x10;
constexpr uint32_t kRulesHalted = 0x20;

constexpr int32_t kOne = 0x10000;    // 1.0 in 16.16
constexpr int32_t kSixty = 0x3C0000; // 60.0 in 16.16
constexpr int32_t kFifty = 0x320000; // 50.0 in 16.16
constexpr float kCameraFrameStep = 0.016666668f;

// Match events.
constexpr int kEventUserInterrupt = 16;
constexpr int kEventReplayStopped = 142;
constexpr int kEventRemoteInterruptRefused = 144;
constexpr int kEventHighlightStarts = 148;
constexpr int kEventGameSituation = 153;
constexpr int kEventMenuResume = 160;

// Command stream codes.
constexpr int kCmdSeed = 24;
constexpr int kCmdEndFrame = 45;

struct Request {
    int32_t code;
    int32_t words[2];
};

struct State {
    int32_t exitCode = BE_EXIT_RUNNING;
    int32_t playMode = BE_PLAYMODE_PLAY;
    Request requests[BE_MAX_PLAYMODE_REQUESTS] = {};
    int requestCount = 0;

    int32_t paused = 0;
    int32_t pauseDelay = 0;
    int32_t matchLoaded = 0;

    int32_t accumulator = 0;
    int32_t rate = 50 << 16;
    int32_t remainder = 0;

    bool replayActive = false;
    int32_t replayFrames = 0;
    int32_t replayPosition = 0;
    int32_t replayPrevious = 0;
    int32_t replaySpeed = 0;

    uint8_t request[4] = {}; // machine, controller, request type (16-bit)
    int32_t attractStart = -1;
    int32_t gameSituation = 0;
    int32_t interruptPending = 0;
    bool playingSavedHighlights = false;

    // The stall watch: the step at which the match last moved (its clock, its phase or its
    // period) and what it showed then.
    int32_t movedStep = 0;
    int32_t stepsSeen = 0;
    int32_t seenSeconds = -1;
    int32_t seenPhase = -1;
    int32_t seenPeriod = -1;
};

State gState;

// Steps without any movement of the clock, the phase or the period after which a match is
// stalled: two minutes of play. Every restart, shoot-out kick and stoppage of a playable match
// changes the phase or lets the clock run well within that.
constexpr int32_t kStallSteps = 2 * 60 * 50;
// Seconds of clock past twice its length after which a period that has not ended never will.
constexpr int32_t kOverrunSeconds = 10 * 60;

// A match whose clock, phase and period stand still for kStallSteps of play cannot be played
// with what it was given (settings or data lost): it is stopped with a message and the run fails,
// so that it never runs on for ever. Only steps of play that should be moving count: a match held
// by its in-match menu (half time, a pause, the replay panel) waits for the player as long as he
// likes, and its wait adds nothing towards a stall (a paused match runs no steps at all).
void watchForStall() {
    const AI::MatchState& ms = AI::MATCH_state();
    State& s = gState;
    if (ms.practiceMode != 0) return; // practice kinds may stand still as long as the player likes
    if ((ms.holdFlags & kHoldPresentation) != 0) return;
    ++s.stepsSeen;
    if (s.exitCode == BE_EXIT_QUIT) return;
    const int32_t seconds = ms.gameSeconds + ms.periodSeconds;
    const char* what = nullptr;
    if (seconds != s.seenSeconds || ms.phase != s.seenPhase || ms.period != s.seenPeriod) {
        s.seenSeconds = seconds;
        s.seenPhase = ms.phase;
        s.seenPeriod = ms.period;
        s.movedStep = s.stepsSeen;
        // Added time and playing on to the next stoppage take minutes, not a second period.
        if (ms.periodSeconds > 2 * ms.periodLength + kOverrunSeconds &&
            SettingsDatabase::Instance().GetInt("NEVERENDING_GAME") == 0)
            what = "has run on for ten minutes past its period";
    } else if (s.stepsSeen - s.movedStep >= kStallSteps) {
        what = "has stood still for two minutes of play";
    }
    if (!what) return;
    PRINT_printf("MATCH - the match %s (clock %d:%02d of period %d, phase %d): it cannot be "
                 "played with the settings and data it was given (see the messages above). "
                 "Stopped.\n",
                 what, seconds / 60, seconds % 60, ms.period + 1, ms.phase);
    SYS_setfailure(1);
    BE_setQuitRequested();
}

const BeReplayHooks kRealReplay = {&REPLAY_startPlayback, &REPLAY_stepBy, &REPLAY_stopPlayback,
                                   &REPLAY_isPlaying};
const BeReplayHooks* gReplay = &kRealReplay;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

int32_t gameSpeedRate() {
    return int32_t(AI::MATCH_getGameSpeed()) << 16;
}

// The 16.16 quotient a / b of two 16.16 values, in integer arithmetic: the whole part shifted up
// plus the remainder's fraction (64-bit in between, where the shifted remainder needs it).
int32_t fixedDivide(int32_t a, int32_t b) {
    if (b == 0) return 0;
    const int64_t whole = int64_t(a / b) << 16;
    const int64_t fraction = (int64_t(a % b) << 16) / b;
    return int32_t(whole + fraction);
}

// ---- Event handlers ----

void onHighlightStarts(int, const void*) {
    BE_queuePlayModeRequest(BE_REQUEST_PAUSE);
}

void onReplayStopped(int, const void*) {
    if (gState.playMode == BE_PLAYMODE_PAUSED) BE_queuePlayModeRequest(BE_REQUEST_RESUME);
}

void onGameSituation(int, const void* payload) {
    if (payload) std::memcpy(&gState.gameSituation, payload, sizeof gState.gameSituation);
}

void onMenuResume(int, const void*) {
    if (AI::MATCH_state().practiceMode != 0 && !COMM_isNetworkGame())
        INPUTSYS_rebindPracticeControllers();
}

// ---- User interrupt ----

// The requesting controller's side decides: a side other than 0 and 1 (or the online flow)
// always interrupts; sides 0 and 1 only when the rules allow that team to.
bool sideTest() {
    int side = INPUTSYS_getControllerSide(gState.request[0], gState.request[1]);
    if (settings().GetInt("IS_ONLINE_FLOW", 1) != 0) side = 2;
    if (side != 0 && side != 1) {
        MatchEventBus::Fire(kEventUserInterrupt, nullptr);
        return true;
    }
    if (RULES_mayInterrupt[side] == 0) return false;
    MatchEventBus::Fire(kEventUserInterrupt, nullptr);
    return true;
}

int requestType() {
    return int(gState.request[2]) | (int(gState.request[3]) << 8);
}

void storeRequest(int packed) {
    gState.request[0] = uint8_t(packed & 0xFF);
    gState.request[1] = uint8_t((packed >> 8) & 0xFF);
    gState.request[2] = uint8_t((packed >> 16) & 0xFF);
    gState.request[3] = uint8_t((packed >> 24) & 0xFF);
}

// ---- Step hooks installed into the match engine ----

bool scriptedSequenceStep() {
    NIS_update();
    return NIS_isOnScreen();
}

} // namespace match_control_detail

using match_control_detail::gState;

// ---- Exit code ------------------------------------------------------------------------------

void BE_setExitCode(int code) {
    gState.exitCode = code;
}
int BE_getExitCode() {
    return gState.exitCode;
}
bool BE_isMatchUnfinished() {
    return gState.exitCode != BE_EXIT_COMPLETED;
}

// ---- Play mode ------------------------------------------------------------------------------

BePlayMode BE_getPlayMode() {
    return BePlayMode(gState.playMode);
}
void BE_setPlayMode(BePlayMode mode) {
    gState.playMode = mode;
}

bool BE_queuePlayModeRequest(int code) {
    if (gState.requestCount >= BE_MAX_PLAYMODE_REQUESTS) return false;
    gState.requests[gState.requestCount++] = {code, {0, 0}};
    return true;
}

bool MatchPlayModeRequests() {
    const int32_t old = gState.playMode;
    int32_t mode = old;
    for (int i = 0; i < gState.requestCount; ++i) {
        switch (gState.requests[i].code) {
        case BE_REQUEST_PAUSE:
            BE_pause();
            mode = BE_PLAYMODE_PAUSED;
            break;
        case BE_REQUEST_RESUME:
            // Only a tick that began paused unpauses; a pause queued in the same tick stays.
            if (old == BE_PLAYMODE_PAUSED) BE_unpause();
            mode = BE_PLAYMODE_PLAY;
            break;
        default:
            break;
        }
    }
    gState.playMode = mode;
    gState.requestCount = 0;
    return old != mode;
}

bool BE_applyQueuedPlayModeRequests() {
    return MatchPlayModeRequests();
}

bool BE_isPausedOrReplay() {
    return gState.playMode == BE_PLAYMODE_PAUSED || gState.playMode == BE_PLAYMODE_REPLAY;
}
bool BE_isPlayModePaused() {
    return gState.playMode == BE_PLAYMODE_PAUSED;
}
bool BE_isReplayOrStopped() {
    return gState.playMode == BE_PLAYMODE_REPLAY || gState.playMode == BE_PLAYMODE_STOPPED;
}

// ---- Pause ----------------------------------------------------------------------------------

void BE_pause() {
    gState.paused = 1;
}
void BE_unpause() {
    gState.paused = 0;
    gState.rate = match_control_detail::gameSpeedRate();
}
bool BE_isPaused() {
    return gState.paused != 0;
}
void BE_setPauseDelay(int ticks) {
    gState.pauseDelay = ticks;
}
bool BE_isMatchLoaded() {
    return gState.matchLoaded != 0;
}

// ---- Replay control -------------------------------------------------------------------------

void BE_initReplayControl(int bufferSize) {
    gState.replayActive = false;
    gState.replayFrames = 0;
    gState.replayPosition = 0;
    gState.replayPrevious = 0;
    gState.replaySpeed = 0;
    REPLAY_create(bufferSize, 0);
    MatchEventBus::Subscribe(match_control_detail::kEventHighlightStarts, 0,
                             &match_control_detail::onHighlightStarts);
    MatchEventBus::Subscribe(match_control_detail::kEventReplayStopped, 0,
                             &match_control_detail::onReplayStopped);
}

void BE_startReplayControl() {
    if (gState.replayActive) return;
    gState.replayFrames = match_control_detail::gReplay->startPlayback(-1);
    // Playback starts at the first recorded frame; the review opens at the last one, so the
    // control seeks there from the start and the replay manager moves along with it.
    gState.replayPosition = 0;
    gState.replayPrevious = 0;
    gState.replayActive = true;
    gState.replaySpeed = 0;
    BE_seekReplayPercent(100.0f);
    CAMERA_onEvent(31, 0);
}

void BE_stopReplayControl() {
    if (!gState.replayActive) return;
    match_control_detail::gReplay->stopPlayback(-1);
    gState.replayActive = false;
    gState.replayFrames = 0;
}

void BE_shutdownReplayControl() {
    BE_stopReplayControl();
    REPLAY_destroy();
}

bool BE_isReplayControlActive() {
    return gState.replayActive;
}

void BE_setReplaySpeed(int32_t speed) {
    gState.replaySpeed = speed;
}

int32_t BE_getReplaySpeed() {
    if (gState.playMode == BE_PLAYMODE_PAUSED) return PRES_getReplaySpeed();
    return gState.replaySpeed;
}

int32_t BE_getReplayPosition() {
    return gState.replayPosition;
}

void BE_replayStepBy(int32_t delta, bool onlyWhenActive) {
    if (onlyWhenActive && !gState.replayActive) return;
    gState.replayPrevious = gState.replayPosition;
    gState.replayPosition += delta;
    const float frames = float(delta) / 65536.0f;
    if (delta > 0) {
        if (match_control_detail::gReplay->stepBy(frames)) {
            gState.replayPosition = (gState.replayFrames << 16) - match_control_detail::kOne;
            gState.replaySpeed = 0;
        }
    } else if (delta < 0) {
        if (match_control_detail::gReplay->stepBy(frames)) {
            gState.replayPosition = 0;
            gState.replaySpeed = 0;
        }
    }
}

void BE_replayStep() {
    if (gState.replayActive && gState.replaySpeed != 0) BE_replayStepBy(gState.replaySpeed, true);
}

float BE_getReplayPositionPercent() {
    // With fewer than two frames there is no span to be part of: the position is the whole.
    if (gState.replayFrames < 2) return gState.replayActive ? 100.0f : 0.0f;
    float percent =
        (float(gState.replayPosition) / 65536.0f) / float(gState.replayFrames - 1) * 100.0f;
    if (percent < 0.0f) percent = 0.0f;
    if (percent > 100.0f) percent = 100.0f;
    return percent;
}

void BE_seekReplayPercent(float percent) {
    if (!(percent >= 0.0f)) percent = 0.0f; // also NaN
    if (percent > 100.0f) percent = 100.0f;
    const int frames = gState.replayFrames > 0 ? gState.replayFrames - 1 : 0;
    const int32_t target = int32_t(std::trunc(double(percent) * 0.01 * frames * 65536.0));
    BE_replayStepBy(target - gState.replayPosition, true);
}

void BE_setReplayHooks(const BeReplayHooks* hooks) {
    match_control_detail::gReplay = hooks ? hooks : &match_control_detail::kRealReplay;
}

// ---- User interrupt -------------------------------------------------------------------------

void BE_initUserInterrupt() {
    using namespace match_control_detail;
    gState.playingSavedHighlights = settings().GetInt("PLAYING_SAVED_HIGHLIGHTS", 1) != 0;
    std::memset(gState.request, 0, sizeof gState.request);
    INPUTSYS_installMatchControllerCallback();
    INPUTSYS_command(INPUTCMD_RESET_SIDES, 2);
    MatchEventBus::Subscribe(kEventGameSituation, 4, &onGameSituation);
    MatchEventBus::Subscribe(kEventMenuResume, 0, &onMenuResume);
    gState.interruptPending = 0;
    gState.gameSituation = 0;
    BE_resetAttractTimer();
}

void BE_handlePadRequests() {
    using namespace match_control_detail;
    if (gState.playingSavedHighlights) return;
    // (1) The local hot keys: camera schemes and the radar.
    const int hotKey = INPUTSYS_command(INPUTCMD_FETCH_HOTKEY, 0);
    if (hotKey != 0) {
        BE_restartAttractTimer();
        switch (hotKey) {
        case 15:
        case 16:
        case 19:
        case 21:
            if (CAMERA_getLastEvent() != 25) {
                CAMERA_setScheme(hotKey - 14);
                settings().SetInt("OPTIONS/CAMERA", hotKey - 14);
            }
            break;
        case 22:
            settings().SetInt("OPTIONS/RADAR", settings().GetInt("OPTIONS/RADAR", 1) ? 0 : 1);
            break;
        default:
            break;
        }
    }
    // (2) A pad request (packed: machine, controller, 16-bit request type).
    uint8_t triple[3] = {}; // machine, controller, request code
    if (INPUTSYS_command(INPUTCMD_FETCH_PAD_REQUEST, triple, 0) == 0) return;
    storeRequest(triple[0] | triple[1] << 8 | triple[2] << 16);
    if (!BE_isReplayOrStopped()) {
        if (!BE_onUserInterrupt(requestType()) && requestType() == 12 && COMM_isNetworkGame())
            MatchEventBus::Fire(kEventRemoteInterruptRefused, nullptr);
    }
    // (3) While a replay plays back or a scripted sequence owns the screen, any button counts.
    if ((match_control_detail::gReplay->isPlaying() || NIS_isOnScreen()) &&
        INPUTSYS_anyButtonPressed() && !BE_isReplayOrStopped())
        BE_onUserInterrupt(1);
}

bool BE_onUserInterrupt(int type) {
    using namespace match_control_detail;
    const AI::MatchState& state = AI::MATCH_state();
    const int phase = state.phase;
    const int restart = state.restartKind;
    bool fire = true;
    if (gReplay->isPlaying()) {
        if (phase == 13) return sideTest();
    } else {
        if (type != 1 && !NIS_isRunning() && CAMERA_getLastEvent() != 25 &&
            gState.interruptPending == 0) {
            if (PRES_getCurrentScript() == 0 || type < 2 || type > 13) return false;
        }
        if (phase == 13 || ((restart == 2 || restart == 5) && NIS_isRunning())) {
            if (!sideTest()) return false;
            gState.interruptPending = 0;
            return true;
        }
        if ((state.rulesFlags & kRulesRestartAllowed) != 0) {
            if (!COMM_isHostMachine(gState.request[0])) return false;
            if (COMM_isNetworkGame() && (type == 11 || type == 12)) return false;
        }
    }
    if (settings().GetInt("USERINTERRUPT_STARTONLY", 1) != 0 && type != 1) fire = false;
    if (fire) MatchEventBus::Fire(kEventUserInterrupt, nullptr);
    return true;
}

void BE_restartAttractTimer() {
    gState.attractStart = int32_t(TIMER_getcount());
}

uint32_t BE_getAttractTimerElapsed() {
    if (gState.attractStart == -1) return 0;
    return TIMER_getcount() - uint32_t(gState.attractStart);
}

void BE_resetAttractTimer() {
    gState.attractStart = -1;
}

// ---- Match engine hooks ---------------------------------------------------------------------

void BE_initMatchEngine(void* animationList, size_t animationListSize) {
    SettingsDatabase& db = match_control_detail::settings();
    AI::MATCH_setStepHooks(&match_control_detail::scriptedSequenceStep, &AiAUDIO_update,
                           &RM_findPersonIndex);
    const int network = (COMM_isNetworkGame() || db.GetInt("FORCE_ONLINE_BE_MODE", 1) != 0) ? 1 : 0;
    int adboard = db.GetInt("ADBOARD_FILE_NUM", 1);
    if (adboard == 0) adboard = MATCHSETUP_findStadiumModelRow();
    const ResidentData& resident = RESIDENT_get();
    AI::MATCH_init(resident.aiEbo, resident.sklEbo, resident.skinSklEbo, 0, adboard, network,
                   animationList, animationListSize);
    AI::HUMAN_setRumbleFunction(&CONFIG_rumble);
    gState.paused = 0;
    gState.pauseDelay = 0;
    gState.matchLoaded = 1;
}

void BE_shutdownMatchEngine() {
    REPLAY_dropHighlights();
    AI::MATCH_shutdown();
    MatchEventBus::Clear();
}

void BE_startPeriod() {
    AI::MATCH_startPeriod();
    gState.rate = match_control_detail::gameSpeedRate();
}

void BE_restartSimulation(int rematch) {
    SettingsDatabase& db = match_control_detail::settings();
    gState.accumulator = 0;
    if (rematch) {
        AUDIO_resetMatchAudio();
        PRES_resetMatch();
        REPLAY_dropHighlights();
        gState.paused = 0;
        gState.rate = match_control_detail::gameSpeedRate();
    } else {
        RMPLAYER_subscribeDirt();
    }
    if (MATCHTRACE_playStartFrame()) {
        // A played-back recording brings the start's seed itself.
    } else if (COMM_isNetworkGame()) {
        // The seed the session's machines agreed (the host's "SIMRAND_SEED" when it was given),
        // written into the command stream on every machine alike; each later match of the
        // session takes the next.
        if (db.Exists("NET/MATCH_SEED")) {
            const uint32_t seed = uint32_t(db.GetInt("NET/MATCH_SEED"));
            db.SetInt("NET/MATCH_SEED", int32_t(seed + 1));
            std::printf("Network match: seed %u\n", seed);
            AI::AICMD_write(match_control_detail::kCmdSeed, &seed, sizeof seed);
        }
    } else {
        // A fixed seed replays a match exactly. Without one a headless run is still reproducible
        // from its command line (its matches take seeds 1, 2, 3, ... in turn); with a display the
        // clock's low word differs per run.
        static uint32_t headlessMatches = 0;
        const uint32_t seed = db.Exists("SIMRAND_SEED") ? uint32_t(db.GetInt("SIMRAND_SEED", 1))
                              : APP_isHeadless()        ? ++headlessMatches
                                                 : uint32_t(port::clockNowNs() & 0xFFFFFFFFu);
        AI::AICMD_write(match_control_detail::kCmdSeed, &seed, sizeof seed);
    }
    AI::AICMD_write(match_control_detail::kCmdEndFrame, nullptr, 0);
    AI::MATCH_setup();
    // The weather and lighting settings, before the audio banks that depend on them load.
    if (!rematch) MATCHSETUP_initWeather(nullptr, nullptr, nullptr);
    if (db.GetInt("AUDIO", 1) != 0) AiAUDIO_reset();
}

void BE_restartMatchState(int rematch) {
    // A rematch starts from the team sheets as they were before the first kick-off.
    if (TeamSheet* sheet = TEAMSHEET_get()) {
        for (TeamSheetTeam& team : sheet->teams) {
            if (rematch)
                team.restoreState();
            else
                team.saveState();
        }
    }
    BE_restartSimulation(rematch);
    // A rematch starts in clean kits.
    if (rematch) RMPLAYER_resetAllKitTextures();
}

// ---- Per tick -------------------------------------------------------------------------------

void FPU_enterMatchMode() {}
void FPU_leaveMatchMode() {}

int MatchTick() {
    FPU_enterMatchMode();
    if (MatchPlayModeRequests()) {
        COMM_syncMachines();
        FPU_leaveMatchMode();
        return 0;
    }
    LoopCounters::Count(LOOPCOUNT_PRES_PASSES);
    PRES_update();
    AUDIO_update(0);
    EXCITE_update();
    GuiReplayPanel::update();
    GUI::update(-1);
    switch (gState.playMode) {
    case BE_PLAYMODE_PLAY:
        BE_stepPlayMode();
        break;
    case BE_PLAYMODE_REPLAY:
        BE_replayStep();
        CAMERA_update(match_control_detail::kCameraFrameStep);
        break;
    case BE_PLAYMODE_PAUSED:
        CAMERA_update(match_control_detail::kCameraFrameStep);
        break;
    default:
        break;
    }
    FPU_leaveMatchMode();
    return 1;
}

int BE_stepPlayMode() {
    using namespace match_control_detail;
    if (gState.pauseDelay > 0) {
        gState.pauseDelay -= 1;
    } else if (gState.paused) {
        const AI::MatchState& state = AI::MATCH_state();
        if (state.practiceMode != 0 && (state.holdFlags & kHoldScript) != 0) {
            NIS_update();
            CAMERA_update(0.0f);
        } else {
            CAMERA_update(0.0f);
            REPLAY_stepFrame();
        }
        return 0;
    }
    const int steps = SimulationDriver();
    const uint32_t rules = AI::MATCH_state().rulesFlags;
    // The period is over but not the match: run the match loop again for the next period.
    if ((rules & kRulesHalted) != 0 && (rules & kRulesMatchOver) == 0)
        BE_setExitCode(BE_EXIT_RESTART);
    return steps;
}

int SimulationDriver() {
    using namespace match_control_detail;
    int32_t numerator;
    int32_t divisor;
    if (NIS_isRunning()) {
        // A scripted sequence runs exactly one step per Tick.
        numerator = kSixty;
        divisor = kSixty;
    } else {
        numerator = gState.rate;
        if (COMM_isNetworkGame() && COMM_isMixedVideoStandardGame()) {
            divisor = kFifty;
        } else {
            GameLoop* loop = GameLoop::current();
            const int32_t perSecond =
                loop ? loop->RatesInForce().ticksPerSecond * loop->RatesInForce().stepsPerTick : 60;
            divisor = (perSecond > 0 ? perSecond : 60) << 16;
        }
    }
    const int32_t perTick = fixedDivide(numerator, divisor);
    gState.accumulator += perTick;

    int steps = 0;
    const int32_t speed = AI::MATCH_getGameSpeed();
    const int32_t scale = speed > 0 ? kSixty / speed : kOne;
    const float cameraStep = float(fixedDivide(perTick, kFifty)) * (1.0f / 65536.0f);
    while (gState.accumulator >= kOne) {
        gState.accumulator -= kOne;
        ++steps;
        // A step held by the in-match menu reads no commands: a recording gets no frame for it,
        // so a played-back recording must not spend one on it either.
        if ((AI::MATCH_state().holdFlags & kHoldPresentation) == 0 && !MATCHTRACE_playStepFrame())
            INPUTSYS_sampleToCommands();
        LoopCounters::Count(LOOPCOUNT_SIM_STEPS);
        AI::MATCH_step(kOne, scale);
        // The machines of a network game check each other step by step on the state the state
        // hash covers: a tick would count the in-match menu's paused ticks too, which need not
        // be as many on every machine.
        BE_stampCommFrame();
        match_control_detail::watchForStall();
        MATCHTRACE_afterStep();
        GUIREQUESTS_afterStep();
        CAMERA_update(cameraStep);
        REPLAY_stepFrame();
    }
    gState.remainder = gState.accumulator;
    // Regions of control are rebuilt by the simulation steps alone (switched on at match set-up,
    // never rebuilt on spare frames), so that the AI's answers follow from the command stream.
    return steps << 16;
}

float BE_getStepFraction() {
    const float f = float(gState.remainder) * (1.0f / 65536.0f);
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// The step's state hash folded into the check byte the comm layer compares: every bit of the
// hash counts (the ball alone, as a sum of coordinates, would miss a player out of place).
int BE_getSyncValue() {
    uint64_t h = AI::MATCH_stateHash();
    h ^= h >> 32;
    h ^= h >> 16;
    h ^= h >> 8;
    return int(h & 0xFF);
}

void BE_stampCommFrame() {
    if (COMM_isNetworkGame()) COMM_stampFrame(BE_getSyncValue());
}

int32_t BE_getDriverRate() {
    return gState.rate;
}
int32_t BE_getDriverAccumulator() {
    return gState.accumulator;
}

uint32_t SIM_getHoldFlags() {
    return AI::MATCH_state().holdFlags;
}

void BE_resetMatchControl() {
    gState = match_control_detail::State{};
    match_control_detail::gReplay = &match_control_detail::kRealReplay;
}
