// The record a text field hands to the host to have its text laid out and rendered ("in"
// fields set by the runtime, "out" fields by the host), and the field's change flags.
#pragma once
#include <cstdint>

struct VexTextLayoutRequest {
    const char* font = nullptr; // the font's name, or null
    float bounds[4] = {};       // left, top, right, bottom (in and out)
    int32_t alignment = 0;      // 0 left, 1 right, 2 centre
    int32_t autosize = 3;       // 0 left, 1 right, 2 centre, 3 none
    int32_t lineCount = 1;      // out: the maximum scroll
    int32_t multiline = 0;
    int32_t wordWrap = 0;
    uint32_t textColour = 0xFF000000u; // ARGB
    uint32_t backgroundColour = 0xFFFFFFFFu;
    uint32_t borderColour = 0xFF000000u;
    int32_t backgroundOn = 0;
    int32_t borderOn = 0;
    float textWidth = 0, textHeight = 0; // out
    float fontHeight = 12;
    int32_t scroll = 1; // first visible line, from 1 (in and out)
    const char* text = "";
    uint32_t changeFlags = 0;
    void* previous = nullptr; // the field's current rendering
};

namespace VexTextChange {
constexpr uint32_t kUpToDate = 0x0001, kText = 0x0002, kLayoutDue = 0x0004, kAutosizeNew = 0x0008,
                   kAutosize = 0x0010, kBackground = 0x0020, kBackgroundColour = 0x0040,
                   kBorder = 0x0080, kBorderColour = 0x0100, kVariable = 0x0200,
                   kTextColour = 0x0400, kWordWrap = 0x1000, kHeight = 0x2000, kWidth = 0x4000,
                   kFont = 0x8000, kSize = 0x10000, kAlignment = 0x20000;
// A change that needs a new texture: the old one is released and a new one made.
constexpr uint32_t kNewTexture = kText | kLayoutDue | kTextColour;
constexpr uint32_t kNew = kText | kLayoutDue;
} // namespace VexTextChange
