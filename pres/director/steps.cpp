// The presentation steps: each is called once per match tick until it reports 1.
#include "audio/crowd/crowd_excitement.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "match/match_state.h"
#include "match/rules/referee.h"
#include "platform/error.h"
#include "pres/camera_control.h"
#include "pres/control_listener.h"
#include "pres/director/director.h"
#include "pres/director/extras.h"
#include "pres/director/pause_flow.h"
#include "pres/director/pres_scripts.h"
#include "pres/match_pres_services.h"
#include "scene/scoreboard.h"
#include "scene/system/immediate_batch.h"
#include "match/match_player.h"
#include "match/setplay/set_play.h"
#include "system/settings_database.h"
#include "teamai/human/user_actions.h"
#include "teamai/substitutions.h"

#include <algorithm>
#include <iterator>

namespace steps_detail {

using PRES::StepContext;

SettingsDatabase& stepSettings() {
    return SettingsDatabase::Instance();
}
AI::MatchState& stepMs() {
    return AI::MATCH_state();
}
PRES::DirectorState& stepDir() {
    return PRES::directorState();
}
PRES::ControlState& stepCs() {
    return PRES::controlState();
}
const PRES::ReplayServices& stepRp() {
    return PRES::replays();
}
const PRES::DirectorSequenceServices& stepNis() {
    return PRES::sequences();
}

bool stepPaused() {
    return PRES_isPaused() != 0;
}

// The highlight steps ask these every frame they run: bound once, looked up again only after
// the settings change.
CachedIntSetting gOnlineFlow("IS_ONLINE_FLOW");
CachedIntSetting gForceOnlineMode("FORCE_ONLINE_BE_MODE");
CachedIntSetting gSkipHighlights("SKIP_HIGHLIGHTS");
CachedIntSetting gSuperSoak("SUPER_SOAK");

bool stepOnlineFlow() {
    return gOnlineFlow.Get() != 0 || gForceOnlineMode.Get() != 0;
}

// Before a cut the shape textures are let go and the current picture is kept for the transition.
void grabScreen() {
    SGSM_releaseShapeTextureCache();
    SGSM_requestScreenGrab();
}

void stopSequence() {
    stepNis().stop();
}

void stopWithNotice() {
    MatchEventBus::Fire(151);
    RMSCOREBOARD_hideBanner();
    stopSequence();
}

int stepWait(StepContext c, int a, int skip) {
    return (skip || c.ticks > a) ? 1 : 0;
}

int stepWaitKick(StepContext c) {
    const AI::BallState& ball = AI::BALL_get();
    if (ball.flightSerial != stepDir().kickSerial || (ball.flags & 0x1) || c.ticks > 200) {
        stepDir().setPieceMenu = 0;
        return 1;
    }
    return 0;
}

int stepLiveCamera() {
    if (stepMs().phase == AI::PHASE_IN_PLAY && CAMERA_getLastEvent() != 0) {
        stepDir().setPieceMenu = 0;
        const int scheme = CAMERA_getScheme();
        CAMERA_onEvent(0, (scheme == 6 || scheme == 2) ? 0 : 2);
    }
    return 1;
}

int stepRestartCamera(int mode) {
    // While the ball is dead the camera frames the restart being set up.
    const AI::MatchState& m = stepMs();
    const int event =
        PRES_restartCameraEventFor(m.phase == AI::PHASE_DEAD_BALL ? m.restartKind : m.phase);
    CAMERA_setParam(1, 10);
    CAMERA_setParam(2, 0);
    if (event >= 0 && event != CAMERA_getLastEvent()) CAMERA_onEvent(event, mode);
    return 1;
}

int stepCameraEvent(int event, int mode) {
    CAMERA_setParam(1, 50);
    CAMERA_setParam(2, 0);
    CAMERA_onEvent(event, mode);
    return 1;
}

// Whether the match's star player (by the crowd's ratings) carries his team-sheet flag byte.
bool starIsFlagged() {
    int team = 0, slot = 0;
    if (!EXCITE_getStarPlayer(&team, &slot) || team < 0 || team > 1 || slot < 0 ||
        slot >= TEAMSHEET_SLOTS)
        return false;
    return PRES_sheetFlag(TEAMSHEET_get()->teams[team].players[slot]);
}

int stepFocusCamera(StepContext c, int kind, int ticks, int skip) {
    switch (c.state) {
    case 0:
        if (c.ticks > 120) return 1;
        if (stepCs().signal173) {
            stepCs().signal173 = 0;
            c.advance();
        }
        return 0;
    case 1: {
        if (stepRp().isRecording()) return c.ticks > 120 ? 1 : 0;
        if (kind == 0) {
            // Focus kind 0 frames a point, not a player: the ball where it lies now.
            const Vector3& at = AI::BALL_get().position;
            CAMERA_setFocusPosition(at.x, at.y, at.z);
        }
        CAMERA_setParam(8, kind);
        const bool took = CAMERA_onEvent(25, 1) && CAMERA_getLastEvent() == 25;
        if (took) {
            if (kind == 10) MatchEventBus::Fire(167);
            if (kind == 2) MatchEventBus::Fire(166);
            if (kind == 11) MatchEventBus::Fire(168);
            if (kind == 6) MatchEventBus::FireCommentaryCue(starIsFlagged() ? 32 : 31, -1, 0);
        } else {
            if (kind == 10) MatchEventBus::Fire(172);
            if (kind == 2) MatchEventBus::Fire(171);
        }
        stepDir().holdCounter = 0;
        c.advance();
        [[fallthrough]];
    }
    default:
        if (stepDir().holdCounter > 0) {
            --stepDir().holdCounter;
            return 0;
        }
        if (skip) return 1;
        return (c.ticks > ticks && (CAMERA_getLastEvent() != 25 || CAMERA_isCloseUpDone())) ? 1 : 0;
    }
}

int stepScreenTransition(StepContext c, int a, int b) {
    if (!stepPaused() && !(b & 0x2)) grabScreen();
    if (PRES_isIdle() || c.state != 0) return 1;
    if (a == 7 || a == 13) {
        // Transitions 7 and 13 follow a side; the side only picks the wipe's direction.
        RMTransitions_Start(a, stepMs().restartSide, b & 0x1);
    } else {
        RMTransitions_Start(a, 0, b & 0x1);
    }
    c.advance();
    return 1;
}

int stepSequence(StepContext c, int kind, int ticks, int skip) {
    stepCs().sequenceEndSignal = 0;
    if (skip) {
        if (c.state >= 1) {
            stopWithNotice();
            return 1;
        }
        return 0;
    }
    if (c.state == 0) {
        if (stepNis().state() != PRES::SEQ_IDLE) return 0;
        int entry = -1;
        if (PRES_chooseSequence(kind, &entry) && stepNis().request(entry)) {
            c.advance();
        } else {
            // Nothing to show: the step is over at once.
            if (entry < 0) MatchEventBus::Fire(151);
            stopSequence();
            return 1;
        }
    }
    if (ticks >= 1 && c.ticks > ticks) {
        stopSequence();
        return 1;
    }
    const int s = stepNis().state();
    return (s == PRES::SEQ_READY || s == PRES::SEQ_IDLE || s == PRES::SEQ_ON_SCREEN ||
            s == PRES::SEQ_FAILED)
               ? 1
               : 0;
}

int stepSequencePlay(StepContext c, int a, int skip) {
    stepRp().setPaused(1);
    if (stepMs().practiceMode == 1 && a != 1) {
        stopWithNotice();
        stepCs().sequenceEndSignal = 0;
        RMTransitions_Start(4, 0, 0);
        return 1;
    }
    const bool kept = (stepDir().chosenKind == 1 && stepDir().chosenSubKind == 4) ||
                      (stepDir().chosenKind == 4 &&
                       (stepDir().chosenSubKind == 10 || stepDir().chosenSubKind == 11));
    if ((stepSettings().GetInt("USER_DEFINED_PLAYERS_OFF") == 1 || skip) && !kept) {
        if (c.state == 0) {
            if (!stepPaused()) {
                grabScreen();
                stepDir().mode = PRES::MODE_GRABBED;
            }
            stopWithNotice();
            c.advance();
        }
        return stepNis().state() == PRES::SEQ_IDLE ? 1 : 0;
    }
    if (stepCs().sequenceEndSignal) {
        stepCs().sequenceEndSignal = 0;
        return 1;
    }
    const int s = stepNis().state();
    if (s == PRES::SEQ_READY) {
        // A non-zero a repeats the sequence until it is stopped; the scripts play theirs once.
        stepNis().go(a != 0 ? 1 : 0);
        return 0;
    }
    return s == PRES::SEQ_IDLE ? 1 : 0;
}

int stepClearPitch() {
    // The figures stay where the match has them. A scripted sequence gives every figure back
    // its place when it ends, and the restart that follows (the next period's kick-off too) is
    // set up and taken from those places: parking the players and the ball off the pitch here
    // would have it taken from there. The cut's screen hides the pitch meanwhile.
    return 1;
}

int stepEndSequence() {
    stepNis().restoreMatchScene();
    return stepClearPitch();
}

int stepReleaseRestart() {
    AI::RESTART_release(0);
    stepCs().signal173 = 0;
    stepDir().setPieceMenu = 0;
    return 1;
}

void endActionReplay() {
    if (stepRp().directorKey() == 1) AI::HUDFEED_removeIndicator(nullptr, 23);
    stepRp().directorStop();
}

int stepActionReplay(StepContext c, int skip) {
    if (c.state == 0 && c.ticks == 0 && stepNis().state() != PRES::SEQ_IDLE) stopSequence();
    if (stepRp().recordedFrames() <= 0) return 1;
    if (skip) {
        endActionReplay();
        if (skip == 1 && !stepPaused()) grabScreen();
        return 1;
    }
    switch (c.state) {
    case 0:
        stepRp().directorPrepare(0);
        c.advance();
        [[fallthrough]];
    case 1:
        stepRp().directorStart();
        stepDir().cueGiven = 0;
        stepDir().cue162Given = 0;
        c.advance();
        return 0;
    default: {
        const int key = stepRp().directorKey();
        if (c.ticks == 0) {
            if (key == 0) stepDir().cueGiven = 1;
            if (key == 1) {
                AI::HUDFEED_addIndicator(nullptr, 23, 16959);
                MatchEventBus::Fire(163);
            }
            if (key == 2) MatchEventBus::Fire(164);
            if (key == 3) MatchEventBus::Fire(165);
        }
        if (c.ticks == 100 && !stepDir().cueGiven) {
            const int cue =
                key == 2 ? 30 : (key == 3 ? 29 : (key == 0 ? (stepCs().cueFlag ? 28 : 27) : -1));
            if (cue >= 0) MatchEventBus::FireCommentaryCue(cue, 0, 0);
            stepDir().cueGiven = 1;
        }
        if (key == 5 && !stepDir().cue162Given) {
            MatchEventBus::Fire(162);
            stepDir().cue162Given = 1;
        }
        if (stepRp().directorStep() == 1) {
            endActionReplay();
            return 1;
        }
        return 0;
    }
    }
}

bool skippingHighlights(int skip) {
    return skip || gSkipHighlights.Get() == 1 || gSuperSoak.Get() != 0;
}

int stepHighlightReplay(StepContext c, int skip) {
    if (skippingHighlights(skip)) {
        if (stepRp().highlightLoaded()) stepRp().directorStop();
        if (skip == 1 && !stepPaused()) grabScreen();
        return 1;
    }
    if (stepOnlineFlow() && stepPaused()) return 1;
    switch (c.state) {
    case 0: {
        const int count = stepRp().highlightCount();
        if (count <= 0) return 1;
        PRES::HighlightInfo newest{};
        int chosen = -1;
        if (stepRp().highlightInfo(count - 1, &newest) && stepMs().tick - newest.endTick < 600) {
            const bool again =
                (newest.kind == 7 && newest.plays < 2) ||
                ((newest.kind == 3 || newest.kind == 4 || newest.kind == 2) && newest.plays < 1);
            if (again) chosen = count - 1;
        }
        if (chosen < 0) {
            static const int kOrder[][2] = {{7, 2}, {3, 1}, {4, 1}, {2, 1}};
            for (const auto& o : kOrder) {
                chosen = stepRp().findHighlight(o[0], o[1]);
                if (chosen >= 0) break;
            }
        }
        if (chosen < 0) return 1;
        stepDir().currentHighlight = chosen;
        stepRp().playHighlight(chosen);
        c.advance();
        return 0;
    }
    case 1:
        stepRp().directorPrepare(1);
        stepRp().directorStart();
        c.advance();
        return 0;
    default:
        if (stepRp().directorStep() == 1) {
            stepRp().directorStop();
            return 1;
        }
        return 0;
    }
}

// The next highlight rated 16 or more after index (from -1: the first); -1 when none.
int nextShowable(int after) {
    const int count = stepRp().highlightCount();
    for (int i = after + 1; i < count; ++i) {
        PRES::HighlightInfo h{};
        if (stepRp().highlightInfo(i, &h) && h.rating >= 16) return i;
    }
    return -1;
}

int finishHighlightsShow() {
    stepCs().highlightsReel = 0;
    int32_t off = 0;
    MatchEventBus::Fire(183, &off, sizeof off);
    const int count = stepRp().highlightCount();
    if (count > 0) stepRp().addHighlightPlay(count - 1);
    if (PRES::netGame()) stepDir().mode = PRES::MODE_MATCH;
    if (!stepPaused()) grabScreen();
    return 1;
}

int stepHighlightsShow(StepContext c, int skip) {
    if (stepOnlineFlow() && stepPaused()) return 1;
    const int first = nextShowable(-1);
    if (c.state == 0 && (skippingHighlights(skip) || first < 0)) {
        if (first >= 0) RMTransitions_Start(4, 0, 0);
        if (stepRp().highlightLoaded()) stepRp().directorStop();
        return finishHighlightsShow();
    }
    if (skip) {
        if (stepRp().highlightLoaded()) stepRp().directorStop();
        return finishHighlightsShow();
    }
    switch (c.state) {
    case 0: {
        stepRp().gatherHighlights(7);
        stepDir().currentHighlight = nextShowable(-1);
        stepDir().cueGiven = 0;
        stepDir().passCount = nextShowable(stepDir().currentHighlight) < 0 ? 1 : 2;
        int32_t on = 1;
        MatchEventBus::Fire(183, &on, sizeof on);
        RMTransitions_Start(4, 0, 0);
        c.advance();
        return 0;
    }
    case 1:
        stepDir().currentHighlight = nextShowable(-1);
        c.advance();
        return 0;
    case 2:
        stepCs().highlightsReel = 1;
        stepRp().playHighlight(stepDir().currentHighlight);
        stepRp().directorPrepare(1);
        stepRp().directorStart();
        if (PRES::netGame()) {
            stepDir().mode = PRES::MODE_MATCH;
            RMTransitions_Start(1, 0, 0);
        }
        c.advance();
        return 0;
    default: {
        if (c.ticks == 100 && !stepDir().cueGiven) {
            MatchEventBus::FireCommentaryCue(34, 0, 0);
            stepDir().cueGiven = 1;
        }
        if (stepRp().directorStep() != 1) return 0;
        stepRp().directorStop();
        const int next = nextShowable(stepDir().currentHighlight);
        if (next < 0) {
            stepDir().passCount -= 1;
            if (stepDir().passCount <= 0) {
                if (stepRp().highlightLoaded()) stepRp().directorStop();
                return finishHighlightsShow();
            }
            c.ticks = 0;
            c.state = 1;
        } else {
            stepDir().currentHighlight = next;
            c.ticks = 0;
            c.state = 2;
        }
        if (PRES::netGame()) {
            grabScreen();
            RMTransitions_Start(4, 0, 0);
            stepDir().mode = PRES::MODE_BLACK;
        } else {
            RMTransitions_Start(14, 0, 0);
        }
        return 0;
    }
    }
}

int stepStoreHighlight() {
    PRES::PendingHighlight& h = stepCs().highlight;
    stepRp().storeHighlight(h.length, h.importance, h.kind, h.endFlag, h.side, h.player);
    h.kind = h.endFlag = h.side = h.player = -1;
    return 1;
}

int stepShowBanner(int type, int ticks) {
    PRES_showBanner(type, ticks < 1 ? 800 : ticks, 30, 30);
    return 1;
}

int stepChangeBanners(StepContext c, int ticks) {
    switch (c.state) {
    case 0:
        PRES_showBanner(12, ticks, 0, 0);
        c.advance();
        return 0;
    case 1:
        if (c.ticks >= ticks) {
            if (stepDir().pendingBanners > 0) stepDir().pendingBanners -= 1;
            c.advance();
        }
        return 0;
    default:
        if (stepDir().pendingBanners <= 0) return 1;
        c.ticks = 0;
        c.state = 0;
        return 0;
    }
}

namespace set_play_menu {

// The menu a person's side sees, by screen side (the taker's menu is the left one): the text of
// each rehearsed move of the zone and the button that picks it.
struct Menu {
    int32_t texts[4];
    int32_t buttons[4];
};
Menu gMenus[2] = {{{-1, -1, -1, -1}, {0, 0, 0, 0}}, {{-1, -1, -1, -1}, {0, 0, 0, 0}}};

// The moves on offer: a free kick's come from the set-play zone of the foul, a corner's from the
// corner zone on the ball's side of the pitch.
void fill(int screenSide) {
    const AI::MatchState& m = AI::MATCH_state();
    int zone;
    if (m.restartKind == AI::RESTART_FREE_KICK) {
        const Vector3& at = AI::REF_decision().position;
        const float point[3] = {at.x, at.y, at.z};
        zone = AI::SETPLAY_getZoneType(point);
    } else {
        const Vector3& ball = AI::BALL_get().position;
        zone = (ball.x >= 0.0f) == (ball.z >= 0.0f) ? 0 : 7;
    }
    static constexpr int32_t kButtons[4] = {7, 6, 8, 9};
    Menu& menu = gMenus[screenSide];
    for (int i = 0; i < 4; ++i) {
        menu.texts[i] = AI::SETPLAY_getPlayTextId(zone, i);
        menu.buttons[i] = menu.texts[i] == -1 ? 0 : kButtons[i];
    }
}

void clear() {
    for (Menu& menu : gMenus) {
        std::fill(std::begin(menu.texts), std::end(menu.texts), -1);
        std::fill(std::begin(menu.buttons), std::end(menu.buttons), 0);
    }
}

// The picks made so far for the set piece in hand: the taker's side's move and the other side's
// answer (-1 while not made). They go to the set piece as they are made, so a menu cut short by
// the end of its sequence still plays what was picked.
int gAttack = -1, gDefence = -1;

void choose(int side, int attack, int defence) {
    gAttack = attack;
    gDefence = defence;
    AI::SETPLAY_setMenuChoice(side, attack, -1);
    AI::SETPLAY_setMenuChoice(1 - side, -1, defence);
}

// A CPU side's picks come from the set piece itself, not from the match's generator: when the
// menu runs depends on how soon the sequence is ready, and the simulation's draws must not.
// The defending side has two answers to a rehearsed move; the attack has four.
void cpuPicks(int side, int* attack, int* defence) {
    const uint32_t h =
        (uint32_t(stepDir().takerTick) + 1u) * 2654435761u ^ (uint32_t(side) + 1u) * 40503u;
    *attack = int((h >> 8) & 3u);
    *defence = int((h >> 20) & 1u);
}

// The controller of the first player of the side who has one; null when nobody there is a person.
const AI::ControllerRecord* firstController(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    for (int i = 0; i < team.count; ++i)
        if (team.players[i] && team.players[i]->controller) return team.players[i]->controller;
    return nullptr;
}

// The buttons pressed this tick: the taker's pick among the moves his menu offers (buttons 7, 6,
// 8, 9 in menu order), and the defending person's answer with the first two of them (the defence
// has only two answers; a third or fourth would name no play at all).
void readPresses(const AI::MatchPlayer& taker, int side) {
    int index = -1;
    if (AI::CONTROL_getPressedFaceButton(taker.controller, &index) && index >= 0 && index < 4 &&
        gMenus[0].buttons[index] != 0)
        gAttack = index;
    if (const AI::ControllerRecord* defender = firstController(1 - side))
        if (AI::CONTROL_getPressedFaceButton(defender, &index) && index >= 0 && index < 2)
            gDefence = index;
    choose(side, gAttack, gDefence);
}

} // namespace set_play_menu

// The set-play menu at a corner or free kick: the taker's side picks its move and the other
// side its answer while the sequence before the kick plays. A CPU side picks at once; a person
// picks with the buttons his menu shows, and once both sides have picked the sequence is cut
// short. With no pick made the restart takes its default.
int stepSetPlayMenu(StepContext c, int skip) {
    namespace menu = set_play_menu;
    AI::MatchPlayer* taker = PRES::designatedTaker();
    if (!taker) return 1;
    const int side = taker->side == 1 ? 1 : 0;
    if (!taker->controller && AI::CONTROL_getTeamController(0, side))
        AI::CONTROL_giveToPlayer(0, taker);
    const bool human = taker->controller != nullptr;
    const bool menus = stepSettings().GetInt("DISABLESETPLAYMENUS") == 0;
    if (stepNis().state() == PRES::SEQ_IDLE && c.state > 1 && c.state < 3) {
        c.ticks = 0;
        c.state = 3;
    }
    switch (c.state) {
    case 0:
        if (stepNis().state() == PRES::SEQ_READY) {
            stepNis().go(0);
            c.advance();
            return 0;
        }
        menu::choose(side, -1, -1);
        menu::clear();
        if (stepNis().state() != PRES::SEQ_IDLE) return 0;
        // No sequence plays (nothing is presented): the computer still picks its move, or
        // every set piece of a match between computer sides would be the default play.
        if (!human) {
            int attack = -1, defence = -1;
            menu::cpuPicks(side, &attack, &defence);
            menu::choose(side, attack, defence);
        }
        return 1;
    case 1: {
        int attack = -1, defence = -1;
        menu::cpuPicks(side, &attack, &defence);
        if (human) {
            menu::fill(0);
            if (menus) AI::HUDFEED_addIndicator(taker, 36, 1000);
            // A person defending answers with his own buttons; a CPU defence has picked already.
            menu::choose(side, -1, menu::firstController(1 - side) ? -1 : defence);
        } else {
            menu::choose(side, attack, defence);
        }
        c.advance();
        return 0;
    }
    case 2:
        if (human) {
            // The first half second lets go of the press that may have ended the play before.
            if (c.ticks <= 30) return 0;
            menu::readPresses(*taker, side);
            if (menu::gAttack >= 0 && menu::gDefence >= 0) {
                MatchEventBus::Fire(12);
                stopWithNotice();
            }
        } else if (skip) {
            stopWithNotice();
        }
        return 0;
    case 3:
        if (human && menus) AI::HUDFEED_removeIndicator(taker, 36);
        menu::clear();
        c.advance();
        return 0;
    default:
        return stepNis().state() == PRES::SEQ_IDLE ? 1 : 0;
    }
}

int stepSubstitute(int a) {
    // a = 1 follows the sequence choice, which has always run by then: nothing is left to do.
    if (a == 1) return 1;
    int side = 0, leaving = 0, entering = 0;
    if (PRES::takeSequenceChange(&side, &leaving, &entering)) {
        AI::TEAM_replacePlayer(side, leaving, entering);
        stepDir().sequenceSubject = entering;
    }
    return 1;
}

int stepFire153(int a, int b) {
    int32_t payload[2] = {a, b};
    MatchEventBus::Fire(153, payload, sizeof payload);
    return 1;
}

} // namespace steps_detail

namespace PRES {

int runStep(const Step& step, StepContext c, int skip) {
    using namespace steps_detail;
    switch (step.kind) {
    case STEP_WAIT:
        return stepWait(c, step.a, skip);
    case STEP_SET_MODE:
        stepDir().mode = step.a;
        return 1;
    case STEP_WAIT_KICK:
        return stepWaitKick(c);
    case STEP_LIVE_CAMERA:
        return stepLiveCamera();
    case STEP_RESTART_CAMERA:
        return stepRestartCamera(step.a);
    case STEP_CAMERA_EVENT:
        return stepCameraEvent(step.a, step.b);
    case STEP_FOCUS_CAMERA:
        return stepFocusCamera(c, step.a, step.b, skip);
    case STEP_SCREEN_TRANSITION:
        return stepScreenTransition(c, step.a, step.b);
    case STEP_SEQUENCE:
        return stepSequence(c, step.a, step.b, skip);
    case STEP_SEQUENCE_PLAY:
        return stepSequencePlay(c, step.a, skip);
    case STEP_END_SEQUENCE:
        return stepEndSequence();
    case STEP_CLEAR_PITCH:
        return stepClearPitch();
    case STEP_RELEASE_RESTART:
        return stepReleaseRestart();
    case STEP_ACTION_REPLAY:
        return stepActionReplay(c, skip);
    case STEP_HIGHLIGHT_REPLAY:
        return stepHighlightReplay(c, skip);
    case STEP_HIGHLIGHTS_SHOW:
        return stepHighlightsShow(c, skip);
    case STEP_STORE_HIGHLIGHT:
        return stepStoreHighlight();
    case STEP_RESET_REPLAY:
        stepRp().reset();
        return 1;
    case STEP_PAUSE_RECORDING:
        stepRp().setPaused(1);
        return 1;
    case STEP_SHOW_BANNER:
        return stepShowBanner(step.a, step.b);
    case STEP_HIDE_BANNER:
        RMSCOREBOARD_hideBanner();
        return 1;
    case STEP_CHANGE_BANNERS:
        return stepChangeBanners(c, step.a);
    case STEP_PAUSE_MENU:
        PRES_pauseMenu(step.a);
        return 1;
    case STEP_SET_PLAY_MENU:
        return stepSetPlayMenu(c, skip);
    case STEP_SUBSTITUTE:
        return stepSubstitute(step.a);
    case STEP_FIRE_153:
        return stepFire153(step.a, step.b);
    case STEP_CONTINUE:
        return 1;
    default:
        PRINT_printf("PRES - step kind %d does not exist; skipped.\n", int(step.kind));
        return 1;
    }
}

} // namespace PRES

bool PRES_getSetPlayMenu(int screenSide, int textIds[4], int buttons[4]) {
    if (screenSide != 0 && screenSide != 1) return false;
    const steps_detail::set_play_menu::Menu& menu = steps_detail::set_play_menu::gMenus[screenSide];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        textIds[i] = menu.texts[i];
        buttons[i] = menu.buttons[i];
        any = any || menu.texts[i] != -1;
    }
    return any;
}
