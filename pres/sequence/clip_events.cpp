/*
 * Carries out what a clip asks of the rest of the presentation. Timed events go through
 * ClipEventDispatch, which fires match events or calls a function from the shared effects table.
 * Settings come from the clip's archive: each ".set" member is classified by its name, parsed into
 * floats and applied through the same table. SetFileState carries what one lighting member decides
 * over to the next, so archive order matters. CardProps tracks the single card on show until its
 * countdown runs out.
 */
#include "pres/sequence/clip_events.h"

#include "match/event_bus.h"
#include "platform/big_archive.h"
#include "pres/camera/camera_record.h"
#include "pres/director/pause_flow.h"
#include "scene/core/match_render.h"
#include "scene/stadium/light_man.h"
#include "scene/system/screen_rect.h"
#include "scene/system/sgsm_system.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PRES {

namespace clip_events_detail {

void setPitchDetail(int value) {
    CAMERA_renderGlobals().pitchDetail = value;
}
// The carried render floats are kept as (far, near, ratio, height) by the camera; a member lists
// them as (far, near, height, ratio).
void setRenderFloat(int index, float value) {
    // The member's index 2 (height) goes to f[3] and its index 3 (ratio) to f[2]; an index outside
    // 0 to 3 is dropped.
    static const int kSlot[4] = {0, 1, 3, 2};
    if (index >= 0 && index < 4) CAMERA_renderGlobals().f[kSlot[index]] = value;
}

// A lighting member holds the light manager's whole block of 40 values (the caller has checked
// that there are as many).
void sequenceLight(const float* values, int) {
    RMLIGHT_sequenceLight(values);
}
void showBanner(int type, int ticks, int fadeIn, int fadeOut) {
    PRES_showBanner(type, ticks, fadeIn, fadeOut);
}

SequenceEffects builtIn() {
    // Value-initialising makes every entry that is not assigned below null, which is what
    // SEQ_EFFECT tests for.
    SequenceEffects e{};
    e.screenFxParam = &SGR_setScreenFxParam;
    e.colourQuadEnabled = &RMSCREENFX_setColourQuadEnabled;
    e.colourQuadColour = &RMSCREENFX_setColourQuadColour;
    e.pitchDetail = &setPitchDetail;
    e.renderFloat = &setRenderFloat;
    e.sequenceLight = &sequenceLight;
    e.showBanner = &showBanner;
    e.playerReload = &RM_requestPlayerReload;
    // Player rendering has no body-scaling switch (it always scales the height): that change is
    // counted as skipped.
    return e;
}

SequenceEffects gEffects = builtIn();
int gSkipped = 0;

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':' || c == ';';
}

void say(char* error, size_t size, const char* text, int value) {
    if (error && size) std::snprintf(error, size, text, value);
}

} // namespace clip_events_detail

// Returned by reference, so a caller can replace single entries; SEQ_resetEffects puts the
// built-in ones back and zeroes the skip count.
SequenceEffects& SEQ_effects() {
    return clip_events_detail::gEffects;
}

void SEQ_resetEffects() {
    clip_events_detail::gEffects = clip_events_detail::builtIn();
    clip_events_detail::gSkipped = 0;
}

int SEQ_skippedEffects() {
    return clip_events_detail::gSkipped;
}

// With a null entry the arguments are not evaluated, only the count goes up. The do/while makes
// the macro one statement, so it can stand unbraced under an if or a for.
#define SEQ_EFFECT(name, ...)                                                                      \
    do {                                                                                           \
        if (clip_events_detail::gEffects.name)                                                     \
            clip_events_detail::gEffects.name(__VA_ARGS__);                                        \
        else                                                                                       \
            ++clip_events_detail::gSkipped;                                                        \
    } while (0)

int SEQ_cueCodes(int a, int firstFoulTeam, int codes[2]) {
    if (a == 0) {
        codes[0] = firstFoulTeam == 0 ? 36 : 35;
        return 1;
    }
    // -1 stands for no code because 0 is a real one: a = 20 gives 0. Likewise 2 gives 37, 24 gives
    // 10, 48 gives 4 and 67 gives 68, while 1, 18 and 19 lie between the ranges and give nothing.
    int code = -1;
    if (a >= 2 && a <= 17)
        code = a + 35;
    else if (a >= 20 && a <= 23)
        code = a - 20;
    else if (a >= 24 && a <= 47)
        code = a - 14;
    else if (a >= 48 && a <= 53)
        code = a - 44;
    else if (a == 54)
        code = 55;
    else if (a >= 55 && a <= 67)
        code = a + 1;
    else if (a == 68) {
        codes[0] = 34;
        codes[1] = 55;
        return 2;
    }
    if (code < 0) return 0;
    codes[0] = code;
    return 1;
}

// Types 0 and 5 test the same condition in opposite ways, so exactly one of them can show for
// given facts. A type not listed is not shown.
bool SEQ_bannerShown(int type, const BannerFacts& f) {
    const bool secondLeg = f.modeWord == 2 && f.legWord != 1;
    switch (type) {
    case 0:
        return !secondLeg;
    case 5:
        return secondLeg;
    case 1:
        return f.word3 != 255 && f.word4 != 2;
    case 2:
        return f.sheetWordsBoth2;
    case 10:
        return f.hasStar;
    case 11:
        return f.hasPlayer && f.playerPlaying;
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

void ClipEventDispatch::Dispatch(int kind, int a, int b, int c) {
    switch (kind) {
    case 0: {
        int codes[2];
        const int n = SEQ_cueCodes(a, firstFoulTeam, codes);
        for (int i = 0; i < n; ++i)
            MatchEventBus::FireEvent186(codes[i]);
        // Cues 64 and 66 raise a flag, 65 and 67 lower it. The flags only remember what is on, so
        // that SwitchOffCues can end it if the script does not.
        if (a == 64) cueA_ = true;
        if (a == 65) cueA_ = false;
        if (a == 66) cueB_ = true;
        if (a == 67) cueB_ = false;
        return;
    }
    case 1:
        // b is passed as the banner's time in ticks; both fades are fixed at 30.
        if (SEQ_bannerShown(a, banner)) SEQ_EFFECT(showBanner, a, b, 30, 30);
        return;
    case 2: {
        const int32_t value = (a >= 1 && a <= 3) ? a : 0;
        MatchEventBus::Fire(147, &value, 4);
        return;
    }
    case 3:
        SEQ_EFFECT(bodyScaling, a == 1 ? 1 : 0);
        return;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        // These five kinds share event 27, so the kind travels first in the payload to tell them
        // apart.
        const int32_t payload[4] = {kind, a, b, c};
        MatchEventBus::Fire(27, payload, 16);
        return;
    }
    default:
        return;
    }
}

void ClipEventDispatch::SwitchOffCues() {
    // 66 and 68 are the codes that cues 65 and 67 map to (a + 1), so listeners get the same event
    // as from a scripted switch-off. The flags are then cleared, so a second call sends nothing.
    if (cueA_) MatchEventBus::FireEvent186(66);
    if (cueB_) MatchEventBus::FireEvent186(68);
    cueA_ = cueB_ = false;
}

int SEQ_figureOfActor(int role, int side, int slot) {
    switch (role) {
    case 3:
        return 22;
    case 8:
        return 23;
    case 9:
        return 24;
    case 13:
        return 25;
    default:
        // With slots 0 to 10 the players fill figures 0 to 21, just below the fixed ones: side 1,
        // slot 4 is 15.
        return side * 11 + slot;
    }
}

void CardProps::Set(const CardTag& tag, int figure, bool mirrored, int subKind, int decision) {
    // The old card goes first, even when the new figure is out of range; in that case no card is
    // held afterwards.
    Clear();
    if (figure < 0 || figure >= kWVPersonCount) return;
    figure_ = figure;
    // CountDown lowers this before testing it: frames 10 to 15 give 5, so five calls leave the
    // card up and the sixth removes it.
    countdown_ = tag.lastFrame - tag.firstFrame;
    bool left = tag.hand == 0;
    if (mirrored) left = !left;
    const bool red = subKind == 1 ? tag.colour == 0 : decision == 2;
    WVPlayer& p = gWVWorld.player[figure];
    (red ? (left ? p.bRedCardLeft : p.bRedCardRight)
         : (left ? p.bYellowCardLeft : p.bYellowCardRight)) = 1;
    SEQ_EFFECT(playerReload);
}

void CardProps::Clear() {
    if (figure_ >= 0) {
        WVPlayer& p = gWVWorld.player[figure_];
        // Clearing all four flags saves remembering which hand and colour Set chose.
        p.bRedCardLeft = p.bRedCardRight = p.bYellowCardLeft = p.bYellowCardRight = 0;
        figure_ = -1;
    }
    countdown_ = 0;
    SEQ_EFFECT(playerReload);
}

void CardProps::CountDown() {
    if (--countdown_ < 0) Clear();
}

// Returns how many numbers were stored, 0 for a text of separators only. `values` needs room for
// kSetMaxValues floats. On failure the numbers before the bad piece are already stored, so a
// caller must go by the result, not by the array.
int SEQ_parseSetValues(const char* text, size_t size, float* values, char* error,
                       size_t errorSize) {
    using clip_events_detail::say;
    if (size > static_cast<size_t>(kSetMaxChars)) {
        say(error, errorSize, ".set member of %d characters (2047 at most)",
            static_cast<int>(size));
        return -1;
    }
    // strtof needs terminated text, while the member comes with a length only. In this copy each
    // piece can be terminated in place, and the extra byte serves a piece that ends with the text.
    char work[kSetMaxChars + 1];
    std::memcpy(work, text, size);
    work[size] = '\0';
    int count = 0;
    size_t i = 0;
    while (i < size) {
        while (i < size && clip_events_detail::isSeparator(work[i]))
            ++i;
        if (i >= size) break;
        size_t j = i;
        while (j < size && !clip_events_detail::isSeparator(work[j]))
            ++j;
        if (std::memchr(work + i, '\0', j - i)) {
            say(error, errorSize, ".set member holds a zero byte at %d", static_cast<int>(i));
            return -1;
        }
        work[j] = '\0';
        char* end = nullptr;
        const float v = std::strtof(work + i, &end);
        // strtof must stop exactly at the end of the piece, which refuses "1.5x"; the finite test
        // refuses "nan", "inf" and numbers too large for a float.
        if (end != work + j || !std::isfinite(v)) {
            say(error, errorSize, ".set member: number %d is not a number", count + 1);
            return -1;
        }
        // Tested before the store, so a 257th number is refused rather than written past the
        // array.
        if (count == kSetMaxValues) {
            say(error, errorSize, ".set member holds more than %d numbers", kSetMaxValues);
            return -1;
        }
        values[count++] = v;
        i = j + 1;
    }
    return count;
}

SetKind SEQ_setKind(const char* name, int* stadium) {
    *stadium = -1;
    if (!name || !name[0]) return SET_UNKNOWN;
    const char* dot = std::strchr(name + 1, '.');
    if (!dot) return SET_UNKNOWN;
    const char* w = dot + 1;
    // The word ends at the next dot or at the end of the name: "goal.nl12.set" leaves "nl12",
    // length 4.
    size_t len = std::strcspn(w, ".");
    auto is = [&](const char* word) {
        // The length must match too, or "dofx" would pass as "dof".
        return len == std::strlen(word) && std::strncmp(w, word, len) == 0;
    };
    if (is("dof")) return SET_DOF;
    if (is("lum")) return SET_LUM;
    if (is("kval")) return SET_KVAL;
    if (is("pline")) return SET_PLINE;
    if (len < 2) return SET_UNKNOWN;
    SetKind kind = SET_UNKNOWN;
    if (std::strncmp(w, "nl", 2) == 0) kind = SET_NL;
    if (std::strncmp(w, "ol", 2) == 0) kind = SET_OL;
    if (std::strncmp(w, "dl", 2) == 0) kind = SET_DL;
    if (kind == SET_UNKNOWN || len == 2) return kind;
    int number = 0;
    for (size_t i = 2; i < len; ++i) {
        // The limit is tested before each digit is added, so the number cannot pass 1000009 and
        // the int cannot overflow. One character that is no digit makes the whole name unknown.
        if (!std::isdigit(static_cast<unsigned char>(w[i])) || number > 100000) return SET_UNKNOWN;
        number = number * 10 + (w[i] - '0');
    }
    *stadium = number;
    return kind;
}

SetApplyResult SEQ_applySetMember(const char* memberName, const char* text, size_t size,
                                  SetFileState* s, char* error, size_t errorSize) {
    int stadium = -1;
    // The name is judged first, so the text of an unknown member is not parsed and cannot count as
    // damage. A known kind is parsed even if it is ignored afterwards.
    const SetKind kind = SEQ_setKind(memberName, &stadium);
    if (kind == SET_UNKNOWN) return SET_IGNORED;
    float v[kSetMaxValues];
    const int n = SEQ_parseSetValues(text, size, v, error, errorSize);
    if (n < 0) return SET_DAMAGED;
    switch (kind) {
    case SET_DOF:
        if (n < 4) return SET_TOO_FEW;
        SEQ_EFFECT(screenFxParam, 0, v[0]);
        SEQ_EFFECT(screenFxParam, 2, v[1]);
        SEQ_EFFECT(screenFxParam, 3, v[2]);
        SEQ_EFFECT(screenFxParam, 4, v[3]);
        // The fifth number is optional and falls back to 0.7.
        SEQ_EFFECT(screenFxParam, 5, n >= 5 ? v[4] : 0.7f);
        return SET_APPLIED;
    case SET_KVAL:
        if (n < 1) return SET_TOO_FEW;
        // Converting a float outside the range of an int is undefined, so the limit comes before
        // the cast. The cast drops the fraction: 2.9 gives 2.
        if (!(std::fabs(v[0]) < 1e9f)) {
            if (error && errorSize)
                std::snprintf(error, errorSize, ".set member: pitch detail %g is out of range",
                              double(v[0]));
            return SET_DAMAGED;
        }
        SEQ_EFFECT(pitchDetail, static_cast<int>(v[0]));
        return SET_APPLIED;
    case SET_PLINE:
        // The four values are counted: a short member must not hand on numbers of an earlier one.
        if (n < 4) return SET_TOO_FEW;
        for (int i = 0; i < 4; ++i)
            SEQ_EFFECT(renderFloat, i, v[i]);
        return SET_APPLIED;
    case SET_LUM: {
        if (s->luminositySmokeOff) return SET_IGNORED;
        // The numbers are pairs of stadium model and luminosity. The first pair for this model
        // wins, and an unpaired last number is left out. With cutoff 60 and multiplier 3,
        // luminosity 40 gives alpha 60, -40 gives 300 (sent to the quad as 255), and 70 gives -30,
        // which switches the quad off.
        for (int i = 0; i + 1 < n; i += 2) {
            // A number no stadium has (one past the range of an int among them) is nobody's.
            if (!(std::fabs(v[i]) < 1e9f) || static_cast<int>(v[i]) != s->stadiumModel) continue;
            s->lastLuminosity = v[i + 1];
            // The alpha is kept as computed, below zero too (a scene brighter than the cutoff);
            // only a product no int can hold is held at the int's range.
            const float alpha = s->multiplier * (s->cutoff - v[i + 1]);
            s->alpha = alpha != alpha           ? 0
                       : alpha >= 2147483648.0f ? INT_MAX
                       : alpha < -2147483648.0f ? INT_MIN
                                                : static_cast<int>(alpha);
            // The quad's colour is a byte's worth: a luminosity far from the cutoff saturates
            // rather than wrapping round to a faint quad.
            SEQ_EFFECT(colourQuadColour, std::clamp(s->alpha, 0, 255),
                       static_cast<int>(255.0f * s->red), static_cast<int>(255.0f * s->green),
                       static_cast<int>(255.0f * s->blue));
            SEQ_EFFECT(colourQuadEnabled, (s->smoke && s->alpha > 0) ? 1 : 0);
            return SET_APPLIED;
        }
        // No pair names this model, so an overlay still on from before is switched off; the member
        // counts as applied all the same.
        SEQ_EFFECT(colourQuadEnabled, 0);
        return SET_APPLIED;
    }
    default: {
        if (!s->lightingAllowed || s->stadiumSetApplied) return SET_IGNORED;
        // At night only "nl" members count; otherwise lighting types 0, 2 and 5 take "ol" and the
        // others "dl".
        const SetKind wanted =
            s->night                                                                 ? SET_NL
            : (s->lightingType == 0 || s->lightingType == 2 || s->lightingType == 5) ? SET_OL
                                                                                     : SET_DL;
        if (kind != wanted) return SET_IGNORED;
        if (stadium >= 0) {
            if (stadium != s->stadium) return SET_IGNORED;
            // From here on, later lighting members are ignored. A general member that came earlier
            // has applied already, and this one replaces its values, so with full members the
            // stadium's own lighting wins in either order.
            s->stadiumSetApplied = true;
        }
        // The light manager is handed the array without its count and takes 40 values, so a
        // shorter member must stop here.
        if (n < 40) return SET_TOO_FEW;
        SEQ_EFFECT(sequenceLight, v, n);
        return SET_APPLIED;
    }
    }
}

int SEQ_applyArchiveSettings(const void* image, size_t size, SetFileState* state, char* error,
                             size_t errorSize) {
    BigArchive archive;
    const int opened = archive.Open(image, size);
    if (opened != BIGARCHIVE_OK) {
        if (error && errorSize)
            std::snprintf(error, errorSize, "clip archive: %s", BIGARCHIVE_errortext(opened));
        return -1;
    }
    int applied = 0;
    uint32_t cursor = 0;
    BigArchiveEntry entry;
    while (archive.Next(&cursor, &entry)) {
        const size_t length = std::strlen(entry.name);
        // The length test comes first, since a name under four characters would put the compared
        // pointer before its start.
        if (length < 4 || std::strcmp(entry.name + length - 4, ".set") != 0) continue;
        const unsigned char* data = archive.Data(entry);
        if (!data) continue;
        // The reason goes to a buffer of its own so that the member's name can be put in front of
        // it.
        char why[160] = "";
        const SetApplyResult r = SEQ_applySetMember(entry.name, reinterpret_cast<const char*>(data),
                                                    entry.size, state, why, sizeof why);
        if (r == SET_DAMAGED) {
            if (error && errorSize) std::snprintf(error, errorSize, "%s: %s", entry.name, why);
            return -1;
        }
        // Ignored and too short members neither count nor stop the loop; only damage does.
        applied += r == SET_APPLIED ? 1 : 0;
    }
    return applied;
}

} // namespace PRES
