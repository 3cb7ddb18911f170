// The HUD's match panels: player panel with power and stamina bars, tactics selector, set-play
// menu, shoot-out tally, line-up and title cards.
#include "gamedb/team_sheet.h"
#include "match/hud_feed.h"
#include "match/match_state.h"
#include "match/rules/tie_rules.h"
#include "scene/hud/hud.h"
#include "scene/hud/hud_hooks.h"
#include "scene/hud/hud_state.h"
#include "scene/system/rm2d.h"
#include "scene/world/world_view.h"

#include <algorithm>

using namespace hud_detail;

namespace hud_panels {

// The outline in drawPowerBar starts at -1 and is 172 wide, which leaves one unit around a full
// bar of this length. Change both together.
constexpr float kBarLength = 170.0f;

uint32_t withAlpha(uint32_t rgb, float alpha) {
    return uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24 | (rgb & 0xFFFFFFu);
}

void drawOutline(float x, float y, float w, float h, float lineWidth, uint32_t colour) {
    RM2D_drawLine(x, y, x + w, y, lineWidth, colour);
    RM2D_drawLine(x + w, y, x + w, y + h, lineWidth, colour);
    RM2D_drawLine(x + w, y + h, x, y + h, lineWidth, colour);
    RM2D_drawLine(x, y + h, x, y, lineWidth, colour);
}

// Builds one triangle strip from vertical pairs of vertices, with x, y, u, v for each vertex. The
// caps take the left and right half of the texture at their own size, and the middle stretches the
// column at u 0.5. With a fill 16 wide and a width of 100, the pairs stand at 0, 8, 92 and 100.
// Four pairs are the maximum, which is what v has room for.
void drawBarStrip(RM2DFrame* fill, RM2DFrame* overlay, float x, float y, float width,
                  uint32_t colour, uint32_t overlayColour, bool leftCap, bool rightCap) {
    if (!fill) return;
    const float half = float(fill->width / 2), h = float(fill->height);
    float v[4 * 8];
    int n = 0;
    auto pair = [&](float px, float u) {
        const float top[4] = {px, y, u, 0}, bottom[4] = {px, y + h, u, 1};
        std::copy(top, top + 4, v + 4 * n++);
        std::copy(bottom, bottom + 4, v + 4 * n++);
    };
    if (leftCap) {
        pair(x, 0);
        x += half;
    }
    pair(x, 0.5f);
    const float middle = width - (leftCap ? half : 0) - (rightCap ? half : 0);
    // When the caps leave no room between them, this pair is left out and the right cap starts
    // where the left one ends.
    if (middle > 0) {
        x += middle;
        pair(x, 0.5f);
    }
    if (rightCap) pair(x + half, 1);
    // n counts vertices. A strip without caps and without a middle has only one pair, which makes
    // no triangle.
    if (n < 3) return;
    RM2D_drawStrip(v, n, fill, colour);
    if (overlay) RM2D_drawStrip(v, n, overlay, overlayColour);
}

// The shift by -5 comes before the early return and stays in the caller's matrix, so what
// HUD_drawPlayerPanel draws next moves with it even when no bar shows.
void drawPowerBar(const AI::PowerBar& bar) {
    HudState& S = state();
    RM2D_translate(-5, 0);
    if (!bar.hasHuman || bar.mode == 0) return;
    RM2D_pushColour();
    // Applies the bar's opacity to the outline and to each strip at once. Without the matching
    // pop, the stamina bar and icons would fade too.
    RM2D_multiplyColour(withAlpha(0xFFFFFF, bar.opacity));
    drawOutline(-1, -1, 172, float(heightOf(S.pbFill) + 2), 1.0f, 0xFFDDDDDDu);
    HudBarStrip strips[3];
    const int n = HUD_powerBarStrips(AI::MATCH_state().phase, bar, strips);
    for (int i = 0; i < n; ++i)
        drawBarStrip(S.pbFill, S.pbHighlight, strips[i].start, 0, strips[i].end - strips[i].start,
                     strips[i].colour, 0x80FFFFFFu, strips[i].leftCap, strips[i].rightCap);
    RM2D_popColour();
}

// Splits a bar 160 wide at the fraction s: at 0.75 the light part is 120 long and the dark part
// fills the other 40. At 0 or 1 one of the two would be empty and is left out.
void drawStaminaBar(const AI::HudIndicator& row) {
    const float s = row.values[0].f;
    if (s > 0) RM2D_drawRect(0, 0, 160 * s, 3, 0xFFB4B4B4u);
    if (s < 1) RM2D_drawRect(160 * s, 0, 160 * (1 - s), 3, 0xFF595959u);
}

void drawPlayerIcons(const AI::HudIndicator& row) {
    HudState& S = state();
    const bool booked = row.values[1].f != 0, injured = row.values[2].f != 0;
    if (booked) {
        // The two colours swap with the screen side, so the right panel's gradient mirrors the
        // left one.
        if (HUD_screenSideOf(row) != 0)
            RM2D_drawRectGradientH(0, 0, 33, 33, 0xFFB9BB5Au, 0xFF000000u);
        else
            RM2D_drawRectGradientH(0, 0, 33, 33, 0xFF000000u, 0xFFB9BB5Au);
    }
    // The icon is centred on (20, 20) whatever the size of its frame.
    if (injured && S.injr) {
        drawFrame(S.injr, 20 - float(S.injr->width) / 2, 20 - float(S.injr->height) / 2,
                  0xFFFFFFFFu);
    }
    // The skill icons need a skill code the team sheet does not carry: none is drawn.
}

// Stacks the up arrow, the box and the down arrow from the current origin. The up arrow is dim at
// column 0 and the down arrow at column 2, where there is nothing further to choose in that
// direction.
void tacticColumn(int column, TacticsFlash& flash) {
    HudState& S = state();
    const float boxW = float(S.tacticColumnWidth + 4);
    const float ax = (boxW - float(widthOf(S.arou))) / 2;
    drawFrame(S.arou, ax, 0, column == 0 ? 0xFF215979u : 0xFF43B2F7u);
    const float boxTop = float(heightOf(S.arou) + 1), boxH = float(S.tacticColumnHeight + 2);
    // The flash value is used directly as the alpha byte, so it must stay within 0 to 255.
    if (flash.columnFlash > 0)
        RM2D_drawRect(0, boxTop, boxW, boxH, uint32_t(flash.columnFlash) << 24 | 0x43B2F7u);
    drawOutline(0, boxTop, boxW, boxH, 1.0f, 0xFFDDDDDDu);
    IndicatorTextItem* text = S.tacticColumn[column];
    // The box is four wider than tacticColumnWidth, so its middle is half that width plus 2. Half
    // the text's own width is then taken off to centre it.
    HUD_queueText(float(S.tacticColumnWidth) / 2 + 2 - float(textWidth(text)) / 2, boxTop + 1,
                  0xFFDDDDDDu, 0, text);
    drawFrame(S.arod, ax, boxTop + boxH + 1, column == 2 ? 0xFF215979u : 0xFF43B2F7u);
}

// Draws a left arrow, the option's text and a right arrow inside one box. The left arrow is dim at
// option 2 and the right one at option 0, so higher options lie to the left.
void tacticOption(int column, int option, int side, TacticsFlash& flash) {
    HudState& S = state();
    // Uses the up arrow's height although none is drawn here, so that this box starts level with
    // the one in tacticColumn.
    const float top = float(heightOf(S.arou) + 1);
    const float boxW = float(S.tacticOptionWidth + 2 * widthOf(S.arol) + 6);
    const float boxH = float(S.tacticOptionHeight + 2);
    if (flash.rowFlash > 0) {
        const uint32_t a = uint32_t(flash.rowFlash) << 24;
        if (side == 0)
            RM2D_drawRectGradientH(0, top, boxW, boxH, a | 0x43B2F7u, 0x0043B2F7u);
        else
            RM2D_drawRectGradientH(0, top, boxW, boxH, 0x0043B2F7u, a | 0x43B2F7u);
    }
    drawOutline(0, top, boxW, boxH, 1.0f, 0xFFDDDDDDu);
    drawFrame(S.arol, 2, top + float(S.tacticOptionHeight - heightOf(S.arol)) / 2,
              option == 2 ? 0xFF215979u : 0xFF43B2F7u);
    const float tx = float(widthOf(S.arol) + 3);
    HUD_queueText(tx, top, 0xFFDDDDDDu, 0, S.tacticOption[column][option]);
    drawFrame(S.aror, tx + float(S.tacticOptionWidth) + 1,
              top + float(S.tacticOptionHeight - heightOf(S.aror)) / 2,
              option != 0 ? 0xFF43B2F7u : 0xFF215979u);
}

// Runs once per draw, not by time. A flash shows as 255, 223, 191, 159, 127, 95, 63 and 31, then
// 0. Values under 33 go straight to 0, so the result can't turn negative and spoil the alpha byte.
int decay(int flash) {
    return flash < 33 ? 0 : flash - 32;
}

} // namespace hud_panels

using namespace hud_panels;

// Cuts the filled part of the bar where it crosses the middle zone and returns how many strips it
// wrote. With level 0.8 and windowHalfWidth 0.1 the fill is 136 long and the zone runs from 68 to
// 102, giving 0-68, 68-102 and 102-136. At level 0.5 the fill ends inside the zone at 85, giving
// two strips. Only the outer ends get caps, so the cuts stay flat.
int HUD_powerBarStrips(int phase, const AI::PowerBar& bar, HudBarStrip out[3]) {
    uint32_t fill = 0xFFE6B414u, zoneColour = 0;
    bool zone = false;
    const bool window = bar.mode == 1;
    // The phase is tested before the mode, so penalties, shoot-outs, corners and goal kicks show
    // no zone even when the mode is 1.
    if (phase == AI::PHASE_PENALTY || phase == AI::PHASE_SHOOT_OUT) {
        fill = 0xFF28A4E1u;
    } else if (phase == AI::PHASE_CORNER || phase == AI::PHASE_GOAL_KICK) {
        fill = 0xFFE6B414u;
    } else if (window) {
        fill = 0xFF28A4E1u;
        zoneColour = 0xFFEB6414u;
        zone = true;
    }
    // 340 is twice kBarLength, because the half width counts on both sides of the centre.
    const float zoneWidth = bar.windowHalfWidth * 340.0f;
    // A zone narrower than one unit is dropped and the bar stays a single strip.
    if (zoneWidth < 1.0f) zone = false;
    const float fillLength = std::clamp(bar.level, 0.0f, 1.0f) * kBarLength;
    if (!zone) {
        out[0] = {0, fillLength, fill, true, true};
        return 1;
    }
    const float zoneStart = (0.5f - bar.windowHalfWidth) * kBarLength;
    if (fillLength <= zoneStart) {
        out[0] = {0, fillLength, fill, true, true};
        return 1;
    }
    out[0] = {0, zoneStart, fill, true, false};
    if (fillLength > zoneStart + zoneWidth) {
        out[1] = {zoneStart, zoneStart + zoneWidth, zoneColour, false, false};
        out[2] = {zoneStart + zoneWidth, fillLength, fill, false, true};
        return 3;
    }
    out[1] = {zoneStart, fillLength, zoneColour, false, true};
    return 2;
}

// Shares one duration between two cards, the first half for team 0 and the second for team 1, each
// with its own fades. With a duration of 600, 200 remaining and both fades 30, 400 have passed, so
// team 1 is 100 into its half at full alpha. At exactly 300 passed, team 0 is still chosen with
// alpha 0, which hides the switch.
HudCardState HUD_lineUpCardState(int duration, int remaining, float fadeIn, float fadeOut) {
    const float D = float(duration), half = D / 2;
    float E = D - float(remaining);
    HudCardState out{0, 1.0f};
    if (E > half) {
        E -= half;
        out.team = 1;
    }
    if (fadeIn > 0 && E < fadeIn)
        out.alpha = E / fadeIn;
    else if (fadeOut > 0 && E >= half - fadeOut)
        out.alpha = (half - E) / fadeOut;
    // Keeps the alpha in range when remaining is greater than the duration and the elapsed time
    // comes out negative.
    out.alpha = std::clamp(out.alpha, 0.0f, 1.0f);
    return out;
}

void HUD_drawPlayerPanel(const AI::HudIndicator& row) {
    // The slot indexes gWVWorld.player below, so this test has to come first.
    if (row.slot >= 22) return;
    HudState& S = state();
    const WVPlayer& P = gWVWorld.player[row.slot];
    // The clamped values only index the name table and choose the crest and power bar. The hook
    // below gets the player's team and slot unclamped.
    const int t = std::clamp(P.iTeam, 0, 1), s = std::clamp(P.nSlot, 0, 10);
    // A player off the field gets no panel unless the first-person hook claims him. A null hook
    // counts as no.
    if (!P.bOnField) {
        const HudHooks& h = HUD_hooks();
        if (!(h.firstPersonOwnPlayer && h.firstPersonOwnPlayer(P.iTeam, P.nSlot))) return;
    }
    const int side = HUD_screenSideOf(row);
    const HudLayout& L = S.layout;
    RM2DFrame* crest = t == 0 ? S.homeCrestFrame : S.awayCrestFrame;
    const AI::PowerBar* bar = AI::HUDFEED_getPowerBar(t);
    // Left: crest, bars and name to its right, icons beyond; right: the mirror image, the name
    // right-justified against the crest.
    const bool left = side == 0;
    RM2D_pushMatrix();
    RM2D_translate(left ? L.left : L.right - 32, L.panelY());
    drawFrameSized(crest, 0, 0, 32, 32, 0xFFFFFFFFu);
    // On the left the bars start 4 past the 32-wide crest. On the right, -164 makes the 160-wide
    // bars end 4 before it.
    RM2D_translate(left ? 36.0f : -164.0f, 0);
    // This inner pair undoes the downward steps and the shift from drawPowerBar, so the icons are
    // placed from the bars' corner.
    RM2D_pushMatrix();
    if ((left ? S.flags.powerBarLeft : S.flags.powerBarRight) && bar) drawPowerBar(*bar);
    RM2D_translate(0, 14);
    drawStaminaBar(row);
    RM2D_translate(left ? 0.0f : 160.0f, 5);
    HUD_queueText(0, 0, 0xFFBBBBBBu, left ? 0 : 2, S.lineUpName[t][s]);
    RM2D_popMatrix();
    // Both offsets leave a gap of 4: on the left 164 is past the 160-wide bars, and on the right
    // the 33-wide card ends at -4.
    RM2D_translate(left ? 164.0f : -37.0f, 0);
    drawPlayerIcons(row);
    RM2D_popMatrix();
}

// Compares the selection with the one from the previous draw to start or fade the flashes, so it
// should run once per frame for each side. A second call in the same frame would fade them twice
// as fast.
void HUD_drawTactics(const AI::HudIndicator& row) {
    HudState& S = state();
    const int side = row.key == 32 ? 0 : 1;
    // The row counts from 1, so 1 to 3 become 0 to 2. The clamp protects the arrays of three
    // entries that tacticColumn and tacticOption index.
    const int column = std::clamp(HUD_rowInt(row.values[0].f) - 1, 0, 2);
    const int option = std::clamp(HUD_rowInt(row.values[1].f) - 1, 0, 2);
    TacticsFlash& f = S.flash[side];
    bool changed = false;
    if (column == f.lastColumn) {
        f.columnFlash = decay(f.columnFlash);
    } else {
        // A last value of -1 means nothing was drawn before, so the first selection appears
        // without a flash.
        if (f.lastColumn != -1) {
            f.columnFlash = 255;
            changed = true;
        }
        f.lastColumn = column;
    }
    if (option == f.lastRow) {
        f.rowFlash = decay(f.rowFlash);
    } else {
        // When column and option change in the same draw, only the column flashes.
        if (!changed && f.lastRow != -1) f.rowFlash = 255;
        f.lastRow = option;
    }
    const HudLayout& L = S.layout;
    const float y = L.bottom - L.bottomInset - 1;
    RM2D_pushMatrix();
    if (side == 0) {
        RM2D_translate(L.left, y);
        tacticColumn(column, f);
        RM2D_translate(float(S.tacticColumnWidth + 8), 0);
        tacticOption(column, option, side, f);
    } else {
        RM2D_translate(L.right - float(S.tacticOptionWidth + S.tacticColumnWidth + 4), y);
        tacticOption(column, option, side, f);
        RM2D_translate(float(S.tacticOptionWidth + 8), 0);
        tacticColumn(column, f);
    }
    RM2D_popMatrix();
}

void HUD_drawSetPlayMenu(const AI::HudIndicator& row) {
    HudState& S = state();
    const HudHooks& h = HUD_hooks();
    const int side = row.key == 36 ? 0 : 1;
    int texts[4] = {-1, -1, -1, -1}, buttons[4] = {0, 0, 0, 0};
    if (!h.setPlayMenu || !h.setPlayMenu(side, texts, buttons)) return;
    int n = 0;
    for (int t : texts)
        if (t != -1) ++n;
    // The height counts only the filled entries, so the menu grows upwards from its bottom edge.
    // With promptHeight 16, three entries take 60 and the first starts 76 above the inset bottom.
    const float rowH = float(S.promptHeight + 4), height = float(n) * rowH;
    const HudLayout& L = S.layout;
    RM2D_pushMatrix();
    if (side == 0) {
        RM2D_translate(L.left, L.bottom - L.bottomInset);
        RM2D_translate(16, -16 - height);
    } else {
        RM2D_translate(L.right, L.bottom - L.bottomInset);
        RM2D_translate(-16 - float(S.promptWidth), -16 - height);
    }
    for (int i = 0; i < 4; ++i) {
        // Skipped before the translate at the end of the loop, so empty entries leave no gap. The
        // index i still selects the text item.
        if (texts[i] == -1) continue;
        IndicatorTextItem* item = S.prompt[side][i];
        // Called on each draw, but an unchanged text is neither measured nor rendered again. It
        // has to come before item->height is read for centring.
        IndicatorTextItem_setText(item, localized(texts[i]).c_str());
        // Codes 6 to 9 don't follow the order of the button frames. Another code draws no icon,
        // while its text still appears.
        RM2DFrame* button = buttons[i] == 6   ? S.button[1]
                            : buttons[i] == 7 ? S.button[3]
                            : buttons[i] == 8 ? S.button[2]
                            : buttons[i] == 9 ? S.button[0]
                                              : nullptr;
        if (S.setp) {
            const float sw = float(S.setp->width), pw = float(S.promptWidth),
                        ph = float(S.promptHeight);
            // The left half of the texture keeps its own width, and the right half stretches to
            // promptWidth while its alpha falls from 0xAA to 0.
            const RM2DStripVertex strip[6] = {
                {0, 0, 0xAA000000u, 0, 0},         {0, ph, 0xAA000000u, 0, 1},
                {sw / 2, 0, 0xAA000000u, 0.5f, 0}, {sw / 2, ph, 0xAA000000u, 0.5f, 1},
                {pw, 0, 0x00000000u, 1, 0},        {pw, ph, 0x00000000u, 1, 1}};
            RM2D_drawStripColoured(strip, 6, S.setp);
        }
        // Buttons are right-aligned at promptButtonWidth + 8, so texts start 8 after them whatever
        // the icon's width.
        if (button)
            drawFrame(button, float(S.promptButtonWidth + 8 - button->width),
                      float(S.promptHeight - button->height) / 2, 0xFFFFFFFFu);
        if (item)
            HUD_queueText(float(S.promptButtonWidth + 16), float(S.promptHeight - item->height) / 2,
                          0xFFDDDDDDu, 0, item);
        RM2D_translate(0, rowH);
    }
    RM2D_popMatrix();
}

// Draws five kicks for each team. The left row runs rightwards from its name and the right row
// leftwards, so the first kick is next to the name on both sides.
void HUD_drawShootOutTally() {
    HudState& S = state();
    const AI::ShootOut& so = AI::SHOOTOUT_get();
    auto frameOf = [&](int result) {
        // The match counts 1 missed and 2 scored; 3 marks the next kicker (not taken yet).
        return result == 2 ? S.pbScored : result == 1 ? S.pbMissed : S.pbox;
    };
    auto colourOf = [](int result) {
        return result == 1 || result == 2 ? 0xFFFFFFFFu : 0x82FFFFFFu;
    };
    const HudLayout& L = S.layout;
    const float boxW = float(widthOf(S.pbox));
    RM2D_pushMatrix();
    RM2D_pushMatrix();
    RM2D_translate(L.left, L.barY());
    HUD_queueText(0, 6, 0xFFDDDDDDu, 0, S.barName[0]);
    RM2D_translate(float(textWidth(S.barName[0]) + 4), 0);
    for (int k = 0; k < 5; ++k) {
        drawFrame(frameOf(so.grid[0][k]), 0, 8, colourOf(so.grid[0][k]));
        RM2D_translate(boxW + 3, 0);
    }
    RM2D_popMatrix();
    RM2D_translate(L.right, L.barY());
    HUD_queueText(0, 6, 0xFFDDDDDDu, 2, S.barName[1]);
    // Frames are drawn from their left edge, so the first box also steps back by its own width,
    // beyond the name and a gap of 4.
    RM2D_translate(-float(textWidth(S.barName[1])) - 4 - boxW, 0);
    for (int k = 0; k < 5; ++k) {
        drawFrame(frameOf(so.grid[1][k]), 0, 8, colourOf(so.grid[1][k]));
        RM2D_translate(-boxW - 3, 0);
    }
    RM2D_popMatrix();
}

// One row serves both teams: HUD_lineUpCardState picks the team and a single alpha, and each
// colour here is scaled by that alpha so the whole card fades together.
void HUD_drawLineUpCard(const AI::HudIndicator& row) {
    HudState& S = state();
    const HudCardState card =
        HUD_lineUpCardState(row.duration, row.remaining, row.values[0].f, row.values[1].f);
    const float a = card.alpha;
    const HudLayout& L = S.layout;
    RM2D_pushMatrix();
    // 160 and 145 are half of the 320 by 290 panel, which centres it.
    RM2D_translate(L.centre - 160, (L.bottom - 20) / 2 - 145 + L.top);
    HUD_drawRoundedPanel(320, 290, withAlpha(S.cardTopColour, a * 191.0f / 255.0f),
                         withAlpha(S.cardBottomColour, a * 191.0f / 255.0f), S.crnr);
    if (S.starWatermark && S.star) {
        // Shows only the top left quarter of the star texture, enlarged into a 217.5 square in the
        // panel's lower right corner.
        const float strip[16] = {102.5f, 72.5f, 0,    0, 102.5f, 290, 0,    0.5f,
                                 320,    72.5f, 0.5f, 0, 320,    290, 0.5f, 0.5f};
        RM2D_drawStrip(strip, 4, S.star, withAlpha(0xDDDDDD, a * 63.0f / 255.0f));
    }
    RM2D_drawRectGradientH(0, 17, 320, 22, withAlpha(S.titleLeftColour, a),
                           withAlpha(S.titleRightColour, a));
    RM2DFrame* logo = nullptr;
    if (RM2DSpriteSheet* sheet = card.team == 0 ? S.homeLogo : S.awayLogo)
        logo = RM2D_getFrame(sheet, 0);
    drawFrameSized(logo, -25, -20, 96, 96, withAlpha(0xFFFFFF, a));
    const uint32_t c = withAlpha(0xDDDDDD, a);
    HUD_queueText(80, 20, c, 0, S.cardName[card.team]);
    const TeamSheet* sheet = TEAMSHEET_get();
    float y = 35;
    for (int s = 0; s < 11; ++s) {
        // Players sent off or substituted are left out, with no gap.
        if (sheet && sheet->teams[card.team].players[s].leftThePitch) continue;
        // y moves on before drawing, so the first name is at 55 and an eleventh at 255, still
        // inside the 290-high panel.
        y += 20;
        HUD_queueText(80, y, c, 0, S.lineUpNumber[card.team][s]);
        HUD_queueText(110, y, c, 0, S.lineUpName[card.team][s]);
    }
    RM2D_popMatrix();
}

// Fades in over the first 30 percent of the duration and out over the last 20. With a duration of
// 100, factor is 0.5 both at 15 and at 90 elapsed.
void HUD_drawTitleCard(const AI::HudIndicator& row) {
    HudState& S = state();
    const float D = float(row.duration), E = D - float(row.remaining);
    const float fadeIn = 0.3f * D, fadeOut = 0.2f * D;
    float background = 1.0f, factor = 1.0f;
    if (fadeIn > 0 && E < fadeIn) {
        factor = E / fadeIn;
    } else if (fadeOut > 0 && E >= D - fadeOut) {
        // Only the fade-out touches the background. During the fade-in it stays opaque while the
        // star and title appear on it.
        background = factor = (D - E) / fadeOut;
    }
    RM2D_drawRect(0, 0, 640, 240, withAlpha(0, background));
    RM2D_drawRectGradientV(0, 240, 640, 480, withAlpha(0, background),
                           withAlpha(0x3C648C, background));
    const HudLayout& L = S.layout;
    // The star's top edge lies 130.5 above this height and the title's bottom edge 130.5 below it,
    // so together they span 261 around it.
    const float cy = (L.bottom - 20) / 2 + L.top;
    if (S.star)
        drawFrame(S.star, L.centre - float(S.star->width) / 2, cy - 130.5f,
                  withAlpha(0xFFFFFF, factor));
    if (S.titleText)
        drawFrame(S.titleText, L.centre - float(S.titleText->width) / 2,
                  cy + 130.5f - float(S.titleText->height), withAlpha(0xFFFFFF, factor));
}
