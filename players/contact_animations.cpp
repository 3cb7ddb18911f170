/*
 * Keeps one module-wide table of contact records, built by name from the main sequence bank, and
 * answers lookups into it. LoadContactAnimations empties the table and refills it from the
 * constant name arrays; ClearContactAnimations empties it again. Lookups by name search the name
 * list and not the table, so a name resolves to the same slot whether or not the table is filled.
 * Callers get references and pointers into the table itself, so a later load or clear changes what
 * they see.
 */
#include "players/contact_animations.h"

#include <cstring>

#include "anim/pose/animation_manager.h"

namespace contact_animations_detail {

AI::ContactAnimationTable g_table = {};

using Set = const char* const[AI::CONTACT_DIRECTIONS];

// Each set lists its names as front, behind, left, right, because loadSet builds record i from
// name i. Swapping two names would put one direction's animation in another's slot.
constexpr Set kTwoPlayerHeader = {"0SP_2PLAYER_HEADER_FRONT_CP", "0SP_2PLAYER_HEADER_BACK_CP",
                                  "0SP_2PLAYER_HEADER_LSIDE_CP", "0SP_2PLAYER_HEADER_RSIDE_CP"};
constexpr Set kHeaderFall = {"0SP_HEADER_FALL_FWD", "0SP_HEADER_FALL_BACK", "0SP_HEADER_FALL_LSIDE",
                             "0SP_HEADER_FALL_RSIDE"};
constexpr Set kHeaderLost = {"2PLAYER_HEADER_FRONT_LOSE", "2PLAYER_HEADER_BEHIND_LOSE",
                             "2PLAYER_HEADER_LEFT_LOSE", "2PLAYER_HEADER_RIGHT_LOSE"};
constexpr Set kHeaderLostStumble = {
    "2PLAYER_HEADER_FRONT_LOSE_STUMBLE", "2PLAYER_HEADER_BEHIND_LOSE_STUMBLE",
    "2PLAYER_HEADER_LEFT_LOSE_STUMBLE", "2PLAYER_HEADER_RIGHT_LOSE_STUMBLE"};
constexpr Set kHeaderLostFall = {"2PLAYER_HEADER_FRONT_LOSE_FALL",
                                 "2PLAYER_HEADER_BEHIND_LOSE_FALL", "2PLAYER_HEADER_LEFT_LOSE_FALL",
                                 "2PLAYER_HEADER_RIGHT_LOSE_FALL"};
// There is no trap contest lost from the front: the front slots take the one from behind.
constexpr Set kTrapLost = {"2PLAYER_TRAP_BEHIND_LOSE", "2PLAYER_TRAP_BEHIND_LOSE",
                           "2PLAYER_TRAP_LEFT_LOSE", "2PLAYER_TRAP_RIGHT_LOSE"};
constexpr Set kTrapLostStumble = {
    "2PLAYER_TRAP_BEHIND_LOSE_STUMBLE", "2PLAYER_TRAP_BEHIND_LOSE_STUMBLE",
    "2PLAYER_TRAP_LEFTSIDE_LOSE_STUMBLE", "2PLAYER_TRAP_RIGHTSIDE_LOSE_STUMBLE"};
// Only left and right have a fall of their own; front and behind reuse the stumble from behind, as
// in the stumble set.
constexpr Set kTrapLostFall = {
    "2PLAYER_TRAP_BEHIND_LOSE_STUMBLE", "2PLAYER_TRAP_BEHIND_LOSE_STUMBLE",
    "2PLAYER_TRAP_LEFTSIDE_LOSE_FALL_0", "2PLAYER_TRAP_RIGHTSIDE_LOSE_FALL_0"};

// Position is the index: singles[i] is built from name i, so 0SP_BIKE_SHOT_CP is entry 21.
// CONTACT_SINGLES must equal the number of names, since a shorter list would leave null pointers
// at the end for strcmp to read.
constexpr const char* kSingles[AI::CONTACT_SINGLES] = {
    // Volley passes.
    "0SP_VOLLEY_PASS_CP", "3SP_VOLLEY_PASS_CP", "3SP_CLOSE_VOLLEY_PASS_CP",
    "7SP_VOLLEY_PASS_LFOOT_0_CP", "7SP_VOLLEY_PASS_RFOOT_0_CP", "7SP_VOLLEY_PASS_45_135_CP",
    "4SP_BP_VOLLEY_PASS_CP", "SSL_VOLLEY_PASS_CP", "SSR_VOLLEY_PASS_CP",
    // Touch passes.
    "7SP_CLOSE_TOUCH_PASS_CP", "7SP_TOUCH_PASS_CP", "9SP_SLIDING_FOOT_PASSG",
    // Volley shots.
    "0SP_CLOSE_VOLLEY_SHOT_CP", "3SP_VOLLEY_SHOT_CP", "3SP_CLOSE_VOLLEY_SHOT_CP",
    "7SP_CLOSE_VOLLEY_SHOT_CP", "7SP_VOLLEY_SHOT1_LLEG_CP", "7SP_VOLLEY_SHOT1_RLEG_CP",
    "J_VOLLEY_SHOT_LLEG_CP", "J_VOLLEY_SHOT_RLEG_CP", "7SP_FLAIR_SHOT_CP",
    // Overhead kicks.
    "0SP_BIKE_SHOT_CP", "0SP_BIKE_180_LFOOT_CP", "0SP_BIKE_180_RFOOT_CP",
    // Clearing volleys.
    "0SP_CLEARING_VOLLEY_CP", "3SP_CLEARING_VOLLEY_CP", "7SP_CLEARING_VOLLEY_CP",
    // Headed passes.
    "3SP_CLOSE_HEADER_PASS_CP", "7SP_HEADER_PASS_CP", "4SP_BP_HEADER_CP", "4SP_SSL_HEADER_CP",
    "4SP_SSR_HEADER_CP",
    // Headed shots and clearances.
    "0SP_HEADER_SHOT_CP", "3SP_HEADER_SHOT_CP", "7SP_HEADER_SHOT_0_45_CP",
    "7SP_HEADER_SHOT_90_135L_CP", "7SP_HEADER_SHOT_90_135R_CP", "7SP_DIVE_HEADER_CLEARANCE_CP",
    // After a header.
    "0SP_HEADER_FALL_GENERIC"};

// Both arrays carry their length in the type, so one of another size fails to compile.
void loadSet(Animation::SequenceBank* bank, const Set& names,
             Animation::ContactRecord (&records)[AI::CONTACT_DIRECTIONS]) {
    for (int i = 0; i < AI::CONTACT_DIRECTIONS; ++i)
        Animation::BuildContactRecordByName(bank, names[i], &records[i], nullptr);
}

} // namespace contact_animations_detail

namespace AI {

namespace cad = contact_animations_detail;

void LoadContactAnimations() {
    Animation::SequenceBank* bank = Animation::MainBank();
    ContactAnimationTable& t = cad::g_table;
    // Starting from defaults keeps a name this bank lacks from retaining the record of an earlier
    // load.
    t = ContactAnimationTable{};
    cad::loadSet(bank, cad::kTwoPlayerHeader, t.twoPlayerHeader);
    cad::loadSet(bank, cad::kHeaderFall, t.headerFall);
    cad::loadSet(bank, cad::kHeaderLost, t.headerLost);
    cad::loadSet(bank, cad::kHeaderLostStumble, t.headerLostStumble);
    cad::loadSet(bank, cad::kHeaderLostFall, t.headerLostFall);
    cad::loadSet(bank, cad::kTrapLost, t.trapLost);
    cad::loadSet(bank, cad::kTrapLostStumble, t.trapLostStumble);
    cad::loadSet(bank, cad::kTrapLostFall, t.trapLostFall);
    for (int i = 0; i < CONTACT_SINGLES; ++i)
        Animation::BuildContactRecordByName(bank, cad::kSingles[i], &t.singles[i], nullptr);
}

void ClearContactAnimations() {
    cad::g_table = ContactAnimationTable{};
}

const ContactAnimationTable& CONTACT_table() {
    return cad::g_table;
}

const char* CONTACT_singleName(int i) {
    return i >= 0 && i < CONTACT_SINGLES ? cad::kSingles[i] : nullptr;
}

// The match is exact and case-sensitive.
int CONTACT_singleIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < CONTACT_SINGLES; ++i)
        if (std::strcmp(cad::kSingles[i], name) == 0) return i;
    return -1;
}

// For a listed name the pointer is non-null even while the table is empty; the record then holds
// its defaults.
const Animation::ContactRecord* CONTACT_single(const char* name) {
    const int i = CONTACT_singleIndex(name);
    return i >= 0 ? &cad::g_table.singles[i] : nullptr;
}

} // namespace AI
