#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"
#include "flow/layer_hooks.h"

#include "net/comm.h"
#include "net/input_comm.h"

#include "anim/anim_services.h"
#include "anim/control/player_controller.h"
#include "anim/pose/pose.h"
#include "career/career_hooks.h"
#include "career/manager_profile.h"
#include "career/story/story_engine.h"
#include "career/story/story_progress.h"
#include "career/story/story_records.h"
#include "career/story/story_result.h"
#include "flow/app_shell.h"
#include "flow/flow_hooks.h"
#include "flow/match_summary_hook.h"
#include "flow/net_match.h"
#include "frontend/natives/story_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "flow/front_end.h"
#include "flow/loop_clock.h"
#include "flow/match_control.h"
#include "flow/system_init.h"
#include "frontend/frontend_hooks.h"
#include "frontend/gui_host.h"
#include "frontend/gui_video.h"
#include "frontend/natives/in_match_menu_natives.h"
#include "frontend/natives/options_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/replay_natives.h"
#include "frontend/natives/system_natives.h"
#include "gamedb/game_mode_hooks.h"
#include "match/match_hooks.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_people.h"
#include "match/rules/body_contact.h"
#include "match/rules/player_collision.h"
#include "net/net_hooks.h"
#include "net/net_session.h"
#include "players/player_bodies.h"
#include "players/player_services.h"
#include "pres/camera/camera_record.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/director/director.h"
#include "pres/match_pres_services.h"
#include "pres/pres_hooks.h"
#include "pres/replay.h"
#include "pres/replay_manager.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud_hooks.h"
#include "scene/hud/scoreboard_banner.h"
#include "scene/overlay/overlay_layers.h"
#include "scene/people/player_render.h"
#include "scene/world/person_appearance.h"
#include "scene/rm/net_manager.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/transitions/video_playback.h"
#include "platform/timer.h"
#include "sound/movie/movie_player.h"
#include "sound/snd/snd_output.h"
#include "system/controller_mapping.h"
#include "system/input_hooks.h"
#include "system/input_system.h"
#include "teamai/substitutions.h"
#include "teamai/team_services.h"
#include "ui/runtime/vex_random.h"

#include <cstring>

namespace layer_hooks_detail {
void fullTime() {
    BE_setExitCode(BE_EXIT_COMPLETED);
}
int playMode() {
    return int(BE_getPlayMode());
}
// What the HUD and its indicators ask of the presentation and the network.
int hudSequenceOnScreen() {
    return NIS_isOnScreen() ? 1 : 0;
}
int hudReplayPlaying() {
    return REPLAY_isPlaying() ? 1 : 0;
}
int hudHighlightsShow() {
    return PRES_isHighlightsShow();
}
int hudNetworkGame() {
    return COMM_isNetworkGame() ? 1 : 0;
}
int hudLocalMachineSide() {
    return INPUTSYS_getMachineSide(COMM_getLocalMachineId());
}
// The bones of a player's body for the ball and tackle contacts: his controller's pose of this
// step and of the previous one.
bool bodyBones(const AI::MatchPlayer* player, const Matrix44** current, const Matrix44** previous) {
    Animation::PlayerController* controller = AI::PLAYER_animController(player);
    if (!controller) return false;
    *current = controller->GetBoneMatrices();
    *previous = controller->GetPreviousBoneMatrices();
    return *current != nullptr;
}
// A player moved by a collision: his controller goes with him.
void placeBody(AI::MatchPlayer* player, const Vector3& position) {
    if (Animation::PlayerController* controller = AI::PLAYER_animController(player))
        controller->SetPosition(position);
    player->body.position = position;
}
// The free camera holds the simulation while it flies.
// The replay frame keeps the step's camera view: live play is drawn from the frames, so without
// it every frame would be seen from a zero camera.
bool cameraView(float out[12]) {
    const CameraView* view = CAMERA_getView();
    if (!view) return false;
    static_assert(sizeof(CameraView) == 12 * sizeof(float), "the frame's camera is twelve floats");
    std::memcpy(out, view, sizeof *view);
    return true;
}

void cameraPause(bool on) {
    if (on)
        BE_pause();
    else
        BE_unpause();
}
// What the stadium's render managers read of the camera, the replay and the sequences.
bool stadiumCameraEye(float eye[3]) {
    const CameraView* v = CAMERA_getView();
    if (!v) return false;
    for (int i = 0; i < 3; ++i)
        eye[i] = v->eye[i];
    return true;
}
// A full-screen movie owns the frames while it plays: in a frame-stepped run each of its frames
// is one sixtieth of a second of the run's time, and the sound of that frame is rendered, as the
// game loop does between its frames.
void videoAfterFrame() {
    if (!LoopClock::IsFrameStepped()) return;
    LoopClock::StepRaw(LoopClock::Frequency() / 60);
    SND_serviceOutput();
}
// The common data files, when their loads are still under way, completed and set up.
void finishCommonFiles() {
    if (RESIDENT_isPending()) WaitResidentData();
}
void showCursorForVideo(bool show) {
    APP_showCursor(show, false);
}
// The goal nets' last hit goes into every replay frame; playback hands the view's back to them.
void netHitForReplay(int32_t out[7]) {
    NetHitRecord hit{};
    RMNET_getReplayState(&hit);
    std::memcpy(out, &hit, sizeof hit);
}
bool replayViewNetState(int32_t out[7]) {
    const PRES::ReplayView* view = REPLAY_getView();
    if (!view) return false;
    std::memcpy(out, view->net, sizeof view->net);
    return true;
}
// What the player renderer asks of the match: the live bone matrices of a match player's
// animation controller as the pose shows them (3 by 4 floats a bone; the skeleton's 26 at most) and
// his speed.
Animation::PlayerController* personController(int person) {
    if (person < 0 || person >= 22) return nullptr;
    AI::MatchPlayer* player = AI::PEOPLE_playerAt(person / 11, person % 11);
    return player ? AI::PLAYER_animController(player) : nullptr;
}
bool personPose(int person, float* matrices, int bones) {
    // A replay shows each player as he was: the pose (and with its root the facing) the replay
    // saved for the moment it plays.
    Matrix44 replayed[Animation::Controller::kBones];
    const Matrix44* m = nullptr;
    if (REPLAY_isPlaying()) {
        Animation::Pose pose;
        float head[3];
        if (REPLAY_poseCharacter(person, &pose, head)) {
            Animation::Pose::ToBoneMatrices(&pose, {0.0f, 0.0f, 0.0f}, replayed);
            m = replayed;
        }
    }
    Matrix44 live[Animation::Controller::kBones];
    if (!m) {
        // Live, the pose is placed at the player's position; the renderer takes it relative to
        // his place, as a replay gives it, so that a body that leaves its place (a fall, a dive)
        // shows where it went.
        Animation::PlayerController* controller = personController(person);
        const Matrix44* shown = controller ? controller->GetShownBoneMatrices() : nullptr;
        if (shown) {
            const Vector3 at = controller->GetPosition();
            for (int b = 0; b < Animation::Controller::kBones; ++b) {
                live[b] = shown[b];
                live[b].m[3][0] -= at.x;
                live[b].m[3][1] -= at.y;
                live[b].m[3][2] -= at.z;
            }
            m = live;
        }
    }
    if (!m) return false;
    Animation::WriteBoneRows(m, matrices, bones);
    return true;
}
float personSpeed(int person) {
    Animation::PlayerController* controller = personController(person);
    return controller ? controller->GetSpeed() : 0.0f;
}
bool ballInPlay() {
    return AI::MATCH_state().phase == AI::PHASE_IN_PLAY && !REPLAY_isPlaying();
}
// The score banner is drawn in the banner overlay layer (4): the board sets its fades and
// rectangle, selects it and fades it in; without this the layer's pass never runs and the banner
// the director raises is never seen.
constexpr int kBannerLayer = 4;
void bannerStartLayer(int fadeInTicks, int fadeOutTicks, float x, float y, float width,
                      float height) {
    const float rate = float(TIMER_getrate() ? TIMER_getrate() : 100);
    OVERLAY_select(kBannerLayer);
    OVERLAY_setSpeeds(fadeInTicks > 0 ? rate / float(fadeInTicks) : 1000.0f,
                      fadeOutTicks > 0 ? rate / float(fadeOutTicks) : 1000.0f);
    OVERLAY_setRect(x, y, width, height);
    OVERLAY_setEnabled(1);
    OVERLAY_setGroupMode(1, 5);
    OVERLAY_select(kBannerLayer);
    OVERLAY_fadeIn();
}
bool bannerLayerSize(float* width, float* height) {
    if (!OVERLAY_exists()) return false;
    OverlayRect r{};
    OVERLAY_getViewport(&r, OVERLAY_getCurrentView());
    *width = float(r.width);
    *height = float(r.height);
    return true;
}
} // namespace layer_hooks_detail

void FLOW_installHooks() {
    static constexpr ScoreboardHooks board = {.startLayer = &layer_hooks_detail::bannerStartLayer,
                                              .fadeOutLayer = &OVERLAY_fadeOut,
                                              .layerSize = &layer_hooks_detail::bannerLayerSize,
                                              .timerTicks = &TIMER_getcount,
                                              .timerRate = &TIMER_getrate};
    RMSCOREBOARD_setHooks(&board);
    static constexpr AI::MatchFlowHooks match = {.fullTime = &layer_hooks_detail::fullTime};
    AI::MATCH_setFlowHooks(&match);
    static constexpr HudHooks hud = {.sequenceOnScreen = &layer_hooks_detail::hudSequenceOnScreen,
                                     .replayPlaying = &layer_hooks_detail::hudReplayPlaying,
                                     .highlightsShow = &layer_hooks_detail::hudHighlightsShow,
                                     .networkGame = &layer_hooks_detail::hudNetworkGame,
                                     .localMachineSide = &layer_hooks_detail::hudLocalMachineSide,
                                     .setPlayMenu = &PRES_getSetPlayMenu};
    HUD_setHooks(&hud);
    AI::BODY_setBoneSource(&layer_hooks_detail::bodyBones);
    AI::BODY_setPlacer(&layer_hooks_detail::placeBody);
    GAMEDB_modeHooks().homeAwaySecondLegDue = &HOMEAWAY_isSecondLegDue;
    INPUTSYS_hooks().frontEndActive = &FE_isActive;
    MAP_setPlayModeQuery(&layer_hooks_detail::playMode);
    CAMERA_hooks().pause = &layer_hooks_detail::cameraPause;
    // What the replay reads of the layers above it; the camera, nets and scene add theirs here.
    static constexpr ReplayWorldHooks replay = {.cameraView = &layer_hooks_detail::cameraView,
                                                .netState = &layer_hooks_detail::netHitForReplay,
                                                .subStepFraction = &BE_getStepFraction,
                                                .agreeStoreSize = &NETSESSION_agreeMinimum,
                                                .networkGame = &COMM_isNetworkGame};
    REPLAY_setWorldHooks(&replay);
    static constexpr StadiumHooks stadium = {.cameraEye = &layer_hooks_detail::stadiumCameraEye,
                                             .replayPlaying = &REPLAY_isPlaying,
                                             .replayTime = &REPLAY_getTime,
                                             .sequenceOnScreen = &NIS_isOnScreen,
                                             .cameraScheme = &CAMERA_getScheme,
                                             .pitchDetail = &PRES_getPitchDetail,
                                             .cameraLastEvent = &CAMERA_getLastEvent,
                                             .random = &VEX_random,
                                             .replayNetState =
                                                 &layer_hooks_detail::replayViewNetState};
    STADIUM_setHooks(&stadium);
    static constexpr PlayerRenderHooks people = {.networkGame = &COMM_isNetworkGame,
                                                 .frontEnd = &FE_isActive,
                                                 .ballInPlay = &layer_hooks_detail::ballInPlay,
                                                 .sequenceOnScreen = &NIS_isOnScreen,
                                                 .speedOf = &layer_hooks_detail::personSpeed,
                                                 .poseCharacter = &layer_hooks_detail::personPose};
    RMPLAYER_setHooks(&people);
    // Movies keep the loop clock's time (the real clock unless the run is frame-stepped).
    AV_setMovieClock(&LoopClock::RawNow);
    SGSM_setVideoFrameHook(&layer_hooks_detail::videoAfterFrame);
    GUI_videoHooks().cursorShown = &APP_isCursorShown;
    GUI_videoHooks().showCursor = &layer_hooks_detail::showCursorForVideo;
}

// What the replay panel and the in-match menu's choices ask of the match loop.
static void GUI_installMatchControl() {
    GuiMatchControl& c = GUI_matchControl();
    c.setReplaySpeed = &BE_setReplaySpeed;
    c.positionPercent = &BE_getReplayPositionPercent;
    c.seekPercent = &BE_seekReplayPercent;
    c.startReplay = &BE_startReplayControl;
    c.stopReplay = &BE_stopReplayControl;
    // A match in replay mode (saved highlights) is stepped by the loop itself.
    c.stepReplay = [] {
        if (BE_getPlayMode() != BE_PLAYMODE_REPLAY) BE_replayStep();
    };
    c.paused = &BE_isPaused;
    c.pause = &BE_pause;
    c.unpause = &BE_unpause;
    c.setExitCode = &BE_setExitCode;
    c.closeInMatchMenu = &GUI::closeInMatchMenu;
    c.inMatchMenuOpen = &GUI::isInMatchMenuOpen;
    // The menus' own script commands: the set-up screen's "game_start" ends the front end, and the
    // in-match choices (quit, play on after the final whistle, replay the match) set how the
    // match loop ends. The match's pause stays with the presentation's own pause flow.
    static constexpr InMatchMenuHooks menu = {.pauseMatch = nullptr,
                                              .unpauseMatch = nullptr,
                                              .setExitCode = &BE_setExitCode,
                                              .endFrontEnd = [] { FE_setActive(false); },
                                              .syncMachines = nullptr};
    GUI_setInMatchMenuHooks(&menu);
    // The in-match menu's screens (and the replay panel opened from it) are drawn over the match
    // frame; with no menu open the UI has nothing to draw in a match.
    RMMatchHooks frame = RM_getMatchHooks();
    frame.uiRender = [] {
        if (GUI::isInMatchMenuOpen()) GUI::render(0);
    };
    RM_setMatchHooks(&frame);
}

void FLOW_installLayerHooks() {
    AI::MATCH_installHooks();
    AI::ANIM_installHooks();
    AI::PLAYERS_installHooks();
    AI::TEAMAI_installHooks();
    FRONTEND_installHooks();
    GUI_setFrontEndActiveQuery(&FE_isActive);
    GuiSystemHooks& systemHooks = GUI_systemHooks();
    systemHooks.showCursor = &APP_showCursor;
    systemHooks.matchUnfinished = &BE_isMatchUnfinished;
    systemHooks.finishCommonFiles = &layer_hooks_detail::finishCommonFiles;
    GuiFlowHookSelectors selectors;
    selectors.homeAway = &HOMEAWAY_start;
    selectors.resetToDefault = &FlowHooks::ResetToDefault;
    selectors.tournament = [] { FlowHooks::SetCurrent(FLOW_tournamentHooks()); };
    selectors.matchSummary = &MatchSummaryFlowHooks::Install;
    selectors.setResult = [](int home, int away) { FlowHooks::Current()->SetResult(home, away); };
    selectors.fixtureFinished = [](int played) { FlowHooks::Current()->FixtureFinished(played); };
    GUI_setFlowHookSelectors(selectors);
    GUI_installMatchControl();
    // A network session takes the saved match options again and the game flow's link-lost
    // handlers once its machines are linked.
    NetSessionHooks session;
    session.restoreOptions = &OptionsStore::Restore;
    session.installCommCallbacks = &BE_installCommCallbacks;
    NETSESSION_setHooks(&session);
    CAREER_installHooks();
    // Days between story games pass as they do between a season's games.
    StoryTimeHooks storyTime;
    storyTime.recoverTeamFatigue = &TOURN_recoverTeamFatigue;
    storyTime.countDownInjuries = &TOURN_reduceInjuryDays;
    STORY_setTimeHooks(storyTime);
    // The story screens' natives move through the story with the story engine: the operations
    // the front end reaches by itself (the event's match set up, the chapter, the totals, the
    // event lists) stay, the ones above the front end are added.
    GuiStoryEngine story = GUI_storyEngine();
    story.enterGamePlay = &STORY_enterStoryMatch;
    story.debugAdvanceToEvent = &STORY_skipToEvent;
    story.advanceToNextState = &STORY_advanceToNextState;
    story.rewindToEvent = &STORY_rewindToEvent;
    GUI_setStoryEngine(story);
    // The story's manager on the bench wears the face made for him on the screens.
    MATCHSETUP_setManagerFaceSource(&STORY_getManagerFace);
    NET_installHooks();
    NETMATCH_installHooks();
    PRES_installHooks();
    AiAUDIO_installStoppageAnalysers();
    AiAUDIO_setSubstitutionsLeftSource(&AI::SUBS_getRemaining);
    FLOW_installHooks();
    FLOW_installOnlineHooks();
}
