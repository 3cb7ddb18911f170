/*
 * Stages scripted scenes with the match's own figures and ball, then gives them back to the match.
 * A SequencePlayer works through one GameServices object: SaveMatchScene records the pitch,
 * StartClip loads a clip's bank, casts its actors and starts them, ClipFrames moves the clip on,
 * and RestoreMatchScene puts everything back. Actors, camera channels, ball and figures refer to
 * data of the loaded bank, so ReleaseBank must detach them before the bank is deleted. The NIS_
 * functions are the way in from outside; they go through the single gServices pointer and give a
 * neutral answer while it is null.
 */
#include "pres/sequence/game_sequence.h"

#include "pres/camera/camera_record.h"
#include "pres/director/director.h"
#include "pres/match_pres_services.h"
#include "pres/replay.h"
#include "pres/sequence/casting.h"
#include "pres/sequence/sequence_player.h"

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/camera/camera_track.h"
#include "anim/control/player_controller.h"
#include "anim/figures/official_bodies.h"
#include "anim/pose/animation_manager.h"
#include "anim/scripted/scripted_ball.h"
#include "audio/crowd/crowd_excitement.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/officials/official_body.h"
#include "match/officials/touchline_manager.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "match/rules/tie_rules.h"
#include "platform/big_archive.h"
#include "players/player_bodies.h"
#include "scene/core/match_render.h"
#include "scene/scoreboard.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"
#include "teamai/team_records.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace PRES {

namespace game_sequence_detail {

// Figures 0 to 21 are the players, eleven to a side, and 22 to 25 are the four that
// FIGURES_controller supplies.
constexpr int kFigures = 26;
// The size of the actor array; StartClip stops reading a clip's variants once it is full.
constexpr int kMaxActors = 25;
// Figures and ball are moved to this spot before a clip is cast, so whatever the clip does not
// place stays here.
constexpr float kParkX = 14000.0f, kParkZ = 14000.0f;
// The clip planes of the sequence cameras.
constexpr int32_t kCameraNear = 25, kCameraFar = 45000;

// One variant of the clip and the figure that plays it. Tag 34 supplies name, teamRule, role and
// extra; casting then fills in side and slot, where -1 means not settled. The sequence pointer
// leads into the loaded bank, so an actor must not outlive it.
struct Actor {
    int teamRule = 0, role = 0, extra = 0;
    // True once side and slot name a player of the match. The officials' roles keep it false and
    // still get a figure.
    bool cast = false;
    int side = -1, slot = -1;
    Animation::PlayerController* figure = nullptr;
    int figureIndex = -1;
    char name[32] = "";
    const Animation::ClipSequence* sequence = nullptr;
    Vector3 start = {0.0f, 0.0f, 0.0f};
    float facing = 0.0f;
    bool mirrored = false;
};

// Where each figure stood before the sequence took the pitch; the match goes on from there.
struct SavedFigure {
    bool present = false;
    Vector3 position = {0.0f, 0.0f, 0.0f};
    float facing = 0.0f;
};

// A small generator of its own, so that casting at random leaves the match's generators as
// they were: a sequence shown or skipped plays the same match.
struct CastRandom {
    uint32_t state = 1;
    // Returns 0 to 32767, taken from the upper bits because the low bits of such a generator
    // repeat after few steps. From state 1 the next state is 1103527590, and the result is 16838.
    int Next() {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) & 0x7FFF);
    }
};

// Searches by the player's own index, which need not equal his place in the team list. A side or
// slot out of range gives null.
AI::MatchPlayer* playerAt(int side, int slot) {
    if (side < 0 || side > 1 || slot < 0 || slot > 10) return nullptr;
    for (int i = 0; AI::MatchPlayer* p = AI::TEAM_playerAt(side, i); ++i)
        if (p->index == slot) return p;
    // Nobody carries that index, so the place in the list decides.
    return AI::TEAM_playerAt(side, slot);
}

// Gives the place in the team list, not p->index, because figureController finds players by place.
// Returns -1 for null or for a player no longer listed.
int slotOf(const AI::MatchPlayer* p) {
    if (!p) return -1;
    for (int i = 0; AI::MatchPlayer* q = AI::TEAM_playerAt(p->side, i); ++i)
        if (q == p) return i;
    return -1;
}

// The first null ends the count, so this relies on a list without gaps.
int playerCount(int side) {
    int n = 0;
    while (AI::TEAM_playerAt(side, n))
        ++n;
    return n;
}

// Figure 15 is side 1, place 4 (15 / 11 and 15 % 11); figure 24 is number 2 of the officials'
// controllers. The result can be null, and callers have to test it.
Animation::PlayerController* figureController(int figure) {
    if (figure < 0 || figure >= kFigures) return nullptr;
    if (figure < 22) {
        AI::MatchPlayer* p = AI::TEAM_playerAt(figure / 11, figure % 11);
        return p ? AI::PLAYER_animController(p) : nullptr;
    }
    return AI::FIGURES_controller(figure - 22);
}

// The standing clip of the main bank ("M_STAND", or the bank's default idle where it has none).
const Animation::ClipSequence* standingClip() {
    Animation::SequenceBank* main = Animation::MainBank();
    if (!main) return nullptr;
    const Animation::Sequence* s = main->FindByName("M_STAND");
    if (!s || s->TypeCode() != 1) s = main->FindByName("DEFAULT_IDLE");
    // Type code 1 marks a clip sequence and is what makes the cast valid, so the fallback is
    // tested as well.
    return s && s->TypeCode() == 1 ? static_cast<const Animation::ClipSequence*>(s) : nullptr;
}

// Keeps the figure's facing. With no standing clip in the main bank the figure goes on with what
// it was playing.
void playStanding(Animation::PlayerController* c) {
    if (const Animation::ClipSequence* stand = standingClip())
        c->PlayClip(stand, c->GetFacing(), 1.0f, 0.0f, 0.0f, false);
}

class GameServices final : public SequenceServices {
  public:
    int MatchTick() override { return AI::MATCH_state().tick; }
    bool AnimationFrozen() override { return Animation::AnimationFrozen(); }
    void ScriptHold(bool on) override {
        if (on)
            AI::MATCH_setScriptHold();
        else
            AI::MATCH_clearScriptHold();
    }
    void FillContext(ScriptContext* c) override;
    void StartTransition(int row, float) override { RMTransitions_Start(row, 0, 0); }
    void FireMatchEvent(int id) override { MatchEventBus::Fire(id); }
    void SaveMatchScene() override;
    void ClearSceneEffects() override;
    void ResetFigures(bool place) override;
    void PresentationModeTwo() override { PRES_setModeTwo(); }
    bool StartClip(const char* name, const ClipSlot& archive, int firstFrame,
                   int lastFrame) override;
    void ClipFrames(int from, int to) override;
    // Nothing is released here: the bank and the cast stay until the next StartClip or the
    // shutdown.
    void ClipEnded() override {}

    void RestoreMatchScene();
    void ReleaseBank();
    // The card tags and timed events of one track whose frames lie in [from, to).
    void FireTags(const Animation::Sequence* track, const Actor* actor, int from, int to);
    void EnterPlaying();

    // Owned, but created and deleted by NIS_init and NIS_shutdown. It is built after this object
    // because its constructor takes it, hence the null tests in the methods.
    SequencePlayer* player = nullptr;
    // Only the first actorCount entries are in use.
    Actor actors[kMaxActors];
    int actorCount = 0;
    int clipsStarted = 0;
    char clipName[32] = "";
    // The name under which a clip cast each player, at side * 11 + slot. It lets a later clip of
    // the same sequence give that name to the same player; EnterPlaying wipes it.
    char storedNames[22][32] = {};
    Reorientation reorientation;
    // Set when at least one variant of the clip asks for the flip, and then applied to all its
    // actors, cameras and ball alike.
    bool axisFlip = false;
    // Owned, and null for a clip without a bank.
    Animation::SequenceBank* bank = nullptr;
    Animation::CameraTrackPlayer mainCamera, secondCamera;
    // True only while the channel has a track of the current clip; the channels themselves exist
    // regardless.
    bool mainTrack = false, secondTrack = false;
    Animation::ScriptedBall ball;
    // The figure whose clip the ball track belongs to. Without one the ball track is not played.
    Animation::PlayerController* ballCarrier = nullptr;
    bool ballTrack = false;
    CastRandom random;
    CardProps card;

    // True from SaveMatchScene to RestoreMatchScene. While it is set, the values below are the
    // match's own and must not be overwritten.
    bool saved = false;
    SavedFigure figures[kFigures];
    Vector3 savedBall = {0.0f, 0.0f, 0.0f};
    int32_t savedBallRender = 1, savedTrophyRender = 0;
    int32_t savedFlags[4] = {0, 0, 0, 0};

  private:
    int DecideSide(int kind, int subKind);
    void CastByRole(Actor& a);
};

// Null before NIS_init and after NIS_shutdown. NIS_init keeps it only if the player was created
// too, so the NIS_ functions test this pointer and then use the player without a test.
GameServices* gServices = nullptr;

int sideOf(const AI::MatchPlayer* p) {
    return p ? p->side : -1;
}

// The excitement code names the star by team-sheet slot, which is why he is looked up by sheet
// slot and not by list place. Null when there is no star.
AI::MatchPlayer* starPlayer() {
    int team = 0, slot = 0;
    return EXCITE_getStarPlayer(&team, &slot) ? AI::TEAM_findPlayerBySheetSlot(team, slot)
                                              : nullptr;
}

// Picks the player a script kind is about. The result can be null, for instance when there is no
// restart taker, so callers must test it.
AI::MatchPlayer* subjectOf(int kind) {
    const AI::RefereeDecision& d = AI::REF_decision();
    switch (kind) {
    case 5:
        return AI::RULES_scorer();
    case 6:
    case 10:
    case 15:
        return d.victim;
    case 9:
    case 12:
    case 14:
    case 18:
        return AI::MATCH_state().restartTaker;
    case 16:
    case 17:
    case 19: {
        const AI::BallState& b = AI::BALL_get();
        // The last toucher comes first, then the present owner, then the previous one; null if the
        // ball has none of them.
        return b.lastToucher ? b.lastToucher : b.owner ? b.owner : b.previousOwner;
    }
    default:
        return starPlayer();
    }
}

} // namespace game_sequence_detail

void returnFigureToMatch(int figure, const Vector3& position, float facing) {
    using namespace game_sequence_detail;
    Animation::PlayerController* c = figureController(figure);
    if (!c) return;
    const bool matchPlayer = figure < 22;
    // A match player goes back to his own locomotion standing still, not to the scene's looping
    // standing clip: the goalkeeper's states take any clip for an action of his still under way
    // and would leave him frozen in it until something else replaced it.
    if (matchPlayer)
        c->StartWalkMoveGroup(true);
    else
        playStanding(c);
    c->SetPosition(position);
    // The target moves along with the position, so the figure has no old target left to head for.
    c->SetTargetPosition(position, 1);
    c->SetFacing(facing);
    // Last, because the simulation's body is read from the controller and must pick up the
    // position and facing just set.
    if (matchPlayer)
        if (AI::MatchPlayer* p = AI::TEAM_playerAt(figure / 11, figure % 11))
            AI::PLAYER_readBodyFromController(p);
}

// Without a subject the context is left as it was.
void fillSequenceSubject(ScriptContext* c, const AI::MatchPlayer* subject) {
    if (!subject) return;
    c->hasSubject = true;
    c->subjectTeam = subject->side;
    // The flag byte of his team-sheet slot picks the flagged or plain branch of a sequence.
    if (const TeamSheetPlayer* slot = AI::PLAYER_getSheetEntry(subject))
        c->subjectSlotFlag = PRES_sheetFlag(*slot) ? 1 : 0;
}

namespace game_sequence_detail {

void GameServices::FillContext(ScriptContext* c) {
    c->night = gWVWorld.general.bNightLighting == 1;
    c->stadium = SettingsDatabase::Instance().GetInt("STADIUM");
    // With no player the kind counts as 0, which makes the star player the subject.
    fillSequenceSubject(c, subjectOf(player ? player->ScriptKind() : 0));
    if (AI::MatchPlayer* star = starPlayer()) {
        c->hasStar = true;
        c->starTeam = star->side;
    }
    int home = 0, away = 0;
    AI::RULES_getScore(&home, &away);
    c->goals[0] = home;
    c->goals[1] = away;
    // A draw gives -1; 2-1 gives 0 and 1-3 gives 1.
    c->leadingTeam = home == away ? -1 : (home > away ? 0 : 1);
}

// Prepares a new sequence: forgets the cast names, works out how clips are to be turned to suit
// the place on the pitch, and seeds the casting. The facts are read from the live match state, so
// this has to run before figures and ball are moved.
void GameServices::EnterPlaying() {
    std::memset(storedNames, 0, sizeof storedNames);
    CAMERA_onEvent(27, 0);
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::PitchGeometry& pitch = AI::FIELD_get();
    ReorientFacts f;
    f.kind = player ? player->ScriptKind() : 0;
    if (AI::MatchPlayer* s = AI::RULES_scorer()) f.scorer = s->body.position;
    const AI::RefereeDecision& d = AI::REF_decision();
    // The sign of a team's own goal line tells which end it defends. The fact keeps its default
    // when there is no offender, and likewise for the taker below.
    if (d.offender) f.foulGoalLinePositive = AI::TEAM_ownGoalZ(AI::TEAM_of(d.offender)) > 0.0f;
    if (ms.restartTaker)
        f.takerGoalLinePositive = AI::TEAM_ownGoalZ(AI::TEAM_of(ms.restartTaker)) > 0.0f;
    f.foulPosition = d.position;
    f.restart = {ms.restartPoint[0], ms.restartPoint[1], ms.restartPoint[2]};
    f.ballZ = AI::BALL_get().position.z;
    f.halfWidth = pitch.halfWidth;
    f.halfLength = pitch.halfLength;
    reorientation = SEQ_computeReorientation(f);
    // Seeded from the match tick alone, so the same tick casts the same way. The multiplication
    // spreads neighbouring ticks apart; tick 0 gives state 1.
    random.state = uint32_t(ms.tick) * 2654435761u + 1u;
}

void GameServices::SaveMatchScene() {
    // Comes before the test of saved, so that a sequence started before the match scene is
    // restored still gets fresh facts and names.
    EnterPlaying();
    // A second save would record the staged places as if they were the match's.
    if (saved) return;
    for (int i = 0; i < kFigures; ++i) {
        Animation::PlayerController* c = figureController(i);
        figures[i].present = c != nullptr;
        if (c) {
            figures[i].position = c->GetPosition();
            figures[i].facing = c->GetFacing();
        }
    }
    savedBall = AI::BALL_get().position;
    savedBallRender = gWVWorld.ball.bRender;
    savedTrophyRender = gWVWorld.trophy.bRender;
    savedFlags[0] = gWVWorld.player[23].bFlagLeft;
    savedFlags[1] = gWVWorld.player[23].bFlagRight;
    savedFlags[2] = gWVWorld.player[24].bFlagLeft;
    savedFlags[3] = gWVWorld.player[24].bFlagRight;
    // The flags are cleared for the scene only after all four values are stored.
    gWVWorld.player[23].bFlagLeft = gWVWorld.player[23].bFlagRight = 0;
    gWVWorld.player[24].bFlagLeft = gWVWorld.player[24].bFlagRight = 0;
    saved = true;
    // Must follow the saves, since it overwrites the render switches of trophy and ball.
    ClearSceneEffects();
}

// Brings the effects a sequence may have changed to a fixed starting state. The hooks in
// SEQ_effects may be unset, so each is tested before its call.
void GameServices::ClearSceneEffects() {
    SequenceEffects& fx = SEQ_effects();
    card.Clear();
    if (fx.bodyScaling) fx.bodyScaling(0);
    // Fires event 186 eight times, with the even codes 38 to 52.
    for (int code = 38; code <= 52; code += 2)
        MatchEventBus::Fire(186, &code);
    gWVWorld.trophy.bRender = 0;
    gWVWorld.ball.bRender = 1;
    if (fx.screenFxParam) fx.screenFxParam(0, 0.0f);
    if (fx.colourQuadEnabled) fx.colourQuadEnabled(0);
    if (fx.pitchDetail) fx.pitchDetail(-130);
}

// Figures, ball and switches are put back only if a scene was saved, so a repeated call does not
// move them again. The manager's idle is started in either case.
void GameServices::RestoreMatchScene() {
    if (saved) {
        // Goes first, because it hides the trophy and shows the ball; the saved switches below
        // then have the last word.
        ClearSceneEffects();
        gWVWorld.player[23].bFlagLeft = savedFlags[0];
        gWVWorld.player[23].bFlagRight = savedFlags[1];
        gWVWorld.player[24].bFlagLeft = savedFlags[2];
        gWVWorld.player[24].bFlagRight = savedFlags[3];
        gWVWorld.trophy.bRender = savedTrophyRender;
        gWVWorld.ball.bRender = savedBallRender;
        // Every figure goes back where the match left it, so that the restart that follows is
        // taken from the places the simulation knows.
        for (int i = 0; i < kFigures; ++i)
            if (figures[i].present) returnFigureToMatch(i, figures[i].position, figures[i].facing);
        RM_requestPlayerReload();
        AI::BALL_placeAt(savedBall, false);
        // From here the next SaveMatchScene records anew, and NIS_isMatchSceneShown reports true.
        saved = false;
    }
    AI::MANAGER_playStandIdle();
}

// With place set, figures and ball go to the parking spot; without it the figures only change to
// the standing clip where they are.
void GameServices::ResetFigures(bool place) {
    const Vector3 park{kParkX, 0.0f, kParkZ};
    for (int i = 0; i < kFigures; ++i) {
        Animation::PlayerController* c = figureController(i);
        if (!c) continue;
        if (place) {
            c->SetPosition(park);
            c->SetTargetPosition(park, 1);
        }
        playStanding(c);
    }
    if (place) AI::BALL_placeAt(park, false);
    REPLAY_markCut();
    REPLAY_markDiscontinuity();
}

// Drops the cast, empties both camera channels and takes the figures off the bank's clips before
// the bank is deleted. It may be called with no bank loaded.
void GameServices::ReleaseBank() {
    for (Actor& a : actors)
        a = Actor{};
    actorCount = 0;
    ballCarrier = nullptr;
    ballTrack = mainTrack = secondTrack = false;
    // A null track detaches the channel from the bank's data.
    mainCamera.Init(nullptr, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    secondCamera.Init(nullptr, 0.0f, {0.0f, 0.0f, 0.0f}, false);
    if (bank) {
        // No figure may go on playing a clip of the bank that goes.
        for (int i = 0; i < kFigures; ++i) {
            Animation::PlayerController* c = figureController(i);
            if (c && c->Current() && c->Current()->UsesBank(bank)) playStanding(c);
        }
        bank->Destroy();
        delete bank;
        bank = nullptr;
    }
}

// Gives the side that team rule 3 stands for; rule 4 is the other one. The script kind supplies a
// first answer, which an actor tied to a real player can override. It reads the actors' rules and
// roles, so StartClip calls it after filling them in.
int GameServices::DecideSide(int kind, int subKind) {
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::RefereeDecision& d = AI::REF_decision();
    int t = 0;
    switch (kind) {
    case 3:
    case 9:
    case 14:
    case 18:
        t = ms.restartTaker ? ms.restartTaker->side : 0;
        break;
    case 5:
        t = AI::RULES_scorer() ? AI::RULES_scorer()->side : 0;
        break;
    case 6:
    case 10:
    case 13:
        t = d.offender ? d.offender->side : 0;
        break;
    case 11:
    case 12:
        t = ms.restartTaker ? ms.restartTaker->side : (d.victim ? d.victim->side : 0);
        break;
    case 22:
        t = subKind == 3 && ms.restartTaker ? ms.restartTaker->side : 0;
        break;
    case 23:
    case 24:
        t = ms.restartSide == 1 ? 1 : 0;
        break;
    default: {
        const int winner = AI::RULES_getWinningTeam();
        // A winner decides; otherwise the restart side does, with any value but 1 counting as side
        // 0.
        t = winner == 1 ? 1 : winner == 0 ? 0 : (ms.restartSide == 1 ? 1 : 0);
        break;
    }
    }
    // For these kinds the actors have no say.
    if (kind == 22 || kind == 23 || kind == 24) return t;
    for (int i = 0; i < actorCount; ++i) {
        const Actor& a = actors[i];
        // Only rules 3 and 4 depend on the answer, so only such actors can settle it.
        if (a.teamRule != 3 && a.teamRule != 4) continue;
        AI::MatchPlayer* p = nullptr;
        switch (a.role) {
        case 1:
            p = AI::RULES_scorer();
            break;
        case 4:
            p = d.offender;
            break;
        case 5:
            p = d.victim;
            break;
        case 7:
            p = ms.restartTaker;
            break;
        case 11:
            p = starPlayer();
            break;
        case 12:
            p = subjectOf(kind);
            break;
        default:
            break;
        }
        // The first actor with a known player decides. If a rule 4 actor plays the victim and the
        // victim is on side 1, the answer is 0, and 1 - t then puts that actor on side 1.
        if (p) return a.teamRule == 3 ? p->side : 1 - p->side;
    }
    return t;
}

// Leaves the actor in one of three states: cast with side and slot, uncast with role 0 for the
// free passes in StartClip, or uncast with an official's role unchanged. It does not look at who
// is taken; the caller does.
void GameServices::CastByRole(Actor& a) {
    const AI::MatchState& ms = AI::MATCH_state();
    const AI::RefereeDecision& d = AI::REF_decision();
    AI::MatchPlayer* p = nullptr;
    int role = a.role;
    switch (role) {
    case 1:
        p = AI::RULES_scorer();
        break;
    case 2:
        // When the scorer himself has role 0 this actor is left to the free passes, and index 0 of
        // his side is not used.
        if (AI::RULES_scorer() && AI::RULES_scorer()->role == 0) {
            a.role = 0;
            return;
        }
        p = playerAt(a.side, 0);
        break;
    case 4:
        p = d.offender;
        break;
    case 5:
        p = d.victim;
        break;
    case 7:
    case 10:
        p = ms.restartTaker;
        break;
    case 11:
        p = starPlayer();
        break;
    case 12:
        p = subjectOf(player ? player->ScriptKind() : 0);
        break;
    case 3:
    case 8:
    case 9:
    case 13:
        return; // the officials play themselves
    default:
        break;
    }
    // The list place is stored because the figure is found by it.
    const int slot = slotOf(p);
    if (!p || slot < 0) {
        a.role = 0;
        return;
    }
    // The player's real side replaces the one the team rule gave.
    a.side = p->side;
    a.slot = slot;
    a.cast = true;
}

// Loads the clip's bank and stages it: read the actors, settle the side, cast by name, then by
// role, then from whoever is free, and finally start figures, cameras and ball. Returns false for
// a damaged archive or a refused bank; by then the previous clip has already been released. A
// missing bank is no failure.
bool GameServices::StartClip(const char* name, const ClipSlot& archive, int firstFrame,
                             int lastFrame) {
    (void)lastFrame;
    // Comes first, because the old bank must be let go before the bank pointer is used again.
    ReleaseBank();
    BigArchive image;
    if (!archive.image || image.Open(archive.image, size_t(archive.size)) != BIGARCHIVE_OK) {
        std::fprintf(stderr, "scripted sequence: clip archive %s.viv is damaged\n", name);
        return false;
    }
    uint32_t cursor = 0;
    BigArchiveEntry entry;
    while (image.Next(&cursor, &entry)) {
        const size_t length = std::strlen(entry.name);
        // The length test keeps length - 4 from wrapping below zero on short names.
        if (length < 4 || std::strcmp(entry.name + length - 4, ".bnk") != 0) continue;
        const unsigned char* data = image.Data(entry);
        // Only the first bank that loads is used; later .bnk entries are passed over.
        if (!data || bank) continue;
        bank = new (std::nothrow) Animation::SequenceBank();
        if (bank &&
            bank->Load(data, entry.size, Animation::ContextBlock(), false) != Animation::BANK_OK) {
            std::fprintf(stderr, "scripted sequence: bank of %s refused: %s\n", name,
                         Animation::BankErrorText(bank->Error()));
            delete bank;
            bank = nullptr;
            return false;
        }
    }
    char setError[200] = "";
    SetFileState setState;
    // Faulty settings are reported, but the clip still starts.
    if (SEQ_applyArchiveSettings(archive.image, size_t(archive.size), &setState, setError,
                                 sizeof setError) < 0)
        std::fprintf(stderr, "scripted sequence: %s\n", setError);

    // Parks everyone before the cast is placed, so figures left over from the previous clip do not
    // stand in this one.
    ResetFigures(true);
    ++clipsStarted;
    std::snprintf(clipName, sizeof clipName, "%s", name);
    if (!bank) return true; // a clip with no bank plays its events alone

    char upper[64];
    std::snprintf(upper, sizeof upper, "%s", name);
    // The bank is searched with the upper-case name, here and for the camera and ball tracks. Only
    // the letters a to z are changed.
    for (char* c = upper; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
    const Animation::Sequence* master = bank->FindByName(upper);
    const int kind = player ? player->ScriptKind() : 0;
    const int subKind = player ? player->ScriptSubKind() : 0;
    axisFlip = false;
    if (master) {
        // Each variant of the master sequence is the part of one actor.
        for (int v = 0; v < master->GetVariantCount() && actorCount < kMaxActors; ++v) {
            const Animation::ClipSequence* clip = master->GetVariant(v);
            if (!clip) continue;
            Actor& a = actors[actorCount++];
            a = Actor{};
            a.sequence = clip;
            // An actor without this tag keeps team rule 0 and role 0: a random side and any free
            // player.
            if (const Animation::SequenceTag* tag = clip->FindTag(34)) {
                if (const char* text = clip->TagText(tag))
                    std::snprintf(a.name, sizeof a.name, "%s", text);
                a.teamRule = tag->I32(8);
                a.role = tag->I32(12);
                a.extra = tag->I32(16);
            }
            if (const Animation::SequenceTag* flip = clip->FindTag(35); flip && flip->I32(4) != 0)
                axisFlip = true;
            clip->GetSummaryPosition(&a.start);
            a.facing = clip->GetSummaryFacing();
        }
    }
    const int t = DecideSide(kind, subKind);
    for (int i = 0; i < actorCount; ++i) {
        Actor& a = actors[i];
        // With t = 1, rule 3 gives side 1 and rule 4 gives side 0. Any rule outside 1 to 4 draws a
        // side at random.
        a.side = a.teamRule == 1   ? 0
                 : a.teamRule == 2 ? 1
                 : a.teamRule == 3 ? t
                 : a.teamRule == 4 ? 1 - t
                                   : (random.Next() & 1);
    }
    // Marks the players already cast by side and slot, so that no player gets two parts. The
    // passes run from the most specific wish to the least, because an earlier pass has first
    // choice.
    bool taken[2][11] = {};
    // By name: a key slot, or a name a previous clip of this sequence cast.
    for (int i = 0; i < actorCount; ++i) {
        Actor& a = actors[i];
        if (!a.name[0]) continue;
        int key = -1;
        if (std::sscanf(a.name, "KEYSLOT%d", &key) == 1) {
            // KEYSLOT7 asks for slot 7 on the actor's side. If that is taken or out of range, the
            // actor stays uncast and goes on to the later passes.
            if (key >= 0 && key <= 10 && !taken[a.side][key]) {
                a.slot = key;
                a.cast = taken[a.side][key] = true;
            }
            continue;
        }
        for (int f = 0; f < 22; ++f)
            if (std::strcmp(storedNames[f], a.name) == 0 && !taken[f / 11][f % 11]) {
                // The side follows the player who had the name before, whatever the team rule
                // said.
                a.side = f / 11;
                a.slot = f % 11;
                a.cast = taken[a.side][a.slot] = true;
                break;
            }
    }
    for (int i = 0; i < actorCount; ++i) {
        Actor& a = actors[i];
        if (a.cast) continue;
        CastByRole(a);
        if (a.cast) {
            // The player already has a part, for instance when scorer and star are the same man.
            // The earlier actor keeps him, and this one becomes role 0 for the free pass.
            if (taken[a.side][a.slot]) {
                a.cast = false;
                a.role = 0;
            } else {
                taken[a.side][a.slot] = true;
            }
        }
    }
    const int counts[2] = {playerCount(0), playerCount(1)};
    for (int i = 0; i < actorCount; ++i) {
        Actor& a = actors[i];
        // Officials are uncast too, but their role is not 0, so they are passed over here.
        if (a.cast || a.role != 0) continue;
        int slot = -1, side = a.side;
        // The first pass keeps to the actor's side; the second may hand back another side as well
        // as a slot.
        if (SEQ_castFirstPass(taken, counts, side, &slot) ||
            SEQ_castSecondPass(taken, &side, &slot)) {
            a.side = side;
            a.slot = slot;
            a.cast = taken[side][slot] = true;
        } else {
            // With nobody free, all later actors are dropped as well, even those already cast.
            actorCount = i; // the clip keeps the actors before this one
            break;
        }
    }
    for (int i = 0; i < actorCount; ++i) {
        Actor& a = actors[i];
        a.figureIndex = SEQ_figureOfActor(a.role, a.side, a.slot);
        a.figure = figureController(a.figureIndex);
        // An actor whose figure has no controller is skipped; the others still play.
        if (!a.figure || !a.sequence) continue;
        Vector3 position = a.start;
        float facing = a.facing;
        bool mirrored = false;
        // The clip's own coordinates are turned to the place on the pitch. Cameras and ball get
        // the same treatment below, which keeps them in line with the actors.
        SEQ_applyReorientation(reorientation, axisFlip, &position, &facing, &mirrored);
        a.figure->PlayClip(a.sequence, facing, 1.0f, float(firstFrame), 0.0f, mirrored);
        a.figure->SetPosition(position);
        a.figure->SetTargetPosition(position, 1);
        a.mirrored = mirrored;
        // Fires the tags of frames 0 to firstFrame. With firstFrame 10 this covers [0, 11), and a
        // following ClipFrames(10, 12) covers frames 11 and 12, so no tag fires twice.
        FireTags(a.sequence, &a, 0, firstFrame + 1);
        // Side 1, slot 4 is stored at 15, where the search by name in the next clip will find it.
        if (a.cast && a.name[0] && a.side >= 0 && a.slot >= 0)
            std::snprintf(storedNames[a.side * 11 + a.slot], 32, "%s", a.name);
    }

    // The clip's cameras and ball.
    Vector3 origin{0.0f, 0.0f, 0.0f};
    float turn = 0.0f;
    bool originMirrored = false;
    // Turning a zero position and zero facing gives the shift and turn themselves, which the
    // camera and ball tracks take as their origin.
    SEQ_applyReorientation(reorientation, axisFlip, &origin, &turn, &originMirrored);
    char trackName[80];
    // A camera channel follows the clip's track of that name, when the bank has one.
    auto startCamera = [&](const char* form, Animation::CameraTrackPlayer* channel, bool* on) {
        std::snprintf(trackName, sizeof trackName, form, upper);
        const Animation::Sequence* cam = bank->FindByName(trackName);
        // Type code 8 marks a camera track; anything else under that name is ignored, and the
        // channel stays off.
        if (!cam || cam->TypeCode() != 8) return;
        channel->Init(static_cast<const Animation::CameraTrackSequence*>(cam), turn, origin,
                      originMirrored);
        // Brings the camera to the frame at which the actors start.
        channel->Advance(float(firstFrame));
        *on = true;
    };
    // For a clip named abc the tracks are ABC_CAMERA, ABC_2_CAMERA and, further down, ABC_BALL.
    startCamera("%s_CAMERA", &mainCamera, &mainTrack);
    startCamera("%s_2_CAMERA", &secondCamera, &secondTrack);
    std::snprintf(trackName, sizeof trackName, "%s_BALL", upper);
    if (const Animation::Sequence* b = bank->FindByName(trackName); b && b->TypeCode() == 2) {
        const auto* track = static_cast<const Animation::BallTrackSequence*>(b);
        // The ball track names its carrier by the index of a clip in the bank. If no actor on the
        // pitch plays that clip, the ball stays parked.
        for (int i = 0; i < actorCount && !ballCarrier; ++i)
            if (actors[i].sequence && actors[i].figure &&
                uint32_t(actors[i].sequence->Index()) == track->ClipIndex())
                ballCarrier = actors[i].figure;
        if (ballCarrier) {
            ball.Reset();
            ball.Init(track, turn, origin, originMirrored, ballCarrier->GetPosition(),
                      ballCarrier->GetTargetFacing(), float(firstFrame));
            AI::BALL_placeAt(ball.Position(), false);
            ballTrack = true;
        }
    }
    REPLAY_markCut();
    REPLAY_markDiscontinuity();
    return true;
}

// Handles tags with from <= frame < to. Code 36 sets the card and needs an actor; code 37 passes
// its four numbers to the player's events. A null track does nothing.
void GameServices::FireTags(const Animation::Sequence* track, const Actor* actor, int from,
                            int to) {
    if (!track) return;
    for (int i = 0; i < track->TagCount(); ++i) {
        const Animation::SequenceTag* tag = track->Tag(i);
        if (!tag || tag->Frame() < from || tag->Frame() >= to) continue;
        if (tag->code == 36 && actor) {
            const CardTag c{tag->Frame(), tag->I16(4), tag->I32(8), tag->I32(12)};
            card.Set(c, actor->figureIndex, actor->mirrored, player ? player->ScriptSubKind() : 0,
                     AI::REF_decision().card);
        } else if (tag->code == 37 && player) {
            player->Events().Dispatch(tag->I32(4), tag->I32(8), tag->I32(12), tag->I32(16));
        }
    }
}

void GameServices::ClipFrames(int from, int to) {
    // The clock reports (from, to]; the tags of a frame fire once, when the clip reaches it.
    for (int i = 0; i < actorCount; ++i)
        FireTags(actors[i].sequence, &actors[i], from + 1, to + 1);
    // Counts down once per call, however many frames passed. It runs after the tags, so a card set
    // in this call is counted at once.
    card.CountDown();
    const float frames = float(to - from);
    if (secondTrack) secondCamera.Advance(frames);
    // Only a cut in the main camera is marked for the replay; the second camera's result is not
    // used.
    if (mainTrack && mainCamera.Advance(frames)) REPLAY_markCut();
    if (ballTrack && ballCarrier) {
        ball.Update(frames, ballCarrier);
        AI::BALL_placeAt(ball.Position(), false);
    }
}

// The scripted-sequence camera shot reads the clip's main camera track, where the clip has one.
bool sequenceCamera(float channels[8], int32_t planes[2]) {
    // Returning false leaves channels and planes untouched. The player pointer is used without a
    // test, so the hook may be installed only once the player exists.
    if (!gServices || !gServices->mainTrack || !gServices->player->IsOnScreen()) return false;
    Animation::CameraTrackPlayer& c = gServices->mainCamera;
    // The caller's array holds eight values, so kChannels must not exceed 8.
    for (int k = 0; k < Animation::CameraTrackPlayer::kChannels; ++k)
        channels[k] = c.Evaluate(k, c.Time());
    planes[0] = kCameraNear;
    planes[1] = kCameraFar;
    return true;
}

} // namespace game_sequence_detail

namespace gsd = game_sequence_detail;

SequencePlayer* NIS_player() {
    return gsd::gServices ? gsd::gServices->player : nullptr;
}

int NIS_actorCount() {
    return gsd::gServices ? gsd::gServices->actorCount : 0;
}

bool NIS_actor(int index, SequenceActorInfo* out) {
    // On false the output is not written.
    if (!gsd::gServices || index < 0 || index >= gsd::gServices->actorCount || !out) return false;
    const gsd::Actor& a = gsd::gServices->actors[index];
    out->role = a.role;
    out->side = a.side;
    out->slot = a.slot;
    out->figure = a.figureIndex;
    std::snprintf(out->name, sizeof out->name, "%s", a.name);
    return true;
}

// Counts since NIS_init and is not reset between sequences. A clip without a bank counts, a
// refused one does not.
int NIS_clipsStarted() {
    return gsd::gServices ? gsd::gServices->clipsStarted : 0;
}

// The text lies in a buffer that the next clip overwrites and NIS_shutdown frees, so a caller who
// needs it longer must copy it.
const char* NIS_clipName() {
    return gsd::gServices ? gsd::gServices->clipName : "";
}

} // namespace PRES

using PRES::gsd::gServices;

// The script library is made ready first because the player is built on it. A second call keeps
// the existing services. If memory runs out, gServices stays null.
void NIS_init() {
    PRES::SCRIPTLIB_makeReady();
    if (gServices) return;
    gServices = new (std::nothrow) PRES::gsd::GameServices();
    if (!gServices) return;
    gServices->player = new (std::nothrow)
        PRES::SequencePlayer(PRES::SCRIPTLIB_get(), PRES::CLIPSTREAM_gameSource(), gServices);
    if (!gServices->player) {
        delete gServices;
        gServices = nullptr;
        return;
    }
    // Installed last, when both gServices and its player exist, since the hook uses both.
    CAMERA_hooks().sequenceCamera = &PRES::gsd::sequenceCamera;
}

// Takes things down in the reverse order: camera hook, match scene, bank, player, services and,
// last, the library the player was built on.
void NIS_shutdown() {
    // The hook is cleared only if it is still this one, so one installed by other code survives.
    if (CAMERA_hooks().sequenceCamera == &PRES::gsd::sequenceCamera)
        CAMERA_hooks().sequenceCamera = nullptr;
    if (gServices) {
        gServices->RestoreMatchScene();
        // Follows the restore, and moves any figure still playing a clip of the bank to the
        // standing clip before the bank goes.
        gServices->ReleaseBank();
        delete gServices->player;
        delete gServices;
        gServices = nullptr;
    }
    PRES::SCRIPTLIB_destroy();
}

void NIS_update() {
    if (gServices) gServices->player->Update();
}

bool NIS_isRunning() {
    return gServices && gServices->player->IsRunning();
}

bool NIS_isOnScreen() {
    return gServices && gServices->player->IsOnScreen();
}

// Tells whether the match scene is in place, not whether a sequence is running: after the last
// clip it stays false until the scene is restored.
bool NIS_isMatchSceneShown() {
    return !gServices || !gServices->saved;
}

int NIS_libraryCount() {
    PRES::ScriptLibrary* library = PRES::SCRIPTLIB_get();
    return gServices && library ? library->Count() : 0;
}

bool NIS_libraryEntry(int index, PRES::SequenceEntry* out) {
    PRES::ScriptLibrary* library = PRES::SCRIPTLIB_get();
    if (!gServices || !library || index < 0 || index >= library->Count() || !out) return false;
    const PRES::ScriptEntry* e = library->Entry(index);
    out->kind = e->kind;
    out->subKind = e->subKind;
    out->plays = e->useCount;
    return true;
}

bool NIS_request(int index) {
    PRES::ScriptLibrary* library = PRES::SCRIPTLIB_get();
    if (!gServices || !library || index < 0 || index >= library->Count()) return false;
    // The index is tested first because the library entry is handed straight to the player.
    return gServices->player->Request(library->Entry(index));
}

int NIS_getState() {
    if (!gServices) return PRES::SEQ_IDLE;
    // Folds the player's states into fewer: a request still waiting counts as loading, and a
    // sequence that is ending still counts as on screen.
    switch (gServices->player->GetState()) {
    case PRES::SequencePlayer::REQUESTED:
    case PRES::SequencePlayer::LOADING:
        return PRES::SEQ_LOADING;
    case PRES::SequencePlayer::READY:
        return PRES::SEQ_READY;
    case PRES::SequencePlayer::PLAYING:
    case PRES::SequencePlayer::ENDING:
        return PRES::SEQ_ON_SCREEN;
    default:
        return PRES::SEQ_IDLE;
    }
}

void NIS_go(int flag) {
    if (gServices) gServices->player->Go(flag != 0);
}

void NIS_stop() {
    if (gServices) gServices->player->Stop();
}

// Puts the match scene back but does not stop the player; NIS_stop does that.
void NIS_restoreMatchScene() {
    if (gServices) gServices->RestoreMatchScene();
}

int NIS_getScriptKind() {
    // -1 means there are no services; kind 0 is a value the player itself may report.
    return gServices ? gServices->player->ScriptKind() : -1;
}

int NIS_getScriptSubKind() {
    return gServices ? gServices->player->ScriptSubKind() : -1;
}

void NIS_resetFigures(int place) {
    if (gServices) gServices->ResetFigures(place != 0);
}

// Returned whether or not the clip has a camera track. The channel belongs to the services, so the
// pointer is invalid after NIS_shutdown.
Animation::CameraTrackPlayer* NIS_getMainCameraChannel() {
    return gServices ? &gServices->mainCamera : nullptr;
}

Animation::CameraTrackPlayer* NIS_getSecondCameraChannel() {
    return gServices ? &gServices->secondCamera : nullptr;
}
