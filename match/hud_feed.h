// The HUD feed: what the on-screen display draws about players and kicks, written by the match
// and read by scene rendering between steps. One power-bar record per side, refreshed at the end
// of every step, and a list of on-field indicators added with a duration in steps.
#pragma once
#include <cstdint>

namespace AI {

struct MatchPlayer;

constexpr int HUD_INDICATORS = 70;
constexpr uint8_t HUD_NO_PERSON = 255;

// Indicator keys the match itself adds.
enum HudKey : int32_t {
    HUDKEY_PLAYER = 0,
    HUDKEY_CONTROLLED = 2,
    HUDKEY_CONTROLLED_ON_BALL = 3,
    HUDKEY_TEAMMATE = 12,
    HUDKEY_PRESENTATION = 23,
    HUDKEY_STATS_BANNER = 44,
};

union HudValue {
    float f;
    int32_t i;
};

struct HudIndicator {
    uint8_t slot; // HUD person slot (side x 11 + index); HUD_NO_PERSON without a player
    uint8_t unused1;
    int16_t remaining; // steps left; 0 marks a free row
    int16_t duration;
    int16_t unused6;
    int32_t key;
    HudValue values[4];
};
static_assert(sizeof(HudIndicator) == 28, "an indicator row is 28 bytes");

struct PowerBar {
    float opacity;
    float highlightOpacity;
    float level;
    float markerWidth;
    float windowHalfWidth; // or a set-piece value
    int32_t mode;          // 0 none, 1 power window, 2 set-piece aim, 3 plain power
    int32_t hasHuman;
    int32_t direction;
    int32_t highlight;
};
static_assert(sizeof(PowerBar) == 36, "a power-bar record is 36 bytes");

enum PowerBarMode : int32_t {
    POWERBAR_MODE_NONE = 0,
    POWERBAR_MODE_WINDOW = 1,
    POWERBAR_MODE_SET_PIECE = 2,
    POWERBAR_MODE_PLAIN = 3,
};

// The renderer's further records, cleared with the indicator list.
struct HudFeedRecord {
    int32_t words[16];
};
struct HudFeedExtra {
    int32_t words[11];
};

// What the power bars read of the kick code and team AI; each may be null (neutral answer).
struct PowerBarSource {
    // The side's bar level 0..1 (reading marks it read).
    float (*takeLevel)(int side);
    // The bar's display kind: 1 plain power, 2 set-piece aim, 4 power window.
    int (*kind)(int side);
    // The set-piece value of a free-kick taker.
    float (*setPieceValue)(const MatchPlayer* player);
    // The shot's power window width.
    float (*shotWindowWidth)();
    // Whether a free kick at a point for a side is direct.
    bool (*isDirectFreeKick)(const float point[3], int side);
};
void POWERBAR_setSource(const PowerBarSource* source);

// Indicators. Adding gives 1, or 0 when the player has no HUD slot or all rows are in use.
int HUDFEED_addIndicator(const MatchPlayer* player, int key, int duration, float v1 = 0.0f,
                         float v2 = 0.0f, float v3 = 0.0f, float v4 = 0.0f);
int HUDFEED_removeIndicator(const MatchPlayer* player, int key);
bool HUDFEED_hasIndicator(int slot, float value1);
void HUDFEED_countDown();
void HUDFEED_rewindIndicators();
const HudIndicator* HUDFEED_nextIndicator();
int HUDFEED_activeCount();
// The HUD person slot of a player: the person-lookup hook of the step, else side x 11 + index;
// HUD_NO_PERSON for null; -1 when the player has none.
int HUDFEED_personSlot(const MatchPlayer* player);
// Where the HUD finds a person's slot: the match's own table by default (null), or the front
// end's (flow sets it with the step's other hooks).
using HudPersonLookupHook = int (*)(int side, int playerId);
void HUDFEED_setPersonLookup(HudPersonLookupHook lookup);
HudPersonLookupHook HUDFEED_personLookup();
void HUDFEED_reset();

PowerBar* HUDFEED_getPowerBar(int side);
HudFeedRecord* HUD_getFeed();
HudFeedExtra* HUD_getFeedExtra();
void POWERBAR_updateHud();
// Clears the bars' remembered levels and highlight state (match set-up).
void POWERBAR_resetHud();

void HUDFEED_refreshTeammateIndicators();
// The player's own indicators for this step (the per-player driver runs it every step): a player
// with a controller gets his marker (key 3 on or last on the ball, else key 2) with his controller
// and stamina, and the player panel (key 0) when he is his side's one human or its focus; a side
// without a human shows the panel of its player on or last on the ball.
void HUDFEED_updatePlayerIndicators(const MatchPlayer* player);
void HUDFEED_tickStatsBanner(int stepTicks);
// The banner's state back to none (statistics reset).
void HUDFEED_resetBanner();
// The career marks a story match (the banner stays off in one while the story mode runs).
void HUDFEED_setStoryMatch(bool storyMatch);
// A player was sent off (the statistics note it for the banner).
void HUDFEED_noteSendOff();
// Banner state for the presentation and tests: the kind showing (0 none) and whether a send-off
// was noted.
int HUDFEED_bannerKind();
bool HUDFEED_sendOffNoted();

} // namespace AI
