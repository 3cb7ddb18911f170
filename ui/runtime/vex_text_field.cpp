/*
 * Keeps the state of edit-text instances and moves it between scripts, bound variables and the
 * host that renders text. TfState builds a field's state on first use from its definition and
 * binds it to its variable, while fields created by script carry their own settings. Script writes
 * change the state and record change bits in its flags. LayoutTextField turns the state into a
 * request, stores the returned rendering and measurements, and marks the field up to date. Reads
 * of measured members lay out first when kLayoutDue is set, and drawing lays out for any pending
 * change.
 */
#include "ui/runtime/vex_text_field.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_image.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_text_request.h"
#include "ui/values/vex_class_records.h"
#include "ui/values/vex_host.h"
#include "ui/values/vex_object.h"

#include <cstring>
#include <new>

// The state of one edit-text instance.
struct VexTextField {
    // The text as last set or read from the variable; the variable may have changed since, until
    // RefreshFromVariable runs.
    QVStringC text;
    // Path of the bound variable, looked up from the field's timeline. Empty means unbound, and a
    // leading "$" means the name itself is the text.
    QVStringC variable;
    // VexTextChange bits gathered since the last layout. kUpToDate stands for no pending change,
    // and LayoutTextField passes the bits to the host before resetting them.
    uint32_t flags = VexTextChange::kNew;
    // Null when no rendering is held, kEmpty when the text was laid out as empty, otherwise a
    // handle from the host's CreateTextRendering that must go back through ReleaseTextRendering.
    void* rendering = nullptr;
    // Left, top, right, bottom: the width is bounds[2] - bounds[0] and the height bounds[3] -
    // bounds[1].
    float bounds[4] = {};
    // 0 is left, 1 right, 2 centre, the codes of ParseAlign and AlignText.
    int32_t alignment = 0;
    // Uses the alignment codes to say which part of the box stays put when the width follows the
    // text; 3 turns autosizing off.
    int32_t autosize = 3;
    uint32_t textColour = 0xFF000000u;
    // Script writes to the colours force the top byte to 0xFF, and script reads return the low 24
    // bits alone.
    uint32_t backgroundColour = 0xFFFFFFFFu;
    uint32_t borderColour = 0xFF000000u;
    bool background = false;
    bool border = false;
    float fontHeight = 12;
    // Counted from 1. Script writes and layout keep it from exceeding maxScroll, which itself is
    // at least 1.
    int32_t scroll = 1;
    int32_t maxScroll = 1;
    float textWidth = 0, textHeight = 0;
    // A field made by createTextField has no definition in the image: its settings are kept
    // here.
    bool ownDefinition = false;
    // TfWord answers from these instead of the definition record while ownDefinition is set.
    uint32_t ownMultiline = 0, ownWordWrap = 0;
    VexCharacterRef ownFont;
    // The format override (setTextFormat).
    bool hasFormat = false;
    QVStringC formatFont;
    // -1 here and in formatColour, and 3 in formatAlign, mean that the format leaves that setting
    // alone.
    float formatSize = -1;
    int32_t formatColour = -1;
    int32_t formatAlign = 3;
};

namespace {

// Stands for the rendering of an empty text: nothing to draw, nothing to release.
char g_tfEmptyPlaceholder;
// Its address differs from null, so an empty text counts as laid out. It must never reach the
// host, which is why releasing, drawing and the request's previous handle test for it.
void* const kEmpty = &g_tfEmptyPlaceholder;

// Edit-text definition record.
constexpr uint32_t kBoundsAt = 8, kFontAt = 24, kAlignAt = 28, kColourAt = 32, kFontHeightAt = 36,
                   kMultilineAt = 44, kWordWrapAt = 48, kTextAt = 52, kVariableAt = 56;

// The values are the positions in TfMember's name table plus one, so both lists must change
// together. The three methods stay last because VexTextField_set refuses everything from
// kGetNewTextFormat on.
enum Member : int {
    kAutoSize = 1,
    kBackground,
    kBackgroundColour,
    kBorder,
    kBorderColour,
    kHScroll,
    kLength,
    kMaxChars,
    kMaxScroll,
    kMultiline,
    kScroll,
    kText,
    kTextColour,
    kTextHeight,
    kTextWidth,
    kType,
    kVariable,
    kWordWrap,
    kHeight,
    kWidth,
    kGetNewTextFormat,
    kSetTextFormat,
    kGetTextFormat,
};

// Returns the Member value for a script name, or 0 when it is not one. The match is
// case-sensitive: "maxscroll" is found and "maxScroll" is not.
int TfMember(const QVStringC& name) {
    static const char* const kNames[] = {
        "autoSize",  "background", "backgroundColor",  "border",        "borderColor",  "hscroll",
        "length",    "maxChars",   "maxscroll",        "multiline",     "scroll",       "text",
        "textColor", "textHeight", "textWidth",        "type",          "variable",     "wordWrap",
        "_height",   "_width",     "getNewTextFormat", "setTextFormat", "getTextFormat"};
    const size_t n = name.Size();
    // The shortest names ("text", "type") have 4 characters and the longest ("getNewTextFormat")
    // has 16, so other lengths skip the comparisons. A longer or shorter new name needs these
    // limits changed.
    if (n < 4 || n > 16) return 0;
    for (int i = 0; i < int(sizeof kNames / sizeof kNames[0]); ++i)
        if (std::strcmp(name.c_str(), kNames[i]) == 0) return i + 1;
    return 0;
}

// Points into the instance's own reference rather than to a copy, and is null when the field has
// no definition.
const VexCharacterRef* TfDefinition(VexCIH* field) {
    const VexCharacterRef& def = field->Definition();
    return def ? &def : nullptr;
}

// Reads one word of the field's definition at a byte offset within the record. A script-created
// field answers for multiline, word wrap and font from its state and gives 0 for other offsets.
uint32_t TfWord(VexCIH* field, uint32_t at) {
    const VexTextField* state = field->TextField();
    if (state && state->ownDefinition) {
        if (at == kMultilineAt) return state->ownMultiline;
        if (at == kWordWrapAt) return state->ownWordWrap;
        // All bits set reads as -1 once cast to int32_t, the same "no font" value that TfFontName
        // tests for.
        if (at == kFontAt) return state->ownFont ? uint32_t(state->ownFont.index) : 0xFFFFFFFFu;
        return 0;
    }
    const VexCharacterRef* def = TfDefinition(field);
    return def ? def->movie->Word(def->offset + at) : 0;
}

// The word at this place is itself an offset of the text in the movie; 0 means no text and gives
// an empty string, never null.
const char* TfDefinitionText(VexCIH* field, uint32_t at) {
    const VexCharacterRef* def = TfDefinition(field);
    if (!def) return "";
    const uint32_t offset = def->movie->Word(def->offset + at);
    return offset ? def->movie->Text(offset) : "";
}

// The nearest sprite or movie among the field and its ancestors.
VexCIH* TfTimeline(VexCIH* field) {
    for (VexCIH* p = field; p; p = p->Parent())
        if (p->IsTimeline()) return p;
    return nullptr;
}

QVStringC TfString(VexValue* value) {
    QVStringC s;
    VexValue::ToString(value, s);
    return s;
}

// A string is true when it is not empty, so "false" and "0" both count as true. Other values are
// true when their number is not zero, and null is false.
bool TfBool(VexValue* value) {
    if (!value) return false;
    if (value->isBoolean()) return static_cast<VexBoolean*>(value)->GetBool();
    if (value->isString()) return TfString(value).Size() > 0;
    return VexValue::ToFloat(value) != 0.0f;
}

VexValue* TfVariableValue(VexCIH* timeline, const QVStringC& name) {
    return VexVariables::LookupVariablePath(timeline, timeline, name, false);
}

// Callers first make sure that the variable name is neither empty nor a "$" name, since the path
// is used here unchecked.
void TfSetVariable(VexCIH* field, VexTextField* state, const QVStringC& text) {
    VexCIH* timeline = TfTimeline(field);
    VexString* value = VexString::Create(text);
    if (timeline && value)
        VexVariables::AssignVariablePath(timeline, timeline, state->variable, value, false, false);
}

// Gives field and variable the same starting value. With the variable "score" holding 12 the text
// becomes "12"; if "score" is undefined, the definition's text goes into both the field and the
// variable.
void BindVariable(VexCIH* field, VexTextField* state) {
    if (state->variable.Size() == 0) return;
    // A "$" name is no variable: the field shows the name, which the host resolves (a text id).
    if (state->variable[0] == '$') {
        state->text = state->variable;
        return;
    }
    VexCIH* timeline = TfTimeline(field);
    if (!timeline) return;
    VexValue* value = TfVariableValue(timeline, state->variable);
    if (value && !value->isUndefined()) {
        state->text = TfString(value);
        return;
    }
    state->text = QVStringC(TfDefinitionText(field, kTextAt));
    TfSetVariable(field, state, state->text);
}

// Pulls the variable's present value into the text, using the definition's text while it is
// undefined. Unlike BindVariable it never writes the variable.
void RefreshFromVariable(VexCIH* field, VexTextField* state) {
    if (state->variable.Size() == 0 || state->variable[0] == '$') return;
    VexCIH* timeline = TfTimeline(field);
    if (!timeline) return;
    VexValue* value = TfVariableValue(timeline, state->variable);
    const QVStringC text = value && !value->isUndefined()
                               ? TfString(value)
                               : QVStringC(TfDefinitionText(field, kTextAt));
    // Equal text leaves the flags alone; otherwise a bound field would be laid out again at each
    // draw.
    if (std::strcmp(text.c_str(), state->text.c_str()) != 0) {
        state->text = text;
        state->flags = (state->flags & ~VexTextChange::kUpToDate) | VexTextChange::kText;
    }
}

// Returns the field's state, creating it on first call. Null comes back for a null instance, one
// that is not edit text, or a failed allocation, so callers test the result.
VexTextField* TfState(VexCIH* field) {
    if (!field || field->Kind() != VexInstanceKind::kEditText) return nullptr;
    // A reference to the instance's slot: the assignment below stores the new state in the
    // instance before BindVariable runs, so a nested call finds it instead of making a second one.
    VexTextField*& state = field->TextField();
    if (state) return state;
    void* block = VexHost_allocate(sizeof(VexTextField));
    if (!block) return nullptr;
    state = new (block) VexTextField();
    const VexCharacterRef* def = TfDefinition(field);
    if (def) {
        // Four floats in a row, at record offsets 8, 12, 16 and 20, just before the font index at
        // 24.
        for (uint32_t k = 0; k < 4; ++k)
            state->bounds[k] = def->movie->Float(def->offset + kBoundsAt + 4 * k);
        state->alignment = int32_t(TfWord(field, kAlignAt));
        state->textColour = TfWord(field, kColourAt);
        state->fontHeight = def->movie->Float(def->offset + kFontHeightAt);
        state->text = QVStringC(TfDefinitionText(field, kTextAt));
        state->variable = QVStringC(TfDefinitionText(field, kVariableAt));
    }
    BindVariable(field, state);
    return state;
}

// Adds a change bit to those already pending and clears kUpToDate, so the next draw lays out
// again. With layout true, a script read of a measured member such as textWidth also triggers the
// layout.
void Mark(VexTextField* state, uint32_t bit, bool layout) {
    state->flags =
        (state->flags & ~VexTextChange::kUpToDate) | bit | (layout ? VexTextChange::kLayoutDue : 0);
}

// Finds the name of the field's font, or null if there is none. Script-created fields hold the
// font reference itself; others hold a character index that must resolve to a font record in the
// definition's movie.
const char* TfFontName(VexCIH* field) {
    const VexTextField* own = field->TextField();
    if (own && own->ownDefinition) {
        const VexCharacterRef& font = own->ownFont;
        const uint32_t name = font ? font.movie->Word(font.offset + 8) : 0;
        return name ? font.movie->Text(name) : nullptr;
    }
    const int32_t index = int32_t(TfWord(field, kFontAt));
    if (index < 0) return nullptr;
    const VexCharacterRef* def = TfDefinition(field);
    const VexMovieDef* movie = def ? def->movie : nullptr;
    // A field without a definition reads index 0 from TfWord and so passes the test above; this
    // check stops it.
    if (!movie) return nullptr;
    const VexCharacterRef font = movie->Character(index);
    // The index could name another kind of character, whose word at offset 8 would not be a font
    // name.
    if (!font || font.movie->Word(font.offset) != VEX_CHAR_FONT) return nullptr;
    const uint32_t name = font.movie->Word(font.offset + 8);
    return name ? font.movie->Text(name) : nullptr;
}

// Does not clear state->rendering, so the caller must overwrite or drop the handle afterwards to
// avoid releasing it twice.
void ReleaseRendering(VexTextField* state, uint32_t flags) {
    const VexUserFunctions* host = VexHost_table();
    if (state->rendering && state->rendering != kEmpty && host && host->ReleaseTextRendering)
        host->ReleaseTextRendering(state->rendering, flags);
}

// Takes in the variable, handles empty text without the host, and otherwise sends a request and
// copies back the box, line count and text size. The request is passed by address and read again
// after the call, so the host's results arrive in the same structure.
void LayoutTextField(VexCIH* field, VexTextField* state) {
    // Must come before the flag test, because a changed variable clears kUpToDate.
    RefreshFromVariable(field, state);
    if (state->flags & VexTextChange::kUpToDate) return;
    const uint32_t flags = state->flags;
    const bool replaced = (flags & VexTextChange::kNewTexture) != 0;
    // A new texture makes the old rendering useless as a starting point, so it is released here
    // and the request carries no previous handle.
    if (replaced) {
        ReleaseRendering(state, flags);
        if (state->rendering != kEmpty) state->rendering = nullptr;
    }
    if (state->text.Size() == 0) {
        if (state->rendering && state->rendering != kEmpty)
            ReleaseRendering(state, VexTextChange::kNew);
        state->rendering = kEmpty;
        // An autosized empty field shrinks to a box of 4 by 4 units at its top left corner: left
        // 10 and top 20 give right 14 and bottom 24.
        if (state->autosize != 3) {
            state->bounds[2] = state->bounds[0] + 4;
            state->bounds[3] = state->bounds[1] + 4;
        }
        state->textWidth = state->textHeight = 0;
        state->flags = VexTextChange::kUpToDate;
        return;
    }
    VexTextLayoutRequest request;
    request.font = TfFontName(field);
    std::memcpy(request.bounds, state->bounds, sizeof request.bounds);
    request.alignment = state->alignment;
    request.autosize = state->autosize;
    // The low three bytes decide, here and in the script's reads; a value in the top byte alone
    // does not switch the setting on.
    request.multiline = int32_t(TfWord(field, kMultilineAt) & 0xFFFFFF);
    request.wordWrap = int32_t(TfWord(field, kWordWrapAt) & 0xFFFFFF);
    // A colour from setTextFormat wins over textColour while it is set: 0x112233 is sent as
    // 0xFF112233.
    request.textColour = state->hasFormat && state->formatColour != -1
                             ? uint32_t(state->formatColour) | 0xFF000000u
                             : state->textColour;
    request.backgroundColour = state->backgroundColour;
    request.borderColour = state->borderColour;
    request.backgroundOn = state->background;
    request.borderOn = state->border;
    request.fontHeight = state->fontHeight;
    request.scroll = state->scroll;
    request.text = state->text.c_str();
    request.changeFlags = flags;
    // The old handle goes to the host with the request and is overwritten by the result, so this
    // function does not release it after the call.
    request.previous = state->rendering == kEmpty ? nullptr : state->rendering;
    const VexUserFunctions* host = VexHost_table();
    // Taken before state->bounds is overwritten below, as the shift needs both widths.
    const float oldWidth = state->bounds[2] - state->bounds[0];
    state->rendering =
        host && host->CreateTextRendering ? host->CreateTextRendering(&request) : nullptr;
    const float newWidth = request.bounds[2] - request.bounds[0];
    if (state->autosize == 1 || state->autosize == 2) {
        // The field keeps its right edge or its centre where it was.
        const float shift =
            state->autosize == 2 ? -(newWidth - oldWidth) / 2 : -(newWidth - oldWidth);
        if (shift != 0.0f) {
            float* cache = field->PropertyCache();
            if (cache) field->WriteProperty(0, cache[0] + shift, false);
        }
    }
    std::memcpy(state->bounds, request.bounds, sizeof state->bounds);
    // The line count serves as the last scroll position, with 1 as the least even if no lines are
    // reported.
    state->maxScroll = request.lineCount < 1 ? 1 : request.lineCount;
    if (state->scroll > state->maxScroll) state->scroll = state->maxScroll;
    state->textWidth = request.textWidth;
    state->textHeight = request.textHeight;
    // Set even when no rendering came back, so a failed request is not repeated until something
    // changes.
    state->flags = VexTextChange::kUpToDate;
}

// Brings measured values up to date before a script reads them. Changes marked without kLayoutDue,
// such as a background colour, wait for the next draw.
void LayoutIfDue(VexCIH* field, VexTextField* state) {
    if (state->flags & VexTextChange::kLayoutDue) LayoutTextField(field, state);
}

// Shared by autoSize and the format's "align". "true" means left and "false" means none (3); an
// unknown word keeps the current mode.
int32_t ParseAlign(VexValue* value, int32_t current) {
    const QVStringC text = TfString(value);
    const char* t = text.c_str();
    if (!std::strcmp(t, "left") || !std::strcmp(t, "true")) return 0;
    if (!std::strcmp(t, "center")) return 2;
    if (!std::strcmp(t, "right")) return 1;
    if (!std::strcmp(t, "false") || !std::strcmp(t, "none")) return 3;
    return current;
}

// The table follows the alignment codes, so "right" comes before "center". Mode 3 gives null and
// the caller chooses what to return.
VexValue* AlignText(int32_t mode) {
    static const char* const kModes[3] = {"left", "right", "center"};
    return mode >= 0 && mode < 3 ? VexString::Create(QVStringC(kModes[mode])) : nullptr;
}

// Describes the field as it is now, with size and alignment from the state and the format's
// colour, if set, in place of the text colour.
VexValue* MakeFormat(VexCIH* field, VexTextField* state) {
    QVStringC font;
    if (const char* name = TfFontName(field)) font = QVStringC(name);
    int32_t colour = int32_t(state->textColour & 0xFFFFFF);
    if (state->hasFormat && state->formatColour != -1) colour = state->formatColour;
    return VexTextFormat::Create(font, state->fontHeight, colour, state->alignment);
}

// Serves both getTextFormat and getNewTextFormat. It describes the whole field, so a call with
// arguments gets the none value.
VexValue* TfGetTextFormat(VexValue* self, int count) {
    VexCIH* field = self ? self->c_cih(false) : nullptr;
    VexTextField* state = TfState(field);
    if (!state || count > 0) return VexNone::Get();
    VexValue* format = MakeFormat(field, state);
    return format ? format : VexNone::Get();
}

// Applies a TextFormat to the whole field. Up to three arguments are accepted, but the format must
// be the one at stack position 0.
VexValue* TfSetTextFormat(VexValue* self, int count) {
    VexCIH* field = self ? self->c_cih(false) : nullptr;
    VexTextField* state = TfState(field);
    if (!state || count < 1 || count > 3) return VexNone::Get();
    VexValue* argument = VexActionInterpreter::Get()->stackAt(0);
    if (!argument || !argument->kindDefined(VEX_KIND_TEXT_FORMAT)) return VexNone::Get();
    auto* format = static_cast<VexTextFormat*>(argument);
    state->hasFormat = true;
    state->formatFont = format->Font();
    state->formatSize = format->Size();
    state->formatColour = format->Colour();
    state->formatAlign = format->Mode();
    // Size, alignment and colour are applied separately, so a format that sets just one leaves the
    // others as they were. A size of -1 and a mode of 3 count as not set.
    if (format->Size() != -1.0f) {
        state->fontHeight = format->Size();
        Mark(state, VexTextChange::kSize, true);
    }
    if (format->Mode() != 3) {
        state->alignment = format->Mode();
        Mark(state, VexTextChange::kAlignment, true);
    }
    if (format->Colour() != -1) Mark(state, VexTextChange::kTextColour, true);
    return VexNone::Get();
}

const char* const kFormatIgnored[] = {"blockIndent", "bold",    "bullet",     "indent",
                                      "italic",      "leading", "leftMargin", "rightMargin",
                                      "tabStops",    "target",  "underline",  "url"};

bool TfFormatIgnored(const char* name) {
    for (const char* ignored : kFormatIgnored)
        if (std::strcmp(name, ignored) == 0) return true;
    return false;
}

// Null means the name is not a format member, while the none value means it is known but has no
// value, as for an unset colour or an ignored name like "bold".
VexValue* TfFormatLookup(VexValue* self, const QVStringC& name) {
    auto* format = static_cast<VexTextFormat*>(self);
    const char* n = name.c_str();
    if (!std::strcmp(n, "align")) {
        VexValue* text = AlignText(format->Mode());
        return text ? text : VexNone::Get();
    }
    if (!std::strcmp(n, "color"))
        return format->Colour() == -1 ? static_cast<VexValue*>(VexNone::Get())
                                      : VexInteger::Create(format->Colour() & 0xFFFFFF);
    if (!std::strcmp(n, "font")) return VexString::Create(format->Font());
    if (!std::strcmp(n, "size"))
        return format->Size() == -1.0f ? static_cast<VexValue*>(VexNone::Get())
                                       : VexFloat::Create(format->Size());
    return TfFormatIgnored(n) ? VexNone::Get() : nullptr;
}

// Ignored names report success and store nothing; false is returned for an unknown name or a null
// value.
bool TfFormatSet(VexValue* self, const QVStringC& name, VexValue* value) {
    auto* format = static_cast<VexTextFormat*>(self);
    const char* n = name.c_str();
    if (!value) return false;
    if (!std::strcmp(n, "align")) {
        format->SetMode(ParseAlign(value, format->Mode()));
    } else if (!std::strcmp(n, "color")) {
        format->SetColour(VexValue::ToInteger(value));
    } else if (!std::strcmp(n, "font")) {
        format->SetFont(TfString(value));
    } else if (!std::strcmp(n, "size")) {
        format->SetSize(VexValue::ToFloat(value));
    } else {
        return TfFormatIgnored(n);
    }
    return true;
}

} // namespace

void VexTextFormat_installMembers() {
    VexValue_setMemberHooks(VEX_KIND_TEXT_FORMAT, TfFormatLookup, TfFormatSet);
}

// Returns the slot by reference so that the functions here can fill it on creation and null it on
// destruction.
VexTextField*& VexCIH::TextField() {
    return textField_;
}

// Null passes the name on to the instance's other members, while the none value ends the search.
// State is created only for a name that matched.
VexValue* VexTextField_lookup(VexCIH* field, const QVStringC& name) {
    const int member = TfMember(name);
    VexTextField* state = member ? TfState(field) : nullptr;
    if (!state) return nullptr;
    switch (member) {
    case kAutoSize: {
        VexValue* text = AlignText(state->autosize);
        return text ? text : VexString::Create(QVStringC("none"));
    }
    case kBackground:
        return VexBoolean::Create(state->background);
    case kBorder:
        return VexBoolean::Create(state->border);
    case kBackgroundColour:
        return VexInteger::Create(int32_t(state->backgroundColour & 0xFFFFFF));
    case kBorderColour:
        return VexInteger::Create(int32_t(state->borderColour & 0xFFFFFF));
    case kTextColour:
        return VexInteger::Create(int32_t(state->textColour & 0xFFFFFF));
    case kLength:
        return VexInteger::Create(int32_t(state->text.Size()));
    case kMaxScroll:
        // Scroll limits, text size and box size come out of the layout, so a due one has to run
        // before they are read.
        LayoutIfDue(field, state);
        return VexInteger::Create(state->maxScroll);
    case kScroll:
        LayoutIfDue(field, state);
        return VexInteger::Create(state->scroll);
    case kMultiline:
        return VexBoolean::Create((TfWord(field, kMultilineAt) & 0xFFFFFF) != 0);
    case kWordWrap:
        return VexBoolean::Create((TfWord(field, kWordWrapAt) & 0xFFFFFF) != 0);
    case kText:
        // Scripts may have assigned the variable directly since the last draw, so the text is
        // refreshed before it is returned.
        RefreshFromVariable(field, state);
        return VexString::Create(state->text);
    case kTextWidth:
        LayoutIfDue(field, state);
        return VexFloat::Create(state->textWidth);
    case kTextHeight:
        LayoutIfDue(field, state);
        return VexFloat::Create(state->textHeight);
    case kType:
        return VexString::Create(QVStringC("dynamic"));
    case kVariable:
        return state->variable.Size() ? static_cast<VexValue*>(VexString::Create(state->variable))
                                      : VexNone::Get();
    case kHScroll:
    case kMaxChars:
        return VexNone::Get();
    case kWidth:
    case kHeight: {
        LayoutIfDue(field, state);
        const float size = member == kWidth ? state->bounds[2] - state->bounds[0]
                                            : state->bounds[3] - state->bounds[1];
        // A box whose edges are reversed reads as 0 rather than as a negative size.
        return VexFloat::Create(size > 0 ? size : 0);
    }
    case kGetNewTextFormat:
    case kGetTextFormat:
        return VexNativeFunction::Create(TfGetTextFormat);
    case kSetTextFormat:
        return VexNativeFunction::Create(TfSetTextFormat);
    default:
        return nullptr;
    }
}

// Writes to the methods and to length, maxscroll, textWidth and textHeight return false, as do
// unknown names and null values.
bool VexTextField_set(VexCIH* field, const QVStringC& name, VexValue* value) {
    const int member = TfMember(name);
    if (member == 0 || member >= kGetNewTextFormat || !value) return false;
    VexTextField* state = TfState(field);
    if (!state) return false;
    switch (member) {
    case kAutoSize: {
        const int32_t mode = ParseAlign(value, state->autosize);
        if (mode != state->autosize) {
            // Marked before the new mode is stored, because the bit depends on the old one: going
            // from none to left gives kAutosizeNew, from left to right gives kAutosize.
            Mark(state,
                 state->autosize == 3 ? VexTextChange::kAutosizeNew : VexTextChange::kAutosize,
                 true);
            state->autosize = mode;
        }
        return true;
    }
    case kBackground:
        state->background = TfBool(value);
        Mark(state, VexTextChange::kBackground, false);
        return true;
    case kBorder:
        state->border = TfBool(value);
        Mark(state, VexTextChange::kBorder, false);
        return true;
    case kBackgroundColour:
        state->backgroundColour = uint32_t(VexValue::ToInteger(value)) | 0xFF000000u;
        Mark(state, VexTextChange::kBackgroundColour, false);
        return true;
    case kBorderColour:
        state->borderColour = uint32_t(VexValue::ToInteger(value)) | 0xFF000000u;
        Mark(state, VexTextChange::kBorderColour, false);
        return true;
    case kTextColour:
        state->textColour = uint32_t(VexValue::ToInteger(value)) | 0xFF000000u;
        Mark(state, VexTextChange::kTextColour, false);
        return true;
    case kHScroll:
    case kMaxChars:
    case kType:
        // Accepted without being stored, so the write counts as handled.
        return true;
    case kMultiline:
    case kWordWrap: {
        // Written into the definition: every instance of it changes.
        const VexCharacterRef* def = TfDefinition(field);
        const uint32_t on = TfBool(value) ? 1u : 0u;
        if (state->ownDefinition)
            (member == kMultiline ? state->ownMultiline : state->ownWordWrap) = on;
        else if (def)
            def->movie->SetWord(def->offset + (member == kMultiline ? kMultilineAt : kWordWrapAt),
                                on);
        if (member == kWordWrap) Mark(state, VexTextChange::kWordWrap, true);
        return true;
    }
    case kScroll: {
        int32_t scroll = VexValue::ToInteger(value);
        // The upper limit is the one from the last layout. With maxScroll 5, a write of 9 gives 5
        // and a write of 0 gives 1.
        if (scroll > state->maxScroll) scroll = state->maxScroll;
        if (scroll < 1) scroll = 1;
        if (scroll != state->scroll) {
            state->scroll = scroll;
            state->flags = VexTextChange::kVariable | VexTextChange::kLayoutDue;
        }
        return true;
    }
    case kText: {
        const QVStringC text = TfString(value);
        if (std::strcmp(text.c_str(), state->text.c_str()) != 0) {
            state->text = text;
            // The variable has to follow the new text, or the next RefreshFromVariable would bring
            // the old value back.
            if (state->variable.Size() && state->variable[0] != '$')
                TfSetVariable(field, state, text);
            state->flags = VexTextChange::kVariable | VexTextChange::kLayoutDue;
        }
        return true;
    }
    case kVariable: {
        const QVStringC name = TfString(value);
        if (std::strcmp(name.c_str(), state->variable.c_str()) != 0) {
            state->variable = name;
            // Reads the new name from the state, so it must follow the assignment. The text
            // changes at once to the variable's value, or to the definition's text if the variable
            // is undefined.
            BindVariable(field, state);
            Mark(state, VexTextChange::kVariable, true);
        }
        return true;
    }
    case kWidth:
    case kHeight: {
        const float size = VexValue::ToFloat(value);
        // A negative size is ignored, yet the write still counts as handled.
        if (size < 0) return true;
        if (member == kWidth) {
            // The left edge stays and the right one moves: left 2 and a width of 100 give right
            // 102.
            state->bounds[2] = state->bounds[0] + size;
            Mark(state, VexTextChange::kWidth, true);
        } else {
            state->bounds[3] = state->bounds[1] + size;
            Mark(state, VexTextChange::kHeight, true);
        }
        return true;
    }
    default:
        return false;
    }
}

// Implements the call's six arguments: name, depth, x, y, width, height. The none value is
// returned on success and on failure alike, so a script cannot tell them apart from the result.
VexValue* VexTextField_create(VexCIH* clip, int count) {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    if (!clip || count != 6 || !clip->IsTimeline()) return VexNone::Get();
    const QVStringC name = TfString(interp->stackAt(0));
    // Depths given by scripts are shifted by kScriptDepth before they are used in the display
    // list.
    const int depth = VexValue::ToInteger(interp->stackAt(1)) + VexCIH::kScriptDepth;
    const float x = VexValue::ToFloat(interp->stackAt(2)),
                y = VexValue::ToFloat(interp->stackAt(3));
    const float width = VexValue::ToFloat(interp->stackAt(4));
    const float height = VexValue::ToFloat(interp->stackAt(5));
    // Clears that depth before the new field is placed on it.
    VexDisplayList::RemoveAt(clip, depth);
    VexCIH* field = VexDisplayList::Place(clip, depth, name, VexInstanceKind::kEditText);
    if (!field) return VexNone::Get();
    VexTextField* state = field->TextField();
    if (!state) {
        // Built here rather than through TfState, which would read a definition and bind a
        // variable. The same allocator is used because VexTextField_destroy frees both kinds of
        // state.
        void* block = VexHost_allocate(sizeof(VexTextField));
        if (!block) return VexNone::Get();
        state = field->TextField() = new (block) VexTextField();
    }
    state->ownDefinition = true;
    // The font comes from the clip's own movie if it has one, otherwise from the movie holding the
    // clip's definition.
    const VexMovieDef* movie = clip->Movie() ? clip->Movie() : clip->Definition().movie;
    if (movie) state->ownFont = movie->FirstFont();
    // Left and top are 0 in a new state, so width and height serve directly as the right and
    // bottom edges; the position goes into properties 0 and 1 instead.
    state->bounds[2] = width;
    state->bounds[3] = height;
    state->textColour = 0;
    state->flags = VexTextChange::kNew;
    field->WriteProperty(0, x, false);
    field->WriteProperty(1, y, false);
    return VexNone::Get();
}

void VexTextField_bind(VexCIH* field) {
    TfState(field);
}

// Brings the text and the rendering up to date, then draws. Empty text and a host without a draw
// slot draw nothing.
void VexTextField_draw(VexCIH* field, int mode) {
    VexTextField* state = TfState(field);
    if (!state) return;
    // A bound field shows its variable as it is now: the scripts that change a row's value set
    // only the variable.
    RefreshFromVariable(field, state);
    // Any pending change (colours and box settings too) reaches the host before drawing.
    if (!(state->flags & VexTextChange::kUpToDate)) LayoutTextField(field, state);
    const VexUserFunctions* host = VexHost_table();
    if (state->rendering && state->rendering != kEmpty && host && host->DrawTextRendering)
        host->DrawTextRendering(state->rendering, mode);
}

// Does nothing if the field never had a state. The rendering is released first, while its handle
// can still be read from the state.
void VexTextField_destroy(VexCIH* field) {
    VexTextField*& state = field->TextField();
    if (!state) return;
    ReleaseRendering(state, VexTextChange::kNew);
    // The state was built by placement new in host memory, so its destructor is called by hand and
    // the block is freed with the size it was allocated with.
    state->~VexTextField();
    VexHost_freeSized(state, sizeof(VexTextField));
    // Clears the instance's slot through the reference, so a second call finds nothing to free.
    state = nullptr;
}

// Fields without a state are passed over rather than given one, and children that are not live are
// skipped with everything below them.
void ReleaseAllTextRenderings(VexCIH* instance) {
    if (!instance) return;
    for (int i = 0; i < instance->ChildCount(); ++i) {
        VexCIH* child = instance->ChildAt(i);
        if (!child->IsLive()) continue;
        if (child->Kind() == VexInstanceKind::kEditText) {
            VexTextField* state = child->TextField();
            if (state && state->rendering && state->rendering != kEmpty) {
                // The handle is dropped below, so the next layout has no previous rendering and
                // must treat the field as new.
                state->flags = VexTextChange::kNew;
                ReleaseRendering(state, VexTextChange::kText);
                state->rendering = nullptr;
            }
        } else if (child->IsTimeline() || child->Kind() == VexInstanceKind::kButton) {
            ReleaseAllTextRenderings(child);
        }
    }
}

// Points into the field's state, so it is valid only until the text changes or the field is
// destroyed. It does not refresh an existing state from its variable first.
const char* VexTextField_text(VexCIH* field) {
    VexTextField* state = TfState(field);
    return state ? state->text.c_str() : nullptr;
}

// Creates the state if needed, as TfState does; 0 is returned when there is none to read.
uint32_t VexTextField_flags(VexCIH* field) {
    VexTextField* state = TfState(field);
    return state ? state->flags : 0;
}
