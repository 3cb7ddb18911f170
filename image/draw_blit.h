// Copies of shapes into the drawing target: clipped copies that convert pixel types row by
// row, nearest-neighbour scaled copies that can mirror, bilinear-filtered scaled copies that
// blend by alpha, and filled textured quadrilaterals.
#pragma once
#include "image/shape.h"

#include <cstdint>

// Writes count pixels of one target row from a source row.
using DrawRowWriter = void (*)(uint8_t* destination, const uint8_t* source, int count);

// Row writers for 8, 15, 16, 24 and 32-bit targets, an optional writer that replaces them all,
// whether the writers only copy bytes (a converter may then write straight into the target),
// and a target type override (0 = the context's type).
struct DrawRowOps {
    DrawRowWriter writers[5];
    DrawRowWriter all;
    int direct;
    int typeOverride;
};

enum : int {
    DRAW_ROW_TABLE_ROWS = 8192, // rows of a source the filtered paths can sample
    DRAW_COLUMN_TABLE = 1552,   // source columns of one nearest-neighbour span piece
    DRAW_SCRATCH_PIXELS = 8192, // pixels of one two-stage row conversion piece
};

const DrawRowOps* DRAW_copyOps();
// The fill writers of a fill mode (only mode 0 exists; others use it).
const DrawRowOps* DRAW_fillOps(int mode);

// The blit engine: copies the source rectangle (sx, sy, width, height) of the shape to (x, y),
// clipped to the clip rectangle and to the shape. Returns the pixels written (0 when nothing).
int DRAW_blitRect(const DrawRowOps* ops, const ShapeRecord* shape, int x, int y, int sx, int sy,
                  int width, int height);
// Fills a target rectangle through the fill writers with the fill value.
int DRAW_fillRect(int x, int y, int width, int height);

int DRAW_blit(const ShapeRecord* shape, int x, int y);
int DRAW_blitAtPosition(const ShapeRecord* shape);
int DRAW_blitCentred(const ShapeRecord* shape, int x, int y);

// Nearest-neighbour copy into |width| x |height| at (x, y); a negative size mirrors.
int DRAW_blitScaled(const ShapeRecord* shape, int x, int y, int width, int height);
int DRAW_blitScaledCentred(const ShapeRecord* shape, int x, int y, int width, int height);
int DRAW_blitScaledAtPosition(const ShapeRecord* shape, int width, int height);

// Bilinear-filtered, alpha-blended copy; a negative size mirrors that direction. Sources taller
// than the row table are refused (0).
int DRAW_blitScaledFiltered(const ShapeRecord* shape, int x, int y, int width, int height);
// Fills the quadrilateral of the four target corners with the shape sampled at the four source
// corners (pixels); samples outside the source take its nearest edge.
int DRAW_texturedQuad(const ShapeRecord* shape, const float u[4], const float v[4], const int x[4],
                      const int y[4]);

// count target pixels rightwards from (x, y), sampling the 32-bit source at (u, v) in 16.16
// pixels, stepping by (du, dv); the 8-bit twin reads through a 256-entry ARGB palette.
void DRAW_spanFiltered(const ShapeRecord* source, int32_t u, int32_t v, int32_t du, int32_t dv,
                       int x, int y, int count);
void DRAW_spanFilteredIndexed(const ShapeRecord* source, const uint32_t* palette, int32_t u,
                              int32_t v, int32_t du, int32_t dv, int x, int y, int count);

// One of the 128 span blend operations: the weighted mix (in eighths) of a pixel, its right
// neighbour, the pixel below and the one below right for the sub-pixel position fx, fy (0-7).
uint32_t DRAW_spanBlend(int fx, int fy, uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11);
