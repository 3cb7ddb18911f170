/*
 * Runs the score banner, a lamp board whose text is plotted into a grid of brightness bytes and
 * drawn as one coloured point per lamp. A show call fills the lines of up to two pages, sets their
 * time windows and starts the overlay layer; from then on each render measures the ticks gone by,
 * updates the pages and draws the panel, crests and lamps. The grid keeps its content between
 * frames, so lines are plotted again when marked dirty, and old cells have to be cleared before a
 * line moves. Text is converted to single-byte codes and measured with a font built at init, which
 * therefore has to come before the first banner. Cards take another way: they are rows in the HUD
 * feed, and gBannerKey remembers which kind was shown last.
 */
#include "scene/hud/scoreboard_banner.h"

#include "match/event_bus.h"
#include "match/hud_feed.h"
#include "platform/maths.h"
#include "platform/timer.h"
#include "scene/hud/indicator_text.h"
#include "scene/hud/indicators.h"
#include "scene/scoreboard.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/rm2d.h"
#include "scene/system/texture_pages.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace scoreboard_banner {

ScoreboardBoard gBoard;
// '0' after a text banner; 45 or 46 after RMSCOREBOARD_showCard. RMSCOREBOARD_hideBanner chooses
// its action by it.
int gBannerKey = '0';
ScoreboardHooks gBoardHooks{};

// What the drawing needs besides gBoard. positions and colours are owned arrays that back the
// lamps; the sheets may be null, and the drawing leaves out what is absent.
struct Display {
    RM2DSpriteSheet* misc = nullptr;
    RM2DSpriteSheet* logo = nullptr;
    RM2DSpriteSheet* homeCrest = nullptr;
    RM2DSpriteSheet* awayCrest = nullptr;
    float* positions = nullptr;
    uint32_t* colours = nullptr;
    SGSMDrawArray* lamps = nullptr;
} gDisplay;

// The font's own fold of 128-255 to the letters it draws (0: no glyph).
uint8_t foldHigh(int code) {
    // Accents are dropped: 233 gives 'e', and Scoreboard_buildFont may then share the glyph of 'E'
    // for it.
    switch (code) {
    case 138:
    case 154:
        return 's';
    case 142:
    case 158:
        return 'z';
    case 159:
    case 221:
    case 253:
    case 255:
        return 'y';
    case 161:
        // Kept as its own code, since no plain letter stands for it; it gets a glyph of its own.
        return 161;
    case 216:
    case 248:
        return 'O';
    case 223:
        return 's';
    default:
        break;
    }
    if ((code >= 192 && code <= 198) || (code >= 224 && code <= 230)) return 'a';
    if (code == 199 || code == 231) return 'c';
    if ((code >= 200 && code <= 203) || (code >= 232 && code <= 235)) return 'e';
    if ((code >= 204 && code <= 207) || (code >= 236 && code <= 239)) return 'i';
    if (code == 208 || code == 240) return 'd';
    if (code == 209 || code == 241) return 'n';
    // The ranges leave out 215 and 247, which lie among the letters but end at 0 and so have no
    // glyph.
    if ((code >= 210 && code <= 214) || (code >= 242 && code <= 246)) return 'o';
    if ((code >= 217 && code <= 220) || (code >= 249 && code <= 252)) return 'u';
    return 0;
}

// Base letters of U+0100..U+017F (Latin Extended-A), the letters of the generated world's
// names beyond Latin-1.
constexpr char kLatinExtendedA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSs"
    "SsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof(kLatinExtendedA) == 129, "one letter for each of U+0100..U+017F");

uint32_t timerTicks() {
    return gBoardHooks.timerTicks ? gBoardHooks.timerTicks() : TIMER_getcount();
}
uint32_t timerRate() {
    const uint32_t rate = gBoardHooks.timerRate ? gBoardHooks.timerRate() : TIMER_getrate();
    return rate ? rate : 100;
}

// Clips to the grid first, so scrolling lines may pass rectangles that lie partly or wholly off
// the board.
void clearRect(int x, int y, int w, int h) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(kBoardWidth, x + w), y1 = std::min(kBoardHeight, y + h);
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c)
            gBoard.grid[r * kBoardWidth + c] = 0;
}

// glyphOf holds the glyph's index plus one, which leaves 0 free to mean no glyph.
const ScoreboardGlyph* glyphFor(uint8_t code) {
    if (code < 32 || gBoard.font.glyphOf[code] == 0) return nullptr;
    return &gBoard.font.glyphs[gBoard.font.glyphOf[code] - 1];
}

// Plots one glyph and returns its advance. The full cell is written, dark pixels included, so it
// overwrites what lay beneath. Parts off the board are skipped but the full width is still
// returned, which lets a scrolling text start left of the edge.
int drawGlyph(int x, int y, uint8_t code, bool doubleSize) {
    const ScoreboardGlyph* g = glyphFor(code);
    if (!g) return 0;
    const int scale = doubleSize ? 2 : 1;
    for (int r = 0; r < g->height * scale; ++r) {
        const int gy = y + r;
        if (gy < 0 || gy >= kBoardHeight) continue;
        for (int c = 0; c < g->width * scale; ++c) {
            const int gx = x + c;
            if (gx < 0 || gx >= kBoardWidth) continue;
            // Integer division repeats each source pixel: at scale 2, rows 6 and 7 both read glyph
            // row 3.
            gBoard.grid[gy * kBoardWidth + gx] =
                g->pixels[(r / scale) * kBoardGlyphSize + (c / scale)];
        }
    }
    return g->width * scale;
}

// Codes without a glyph advance by 0, in step with Scoreboard_textWidth.
void drawText(int x, int y, const std::string& text, bool doubleSize) {
    for (char c : text)
        x += drawGlyph(x, y, uint8_t(c), doubleSize);
}

// Moves one line and plots it if needed. A still line is plotted once and then rests until
// something marks it dirty; a scrolling line is plotted in every update.
void updateLine(ScoreboardLine& line, float dt) {
    if (!line.hasText) return;
    if (line.isRule) {
        if (!line.dirty) return;
        for (int r = 0; r < line.ruleHeight; ++r)
            for (int c = 0; c < line.ruleWidth; ++c) {
                const int gx = line.x + c, gy = line.y + r;
                if (gx < 0 || gx >= kBoardWidth || gy < 0 || gy >= kBoardHeight) continue;
                // A dotted rule: columns 0, 4, 8 and so on stay dark, with three lit lamps between
                // them.
                gBoard.grid[gy * kBoardWidth + gx] = c % 4 == 0 ? 0 : 255;
            }
        line.dirty = 0;
        return;
    }
    const bool dbl = line.doubleSize != 0;
    const int w = Scoreboard_textWidth(line.text, dbl);
    const int lineHeight = gBoard.font.maxHeight * (dbl ? 2 : 1);
    // A copy, so a line that fits the board is centred for this draw while its stored mode stays
    // as it was set. A text exactly as wide as the board still scrolls.
    int mode = line.mode;
    if ((mode == BOARDLINE_SCROLL_LEFT_OR_CENTRED || mode == BOARDLINE_SCROLL_RIGHT_OR_CENTRED) &&
        w < kBoardWidth)
        mode = BOARDLINE_CENTRED;
    // Whole lamps: 5 ticks at speed 0.5 move the line by 2.
    const int step = int(dt * line.scrollSpeed);
    if (mode == BOARDLINE_SCROLL_RIGHT || mode == BOARDLINE_SCROLL_RIGHT_OR_CENTRED) {
        // Clears at the old offset before it changes; afterwards the old place is no longer known
        // and the text would leave a trail.
        clearRect(line.x + line.scrollOffset, line.y, w, lineHeight);
        line.scrollOffset += step;
        // Past the right edge the line starts again at -w, just out of sight on the left.
        if (line.scrollOffset > kBoardWidth) line.scrollOffset = -w;
        line.dirty = 1;
    } else if (mode == BOARDLINE_SCROLL_LEFT || mode == BOARDLINE_SCROLL_LEFT_OR_CENTRED) {
        clearRect(line.x + line.scrollOffset, line.y, w, lineHeight);
        line.scrollOffset -= step;
        // The mirror case: once all of the text has left on the left it comes in again from the
        // right edge.
        if (line.scrollOffset < -w) line.scrollOffset = kBoardWidth;
        line.dirty = 1;
    }
    if (!line.dirty) return;
    // The scroll offset counts for scrolling modes; the still modes below work out x afresh and
    // ignore it.
    int x = line.x + line.scrollOffset;
    if (mode == BOARDLINE_CENTRED)
        x = line.x + kBoardWidth / 2 - w / 2;
    else if (mode == BOARDLINE_LEFT)
        x = line.x;
    else if (mode == BOARDLINE_RIGHT)
        x = line.x + kBoardWidth - w;
    drawText(x, line.y, line.text, dbl);
    line.dirty = 0;
}

// True when the page ended in this update.
bool updatePage(ScoreboardPage& page, float dt) {
    // Visible while elapsed lies from start up to but not including end. An active page keeps
    // counting before its start, which is how page 0 waits for page 1 to finish.
    if (!page.active) return false;
    if (page.elapsed >= page.end) {
        page.active = 0;
        page.elapsed += dt;
        return true;
    }
    if (page.elapsed >= page.start) {
        // The board's mode tells drawBoard whether to show the logo or the lamps; the page whose
        // window is open sets it.
        if (page.showLogo) {
            gBoard.mode = 1;
        } else {
            gBoard.mode = 0;
            for (ScoreboardLine& line : page.lines)
                updateLine(line, dt);
        }
    }
    page.elapsed += dt;
    return false;
}

// Dropping hasText also switches off the rule, which setLine turns on again with the title.
// Timing, scroll speed and showLogo are left for setLine, showLogoPage and start to set.
void clearPages() {
    for (ScoreboardPage& page : gBoard.pages) {
        for (ScoreboardLine& line : page.lines)
            line.hasText = 0;
        page.active = 0;
        page.elapsed = 0;
    }
    std::memset(gBoard.grid, 0, sizeof gBoard.grid);
}

void setLine(int pageIndex, int lineIndex, const char* utf8) {
    ScoreboardPage& page = gBoard.pages[pageIndex];
    ScoreboardLine& line = page.lines[lineIndex];
    const int mh = gBoard.font.maxHeight;
    int y = 0, mode = BOARDLINE_CENTRED, doubleSize = 0;
    if (pageIndex == 1) {
        doubleSize = 1;
        y = lineIndex * (mh + 2);
    } else if (lineIndex >= 1) {
        y = lineIndex * (mh + 2) + 2;
        mode = BOARDLINE_SCROLL_LEFT_OR_CENTRED;
    } else {
        mode = BOARDLINE_SCROLL_LEFT_OR_CENTRED;
        // Slot 5 is reserved for the rule under the title, so no text may be set in that slot of
        // page 0.
        ScoreboardLine& rule = page.lines[5];
        rule.isRule = 1;
        rule.hasText = 1;
        rule.x = 0;
        rule.y = mh + 2;
        rule.ruleWidth = kBoardWidth;
        rule.ruleHeight = 1;
        rule.dirty = 1;
    }
    // Converted before it is measured, as widths are looked up by board code and not by UTF-8
    // byte.
    line.text = Scoreboard_toBoardText(utf8);
    const int w = Scoreboard_textWidth(line.text, doubleSize != 0);
    // Scrolling lines begin at the middle of the board, so part of the text can be read at once. A
    // line that fits is centred when drawn and does not use the offset.
    int offset = 0;
    if (mode == BOARDLINE_SCROLL_RIGHT || mode == BOARDLINE_SCROLL_RIGHT_OR_CENTRED)
        offset = kBoardWidth / 2 - w;
    else if (mode == BOARDLINE_SCROLL_LEFT || mode == BOARDLINE_SCROLL_LEFT_OR_CENTRED)
        offset = kBoardWidth / 2;
    line.x = 0;
    line.y = y;
    line.mode = mode;
    line.doubleSize = doubleSize;
    line.scrollOffset = offset;
    line.isRule = 0;
    line.hasText = 1;
    line.dirty = 1;
    page.active = 1;
    page.elapsed = 0;
    page.showLogo = 0;
}

// Activates a page without text. Has to come after clearPages, which would switch it off, and
// before start, which tests whether page 1 is active.
void showLogoPage(int pageIndex) {
    ScoreboardPage& page = gBoard.pages[pageIndex];
    page.active = 1;
    page.elapsed = 0;
    page.showLogo = 1;
}

// Does nothing when no banner is up, so the fade is asked for once. The pages keep their content,
// which is still there to draw while the layer fades.
void hide() {
    if (!gBoard.showing) return;
    gBoard.showing = 0;
    gBoard.holdTicks = 0;
    if (gBoardHooks.fadeOutLayer) gBoardHooks.fadeOutLayer();
}

// Sets the time windows, then starts the layer. Times are in timer ticks. The pages have to be
// filled first, because the split depends on page 1 being active.
void start(int total, int fadeIn, int fadeOut, bool showStar) {
    const float t = float(total);
    // Page 1 takes the first third: with a total of 90 it runs from 0 to 30 and page 0 from 30.33
    // to 90. Without page 1, page 0 has the full time.
    if (gBoard.pages[1].active) {
        gBoard.pages[0].start = (t + 1.0f) / 3.0f;
        gBoard.pages[0].end = t;
        gBoard.pages[1].start = 0;
        gBoard.pages[1].end = t / 3.0f;
    } else {
        gBoard.pages[0].start = 0;
        gBoard.pages[0].end = t;
        gBoard.pages[1].end = 0;
    }
    // Half a lamp per tick on page 0, one lamp per tick on page 1.
    for (int p = 0; p < 2; ++p)
        for (ScoreboardLine& line : gBoard.pages[p].lines)
            line.scrollSpeed = p == 0 ? 0.5f : 1.0f;
    // A banner that is already up takes the new lines within its running time and fades.
    if (gBoard.showing) return;
    // The rectangle is in 640 x 480 units, its top at 51.3 + 8 = 59.3; RMSCOREBOARD_render uses
    // the same one when there is no layer.
    if (gBoardHooks.startLayer)
        gBoardHooks.startLayer(fadeIn, fadeOut, 56.0f, 0.106875f * 480.0f + 8.0f, 281.0f, 90.0f);
    // Marks the clock as not started, so the first render counts 0 ticks and not the time since
    // the last banner.
    gBoard.lastTime = -1;
    gBoard.elapsed = 0;
    // Scoreboard_update calls hide at this count: a total of 300 with fades of 20 and 20 gives
    // 260.
    gBoard.holdTicks = float(total - fadeIn - fadeOut);
    gBoard.showStar = showStar ? 1 : 0;
    gBoard.showing = 1;
}

// One frame serves the four corners by swapping its texture coordinates. The strip's order is top
// left, bottom left, top right, bottom right.
void drawCorner(RM2DFrame* corner, float x, float y, float w, float h, bool mirrorU, bool mirrorV,
                uint32_t colour) {
    const float u0 = mirrorU ? 0.95f : 0.0f, u1 = mirrorU ? 0.0f : 1.0f;
    const float v0 = mirrorV ? 0.95f : 0.0f, v1 = mirrorV ? 0.0f : 1.0f;
    const float strip[] = {x, y, u0, v0, x, y + h, u0, v1, x + w, y, u1, v0, x + w, y + h, u1, v1};
    RM2D_drawStrip(strip, 4, corner, colour);
}

// Lamp positions lie in a unit square, so the matrix alone sizes and places them and the positions
// stay untouched when the board changes size.
void drawLamps(float left, float top, float width, float height) {
    if (!gDisplay.lamps) return;
    Matrix44 m{};
    m.m[0][0] = width;
    m.m[1][1] = height;
    m.m[2][2] = 1.0f;
    m.m[3][0] = left;
    m.m[3][1] = top;
    m.m[3][3] = 1.0f;
    SGRDA_setMatrix(gDisplay.lamps, m);
    // The colours are rewritten between lock and unlock, directly in the array the draw array was
    // made from.
    SGRDA_lock(gDisplay.lamps);
    for (int i = 0; i < kBoardWidth * kBoardHeight; ++i) {
        const int v = gBoard.grid[i];
        uint32_t colour = 0;
        if (v != 0) {
            // Takes a random 0 to 63 off each lit lamp so the board flickers: 255 shows as 192 to
            // 255, and a value below 64 may go fully dark for a frame.
            const int a = std::clamp(v - int(RAND_next() & 63), 0, 255);
            colour = uint32_t(a) << 24 | 0xFFF59Bu;
        }
        gDisplay.colours[i] = colour;
    }
    SGRDA_unlock(gDisplay.lamps);
    SGRDA_draw(gDisplay.lamps, kBoardWidth * kBoardHeight);
}

// Draws panel, rim, star, crests and then the lamps or the logo. For 281 x 90 the inner height e
// is 80 and a badge 40, which puts the lamps 56 from the left and 13 from the top, 200 wide and 64
// high.
void drawBoard(float x, float y, float w, float h) {
    const float e = h - 10.0f;
    const float badge = std::min(e / 2.0f, w / 2.0f);
    SGR_set2DMode(1);
    // Without the corner frame both sizes are 0, and the pieces below join into a plain rectangle.
    RM2DFrame* corner =
        gDisplay.misc ? RM2D_findFrame(gDisplay.misc, SGSM_fourCC("crnr")) : nullptr;
    const float cw = corner ? float(corner->width) : 0.0f,
                ch = corner ? float(corner->height) : 0.0f;
    const uint32_t fill = 0xC0000000u, rim = 0xC0FFFFFFu;
    // Three fills that do not overlap and leave the corner squares free; overlapping would show as
    // darker patches because the fill is translucent.
    RM2D_drawRect(x + cw, y, w - 2 * cw, ch, fill);
    RM2D_drawRect(x, y + ch, w, h - 2 * ch, fill);
    RM2D_drawRect(x + cw, y + h - ch, w - 2 * cw, ch, fill);
    RM2D_drawRect(x + cw, y, w - 2 * cw, 2, rim);
    RM2D_drawRect(x + cw, y + h - 2, w - 2 * cw, 2, rim);
    RM2D_drawRect(x, y + ch, 2, h - 2 * ch, rim);
    RM2D_drawRect(x + w - 2, y + ch, 2, h - 2 * ch, rim);
    // The divider between the crests and the lamps.
    RM2D_drawRect(x + badge + 12, y + 2, 2, h - 4, rim);
    if (corner) {
        // The bottom right corner uses the frame as it is; the other three mirror it.
        drawCorner(corner, x, y, cw, ch, true, true, rim);
        drawCorner(corner, x + w - cw, y, cw, ch, false, true, rim);
        drawCorner(corner, x, y + h - ch, cw, ch, true, false, rim);
        drawCorner(corner, x + w - cw, y + h - ch, cw, ch, false, false, rim);
    }
    if (gBoard.showStar && gDisplay.misc) {
        if (RM2DFrame* star = RM2D_findFrame(gDisplay.misc, SGSM_fourCC("star"))) {
            const float sx = x + w - float(star->width) - 4, sy = y + 4;
            const float sw = float(star->width), sh = float(star->height);
            // The star is drawn mirrored left to right, its u running from 0.95 down to 0.
            const float strip[] = {sx,      sy, 0.95f, 0, sx,      sy + sh, 0.95f, 1,
                                   sx + sw, sy, 0,     0, sx + sw, sy + sh, 0,     1};
            RM2D_drawStrip(strip, 4, star, 0xFFFFFFFFu);
        }
    }
    // Centres each crest in its half of the inner height; 0 when the height sets the badge size,
    // more when the width does.
    const float m = (e / 2.0f - badge) / 2.0f;
    if (gDisplay.homeCrest)
        RM2D_drawFrame(RM2D_getFrame(gDisplay.homeCrest, 0), x + 10, y + 5 + m, badge, badge,
                       0xFFFFFFFFu);
    if (gDisplay.awayCrest)
        RM2D_drawFrame(RM2D_getFrame(gDisplay.awayCrest, 0), x + 10, y + 5 + e / 2 + m, badge,
                       badge, 0xFFFFFFFFu);
    const float left = x + badge + 16, top = y + 5 + 0.1f * e;
    const float width = w - (badge + 16 + 25), height = 0.8f * e;
    if (gBoard.mode == 0) {
        // Sends out the queued panel first, so that the lamps, which are drawn at once, land on
        // top of it.
        RM2D_flush();
        drawLamps(left, top, width, height);
    } else {
        if (gDisplay.logo)
            RM2D_drawFrame(RM2D_getFrame(gDisplay.logo, 0), left, top, width, height, 0xFFFFFFFFu);
        RM2D_flush();
    }
    SGR_set2DMode(0);
}

// What page 1 shows. With none, page 0 runs for the banner's full time.
enum SecondPage { kSecondPageNone, kSecondPageLogo, kSecondPageTitle };

// The texts on page 0 (the title with its rule, then three lines); page 1, when it is used,
// runs the first third of the banner.
void showBannerPages(int total, int fadeIn, int fadeOut, const char* line1, const char* line2,
                     const char* line3, const char* title, SecondPage second);

// A missing setting reads as -1, which equals none of the values tested here, so an absent key
// counts as no match.
bool settingIs(const char* key, int value) {
    return SettingsDatabase::Instance().GetIntDefault(key, -1) == value;
}

} // namespace scoreboard_banner

using namespace scoreboard_banner;

// Null clears the hooks: time then comes from the platform timer and the board is drawn straight
// to the screen.
void RMSCOREBOARD_setHooks(const ScoreboardHooks* hooks) {
    gBoardHooks = hooks ? *hooks : ScoreboardHooks{};
}

const ScoreboardHooks& RMSCOREBOARD_hooks() {
    return gBoardHooks;
}

const ScoreboardBoard& RMSCOREBOARD_board() {
    return gBoard;
}
int RMSCOREBOARD_bannerKey() {
    return gBannerKey;
}
bool RMSCOREBOARD_isShowing() {
    return gBoard.showing != 0;
}

// Gives one byte per letter in the font's own codes, ready for glyphFor. The result is no longer
// UTF-8.
std::string Scoreboard_toBoardText(const char* utf8) {
    std::string out;
    for (const char16_t cp : IndicatorText_widen(utf8)) {
        // Kept as it is, accents included: U+00E9 becomes byte 233, and the font decides which
        // glyph that byte shows.
        if (cp < 256) {
            out.push_back(char(cp));
        } else if (cp == 0x0160 || cp == 0x0161 || cp == 0x017D || cp == 0x017E || cp == 0x0178) {
            // The letters the font's own code page holds.
            out.push_back(char(cp == 0x0160   ? 138
                               : cp == 0x0161 ? 154
                               : cp == 0x017D ? 142
                               : cp == 0x017E ? 158
                                              : 159));
        } else if (cp < 0x0180) {
            // Index by distance from U+0100: U+0104 reads entry 4, an 'A'.
            out.push_back(kLatinExtendedA[cp - 0x0100]);
        }
        // Anything else has no letter on the board and takes no space.
    }
    return out;
}

// Skips codes without a glyph just as drawGlyph does, so the measured width equals the drawn one.
// Before the font is built it gives 0.
int Scoreboard_textWidth(const std::string& text, bool doubleSize) {
    int w = 0;
    for (char c : text)
        if (const ScoreboardGlyph* g = glyphFor(uint8_t(c))) w += g->width * (doubleSize ? 2 : 1);
    return w;
}

// Renders the glyphs and fills glyphOf for the 256 codes. Codes go upwards, so a capital is
// finished before its small letter or an accented code looks it up: 233 folds to 'e', which takes
// the entry of 'E'.
void Scoreboard_buildFont(bool capitalsOnly) {
    ScoreboardFont& f = gBoard.font;
    f = ScoreboardFont{};
    for (int code = 0; code < 256; ++code) {
        const int c = code < 128 ? code : foldHigh(code);
        // Control codes, high codes that fold to 0 and codes beyond the glyph store get no glyph
        // and take no space.
        if (c < 32 || f.glyphCount >= kBoardGlyphs) {
            f.glyphOf[code] = 0;
            continue;
        }
        // Lower-case letters share their capital's glyph (capitals come first); digits, the
        // space and signs keep glyphs of their own, or no score could be shown.
        if (capitalsOnly && c < 128 && std::islower(c)) {
            f.glyphOf[code] = f.glyphOf[std::toupper(c)];
            continue;
        }
        const char text[2] = {char(c), 0};
        ScoreboardGlyph& g = f.glyphs[f.glyphCount];
        int w = 0, h = 0;
        PRES_renderTextAlpha(g.pixels, kBoardGlyphSize, kBoardGlyphSize, 4, 0, 0, text, &w, &h, 1);
        // Sizes are cut to the glyph's pixel square, so drawGlyph does not read outside it.
        g.height = std::min(h, kBoardGlyphSize);
        // A space gets a fixed advance of 4 lamps and does not depend on what the renderer
        // measures for it.
        g.width = c == ' ' ? 4 : std::min(w, kBoardGlyphSize);
        f.maxHeight = std::max(f.maxHeight, g.height);
        // Counts the glyph and stores the new count, which is its index plus one as glyphFor
        // expects.
        f.glyphOf[code] = uint8_t(++f.glyphCount);
    }
}

void Scoreboard_update(float dt) {
    bool ended = false;
    // updatePage stands first in the expression so that it runs for both pages; the other way
    // round, a page that ended would keep the next from advancing.
    for (ScoreboardPage& page : gBoard.pages)
        ended = updatePage(page, dt) || ended;
    // The ended page's lamps are still in the grid, so it is wiped. Lines of pages still active
    // are marked dirty, since a still line would otherwise not come back.
    if (ended) {
        std::memset(gBoard.grid, 0, sizeof gBoard.grid);
        for (ScoreboardPage& page : gBoard.pages)
            if (page.active)
                for (ScoreboardLine& line : page.lines)
                    if (line.hasText) line.dirty = 1;
    }
    gBoard.elapsed += dt;
    if (gBoard.elapsed >= gBoard.holdTicks && gBoard.showing) hide();
}

// Keeps the built font, which otherwise comes from RMSCOREBOARD_init. Hooks and display objects
// are not touched.
void Scoreboard_resetForTests() {
    ScoreboardFont font = gBoard.font;
    gBoard = ScoreboardBoard{};
    gBoard.font = font;
    gBannerKey = '0';
}

// True when one of several settings has a listed value; ignoreMode6 takes out game mode 6 alone.
// Decides on the star, the logo page and the full-screen card.
bool RMSCOREBOARD_isCompetitionMatch(bool ignoreMode6) {
    return settingIs("CURRENT_GAME_MODE", 0) || settingIs("STORY/STORY_GAME_TYPE", 1) ||
           settingIs("STORY/STORY_GAME_TYPE", 2) || settingIs("CURRENT_GAME_MODE", 7) ||
           (settingIs("CURRENT_GAME_MODE", 6) && !ignoreMode6) || settingIs("TOURNAMENT/TYPE", 2);
}

void scoreboard_banner::showBannerPages(int total, int fadeIn, int fadeOut, const char* line1,
                                        const char* line2, const char* line3, const char* title,
                                        SecondPage second) {
    // A total below 1 is dropped before clearPages, so a running banner is left alone.
    if (total < 1) return;
    clearPages();
    setLine(0, 1, line1);
    setLine(0, 2, line2);
    setLine(0, 3, line3);
    setLine(0, 0, title);
    if (second == kSecondPageLogo)
        showLogoPage(1);
    else if (second == kSecondPageTitle)
        setLine(1, 1, title);
    // Last of the steps, as start looks at page 1 to divide the time. If a banner is already up,
    // it keeps its fades and running time.
    start(total, fadeIn, fadeOut, RMSCOREBOARD_isCompetitionMatch(false));
    gBannerKey = '0';
}

void RMSCOREBOARD_showBanner(int total, int fadeIn, int fadeOut, const char* line1,
                             const char* line2, const char* line3, const char* title,
                             bool logoFirst) {
    // The logo page needs both the caller's wish and a competition match; otherwise the texts run
    // for the full time.
    showBannerPages(total, fadeIn, fadeOut, line1, line2, line3, title,
                    logoFirst && RMSCOREBOARD_isCompetitionMatch(false) ? kSecondPageLogo
                                                                        : kSecondPageNone);
}

void RMSCOREBOARD_showBannerWithTitlePage(int total, int fadeIn, int fadeOut, const char* line1,
                                          const char* line2, const char* line3, const char* title,
                                          int, bool titlePage) {
    // Here page 1 repeats the title at double size, whatever kind of match it is.
    showBannerPages(total, fadeIn, fadeOut, line1, line2, line3, title,
                    titlePage ? kSecondPageTitle : kSecondPageNone);
}

// Adds a card as a feed row and leaves the board's pages alone. Returns 0 when the total is below
// 1 or a full-screen card is refused, otherwise the feed's answer.
int RMSCOREBOARD_showCard(int total, int fadeIn, int fadeOut, bool fullScreen) {
    if (total < 1) return 0;
    if (fullScreen) {
        // Game mode 6 alone is not enough for the full-screen card, though it is for the star and
        // the logo page.
        if (!RMSCOREBOARD_isCompetitionMatch(true)) return 0;
        MatchEventBus::Fire(197);
    }
    const int key = fullScreen ? 46 : 45;
    const int added = AI::HUDFEED_addIndicator(nullptr, key, total, float(fadeIn), float(fadeOut));
    gBannerKey = key;
    return added;
}

void RMSCOREBOARD_hideBanner() {
    // A text banner is faded through hide, while card 45 is taken out of the feed.
    if (gBannerKey == '0') {
        hide();
    } else if (gBannerKey != 46) {
        // The title card always runs its full time.
        AI::HUDFEED_removeIndicator(nullptr, gBannerKey);
    }
}

void RMSCOREBOARD_init(SGRObject* node, void*) {
    std::memset(gBoard.grid, 0, sizeof gBoard.grid);
    TextureGroup* set = node ? SGR_getTextureSet(node, 0) : nullptr;
    if (TexturePage* misc = set ? SGSM_findPageById(set, SGSM_fourCC("misc")) : nullptr)
        gDisplay.misc = RM2D_createSpriteSheetFromPage("SGSM::RM::Scoreboard - Textures", misc);
    if (TexturePage* logo = set ? SGSM_findPageById(set, SGSM_fourCC("logo")) : nullptr)
        gDisplay.logo = RM2D_createSpriteSheetFromPage("SGSM::RM::Scoreboard - Textures", logo);
    gDisplay.homeCrest = IND_createTeamLogoSheet(0, true, "SGSM::RM::Scoreboard - Textures");
    gDisplay.awayCrest = IND_createTeamLogoSheet(1, true, "SGSM::RM::Scoreboard - Textures");
    constexpr int lamps = kBoardWidth * kBoardHeight;
    // Four floats per lamp, zeroed by the trailing parentheses; the loop leaves z at that 0.
    gDisplay.positions = new float[lamps * 4]();
    gDisplay.colours = new uint32_t[lamps]();
    for (int i = 0; i < kBoardHeight; ++i)
        for (int j = 0; j < kBoardWidth; ++j) {
            float* p = gDisplay.positions + 4 * (i * kBoardWidth + j);
            // The centre of the lamp's cell in the unit square, so the outer lamps sit half a cell
            // inside the edge.
            p[0] = (float(j) + 0.5f) / float(kBoardWidth);
            p[1] = (float(i) + 0.5f) / float(kBoardHeight);
            p[3] = 1.0f;
        }
    gDisplay.lamps = SGSM_createGouraudDrawArray(gDisplay.positions, gDisplay.colours);
    if (gDisplay.lamps) {
        SGRDA_setPrimType(gDisplay.lamps, 0);
        SGRDA_setBlendMode(gDisplay.lamps, 1);
        SGRDA_setAlphaTest(gDisplay.lamps, 0);
        SGRDA_setZWrite(gDisplay.lamps, 0);
    }
    // Built here because setLine needs maxHeight and glyph widths at the moment a banner is set.
    Scoreboard_buildFont(true);
}

// Measures the ticks since the last render, updates, then draws, so changes from this update show
// in the same frame.
void RMSCOREBOARD_render(SGRObject*, void*) {
    const float now = float(timerTicks());
    // A negative lastTime means a fresh start and counts as no time passed.
    const float dt = gBoard.lastTime >= 0 ? now - gBoard.lastTime : 0.0f;
    gBoard.lastTime = now;
    Scoreboard_update(dt);
    float w = 281.0f, h = 90.0f;
    // With an overlay layer the board fills it from its own origin; placing it on the screen is
    // left to the layer.
    if (gBoardHooks.layerSize && gBoardHooks.layerSize(&w, &h)) {
        drawBoard(0, 0, w, h);
        return;
    }
    // No overlay layer: the board's rectangle of the 640 x 480 screen.
    RM2D_pushMatrix();
    RM2D_scale(SGR_getScreenWidth() / 640.0f, SGR_getScreenHeight() / 480.0f);
    drawBoard(56.0f, 0.106875f * 480.0f + 8.0f, w, h);
    RM2D_popMatrix();
}

void RMSCOREBOARD_purge(SGRObject*, void*) {
    // The lamps' draw array goes with the scene's draw arrays (the scene purge destroys them
    // all before the managers' purges run); only the buffers are the board's.
    delete[] gDisplay.positions;
    delete[] gDisplay.colours;
    for (RM2DSpriteSheet* s :
         {gDisplay.misc, gDisplay.logo, gDisplay.homeCrest, gDisplay.awayCrest})
        RM2D_freeSpriteSheet(s);
    // Clears the pointers to what was just freed. drawLamps then returns early, and a second purge
    // has nothing left to delete.
    gDisplay = Display{};
}
