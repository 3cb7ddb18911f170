#include "audio/commentary/situations/stoppage_support.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace stoppage {

uint32_t now() {
    return uint32_t(AI::MATCH_state().tick);
}

uint32_t since(uint32_t tick) {
    return now() - tick;
}

bool isShootOut() {
    return AI::MATCH_state().periodKind == AI::PERIOD_KIND_SHOOT_OUT;
}

bool isExtraTime() {
    return EXCITE_isExtraTime();
}

int goalsOf(int side) {
    return side == 0 || side == 1 ? AI::MATCH_state().goals[side] : 0;
}

int onPitch(int side) {
    return side == 0 || side == 1 ? AI::MATCH_team(side).count : 0;
}

int sideOf(const AI::MatchPlayer* p) {
    return p && (p->side == 0 || p->side == 1) ? p->side : 2;
}

bool isKeeper(const AI::MatchPlayer* p) {
    return p && p->role == 0;
}

bool inPenaltyArea(const AI::MatchPlayer* p) {
    return p && AiAUDIO_isInPenaltyArea(p->body.position.x, p->body.position.z);
}

bool inOwnThird(const AI::MatchPlayer* p) {
    return p && AiAUDIO_playerZone(p) == AIZONE_OWN;
}

bool inAttackingThird(const AI::MatchPlayer* p) {
    return p && AiAUDIO_playerZone(p) == AIZONE_ATTACKING;
}

float halfLength() {
    return AI::FIELD_get().halfLength;
}

float ownGoalZ(int side) {
    // Direction 1 attacks the goal at -z, so it defends the one at +z.
    return AI::MATCH_team(side).direction == 1 ? halfLength() : -halfLength();
}

void postPeriodLine(int a, int b) {
    // A season story speaks through its own phrases (m 17); its context flags come from the
    // story's speech context, which is not kept yet, so they stay 0.
    const bool story = SettingsDatabase::Instance().GetInt("SEASON_STORY_INITIALIZED", 0) != 0;
    const int side = AiAUDIO_getUserSide();
    AUDIO_postSpeechEvent(3, 5, story ? 17 : 1, a, b, 0, int32_t(AiAUDIO_ctxScoreSituation(side)));
}

bool competitionActive() {
    return AiAUDIO_isKnockoutMatch();
}

int competitionKind() {
    const MatchContext* c = MATCHCONTEXT_get();
    return c ? c->round : 0;
}

bool aggregate(int* side0, int* side1, int* awaySide0, int* awaySide1) {
    const MatchContext* c = MATCHCONTEXT_get();
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!c || !sheet || c->legs != 2) return false;
    const int first0 = sheet->teams[0].firstLegGoals, first1 = sheet->teams[1].firstLegGoals;
    *side0 = goalsOf(0) + first0;
    *side1 = goalsOf(1) + first1;
    // Away goals: side 0 played the first leg away, side 1 plays away now.
    *awaySide0 = first0;
    *awaySide1 = goalsOf(1);
    return true;
}

int percent() {
    return int(RAND_next() % 100);
}

bool lastSpeechIs(int id) {
    return AiAUDIO_lastSpeechId() == id;
}

} // namespace stoppage

void AiAUDIO_installStoppageAnalysers() {
    AiAUDIO_installFoulAnalysers();
    AiAUDIO_installPeriodAnalysers();
    AiAUDIO_installOffTargetAnalysers();
    AiAUDIO_installRestartAnalysers();
}
