/*
 * Answers small questions about players, sides and the match for the stoppage analysers, mostly by
 * forwarding to the audio and match modules, and posts their shared period line. It holds no state
 * of its own, so each answer reflects the moment of the call.
 */
#include "audio/commentary/situations/stoppage_support.h"

#include "audio/commentary/commentary.h"
#include "audio/commentary/match_audio.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/match_context.h"
#include "gamedb/team_sheet.h"
#include "match/match_player.h"
#include "match/match_setup.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/settings_database.h"

namespace stoppage {

bool isExtraTime() {
    return EXCITE_isExtraTime();
}

// Any side but 0 or 1, such as the 2 that sideOf returns for no player, gives 0 men without
// looking up a team.
int onPitch(int side) {
    return side == 0 || side == 1 ? AI::MATCH_team(side).count : 0;
}

int sideOf(const AI::MatchPlayer* p) {
    return p && (p->side == 0 || p->side == 1) ? p->side : 2;
}

bool isKeeper(const AI::MatchPlayer* p) {
    return p && p->role == 0;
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

// Passing storyPhrases as false keeps m at 1 even while a story is active.
void postPeriodLine(int a, int b, bool storyPhrases) {
    // A season story speaks through its own phrases (m 17), told by its speech context.
    const int m = storyPhrases && STORY_isActive() ? 17 : 1;
    const int side = AiAUDIO_getUserSide();
    AUDIO_postSpeechEvent(3, 5, m, a, b, STORY_getSpeechContextFlags(),
                          int32_t(AiAUDIO_ctxScoreSituation(side)));
}

bool competitionActive() {
    return AiAUDIO_isKnockoutMatch();
}

// A result of 0 means either no match context or a round of 0.
int competitionKind() {
    const MatchContext* c = MATCHCONTEXT_get();
    return c ? c->round : 0;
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
