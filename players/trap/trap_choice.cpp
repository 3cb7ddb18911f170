/*
 * Chooses a trap animation by offering candidates in order of preference until one is accepted.
 * The situation and the caller's try callbacks are bound into a ladder, which splits first on the
 * player's speed and then on facing, ball height and touch. A true result means a try accepted a
 * candidate, and false means the ladder ended without one. Reordering the tries changes which
 * animation wins.
 */
#include "players/trap/trap_choice.h"

#include "match/match_player.h"

namespace trap_choice_detail {

// Applies after the request or aerial try, so those can still succeed from farther away. A
// distance of exactly 240 is allowed.
constexpr float kNoTrapDistance = 240.0f;

// The trap sets by speed class (0 9SP, 1 7SP, 2 3SP) and side (0 chase, 1 left, 2 right), normal
// then directional.
constexpr const char* kFootTrap[3][3][2] = {
    {{"9SP_FOOT_TRAP_RLEG_BI_CHASE", "9SP_FT_FOOT_TRAP_BI_CHASE"},
     {"9SP_FOOT_TRAP_RLEG_BIL", "9SP_FT_FOOT_TRAP_BIL"},
     {"9SP_FOOT_TRAP_RLEG_BIR", "9SP_FT_FOOT_TRAP_BIR"}},
    {{"7SP_FOOT_TRAP_RLEG_BI_CHASE", "7SP_FT_FOOT_TRAP_BI_CHASE"},
     {"7SP_FOOT_TRAP_RLEG_BIL", "7SP_FT_FOOT_TRAP_BIL"},
     {"7SP_FOOT_TRAP_RLEG_BIR", "7SP_FT_FOOT_TRAP_BIR"}},
    {{"3SP_FOOT_TRAP_RLEG_BI_CHASE", "3SP_FT_FOOT_TRAP_RLEG_BI_CHASE"},
     {"3SP_FOOT_TRAP_RLEG_BIL", "3SP_FT_FOOT_TRAP_RLEG_BIL"},
     {"3SP_FOOT_TRAP_RLEG_BIR", "3SP_FT_FOOT_TRAP_RLEG_BIR"}}};
// Indexed like the foot table. The names do not follow one pattern, since the 3SP chase pair has
// RLEG and its side pairs do not, so they are spelled out in full.
constexpr const char* kCloseTrap[3][3][2] = {
    {{"9SP_CLOSE_TRAP_BI_CHASE", "9SP_FT_CLOSE_TRAP_BI_CHASE"},
     {"9SP_CLOSE_TRAP_BIL", "9SP_FT_CLOSE_TRAP_BIL"},
     {"9SP_CLOSE_TRAP_BIR", "9SP_FT_CLOSE_TRAP_BIR"}},
    {{"7SP_CLOSE_TRAP_BI_CHASE", "7SP_FT_CLOSE_TRAP_BI_CHASE"},
     {"7SP_CLOSE_TRAP_BIL", "7SP_FT_CLOSE_TRAP_BIL"},
     {"7SP_CLOSE_TRAP_BIR", "7SP_FT_CLOSE_TRAP_BIR"}},
    {{"3SP_CLOSE_TRAP_RLEG_BI_CHASE", "3SP_FT_CLOSE_TRAP_RLEG_BI_CHASE"},
     {"3SP_CLOSE_TRAP_BIL", "3SP_FT_CLOSE_TRAP_BIL"},
     {"3SP_CLOSE_TRAP_BIR", "3SP_FT_CLOSE_TRAP_BIR"}}};
constexpr const char* kGroundTrap[3][3][2] = {
    {{"9SP_FOOT_TRAPG_BI_CHASE", "9SP_FT_FOOT_TRAPG_BI_CHASE"},
     {"9SP_FOOT_TRAPG_BIL", "9SP_FT_FOOT_TRAPG_BIL"},
     {"9SP_FOOT_TRAPG_BIR", "9SP_FT_FOOT_TRAPG_BIR"}},
    {{"7SP_FOOT_TRAPG_BI_CHASE", "7SP_FT_FOOT_TRAPG_BI_CHASE"},
     {"7SP_FOOT_TRAPG_BIL", "7SP_FT_FOOT_TRAPG_BIL"},
     {"7SP_FOOT_TRAPG_BIR", "7SP_FT_FOOT_TRAPG_BIR"}},
    {{"3SP_FOOT_TRAPG_BI_CHASE", "3SP_FT_FOOT_TRAPG_BI_CHASE"},
     {"3SP_FOOT_TRAPG_BIL", "3SP_FT_FOOT_TRAPG_BIL"},
     {"3SP_FOOT_TRAPG_BIR", "3SP_FT_FOOT_TRAPG_BIR"}}};
// Rows are 9SP then 7SP, with no 3SP row; the column comes from leanIndex.
constexpr const char* kBehind[2][2] = {{"9SP_FOOT_TRAPG_BIBL", "9SP_FOOT_TRAPG_BIBR"},
                                       {"7SP_FOOT_TRAPG_BIBL", "7SP_FOOT_TRAPG_BIBR"}};
constexpr const char* kSliding[3] = {"9SP_SLIDING_FOOT_TRAPG_BI_CHASE",
                                     "9SP_SLIDING_FOOT_TRAPG_BIL", "9SP_SLIDING_FOOT_TRAPG_BIR"};
constexpr const char* kStandingStars[3] = {
    "0SP_STAR_FT_FOOT_135_180_CP", "0SP_STAR_FT1_FOOT_90_135_CP", "0SP_STAR_FT2_FOOT_45_135_CP"};

// Holds references only, so the situation and trier must outlive it.
struct Ladder {
    const AI::TrapSituation& s;
    const AI::TrapTrier& t;
    bool name(const char* n) const { return t.tryName(t.context, n); }
    // An unexpected side falls back to chase, which keeps the table index in range.
    int side() const { return s.side >= 0 && s.side <= 2 ? s.side : 0; }
    int ft() const { return s.directionalTouch ? 1 : 0; }
    // The speed set must be 0 to 2, as it is not checked. Set 1 with side 2 and a directional
    // touch gives 7SP_FT_FOOT_TRAP_BIR.
    bool foot(int speedSet) const { return name(kFootTrap[speedSet][side()][ft()]); }
    bool close(int speedSet) const { return name(kCloseTrap[speedSet][side()][ft()]); }
    bool ground(int speedSet) const { return name(kGroundTrap[speedSet][side()][ft()]); }
    int leanIndex() const { return s.lean == 1 ? 1 : 0; }

    bool tight() const {
        return name(s.directionalTouch ? "S_FT_TRAP_TIGHT_CP" : "S_TRAP_TIGHT_CP") ||
               name("S_FOOT_TRAP_0_CLOSE");
    }

    bool slow() const {
        // Speed is below 3 here: above 1 the general request is tried, otherwise the aerial one.
        if (s.speed > 1.0f ? t.tryRequest(t.context) : t.tryAerial(t.context)) return true;
        if (s.ballDistance > kNoTrapDistance) return false;
        // Ends the ladder either way: if the dead trap is refused, nothing else is tried.
        if (s.dribbleSpeed < 1.0f && !s.directionalTouch) return name("0SP_DEAD_TRAP");
        // The kick's stored random number picks the clip, so 7 gives index 1. A refusal continues
        // with the plain traps.
        if (s.starChance && name(kStandingStars[s.kickRandom % 3])) return true;
        if (name(s.directionalTouch ? "0SP_FT_CLOSE_TRAP" : "0SP_CLOSE_TRAP")) return true;
        if (name(s.directionalTouch ? "0SP_FT_FOOT_TRAPG" : "0SP_FOOT_TRAPG")) return true;
        // Uses the chase entry whatever the side.
        if (name(kGroundTrap[2][0][ft()])) return true;
        if (name("SSL_FOOT_TRAPG") || name("SSL_CLOSE_FOOT_TRAPG") || name("SSR_FOOT_TRAPG") ||
            name("SSR_CLOSE_FOOT_TRAPG"))
            return true;
        return (s.ballSpeed > 10.0f || s.ballHeight > 32.0f) && tight();
    }

    bool groundLadder() const {
        if (s.fakeShot && name("7SP_FAKE_SHOT_TRAPG")) return true;
        if (s.speed > 8.0f) {
            if (s.lean == 2) {
                if (s.slidingTrap) {
                    // With a pass pending, the request's answer is final and no sliding trap
                    // replaces it.
                    if (s.passPending) return t.tryRequestWith(t.context, "9SP_SLIDING_FOOT_PASSG");
                    if (name(kSliding[side()])) return true;
                }
            } else if (name(kBehind[0][leanIndex()]) || name(kBehind[1][leanIndex()])) {
                return true;
            }
            // The set for the current speed goes first and a neighbouring set second. Exactly 8 is
            // not above the limit, so it takes the next branch, which starts with 7SP.
            return ground(0) || ground(1);
        }
        if (s.speed > 5.0f) {
            if (s.lean != 2 && (name(kBehind[1][leanIndex()]) || name(kBehind[0][leanIndex()])))
                return true;
            return ground(1) || ground(2);
        }
        return ground(2) || ground(1);
    }

    bool running() const {
        if (s.overheadWanted) {
            const char* first7 =
                s.overheadFromLeft ? "7SP_OVERHEAD_LFOOT_TRAP_CP" : "7SP_OVERHEAD_RFOOT_TRAP_CP";
            const char* first9 =
                s.overheadFromLeft ? "9SP_OVERHEAD_LFOOT_TRAP_CP" : "9SP_OVERHEAD_RFOOT_TRAP_CP";
            // Both speeds are tried for the chosen foot, the closer match first. If both are
            // refused, the ladder goes on to the ordinary traps.
            if (s.speed > 8.0f ? name(first9) || name(first7) : name(first7) || name(first9))
                return true;
        }
        if (s.ballInFront && s.ballHeight > 8.0f) {
            if (s.speed > 8.0f) {
                if (foot(0) || close(0)) return true;
            } else {
                if (s.starChance) {
                    // Odd numbers try the two mirrored turns, even numbers the single one. A
                    // refusal drops to the foot and close traps.
                    if (s.kickRandom & 1) {
                        if (name("7SP_STAR_FT1_FOOT_45L_180L_CP") ||
                            name("7SP_STAR_FT1_FOOT_45R_180R_CP"))
                            return true;
                    } else if (name("7SP_STAR_FT_FOOT_135_180_CP")) {
                        return true;
                    }
                }
                // At speed 4 the order is 3SP foot, 3SP close, 7SP foot, 7SP close; at speed 6 the
                // 7SP pair leads.
                if (s.speed <= 5.0f ? foot(2) || close(2) || foot(1) || close(1)
                                    : foot(1) || close(1) || foot(2) || close(2))
                    return true;
            }
        }
        if (groundLadder()) return true;
        return s.ballSpeed > 10.0f && tight();
    }

    bool moving() const {
        if (t.tryRequest(t.context)) return true;
        if (s.ballDistance > kNoTrapDistance) return false;
        switch (s.facingClass) {
        case 0:
            // Checked after the request above, so an opponent cutting in rules out only the named
            // traps.
            if (s.opponentCutsIn) return false;
            return running();
        case 1:
            if (name("BP_TRAP_CP")) return true;
            break;
        case 2:
            if (name("SSL_CHEST_TRAP_CP") || name("SSL_FOOT_TRAP_CP") ||
                name("SSL_FOOT_TRAP_TIGHT_CP") || name("SSL_CLOSE_FOOT_TRAPG"))
                return true;
            break;
        default:
            if (name("SSR_CHEST_TRAP_CP") || name("SSR_FOOT_TRAP_CP") ||
                name("SSR_FOOT_TRAP_TIGHT_CP") || name("SSR_CLOSE_FOOT_TRAPG"))
                return true;
            break;
        }
        // Reached when the clips for facing classes other than 0 are refused; class 0 returns
        // through running, which has its own tight fallback.
        return s.ballSpeed > 10.0f && tight();
    }
};

} // namespace trap_choice_detail

namespace AI {

// Relies on the control classes being ordered, with better ones above average. A contested ball
// needs the win flag. With a roll of 0.3 against a rate of 0.2, only an excellent player holding
// the win flag passes.
bool TRAP_starChance(bool directionalTouch, int controlClass, float roll, float rate, bool winFlag,
                     bool contested) {
    if (!directionalTouch || controlClass <= ATTRCLASS_AVERAGE) return false;
    if (contested && !winFlag) return false;
    return roll < rate || (controlClass == ATTRCLASS_EXCELLENT && winFlag);
}

bool TRAP_isSharpFirstTouch(bool directionalTouch, bool variantRecord, float contactDirection) {
    // About 0.278 of a turn. The sign is dropped, so 0.3 to either side is sharp and 0.25 is not.
    constexpr float kSharpTurn = 100.0f / 360.0f;
    const float turn = contactDirection < 0.0f ? -contactDirection : contactDirection;
    return directionalTouch && variantRecord && turn > kSharpTurn;
}

bool TRAP_chooseLadder(const TrapSituation& s, const TrapTrier& t) {
    const trap_choice_detail::Ladder ladder{s, t};
    // A speed of exactly 3 takes the moving ladder.
    return s.speed < 3.0f ? ladder.slow() : ladder.moving();
}

} // namespace AI
