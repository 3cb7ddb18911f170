// The score banner: a dark panel on the banner overlay layer with the two crests and a
// dot-matrix display of 100 x 32 lamps. The board's text is rasterised with a small bitmap font
// of capitals into a byte grid; two pages (the texts, and for the first third of a banner the
// logo or the title in double size) run on their own time windows, long lines scroll, and every
// lit lamp is drawn as one additive point with a random flicker. The presentation's glue
// (RMSCOREBOARD_showBanner and the others) is declared in scene/scoreboard.h.
#pragma once
#include <cstdint>
#include <string>

struct SGRObject;
struct RM2DSpriteSheet;

constexpr int kBoardWidth = 100;
constexpr int kBoardHeight = 32;
constexpr int kBoardLines = 8;
constexpr int kBoardGlyphs = 224;
constexpr int kBoardGlyphSize = 9;

struct ScoreboardGlyph {
    int width, height;
    uint8_t pixels[kBoardGlyphSize * kBoardGlyphSize];
};

struct ScoreboardFont {
    int maxHeight = 0;
    uint8_t glyphOf[256] = {};
    int glyphCount = 0;
    ScoreboardGlyph glyphs[kBoardGlyphs] = {};
};

enum ScoreboardLineMode : int {
    BOARDLINE_CENTRED = 0,
    BOARDLINE_LEFT = 1,
    BOARDLINE_RIGHT = 2,
    BOARDLINE_SCROLL_LEFT = 3,
    BOARDLINE_SCROLL_RIGHT = 4,
    BOARDLINE_SCROLL_LEFT_OR_CENTRED = 5,
    BOARDLINE_SCROLL_RIGHT_OR_CENTRED = 6,
};

struct ScoreboardLine {
    std::string text; // 8-bit board codes
    uint8_t isRule = 0, hasText = 0;
    int x = 0, y = 0;
    int ruleWidth = 0, ruleHeight = 0;
    int mode = 0;
    int doubleSize = 0;
    float scrollSpeed = 0; // lamps per tick
    int scrollOffset = 0;
    uint8_t dirty = 0;
};

struct ScoreboardPage {
    uint8_t active = 0;
    float start = 0, end = 0, elapsed = 0; // timer ticks
    uint8_t showLogo = 0;
    ScoreboardLine lines[kBoardLines];
};

struct ScoreboardBoard {
    uint8_t showing = 0;
    float lastTime = -1;
    float holdTicks = 0;
    float elapsed = 0;
    ScoreboardFont font;
    uint8_t grid[kBoardWidth * kBoardHeight] = {};
    int mode = 0; // 0 dot matrix, 1 logo
    int showStar = 0;
    ScoreboardPage pages[2];
};

// What the board asks of the overlay layers and the timer. Any may be null: without the layer
// functions the board draws straight into its rectangle of the 640 x 480 screen.
struct ScoreboardHooks {
    // The banner layer (4): fades taking fadeIn and fadeOut ticks, its rectangle, then enabled,
    // selected and fading in.
    void (*startLayer)(int fadeInTicks, int fadeOutTicks, float x, float y, float width,
                       float height);
    void (*fadeOutLayer)();
    // The current overlay layer's viewport size.
    bool (*layerSize)(float* width, float* height);
    uint32_t (*timerTicks)(); // TIMER_getcount
    uint32_t (*timerRate)();  // TIMER_getrate
};
void RMSCOREBOARD_setHooks(const ScoreboardHooks* hooks);
const ScoreboardHooks& RMSCOREBOARD_hooks();

// The board (tests and the presentation's banner query).
const ScoreboardBoard& RMSCOREBOARD_board();
// '0' (48) when the board was shown last, else the indicator key of the card shown last.
int RMSCOREBOARD_bannerKey();
bool RMSCOREBOARD_isShowing();
bool RMSCOREBOARD_isCompetitionMatch(bool ignoreMode6);
void RMSCOREBOARD_showBannerWithTitlePage(int total, int fadeIn, int fadeOut, const char* line1,
                                          const char* line2, const char* line3, const char* title,
                                          int side, bool titlePage);

// Builds the board's font from font slot 4 (capitals only) without a scene node.
void Scoreboard_buildFont(bool capitalsOnly);
// A UTF-8 text as board codes: Latin-1 as it is, other letters by the board font's own code
// page (Windows-1252) or folded to their base letter, anything else dropped.
std::string Scoreboard_toBoardText(const char* utf8);
int Scoreboard_textWidth(const std::string& text, bool doubleSize);
// One board update of dt ticks (the first half of RMSCOREBOARD_render).
void Scoreboard_update(float dt);
// Back to the start state (tests).
void Scoreboard_resetForTests();

void RMSCOREBOARD_init(SGRObject* node, void* user);
void RMSCOREBOARD_render(SGRObject* node, void* user);
void RMSCOREBOARD_purge(SGRObject* node, void* user);
