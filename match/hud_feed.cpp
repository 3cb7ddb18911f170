/*
 * Collects in one static feed what the match wants shown on screen: timed indicator rows, one
 * power bar per side and the state of the statistics banner. Producers add rows with a duration,
 * HUDFEED_countDown ages them, and a reader walks the live ones with the rewind and next calls.
 * The power bars are rebuilt from installed callbacks, with neutral values where a callback is
 * null. The banner follows changes in the match statistics and appears as an ordinary indicator
 * row.
 */
#include "match/hud_feed.h"

#include <cmath>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_hooks.h"
#include "match/match_people.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "system/game_random.h"
#include "system/settings_database.h"

namespace hud_feed_detail {

constexpr int kTeammateSteps = 90;
constexpr int kBannerSteps = 240;
constexpr int kBannerChance = 400;
// Distances to the goal line for the bar's highlight: it starts below 1680 and holds until 1824,
// so an owner hovering around one limit does not make it flicker.
constexpr float kHighlightKeep = 1824.0f;
constexpr float kHighlightStart = 1680.0f;

struct Banner {
    int running;
    int ticks;
    int kind;
    int lastKind;
    int reference[2][4]; // shots on goal, shot attempts, fouls, offsides
    bool sendOff;
    bool storyMatch;
};

struct Feed {
    AI::HudIndicator rows[AI::HUD_INDICATORS];
    int cursor;
    AI::PowerBar bars[2];
    float previousLevel[2];
    AI::HudFeedRecord record;
    AI::HudFeedExtra extra;
    int32_t smallA[4];
    int32_t smallB[4];
    Banner banner;
    AI::PowerBarSource source;
};

Feed g_feed;

AI::HudIndicator* findRow(int slot, int key) {
    for (AI::HudIndicator& row : g_feed.rows)
        if (row.remaining > 0 && row.slot == slot && row.key == key) return &row;
    return nullptr;
}

// The order of out must match Banner::reference and kKinds in HUDFEED_tickStatsBanner, since all
// three are indexed together.
void bannerValues(int side, int out[4]) {
    const AI::MatchStats& s = AI::STATS_side(side);
    out[0] = s.shotsOnGoal;
    out[1] = s.shotAttempts;
    out[2] = s.fouls;
    out[3] = s.offsides;
}

// The owner's distance to the goal line he attacks.
bool ownerNearGoal(int side, float limit) {
    const AI::BallState& ball = AI::BALL_get();
    if (!ball.owner || AI::PEOPLE_sideOf(ball.owner) != side) return false;
    const AI::MatchPeopleHooks& h = AI::MATCH_peopleHooks();
    Vector3 p{};
    if (!h.positionOf || !h.positionOf(ball.owner, &p)) return false;
    const float hl = AI::FIELD_get().halfLength;
    // END_POS_Z selects the line at -halfLength. Only z is compared below, so how wide the owner
    // stands makes no difference.
    const float goal = AI::MATCH_team(side).direction == AI::END_POS_Z ? -hl : hl;
    return std::fabs(goal - p.z) < limit;
}

// The front end's person table for the HUD (null: the match's own numbering).
AI::HudPersonLookupHook g_personLookup = nullptr;

} // namespace hud_feed_detail

namespace AI {

void POWERBAR_setSource(const PowerBarSource* source) {
    // The table is copied, so the caller's struct need not outlive the call; null restores a table
    // of null callbacks.
    hud_feed_detail::g_feed.source = source ? *source : PowerBarSource{};
}

void HUDFEED_setPersonLookup(HudPersonLookupHook lookup) {
    hud_feed_detail::g_personLookup = lookup;
}

HudPersonLookupHook HUDFEED_personLookup() {
    return hud_feed_detail::g_personLookup;
}

// A null player means a row that belongs to nobody (255), while -1 makes the add and remove calls
// give up. Without a hook, side 1 and index 3 give 1 * 11 + 3 = 14.
int HUDFEED_personSlot(const MatchPlayer* player) {
    if (!player) return HUD_NO_PERSON;
    const int side = PEOPLE_sideOf(player);
    if (side < 0) return -1;
    int slot = -1;
    if (HudPersonLookupHook lookup = HUDFEED_personLookup()) {
        slot = lookup(side, PEOPLE_idOf(player));
    } else {
        const int index = PEOPLE_indexOf(player);
        if (index >= 0 && index < 11) slot = side * 11 + index;
    }
    // 255 is reserved for rows without a player and a row stores its slot in a uint8_t, so a
    // lookup result outside 0..254 becomes -1.
    return slot >= 0 && slot < HUD_NO_PERSON ? slot : -1;
}

// Takes the first free row without looking for one that already has the same player and key; a
// caller that wants a single row removes the old one first, as HUDFEED_refreshTeammateIndicators
// does.
int HUDFEED_addIndicator(const MatchPlayer* player, int key, int duration, float v1, float v2,
                         float v3, float v4) {
    const int slot = HUDFEED_personSlot(player);
    if (slot < 0 || duration <= 0) return 0;
    for (HudIndicator& row : hud_feed_detail::g_feed.rows) {
        if (row.remaining > 0) continue;
        std::memset(&row, 0, sizeof(row));
        row.slot = static_cast<uint8_t>(slot);
        // Clamped because remaining and duration are int16_t; a larger value could turn negative
        // and read as a free row.
        const int steps = duration > 32767 ? 32767 : duration;
        row.remaining = static_cast<int16_t>(steps);
        row.duration = static_cast<int16_t>(steps);
        row.key = key;
        row.values[0].f = v1;
        row.values[1].f = v2;
        row.values[2].f = v3;
        row.values[3].f = v4;
        return 1;
    }
    return 0;
}

int HUDFEED_removeIndicator(const MatchPlayer* player, int key) {
    const int slot = HUDFEED_personSlot(player);
    if (slot < 0) return 0;
    HudIndicator* row = hud_feed_detail::findRow(slot, key);
    if (!row) return 0;
    row->remaining = 0;
    return 1;
}

bool HUDFEED_hasIndicator(int slot, float value1) {
    // The key is not compared and the float match is exact, so value1 must be the very number
    // given as v1.
    for (const HudIndicator& row : hud_feed_detail::g_feed.rows)
        if (row.remaining > 0 && row.slot == slot && row.values[0].f == value1) return true;
    return false;
}

void HUDFEED_countDown() {
    for (HudIndicator& row : hud_feed_detail::g_feed.rows)
        if (row.remaining > 0) --row.remaining;
}

void HUDFEED_rewindIndicators() {
    hud_feed_detail::g_feed.cursor = 0;
}

const HudIndicator* HUDFEED_nextIndicator() {
    // The cursor is shared by all readers and stays past the end once the list is done, so each
    // walk must start with HUDFEED_rewindIndicators and must not be nested in another.
    while (hud_feed_detail::g_feed.cursor >= 0 && hud_feed_detail::g_feed.cursor < HUD_INDICATORS) {
        const HudIndicator& row = hud_feed_detail::g_feed.rows[hud_feed_detail::g_feed.cursor++];
        if (row.remaining > 0) return &row;
    }
    return nullptr;
}

int HUDFEED_activeCount() {
    int count = 0;
    for (const HudIndicator& row : hud_feed_detail::g_feed.rows)
        if (row.remaining > 0) ++count;
    return count;
}

// Leaves the remembered raw levels, the banner and the installed source alone; POWERBAR_resetHud
// clears the levels and HUDFEED_resetBanner the banner.
void HUDFEED_reset() {
    std::memset(hud_feed_detail::g_feed.rows, 0, sizeof(hud_feed_detail::g_feed.rows));
    hud_feed_detail::g_feed.cursor = 0;
    for (int side = 0; side < 2; ++side) {
        PowerBar& bar = hud_feed_detail::g_feed.bars[side];
        std::memset(&bar, 0, sizeof(bar));
        bar.hasHuman = PEOPLE_humanControllers(side) > 0 ? 1 : 0;
        bar.direction = MATCH_team(side).direction;
    }
    std::memset(&hud_feed_detail::g_feed.record, 0, sizeof(hud_feed_detail::g_feed.record));
    std::memset(&hud_feed_detail::g_feed.extra, 0, sizeof(hud_feed_detail::g_feed.extra));
    std::memset(hud_feed_detail::g_feed.smallA, 0, sizeof(hud_feed_detail::g_feed.smallA));
    std::memset(hud_feed_detail::g_feed.smallB, 0, sizeof(hud_feed_detail::g_feed.smallB));
}

PowerBar* HUDFEED_getPowerBar(int side) {
    return side == 0 || side == 1 ? &hud_feed_detail::g_feed.bars[side] : nullptr;
}

HudFeedRecord* HUD_getFeed() {
    return &hud_feed_detail::g_feed.record;
}

HudFeedExtra* HUD_getFeedExtra() {
    return &hud_feed_detail::g_feed.extra;
}

void POWERBAR_resetHud() {
    hud_feed_detail::g_feed.previousLevel[0] = hud_feed_detail::g_feed.previousLevel[1] = 0.0f;
    std::memset(hud_feed_detail::g_feed.bars, 0, sizeof(hud_feed_detail::g_feed.bars));
}

void POWERBAR_updateHud() {
    const PowerBarSource& src = hud_feed_detail::g_feed.source;
    const MatchState& ms = MATCH_state();
    for (int side = 0; side < 2; ++side) {
        PowerBar& bar = hud_feed_detail::g_feed.bars[side];
        // Called once per side in each update, as reading marks the level as read.
        const float raw = src.takeLevel ? src.takeLevel(side) : 0.0f;
        // The bar shows only while it rises.
        float level = raw;
        // Raw levels 0.4, 0.6, 0.6 after a zero display 0.4, 0.6 and then 0, so the third step
        // already starts the fade.
        if (raw > 0.00001f && raw <= hud_feed_detail::g_feed.previousLevel[side]) level = 0.0f;
        hud_feed_detail::g_feed.previousLevel[side] = raw;

        bar.hasHuman = PEOPLE_humanControllers(side) > 0 ? 1 : 0;
        bar.direction = MATCH_team(side).direction;

        if (level > 0.0001f) {
            bar.windowHalfWidth = 0.0f;
            int kind = src.kind ? src.kind(side) : 1;
            // A corner or free kick of this side overrides the source's kind: a direct free kick
            // gets the window display with the last toucher's value, the others the aim display.
            if (ms.phase == PHASE_CORNER && ms.restartSide == side) {
                kind = 2;
            } else if (ms.phase == PHASE_FREE_KICK && ms.restartSide == side) {
                const bool direct =
                    src.isDirectFreeKick && src.isDirectFreeKick(ms.restartPoint, side);
                if (direct) {
                    kind = 4;
                    const MatchPlayer* taker = BALL_get().lastToucher;
                    bar.windowHalfWidth = src.setPieceValue ? src.setPieceValue(taker) : 0.0f;
                } else {
                    kind = 2;
                }
            } else if (kind == 4) {
                bar.windowHalfWidth = (src.shotWindowWidth ? src.shotWindowWidth() : 0.0f) * 0.5f;
            }
            bar.level = level;
            bar.opacity = 1.0f;
            bar.markerWidth = 0.0f;
            if (kind == 2) {
                bar.mode = POWERBAR_MODE_SET_PIECE;
            } else if (kind == 4) {
                bar.mode = POWERBAR_MODE_WINDOW;
                bar.markerWidth = 0.125f;
            } else {
                bar.mode = POWERBAR_MODE_PLAIN;
            }
        } else {
            // The level field is left as it was, so the bar fades from full in about 100 steps
            // while still holding its last reading.
            bar.opacity -= 0.01f;
            // Float steps of 0.01 leave a crumb after 100 steps: that is empty.
            if (bar.opacity < 0.001f) bar.opacity = 0.0f;
            const bool may = bar.hasHuman && ms.phase == PHASE_IN_PLAY;
            // The old highlight value picks the limit: at 1700 from the line a lit highlight stays
            // lit, but an unlit one stays dark.
            bar.highlight = may && hud_feed_detail::ownerNearGoal(
                                       side, bar.highlight ? hud_feed_detail::kHighlightKeep
                                                           : hud_feed_detail::kHighlightStart)
                                ? 1
                                : 0;
            bar.mode = bar.highlight ? POWERBAR_MODE_WINDOW : POWERBAR_MODE_NONE;
            bar.markerWidth = bar.highlight ? 0.125f : 0.0f;
        }
        // Runs after both branches; while a level is showing, the highlight flag keeps its last
        // value. A full fade takes 67 steps, since 66 * 0.015 is only 0.99.
        bar.highlightOpacity += bar.highlight ? 0.015f : -0.015f;
        if (bar.highlightOpacity > 1.0f) bar.highlightOpacity = 1.0f;
        if (bar.highlightOpacity < 0.001f) bar.highlightOpacity = 0.0f;
    }
}

void HUDFEED_refreshTeammateIndicators() {
    const MatchPlayer* owner = BALL_get().owner;
    if (!owner) return;
    const int side = PEOPLE_sideOf(owner);
    if (side < 0) return;
    const int count = PEOPLE_playersOnPitch(side);
    for (int i = 0; i < count; ++i) {
        const MatchPlayer* mate = PEOPLE_playerAt(side, i);
        if (!mate || mate == owner) continue;
        const TeamSheetPlayer* slot =
            TEAMSHEET_get()->teams[side].findSlotByIdOrNull(PEOPLE_idOf(mate));
        const float number = slot ? static_cast<float>(slot->jerseyNumber) : 0.0f;
        // Removing first restarts the 90 steps with one row per teammate instead of piling up rows
        // until the list is full.
        HUDFEED_removeIndicator(mate, HUDKEY_TEAMMATE);
        HUDFEED_addIndicator(mate, HUDKEY_TEAMMATE, hud_feed_detail::kTeammateSteps, number);
    }
}

// Every row added here lasts one step, so the indicators vanish at the next HUDFEED_countDown
// unless this runs again.
void HUDFEED_updatePlayerIndicators(const MatchPlayer* player) {
    if (!player) return;
    const int side = PEOPLE_sideOf(player);
    if (side < 0) return;
    const MatchState& ms = MATCH_state();
    const TeamRecord& team = MATCH_team(side);
    const BallState& ball = BALL_get();
    const int humans = PEOPLE_humanControllers(side);
    // With several humans on a side, a penalty or the shoot-out shows only the taker and the
    // goalkeeper.
    if (humans > 1 && (ms.phase == PHASE_PENALTY || ms.phase == PHASE_SHOOT_OUT || ms.phase == 7) &&
        player != ms.restartTaker && player != team.goalkeeper)
        return;
    const bool onBall = ball.owner == player || ball.lastToucher == player;
    auto panel = [&] {
        const MatchStatsPlayerRow* row = STATS_rowOf(side, PEOPLE_idOf(player));
        const bool booked = row && row->cards != 0;
        HUDFEED_addIndicator(player, HUDKEY_PLAYER, 1, player->stamina, booked ? 1.0f : 0.0f,
                             player->injured ? 1.0f : 0.0f, player->fitness);
    };
    if (player->controller) {
        // The receiver of an aimed pass on its way shows the pass's own ring, not his marker.
        const MatchTeamHooks& hooks = MATCH_teamHooks();
        if (hooks.sniperModeActive() && player != hooks.sniperStarter()) return;
        HUDFEED_addIndicator(player, onBall ? HUDKEY_CONTROLLED_ON_BALL : HUDKEY_CONTROLLED, 1,
                             static_cast<float>(player->controller->slot),
                             player->stamina * 100.0f);
        const bool focus = onBall || player == team.previousOwner || player == team.focus;
        // With several humans on a side, more than one player can pass this test in a step, and
        // each then gets a panel row.
        if (humans < 2 || focus) panel();
        return;
    }
    if (humans == 0 && onBall) panel();
}

void HUDFEED_setStoryMatch(bool storyMatch) {
    hud_feed_detail::g_feed.banner.storyMatch = storyMatch;
}

void HUDFEED_resetBanner() {
    // The story flag is set separately and must survive a statistics reset, so it is put back
    // after the memset.
    const bool story = hud_feed_detail::g_feed.banner.storyMatch;
    std::memset(&hud_feed_detail::g_feed.banner, 0, sizeof(hud_feed_detail::g_feed.banner));
    hud_feed_detail::g_feed.banner.storyMatch = story;
}

void HUDFEED_noteSendOff() {
    hud_feed_detail::g_feed.banner.sendOff = true;
}

int HUDFEED_bannerKind() {
    return hud_feed_detail::g_feed.banner.running ? hud_feed_detail::g_feed.banner.kind : 0;
}

bool HUDFEED_sendOffNoted() {
    return hud_feed_detail::g_feed.banner.sendOff;
}

void HUDFEED_tickStatsBanner(int stepTicks) {
    // Every step: the two settings are looked up only after the store changed.
    static CachedIntSetting practiceMode("PRACTICE_MODE");
    static CachedIntSetting storyInitialised("SEASON_STORY_INITIALIZED");
    // This return and the story one below come before the ticks, so a running banner stands still
    // while either holds.
    if (practiceMode.Get() > 0) return;
    hud_feed_detail::Banner& banner = hud_feed_detail::g_feed.banner;
    if (storyInitialised.Get() != 0 && banner.storyMatch) return;
    if (banner.running) {
        banner.ticks += stepTicks;
        if (banner.ticks > hud_feed_detail::kBannerSteps) banner.running = 0;
        return;
    }
    const MatchState& ms = MATCH_state();
    // Period 0 stays quiet for its first two thirds: with periodLength 2700 no banner starts
    // before periodSeconds reaches 1800.
    if (ms.period == 0 && ms.periodSeconds * 3 < ms.periodLength * 2) return;
    // Drawn from the game generator: the step must make the same decisions on every machine.
    if (GAMERAND_next() % hud_feed_detail::kBannerChance != 0) return;
    int now[2][4];
    hud_feed_detail::bannerValues(0, now[0]);
    hud_feed_detail::bannerValues(1, now[1]);
    // Kinds in order of preference: 2 shots on goal, 1 shot attempts, 3 fouls, 4 offsides.
    static const int kKinds[4] = {2, 1, 3, 4};
    int kind = 0;
    for (int i = 0; i < 4 && kind == 0; ++i) {
        const bool changed =
            now[0][i] != banner.reference[0][i] || now[1][i] != banner.reference[1][i];
        // If just shots on goal and fouls changed, kind 2 wins, unless it was shown last, when
        // kind 3 is taken.
        if (changed && kKinds[i] != banner.lastKind) kind = kKinds[i];
    }
    if (kind == 0) return;
    // All four counts are saved, not just the one shown, so a change passed over here needs a
    // further change to bring up its own banner.
    std::memcpy(banner.reference, now, sizeof(now));
    banner.running = 1;
    banner.ticks = 0;
    banner.kind = kind;
    banner.lastKind = kind;
    HUDFEED_addIndicator(nullptr, HUDKEY_STATS_BANNER, hud_feed_detail::kBannerSteps,
                         static_cast<float>(kind));
}

} // namespace AI
