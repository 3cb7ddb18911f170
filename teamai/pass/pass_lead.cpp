// Where a smart or through pass goes once its receiver is known: rings of candidate points around
// him (and shorter points on the passing line), each rated, the best usable one taken with the
// ball's arrival time.
#include <algorithm>
#include <cmath>

#include "match/ball.h"
#include "match/ball_path.h"
#include "match/match_player.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/settings_database.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/reach/reach.h"
#include "teamai/team_records.h"

namespace pass_lead_detail {

// Capacity of the fixed candidate list; further points are dropped silently.
constexpr int kMaxCandidates = 40;

// Reads a setting in feet and converts it at 16 units to the foot.
float feet(const char* key) {
    return SettingsDatabase::Instance().GetFloat(key) * 16.0f;
}

// Matches PASS_bearing, where 0 is +z, so the two can be subtracted directly.
float attackHeading(const AI::MatchPlayer* p) {
    return AI::TEAM_attackSign(AI::TEAM_of(p)) > 0.0f ? 0.0f : -0.5f;
}

// Where the ball starts: 8 ticks ahead when the passer has it or nothing is planned, else the
// planned contact.
Vector3 ballStart(const AI::MatchPlayer* passer) {
    Vector3 out = AI::BALL_get().position;
    AI::MatchPlayer* contact = nullptr;
    int tick = 0;
    const bool planned = AI::PLAYER_getPlannedContact(&contact, &tick);
    if (AI::BALL_get().owner == passer || !planned)
        AI::BALL_getPredictedPos(8, true, &out);
    else
        out = AI::PASS_ballReference();
    return out;
}

// Candidates in the order they were added. The order matters: entry 0 is the fallback target when
// none is usable, so the safest point has to go in first.
struct Search {
    AI::PassTargetCandidate list[kMaxCandidates];
    int count = 0;
    void add(const Vector3& p, int kind) {
        if (count >= kMaxCandidates) return;
        AI::PassTargetCandidate& c = list[count++];
        c = AI::PassTargetCandidate{};
        c.target = Vector3{p.x, p.y, p.z};
        c.kind = kind;
    }
};

// Evaluates every candidate, applies the away-from-danger rule when every usable ball is
// contested, and picks the best usable one (last of equal maxima); -1 when none is usable.
int rateAndChoose(const AI::MatchPlayer* passer, const AI::MatchPlayer* receiver, Search* s,
                  const Vector3& start, float laneExtra, bool through, bool poor, int kind) {
    const Vector3& pp = passer->body.position;
    const Vector3& R = receiver->body.position;
    // The lane runs past the receiver by laneExtra, so that opponents around the points beyond him
    // are marked as relevant too.
    const Vector3 fp =
        AI::PASS_pointAt(pp, AI::PASS_planarDistance(pp, R) + laneExtra, AI::PASS_bearing(pp, R));
    bool relevant[11];
    Vector3 predicted[11];
    // Starts at zero once for the whole list, because each evaluated candidate adds to it.
    float threat[11] = {};
    AI::PASS_markLaneOpponents(passer, pp, fp, relevant);
    AI::PASS_predictOpponents(passer->side == 1 ? 0 : 1, predicted, 8.0f, false);
    int usable = 0;
    float contestSum = 0.0f;
    for (int i = 0; i < s->count; ++i) {
        AI::PASS_evaluateTarget(passer, receiver, start, &s->list[i], through, poor, relevant,
                                predicted, threat);
        if (s->list[i].usable) {
            ++usable;
            contestSum += s->list[i].contest;
        }
    }
    // With the average contest below 0.1 the scores hardly tell the points apart, so the angle
    // away from the most threatening opponent takes their place. A quarter turn scores 1 and the
    // opposite direction 2, above the normal limit of 1.
    if (usable > 0 && contestSum / float(usable) < 0.1f) {
        int worst = -1;
        float most = -1.0f;
        for (int i = 0; i < 11; ++i)
            if (threat[i] > most) {
                most = threat[i];
                worst = i;
            }
        if (worst >= 0) {
            const float dir = AI::PASS_bearing(start, predicted[worst]);
            for (int i = 0; i < s->count; ++i)
                if (s->list[i].usable)
                    s->list[i].contest =
                        4.0f *
                        std::fabs(GEOM_wrapTurns(AI::PASS_bearing(start, s->list[i].target) - dir));
        }
    }
    int chosen = -1;
    // Starting below 0 lets a usable point that scores exactly 0 be chosen.
    float best = -1.0f;
    for (int i = 0; i < s->count; ++i) {
        if (!s->list[i].usable) continue;
        const float score = AI::PASS_scoreTarget(s->list[i], kind, poor);
        if (score >= best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace pass_lead_detail

namespace AI {

namespace pld = pass_lead_detail;

// Finds the target of a smart pass by rating points around the receiver. The return value says
// whether the pass is poor, not whether the search succeeded; a target and time are written in
// either case.
bool PASS_leadSmartTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                          Vector3* outTarget, int* outTicks, bool useCpuRoll, bool* outPoor) {
    const bool poor = useCpuRoll ? PASS_rollCpuPoorPass(passer) : PASS_isPoorPass(passer, receiver);
    const Vector3& R = receiver->body.position;
    const float v = receiver->body.speed;
    const float travel = PLAYER_travelHeading(receiver);
    // P8 is where he will be in 8 ticks, PF where he would come to rest if he began to brake then.
    const Vector3 P8 = PASS_pointAt(R, 8.0f * v, travel);
    const Vector3 PF = PASS_pointAt(R, v * (1.25f * v + 8.0f), travel);
    const Vector3 ballRef = PASS_ballReference();
    const float m = PASS_bearing(ballRef, R);
    // The kind follows from the angle between the ball's line to the receiver and the attack: over
    // 120 degrees is backward, over 30 diagonal, less is forward. A receiver with role 0 counts as
    // backward at any angle.
    const float A = std::fabs(GEOM_wrapTurns(pld::attackHeading(passer) - m));
    const int kind = (A > 1.0f / 3.0f || receiver->role == 0) ? PASSTARGET_BACKWARD
                     : A > 1.0f / 12.0f                       ? PASSTARGET_DIAGONAL
                                                              : PASSTARGET_FORWARD;
    pld::Search s;
    if (kind == PASSTARGET_BACKWARD) {
        s.add(P8, kind);
        if (v > 5.0f) s.add(P8, kind);
    } else if (kind == PASSTARGET_DIAGONAL) {
        s.add(P8, kind);
    } else {
        s.add(R, kind);
    }
    // The rings are centred ahead of a fast receiver, but on a slow one himself.
    const Vector3 C = v > 5.0f ? P8 : R;
    const int passing = PLAYER_getAttribute(passer, ATTR_PASSING, false);
    int counts[3] = {4, 7, 10};
    // A better passer gets more directions to choose from: passing 75 scales by 0.95 and gives 3,
    // 6 and 9. A poor pass keeps the full counts.
    if (!poor)
        for (int& c : counts)
            c = int(float(c) * (float(passing) / 100.0f + 0.2f));
    float lead[3] = {pld::feet("SMARTPASS_LEADING_DIST_LV0"),
                     pld::feet("SMARTPASS_LEADING_DIST_LV1"),
                     pld::feet("SMARTPASS_LEADING_DIST_LV2")};
    const float sign = TEAM_attackSign(TEAM_of(passer));
    // Leads are halved while the passer is in his own half. The halfway line itself counts as own
    // half only for the side attacking -z.
    if (sign * passer->body.position.z < 0.0f || (sign < 0.0f && passer->body.position.z == 0.0f))
        for (float& l : lead)
            l *= 0.5f;
    int levels = 3;
    // The outermost ring is dropped for a poor pass, and for a backward one when both players are
    // slow.
    if (poor || (kind == PASSTARGET_BACKWARD && passer->body.speed < 3.0f && v < 3.0f)) levels = 2;
    // For a diagonal ball to a receiver already in the opposing area and facing roughly towards
    // goal, the ring points must be no shallower than his stopping point.
    const bool deep =
        kind == PASSTARGET_DIAGONAL && TEAM_attackSign(TEAM_of(receiver)) * R.z > 0.0f &&
        FIELD_isInPenaltyArea(R) &&
        std::fabs(GEOM_wrapTurns(receiver->body.facing - pld::attackHeading(receiver))) <
            1.0f / 3.0f;
    // Skips points lying beyond the receiver as seen from the ball, within 75 degrees of that line
    // for a backward pass and 45 for the others.
    const float exclusion = kind == PASSTARGET_BACKWARD ? 0.2083f : 0.125f;
    const PitchGeometry& f = FIELD_get();
    for (int L = 0; L < levels; ++L)
        for (int j = 0; j < counts[L]; ++j) {
            const float a = GEOM_wrapTurns(float(j) / float(counts[L]));
            if (std::fabs(GEOM_wrapTurns(m - a)) < exclusion) continue;
            const Vector3 P = PASS_pointAt(C, lead[L], a);
            if (std::fabs(P.x) > f.halfWidth - 160.0f || std::fabs(P.z) > f.halfLength - 160.0f)
                continue;
            if (deep && std::fabs(P.z) < std::fabs(PF.z)) continue;
            s.add(P, kind);
        }
    const Vector3& pp = passer->body.position;
    const float D = PASS_planarDistance(pp, P8);
    // On a long pass, points back along the line to the passer let the receiver come to meet the
    // ball. D = 1500 gives a limit of 780 and points at 240, 480 and 720; D = 900 gives a limit of
    // 180 and none.
    if (D > 720.0f) {
        const float limit = std::min(D - 720.0f, 960.0f);
        const float back = PASS_bearing(P8, pp);
        for (float step = 240.0f; step < limit; step += 240.0f)
            s.add(PASS_pointAt(P8, step, back), kind);
    }
    const Vector3 start = pld::ballStart(passer);
    const int chosen = pld::rateAndChoose(
        passer, receiver, &s, start, pld::feet("SMARTPASS_LEADING_DIST_LV2"), false, poor, kind);
    // With nothing usable the first point added is taken, the receiver's own or near-future
    // position.
    const PassTargetCandidate& pick = s.list[chosen >= 0 ? chosen : 0];
    float ticks = PASS_estimateFlightTime(passer, start, pick.target, kind, poor);
    // The ball must not arrive before he does. The receiver's time is used only for a point that
    // was found usable.
    if (chosen >= 0) ticks = std::max(ticks, pick.receiverTime);
    *outTarget = pick.target;
    *outTicks = int(ticks);
    *outPoor = poor;
    return poor;
}

// Finds the target of a through pass from points in a sector towards goal. It returns false,
// leaving the outputs untouched, when no point is usable and the receiver is not close to the
// ball.
bool PASS_leadThroughTarget(const MatchPlayer* passer, const MatchPlayer* receiver,
                            Vector3* outTarget, int* outTicks, bool* outPoor) {
    const bool poor = PASS_isPoorPass(passer, receiver);
    const Vector3& R = receiver->body.position;
    const float v = receiver->body.speed;
    const float travel = PLAYER_travelHeading(receiver);
    const Vector3 ballRef = PASS_ballReference();
    // Looks further ahead the longer the pass: 200 units give 11 ticks, and from about 364 on the
    // limit of 20 applies.
    const float c = std::min(0.055f * PASS_planarDistance(R, ballRef), 20.0f);
    const Vector3 A = PASS_pointAt(R, c * v, travel);
    const bool close = PASS_planarDistance(A, ballRef) < 480.0f;
    const float s = TEAM_attackSign(TEAM_of(passer));
    const PitchGeometry& f = FIELD_get();
    const int opp = passer->side == 1 ? 0 : 1;
    // Starts at the passer's own goal line, so the first outfield opponent beyond it replaces it;
    // the loop ends with the one furthest in the attacking direction. Role 0 is left out.
    float deepest = -s * f.halfLength;
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
        const MatchPlayer* o = TEAM_playerAt(opp, i);
        if (!o || o->role == 0) continue;
        if (s * o->body.position.z > s * deepest) deepest = o->body.position.z;
    }
    // A fast receiver's rings are centred halfway along his lead, so the points suit both his
    // present and his later position.
    const Vector3 B =
        v > 5.0f ? Vector3{(R.x + A.x) * 0.5f, (R.y + A.y) * 0.5f, (R.z + A.z) * 0.5f} : R;
    pld::Search list;
    // Goes in first so that it is entry 0, the target used when a close pass has no usable point.
    // It lies 288 upfield and 96 to the side away from the ball.
    if (close) {
        const float dx = ballRef.x - R.x;
        const float sg = dx > 0.0f ? 1.0f : dx < 0.0f ? -1.0f : 0.0f;
        list.add(Vector3{A.x - sg * 96.0f, A.y, A.z + s * 288.0f}, PASSTARGET_THROUGH);
    }
    const int passing = PLAYER_getAttribute(passer, ATTR_PASSING, false);
    int counts[3] = {20, 25, 20};
    // These are directions for a full circle; the sector test below keeps only those within 45
    // degrees of the attack.
    for (int& n : counts)
        n = int(float(n) * (float(passing) / 100.0f + 0.2f));
    float lead[3] = {pld::feet("THROUGHPASS_LEADING_DIST_LV0"),
                     pld::feet("THROUGHPASS_LEADING_DIST_LV1"),
                     pld::feet("THROUGHPASS_LEADING_DIST_LV2")};
    // Within 1264 of the goal line the configured leads give way to shorter ones, which leave more
    // points inside the pitch.
    if (TEAM_attackSign(TEAM_of(receiver)) * R.z > 0.0f &&
        std::fabs(R.z) > f.halfLength - 864.0f - 400.0f) {
        lead[0] = 240.0f;
        lead[1] = 320.0f;
        lead[2] = 400.0f;
    }
    const float m = PASS_bearing(ballRef, R);
    const float attack = pld::attackHeading(passer);
    // A written point that lies too near the ball is overwritten by the next one.
    bool pending = false;
    for (int L = 0; L < 3; ++L)
        for (int j = 0; j < counts[L]; ++j) {
            const float a = GEOM_wrapTurns(float(j) / float(counts[L]));
            // Skips points within 6 degrees of the ball's line through the receiver as well as
            // those outside the attacking sector.
            if (std::fabs(GEOM_wrapTurns(m - a)) < 1.0f / 60.0f ||
                std::fabs(GEOM_wrapTurns(attack - a)) > 0.125f)
                continue;
            const Vector3 P = PASS_pointAt(B, lead[L], a);
            if (s > 0.0f ? P.z < R.z : P.z > R.z) continue;
            if (std::fabs(P.x) > f.halfWidth - 160.0f || std::fabs(P.z) > f.halfLength - 160.0f)
                continue;
            // Points on the shortest ring must lie at least 96 further from the halfway line than
            // the deepest opponent; the longer rings are not held to this.
            if (L == 0 && std::fabs(P.z) < std::fabs(deepest) + 96.0f) continue;
            // Removes the ring point added just before, which was under 240 from the ball. The
            // close point placed first is not affected, as pending is set only after a ring point.
            if (pending) --list.count;
            list.add(P, PASSTARGET_THROUGH);
            pending = PASS_planarDistance(P, ballRef) < 240.0f;
        }
    // The last ring point has no successor to replace it, so it is removed here if it was too near
    // the ball.
    if (pending) --list.count;
    // Reached only without a close point. Three points from the receiver towards a spot 576 in
    // front of goal keep the list from being empty, so that entry 0 exists.
    if (list.count == 0) {
        const Vector3 G{0.0f, 0.0f, s * (f.halfLength - 576.0f)};
        const float h = PASS_bearing(R, G);
        for (float d = 240.0f; d <= 720.0f; d += 240.0f)
            list.add(PASS_pointAt(R, d, h), PASSTARGET_THROUGH);
    }
    const Vector3 start = pld::ballStart(passer);
    const int chosen =
        pld::rateAndChoose(passer, receiver, &list, start,
                           pld::feet("THROUGHPASS_LEADING_DIST_LV2"), true, poor, PASSTARGET_THROUGH);
    if (chosen < 0 && !close) return false;
    const PassTargetCandidate& pick = list.list[chosen >= 0 ? chosen : 0];
    *outTarget = pick.target;
    // A usable point is timed like a smart pass, by the quick ball but no earlier than the
    // receiver. The close fallback has no dependable receiver time, so it takes the slow ball with
    // a minimum of 5 ticks.
    if (chosen >= 0)
        *outTicks = int(
            std::max(PASS_estimateFlightTime(passer, start, pick.target, PASSTARGET_THROUGH, poor),
                     pick.receiverTime));
    else
        *outTicks = std::max(
            int(PASS_estimateSlowFlightTime(passer, start, pick.target, PASSTARGET_THROUGH, poor)),
            5);
    *outPoor = poor;
    return true;
}

} // namespace AI
