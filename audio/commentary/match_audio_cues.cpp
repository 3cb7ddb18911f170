// What the presentation's cues and a few match events have the commentator say at once: a pass
// inside his own half, a near miss the camera lingers on, a foul on the edge of the box, the
// keeper coming out; and the small follow-ups the match-audio timers run a little later (the
// mentality line, the competition context early in the match, the deferred restart lines).
#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/event_bus.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/maths.h"
#include "system/settings_database.h"
#include "teamai/substitutions.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace match_audio_cues {

bool advantage() {
    return AI::REF_state().advantageOpen != 0;
}

bool shootOut() {
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT;
}

// The crossbar's underside and the goal's half width with the posts, as the lines measure them.
constexpr float kGoalHeight = 136.96f;
constexpr float kGoalHalfWidth = 201.408f;

void say(int speechId, int type, int count, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0,
         int32_t a3 = 0) {
    if (speechId >= 0) AiAUDIO_markSpeechUsed(speechId);
    const int32_t args[4] = {a0, a1, a2, a3};
    AUDIO_postSpeechEventArray(type, count, args);
}

// The nearest outfield player of a side to the ball.
const AI::MatchPlayer* nearestOutfieldToBall(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    const Vector3& ball = AI::BALL_get().position;
    const AI::MatchPlayer* best = nullptr;
    float bestDistance = 0.0f;
    for (int i = 0; i < team.count && i < 11; ++i) {
        const AI::MatchPlayer* p = team.players[i];
        if (!p || p->role == 0 || p->offPitch) continue;
        const float d =
            AI::GEOM_approxLength2D(p->body.position.x - ball.x, p->body.position.z - ball.z);
        if (!best || d < bestDistance) best = p, bestDistance = d;
    }
    return best;
}

// A holder in his own or the middle third, for the lines about a team building from the back.
const AI::MatchPlayer* holderOutsideAttack() {
    const AI::MatchPlayer* holder = AI::BALL_get().owner;
    return holder && AiAUDIO_playerZone(holder) != AIZONE_ATTACKING ? holder : nullptr;
}

void onCueNearMissOrKeeper(int cue, const void* payload) {
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchPlayer* player = AiAUDIO_payloadPlayer(payload, 1);
    s.attackPassCount = s.groundPassCount = 0;
    if (advantage()) return;
    if (AI::BALL_get().flags & AI::BALLF_GOAL) {
        say(897, 2, 2, 0x40, 0x200000);
        return;
    }
    if (cue == 35) {
        say(898, 2, 2, 0x40, 0x400000);
        return;
    }
    const AI::MatchPlayer* opponent = player ? nearestOutfieldToBall(1 - player->side) : nullptr;
    if (player && opponent && AiAUDIO_playerZone(player) == AIZONE_ATTACKING) {
        const float d =
            AI::GEOM_approxLength2D(opponent->body.position.x - player->body.position.x,
                                    opponent->body.position.z - player->body.position.z);
        if (d > 352.0f) return say(895, 2, 2, 0x40, 0x80000);
        if (d < 240.0f) return say(896, 2, 2, 0x40, 0x100000);
    }
    say(894, 2, 2, 0x40, 8);
}

// Events 107, 136, 163 and 166 to 171: what the presentation's replays and set-piece views
// have the commentator say.
void onPresentationEvent(int id, const void*) {
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchState& ms = AI::MATCH_state();
    switch (id) {
    case 107:
        if (ms.phase == AI::PHASE_GOAL_KICK) say(1443, 14, 3, 4, 16, 0);
        if (ms.phase == AI::PHASE_CORNER) say(1437, 14, 3, 1, 16, 0);
        break;
    case 136:
        if (!AI::SUBS_isPending() && EXCITE_get().moveListCount >= 3) AiAUDIO_markSpeechUsed(25);
        break;
    case 163:
        if (!advantage()) say(1573, 19, 1, 0x10000);
        break;
    case 166:
        if (s.nearMiss) say(691, 42, 4, 2, 0, 0x1000000, 0);
        s.nearMiss = 0;
        break;
    case 168:
        if (s.secondNearMiss) say(688, 42, 4, 2, 0, 0x200000, 0);
        s.secondNearMiss = 0;
        break;
    case 171:
        if (s.nearMiss) say(608, 39, 3, 1, 2048, 0);
        s.nearMiss = 0;
        break;
    case 169: {
        if (EXCITE_get().attackState == 4 || shootOut()) break;
        Vector3 at{};
        if (AiAUDIO_predictedGoalLineCrossing(&at) && at.y <= kGoalHeight &&
            std::fabs(at.x) <= kGoalHalfWidth + 64.0f && RAND_next() % 100 < 60)
            s.nearMiss = 1;
        const int ballEvent = EXCITE_get().ballEvent;
        if (s.nearMiss && ballEvent != EXBALL_POST && ballEvent != EXBALL_CROSSBAR)
            say(1376, 10, 1, 0x80000);
        break;
    }
    default:
        break;
    }
}

// The fouls the referee's decisions leave to the commentator at once (59 and 126), and the
// words a restart awarded for a foul makes stale (116 and 159).
void onFoulLine(int id, const void* payload) {
    AiAudioState& s = AiAUDIO_state();
    switch (id) {
    case 59: {
        const AI::MatchPlayer* p = AiAUDIO_payloadPlayer(payload, 0);
        if (!p || AiAUDIO_payloadWord(payload, 12) != 5 || advantage()) break;
        const bool ownBox = AiAUDIO_isInOwnHalf(p) &&
                            AiAUDIO_isInPenaltyArea(p->body.position.x, p->body.position.z);
        AUDIO_postSpeechEvent(2, 2, 0x10, ownBox ? 0x8000 : 0x4000);
        break;
    }
    case 126: {
        const Vector3& ball = AI::BALL_get().position;
        if (AiAUDIO_isInPenaltyArea(ball.x, ball.z) || EXCITE_get().moveListOpen) break;
        say(1384, 12, 2, 1, 1);
        break;
    }
    case 116:
        if (s.restartKind < 5) break;
        [[fallthrough]];
    case 159:
        // The move that led to the foul is over: who was about to pass and where the holder
        // gained the ball no longer describe the play.
        s.proposedPasser = nullptr;
        s.gainPosition = 0;
        break;
    default:
        break;
    }
}

// The keys the debug binding gives the first sixteen fields of the match context, in order.
constexpr const char* kContextDebugKeys[16] = {
    "AUDIO_GAME_MODE",           "AUDIO_MATCH_TYPE",        "AUDIO_FIRST_MATCH_HOME",
    "AUDIO_FIRST_MATCH_AWAY",    "AUDIO_CUP_TYPE",          "AUDIO_MATCH_LEG",
    "AUDIO_NUM_LEAGUE_TEAMS",    "AUDIO_NUM_LEAGUE_GAMES",  "AUDIO_CURRENT_HOME_GAME",
    "AUDIO_CURRENT_AWAY_GAME",   "AUDIO_CURRENT_HOME_RANK", "AUDIO_CURRENT_AWAY_RANK",
    "AUDIO_PREV_HOME_SCORE",     "AUDIO_PREV_AWAY_SCORE",   "AUDIO_AGGREGATE_HOME_SCORE",
    "AUDIO_AGGREGATE_AWAY_SCORE"};

} // namespace match_audio_cues

bool AiAUDIO_predictedGoalLineCrossing(Vector3* at) {
    const AI::BallPath& path = AI::BALL_get().path;
    const int step =
        path.events[AI::BPE_GOAL] >= 0 ? path.events[AI::BPE_GOAL] : path.events[AI::BPE_OUT];
    Vector3 p{};
    if (step < 0 || !AI::BALL_getPathEvent(step, &p, nullptr, nullptr)) return false;
    // Out over a touch line is no crossing of the goal line.
    if (std::fabs(p.z) < AI::FIELD_get().halfLength) return false;
    if (at) *at = p;
    return true;
}

void AiAUDIO_onPresentationCue(int cue, const void* payload) {
    using namespace match_audio_cues;
    const AI::MatchPlayer* cuePlayerNow = AiAUDIO_payloadPlayer(payload, 1);
    switch (cue) {
    case 16:
        if (holderOutsideAttack()) AiAUDIO_markSpeechUsed(5);
        break;
    case 17:
    case 18:
    case 22: {
        const AI::MatchPlayer* holder = holderOutsideAttack();
        if (!holder || !cuePlayerNow || holder->side != cuePlayerNow->side ||
            AiAUDIO_isLateInMatch())
            break;
        if (cue == 17) say(826, 51, 1, 1);
        if (cue == 18) say(827, 51, 1, 2);
        if (cue == 22) say(831, 51, 1, 32);
        break;
    }
    case 27:
        say(1558, 19, 1, 2);
        break;
    case 28:
        say(1557, 19, 1, 1);
        break;
    case 29:
        say(1571, 19, 1, 0x4000);
        break;
    case 30: {
        if (EXCITE_get().attackState == 4 || shootOut()) break;
        Vector3 at{};
        if (!AiAUDIO_predictedGoalLineCrossing(&at)) break;
        const bool high = at.y > kGoalHeight, wide = std::fabs(at.x) > kGoalHalfWidth;
        if (at.y <= kGoalHeight + 48.0f && std::fabs(at.x) <= kGoalHalfWidth + 64.0f &&
            !(high && wide))
            say(1572, 19, 1, 0x8000);
        break;
    }
    case 35:
    case 36:
        onCueNearMissOrKeeper(cue, payload);
        break;
    case 37: {
        const AI::MatchPlayer* holder = AI::BALL_get().owner;
        if (!holder || holder->role != 0) say(893, 2, 2, 0x40, 0x40000);
        break;
    }
    default:
        break;
    }
}

void AiAUDIO_registerCueListeners() {
    using namespace match_audio_cues;
    for (int id : {107, 136, 163, 166, 168, 169, 171})
        AiAUDIO_subscribe(id, id == 136 ? 68 : 0, &onPresentationEvent);
    AiAUDIO_subscribe(59, 64, &onFoulLine);
    AiAUDIO_subscribe(126, 0, &onFoulLine);
    AiAUDIO_subscribe(116, 0, &onFoulLine);
    AiAUDIO_subscribe(159, 0, &onFoulLine);
}

void AiAUDIO_armFollowUps(int id, const void* payload) {
    const AI::MatchState& ms = AI::MATCH_state();
    if (id == 30) {
        if (ms.period != 0)
            AiAUDIO_addTimer(&AiAUDIO_timerMentality, 600);
        else
            AiAUDIO_bindContextDebug();
    } else if (id == 90 && AiAUDIO_payloadWord(payload, 0) != 0 && ms.period == 0) {
        AiAUDIO_addTimer(&AiAUDIO_timerEarlyContext, 800);
    }
}

bool AiAUDIO_timerMentality() {
    AiAudioState& s = AiAUDIO_state();
    const int side = AiAUDIO_getUserSide();
    const TeamSheet* sheet = TEAMSHEET_get();
    const int now = AiAUDIO_mentalityClass(sheet ? sheet->teams[side].formationVariant : 0);
    const int before = s.mentalityClass[side];
    if (now != before) {
        s.mentalityClass[side] = now;
        const int32_t w = before == 3 && now == 2   ? 4
                          : before == 1 && now == 2 ? 8
                          : now == 3                ? 1
                          : now == 1                ? 2
                                                    : 0;
        AUDIO_postSpeechEvent(109, 1, w);
        AiAUDIO_runOfPlay().topicFlags[3] = 1;
    }
    s.periodStartMenuFlag = 1;
    return true;
}

bool AiAUDIO_timerEarlyContext() {
    const MatchContext* c = MATCHCONTEXT_get();
    if (!c || c->competitionKind != 1) return true;
    const int32_t word = c->frontEndFlags ? c->frontEndFlags() : 0;
    AiAudioRunOfPlay& r = AiAUDIO_runOfPlay();
    r.earlyContext = (word & 0x2000) ? 1 : 0;
    if (!(word & 0x2000)) AUDIO_postSpeechEvent(114, 1, word);
    return true;
}

bool AiAUDIO_timerDeferredLines() {
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchPlayer* holder = AI::BALL_get().owner;
    const AI::MatchPlayer* subject = s.deferredSubject;
    // The restart still concerns its subject while the ball is loose or with his opponents.
    const bool stillCounts = !holder || (subject && holder->side != subject->side);
    if (stillCounts) {
        static constexpr struct {
            uint32_t bit;
            int speechId;
            int32_t argument;
        } kLines[] = {{0x1, 1743, 16}, {0x2, 1756, 0x20000}, {0x4, 1765, 0x4000000}};
        AiAUDIO_clearQueues();
        for (const auto& line : kLines)
            if (s.deferredLineBits & line.bit)
                AiAUDIO_queueSpeech(line.speechId, 1, 28, 2, 1, line.argument);
        AiAUDIO_flushQueues();
    } else {
        s.deferredLinePending = 0;
    }
    s.deferredLineBits = 0;
    s.deferredLineReady = 1;
    return true;
}

void AiAUDIO_clearDeferredLines() {
    AiAUDIO_state().deferredLineBits = 0;
}

void AiAUDIO_bindSetting(const char* key, int* variable) {
    SettingsDatabase::Instance().BindInt(key, variable);
}

void AiAUDIO_bindContextDebug() {
    if (AiAUDIO_getSetting("AUDIO_TOURNAMENT_DEBUG", 0) == 0) return;
    MatchContext* c = MATCHCONTEXT_get();
    if (!c) return;
    // The first sixteen fields, in order, as the keys name them (the aggregate scores are the
    // first leg's goals this context keeps).
    int32_t* fields[16] = {&c->competitionKind,
                           &c->stageKind,
                           &c->homeOpening,
                           &c->awayOpening,
                           &c->round,
                           &c->legs,
                           &c->teamsInGroup,
                           &c->gamesPerTeam,
                           &c->homeGamesPlayed,
                           &c->awayGamesPlayed,
                           &c->homePlace,
                           &c->awayPlace,
                           &c->homeEarlierGoals,
                           &c->awayEarlierGoals,
                           &c->homeFirstLegGoals,
                           &c->awayFirstLegGoals};
    for (int i = 0; i < 16; ++i)
        AiAUDIO_bindSetting(match_audio_cues::kContextDebugKeys[i], fields[i]);
}

int32_t AiAUDIO_payloadWord(const void* payload, int index) {
    int32_t w = 0;
    if (payload) std::memcpy(&w, static_cast<const uint8_t*>(payload) + 4 * index, sizeof w);
    return w;
}

AI::MatchPlayer* AiAUDIO_payloadPlayer(const void* payload, int index) {
    return AI::REF_playerOfHandle(AiAUDIO_payloadWord(payload, index));
}
