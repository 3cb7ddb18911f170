// The indicator text atlas: short HUD texts (names, scores, numbers, labels) each rendered once
// into one shared 16-bit page and drawn as a textured quad. An item is rendered again only when
// its text, size, justification or style changes; the page is laid out again only when items
// are added. Texts are UTF-8 and are drawn with the outline font's own character map.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ShapeRecord;
namespace QVGL {
struct TAR;
}

struct IndicatorTextAtlas;

struct IndicatorTextItem {
    std::string text; // UTF-8
    int justify = 0;  // 0 left, 1, 2, 3 (alignment flags 0, 1, 2, 4)
    int fontSize = 0;
    int style = 0;
    int width = 0, height = 0; // measured size; after rendering the rendered box
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    IndicatorTextAtlas* owner = nullptr; // null for a free slot
    uint8_t dirty = 1;
    int x = 0, y = 0;                  // place in the page
    int slotWidth = 0, slotHeight = 0; // space reserved at creation
};

struct IndicatorTextAtlas {
    int capacity = 0;
    int minPageWidth = 0;
    int used = 0;
    std::vector<IndicatorTextItem> items;
    ShapeRecord* page = nullptr;
    QVGL::TAR* texture = nullptr;
    int pageWidth = 0, pageHeight = 0;
    int renders = 0; // items rendered since creation (what tests look at)
};

struct IndicatorTextSpec {
    const char* text;
    int fontSize;
    int style;
    int justify;
};

// The text service the atlas measures and renders with: 16-bit text at a pixel size into an
// 8-bit coverage buffer (pitch = width), reporting the drawn box. The default draws through the
// scene's text drawer with the font set by IndicatorText_setFont.
struct IndicatorTextService {
    bool (*measure)(const uint16_t* text, int fontSize, int* width, int* height);
    bool (*render)(const uint16_t* text, int fontSize, int alignFlags, uint8_t* coverage, int width,
                   int height, int* drawnWidth, int* drawnHeight);
};
// Null restores the default.
void IndicatorText_setService(const IndicatorTextService* service);
// The outline font (a port::font::Face) of the default service; null: none, texts measure 0.
void IndicatorText_setFont(void* face);
void* IndicatorText_font();

void IndicatorTextAtlas_create(IndicatorTextAtlas* atlas, int capacity, int minPageWidth);
void IndicatorTextAtlas_release(IndicatorTextAtlas* atlas);
IndicatorTextItem* IndicatorTextAtlas_allocItem(IndicatorTextAtlas* atlas, int width, int height);
IndicatorTextItem* IndicatorTextAtlas_addText(IndicatorTextAtlas* atlas,
                                              const IndicatorTextSpec& spec);
// True when the text changed (and the item was remeasured). A null text empties the item.
bool IndicatorTextItem_setText(IndicatorTextItem* item, const char* text);
void IndicatorTextItem_setJustify(IndicatorTextItem* item, int justify);
void IndicatorTextItem_setFontSize(IndicatorTextItem* item, int fontSize);
void IndicatorText_measure(const char* text, int fontSize, int* width, int* height);
// Lays out and renders; true when anything was rendered (and the page uploaded).
bool IndicatorTextAtlas_update(IndicatorTextAtlas* atlas);
// Update, then the page (null when nothing could be laid out).
ShapeRecord* IndicatorTextAtlas_getTexture(IndicatorTextAtlas* atlas);

// UTF-8 to zero-terminated 16-bit text (code points above 0xFFFF become U+FFFD).
std::u16string IndicatorText_widen(const char* text);
