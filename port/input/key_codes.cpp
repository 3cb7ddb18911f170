/*
 * Translates between USB key usages, set-1 scan codes, virtual keys and typed characters through
 * two constant tables. Letters are computed from their place in the alphabet plus a 26-entry scan
 * table; other keys come from a linear search of the row table. Both directions read the same
 * tables, so a changed scan code takes effect in fromUsage and usageOfScan together. Nothing here
 * is mutable, so calls need no order, and an unknown key gives zeros.
 */
#include "port/input/key_codes.h"

namespace key_codes_detail {

struct Row {
    uint8_t usage;
    uint8_t scan;
    // Left and right modifiers share a value here (both control keys are 0x11), so only the scan
    // code tells them apart: 0x1D left, 0x9D right.
    uint8_t vk;
    // 0 in both character fields means that the key types nothing.
    char plain;
    char shifted;
};

// US layout. Usages 4-29 are the letters a-z (handled apart).
constexpr Row kRows[] = {
    {30, 0x02, '1', '1', '!'},  {31, 0x03, '2', '2', '@'},    {32, 0x04, '3', '3', '#'},
    {33, 0x05, '4', '4', '$'},  {34, 0x06, '5', '5', '%'},    {35, 0x07, '6', '6', '^'},
    {36, 0x08, '7', '7', '&'},  {37, 0x09, '8', '8', '*'},    {38, 0x0A, '9', '9', '('},
    {39, 0x0B, '0', '0', ')'},  {40, 0x1C, 0x0D, 13, 13},     {41, 0x01, 0x1B, 27, 27},
    {42, 0x0E, 0x08, 8, 8},     {43, 0x0F, 0x09, 9, 9},       {44, 0x39, 0x20, ' ', ' '},
    {45, 0x0C, 0xBD, '-', '_'}, {46, 0x0D, 0xBB, '=', '+'},   {47, 0x1A, 0xDB, '[', '{'},
    {48, 0x1B, 0xDD, ']', '}'}, {49, 0x2B, 0xDC, '\\', '|'},  {50, 0x2B, 0xDC, '\\', '|'},
    {51, 0x27, 0xBA, ';', ':'}, {52, 0x28, 0xDE, '\'', '"'},  {53, 0x29, 0xC0, '`', '~'},
    {54, 0x33, 0xBC, ',', '<'}, {55, 0x34, 0xBE, '.', '>'},   {56, 0x35, 0xBF, '/', '?'},
    {57, 0x3A, 0x14, 0, 0},     {58, 0x3B, 0x70, 0, 0},       {59, 0x3C, 0x71, 0, 0},
    {60, 0x3D, 0x72, 0, 0},     {61, 0x3E, 0x73, 0, 0},       {62, 0x3F, 0x74, 0, 0},
    {63, 0x40, 0x75, 0, 0},     {64, 0x41, 0x76, 0, 0},       {65, 0x42, 0x77, 0, 0},
    {66, 0x43, 0x78, 0, 0},     {67, 0x44, 0x79, 0, 0},       {68, 0x57, 0x7A, 0, 0},
    {69, 0x58, 0x7B, 0, 0},     {70, 0xB7, 0x2C, 0, 0},       {71, 0x46, 0x91, 0, 0},
    {72, 0xC5, 0x13, 0, 0},     {73, 0xD2, 0x2D, 0, 0},       {74, 0xC7, 0x24, 0, 0},
    {75, 0xC9, 0x21, 0, 0},     {76, 0xD3, 0x2E, 0, 0},       {77, 0xCF, 0x23, 0, 0},
    {78, 0xD1, 0x22, 0, 0},     {79, 0xCD, 0x27, 0, 0},       {80, 0xCB, 0x25, 0, 0},
    {81, 0xD0, 0x28, 0, 0},     {82, 0xC8, 0x26, 0, 0},       {83, 0x45, 0x90, 0, 0},
    {84, 0xB5, 0x6F, '/', '/'}, {85, 0x37, 0x6A, '*', '*'},   {86, 0x4A, 0x6D, '-', '-'},
    {87, 0x4E, 0x6B, '+', '+'}, {88, 0x9C, 0x0D, 13, 13},     {89, 0x4F, 0x61, 0, 0},
    {90, 0x50, 0x62, 0, 0},     {91, 0x51, 0x63, 0, 0},       {92, 0x4B, 0x64, 0, 0},
    {93, 0x4C, 0x65, 0, 0},     {94, 0x4D, 0x66, 0, 0},       {95, 0x47, 0x67, 0, 0},
    {96, 0x48, 0x68, 0, 0},     {97, 0x49, 0x69, 0, 0},       {98, 0x52, 0x60, 0, 0},
    {99, 0x53, 0x6E, '.', '.'}, {100, 0x56, 0xE2, '\\', '|'}, {101, 0xDD, 0x5D, 0, 0},
    {224, 0x1D, 0x11, 0, 0},    {225, 0x2A, 0x10, 0, 0},      {226, 0x38, 0x12, 0, 0},
    {227, 0xDB, 0x5B, 0, 0},    {228, 0x9D, 0x11, 0, 0},      {229, 0x36, 0x10, 0, 0},
    {230, 0xB8, 0x12, 0, 0},    {231, 0xDC, 0x5C, 0, 0},
};

// Set-1 codes of the letters a-z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Returns the first row with this usage, or null. Letters have no row, so callers test for the
// letter range first.
const Row* find(int usage) {
    for (const Row& row : kRows)
        if (row.usage == usage) return &row;
    return nullptr;
}

} // namespace key_codes_detail

namespace port::keys {

// Usage 6 is two past USAGE_A, so it gives scan 0x2E and virtual key 'A' + 2, which is 'C'.
KeyCodes fromUsage(int usage) {
    using namespace key_codes_detail;
    if (usage >= USAGE_A && usage <= USAGE_Z)
        return {kLetterScan[usage - USAGE_A], uint8_t('A' + usage - USAGE_A)};
    const Row* row = find(usage);
    return row ? KeyCodes{row->scan, row->vk} : KeyCodes{0, 0};
}

int usageOfScan(int scan) {
    using namespace key_codes_detail;
    // 0 marks an unmapped key, so it is turned away before the search, as is anything beyond a
    // byte.
    if (scan <= 0 || scan > 255) return 0;
    for (int i = 0; i < 26; ++i)
        if (kLetterScan[i] == scan) return USAGE_A + i;
    // Usages 49 and 50 share scan 0x2B, and the earlier row wins: 50 maps to 0x2B, but 0x2B maps
    // back to 49.
    for (const Row& row : kRows)
        if (row.scan == scan) return row.usage;
    return 0;
}

int typedChar(int usage, bool shift, bool capsLock, bool control) {
    using namespace key_codes_detail;
    if (usage >= USAGE_A && usage <= USAGE_Z) {
        if (control) return usage - USAGE_A + 1; // Ctrl+A..Z give 1..26
        // With shift and caps lock both on the two cancel out, so usage 4 types 'a'.
        const bool upper = shift != capsLock;
        return (upper ? 'A' : 'a') + usage - USAGE_A;
    }
    const Row* row = find(usage);
    if (!row) return 0;
    return uint8_t(shift ? row->shifted : row->plain);
}

} // namespace port::keys
