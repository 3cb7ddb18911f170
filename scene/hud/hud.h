// The HUD: the 2-D match overlay over the 3-D scene (score bar with names, score and clock,
// statistics ticker, corner logo, advantage and added-time boards, the online notice box, and
// the match panels: player panels with power bars, tactics, set-play menu, shoot-out tally,
// line-up and title cards). Laid out in a virtual 640 x 480 screen; texts go through the
// indicator text atlas (or, for the clock, the dash and the notice, the presentation font) and
// are drawn together at the end of the frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SGRObject;
struct IndicatorTextItem;
struct RM2DFrame;
namespace AI {
struct HudIndicator;
struct PowerBar;
} // namespace AI

constexpr int kHudAtlasSlots = 96;
constexpr int kHudFontQueue = 16;

struct HudLayout {
    bool wide;
    float left, centre, right, top, topMargin, bottom, bottomInset;
    float barY() const { return top + topMargin - 24.0f; }
    float panelY() const { return bottom - bottomInset + 4.0f; }
};

struct HudFrameFlags {
    uint8_t shootOut, playerPanelLeft, playerPanelRight, powerBarLeft, powerBarRight, tacticsLeft,
        tacticsRight, setPlayMenu, advantage, statsTicker, lineUpCard, titleCard, addedTime;
};

// A text the HUD asked to draw this frame: its text (UTF-8), its top-left corner and its width in
// screen pixels (through the HUD's transforms) and its colour (through the colour stack); atlas
// texts and font texts alike.
struct HudTextRequest {
    std::string text;
    float x, y, width;
    uint32_t colour;
    bool fontText;
};

void RMHUD_init(SGRObject* node, void* user);
void RMHUD_render(SGRObject* node, void* user);
void RMHUD_purge(SGRObject* node, void* user);
// The match frame's call after the transitions: the notice box and the queued texts.
void RMHUD_drawFrame();

// Texts the HUD asked for and sheet frames it drew in the current frame (cleared when the next
// frame's first HUD call starts).
const std::vector<HudTextRequest>& HUD_textRequests();
const std::vector<uint32_t>& HUD_drawnFrames();
const HudFrameFlags& HUD_frameFlags();
const HudLayout& HUD_layout();
// The corner logo's alpha (0..1), eased towards 0 while a statistic shows.
float HUD_logoAlpha();
// The clock manager's strings the HUD shows; null entries read as empty.
struct HudClockStrings {
    const char* (*homeScore)();
    const char* (*awayScore)();
    const char* (*minutes)();
    const char* (*seconds)();
};
void HUD_setClockStrings(const HudClockStrings* strings);

void HUD_computeLayout();
void HUD_refreshNameLabel(int person);
void HUD_queueText(float x, float y, uint32_t colour, int justify, IndicatorTextItem* item);
void HUD_queueFontString(float x, float y, uint32_t colour, int justify, const char* text);
void HUD_drawRoundedPanel(float width, float height, uint32_t topColour, uint32_t bottomColour,
                          RM2DFrame* corner);
int HUD_screenSideOf(const AI::HudIndicator& row);
bool HUD_isRestartSideLocal();
// The added-time board of a number of announced seconds: 0 none, else 1..4 ("et_n").
int HUD_addedTimeBoard(int seconds);

// A float value of an indicator row as a whole number; NaN and values beyond +-1e6 (never
// posted, but not to be trusted to a conversion) read as 0 and the bound.
int HUD_rowInt(float value);

// Panels (the HUD's match panels).
struct HudBarStrip {
    float start, end;
    uint32_t colour;
    bool leftCap, rightCap;
};
// The strips of a power bar of the match phase (at most 3); the count.
int HUD_powerBarStrips(int phase, const AI::PowerBar& bar, HudBarStrip out[3]);
struct HudCardState {
    int team;    // 0 home, 1 away
    float alpha; // 0..1
};
HudCardState HUD_lineUpCardState(int duration, int remaining, float fadeIn, float fadeOut);
void HUD_drawPlayerPanel(const AI::HudIndicator& row);
void HUD_drawTactics(const AI::HudIndicator& row);
void HUD_drawSetPlayMenu(const AI::HudIndicator& row);
void HUD_drawShootOutTally();
void HUD_drawLineUpCard(const AI::HudIndicator& row);
void HUD_drawTitleCard(const AI::HudIndicator& row);
