// The HUD's state shared by its frame and its match panels (not for other modules).
#pragma once
#include "scene/hud/hud.h"
#include "scene/hud/indicator_text.h"

#include <cstdint>

struct RM2DSpriteSheet;
struct RM2DFrame;

namespace hud_detail {

// Selection last drawn on one side, with -1 for none yet, which keeps the first draw from
// flashing. The flash values are alpha bytes that HUD_drawTactics lowers on each draw.
struct TacticsFlash {
    int lastColumn = -1, lastRow = -1, columnFlash = 0, rowFlash = 0;
};

// Keeps a pointer to the item, not a copy, so the atlas must not be released while entries are
// queued.
struct AtlasEntry {
    float x0, y0, x1, y1;
    uint32_t colour;
    IndicatorTextItem* item;
};

// Holds its own copy of the text, so the caller's string may go away after queuing.
struct FontEntry {
    float x, y;
    uint32_t colour;
    std::string text; // 8-bit font codes
};

struct HudState {
    HudLayout layout{};
    HudFrameFlags flags{};
    RM2DSpriteSheet *main = nullptr, *competition = nullptr, *homeCrest = nullptr,
                    *homeLogo = nullptr, *awayCrest = nullptr, *awayLogo = nullptr;
    RM2DFrame *crnr = nullptr, *qvwk = nullptr, *advt = nullptr, *et[4] = {};
    RM2DFrame *pbox = nullptr, *pbScored = nullptr, *pbMissed = nullptr;
    RM2DFrame *injr = nullptr, *skill[4] = {}, *pbFill = nullptr, *pbHighlight = nullptr;
    RM2DFrame *arou = nullptr, *arod = nullptr, *arol = nullptr, *aror = nullptr;
    RM2DFrame *button[4] = {}, *setp = nullptr; // "but1".."but4"
    RM2DFrame *star = nullptr, *titleText = nullptr;
    RM2DFrame *homeCrestFrame = nullptr, *awayCrestFrame = nullptr;
    // Owns the items that the pointers below refer to. Releasing or creating it again leaves them
    // dangling, so they must be fetched anew.
    IndicatorTextAtlas atlas;
    RM2DSpriteSheet* atlasSheet = nullptr;
    RM2DFrame* atlasFrame = nullptr;
    IndicatorTextItem *homeScore = nullptr, *awayScore = nullptr;
    IndicatorTextItem *barName[2] = {}, *cardName[2] = {};
    // Indexed by team, then by line-up slot.
    IndicatorTextItem *lineUpName[2][11] = {}, *lineUpNumber[2][11] = {};
    IndicatorTextItem *statLabel = nullptr, *statHome = nullptr, *statAway = nullptr;
    // Indexed by screen side, then by menu entry.
    IndicatorTextItem* prompt[2][4] = {};
    // The options depend on the column: the first index is the column, the second the option.
    IndicatorTextItem *tacticColumn[3] = {}, *tacticOption[3][3] = {};
    int tacticColumnWidth = 0, tacticColumnHeight = 0, tacticOptionWidth = 0,
        tacticOptionHeight = 0;
    int promptWidth = 0, promptHeight = 0, promptButtonWidth = 0;
    float logoAlpha = 1.0f;
    int statKind = 0;
    int statLabelKind = 0; // the statistic whose label statLabel holds (0: the start text)
    // Indexed by screen side, so each side's selector flashes on its own.
    TacticsFlash flash[2];
    // The card drawing adds the alpha to these colours through withAlpha, so a top byte set here
    // has no effect there.
    uint32_t cardTopColour = 0, cardBottomColour = 0, titleLeftColour = 0x808080,
             titleRightColour = 0;
    bool starWatermark = false;
    std::vector<AtlasEntry> atlasQueue;
    std::vector<FontEntry> fontQueue;
    bool initialised = false;
};

HudState& state();
// A sheet frame drawn at its own size or stretched, noted in the frame's log.
void drawFrame(RM2DFrame* frame, float x, float y, uint32_t argb);
void drawFrameSized(RM2DFrame* frame, float x, float y, float w, float h, uint32_t argb);
int widthOf(const RM2DFrame* frame);
int heightOf(const RM2DFrame* frame);
int textWidth(const IndicatorTextItem* item);
std::string localized(int textId);

} // namespace hud_detail
