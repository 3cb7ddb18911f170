// Presentation fonts: six bitmap-font slots (0-4 loaded from ".ffn" files, 5 the built-in font),
// text drawn with the current slot or queued for later in the frame (RMFONTBUFFER), texts
// rendered into 8-bit coverage buffers, text textures fitted to a shape through an outline
// font, and RMFOG's fog re-application before a scene pass.
#pragma once
#include <cstdint>

struct ShapeRecord;

constexpr int kPresFontSlots = 6;
constexpr int kPresBuiltinSlot = 5;
constexpr int kFontBufferEntries = 40;
constexpr int kFontBufferChars = 50;

void PRES_initFonts();
void PRES_shutdownFonts();
// With a path: loads the file into the slot unless the slot already holds that path; a file
// that is missing or not a font leaves the slot without a font (false). Without a path the
// slot shares the built-in font. Either way the slot is marked in use and becomes current.
bool PRES_setFont(const char* path, int slot);
void PRES_selectFont(int slot);
int PRES_currentFont();
void PRES_clearFontUse();
void PRES_unloadUnusedFonts();
void PRES_unloadFont(int slot);
void PRES_unloadAllFonts();
// The slot's font block, or null.
uint8_t* PRES_getFont(int slot);
// Files read into slots since start (tests).
int PRES_fontLoads();
void PRES_drawText(float x, float y, uint32_t colour, const char* text, int projected);
void PRES_drawTextScaled(float x, float y, uint32_t colour, const char* text, float xScale,
                         float yScale);
float PRES_measureText(int slot, const char* text);
// Glyph coverage of a text into a buffer (pitch bytes a row); with threshold, coverage above 64
// becomes 255 and the rest 0.
void PRES_renderTextAlpha(uint8_t* buffer, int pitch, int rows, int slot, int x, int y,
                          const char* text, int* width, int* height, int threshold);

void RMFONTBUFFER_init();
void RMFONTBUFFER_begin();
// 1 when queued; 0 when buffering is off or the buffer is full. Texts longer than an entry are
// cut to its length and always terminated.
int RMFONTBUFFER_queue(const char* text, uint32_t colour, int x, int y);
void RMFONTBUFFER_render();
int RMFONTBUFFER_count();
// The 16-bit text of a queued entry (null past the count).
const uint16_t* RMFONTBUFFER_entryText(int index);

// The text drawer of the text textures: draws a 16-bit text with the given font at a pixel
// size into an 8-bit coverage buffer, reporting the drawn size. The default takes font as a
// port::font::Face.
using SGSMTextDrawer = bool (*)(void* font, const uint16_t* text, int size, int option,
                                uint8_t* buffer, int width, int height, int x, int y,
                                int* drawnWidth, int* drawnHeight);
void SGSM_setTextDrawer(SGSMTextDrawer drawer);
// Renders text into the target shape (x = y = -1: centred, shrunk one size at a time while it
// does not fit and fit is 1, down to size 3). False when the target's type cannot be made or
// memory runs out (the target then holds nothing).
bool SGSM_renderTextToShape(ShapeRecord* target, void* font, int size, int x, int y, int option,
                            int widthSlack, int heightSlack, const uint16_t* text,
                            uint32_t colour, int fit);
bool SGSM_renderTextToShapeRef(ShapeRecord** target, void* font, int size, int x, int y,
                               int option, int widthSlack, int heightSlack, const uint16_t* text,
                               uint32_t colour, int fit);
void SGSM_fillShape(ShapeRecord* shape, uint32_t colour);

void RMFOG_preRender();
