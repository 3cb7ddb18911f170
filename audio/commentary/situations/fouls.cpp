// Fouls, cards and free kicks: the award itself (free kick, penalty, booking, second booking,
// sending-off), what a card weighs in the match, a side reduced below seven, and a little later
// the free kick about to be taken.
#include "audio/commentary/commentary.h"
#include "audio/commentary/commentary_state.h"
#include "audio/commentary/match_audio.h"
#include "audio/commentary/situations/play_analysers.h"
#include "audio/commentary/situations/stoppage_support.h"
#include "audio/crowd/crowd_excitement.h"

#include "gamedb/team_sheet.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "match/rules/referee.h"
#include "platform/maths.h"
#include "system/settings_database.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace fouls {

using namespace stoppage;

// Turns a referee's award into commentary, in steps that share the one AiAudioState. onFoulAwarded
// counts the cards, rates the tackler and queues the award line; a card also sets cardLinePending,
// and onCardEvent stays silent without it. The card handlers then tell the foul through the same
// tree the free kick uses, and describeFreeKick adds what the award means at this score and stage.
// Counters must be raised before the handlers run, because they read totals that include the
// present card. checkFreeKickSetup stands apart and picks the words for the restart itself.
enum Award : int { AWARD_FREE_KICK = 1, AWARD_BOOKING = 2, AWARD_SECOND = 3, AWARD_RED = 4 };

// Severity 3 is only half of the case: the callers also look at victimInjured, and the two
// combinations get different lines.
bool isInjuryFoul(const AiAudioState& s) {
    return s.foulSeverity == 3;
}
bool isHard(const AiAudioState& s) {
    return s.foulSeverity == 2;
}
// Severities 0 and 1 are treated alike here, though checkFreeKickSetup has two branches that
// accept 0 alone.
bool isOrdinary(const AiAudioState& s) {
    return s.foulSeverity == 0 || s.foulSeverity == 1;
}
// The foul kind the tackle reported (1), as against the other kind (0) or none (4).
bool outcomeOne(const AiAudioState& s) {
    return s.tackleOutcome == 1;
}
bool penaltyAwarded() {
    return AI::REF_decision().penalty != 0;
}
// With advantage being played the award stays unspoken.
bool refereeSilences() {
    return AI::REF_state().advantageOpen != 0;
}
bool isEnglish() {
    return std::strcmp(commentary::speech().language, "eng") == 0;
}
int playersLeft(int side) {
    // sentOffCount is raised in onFoulAwarded, so by the time a card is shown the player leaving
    // is already taken off: with words[0] at 11 and five sent off, the result is 6.
    const AiAudioState& s = AiAUDIO_state();
    return s.teams[side].words[0] - s.sentOffCount[side];
}

void award(int id, int a, int b) {
    AiAUDIO_queueSpeech(id, 1, 2, 2, a, b);
}

void describeFreeKick();

// The lines of one award, a tree shared by the penalty, the free kick and the two cards: how the
// foul went decides the line, each with its own flag. `first` is the line of the special case
// that comes before all others (a keeper at fault or fouled in his area).
struct FoulTree {
    // The tables are filled by position, so this order must not change: {891, 16, 883, 881, ...}
    // makes 891 the first line, 16 its flag, 883 the injury line and 881 the outcome line. Only
    // the first case brings its own flag; the other flags are fixed in queueFoulTree.
    int first, firstFlag, injury, outcome, hardClean, hard, event122, onBall, plain;
};

// k tells the trees apart (512 penalty, 32 free kick, 4 red, 8 booking), while the flag tells
// which branch was taken. The branches exclude one another, but the one for a victim on the ball
// can queue several lines: a severity 2 foul with outcome 0 and event122Seen set queues four.
void queueFoulTree(const AiAudioState& s, int k, bool firstCase, const FoulTree& ids) {
    auto line = [k](int id, int flag) { AiAUDIO_queueSpeech(id, 1, 2, 2, k, flag); };
    if (firstCase) {
        line(ids.first, ids.firstFlag);
    } else if (isInjuryFoul(s) && !s.victimInjured) {
        // Severity 3 with victimInjured set does not stop here; it goes on to the outcome and ball
        // tests below.
        line(ids.injury, 256);
    } else if (outcomeOne(s)) {
        line(ids.outcome, 64);
    } else if (s.victimHadBall) {
        if (isHard(s)) {
            // Outcome 1 was taken by an earlier branch, so this separates outcome 0 from the rest:
            // a hard foul with outcome 4 gets the general hard line without this one.
            if (s.tackleOutcome == 0) line(ids.hardClean, 4096);
            line(ids.hard, 512);
        }
        if (s.event122Seen) line(ids.event122, 128);
        line(ids.onBall, 8);
    } else {
        line(ids.plain, 1024);
    }
}

// Both helpers are handed tackledPlayer as it is, so callers must have ruled out null first, as
// onFoulAwarded and onCardShown do.
bool keeperFouledInArea(const AiAudioState& s) {
    return isKeeper(s.tackledPlayer) && inPenaltyArea(s.tackledPlayer);
}

void queuePenaltyAward(const AiAudioState& s) {
    if (s.awardKind != AWARD_FREE_KICK) {
        AiAUDIO_state().cardLinePending = 1;
        award(900, 128, 8);
        return;
    }
    queueFoulTree(s, 512, isKeeper(s.tackler) && inPenaltyArea(s.tackler),
                  {912, 0x2000000, 905, 903, 911, 909, 904, 908, 910});
}

void queueFreeKickAward(const AiAudioState& s) {
    queueFoulTree(s, 32, keeperFouledInArea(s), {891, 16, 883, 881, 890, 887, 882, 886, 888});
}

// Ratings and card counts are settled before the advantage test, so a foul that is never spoken of
// still counts in later lines. Without both players nothing is counted, though the pending
// advantage line is dropped all the same.
void onFoulAwarded() {
    SituationScope family(SituationFamily::Foul);
    AiAudioState& s = AiAUDIO_state();
    s.advantageLinePending = 0;
    if (!s.tackler || !s.tackledPlayer) return;
    const bool penalty = penaltyAwarded();
    static constexpr int kRating[5] = {0, -4, -8, -25, -50};
    // An award kind outside 1 to 4 becomes 0, which keeps the index inside kRating and rates the
    // tackler 0.
    const int k = s.awardKind >= 1 && s.awardKind <= 4 ? s.awardKind : 0;
    // The penalty value replaces the one in the table and is not added to it: a booked penalty
    // foul rates -25, not -33.
    EXCITE_addPlayerRating(penalty ? -25 : kRating[k], 1, s.tackler);
    // Zero means no score announcement is waiting, so a foul shortly after a goal cancels the one
    // that AiAUDIO_onGoal scheduled.
    s.announceTick = 0;
    const int side = s.tackler->side;
    // A second booking raises sentOffCount and bookingCount but not straightRedCount. A player
    // booked twice therefore leaves his side with two bookings, one man off and no straight red,
    // and describeFreeKick relies on that difference.
    if (k == AWARD_RED) ++s.straightRedCount[side], ++s.sentOffCount[side];
    if (k == AWARD_SECOND) ++s.sentOffCount[side], ++s.bookingCount[side];
    if (k == AWARD_BOOKING) ++s.bookingCount[side];
    // With advantage open the queues are left alone and cardLinePending keeps its old value, so
    // this award does not open the way for onCardEvent.
    if (!refereeSilences()) {
        AiAUDIO_clearQueues();
        if (penalty) {
            ++s.penaltiesConceded[side];
            queuePenaltyAward(s);
        } else if (k == AWARD_FREE_KICK) {
            queueFreeKickAward(s);
        } else {
            // Here too the foul itself is told later: the short line goes out now and the tree
            // waits for onCardShown.
            s.cardLinePending = 1;
            if (isKeeper(s.tackledPlayer) && inPenaltyArea(s.tackler))
                award(859, 2, 16);
            else
                award(858, 2, 8);
            // This extra line needs a foul of severity 2 or 3 between two outfield players, and is
            // queued only when the speech language is English.
            if ((isHard(s) || isInjuryFoul(s)) && !isKeeper(s.tackler) &&
                !isKeeper(s.tackledPlayer) && isEnglish())
                award(855, 1, 1);
        }
        AiAUDIO_flushQueues();
        // The flush must come first, because describeFreeKick clears the queues on entry and would
        // throw away award lines still waiting. Cards skip this call, as their handlers make it
        // after the card line.
        if (k == AWARD_FREE_KICK) describeFreeKick();
    }
    s.lastFoulLineTick = now();
}

// ---- The free kick and the card in context ---------------------------------------------

void kickLine(int id, int k, int a, int b) {
    // In the calls below k is 8 for penalties, 4 for other free kicks and 2 for card and fallback
    // lines. The line's own flag sits in either a or b, and the other is 0.
    AiAUDIO_queueSpeech(id, 1, 34, 3, k, a, b);
}

bool lateOrExtra() {
    return AiAUDIO_isLateInMatch() || isExtraTime();
}

void describeSendingOffWeight(const AiAudioState& s, int diff) {
    const AI::MatchPlayer* t = s.tackler;
    const bool behind = diff < 0;
    if (std::abs(diff) <= 1 && lateOrExtra()) {
        kickLine(11, 2, 0, 4096);
    } else if (AI::MATCH_state().period >= 1) {
        if (diff > 0)
            kickLine(17, 2, 0, 0x100000);
        else if (behind)
            kickLine(15, 2, 0, 0x40000);
        else
            kickLine(16, 2, 0, 0x80000);
    }
    // The lines on the missing man are kept for matches still open: none come late, in extra time,
    // or with the sides three or more goals apart.
    if (AiAUDIO_isLateInMatch() || isExtraTime() || std::abs(diff) > 2) return;
    // Counts straight reds and second bookings together, this one included, so 1 means the side
    // has just lost its first player.
    const int n = s.sentOffCount[t->side];
    auto down = [](int id, int32_t flag) { AiAUDIO_queueSpeech(id, 2, 42, 4, 8, 0, 0, flag); };
    if (n == 1) {
        down(707, 0x80000);
        const TeamSheet* sheet = TEAMSHEET_get();
        const TeamSheetTeam* team = sheet ? &sheet->teams[t->side] : nullptr;
        const TeamSheetPlayer* entry = team && t->index >= 0 && t->index < TEAMSHEET_SLOTS
                                           ? &team->players[t->index]
                                           : nullptr;
        // A sheet slot that does not hold him says nothing of his position.
        if (!entry || entry->playerId != t->playerId) return;
        bool marked = false;
        // Zero entries are passed over, so an empty place in the list cannot match a player whose
        // id is 0.
        for (int d : team->designated)
            marked = marked || (d != 0 && d == t->playerId);
        const int code = entry->effectivePosition();
        if (team->isPlayerIdAt(t->playerId))
            down(709, 0x200000);
        else if (code >= 1 && code <= 8)
            down(marked ? 711 : 703, marked ? 0x800000 : 0x10000);
        else if (code >= 9 && code <= 25)
            down(marked ? 715 : 705, marked ? 0x8000000 : 0x40000);
        else if (code > 25)
            down(marked ? 713 : 704, marked ? 0x2000000 : 0x20000);
    } else if (n == 2) {
        down(717, 0x20000000);
    } else if (n == 3) {
        down(716, 0x10000000);
    }
}

// Queues lines by award kind, with a fallback if nothing came up, and flushes at the end. It
// clears the queues as it starts, so a caller must flush its own lines beforehand.
void describeFreeKick() {
    SituationScope family(SituationFamily::Foul);
    AiAudioState& s = AiAUDIO_state();
    const AI::MatchPlayer* t = s.tackler;
    const AI::MatchPlayer* v = s.tackledPlayer;
    if (!t || !v) return;
    s.advantageLinePending = 0;
    AiAUDIO_clearQueues();
    // Seen from the fouling side: if it leads 2-1, diff is 1 and behind is false.
    const int diff = goalsOf(t->side) - goalsOf(v->side);
    const bool behind = diff < 0;
    const AI::PitchGeometry& f = AI::FIELD_get();
    const float penaltyLine = f.halfLength - f.penaltyAreaDepth;
    const float* at = AI::MATCH_state().restartPoint;
    const bool early = AiAUDIO_isEarlyInMatch();
    const int period = AI::MATCH_state().period;
    const bool injury = isInjuryFoul(s);

    if (s.awardKind == AWARD_FREE_KICK) {
        if (penaltyAwarded()) {
            // Picks out penalties given near the edge of the area: a restart point less than 80
            // beyond its front line, or with x more than 976 from the middle (1056 - 80).
            if (std::fabs(at[2]) < penaltyLine + 80.0f || std::fabs(at[0]) > 1056.0f - 80.0f)
                kickLine(32, 8, 0x2000, 0);
            const int mine = s.penaltiesConceded[t->side], theirs = s.penaltiesConceded[v->side];
            if (mine == theirs)
                kickLine(35, 8, 0x10000, 0);
            else if (mine > 1)
                kickLine(33, 8, 0x4000, 0);
            else if (early)
                kickLine(34, 8, 0x8000, 0);
            if (std::abs(diff) <= 1 && !behind && lateOrExtra())
                kickLine(36, 8, 0x20000, 0);
            else if (period >= 1)
                kickLine(diff > 0 ? 39
                         : behind ? 37
                                  : 38,
                         8,
                         diff > 0 ? 0x100000
                         : behind ? 0x40000
                                  : 0x80000,
                         0);
        } else if (injury) {
            if (s.victimInjured)
                kickLine(29, 4, 16, 0);
            else
                kickLine(28, 4, 32, 0);
        } else {
            // True when the kick is in the fouling side's half, found by comparing the sign of z
            // with that of the tackler's own goal.
            const bool ownHalf = (at[2] > 0.0f) == (ownGoalZ(t->side) > 0.0f);
            const float z = std::fabs(at[2]);
            if (ownHalf && std::fabs(z - penaltyLine) <= 160.0f) {
                if (std::abs(diff) <= 1 && !behind && lateOrExtra())
                    kickLine(27, 4, 8, 0);
                else
                    kickLine(26, 4, 4, 0);
            } else if (ownHalf && z > penaltyLine - 192.0f && std::fabs(at[0]) < 1056.0f + 192.0f) {
                // The branch above took points within 160 of the front line on either side. A kick
                // 170 short of it therefore lands here, being inside the limit of 192, as do
                // points deeper than 160 past the line, as long as x stays under 1248.
                kickLine(24, 4, 1, 0);
            } else if (!outcomeOne(s) && (isHard(s) || injury) &&
                       (s.event122Seen || percent() < 33)) {
                // event122Seen lets this line through at once; without it the percent() draw
                // decides.
                kickLine(31, 4, 512, 0);
            }
            // Looked at after the choices above, since the advantage line is only left pending
            // when none of them queued anything.
            if (AiAUDIO_getQueueCount(1) == 0 && !s.event122Seen && s.victimHadBall &&
                percent() < 50)
                s.advantageLinePending = 1;
        }
    }
    if (s.awardKind == AWARD_RED) {
        if (injury && !s.victimInjured) {
            // This line stands alone: the early return leaves out the repeat lines, the weight of
            // the sending-off and the fallback.
            kickLine(18, 2, 0, 0x200000);
            AiAUDIO_flushQueues();
            return;
        }
        // The present red is already in the count, so more than 1 means the side had an earlier
        // straight red.
        const bool repeat = s.straightRedCount[t->side] > 1 && !isKeeper(v);
        if (early)
            kickLine(repeat ? 10 : 12, 2, 0, repeat ? 2048 : 8192);
        else if (repeat)
            kickLine(9, 2, 0, 1024);
        // The tackler's side has at least this one red, so equal counts mean the other side has
        // had a straight red too, for example one each.
        if (s.straightRedCount[0] == s.straightRedCount[1] && !isKeeper(v))
            kickLine(13, 2, 0, 0x4000);
    }
    // A second booking arrives here through onSecondBooking, because onCardShown leaves this call
    // out for it.
    if (s.awardKind == AWARD_RED || s.awardKind == AWARD_SECOND) describeSendingOffWeight(s, diff);
    if (s.awardKind == AWARD_BOOKING) {
        // Includes this card and earlier second bookings. After the early stage, a first booking
        // queues nothing here and leaves the fallback below to speak; a second gives 23 if the
        // side has no straight red, and 22 otherwise.
        const int bookings = s.bookingCount[t->side];
        if (!injury) {
            if (early)
                kickLine(bookings < 2 ? 20 : 19, 2, 0, bookings < 2 ? 0x800000 : 0x400000);
            else if (bookings == 2 && s.straightRedCount[t->side] == 0)
                kickLine(23, 2, 0, 0x10000000);
            else if (bookings > 1)
                kickLine(22, 2, 0, 0x8000000);
        } else if (!s.victimInjured) {
            kickLine(21, 2, 0, 0x1000000);
        }
    }
    if (AiAUDIO_getQueueCount(1) == 0) {
        if (injury && s.victimInjured) {
            kickLine(7, 2, 16, 0);
        } else if (!isKeeper(v)) {
            if (s.awardKind == AWARD_BOOKING && isHard(s) && percent() < 60) {
                kickLine(6, 2, 0, 64);
                AiAUDIO_flushQueues();
            }
            if (s.victimHadBall && !s.event122Seen && isOrdinary(s)) kickLine(8, 2, 0, 512);
        }
    }
    AiAUDIO_flushQueues();
}

// ---- Cards -----------------------------------------------------------------------------

void cardLines(const AiAudioState& s, bool red) {
    if (red)
        queueFoulTree(s, 4, keeperFouledInArea(s), {869, 16, 863, 861, 868, 865, 862, 864, 866});
    else
        queueFoulTree(s, 8, keeperFouledInArea(s), {878, 16, 873, 870, 877, 875, 872, 874, 876});
}

// For a second booking this is only the first half: it says the booking line, keeps
// cardLinePending and leaves the free kick to onSecondBooking. For other awards it finishes the
// whole sequence.
void onCardShown() {
    SituationScope family(SituationFamily::Foul);
    AiAudioState& s = AiAUDIO_state();
    if (s.awardKind != AWARD_SECOND) s.cardLinePending = 0;
    if (!s.tackler || !s.tackledPlayer) return;
    AiAUDIO_clearQueues();
    if (s.awardKind == AWARD_SECOND) {
        AiAUDIO_queueSpeech(871, 1, 2, 2, 8, 8192);
    } else if (s.awardKind == AWARD_RED && playersLeft(s.tackler->side) == 6) {
        // Exactly 6 catches the red that takes a side from seven men to six. The return skips the
        // card tree and the free kick, as neither matters once the match is given up.
        AiAUDIO_sayAbandonment();
        return;
    } else if (s.awardKind == AWARD_BOOKING || s.awardKind == AWARD_RED) {
        cardLines(s, s.awardKind == AWARD_RED);
    }
    AiAUDIO_flushQueues();
    if (s.awardKind != AWARD_SECOND) describeFreeKick();
}

void onSecondBooking() {
    SituationScope family(SituationFamily::Foul);
    AiAudioState& s = AiAUDIO_state();
    s.cardLinePending = 0;
    if (!s.tackler) return;
    // Seven men left still counts as a side, so the sending-off line and the free kick follow; at
    // six or fewer the abandonment is said instead.
    if (playersLeft(s.tackler->side) > 6) {
        AiAUDIO_clearQueues();
        AiAUDIO_queueSpeech(860, 1, 2, 2, 4, 32);
        AiAUDIO_flushQueues();
        describeFreeKick();
    } else {
        AiAUDIO_sayAbandonment();
    }
}

void onCardEvent() {
    const AiAudioState& s = AiAUDIO_state();
    if (!s.cardLinePending) return;
    if (s.awardKind == AWARD_SECOND) {
        // The order matters: the booking is spoken first, then the sending-off that follows from
        // it, and the second call clears the flag that the first leaves set.
        onCardShown();
        onSecondBooking();
    } else {
        onCardShown();
    }
}

// ---- The free kick about to be taken -----------------------------------------------------

AI::MatchPlayer* nearestTo(const AI::MatchPlayer* target, int side, float* distance) {
    // Looks through at most 11 players, passing over empty slots, men off the pitch and the target
    // himself. With nobody left it returns null and a distance of 0, so the caller must test the
    // player before trusting the distance.
    const AI::TeamRecord& team = AI::MATCH_team(side);
    AI::MatchPlayer* best = nullptr;
    float bestD = 0.0f;
    for (int i = 0; i < team.count && i < 11; ++i) {
        AI::MatchPlayer* p = team.players[i];
        if (!p || p->offPitch || p == target) continue;
        const float d = AI::GEOM_approxLength2D(p->body.position.x - target->body.position.x,
                                                p->body.position.z - target->body.position.z);
        if (!best || d < bestD) best = p, bestD = d;
    }
    *distance = bestD;
    return best;
}

bool nearLine(const AI::MatchPlayer* p, float within) {
    const AI::PitchGeometry& f = AI::FIELD_get();
    // Positions are measured from the centre of the pitch: z runs towards the goal lines and x
    // towards the touchlines, so either one can bring a player near the edge.
    return std::fabs(p->body.position.z) >= f.halfLength - within ||
           std::fabs(p->body.position.x) >= f.halfWidth - within;
}

int ownThirdCount(int side) {
    const AI::TeamRecord& team = AI::MATCH_team(side);
    int n = 0;
    for (int i = 0; i < team.count && i < 11; ++i)
        n += team.players[i] && inOwnThird(team.players[i]);
    return n;
}

void setupLine(int id, int32_t flag) {
    AiAUDIO_queueSpeech(id, 1, 28, 2, 1, flag);
}

// Two fouls a moment apart (a scuffle, or a second foul straight from the free kick) would
// describe the free kick in the same words twice: the second set-up is let pass in silence.
void flushSetupLines(AiAudioState& s) {
    // foulSetupLineTick moves only when a flush reports success, so a set-up dropped here does not
    // lengthen the silence. The clear keeps the dropped lines from going out with a later flush.
    if (!play_common::lineRepeatGapPassed(s.foulSetupLineTick)) {
        AiAUDIO_clearQueues();
        return;
    }
    if (AiAUDIO_flushQueues()) s.foulSetupLineTick = now();
}

// The restart lines held back until the free kick is taken (the deferred line of the speech
// entry): armed once until its timer has run, for the restart's player as its subject.
void armDeferredLine(uint32_t bits) {
    AiAudioState& s = AiAUDIO_state();
    if (!s.deferredLineReady) return;
    s.deferredLineBits = bits;
    s.deferredSubject = s.restartPlayer;
    // If no timer can be had, deferredLineReady stays set and a later call may try again. Once it
    // is armed, further calls return at the top and the stored bits stay as they are.
    if (!AiAUDIO_addTimer(
            &SituationTagged<SituationFamily::Foul, &AiAUDIO_timerDeferredLines>::call, 50))
        return;
    s.deferredLineReady = 0;
    s.deferredLinePending = 1;
}

// A chain of special cases in order of priority, most of which return early, followed by the
// general choice by severity and restart kind. Every path returns true, so the result does not
// tell whether anything was said.
bool checkFreeKickSetup() {
    SituationScope family(SituationFamily::Foul);
    AiAudioState& s = AiAUDIO_state();
    AI::MatchPlayer* t = s.tackler;
    AI::MatchPlayer* v = s.tackledPlayer;
    if (!t || !v || s.awardPending) return true;
    // V's nearest team-mate (the tackler measured against the fouled player's side).
    float d = 0.0f;
    const AI::MatchPlayer* nearest = nearestTo(t, v->side, &d);
    // close means that the fouled player is himself the nearest of his side to the tackler, within
    // 144. At 200 he counts as nearBy, and if a team-mate is nearer both are false.
    const bool close = nearest == v && d <= 144.0f;
    const bool nearBy = nearest == v && d > 144.0f && d <= 224.0f;
    const int kind = s.restartKind;
    if (kind == 6) {
        EXCITE_addPlayerRating(1, 1, t);
        if (inOwnThird(v)) EXCITE_addPlayerRating(-1, 0, v);
    }
    // Leaves before the clear below, so lines already queued are kept.
    if ((inPenaltyArea(v) || inPenaltyArea(t)) && kind < 5 && (isOrdinary(s) || isHard(s)))
        return true;
    AiAUDIO_clearQueues();
    if (isInjuryFoul(s) && !s.victimInjured) {
        setupLine(1755, 0x10000);
        s.lastFoulLineTick = now();
        flushSetupLines(s);
        return true;
    }
    if (kind > 4) {
        // Stored ahead of the silent exits that follow, so the culprit is remembered even when no
        // line is spoken.
        if (isKeeper(v)) s.keeperFouledBy = t;
        if (inOwnThird(v) && kind == 6) s.defenderFouledBy = t;
    }
    if (AI::BALLPATH_isGoalPredicted() || AI::BALLPATH_isOutPredicted() || nearLine(t, 160.0f) ||
        isKeeper(t) || isKeeper(v))
        return true;
    const int last = AiAUDIO_lastSpeechId();
    static constexpr int kRunLines[] = {1468, 1470, 1471, 1472, 1473, 1474, 1525,
                                        1528, 1530, 1532, 1533, 1539, 1541, 1553};
    bool afterRun = false;
    for (int id : kRunLines)
        afterRun = afterRun || last == id;
    // The last line spoken was one of the run lines and the fouled player was the dribbler. The
    // event is posted directly, so neither the repeat gap nor foulSetupLineTick plays a part.
    if (s.dribbler == v && kind > 4 && !inPenaltyArea(t) && afterRun) {
        AiAUDIO_clearQueues();
        AiAUDIO_markSpeechUsed(1346);
        AUDIO_postSpeechEvent(9, 1, 32);
        return true;
    }
    // 1389 is queued further down for a kind 4 foul, so this line answers it when a later foul has
    // a kind above 4.
    if (kind > 4 && !inPenaltyArea(t) && last == 1389) {
        AiAUDIO_queueSpeech(1346, 1, 9, 1, 32);
        flushSetupLines(s);
        return true;
    }
    if (kind > 4 && inPenaltyArea(t)) {
        // The tick moves even if no line fits: a kind 5 foul in the area queues nothing, yet
        // longQuiet starts counting afresh.
        s.lastFoulLineTick = now();
        if (kind == 6 && inOwnThird(t))
            setupLine(1751, 4096);
        else if (kind == 6 && inAttackingThird(t))
            setupLine(1748, 512);
        flushSetupLines(s);
        return true;
    }
    if (s.dribbler == v) {
        // Flips the sign by playing direction so that one limit serves both sides: a gainPosition
        // of 400 becomes -400 for direction 1 and passes the test, but stays 400 for the other
        // direction and fails it.
        const float startAlong =
            AI::MATCH_team(v->side).direction == 1 ? -float(s.gainPosition) : float(s.gainPosition);
        if (startAlong <= 319.0f && (kind == 5 || kind == 6)) {
            if (kind == 6)
                setupLine(1766, 0x8000000);
            else
                setupLine(1744, 32);
            flushSetupLines(s);
            return true;
        }
    }
    // A direct free kick outside the tackler's attacking third: a word on a perfect tackler.
    if (kind == 6 && !inAttackingThird(t) && AiAUDIO_praiseAttribute(t, 2)) return true;
    const AI::MatchPlayer* lastMan = AI::MATCH_team(t->side).lastDefender;
    const bool tIsLast = lastMan == t;
    const bool lastManBeaten = inAttackingThird(v) && tIsLast;
    // Needs more than 250 ticks since both the last foul line and the last pass line.
    // onFoulAwarded also moves the first tick, so a fresh award makes this false.
    const bool longQuiet = since(s.lastFoulLineTick) > 250 && since(s.lastPassLineTick) > 250;
    if (isOrdinary(s) && (kind == 5 || kind == 6) && !outcomeOne(s))
        armDeferredLine(lastManBeaten ? 1 : 5);
    // A severity 3 foul that gets this far has victimInjured set, since the other sort returned
    // near the top.
    if (isHard(s) || isInjuryFoul(s)) {
        if (s.victimHadBall) {
            if (kind < 5) {
                if (outcomeOne(s)) {
                    setupLine(1764, 0x2000000);
                } else {
                    AiAUDIO_queueSpeech(822, 1, 47, 1, 32);
                    if (v->side == 0) AiAUDIO_queueSpeech(834, 1, 0, 1, 4);
                }
            } else {
                setupLine(outcomeOne(s) ? 1747 : 1746, outcomeOne(s) ? 256 : 128);
            }
            if (s.foulCount >= 15 && AI::MATCH_state().period >= 1)
                AiAUDIO_queueSpeech(823, 1, 47, 1, 64);
        } else {
            setupLine(outcomeOne(s) ? 1763 : 1762, outcomeOne(s) ? 0x1000000 : 0x800000);
        }
    } else if (s.foulSeverity == 0 && kind == 4 && s.victimHadBall && close && percent() < 60) {
        AiAUDIO_queueSpeech(1389, 1, 12, 2, 1, 32);
    } else if (s.foulSeverity == 0 && kind >= 1 && kind <= 3 && s.victimHadBall) {
        const bool vAttacking = inAttackingThird(v);
        // Does not wait for longQuiet, unlike the other lines of this branch.
        if (close && vAttacking && tIsLast) setupLine(1757, 0x40000);
        if (longQuiet) {
            if (outcomeOne(s)) {
                if (close && vAttacking) {
                    AiAUDIO_queueSpeech(835, 1, 1, 2, 1, 1);
                    AiAUDIO_queueSpeech(142, 2, 35, 1, 2);
                }
            } else {
                if (!close && nearBy)
                    setupLine(1760, 0x200000);
                else if (close && kind == 3 && inOwnThird(v))
                    AiAUDIO_queueSpeech(2, 1, 32, 1, 4);
                else if (close && kind == 2 && inOwnThird(v))
                    AiAUDIO_queueSpeech(3, 1, 32, 1, 8);
                else if (close)
                    setupLine(1761, 0x400000);
                if (SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER", 0) == 1 &&
                    percent() < 40)
                    AiAUDIO_queueSpeech(821, 1, 47, 1, 16);
                if (!inOwnThird(v)) setupLine(1759, 0x100000);
                if (close && vAttacking) {
                    AiAUDIO_queueSpeech(835, 1, 1, 2, 1, 1);
                    AiAUDIO_queueSpeech(142, 2, 35, 1, 2);
                }
            }
        }
    } else if (kind == 5) {
        // Counts mainly for outcome 1. For any other outcome the call before these branches has
        // normally armed the line already, and this one returns without touching its bits.
        armDeferredLine(lastManBeaten ? 3 : 1);
    } else if (kind == 6) {
        if (inAttackingThird(t) && tIsLast) setupLine(1758, 0x80000);
        if (isOrdinary(s)) {
            if (!inAttackingThird(v)) {
                // The fouled player's third decides: his own gives 1749 alone, the middle can add
                // a touchline word and the longQuiet lines, and the attacking third has a set of
                // its own.
                if (inOwnThird(v)) {
                    setupLine(1749, 1024);
                } else {
                    if (std::fabs(v->body.position.x) >= AI::FIELD_get().halfWidth - 352.0f)
                        setupLine(1753, 0x4000);
                    if (longQuiet) {
                        setupLine(1750, 2048);
                        setupLine(1745, 64);
                        if (s.tackleOutcome == 1) setupLine(1739, 1);
                    }
                }
            } else {
                // Needs at least eight of the tackler's side in their own third: 8 - 1 = 7 passes,
                // 7 - 1 = 6 does not.
                if (ownThirdCount(t->side) - 1 > 6 && percent() < 30)
                    AiAUDIO_queueSpeech(846, 1, 1, 2, 1, 2048);
                setupLine(1752, 8192);
                AiAUDIO_queueSpeech(841, 1, 1, 2, 1, 64);
                if (AI::MATCH_state().period >= 1 && goalsOf(v->side) == 0)
                    AiAUDIO_queueSpeech(143, 2, 35, 1, 64);
            }
        }
    }
    // The count has to be read before the flush, which may clear the queues when the repeat gap
    // has not passed.
    if (AiAUDIO_getQueueCount(1) > 0) s.lastFoulLineTick = now();
    flushSetupLines(s);
    return true;
}

} // namespace fouls

void AiAUDIO_installFoulAnalysers() {
    // Sets only the foul hooks and leaves the other entries of the shared table as they are.
    AiAudioAnalysers& an = AiAUDIO_analysers();
    an.onFoulAwarded = &fouls::onFoulAwarded;
    an.onCardEvent = &fouls::onCardEvent;
    an.onCardShown = &fouls::onCardShown;
    an.onSecondBooking = &fouls::onSecondBooking;
    an.checkFreeKickSetup = &fouls::checkFreeKickSetup;
}
