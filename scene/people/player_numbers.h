// Jersey and shorts numbers: the ten digits of each kit's number texture cut into shapes of their
// own, and a player's number drawn from them into the overlay canvas through the layout of his
// kit: three rectangles, tens and units of a two-digit number and the one digit of a single one.
// The jersey layout is fixed; the shorts layout comes from a small shape file per hotspot.
#pragma once
#include <cstddef>
#include <cstdint>

struct ShapeRecord;
struct SGRObject;
struct TexturePage;
struct WVPlayer;

enum NumberStyle : int { NUMBER_JERSEY = 0, NUMBER_SHORTS = 1 };
enum NumberStatus : int { NUMBER_READY = 0, NUMBER_REQUESTED = 1, NUMBER_NONE = 2 };

struct NumberRect {
    int x, y, width, height;
};
struct NumberLayout {
    int status;
    NumberRect rect[3]; // tens, units, single digit
};
struct NumberDigits {
    int status;
    int users;
    ShapeRecord* shape[10];
};

void NUMBERS_create();
void NUMBERS_destroy();
const NumberLayout& NUMBERS_layout(int style, int kit);
const NumberDigits& NUMBERS_digits(int style, int kit);

// For each person record (or one), by its kit: the shorts layout requested when the kit shows
// shorts numbers, the fixed jersey layout when it shows jersey numbers.
void NUMBERS_prepareLayouts();
void NUMBERS_prepareLayoutFor(int index);
// The shorts layout file "hotspotshortnumber%d.fsh" of a kit arrived (null or empty: missing, the
// layout stays unavailable); its first three shapes' positions and sizes are the rectangles.
void NUMBERS_onShortsLayout(int kit, const void* data, size_t size);

// Cuts the ten digits ('Jnu0'.. or 'Snu0'..) out of a number page, or counts one more user when
// the kit's digits exist. A page without the regions leaves the style without digits.
void NUMBERS_prepareDigitsFromPage(TexturePage* page, const WVPlayer* record, int style);
// The same with the model's texture set that holds 'JNum' or 'SNum'.
void NUMBERS_prepareDigits(SGRObject* model, const WVPlayer* record, int style);
void NUMBERS_releaseDigits(const WVPlayer* record, int style);

// Draws the record's number into the overlay canvas; the digits drawn (0 when the kit's digits
// or layout are not ready, or the number has no digits to show: below 0 or above 99).
int NUMBERS_draw(int style, const WVPlayer* record);
