/*
 * Packs short texts into one 16-bit page and renders again only those that changed. An atlas is
 * created first, then each added text gets a slot fixed at its first measured size, and adding
 * drops the page so that the next update lays out all slots afresh. The setters only measure and
 * mark an item dirty. IndicatorTextAtlas_update, which getTexture also runs, renders the dirty
 * items and sends their area to the device texture. Measuring and rendering go through a
 * replaceable service that by default uses the face given to IndicatorText_setFont.
 */
#include "scene/hud/indicator_text.h"

#include "gamedb/language_services.h"
#include "gfx/device/device_layer.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "port/font/font.h"
#include "system/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace indicator_text {

// Not owned here: nothing in this code frees it, so it must stay valid for as long as it is set.
void* gTextFace = nullptr;
// Limits the error to one message until another font is set, since measuring can fail for each
// text.
bool gNoFaceReported = false;

bool defaultMeasure(const uint16_t* text, int fontSize, int* width, int* height) {
    if (!gTextFace) {
        if (!gNoFaceReported)
            std::fprintf(stderr, "error: the HUD has no outline font; its texts are not drawn\n");
        gNoFaceReported = true;
        return false;
    }
    return port::font::measureText(static_cast<port::font::Face*>(gTextFace), text, fontSize, width,
                                   height);
}

bool defaultRender(const uint16_t* text, int fontSize, int alignFlags, uint8_t* coverage, int width,
                   int height, int* drawnWidth, int* drawnHeight) {
    int w = 0, h = 0;
    if (!defaultMeasure(text, fontSize, &w, &h)) return false;
    // The box is the measured size, so alignment inside it moves nothing but centred or
    // right-aligned text that was measured wider than it renders.
    int x = 0;
    if (alignFlags == 1)
        x = (width - w) / 2;
    else if (alignFlags == 2)
        x = width - w;
    // x is negative when the text is wider than the box, so it is held at 0 and the text loses its
    // end, not its start.
    const bool ok =
        port::font::drawText(static_cast<port::font::Face*>(gTextFace), text, fontSize, coverage,
                             width, height, std::max(0, x), 0, drawnWidth, drawnHeight);
    if (ok) {
        *drawnWidth = std::min(*drawnWidth, width);
        *drawnHeight = std::min(*drawnHeight, height);
    }
    return ok;
}

const IndicatorTextService kDefaultService = {&defaultMeasure, &defaultRender};
// Never null: setting a null service puts the default back, so callers use it without a test.
const IndicatorTextService* gTextService = &kDefaultService;

// Rounds up, so 300 gives 512, and 1 or less gives 1.
int nextPowerOfTwo(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

int alignFlagsOf(int justify) {
    return justify == 1 ? 1 : justify == 2 ? 2 : justify == 3 ? 4 : 0;
}

// Stores the full measured size, which may exceed the slot. It stays that way until renderItem
// cuts it to what was drawn.
void remeasure(IndicatorTextItem* item) {
    item->dirty = 1;
    if (item->fontSize >= 1 && !item->text.empty()) {
        IndicatorText_measure(item->text.c_str(), item->fontSize, &item->width, &item->height);
    } else {
        item->width = item->height = 0;
    }
}

// A null page is the sign for IndicatorTextAtlas_update to lay out and render all items. The
// texture goes first because it was made from the page.
void dropPage(IndicatorTextAtlas* atlas) {
    if (atlas->texture) {
        atlas->texture->Release();
        QVGL::Free(atlas->texture, sizeof(QVGL::TAR));
        atlas->texture = nullptr;
    }
    if (atlas->page) {
        SHAPE_free(atlas->page);
        atlas->page = nullptr;
    }
}

void renderItem(IndicatorTextAtlas* atlas, IndicatorTextItem* item) {
    uint8_t* pixels = SHAPE_pixels(atlas->page);
    const int pitch = SHAPE_getPitch(atlas->page);
    const int clearRows =
        std::min(std::max(item->height, item->slotHeight), atlas->pageHeight - item->y);
    // Wipes the old text before drawing, or a shorter one would leave the end of its predecessor
    // visible. Each pixel takes two bytes.
    for (int r = 0; r < clearRows; ++r)
        std::memset(pixels + size_t(item->y + r) * size_t(pitch) + size_t(item->x) * 2, 0,
                    size_t(std::min(item->slotWidth, atlas->pageWidth - item->x)) * 2);
    int drawnW = 0, drawnH = 0;
    bool drawn = false;
    if (item->width > 0 && item->height > 0 && !item->text.empty()) {
        const std::u16string wide = IndicatorText_widen(item->text.c_str());
        // Coverage has the text's full measured size, one byte per pixel. Cutting to the slot
        // happens only when it is copied to the page.
        std::vector<uint8_t> coverage(size_t(item->width) * size_t(item->height), 0);
        drawn = gTextService->render(reinterpret_cast<const uint16_t*>(wide.c_str()),
                                     item->fontSize, alignFlagsOf(item->justify), coverage.data(),
                                     item->width, item->height, &drawnW, &drawnH);
        if (drawn) {
            // A text that grew beyond its slot is clipped to the slot: slots never move.
            const int rows = std::min({drawnH, item->slotHeight, item->height});
            const int cols = std::min({drawnW, item->slotWidth, item->width});
            for (int r = 0; r < rows; ++r) {
                uint8_t* out = pixels + size_t(item->y + r) * size_t(pitch) + size_t(item->x) * 2;
                for (int c = 0; c < cols; ++c) {
                    // Turns 8-bit coverage into the 4-bit alpha of a white pixel: 200 becomes 12,
                    // stored as 0xCFFF. The text's colour is not in the page, so one rendering
                    // serves any colour.
                    const uint32_t a = coverage[size_t(r) * size_t(item->width) + size_t(c)] >> 4;
                    SHAPE_wr16(out + 2 * c, a << 12 | 0x0FFF);
                }
            }
        }
    }
    // The quad covers no more than the slot, or it would show its neighbour's pixels.
    item->width = drawn ? std::min(drawnW, item->slotWidth) : 0;
    // A failed render leaves the size at 0 and still clears dirty below, so it is not tried again
    // until a setter measures the item anew.
    item->height = drawn ? std::min(drawnH, item->slotHeight) : 0;
    item->u0 = float(item->x) / float(atlas->pageWidth);
    item->v0 = float(item->y) / float(atlas->pageHeight);
    item->u1 = float(item->x + item->width) / float(atlas->pageWidth);
    item->v1 = float(item->y + item->height) / float(atlas->pageHeight);
    item->dirty = 0;
    ++atlas->renders;
}

// Fills rows from left to right in item order, with one pixel between slots. On a page 256 wide,
// slots of 100 go to x 1 and 102. The third would start at 203, past the last fitting position of
// 155, so it opens a new row.
bool layOut(IndicatorTextAtlas* atlas) {
    int widest = atlas->minPageWidth;
    for (const IndicatorTextItem& item : atlas->items)
        if (item.owner) widest = std::max(widest, item.slotWidth);
    const int pageWidth = nextPowerOfTwo(std::max(widest, 1));
    int x = 1, rowTop = 1, rowHeight = 0;
    for (IndicatorTextItem& item : atlas->items) {
        if (!item.owner) continue;
        if (pageWidth - item.slotWidth - 1 < x) {
            rowTop += rowHeight + 1;
            x = 1;
            rowHeight = 0;
        }
        item.x = x;
        item.y = rowTop;
        rowHeight = std::max(rowHeight, item.slotHeight);
        x += item.slotWidth + 1;
    }
    const int pageHeight = nextPowerOfTwo(rowTop + rowHeight + 1);
    ShapeRecord* page = SHAPE_createSingle(pageWidth, pageHeight, 16, 0, 0);
    if (!page) {
        std::fprintf(stderr, "error: no memory for the HUD text page (%d x %d)\n", pageWidth,
                     pageHeight);
        return false;
    }
    SHAPE_setType(page, SHAPE_4444);
    std::memset(SHAPE_pixels(page), 0, size_t(SHAPE_getPitch(page)) * size_t(pageHeight));
    // Set only once the page exists. After a failure it stays null, and the next update tries
    // again.
    atlas->page = page;
    atlas->pageWidth = pageWidth;
    atlas->pageHeight = pageHeight;
    // The page's own record (in its shape), which the 2-D batch drawing the page shares: the
    // slots sent again below reach the texture the texts are drawn from.
    atlas->texture = QVGL::TAR::CreateFromShape(nullptr);
    // Without a texture the layout still succeeds: the texts are rendered into the page, and only
    // the device refresh is skipped.
    if (atlas->texture && !atlas->texture->SetShape(page)) {
        atlas->texture->Release();
        QVGL::Free(atlas->texture, sizeof(QVGL::TAR));
        atlas->texture = nullptr;
    }
    return true;
}

} // namespace indicator_text

using namespace indicator_text;

// Items already measured or rendered are not marked dirty, so they keep their old look until they
// change.
void IndicatorText_setService(const IndicatorTextService* service) {
    gTextService = service ? service : &kDefaultService;
}

// Set the face before adding texts. Without one, the default service measures them as 0 by 0, and
// a slot never grows afterwards.
void IndicatorText_setFont(void* face) {
    gTextFace = face;
    gNoFaceReported = false;
}

void* IndicatorText_font() {
    return gTextFace;
}

// Yields one 16-bit unit per character. Code points above 0xFFFF would need two, so each becomes a
// single U+FFFD. Null gives an empty string.
std::u16string IndicatorText_widen(const char* text) {
    std::u16string out;
    if (!text) return out;
    const char* cursor = text;
    while (*cursor) {
        const uint32_t cp = SYSTEM::UTF8_DecodeChar(&cursor);
        if (cp == 0) break;
        out.push_back(cp > 0xFFFF ? u'\uFFFD' : char16_t(cp));
    }
    return out;
}

void IndicatorText_measure(const char* text, int fontSize, int* width, int* height) {
    *width = *height = 0;
    const std::u16string wide = IndicatorText_widen(text);
    int w = 0, h = 0;
    if (!wide.empty() &&
        gTextService->measure(reinterpret_cast<const uint16_t*>(wide.c_str()), fontSize, &w, &h)) {
        *width = std::max(0, w);
        *height = std::max(0, h);
    }
}

// Releases the old contents first, so item pointers from an earlier create are no longer valid.
void IndicatorTextAtlas_create(IndicatorTextAtlas* atlas, int capacity, int minPageWidth) {
    IndicatorTextAtlas_release(atlas);
    atlas->capacity = std::max(0, capacity);
    atlas->minPageWidth = minPageWidth;
    atlas->used = 0;
    atlas->renders = 0;
    // Items are handed out by pointer: the block never grows after this.
    atlas->items.assign(size_t(atlas->capacity), IndicatorTextItem{});
}

void IndicatorTextAtlas_release(IndicatorTextAtlas* atlas) {
    dropPage(atlas);
    atlas->items.clear();
    atlas->items.shrink_to_fit();
    atlas->used = 0;
    atlas->pageWidth = atlas->pageHeight = 0;
}

// An item with an owner is taken. The count doubles as the index of the next free item, and the
// search runs only if that one is already owned. Returns null when the atlas is full.
IndicatorTextItem* IndicatorTextAtlas_allocItem(IndicatorTextAtlas* atlas, int width, int height) {
    if (atlas->used >= atlas->capacity) return nullptr;
    IndicatorTextItem* item = &atlas->items[size_t(atlas->used)];
    if (item->owner) {
        item = nullptr;
        for (IndicatorTextItem& candidate : atlas->items)
            if (!candidate.owner) {
                item = &candidate;
                break;
            }
        if (!item) return nullptr;
    }
    item->owner = atlas;
    item->slotWidth = std::max(0, width);
    item->slotHeight = std::max(0, height);
    item->dirty = 1;
    // The next update lays the page out again with the new slot.
    dropPage(atlas);
    ++atlas->used;
    return item;
}

IndicatorTextItem* IndicatorTextAtlas_addText(IndicatorTextAtlas* atlas,
                                              const IndicatorTextSpec& spec) {
    int w = 0, h = 0;
    // This measurement fixes the slot for good. A text that will change should start with its
    // longest content, or later ones are clipped.
    IndicatorText_measure(spec.text, spec.fontSize, &w, &h);
    IndicatorTextItem* item = IndicatorTextAtlas_allocItem(atlas, w, h);
    if (!item) return nullptr;
    item->text = spec.text ? spec.text : "";
    item->justify = spec.justify;
    item->fontSize = spec.fontSize;
    item->style = spec.style;
    remeasure(item);
    return item;
}

// Returns whether the text changed, so it can be called each frame at little cost. Null clears the
// text.
bool IndicatorTextItem_setText(IndicatorTextItem* item, const char* text) {
    if (!item) return false;
    if (!text) {
        if (item->text.empty()) return false;
        item->text.clear();
        remeasure(item);
        return true;
    }
    if (!LANG_textsDiffer(item->text.c_str(), text)) return false;
    item->text = text;
    remeasure(item);
    return true;
}

void IndicatorTextItem_setJustify(IndicatorTextItem* item, int justify) {
    if (!item || item->justify == justify) return;
    item->justify = justify;
    // Justification doesn't alter the size, but rendering has cut width and height to the slot, so
    // the full size must be restored before the next render.
    remeasure(item);
}

void IndicatorTextItem_setFontSize(IndicatorTextItem* item, int fontSize) {
    if (!item || item->fontSize == fontSize) return;
    item->fontSize = fontSize;
    remeasure(item);
}

// Returns true when something was rendered, and false when nothing was dirty or no page could be
// made.
bool IndicatorTextAtlas_update(IndicatorTextAtlas* atlas) {
    int dirty = 0;
    for (const IndicatorTextItem& item : atlas->items)
        if (item.owner && item.dirty) ++dirty;
    const bool all = atlas->page == nullptr;
    if (!all && dirty == 0) return false;
    if (all && !layOut(atlas)) return false;
    // Only the slots rendered again go to the device (the part of the page they may touch).
    int left = atlas->pageWidth, top = atlas->pageHeight, right = 0, bottom = 0;
    for (IndicatorTextItem& item : atlas->items) {
        if (!item.owner || !(all || item.dirty)) continue;
        left = std::min(left, item.x);
        top = std::min(top, item.y);
        right = std::max(right, std::min(item.x + item.slotWidth, atlas->pageWidth));
        bottom = std::max(bottom, std::min(item.y + std::max(item.height, item.slotHeight),
                                           atlas->pageHeight));
        // Must follow the rectangle's update, because rendering shrinks item->height and the rows
        // it clears would no longer be counted.
        renderItem(atlas, &item);
    }
    if (atlas->texture) {
        // A new page is sent whole. Otherwise one rectangle around the changed slots goes: 40 by
        // 20 at (1, 1) and 50 by 20 at (60, 1) give 1 to 110 by 1 to 21. An empty rectangle is not
        // sent.
        if (all)
            atlas->texture->Refresh();
        else if (left < right && top < bottom)
            atlas->texture->RefreshRect(left, top, right, bottom);
    }
    return true;
}

// Returns null when the page could not be created.
ShapeRecord* IndicatorTextAtlas_getTexture(IndicatorTextAtlas* atlas) {
    IndicatorTextAtlas_update(atlas);
    return atlas->page;
}
