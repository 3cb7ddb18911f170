// Shot analysis and the save plan: where and when the ball passes the keeper, whether he means
// to catch or parry, and the search of the save database for the entry whose hands meet the
// predicted ball best.
#include <algorithm>
#include <cmath>

#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/pose/animation_manager.h"
#include "match/ball.h"
#include "match/ball_possession.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "players/keeper/keeper_ai.h"
#include "players/keeper/keeper_record.h"
#include "players/keeper/keeper_save_db.h"
#include "players/keeper/keeper_shared.h"
#include "system/game_random.h"

namespace keeper_plan_detail {

using namespace AI;
using namespace keeper_shared;

constexpr float kHeadingTolerance = 0.0277778f; // 10 degrees
// The weights put the three errors on one scale. Each term comes to 100 points at its usual limit:
// 32 units of height (32 * 3.125), 12 percent of distance (12 * 8.33333) and 10 degrees of heading
// (0.0277778 of a turn * 3600).
constexpr float kHeightWeight = 3.125f;
constexpr float kDistanceWeight = 8.33333f;
constexpr float kHeadingWeight = 3600.0f;
constexpr int kHorizon = 80;
constexpr float kWideTan = 0.4142136f; // tan 22.5 degrees
constexpr int kHandling = 32;
constexpr int kTypeParry = 1;
constexpr int kTypeCatch = 2;

struct Window {
    int start, end;
};

// Type chosen from the crossing: 1 parry, 2 catch.
int chooseType(const MatchPlayer* keeper, int crossing, float speed) {
    const int t = crossing < 0 ? 20 : crossing;
    const Vector3 at = predicted(t);
    if ((at.y > 80.0f && t < 45 && speed > 23.0f) || speed > 34.0f || t < 15) return kTypeParry;
    if (speed < 16.0f && t > 40) return kTypeCatch;
    const float s = clampf(speed, 10.0f, 36.0f);
    const float d = clampf(groundDistance(keeper->body.position, at), 0.0f, 160.0f);
    const float a = (36.0f - s) / 26.0f;
    const float b = (float(t < 50 ? t : 50) - 15.0f) / 35.0f;
    const float c = (160.0f - d) / 160.0f;
    const float e = PLAYER_getAttributeClass(keeper, kHandling) == 3 ? 1.0f : 0.0f;
    // The four shares add up to 1, so the chance is a percentage. A speed of 23, 30 ticks to go
    // and a distance of 80 give a = 0.5, b = 0.43 and c = 0.5, about 43 percent for a catch;
    // handling class 3 adds 8 more.
    const float chance = (0.08f * e + 0.2f * c + 0.39f * b + 0.33f * a) * 100.0f;
    return chance > float(GAMERAND_range(0, 100)) ? kTypeCatch : kTypeParry;
}

bool penaltyPhase() {
    const int phase = MATCH_state().phase;
    return phase == PHASE_PENALTY || phase == PHASE_SHOOT_OUT;
}

// Marks the entries of the cells the window can use and works out their contact points.
void markUsable(const MatchPlayer* keeper, const Window& w, int filter, int type) {
    // r.saveFacing has to be set before this runs, as planSave does, because the end and contact
    // offsets of the entries are turned from it.
    const KeeperRecord& r = KEEPER_record(keeper);
    const Vector3 K = keeper->body.position;
    const float sign = KEEPER_ownGoalSign(keeper);
    const float hl = FIELD_get().halfLength;
    const float goalHalf = FIELD_get().goalHalfWidth;
    const int moveClass = KEEPER_getMoveClass(keeper);
    const bool moving = keeper->body.speed > 6.0f;
    const bool penalty = penaltyPhase();
    // The search pairs a tick with cells up to five before it, so marking starts five cells before
    // the window: a window from tick 7 needs cells from 2.
    const int first = w.start - 5 < 0 ? 0 : w.start - 5;
    for (int c = first; c < w.end && c < KeeperSaveFormat::kCells; ++c) {
        KeeperSaveEntry* e = KEEPERSAVE_cell(c);
        const int n = KEEPERSAVE_cellCount(c);
        for (int k = 0; k < n; ++k, ++e) {
            // The mark is dropped before the tests, since they leave by continue and an entry
            // refused now could otherwise keep the mark of an earlier plan.
            e->bits &= ~KeeperSaveFormat::kUsable;
            const uint32_t kind = KEEPERSAVE_kind(*e);
            if (filter == 0 && type == kTypeParry && kind == 0) continue;
            if (filter == 0 && type == kTypeCatch && kind == 1) continue;
            if ((kind == 2) != (filter == 1)) continue;
            const uint32_t mask = KEEPERSAVE_mask(*e);
            // At speed he can use a clip without a step only if its mask holds the bit of his
            // present move class. Entries with a step clip skip this test, as does a keeper at
            // speed 6 or less.
            if (moving && !e->stepName &&
                ((mask & uint32_t(moveClass)) == 0 || (moveClass != 1 && mask == 1)))
                continue;
            const Vector3 end =
                offsetBy(K, r.saveFacing + KEEPERSAVE_endHeading(*e), KEEPERSAVE_endDistance(*e));
            const float depth = hl - sign * end.z; // in front of his goal line
            // Kind 0 must end more than 48 units out from the goal line, or 16 in a penalty, which
            // keeps a held ball clear of it. Outside penalties the other kinds are refused only
            // when they end behind the line between the posts.
            if (penalty) {
                if (kind == 0 && depth <= 16.0f) continue;
            } else if (kind == 0 && depth <= 48.0f) {
                continue;
            } else if (depth < 0.0f && std::fabs(end.x) < goalHalf) {
                continue;
            }
            // The contact point is stored in the shared database entry, so it holds only for this
            // keeper, place and facing until the next marking overwrites it.
            e->contact = offsetBy(K, r.saveFacing + KEEPERSAVE_contactHeading(*e),
                                  KEEPERSAVE_contactDistance(*e));
            e->contact.y = KEEPERSAVE_height(*e);
            e->bits |= KeeperSaveFormat::kUsable;
        }
    }
}

struct Best {
    KeeperSaveEntry* entry = nullptr;
    float score = 1e30f;
    int tick = 0;
    int cell = 0;
    int delay = 0;
};

// Scores the usable entries of one cell against the ball at P (tick i).
bool scoreCell(const MatchPlayer* keeper, int c, int i, const Vector3& P, int mode, bool highBall,
               bool wide, bool noStepOnly, Best* best) {
    bool any = false;
    const Vector3 K = keeper->body.position;
    const float dP = std::fmax(groundDistance(K, P), 1.0f);
    const float headingP = headingTo(K, P);
    const bool penalty = penaltyPhase();
    KeeperSaveEntry* e = KEEPERSAVE_cell(c);
    const int n = KEEPERSAVE_cellCount(c);
    for (int k = 0; k < n; ++k, ++e) {
        if (!(e->bits & KeeperSaveFormat::kUsable)) continue;
        if (noStepOnly && e->stepName) continue;
        const float h = std::fabs(e->contact.y - P.y);
        float w;
        if (wide)
            w = 160.0f;
        else if (mode == 1)
            w = (c < 16 ? 16.0f : 32.0f) * (highBall ? 1.6f : 1.0f);
        else
            w = P.y <= 8.0f ? 9.0f : (c < 11 ? 16.0f : 32.0f);
        if (h > w) continue;
        const float dC = groundDistance(K, e->contact);
        // The error in reach as a percentage of the ball's distance: hands 220 away for a ball at
        // 200 give 10, inside the strict limit of 12.
        const float r = std::fabs((dC - dP) / dP) * 100.0f;
        const float rLimit = wide ? 1000.0f : (mode == 1 && c >= 16) ? 24.0f : 12.0f;
        if (r > rLimit) continue;
        const float g = GEOM_absAngleDiff(headingP - headingTo(K, e->contact));
        const float gLimit = wide                     ? 1.0f
                             : (mode == 1 && c >= 16) ? 2.0f * kHeadingTolerance
                                                      : kHeadingTolerance;
        if (g > gLimit) continue;
        // In the strict search a height error of 8, a distance error of 6 percent and 5 degrees of
        // heading score 25 + 50 + 50 = 125. The wide search leaves distance out, since its limit
        // on it is so loose.
        float score;
        if (wide)
            score = 0.8f * kHeightWeight * h + 1.5f * kHeadingWeight * g;
        else if (mode == 1)
            score =
                0.8f * kHeightWeight * h + 0.2f * kDistanceWeight * r + 1.5f * kHeadingWeight * g;
        else
            score = kHeightWeight * h + kDistanceWeight * r + kHeadingWeight * g;
        any = true;
        if (!(score < best->score)) continue;
        // Distance and heading have already passed limits at least as tight. What this adds is a
        // height cap: a high ball in mode 1 widens the window to 51.2, but outside penalties an
        // entry more than 32 off is not taken.
        if (!wide && !penalty) {
            const bool m1 = mode == 1;
            if (r > (m1 ? 24.0f : 12.0f)) continue;
            if (g > (m1 ? 2.0f * kHeadingTolerance : kHeadingTolerance)) continue;
            if (m1 && h > 32.0f) continue;
        }
        best->entry = e;
        best->score = score;
        best->tick = i;
        best->cell = c;
        // The cell number is the time from the start of the save to the contact, so for a ball at
        // tick 20 an entry of cell 17 starts 3 ticks from now. A cell later than the tick, which
        // the nearest-cell search can offer, starts at once.
        best->delay = i - c < 0 ? 0 : i - c;
    }
    return any;
}

// The save clip's own contact frame: its tag 25, else 0, else 52; else the cell.
int contactFrameOf(const KeeperSaveEntry& e, int cell) {
    Animation::SequenceBank* bank = Animation::MainBank();
    const Animation::Sequence* s = bank ? bank->FindByName(e.name) : nullptr;
    if (s) {
        for (uint16_t code : {uint16_t(25), uint16_t(0), uint16_t(52)})
            if (const Animation::SequenceTag* t = s->FindTag(code)) return t->Frame();
    }
    return cell;
}

// The per-frame slide towards the ball that a save may add to its clip's own reach (across the
// pitch, along it), and what it cannot close.
constexpr float kSlideX = 5.0f;
constexpr float kSlideZ = 3.0f;
// The ground gap the hands may still leave after the slide: the shot is bent this far at most
// to meet them, about what the strict search's tolerances allow at full stretch.
constexpr float kReachGap = 32.0f;

// The slide over `frames` frames that brings contact C towards the ball at P, zero when it would
// carry the keeper at K away from the ball.
Vector3 slideTowards(const Vector3& K, const Vector3& C, const Vector3& P, int frames) {
    // Callers pass at least one frame, since the gap is divided by it. With 100 units to close
    // across the pitch in 10 frames, the 10 a frame is held to 5 and the slide covers 50.
    const float n = float(frames);
    const float cx = clampf((P.x - C.x) / n, -kSlideX, kSlideX);
    const float cz = clampf((P.z - C.z) / n, -kSlideZ, kSlideZ);
    if (cx * (P.x - K.x) + cz * (P.z - K.z) < 0.0f) return Vector3{};
    return Vector3{cx * n, 0.0f, cz * n};
}

// A keeper granted the save whose clips meet the ball only with the slide a save may add: the
// usable entry of cell c (started at tick i - c) whose hands, slid towards P, come nearest to it,
// within kReachGap on the ground and the height window of the strict search.
void reachCell(const MatchPlayer* keeper, int c, int i, const Vector3& P, Best* best) {
    const Vector3 K = keeper->body.position;
    KeeperSaveEntry* e = KEEPERSAVE_cell(c);
    const int n = KEEPERSAVE_cellCount(c);
    for (int k = 0; k < n; ++k, ++e) {
        if (!(e->bits & KeeperSaveFormat::kUsable)) continue;
        const float h = std::fabs(e->contact.y - P.y);
        if (h > (P.y <= 8.0f ? 9.0f : (c < 11 ? 16.0f : 32.0f))) continue;
        const int frames = std::max(contactFrameOf(*e, c), 1);
        const Vector3 slide = slideTowards(K, e->contact, P, frames);
        const float gap = groundDistance(
            Vector3{e->contact.x + slide.x, 0.0f, e->contact.z + slide.z}, Vector3{P.x, 0.0f, P.z});
        if (gap > kReachGap) continue;
        const float score = kHeightWeight * h + 8.0f * gap;
        if (!(score < best->score)) continue;
        best->entry = e;
        best->score = score;
        best->tick = i;
        best->cell = c;
        best->delay = i - c < 0 ? 0 : i - c;
    }
}

} // namespace keeper_plan_detail

namespace AI {

namespace kpd = keeper_plan_detail;
using namespace keeper_shared;

// Looks outwards from frame, the later cell before the earlier one at each distance, and does not
// try frame itself. With needUsable, at least minCount of the cell's entries must carry the mark,
// not just exist. Callers take 0 as nothing found.
int KEEPER_findSaveCell(int frame, int minCount, bool needUsable) {
    for (int d = 1; d < KeeperSaveFormat::kCells; ++d) {
        for (int c : {frame + d, frame - d}) {
            if (c < 0 || c >= KeeperSaveFormat::kCells) continue;
            const int n = KEEPERSAVE_cellCount(c);
            if (n < minCount || n == 0) continue;
            if (!needUsable) return c;
            const KeeperSaveEntry* e = KEEPERSAVE_cell(c);
            int usable = 0;
            for (int k = 0; k < n; ++k)
                usable += (e[k].bits & KeeperSaveFormat::kUsable) != 0;
            if (usable > 0 && usable >= minCount) return c;
        }
    }
    return 0;
}

// Leaves tick at -1 and speed at nine tenths of the ball's when the path does not run towards his
// goal from his half or does not pass him. Otherwise tick is when the ball comes level with him.
void KEEPER_analyseCrossing(const MatchPlayer* keeper, int* tick, float* speed) {
    *tick = -1;
    *speed = 0.9f * BALL_getSpeed();
    const BallState& ball = BALL_get();
    const PathEvents ev = readPathEvents();
    int horizon = ev.outTick >= 0 && ev.outTick < kpd::kHorizon ? ev.outTick : kpd::kHorizon;
    Vector3 E = predicted(horizon);
    if (ev.planeTick >= 0) {
        horizon = ev.planeTick;
        E = ev.planePos;
    }
    const float sign = KEEPER_ownGoalSign(keeper);
    const Vector3 B = ball.position;
    if ((E.z - B.z) * sign <= 0.0f || B.z * sign < 0.0f) return;
    const Vector3 K = keeper->body.position;
    const float lx = E.x - B.x, lz = E.z - B.z;
    const float len2 = lx * lx + lz * lz;
    if (!(len2 > 0.0f)) return;
    // The keeper's place projected on the straight line from the ball to the end point: 0 is at
    // the ball and 1 at the end, and outside that range the ball does not pass him.
    const float t = ((K.x - B.x) * lx + (K.z - B.z) * lz) / len2;
    if (t < 0.0f || t > 1.0f) return;
    const float hl = FIELD_get().halfLength;
    int crossing = horizon;
    // When the ball is less than 22.5 degrees off the goal line, seen from the middle of the goal,
    // depth says little about when it passes him, so the tick closest to him is taken. The test on
    // B.x guards the division.
    if (B.x != 0.0f && (hl - std::fabs(B.z)) / std::fabs(B.x) < kpd::kWideTan) {
        float closest = 1e30f;
        for (int k = 1; k <= horizon; ++k) {
            const float d = groundDistance(predicted(k), K);
            if (d < closest) {
                closest = d;
                crossing = k;
            }
        }
    } else {
        // For a ball at z 400 bound for 800 and t = 0.75 the depth is 700, and the first tick at
        // or beyond it is the crossing.
        const float depth = std::fabs(B.z + t * lz);
        for (int k = 1; k <= horizon; ++k)
            if (std::fabs(predicted(k).z) >= depth) {
                crossing = k;
                break;
            }
    }
    // The speed is the mean over the last five ticks before the crossing, or fewer near the start.
    // A crossing at tick 0 leaves no stretch to divide by and takes the ball's own speed.
    const int from = crossing - 5 < 0 ? 0 : crossing - 5;
    *tick = crossing;
    *speed = crossing > from
                 ? groundDistance(predicted(from), predicted(crossing)) / float(crossing - from)
                 : BALL_getSpeed();
}

// Writes the record only once an entry is found. A search that finds none calls itself again with
// an easier aim: a chosen catch becomes a parry, then *mode becomes 1, then the search goes wide.
// A wide search in mode 1 that fails returns false, which ends the chain. planSave compares *mode
// afterwards to notice the fall back.
bool KEEPER_planShotSave(MatchPlayer* keeper, Vector3* point, int* ticks, int* mode, int forcedType,
                         bool highBall, int passThrough, bool wideSearch, bool missOnPurpose,
                         bool noStepOnly) {
    if (!keeper || !mode) return false;
    int crossing = -1;
    float speed = 0.0f;
    KEEPER_analyseCrossing(keeper, &crossing, &speed);
    int type = forcedType == 1 ? kpd::kTypeParry : forcedType == 2 ? kpd::kTypeCatch : 0;
    if (*mode == 0 && forcedType == 0) type = kpd::chooseType(keeper, crossing, speed);
    if (type == 0) type = kpd::kTypeParry;

    // The window of ticks.
    const PathEvents ev = readPathEvents();
    int end = ev.outTick >= 1 && ev.outTick <= 79    ? ev.outTick
              : ev.goalTick >= 0 && ev.goalTick < 80 ? ev.goalTick
                                                     : 80;
    if (ev.planeTick >= 0 && ev.planeTick < end) end = ev.planeTick + 3;
    // With nothing ending the flight sooner, a crossing at tick 30 gives ticks 27 to 31, as end
    // itself is left out. Near crossings are moved to 7 or later: one at tick 5 searches ticks 7
    // and 8.
    int start = crossing - 3 < 0 ? 0 : crossing - 3;
    if (crossing >= 0 && end > crossing + 2) end = crossing + 2;
    if (crossing < 0 || start < 7) {
        start = 7;
        if (end < 9) end = 9;
    }
    if (wideSearch) {
        const int c = KEEPER_findSaveCell(start, 10, false);
        if (c > 0 && c < start) start = c;
        if (c >= end) end = c + 1;
        if (end < 16) end = 16;
    }
    if (end > 80) end = 80;
    const kpd::Window window{start, end};

    // Mode 1 draws on the same ordinary entries as mode 0, but only on the parries.
    const int filter = *mode == 1 ? 0 : *mode;
    const int markType = *mode == 1 ? kpd::kTypeParry : type;
    kpd::Best best;
    if (start < end) {
        kpd::markUsable(keeper, window, filter, markType);
        for (int i = start; i < end; ++i) {
            const Vector3 P = predicted(i);
            bool any = false;
            // A save may wait up to five ticks before it starts, hence cells i - 5 to i. With
            // noStepOnly he has to go at once, so only cell i fits.
            const int lo = noStepOnly ? i : (i - 5 < 0 ? 0 : i - 5);
            for (int c = lo; c <= i && c < KeeperSaveFormat::kCells; ++c)
                any |=
                    kpd::scoreCell(keeper, c, i, P, *mode, highBall, wideSearch, noStepOnly, &best);
            if (wideSearch && !any) {
                const int c = KEEPER_findSaveCell(i, 10, true);
                if (c > 0)
                    kpd::scoreCell(keeper, c, i, P, *mode, highBall, true, noStepOnly, &best);
            }
        }
        // The wide limits let almost any entry through, so a pick whose hands are over 256 units
        // from the ball is thrown out here.
        if (best.entry && distance3(best.entry->contact, predicted(best.tick)) > 256.0f)
            best.entry = nullptr;
    }

    // A save he was granted that no clip meets within the strict tolerances: the one of the
    // chosen kind whose hands the save's own slide brings to the ball, in front of the line,
    // since a ball already in the goal is no save. A catch he cannot reach so falls back on a
    // parry below; a catch the slide reaches stays a catch, as the keeper meant to hold it.
    if (!best.entry && *mode == 0 && start < end) {
        for (int i = start; i < end; ++i) {
            const Vector3 P = predicted(i);
            if (std::fabs(P.z) >= FIELD_get().halfLength) break;
            const int lo = noStepOnly ? i : (i - 5 < 0 ? 0 : i - 5);
            for (int c = lo; c <= i && c < KeeperSaveFormat::kCells; ++c)
                kpd::reachCell(keeper, c, i, P, &best);
        }
    }

    if (!best.entry) {
        if (*mode == 0 && forcedType == 0 && type == kpd::kTypeCatch)
            return KEEPER_planShotSave(keeper, point, ticks, mode, 1, highBall, passThrough,
                                       wideSearch, missOnPurpose, noStepOnly);
        if (*mode == 0) {
            // The fall to mode 1 is made only when the window ends before tick 50; otherwise the
            // search reports failure and leaves *mode at 0.
            if (end >= 50) return false;
            *mode = 1;
            return KEEPER_planShotSave(keeper, point, ticks, mode, forcedType, highBall,
                                       passThrough, wideSearch, missOnPurpose, noStepOnly);
        }
        if (wideSearch) return false;
        return KEEPER_planShotSave(keeper, point, ticks, mode, 1, highBall, passThrough, true,
                                   missOnPurpose, crossing < 10);
    }

    // Completing the plan.
    KeeperSaveEntry& W = *best.entry;
    KeeperRecord& r = KEEPER_record(keeper);
    const int now = MATCH_state().tick;
    const Vector3 P = predicted(best.tick);
    const uint32_t entryKind = KEEPERSAVE_kind(W);
    const int frames = std::max(kpd::contactFrameOf(W, best.cell), 1);
    const Vector3 K = keeper->body.position;
    const Vector3 slide = entryKind == 2 ? Vector3{} : kpd::slideTowards(K, W.contact, P, frames);
    const Vector3 corrected{W.contact.x + slide.x, W.contact.y, W.contact.z + slide.z};
    r.saveStartTick = now + best.delay;
    // To miss, he gets no slide, and when the corrected hands would come within 32 units of the
    // ball the save also starts 5 ticks late.
    if (missOnPurpose) {
        const float dy = std::fmin(std::fabs(corrected.y - P.y), 32.0f);
        const float dx = corrected.x - P.x, dz = corrected.z - P.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 32.0f) r.saveStartTick = now + best.delay + 5;
        KEEPER_setSaveCorrection(keeper, W.contact, W.contact, frames);
    } else {
        KEEPER_setSaveCorrection(keeper, corrected, W.contact, frames);
    }
    r.planActive = 1;
    r.saveAnimName = W.name;
    r.stepAnimName = W.stepName;
    // A plan made in a mode other than 0 is recorded as no chance, whatever the kind of its clip.
    r.saveKind = *mode != 0 ? SAVE_NO_CHANCE : entryKind;
    r.contactTick = now + best.tick;
    r.saveTickCount = 0;
    r.savePoint = corrected;
    r.saveClass = KEEPERSAVE_class(W);
    r.moveClassMask = int32_t(KEEPERSAVE_mask(W));
    r.keeperPlanPosition = K;
    r.getupPosition = W.getup;
    r.getupDelay = KEEPERSAVE_delay(W);
    r.freeSave = 0;
    // While this is 0, clearTransient may still drop the plan.
    r.saveCommitted = 0;
    // KEEPER_judgeShot reads this reach back and passes it to the team AI.
    KEEPER_setShotReach(KEEPERSAVE_contactDistance(W) + KEEPERSAVE_height(W));
    if (point) *point = corrected;
    // The caller is told one tick less for a parry: contact at tick 20 is reported as 19, while
    // contactTick keeps the 20.
    if (ticks) *ticks = best.tick - (r.saveKind == SAVE_PARRY ? 1 : 0);
    return true;
}

bool KEEPER_judgeShot(MatchPlayer* keeper, int, int) {
    const PathEvents ev = readPathEvents();
    // A flight that neither leaves the pitch nor reaches a goal line within the ticks looked at is
    // granted without asking the team AI.
    if (ev.outTick < 0 && ev.planeTick < 0) return true;
    const MatchPlayer* owner = BALL_get().owner;
    if (owner && keeper && owner->side == keeper->side) {
        KEEPER_setShotReach(20.0f);
        return true;
    }
    // The hook gets the reach by pointer and may change it, so the value is stored back whatever
    // the answer.
    float reach = KEEPER_getShotReach();
    const bool chance = KEEPER_judgeShotHook(keeper, &reach);
    KEEPER_setShotReach(reach);
    return chance;
}

} // namespace AI
