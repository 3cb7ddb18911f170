/*
 * Turns stick samples into skill moves and holds the dice rules for tricks. Samples collect in a
 * ring, SkillInputHistory; SKILL_matchSteps walks it from the oldest and looks for the four steps
 * that a move's input-pattern tag describes. SKILL_findGestureMoveIn applies that to the bank's
 * skill moves of one tier, which SKILL_pickTier rolls from the dribbling class. The chance
 * functions take their random number as an argument, so the same input gives the same answer.
 */
#include "players/contact/skill_moves.h"

#include <cstring>

#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "match/match_player.h"
#include "platform/maths.h"
#include "system/game_random.h"

namespace skill_moves_detail {

constexpr int kSkillRow = 1;
constexpr int kSkillColumn = 24;
constexpr uint32_t kSkillFlag = 0x10;
constexpr uint32_t kHeldFlag = 0x8;
constexpr uint32_t kEasierFlag = 0x20;
constexpr int32_t kGestureLookAhead = 100;
constexpr int32_t kHeldExtraTicks = 35;

struct Thresholds {
    int first, second;
};
// Per dribbling class: below the first a tier-1 move, below their sum tier 2, else tier 4.
constexpr Thresholds kTiers[4] = {{60, 30}, {30, 40}, {15, 40}, {2, 18}};

} // namespace skill_moves_detail

namespace AI {

namespace smd = skill_moves_detail;

void SkillInputHistory::Clear() {
    std::memset(entries, 0, sizeof(entries));
    head = 0;
    count = 0;
}

// When the ring is full, head stands on the oldest sample, so writing there drops it while count
// stays at 30.
void SkillInputHistory::Push(uint16_t mask, int32_t tick) {
    entries[head] = {mask, tick};
    head = (head + 1) % kEntries;
    if (count < kEntries) ++count;
}

// The mask is added to the sample's existing bits, so a plain tick sample also becomes a stick
// sample instead of taking a second slot.
void SkillInputHistory::MarkNewest(uint16_t mask, int32_t tick) {
    if (count == 0) {
        Push(mask, tick);
        return;
    }
    Entry& e = entries[(head + kEntries - 1) % kEntries];
    e.mask = uint16_t(e.mask | mask);
    e.tick = tick;
}

const SkillInputHistory::Entry& SkillInputHistory::At(int i) const {
    // Adding twice the ring size keeps the sum from going negative before the remainder. With head
    // 5, count 30 and i 0 it is 35, giving slot 5, the oldest.
    return entries[(head - count + i + 2 * kEntries) % kEntries];
}

int SKILL_stickQuarter(float stickDirection, float facingAtStart) {
    const float x = 4.0f * GEOM_wrapTurns(stickDirection - facingAtStart);
    // Rounds to the nearest quarter, halves away from zero: 0.2 turns gives 0.8 and so 1, to the
    // right. Straight back can come out as -2 or 2, and both are reported as 2.
    int q = x < 0.0f ? -int(-x + 0.5f) : int(x + 0.5f);
    if (q == -2) q = 2;
    return q;
}

uint16_t SKILL_maskOfQuarter(int quarter) {
    switch (quarter) {
    case 0:
        return SKILL_INPUT_FORWARD;
    case 1:
        return SKILL_INPUT_RIGHT;
    case -1:
        return SKILL_INPUT_LEFT;
    default:
        return SKILL_INPUT_BACK;
    }
}

// The low five bits are the forbidden mask, sign-extended, and the bits above them the required
// mask. The word 68 requires 2 (right) and forbids 4 (back). If bit 0x10 is set, all higher bits
// are forbidden too.
void SKILL_decodeStep(int32_t word, uint16_t* required, uint16_t* forbidden) {
    *required = uint16_t(int16_t(word >> 5));
    const int32_t low = word & 0x1F;
    *forbidden = uint16_t(low & 0x10 ? low | ~0x1F : low);
}

bool SKILL_matchSteps(const SkillInputHistory& history, const int32_t steps[4],
                      int32_t* firstTick) {
    int step = 0;
    int32_t first = -1;
    // One sample completes at most one step, and samples that match neither mask are passed over,
    // so a gesture may be drawn slowly.
    for (int i = 0; i < history.count && step < 4; ++i) {
        const SkillInputHistory::Entry& e = history.At(i);
        uint16_t required = 0, forbidden = 0;
        SKILL_decodeStep(steps[step], &required, &forbidden);
        if ((e.mask & required) != 0 && (e.mask & forbidden) == 0) {
            // Only the gesture's first step starts it: a forbidden sample later leaves the
            // completed steps but no start, and such a gesture is not chosen.
            if (step == 0) first = e.tick;
            ++step;
        } else if ((e.mask & forbidden) != 0 && first >= 0) {
            first = -1;
        }
    }
    if (firstTick) *firstTick = first;
    return step == 4;
}

bool SKILL_matchGesture(const SkillInputHistory& history, const Animation::Sequence* move,
                        int32_t* firstTick) {
    const Animation::SequenceTag* tag = nullptr;
    if (!move || !move->GetInputPatternTag(&tag)) return false;
    const int32_t steps[4] = {tag->I32(4), tag->I32(8), tag->I32(12), tag->I32(16)};
    return SKILL_matchSteps(history, steps, firstTick);
}

int SKILL_tierFor(int dribblingClass, bool easier, uint32_t random100) {
    const int c = dribblingClass < 0 ? 0 : dribblingClass > 3 ? 3 : dribblingClass;
    int first = smd::kTiers[c].first;
    int second = smd::kTiers[c].second;
    if (easier) {
        // Class 0 goes from 60 to 85, and its second share is cut from 30 to 10 so that the two
        // end at 95; rolls from there up still give tier 4.
        first += first / 4 + 10;
        if (first + second > 95) second = 95 - first;
        if (second < 0) second = 0;
    }
    if (int(random100) < first) return 1;
    if (int(random100) < first + second) return 2;
    return 4;
}

int SKILL_pickTier(const MatchPlayer* player, const Animation::Sequence* move) {
    const bool easier = move && (move->Flags() & smd::kEasierFlag) != 0;
    return SKILL_tierFor(PLAYER_getAttributeClass(player, ATTR_DRIBBLING), easier,
                         GAMERAND_range(0, 100));
}

const Animation::Sequence* SKILL_findGestureMoveIn(Animation::SequenceBank* bank,
                                                   const SkillInputHistory& history, int tier,
                                                   bool buttonHeld, int32_t tick) {
    if (!bank) return nullptr;
    const Animation::Sequence* best = nullptr;
    // One past the limit, so the strict comparison below still accepts a gesture starting at tick
    // + 100. For equal starts the move found first stays.
    int32_t bestTick = tick + smd::kGestureLookAhead + 1;
    const int32_t mask = int32_t(uint32_t(tier) | smd::kSkillFlag);
    for (const Animation::Sequence* s =
             bank->FindFirst(smd::kSkillRow, smd::kSkillColumn, mask, false);
         s; s = bank->FindNext()) {
        // Checks that the tier bit and the skill bit are both set; a move may carry further flags
        // and still pass.
        if ((s->Flags() & uint32_t(mask)) != uint32_t(mask)) continue;
        if (((s->Flags() & smd::kHeldFlag) != 0) != buttonHeld) continue;
        int32_t first = -1;
        if (!SKILL_matchGesture(history, s, &first) || first < 0) continue;
        if (first < bestTick) {
            best = s;
            bestTick = first;
        }
    }
    return best;
}

int32_t SKILL_blockTicks(const Animation::Sequence* move) {
    if (!move) return 0;
    int32_t ticks = int32_t(move->GetDuration());
    if ((move->Flags() & smd::kHeldFlag) && std::strcmp(move->Name(), "9SP_HEEL_FLICK") != 0)
        ticks += smd::kHeldExtraTicks;
    return ticks;
}

bool SKILL_flickChanceRoll(int dribblingClass, int paceClass, uint32_t random100) {
    if (dribblingClass <= ATTRCLASS_AVERAGE && paceClass <= ATTRCLASS_AVERAGE) return false;
    // Reaching the 10 per cent case means the pace class was above average, since the line before
    // has ruled out the rest.
    const uint32_t c = dribblingClass <= ATTRCLASS_AVERAGE ? 10u
                       : dribblingClass == ATTRCLASS_GOOD  ? 30u
                                                           : 100u;
    return c >= random100;
}

float SKILL_fakeShotChance(float keeperFactor, float playerFactor, bool inMatch) {
    // Factors of 100 and 100 give 100, which stands in a match but is cut to 75 outside one.
    const float m = keeperFactor * playerFactor / 100.0f;
    const float lo = inMatch ? 25.0f : 60.0f, hi = inMatch ? 100.0f : 75.0f;
    return m < lo ? lo : m > hi ? hi : m;
}

const char* SKILL_fakeShotName(const FakeShotView& v, float chance, uint32_t random100) {
    const float offset = v.offset < 0.0f ? -v.offset : v.offset;
    // The forward fake needs a roll below the chance and also an open way: no target, a deep
    // central opponent within 30 degrees, or a keeper within 10. Otherwise the side in the view
    // decides.
    if (float(random100) < chance) {
        if (!v.hasTarget) return "FAKESHOT_FWD";
        if (!v.targetIsKeeper && offset <= 1.0f / 12.0f && v.targetDeepAndCentral)
            return "FAKESHOT_FWD";
        if (v.targetIsKeeper && offset <= 1.0f / 36.0f) return "FAKESHOT_FWD";
    }
    return v.left ? "FAKESHOT_LEFT" : "FAKESHOT_RIGHT";
}

} // namespace AI
