// Each player's own name and numbers: the player models share one overlay canvas (the shape of
// their 'uniq' page) with named regions; a player's name and numbers are drawn into it, the
// regions his kit does not show are cleared, and the canvas is reduced into his own overlay page
// (to a palette of at most 32 colours when that page is palettised).
#pragma once
#include <cstdint>

struct ShapeRecord;

// Region keys of the canvas.
constexpr uint32_t kOverlayNameBottom = 0x4C6E6D65u; // 'Lnme'
constexpr uint32_t kOverlayNameTop = 0x546E6D65u;    // 'Tnme'
constexpr uint32_t kOverlayBackNumber = 0x626E6D62u; // 'bnmb'
constexpr uint32_t kOverlayFrontNumber = 0x666E6D62u; // 'fnmb'
constexpr uint32_t kOverlayShortsRight = 0x726E6D62u; // 'rnmb'
constexpr uint32_t kOverlayShortsLeft = 0x6C6E6D62u;  // 'lnmb'

void PLAYERTEX_setCanvas(ShapeRecord* canvas);
ShapeRecord* PLAYERTEX_canvas();
// The region's rectangle; an empty one (false) when the canvas has no region of that key.
bool PLAYERTEX_region(uint32_t key, int* x, int* y, int* width, int* height);
// 255 for an 8-bit canvas, else 0 (transparent black).
uint32_t PLAYERTEX_clearValue(const ShapeRecord* shape);
void PLAYERTEX_clearCanvas();
void PLAYERTEX_clearRegion(uint32_t key);
// Stretches the source into the part (x, y, w, h) of a grid laid over the region, without
// clearing.
void PLAYERTEX_drawIntoRegion(const ShapeRecord* source, uint32_t key, int x, int y, int w, int h,
                              int gridWidth, int gridHeight);
void PLAYERTEX_drawBackAndFront(const ShapeRecord* source, int x, int y, int w, int h);
void PLAYERTEX_drawShorts(const ShapeRecord* source, int x, int y, int w, int h);
void PLAYERTEX_drawName(const ShapeRecord* name);
// A player's own overlay page: a 4444 page of the canvas's size with every mip level (null
// without a canvas).
struct TexturePage* PLAYERTEX_createOverlayPage();
// The shared name page: a 4444 page of the canvas's 'Lnme' region's size, no mip levels.
struct TexturePage* PLAYERTEX_createNamePage();
// The finished canvas into a player's overlay page, its mip levels rebuilt. A palettised page
// gets a palette of at most 32 colours made from the canvas (the entry nearest transparent black
// made 0; entries beyond keep theirs) and each pixel the nearest entry; any other page a plain
// copy of the canvas.
void PLAYERTEX_reduceInto(struct TexturePage* page);
// Every mip level of a palettised shape (each pixel the nearest of the palette's first `limit`
// entries, 0: all of them to the average of the level-0 pixels it covers), and of a 4444 shape.
void PLAYERTEX_buildPaletteMips(ShapeRecord* shape, int limit);
void PLAYERTEX_build4444Mips(ShapeRecord* shape);

// Colour distance of two ARGB colours: |dR| + |dG| + |dB| + 3 |dA|.
uint32_t PLAYERTEX_distance(uint32_t a, uint32_t b);
// The nearest of the first `count` palette entries (at most `limit` when 0 < limit < count),
// first on ties; the search stops at a distance of 79 or less.
int PLAYERTEX_nearest(const uint32_t* palette, int count, uint32_t colour, int limit);
// A palette of at most `limit` (<= 32) colours for an ARGB image sampled every 8th row and
// column; the entry nearest transparent black becomes 0. The number of entries written.
int PLAYERTEX_buildPalette(const uint32_t* argb, int width, int height, int limit,
                           uint32_t* palette);
