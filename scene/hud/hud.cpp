/*
 * Draws the match HUD over the picture in two passes that share one state: RMHUD_render for the
 * status panels and popups, RMHUD_drawFrame for the notice box. RMHUD_init must first build the
 * text atlas, the text items and the sprite lookups, and RMHUD_purge gives them up. Each pass
 * computes the layout, pushes the screen scale, draws, and flushes the texts before popping the
 * scale. Sprites go to the 2-D layer as they are met, while texts are queued with their positions
 * already transformed and drawn last. In the first pass setFlags walks the indicator feed to
 * settle what may show, and drawPanels walks it again to draw.
 */
#include "scene/hud/hud.h"

#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "match/hud_feed.h"
#include "match/match_state.h"
#include "match/match_stats.h"
#include "match/rules/tie_rules.h"
#include "port/font/font.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud_hooks.h"
#include "scene/hud/hud_state.h"
#include "scene/hud/indicators.h"
#include "scene/people/kit_colours.h"
#include "scene/sgr/sgr.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/rm2d.h"
#include "scene/system/texture_pages.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hud_detail {

HudState gHud;
HudHooks gHudHooks{};
HudClockStrings gClock{};
std::vector<HudTextRequest> gRequests;
std::vector<uint32_t> gFramesDrawn;
// True from a RMHUD_render until the next RMHUD_drawFrame, which then adds to the render's log and
// does not clear it.
bool gRenderedThisFrame = false;
// The outline font the HUD loaded itself when nobody had given the text atlas one (its file
// read once with the players' names, which draw with the same font).
const void* gHudFontData = nullptr;
port::font::Face* gHudFontFace = nullptr;

// Does nothing when the atlas already has a font. If the file cannot be made into a face it is
// given back at once, so the data is kept only together with a live face.
void loadOwnFont() {
    if (IndicatorText_font()) return;
    size_t size = 0;
    gHudFontData = DATAFILE_loadShared("Effects::IndicatorFont", "data/gui/font.ttf", &size);
    if (gHudFontData) gHudFontFace = port::font::load(gHudFontData, size);
    if (gHudFontFace) {
        IndicatorText_setFont(gHudFontFace);
    } else if (gHudFontData) {
        DATAFILE_releaseShared(gHudFontData);
        gHudFontData = nullptr;
    }
}

void releaseOwnFont() {
    if (gHudFontFace) {
        // Taken from the atlas only if it is still the HUD's own face; a font set by someone else
        // since then stays.
        if (IndicatorText_font() == gHudFontFace) IndicatorText_setFont(nullptr);
        // The face goes before the file data it was loaded from.
        port::font::release(gHudFontFace);
        gHudFontFace = nullptr;
    }
    if (gHudFontData) DATAFILE_releaseShared(gHudFontData);
    gHudFontData = nullptr;
}

HudState& state() {
    return gHud;
}

int widthOf(const RM2DFrame* frame) {
    return frame ? frame->width : 0;
}
int heightOf(const RM2DFrame* frame) {
    return frame ? frame->height : 0;
}
int textWidth(const IndicatorTextItem* item) {
    return item ? item->width : 0;
}

// Draws a sprite at its own size and logs its id for HUD_drawnFrames. A null frame, as mainFrame
// gives without a sheet, is neither drawn nor logged.
void drawFrame(RM2DFrame* frame, float x, float y, uint32_t argb) {
    if (!frame) return;
    gFramesDrawn.push_back(frame->id);
    RM2D_drawFrameNatural(frame, x, y, argb);
}

void drawFrameSized(RM2DFrame* frame, float x, float y, float w, float h, uint32_t argb) {
    if (!frame) return;
    gFramesDrawn.push_back(frame->id);
    RM2D_drawFrame(frame, x, y, w, h, argb);
}

std::string localized(int textId) {
    return LANG_getManager()->getText(textId).c_str();
}

// A getter that is not set, or that returns null, gives an empty text, so callers need no test of
// their own.
const char* clockText(const char* (*getter)()) {
    const char* text = getter ? getter() : nullptr;
    return text ? text : "";
}

RM2DFrame* mainFrame(const char* tag) {
    return gHud.main ? RM2D_findFrame(gHud.main, SGSM_fourCC(tag)) : nullptr;
}

IndicatorTextItem* addItem(const char* text, int fontSize = 13) {
    return IndicatorTextAtlas_addText(&gHud.atlas, IndicatorTextSpec{text, fontSize, 0, 0});
}

// Starts the log of texts and sprites for one frame. A render clears it and a following drawFrame
// keeps what the render logged; a drawFrame with no render before it clears the log itself.
void beginFrameLog(bool fromRender) {
    if (fromRender || !gRenderedThisFrame) {
        gRequests.clear();
        gFramesDrawn.clear();
    }
    gRenderedThisFrame = fromRender;
}

void setScoreTexts() {
    IndicatorTextItem_setText(gHud.homeScore, clockText(gClock.homeScore));
    IndicatorTextItem_setText(gHud.awayScore, clockText(gClock.awayScore));
}

// Turns layout units into screen pixels. A wide layout counts in units 4/3 as many across, which
// the 0.75 undoes: its right edge of 826.67 becomes 620, and on a screen 1280 wide 1240.
void pushScreenScale() {
    if (gHud.layout.wide) {
        RM2D_pushMatrix();
        RM2D_scale(0.75f, 1.0f);
    }
    RM2D_pushMatrix();
    RM2D_scale(SGR_getScreenWidth() / 640.0f, SGR_getScreenHeight() / 480.0f);
}

void popScreenScale() {
    RM2D_popMatrix();
    // A wide layout pushed a second matrix, so the layout must not be computed again between the
    // push and this pop.
    if (gHud.layout.wide) RM2D_popMatrix();
}

// Draws the queued texts, first those of the atlas, then those of the presentation font. It must
// run before popScreenScale, because the font texts take their size from the matrix still in
// force.
void flushTexts() {
    if (!gHud.atlasQueue.empty()) {
        // A page that has changed goes into the existing sheet, and a sheet is created only when
        // there is none yet. The frame is fetched again because it belongs to the sheet just
        // returned.
        if (IndicatorTextAtlas_update(&gHud.atlas) && gHud.atlas.page) {
            gHud.atlasSheet =
                gHud.atlasSheet
                    ? RM2D_updateSpriteSheet(gHud.atlasSheet, gHud.atlas.page, nullptr)
                    : RM2D_createSpriteSheet("Effects::IndicatorStrings", gHud.atlas.page);
            gHud.atlasFrame = gHud.atlasSheet ? RM2D_getFrame(gHud.atlasSheet, 0) : nullptr;
        }
        if (gHud.atlasFrame) {
            // Queued corners and colours are already transformed.
            RM2D_pushMatrix();
            RM2D_setMatrix(1, 0, 0, 0, 1, 0);
            for (const AtlasEntry& e : gHud.atlasQueue) {
                const IndicatorTextItem* it = e.item;
                // Four corners of x, y, u, v in strip order: top left, bottom left, top right,
                // bottom right. The texture coordinates are read here and not when queued, since
                // the atlas update above may come in between.
                const float strip[16] = {e.x0, e.y0, it->u0, it->v0, e.x0, e.y1, it->u0, it->v1,
                                         e.x1, e.y0, it->u1, it->v0, e.x1, e.y1, it->u1, it->v1};
                RM2D_drawStrip(strip, 4, gHud.atlasFrame, e.colour);
            }
            RM2D_popMatrix();
        }
        // Emptied even when there was no frame to draw with; otherwise the queue would fill up and
        // HUD_queueText would drop the texts of later frames.
        gHud.atlasQueue.clear();
    }
    // Sends out the sprites and atlas texts still pending, so that the font texts come after them
    // and lie on top.
    RM2D_flush();
    if (!gHud.fontQueue.empty()) {
        const RM2DMatrix* m = RM2D_getMatrix();
        PRES_selectFont(RM_getMatchState().hudLatinText);
        // Positions are cut to whole pixels, so 101.7 is drawn at 101. They were transformed when
        // queued, so only the matrix's two scales are used here.
        for (const FontEntry& e : gHud.fontQueue)
            PRES_drawTextScaled(float(int(e.x)), float(int(e.y)), e.colour, e.text.c_str(), m->a,
                                m->d);
        gHud.fontQueue.clear();
    }
}

// Queues a text in the presentation font. The 8-bit codes are measured and drawn, and the UTF-8
// form goes to the request log. Justify 0 puts x at the left edge, 1 at the centre, 2 at the right
// edge.
void queueFont(float x, float y, uint32_t colour, int justify, const std::string& text8,
               const std::string& utf8) {
    // Past the queue's limit a text is dropped from the drawing and from the log alike.
    if (int(gHud.fontQueue.size()) >= kHudFontQueue) return;
    const float w = PRES_measureText(RM_getMatchState().hudLatinText, text8.c_str());
    if (justify == 1)
        x -= w / 2;
    else if (justify == 2)
        x -= w;
    float sx = 0, sy = 0, ex = 0, ey = 0;
    RM2D_transformPoint(x, y, &sx, &sy);
    // The right end is transformed as well, so that the logged width is in screen pixels.
    RM2D_transformPoint(x + w, y, &ex, &ey);
    const uint32_t c = RM2D_transformColour(colour);
    gHud.fontQueue.push_back(FontEntry{sx, sy, c, text8});
    gRequests.push_back(HudTextRequest{utf8, sx, sy, ex - sx, c, true});
}

// A 16-bit text in the presentation font's 8-bit codes (what it has no code for is dropped).
std::string fontCodesOf(const uint16_t* text, int max) {
    std::string out;
    for (int i = 0; i < max && text[i]; ++i)
        if (text[i] < 256) out.push_back(char(text[i]));
    return out;
}

// Treats each code as the Unicode character of the same number. Codes from 0x80 up become two
// bytes: 0xE9 gives 0xC3 0xA9.
std::string utf8Of(const std::string& codes) {
    std::string out;
    // Read as unsigned, because a plain char may be signed, and 0xE9 would then be negative and
    // pass for a code below 0x80.
    for (unsigned char c : codes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ---- Status panels --------------------------------------------------------------------------

void drawScoreBar() {
    if (!gWVWorld.hud.bShowRadar) return;
    const HudLayout& L = gHud.layout;
    RM2D_pushMatrix();
    RM2D_translate(L.left + 80.0f, L.barY());
    float x = 0;
    HUD_queueText(0, 6, 0xFFBBBBBBu, 0, gHud.barName[0]);
    // The places after the home name move with its width. With a name 40 wide the home score ends
    // at 64, the dash is centred on 67, the away score starts at 70 and the away name at 94, so
    // the scores grow away from the dash.
    x += float(textWidth(gHud.barName[0]));
    HUD_queueText(x + 24, 6, 0xFFDDDDDDu, 2, gHud.homeScore);
    HUD_queueFontString(x + 27, 8, 0xFF888888u, 1, "-");
    HUD_queueText(x + 30, 6, 0xFFDDDDDDu, 0, gHud.awayScore);
    HUD_queueText(x + 54, 6, 0xFFBBBBBBu, 0, gHud.barName[1]);
    RM2D_popMatrix();
}

// The statistics ticker follows the score bar; its fields run in the order the score bar's do
// (label, home team and count, a dash, away team and count), with a space between each, so that
// it reads "On target  Riwic 2 - Berbu 1", not "On targetRiwic2- Berbu1".
float tickerLeft() {
    // 146 is the bar's own offset of 80, the 54 from the home name's end to the away name, and a
    // gap of 12 after the away name.
    return gHud.layout.left + float(textWidth(gHud.barName[0]) + textWidth(gHud.barName[1])) + 146;
}

// Left edges of the ticker's fields, counted from tickerLeft. The end is the right edge of the
// last count, which drawScoreBacking needs for its panel.
struct TickerPlaces {
    float label, homeName, homeValue, dash, awayName, awayValue, end;
};

TickerPlaces tickerPlaces() {
    constexpr float kLabelGap = 12, kGap = 5;
    TickerPlaces at{};
    // The label stands at 0. With a label 60 wide and a home name 40 wide, the name starts at 72
    // and its count at 117.
    at.homeName = at.label + float(textWidth(gHud.statLabel)) + kLabelGap;
    at.homeValue = at.homeName + float(textWidth(gHud.barName[0])) + kGap;
    at.dash = at.homeValue + float(textWidth(gHud.statHome)) + kGap;
    // The dash is measured in the presentation font because it is drawn with it; the other fields
    // take the width of their atlas items.
    at.awayName = at.dash + PRES_measureText(RM_getMatchState().hudLatinText, "-") + kGap;
    at.awayValue = at.awayName + float(textWidth(gHud.barName[1])) + kGap;
    at.end = at.awayValue + float(textWidth(gHud.statAway));
    return at;
}

// Where the picture fills the screen, the clock and the score bar (and the statistics ticker that
// follows it) lie over the stands, not over a black band: a dark panel behind them keeps them
// readable.
void drawScoreBacking() {
    if (!gWVWorld.hud.bShowRadar || !gHud.layout.wide) return;
    const HudLayout& L = gHud.layout;
    float right = L.left + 80.0f + float(textWidth(gHud.barName[0]) + textWidth(gHud.barName[1])) +
                  54.0f + 8.0f;
    // The kind and the counts' widths are those the last drawStatsTicker left, since the panels
    // are drawn later in the frame than this backing.
    if (gHud.flags.statsTicker && gHud.statKind != 0)
        right = tickerLeft() + tickerPlaces().end + 8.0f;
    const float x0 = L.left - 8.0f, y0 = L.barY() + 1.0f;
    RM2D_pushMatrix();
    RM2D_translate(x0, y0);
    HUD_drawRoundedPanel(right - x0, 26.0f, 0xC8101820u, 0xD8000000u, gHud.crnr);
    // The clock's own box, set off from the teams and the score.
    RM2D_drawRect(80.0f, 4.0f, 1.5f, 18.0f, 0x80FFFFFFu);
    RM2D_popMatrix();
}

void drawClock() {
    if (!gWVWorld.hud.bShowRadar) return;
    const HudLayout& L = gHud.layout;
    RM2D_pushMatrix();
    RM2D_translate(L.left, L.top + L.topMargin - 16.0f);
    // The minutes are set to the right, ending at 36, so a longer number grows to the left and the
    // colon and the seconds keep their places.
    HUD_queueFontString(36, 0, 0xFFDDDDDDu, 2, clockText(gClock.minutes));
    HUD_queueFontString(42, 0, 0xFFDDDDDDu, 2, ":");
    HUD_queueFontString(45, 0, 0xFFDDDDDDu, 0, clockText(gClock.seconds));
    RM2D_popMatrix();
}

void drawLogo() {
    const bool replay = gHudHooks.replayPlaying && gHudHooks.replayPlaying();
    const bool highlights = gHudHooks.highlightsShow && gHudHooks.highlightsShow();
    if (!gWVWorld.hud.bShowRadar && !replay && !highlights) return;
    const float target = gHud.flags.statsTicker && gHud.statKind != 0 ? 0.0f : 1.0f;
    // Each frame halves the distance to the target. When the ticker comes up the logo goes from 1
    // to 0.5, 0.25 and so on, which is an alpha byte of 127, then 63.
    gHud.logoAlpha = (gHud.logoAlpha + target) / 2.0f;
    if (!gHud.qvwk) return;
    const HudLayout& L = gHud.layout;
    drawFrame(gHud.qvwk, L.right - float(gHud.qvwk->width),
              L.top + L.topMargin - float(gHud.qvwk->height),
              uint32_t(gHud.logoAlpha * 255.0f) << 24 | 0xFFFFFFu);
}

// The radar: the pitch seen from above at the foot of the screen, between the player panels, as
// the camera faces it (its near touchline at the bottom), with every player on it a dot in his
// shirt's colour, the ball, and the controlled players larger in their controller's colour, each
// ringed in white. Shown with the clock-and-radar panel when "OPTIONS/RADAR" is on.
void drawRadar() {
    // Static, so the setting's name is bound once and not on each frame.
    static CachedIntSetting radar("OPTIONS/RADAR");
    if (!gWVWorld.hud.bShowRadar || radar.Get() == 0) return;
    const float length = gWVWorld.pitch.fFieldLength, width = gWVWorld.pitch.fFieldWidth;
    // place divides by half of each size, so a pitch without dimensions gets no radar.
    if (length <= 0.0f || width <= 0.0f) return;
    const HudLayout& L = gHud.layout;
    constexpr float kWide = 84.0f, kHigh = 54.0f;
    const float x0 = L.centre - kWide / 2, y0 = L.panelY() - kHigh - 6.0f;
    // Where the camera puts the pitch's ends and touchlines: the view's x axis says which end
    // is on the right, its depth which touchline is near.
    Matrix44 view{};
    SGR_getViewMatrix(&view);
    // Only the signs of the view matrix count: the radar is mirrored end to end or side to side
    // with the camera, but it does not turn with it.
    const float along = view.m[2][0] < 0.0f ? -1.0f : 1.0f;
    const float across = view.m[0][2] < 0.0f ? -1.0f : 1.0f;
    // Maps a pitch position to the radar, the pitch's length running along z and its width along
    // x. With along at 1, a z of a quarter of the length is 0.5 of the way to the end and lands 21
    // units right of the centre. The clamp holds those outside the pitch on the radar's edge.
    auto place = [&](float x, float z, float* rx, float* ry) {
        *rx = x0 + kWide / 2 + std::clamp(along * z / (length / 2), -1.0f, 1.0f) * kWide / 2;
        *ry = y0 + kHigh / 2 + std::clamp(across * x / (width / 2), -1.0f, 1.0f) * kHigh / 2;
    };
    RM2D_drawRect(x0 - 2, y0 - 2, kWide + 4, kHigh + 4, 0xA0081808u);
    const uint32_t line = 0x90FFFFFFu;
    RM2D_drawRect(x0, y0, kWide, 1, line);
    RM2D_drawRect(x0, y0 + kHigh - 1, kWide, 1, line);
    RM2D_drawRect(x0, y0, 1, kHigh, line);
    RM2D_drawRect(x0 + kWide - 1, y0, 1, kHigh, line);
    RM2D_drawRect(x0 + kWide / 2, y0, 1, kHigh, line);
    for (int i = 0; i < 22; ++i) {
        const WVPlayer& p = gWVWorld.player[i];
        if (!p.bOnField || !p.bDrawn) continue;
        float rx = 0, ry = 0;
        place(p.position.x, p.position.z, &rx, &ry);
        RM2D_drawRect(rx - 1.5f, ry - 1.5f, 3, 3,
                      0xFF000000u | PEOPLE_worldKitColours(p.nKitIndex).shirt);
    }
    float bx = 0, by = 0;
    place(gWVWorld.ball.position.x, gWVWorld.ball.position.z, &bx, &by);
    RM2D_drawRect(bx - 1, by - 1, 2, 2, 0xFFFFFFFFu);
    // The feed keeps one read position, so a walk over it starts with a rewind and must not be
    // mixed with another.
    AI::HUDFEED_rewindIndicators();
    while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator()) {
        if (row->key != AI::HUDKEY_CONTROLLED && row->key != AI::HUDKEY_CONTROLLED_ON_BALL)
            continue;
        // The slot indexes the player array below, so rows that name none of the 22 players are
        // passed over first.
        if (row->slot >= 22) continue;
        const WVPlayer& p = gWVWorld.player[row->slot];
        float rx = 0, ry = 0;
        place(p.position.x, p.position.z, &rx, &ry);
        const uint32_t tint = MATCHSETUP_getRadarColour(
            MATCHSETUP_getControllerColourIndex(HUD_rowInt(row->values[0].f)));
        // A white square of 7 under a tinted one of 5 leaves a ring one unit wide. Drawn after the
        // plain dots, it covers the player's own.
        RM2D_drawRect(rx - 3.5f, ry - 3.5f, 7, 7, 0xFFFFFFFFu);
        RM2D_drawRect(rx - 2.5f, ry - 2.5f, 5, 5, tint | 0xFF000000u);
    }
}

void drawBoardFrame(RM2DFrame* frame) {
    if (!frame) return;
    const HudLayout& L = gHud.layout;
    // Set against the right edge, 4 units below the line on which drawLogo rests the logo's foot,
    // so the two do not overlap.
    drawFrame(frame, L.right - float(frame->width), L.top + L.topMargin + 4.0f, 0xFFFFFFFFu);
}

// Draws the ticker for the statistic named by the row's first value, 1 to 4. The kind is also kept
// in gHud, where the logo's fade and the score backing read it; a value outside the range sets it
// to 0 and draws nothing.
void drawStatsTicker(const AI::HudIndicator& row) {
    if (!gWVWorld.hud.bShowRadar) return;
    gHud.statKind = HUD_rowInt(row.values[0].f);
    // Text ids by kind, in the order the counter below uses: shot attempts, shots on goal, fouls,
    // offsides. Entry 0 only fills the place of no statistic.
    static const int kLabels[5] = {0, 11554, 11553, 11555, 11552};
    if (gHud.statKind < 1 || gHud.statKind > 4) {
        gHud.statKind = 0;
        return;
    }
    auto counter = [](int side, int kind) {
        const AI::MatchStats& s = AI::STATS_side(side);
        return kind == 1   ? s.shotAttempts
               : kind == 2 ? s.shotsOnGoal
               : kind == 3 ? s.fouls
                           : s.offsides;
    };
    // The label is looked up when the statistic changes, not on every frame the ticker shows.
    if (gHud.statLabelKind != gHud.statKind) {
        IndicatorTextItem_setText(gHud.statLabel, localized(kLabels[gHud.statKind]).c_str());
        gHud.statLabelKind = gHud.statKind;
    }
    char home[16], away[16];
    std::snprintf(home, sizeof home, "%d", counter(0, gHud.statKind));
    std::snprintf(away, sizeof away, "%d", counter(1, gHud.statKind));
    IndicatorTextItem_setText(gHud.statHome, home);
    IndicatorTextItem_setText(gHud.statAway, away);
    // The ticker fades over the first and last tenth of its time. With a duration of 100 the fade
    // is 10 long, so alpha is 0.5 at 5 elapsed and again at 95. A duration of 0 makes f 0 and
    // skips both divisions.
    const float D = float(row.duration), E = D - float(row.remaining), f = 0.1f * D;
    float alpha = 1.0f;
    if (f > 0 && E < f)
        alpha = E / f;
    else if (f > 0 && E >= D - f)
        alpha = (D - E) / f;
    const uint32_t colour = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24 | 0xDDDDDDu;
    const HudLayout& L = gHud.layout;
    // Taken after the texts are set, because the places depend on the items' new widths.
    const TickerPlaces at = tickerPlaces();
    RM2D_pushMatrix();
    RM2D_translate(tickerLeft(), L.barY());
    HUD_queueText(at.label, 6, colour, 0, gHud.statLabel);
    HUD_queueText(at.homeName, 6, colour, 0, gHud.barName[0]);
    HUD_queueText(at.homeValue, 6, colour, 0, gHud.statHome);
    HUD_queueFontString(at.dash, 8, colour, 0, "-");
    HUD_queueText(at.awayName, 6, colour, 0, gHud.barName[1]);
    HUD_queueText(at.awayValue, 6, colour, 0, gHud.statAway);
    RM2D_popMatrix();
}

void drawMessageBox() {
    const uint16_t* notice = gWVWorld.hud.noticeText;
    int lines = 1;
    // The notice holds up to 192 characters and may fill them without a terminator, so the count
    // stops at either end.
    for (int i = 0; i < 192 && notice[i]; ++i)
        if (notice[i] == '\n') ++lines;
    // 16 units a line and 8 of margin above and below: two lines make a box 48 high.
    const float h = 16.0f * float(lines) + 16.0f;
    const HudLayout& L = gHud.layout;
    RM2D_pushMatrix();
    RM2D_translate(L.centre - 220.0f, L.top + L.topMargin);
    HUD_drawRoundedPanel(440.0f, h, 0xBF000000u, 0xBF000000u, gHud.crnr);
    const std::string codes = fontCodesOf(notice, 192);
    // 220 is the middle of the 440 wide panel, and the text is centred on it.
    queueFont(220, 8, 0xFF888888u, 1, codes, utf8Of(codes));
    RM2D_popMatrix();
}

bool networkGame() {
    return gHudHooks.networkGame && gHudHooks.networkGame();
}
int localSide() {
    // 2 stands for no single side; HUD_isRestartSideLocal lets it match either team.
    return gHudHooks.localMachineSide ? gHudHooks.localMachineSide() : 2;
}

// Settles what this frame may show before a panel is drawn. The flags are rebuilt from nothing
// each frame; the score backing, the logo, the boards and drawPanels read them afterwards.
void setFlags() {
    HudFrameFlags& f = gHud.flags;
    f = HudFrameFlags{};
    f.shootOut = AI::MATCH_state().periodKind == 4;
    if (gWVWorld.hud.bPlayerNumbers) f.powerBarLeft = f.powerBarRight = 1;
    // With popups off the feed is not read, and the flags stay at the shoot-out and the power
    // bars.
    if (!gWVWorld.hud.bPopups) return;
    const int dir0 = AI::MATCH_team(0).direction, dir1 = AI::MATCH_team(1).direction;
    const int local = localSide();
    AI::HUDFEED_rewindIndicators();
    while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator()) {
        switch (row->key) {
        case 0:
            if (gWVWorld.hud.bPlayerNumbers) {
                const int side = HUD_screenSideOf(*row);
                if (side == 0)
                    f.playerPanelLeft = 1;
                else if (side == 1)
                    f.playerPanelRight = 1;
            }
            break;
        case 32:
            // In a network game the left tactics panel shows only when the local team is the one
            // on the left, the side of direction 1. With local side 0 that means team 0 has
            // direction 1.
            if (!networkGame() || (local == 0 && dir0 == 1) || (local == 1 && dir1 == 1))
                f.tacticsLeft = 1;
            break;
        case 33:
            // The right side is told by the other team being on the left: local side 1 is on the
            // right when team 0 has direction 1.
            if (!networkGame() || (local == 1 && dir0 == 1) || (local == 0 && dir1 == 1))
                f.tacticsRight = 1;
            break;
        case 36:
        case 37:
            if (HUD_isRestartSideLocal()) f.setPlayMenu = 1;
            break;
        case 42:
            f.advantage = 1;
            break;
        case 44:
            f.statsTicker = 1;
            break;
        case 45:
            f.lineUpCard = 1;
            break;
        case 46:
            f.titleCard = 1;
            break;
        case 47:
            f.addedTime = 1;
            break;
        default:
            break;
        }
    }
    // A tactics panel takes the place of the power bar and player panel on its side. This waits
    // for the end of the loop because the rows may come in either order.
    if (f.tacticsLeft) f.powerBarLeft = f.playerPanelLeft = 0;
    if (f.tacticsRight) f.powerBarRight = f.playerPanelRight = 0;
    if (gWVWorld.hud.nPresentationBanner) f.statsTicker = 0;
}

// Walks the feed a second time and draws the rows whose flags setFlags left standing. It clears
// the player panel flags as it uses them, so it can run once for each setFlags.
void drawPanels() {
    HudFrameFlags& f = gHud.flags;
    AI::HUDFEED_rewindIndicators();
    while (const AI::HudIndicator* row = AI::HUDFEED_nextIndicator()) {
        switch (row->key) {
        case 0: {
            const int side = HUD_screenSideOf(*row);
            uint8_t* flag = side == 0   ? &f.playerPanelLeft
                            : side == 1 ? &f.playerPanelRight
                                        : nullptr;
            // At most one panel a side: the first row in list order.
            if (flag && *flag) {
                HUD_drawPlayerPanel(*row);
                *flag = 0;
            }
            break;
        }
        case 32:
            if (f.tacticsLeft) HUD_drawTactics(*row);
            break;
        case 33:
            if (f.tacticsRight) HUD_drawTactics(*row);
            break;
        case 36:
        case 37:
            if (f.setPlayMenu) HUD_drawSetPlayMenu(*row);
            break;
        case 44:
            if (f.statsTicker) drawStatsTicker(*row);
            break;
        case 45:
            if (f.lineUpCard) HUD_drawLineUpCard(*row);
            break;
        case 46:
            if (f.titleCard) HUD_drawTitleCard(*row);
            break;
        default:
            break;
        }
    }
}

// Creates the items for the score, the team names, the line-up and the ticker. Without a team
// sheet the names are empty and the numbers 0, but the items are still made, so that a text can be
// set later.
void createTextItems() {
    const TeamSheet* sheet = TEAMSHEET_get();
    gHud.homeScore = addItem("000");
    gHud.awayScore = addItem("000");
    for (int t = 0; t < 2; ++t) {
        const TeamSheetTeam* team = sheet ? &sheet->teams[t] : nullptr;
        gHud.barName[t] = addItem(team ? team->shortName.c_str() : "");
        gHud.cardName[t] = addItem(team ? team->name.c_str() : "");
    }
    for (int t = 0; t < 2; ++t) {
        // Each name item of a team gets the size of the team's widest name, at least 160.
        // HUD_refreshNameLabel can later write another name into the same item.
        int widest = 160, tallest = 0;
        for (int s = 0; s < 11; ++s) {
            int w = 0, h = 0;
            IndicatorText_measure(sheet ? sheet->teams[t].players[s].shortName.c_str() : "", 13, &w,
                                  &h);
            widest = std::max(widest, w);
            tallest = std::max(tallest, h);
        }
        int numberW = 0, numberH = 0;
        IndicatorText_measure("000", 13, &numberW, &numberH);
        for (int s = 0; s < 11; ++s) {
            IndicatorTextItem* name = IndicatorTextAtlas_allocItem(&gHud.atlas, widest, tallest);
            if (name) {
                // The allocation is given a width and height but no font size, so the size is set
                // before the text is written.
                name->fontSize = 13;
                IndicatorTextItem_setText(name, sheet ? sheet->teams[t].players[s].shortName.c_str()
                                                      : "");
            }
            gHud.lineUpName[t][s] = name;
            IndicatorTextItem* number = IndicatorTextAtlas_allocItem(&gHud.atlas, numberW, numberH);
            if (number) {
                number->fontSize = 13;
                char text[16];
                std::snprintf(text, sizeof text, "%d",
                              sheet ? sheet->teams[t].players[s].jerseyNumber : 0);
                IndicatorTextItem_setText(number, text);
            }
            gHud.lineUpNumber[t][s] = number;
        }
    }
    gHud.statLabel = addItem(localized(11553).c_str());
    gHud.statHome = addItem("000");
    gHud.statAway = addItem("000");
}

void createTacticsItems() {
    static const int kColumns[3] = {5099, 1878, 5759};
    // Each row holds the three options of the column at the same index above.
    static const int kOptions[3][3] = {{5097, 884, 5098}, {879, 869, 878}, {871, 869, 870}};
    // The columns share one size and so do the options, the largest found, with options at least
    // 160 wide. An item that could not be made is left out of the measure.
    int cw = 0, ch = 0, ow = 160, oh = 0;
    for (int c = 0; c < 3; ++c) {
        gHud.tacticColumn[c] = addItem(localized(kColumns[c]).c_str());
        if (gHud.tacticColumn[c]) {
            cw = std::max(cw, gHud.tacticColumn[c]->width);
            ch = std::max(ch, gHud.tacticColumn[c]->height);
        }
        for (int o = 0; o < 3; ++o) {
            gHud.tacticOption[c][o] = addItem(localized(kOptions[c][o]).c_str());
            if (gHud.tacticOption[c][o]) {
                ow = std::max(ow, gHud.tacticOption[c][o]->width);
                oh = std::max(oh, gHud.tacticOption[c][o]->height);
            }
        }
    }
    gHud.tacticColumnWidth = cw;
    gHud.tacticColumnHeight = ch - 3;
    gHud.tacticOptionWidth = ow;
    gHud.tacticOptionHeight = oh - 3;
    gHud.arou = mainFrame("arou");
    gHud.arod = mainFrame("arod");
    gHud.arol = mainFrame("arol");
    gHud.aror = mainFrame("aror");
    gHud.flash[0] = gHud.flash[1] = TacticsFlash{};
}

void createPromptItems() {
    // The prompts take the set-play names; without the library's names they are sized by a
    // typical name.
    int w = 0, h = 0;
    // The prompts stay empty here and are given only their room in the atlas.
    IndicatorText_measure("Set play name", 13, &w, &h);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 4; ++i) {
            IndicatorTextItem* item = IndicatorTextAtlas_allocItem(&gHud.atlas, w, h);
            if (item) item->fontSize = 13;
            gHud.prompt[side][i] = item;
        }
    gHud.button[0] = mainFrame("but1");
    gHud.button[1] = mainFrame("but2");
    gHud.button[2] = mainFrame("but3");
    gHud.button[3] = mainFrame("but4");
    gHud.setp = mainFrame("setp");
    int buttonW = 0, buttonH = 0;
    // A button missing from the sheet counts as 0 wide and 0 high.
    for (RM2DFrame* b : gHud.button) {
        buttonW = std::max(buttonW, widthOf(b));
        buttonH = std::max(buttonH, heightOf(b));
    }
    gHud.promptWidth = w + widthOf(gHud.button[3]) + 48;
    gHud.promptHeight = std::max({h, buttonH, heightOf(gHud.setp)});
    gHud.promptButtonWidth = std::max(0, buttonW);
}

} // namespace hud_detail

using namespace hud_detail;

void HUD_setHooks(const HudHooks* hooks) {
    // The table is copied, so the caller's need not outlive the call. Null empties each hook, and
    // the uses here test a hook before calling it.
    gHudHooks = hooks ? *hooks : HudHooks{};
}
const HudHooks& HUD_hooks() {
    return gHudHooks;
}
void HUD_setClockStrings(const HudClockStrings* strings) {
    // The getters are kept, not their texts; setScoreTexts and drawClock call them again each time
    // they draw.
    gClock = strings ? *strings : HudClockStrings{};
}
const std::vector<HudTextRequest>& HUD_textRequests() {
    // The list is the live log: it is cleared and filled again by the next frame, so what must
    // last has to be copied.
    return gRequests;
}
const std::vector<uint32_t>& HUD_drawnFrames() {
    return gFramesDrawn;
}
const HudFrameFlags& HUD_frameFlags() {
    return gHud.flags;
}
const HudLayout& HUD_layout() {
    return gHud.layout;
}
float HUD_logoAlpha() {
    return gHud.logoAlpha;
}

// Sets the edges in units of a picture 480 high. A wide picture is 4/3 as many units across, so
// the centre is 426.67 and pushScreenScale brings it back to 320. The top comes to 31.3 and the
// bottom inset to about 43.14.
void HUD_computeLayout() {
    HudLayout& L = gHud.layout;
    L.wide = SGR_isWidescreen() != 0;
    const float wide = L.wide ? 4.0f / 3.0f : 1.0f;
    L.left = 20.0f * wide;
    L.centre = 320.0f * wide;
    L.right = 620.0f * wide;
    L.top = 0.106875f * 480.0f - 20.0f;
    L.topMargin = 20.0f;
    L.bottom = 460.0f;
    L.bottomInset = 460.0f - (1.0f - 0.13154167f) * 480.0f;
}

int HUD_rowInt(float value) {
    // Only NaN differs from itself. Converting NaN or a number too large for an int is undefined
    // in C++, so the first gives 0 and the rest is clamped before the cast.
    if (!(value == value)) return 0;
    return int(std::clamp(value, -1e6f, 1e6f));
}

int HUD_addedTimeBoard(int seconds) {
    // Whole minutes, rounded down: 59 seconds give 0, 60 give 1 and 300 are held at 4, the last
    // board there is. At 0 RMHUD_render shows no board.
    return std::clamp(seconds / 60, 0, 4);
}

int HUD_screenSideOf(const AI::HudIndicator& row) {
    // 255 is neither left nor right, so callers draw nothing for such a row. The test also guards
    // the array index below.
    if (row.slot >= 22) return 255;
    const int team = gWVWorld.player[row.slot].iTeam;
    // In a shoot-out the side follows the team number and not the direction of play.
    if (AI::MATCH_state().phase == AI::PHASE_SHOOT_OUT) return team == 0 ? 0 : 1;
    return AI::MATCH_team(team).direction == 1 ? 0 : 1;
}

bool HUD_isRestartSideLocal() {
    if (!networkGame()) return true;
    const int side = localSide();
    return side == 2 || side == AI::MATCH_state().restartSide;
}

// Rewrites one line-up name from the player's world record, for instance after the player in that
// slot has changed. People outside the 22, or with a team or slot the line-up has no item for, are
// ignored.
void HUD_refreshNameLabel(int person) {
    if (person < 0 || person >= 22) return;
    const WVPlayer& p = gWVWorld.player[person];
    if (p.iTeam < 0 || p.iTeam > 1 || p.nSlot < 0 || p.nSlot > 10) return;
    // The record's name field need not be terminated.
    const std::string name(p.szJerseyName, strnlen(p.szJerseyName, sizeof p.szJerseyName));
    IndicatorTextItem_setText(gHud.lineUpName[p.iTeam][p.nSlot], name.c_str());
}

// Queues an atlas text for flushTexts. Corners and colour are transformed now, so the caller may
// pop its matrix before the flush. The item itself is kept by pointer and must live until then,
// while the log takes a copy of its text.
void HUD_queueText(float x, float y, uint32_t colour, int justify, IndicatorTextItem* item) {
    if (!item || int(gHud.atlasQueue.size()) >= kHudAtlasSlots) return;
    const float w = float(item->width), h = float(item->height);
    if (justify == 1)
        x -= w / 2;
    else if (justify == 2)
        x -= w;
    AtlasEntry e{};
    RM2D_transformPoint(x, y, &e.x0, &e.y0);
    RM2D_transformPoint(x + w, y + h, &e.x1, &e.y1);
    e.colour = RM2D_transformColour(colour);
    e.item = item;
    gHud.atlasQueue.push_back(e);
    gRequests.push_back(HudTextRequest{item->text, e.x0, e.y0, e.x1 - e.x0, e.colour, false});
}

void HUD_queueFontString(float x, float y, uint32_t colour, int justify, const char* text) {
    const std::u16string wide = IndicatorText_widen(text);
    // The text is cut down to the font's own codes for drawing, and the log keeps it as it was
    // given.
    queueFont(x, y, colour, justify,
              fontCodesOf(reinterpret_cast<const uint16_t*>(wide.c_str()), int(wide.size())),
              text ? text : "");
}

// Fills a panel in three bands: a top strip between the corners, a middle of full width shading
// from top to bottom colour, and a bottom strip. One sprite, mirrored, makes the four corners.
// Without it the strips have no height, and the gradient covers the panel with square corners.
void HUD_drawRoundedPanel(float W, float H, uint32_t top, uint32_t bottom, RM2DFrame* corner) {
    const float cw = float(widthOf(corner)), ch = float(heightOf(corner));
    RM2D_drawRect(cw, 0, W - 2 * cw, ch, top);
    RM2D_drawRectGradientV(0, ch, W, H - 2 * ch, top, bottom);
    RM2D_drawRect(cw, H - ch, W - 2 * cw, ch, bottom);
    if (!corner) return;
    // The sprite unmirrored is the bottom right corner. Mirroring runs its texture coordinate from
    // 0.95 down to 0, so the other three corners come from the same frame.
    auto quad = [&](float x, float y, bool mirrorU, bool mirrorV, uint32_t colour) {
        const float u0 = mirrorU ? 0.95f : 0.0f, u1 = mirrorU ? 0.0f : 1.0f;
        const float v0 = mirrorV ? 0.95f : 0.0f, v1 = mirrorV ? 0.0f : 1.0f;
        const float strip[16] = {x,      y, u0, v0, x,      y + ch, u0, v1,
                                 x + cw, y, u1, v0, x + cw, y + ch, u1, v1};
        RM2D_drawStrip(strip, 4, corner, colour);
    };
    quad(0, 0, true, true, top);
    quad(W - cw, 0, false, true, top);
    quad(0, H - ch, true, false, bottom);
    quad(W - cw, H - ch, false, false, bottom);
}

// Builds the HUD from an empty state, and the order counts: the sheets before the frame lookups,
// the font before the atlas texts that are measured with it, and the atlas before its items.
void RMHUD_init(SGRObject*, void*) {
    gHud = HudState{};
    gHud.main = RMINDICATOR_getMainSheet();
    gHud.competition = RMINDICATOR_getCompetitionSheet();
    gHud.homeCrest = RMINDICATOR_getHomeCrestSheet();
    gHud.homeLogo = RMINDICATOR_getHomeLogoSheet();
    gHud.awayCrest = RMINDICATOR_getAwayCrestSheet();
    gHud.awayLogo = RMINDICATOR_getAwayLogoSheet();
    if (!gHud.main)
        std::fprintf(stderr, "error: the HUD has no indicator sheet (page \"indc\"); its panels "
                             "are drawn without frames\n");
    loadOwnFont();
    IndicatorTextAtlas_create(&gHud.atlas, kHudAtlasSlots, 512);
    // Room up to the limits the queue functions keep, so the queues do not grow while the match
    // runs.
    gHud.atlasQueue.reserve(kHudAtlasSlots);
    gHud.fontQueue.reserve(kHudFontQueue);
    createTextItems();
    setScoreTexts();
    gHud.crnr = mainFrame("crnr");
    gHud.qvwk = mainFrame("qvwk");
    gHud.logoAlpha = 1.0f;
    gHud.injr = mainFrame("injr");
    gHud.skill[0] = mainFrame("sk_d");
    gHud.skill[1] = mainFrame("sk_r");
    gHud.skill[2] = mainFrame("sk_s");
    gHud.skill[3] = mainFrame("sk_t");
    gHud.pbFill = mainFrame("pb_f");
    gHud.pbHighlight = mainFrame("pb_h");
    gHud.homeCrestFrame = gHud.homeCrest ? RM2D_getFrame(gHud.homeCrest, 0) : nullptr;
    gHud.awayCrestFrame = gHud.awayCrest ? RM2D_getFrame(gHud.awayCrest, 0) : nullptr;
    createTacticsItems();
    createPromptItems();
    gHud.pbox = mainFrame("pbox");
    gHud.pbScored = mainFrame("pb_s");
    gHud.pbMissed = mainFrame("pb_m");
    gHud.advt = mainFrame("advt");
    const char* et[4] = {"et_1", "et_2", "et_3", "et_4"};
    for (int i = 0; i < 4; ++i)
        gHud.et[i] = mainFrame(et[i]);
    const int story = SettingsDatabase::Instance().GetIntDefault("STORY/STORY_GAME_TYPE", 0);
    // Story types 1 and 2 get a blue title card with the star watermark; other values, and a
    // missing setting, get the grey and black one.
    const bool storyCard = story == 1 || story == 2;
    gHud.cardTopColour = 0x000000;
    gHud.cardBottomColour = storyCard ? 0x3C648C : 0x000000;
    gHud.titleLeftColour = storyCard ? 0x000080 : 0x808080;
    gHud.titleRightColour = storyCard ? 0x000040 : 0x000000;
    gHud.starWatermark = storyCard;
    if (gHud.competition) {
        gHud.star = RM2D_findFrame(gHud.competition, SGSM_fourCC("star"));
        gHud.titleText = RM2D_findFrame(gHud.competition, SGSM_fourCC("text"));
    }
    // If the atlas has no page yet, flushTexts creates the sheet when the first page is ready.
    if (ShapeRecord* page = IndicatorTextAtlas_getTexture(&gHud.atlas)) {
        gHud.atlasSheet = RM2D_createSpriteSheet("Effects::IndicatorStrings", page);
        gHud.atlasFrame = gHud.atlasSheet ? RM2D_getFrame(gHud.atlasSheet, 0) : nullptr;
    }
    // Set last: both draw passes return at once until it is set.
    gHud.initialised = true;
}

void RMHUD_purge(SGRObject*, void*) {
    // The 2-D layer's textured batch may still hold the text page's texture, whose record lives
    // in the page: let go of it before the page goes.
    if (SGSMDrawArray* batch = RM2D_texturedDrawArray()) SGRDA_setShape(batch, nullptr);
    // The sheet goes before the atlas whose page it shows, and the font after the atlas that draws
    // with it.
    RM2D_freeSpriteSheet(gHud.atlasSheet);
    IndicatorTextAtlas_release(&gHud.atlas);
    releaseOwnFont();
    gHud = HudState{};
    gRequests.clear();
    gFramesDrawn.clear();
}

// The main pass: status panels, boards, then the popups of the feed. During a replay or with the
// match menu open these are left out, but the texts are still flushed and the matrices and 2-D
// mode put back.
void RMHUD_render(SGRObject*, void*) {
    if (!gHud.initialised) return;
    beginFrameLog(true);
    HUD_computeLayout();
    setScoreTexts();
    SGR_set2DMode(1);
    pushScreenScale();
    const bool menu = gHudHooks.inMatchMenuOpen && gHudHooks.inMatchMenuOpen();
    if (!gWVWorld.hud.bReplayPlaying && !menu) {
        // Before the drawing, since the backing, the logo and the boards already read the flags.
        setFlags();
        const bool notice = gWVWorld.hud.nPresentationBanner != 0;
        // A presentation notice takes the place of the status panels; RMHUD_drawFrame draws its
        // box.
        if (!notice) {
            if (gHud.flags.shootOut) {
                HUD_drawShootOutTally();
            } else {
                drawScoreBacking();
                drawScoreBar();
                drawClock();
                drawLogo();
                drawRadar();
            }
        }
        const bool sequence = gHudHooks.sequenceOnScreen && gHudHooks.sequenceOnScreen();
        if (gWVWorld.hud.bPopups && !sequence) {
            const int board = HUD_addedTimeBoard(AI::MATCH_state().addedSeconds);
            // Added time comes before the advantage board, even when it is under a minute and no
            // board is drawn. Board 1 is the first sprite, hence the index one lower.
            if (gHud.flags.addedTime) {
                if (board > 0) drawBoardFrame(gHud.et[board - 1]);
            } else if (gHud.flags.advantage) {
                drawBoardFrame(gHud.advt);
            }
        }
        if (gWVWorld.hud.bPopups) drawPanels();
    }
    flushTexts();
    popScreenScale();
    RM2D_flush();
    SGR_set2DMode(0);
}

void RMHUD_drawFrame() {
    if (!gHud.initialised) return;
    // Adds to the log of a render made just before, or starts a new one when there was none.
    beginFrameLog(false);
    HUD_computeLayout();
    setScoreTexts();
    SGR_set2DMode(1);
    pushScreenScale();
    if (gWVWorld.hud.nPresentationBanner) drawMessageBox();
    flushTexts();
    popScreenScale();
    RM2D_flush();
    SGR_set2DMode(0);
}
