/*
 * Keeps what is needed to put shirt numbers on players: for each style (jersey or shorts) and kit,
 * three rectangles saying where digits go and ten digit shapes cut from a model's texture page.
 * Jersey rectangles are fixed, while shorts rectangles come from a file whose request is answered
 * through a callback. Digits are shared by the people wearing a kit and counted by user, so each
 * successful preparation is to be matched by a release. Drawing puts out nothing until both the
 * layout and the digits of that style and kit are ready. The creator has to be made before layouts
 * or digits can be prepared.
 */
#include "scene/people/player_numbers.h"

#include "platform/error.h"

#include "image/shape.h"
#include "scene/people/player_overlay.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>

namespace player_numbers_detail {

constexpr int kStyles = 2;
constexpr uint32_t kPageIds[kStyles] = {0x4A4E756Du, 0x534E756Du};  // 'JNum', 'SNum'
// The digit is added to the base id, so 7 on the jersey is looked up as 0x4A6E7537, 'Jnu7'. Both
// tables are indexed by style and must keep the same order.
constexpr uint32_t kDigitIds[kStyles] = {0x4A6E7530u, 0x536E7530u}; // 'Jnu0', 'Snu0'
// The jersey grid is 64 by 64: tens, units, and a single digit centred.
constexpr NumberRect kJerseyRects[3] = {{0, 0, 32, 64}, {32, 0, 32, 64}, {16, 0, 32, 64}};

struct Creator {
    bool made = false;
    NumberLayout layouts[kStyles][WV_KIT_COUNT];
    NumberDigits digits[kStyles][WV_KIT_COUNT];
};
Creator gNumbers;
// Handed out by reference for an invalid style or kit, so callers can read the status without a
// null check.
const NumberLayout kNoLayout{NUMBER_NONE, {}};
const NumberDigits kNoDigits{NUMBER_NONE, 0, {}};

bool validKit(int kit) {
    return kit >= 0 && kit < WV_KIT_COUNT;
}
bool validStyle(int style) {
    return style == NUMBER_JERSEY || style == NUMBER_SHORTS;
}

// Overwrites the shape pointers without freeing them, so any digits held must have gone through
// freeDigits first.
void resetCreator() {
    for (auto& style : gNumbers.layouts)
        for (NumberLayout& l : style)
            l = NumberLayout{NUMBER_NONE, {}};
    for (auto& style : gNumbers.digits)
        for (NumberDigits& d : style)
            d = NumberDigits{NUMBER_NONE, 0, {}};
}

void freeDigits(NumberDigits& d) {
    // Taken by reference so that each slot is cleared as it is freed. Null slots are skipped,
    // which lets this clean up a set that was only partly cut.
    for (ShapeRecord*& s : d.shape) {
        if (s) SHAPE_free(s);
        s = nullptr;
    }
    d.status = NUMBER_NONE;
    d.users = 0;
}

// A digit: a shape of the page's pixel type holding the region's pixels (the page's palette
// copied with it); the rest is the clear value.
ShapeRecord* cutDigit(const ShapeRecord* page, int x, int y, int w, int h) {
    const int bits = SHAPE_getBitsPerPixel(page);
    const ShapeRecord* palette = SHAPE_findPalette(page);
    if (palette) {
        // Palettised rows must hold whole bytes of pixels.
        const int step = bits == 4 ? 4 : 2;
        // Rounds the width down: 30 pixels at 4 bits become 28, and 31 at 8 bits become 30. A
        // region narrower than one step ends at 0 and is refused below.
        w -= w % step;
    }
    if (w <= 0 || h <= 0) return nullptr;
    const int paletteBits = palette ? SHAPE_getBitsPerPixel(palette) : 0;
    ShapeRecord* s = SHAPE_create(w, h, bits, paletteBits, 0, 0, 0, 0);
    if (!s) return nullptr;
    SHAPE_setType(s, SHAPE_type(page));
    ShapeRecord* ownPalette = SHAPE_findPalette(s);
    if (palette && ownPalette && SHAPE_width(ownPalette) == SHAPE_width(palette)) {
        // The first 16 bytes of each record stay out of the copy, so the new palette keeps its own
        // header. The length is the smaller of the two records, so neither is overrun.
        const size_t bytes = SHAPE_recordSize(palette) - 16;
        std::memcpy(
            SHAPE_bytes(ownPalette) + 16, SHAPE_bytes(const_cast<ShapeRecord*>(palette)) + 16,
            bytes < SHAPE_recordSize(ownPalette) - 16 ? bytes : SHAPE_recordSize(ownPalette) - 16);
    }
    const uint32_t clear = PLAYERTEX_clearValue(s);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // A region may reach past the page's right or bottom edge; those pixels take the clear
            // value instead of being read.
            const bool inside = x + col < SHAPE_width(page) && y + row < SHAPE_height(page);
            SHAPE_setPixel(s, col, row, 0,
                           inside ? SHAPE_getPixel(page, x + col, y + row, 0) : clear);
        }
    return s;
}

} // namespace player_numbers_detail

using namespace player_numbers_detail;

void NUMBERS_create() {
    NUMBERS_destroy();
    resetCreator();
    gNumbers.made = true;
}

void NUMBERS_destroy() {
    // The shapes are freed before the reset wipes the pointers to them.
    for (auto& style : gNumbers.digits)
        for (NumberDigits& d : style)
            freeDigits(d);
    resetCreator();
    gNumbers.made = false;
}

// The reference points into the shared table, so the status seen through it changes when a
// requested file arrives.
const NumberLayout& NUMBERS_layout(int style, int kit) {
    return validStyle(style) && validKit(kit) ? gNumbers.layouts[style][kit] : kNoLayout;
}

const NumberDigits& NUMBERS_digits(int style, int kit) {
    return validStyle(style) && validKit(kit) ? gNumbers.digits[style][kit] : kNoDigits;
}

namespace player_numbers_detail {
// The hotspot files already named as missing or damaged: each is said once a run.
uint64_t gReportedHotspots = 0;

void onShortsFile(void* data, int size, int, void* user) {
    const int kit = int(reinterpret_cast<intptr_t>(user));
    // The rectangles are copied out of the file during this call, which is why the data can be
    // released at the end.
    NUMBERS_onShortsLayout(kit, data, data && size > 0 ? size_t(size) : 0);
    if (validKit(kit) && gNumbers.layouts[NUMBER_SHORTS][kit].status == NUMBER_NONE &&
        SettingsDatabase::Instance().GetInt("USER_DEFINED_PLAYERS_OFF") != 1) {
        const int hotspot = gWVWorld.kit[kit].nShortsNumberHotspot;
        // One bit for each hotspot number from 0 to 63: number 5 owns the value 32. Kits that
        // share a damaged file thus give one message between them.
        const uint64_t bit = hotspot >= 0 && hotspot < 64 ? uint64_t(1) << hotspot : 0;
        if (!(gReportedHotspots & bit)) {
            gReportedHotspots |= bit;
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "NUMBERS - hotspotshortnumber%d.fsh %s: the shorts carry no number.\n",
                          hotspot, data && size > 0 ? "is damaged" : "cannot be read");
        }
    }
    if (data) SGSM_getFileSource()->release(data);
}
} // namespace player_numbers_detail

void NUMBERS_prepareLayoutFor(int index) {
    if (!gNumbers.made || index < 0 || index >= kWVPersonCount) return;
    const int kit = gWVWorld.player[index].nKitIndex;
    if (!validKit(kit)) return;
    const WVKit& k = gWVWorld.kit[kit];
    NumberLayout& shorts = gNumbers.layouts[NUMBER_SHORTS][kit];
    // The status check keeps several people in the same kit from requesting the file more than
    // once.
    if (k.shortsNumberColorID != 0 && k.nShortsNumberHotspot > 0 && shorts.status == NUMBER_NONE) {
        // Set before the request goes out, so that a callback running inside the request would not
        // have its result overwritten. If the request is refused, the status returns to
        // NUMBER_NONE and a later call can try again.
        shorts.status = NUMBER_REQUESTED;
        char name[48];
        std::snprintf(name, sizeof name, "hotspotshortnumber%d.fsh", k.nShortsNumberHotspot);
        const SGSMFileSource* source = SGSM_getFileSource();
        if (!source || !source->request ||
            !source->request("Effects", name, 256, &onShortsFile,
                             reinterpret_cast<void*>(intptr_t(kit))))
            shorts.status = NUMBER_NONE;
    }
    if (k.jerseyNumberColorID != 0) {
        NumberLayout& jersey = gNumbers.layouts[NUMBER_JERSEY][kit];
        // The jersey needs no file and is ready at once; repeating this for the next wearer writes
        // the same values.
        jersey.status = NUMBER_READY;
        std::memcpy(jersey.rect, kJerseyRects, sizeof jersey.rect);
    }
}

void NUMBERS_prepareLayouts() {
    for (int i = 0; i < kWVPersonCount; ++i)
        NUMBERS_prepareLayoutFor(i);
}

void NUMBERS_onShortsLayout(int kit, const void* data, size_t size) {
    if (!validKit(kit)) return;
    NumberLayout& l = gNumbers.layouts[NUMBER_SHORTS][kit];
    if (SettingsDatabase::Instance().GetInt("USER_DEFINED_PLAYERS_OFF") == 1) return;
    char error[96];
    // The file is checked before any entry is read, and it must hold at least three: tens, units
    // and the single digit, in the order the drawing uses.
    if (!data || size == 0 || !SHAPE_checkFsh(data, size, error, sizeof error) ||
        SHAPE_getFshCount(data) < 3) {
        l.status = NUMBER_NONE;
        return;
    }
    void* file = const_cast<void*>(data);
    for (int i = 0; i < 3; ++i) {
        const ShapeRecord* s = SHAPE_getFshEntry(file, i);
        const uint32_t flags = SHAPE_flags(s);
        // Positions are 12-bit signed fields.
        const auto signed12 = [](uint32_t v) {
            // Values from 0x800 up are negative: 0xFF0 is 4080 - 4096 = -16, while 0x020 stays 32.
            return int(v & 0x800 ? int(v & 0xFFF) - 4096 : int(v & 0xFFF));
        };
        // The low 12 bits of the flags give x and the 12 bits from bit 16 give y; the size is that
        // of the entry's shape.
        l.rect[i] = {signed12(flags), signed12(flags >> 16), SHAPE_width(s), SHAPE_height(s)};
    }
    l.status = NUMBER_READY;
}

void NUMBERS_prepareDigitsFromPage(TexturePage* page, const WVPlayer* record, int style) {
    if (!gNumbers.made || !record || !validStyle(style) || !validKit(record->nKitIndex)) return;
    NumberDigits& d = gNumbers.digits[style][record->nKitIndex];
    // The first wearer of a kit has the digits cut; later ones only add to the count and need no
    // page.
    if (d.status != NUMBER_NONE) {
        ++d.users;
        return;
    }
    if (!page || !page->shape) return;
    for (int digit = 0; digit < 10; ++digit) {
        int x = 0, y = 0, w = 0, h = 0;
        if (!SGSM_findShapeRegion(page, kDigitIds[style] + uint32_t(digit), &x, &y, &w, &h) ||
            !(d.shape[digit] = cutDigit(page->shape, x, y, w, h))) {
            // It is all ten digits or none: if digit 6 fails, 0 to 5 are freed and the status
            // stays NUMBER_NONE, so another call can start over.
            freeDigits(d);
            return;
        }
    }
    d.status = NUMBER_READY;
    d.users = 1;
}

// Finds the page for the style among the model's texture sets, then leaves the cutting and
// counting to NUMBERS_prepareDigitsFromPage.
void NUMBERS_prepareDigits(SGRObject* model, const WVPlayer* record, int style) {
    if (!validStyle(style)) return;
    TextureGroup* set = SGR_findTextureSetWithPage(model, kPageIds[style]);
    TexturePage* page = set ? SGSM_findPageById(set, kPageIds[style]) : nullptr;
    const int kit = record ? record->nKitIndex : -1;
    // Digits that exist count a user without a page; without either there is nothing to cut.
    if (!page && NUMBERS_digits(style, kit).status == NUMBER_NONE) return;
    NUMBERS_prepareDigitsFromPage(page, record, style);
}

void NUMBERS_releaseDigits(const WVPlayer* record, int style) {
    if (!record || !validStyle(style) || !validKit(record->nKitIndex)) return;
    // The kit is read from the record as it is now, so release before changing nKitIndex;
    // otherwise the count of another kit goes down.
    NumberDigits& d = gNumbers.digits[style][record->nKitIndex];
    if (d.status != NUMBER_READY) return;
    // The shapes go with the last user, after which the next preparation cuts them afresh.
    if (--d.users <= 0) freeDigits(d);
}

// Returns how many digits were drawn, with 0 when the layout or the digits are not ready.
int NUMBERS_draw(int style, const WVPlayer* record) {
    if (!record || !validStyle(style) || !validKit(record->nKitIndex)) return 0;
    const NumberDigits& d = gNumbers.digits[style][record->nKitIndex];
    const NumberLayout& l = gNumbers.layouts[style][record->nKitIndex];
    if (d.status != NUMBER_READY || l.status != NUMBER_READY) return 0;
    const int n = record->nJerseyNumber;
    // Two digits are all a shirt has room for: a number the digits cannot show is left off
    // rather than drawn with a tens digit past 9.
    if (n < 0 || n > 99) return 0;
    const auto put = [&](int digit, const NumberRect& r) {
        if (style == NUMBER_JERSEY)
            PLAYERTEX_drawBackAndFront(d.shape[digit], r.x, r.y, r.width, r.height);
        else
            PLAYERTEX_drawShorts(d.shape[digit], r.x, r.y, r.width, r.height);
    };
    // Number 23 puts 2 in the tens rectangle and 3 in the units one. Number 7 goes into the third
    // rectangle, which on the jersey starts at x = 16 and so sits in the middle of the 64 pixels;
    // 0 is drawn the same way.
    if (n >= 10) {
        put(n / 10, l.rect[0]);
        put(n % 10, l.rect[1]);
        return 2;
    }
    put(n, l.rect[2]);
    return 1;
}
