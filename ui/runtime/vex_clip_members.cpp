// What scripts see of a display instance: its properties ("_x", "_rotation" ...), kept in a
// property cache that turns scale, rotation and alpha into the matrix and colour transform and
// back, and the MovieClip methods.
#include "ui/interp/vex_actions.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/interp/vex_movie_actions.h"
#include "ui/interp/vex_variables.h"
#include "ui/runtime/vex_builtins.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {
// Half and whole turns as single-precision constants: a quarter turn computed in single
// precision stays below the half turn, so (0, 1, -1, 0) reads as +90 degrees.
constexpr double kHalfPi = 1.5707964;
constexpr double kPi = 3.1415927;
constexpr float kDegrees = 57.295776f;
constexpr float kRadians = 0.017453292f;

// The instance member names and their numbers.
struct CmName {
    const char* name;
    int number;
};
// The number's band decides how a name is handled: below 100 a property or built-in function, 100
// to 199 a method made by CmMethod, 200 and up an event handler. LookupMember and SetMember
// compare against these limits, so a new entry has to take a number from the right band.
constexpr CmName kCmNames[] = {
    {"_x", 1},
    {"_y", 2},
    {"_xscale", 3},
    {"_yscale", 4},
    {"_currentframe", 5},
    {"_totalframes", 6},
    {"_alpha", 7},
    {"_visible", 8},
    {"_width", 9},
    {"_height", 10},
    {"_rotation", 11},
    {"_target", 12},
    {"_framesloaded", 13},
    {"_name", 14},
    {"_droptarget", 15},
    {"_url", 16},
    {"_highquality", 17},
    {"_focusrect", 18},
    {"_soundbuftime", 19},
    {"_quality", 20},
    {"_xmouse", 21},
    {"_ymouse", 22},
    {"extern", 23},
    {"setInterval", 24},
    {"clearInterval", 25},
    {"isNaN", 26},
    {"unescape", 27},
    {"escape", 28},
    {"Boolean", 29},
    {"attachMovie", 100},
    {"duplicateMovieClip", 101},
    {"getURL", 102},
    {"gotoAndPlay", 103},
    {"gotoAndStop", 104},
    {"loadMovie", 105},
    {"loadVariables", 106},
    {"play", 107},
    {"prevFrame", 108},
    {"removeMovieClip", 109},
    {"stop", 110},
    {"getBytesLoaded", 111},
    {"getBytesTotal", 112},
    {"nextFrame", 113},
    {"createTextField", 114},
    {"getDepth", 115},
    {"createEmptyMovieClip", 116},
    {"getBounds", 117},
    {"hitTest", 118},
    {"removeTextField", 119},
    {"swapDepths", 120},
    {"unloadMovie", 121},
    {"setMask", 122},
    {"getNewTextFormat", 123},
    {"getTextFormat", 124},
    {"setTextFormat", 125},
    {"onData", 200},
    {"onDragOut", 201},
    {"onDragOver", 202},
    {"onEnterFrame", 203},
    {"onKeyDown", 204},
    {"onKeyUp", 205},
    {"onKillFocus", 206},
    {"onLoad", 207},
    {"onMouseDown", 208},
    {"onMouseMove", 209},
    {"onMouseUp", 210},
    {"onPress", 211},
    {"onRelease", 212},
    {"onReleaseOutside", 213},
    {"onRollOut", 214},
    {"onRollOver", 215},
    {"onSetFocus", 216},
    {"onUnload", 217},
};

// Exact, case-sensitive; 0 when the name is not an instance member.
int CmNumber(const QVStringC& name) {
    const int length = static_cast<int>(name.Size());
    // The limits are the table's own shortest and longest names, "_x" and "createEmptyMovieClip"
    // with 20 characters. A longer entry would not be found until the upper limit is raised.
    if (length < 2 || length > 20) return 0;
    for (const CmName& n : kCmNames)
        if (std::strcmp(n.name, name.c_str()) == 0) return n.number;
    return 0;
}

// Folds an angle in radians into the half turn around zero. fmod keeps the sign and leaves less
// than a half turn either way, so one correction is enough: 3.0 becomes 3.0 - 3.1415927, about
// -0.14.
float CmReduce(double r) {
    r = std::fmod(r, kPi);
    if (r >= kHalfPi) r -= kPi;
    if (r < -kHalfPi) r += kPi;
    return static_cast<float>(r);
}

// Gives the matrix that applies m first and M after it; entries 4 and 5 are the translation. With
// M scaling by 2 and moving x by 10, and m moving x by 5, the new x offset is 2 * 5 + 10 = 20. The
// product is built in r because Bounds passes the same array as input and output.
void CmConcat(const float M[6], const float m[6], float out[6]) {
    const float r[6] = {M[0] * m[0] + M[2] * m[1],        M[1] * m[0] + M[3] * m[1],
                        M[0] * m[2] + M[2] * m[3],        M[1] * m[2] + M[3] * m[3],
                        M[0] * m[4] + M[2] * m[5] + M[4], M[1] * m[4] + M[3] * m[5] + M[5]};
    std::memcpy(out, r, sizeof r);
}

// Grows box to take in the four transformed corners, since after a rotation a different corner may
// be the extreme. Under the quarter turn (0, 1, -1, 0) a rectangle 0, 0, 10, 20 maps to x from -20
// to 0 and y from 0 to 10.
void CmWiden(const float M[6], const float rect[4], float box[4]) {
    const float xs[2] = {rect[0], rect[2]}, ys[2] = {rect[1], rect[3]};
    for (float x : xs)
        for (float y : ys) {
            const float X = M[0] * x + M[2] * y + M[4], Y = M[1] * x + M[3] * y + M[5];
            if (X < box[0]) box[0] = X;
            if (Y < box[1]) box[1] = Y;
            if (X > box[2]) box[2] = X;
            if (Y > box[3]) box[3] = Y;
        }
}

// Walks the tree below an instance and widens box by the rectangles of its leaves, carried through
// the product of the matrices on the way down. Containers add nothing of their own, so an empty
// clip leaves box as it was. Content nested more than 64 deep is left out.
void CmAddBounds(VexCIH* instance, const float parent[6], float box[4], int depth) {
    if (depth > 64) return;
    float M[6];
    CmConcat(parent, instance->Matrix(), M);
    const uint32_t kind = instance->Kind();
    if (instance->IsTimeline() || kind == VexInstanceKind::kButton) {
        for (int i = 0; i < instance->ChildCount(); ++i) {
            VexCIH* child = instance->ChildAt(i);
            if (!child->IsLive() || child->Kind() == VEX_KIND_CIH_EMPTY_LEVEL) continue;
            // A clip depth of 0 or more marks a mask, which does not count towards the size of a
            // timeline; a button's children are counted regardless.
            if (kind != VexInstanceKind::kButton && child->ClipDepth() >= 0) continue;
            CmAddBounds(child, M, box, depth + 1);
        }
        return;
    }
    const VexCharacterRef& def = instance->Definition();
    if (!def || (kind != VEX_KIND_CIH_FIRST && kind != VexInstanceKind::kEditText &&
                 kind != VexInstanceKind::kStaticText))
        return;
    float rect[4];
    // The record keeps its rectangle as four floats at bytes 8, 12, 16 and 20, in the order
    // CmWiden reads them: x, y, x, y.
    for (uint32_t k = 0; k < 4; ++k)
        rect[k] = def.movie->Float(def.offset + 8 + 4 * k);
    CmWiden(M, rect, box);
}

// Native methods are given just an argument count; the values are on this interpreter's stack, the
// first at stackAt(0).
VexActionInterpreter& Interp() {
    return *VexActionInterpreter::Get();
}

VexCIH* CmSelf(VexValue* self) {
    return self ? self->c_cih(false) : nullptr;
}

QVStringC CmText(VexValue* value) {
    QVStringC s;
    VexValue::ToString(value, s);
    return s;
}

// ---- Methods ----

VexValue* CmGoto(VexValue* self, int count, bool play) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count < 1 || !clip->IsTimeline()) return VexNone::Get();
    VexValue* where = Interp().stackAt(0);
    // A string is looked up as a label, even "5"; other values are frame numbers counted from 1,
    // so the number 5 goes to frame index 4.
    const int frame = where->isString() ? clip->FrameOfLabel(CmText(where).c_str())
                                        : VexValue::ToInteger(where) - 1;
    // A negative index, as from frame number 0, leaves the playhead where it is, yet the play
    // state below still changes.
    if (frame >= 0) clip->GotoFrame(frame);
    clip->SetPlaying(play);
    return VexNone::Get();
}
VexValue* CmGotoAndPlay(VexValue* self, int count) {
    return CmGoto(self, count, true);
}
VexValue* CmGotoAndStop(VexValue* self, int count) {
    return CmGoto(self, count, false);
}
VexValue* CmPlay(VexValue* self, int) {
    if (VexCIH* clip = CmSelf(self); clip && clip->IsTimeline()) clip->SetPlaying(true);
    return VexNone::Get();
}
VexValue* CmStop(VexValue* self, int) {
    if (VexCIH* clip = CmSelf(self); clip && clip->IsTimeline()) clip->SetPlaying(false);
    return VexNone::Get();
}
VexValue* CmNextFrame(VexValue* self, int) {
    if (VexCIH* clip = CmSelf(self); clip && clip->IsTimeline()) {
        clip->GotoFrame(clip->CurrentFrame() + 1);
        clip->SetPlaying(false);
    }
    return VexNone::Get();
}
VexValue* CmPrevFrame(VexValue* self, int) {
    if (VexCIH* clip = CmSelf(self); clip && clip->IsTimeline()) {
        clip->GotoFrame(clip->CurrentFrame() - 1);
        clip->SetPlaying(false);
    }
    return VexNone::Get();
}

VexValue* CmAttachMovie(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count < 3 || !clip->Definition()) return VexNone::Get();
    const QVStringC symbol = CmText(Interp().stackAt(0));
    VexCharacterRef character;
    // The clip's own movie is searched first, then those of its ancestors, so a clip loaded from
    // another movie can still attach symbols found in its parents' movies.
    for (VexCIH* c = clip; c && !character; c = c->Parent())
        if (c->Definition()) character = c->Definition().movie->FindSymbol(symbol.c_str());
    if (!character) {
        VexHost_trace("Vex: attachMovie: no symbol %s\n", symbol.c_str());
        return VexNone::Get();
    }
    VexPlaceArgs args;
    args.character = character;
    args.name = CmText(Interp().stackAt(1));
    // Depths given by scripts are shifted by kScriptDepth on the way in, and CmGetDepth takes the
    // shift off again, so a script reads back the number it gave.
    args.depth = VexValue::ToInteger(Interp().stackAt(2)) + VexCIH::kScriptDepth;
    args.replace = true;
    args.members = count >= 4 ? Interp().stackAt(3) : nullptr;
    VexCIH* placed = VexDisplayList::PlaceOrModify(clip, nullptr, args);
    if (VexPlayer* player = VexPlayer::Get()) player->RunInitList();
    return placed ? static_cast<VexValue*>(placed) : VexNone::Get();
}

VexValue* CmCreateEmptyMovieClip(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count != 2 || !clip->Definition()) return VexNone::Get();
    VexPlaceArgs args;
    // A definition of its own with no frames, in the same movie.
    args.character = clip->Definition().movie->Root();
    args.ownsDefinition = true;
    args.name = CmText(Interp().stackAt(0));
    args.depth = VexValue::ToInteger(Interp().stackAt(1)) + VexCIH::kScriptDepth;
    args.replace = true;
    VexCIH* placed = VexDisplayList::PlaceOrModify(clip, nullptr, args);
    return placed ? static_cast<VexValue*>(placed) : VexNone::Get();
}

// Gives nothing back even on success, unlike attachMovie; a script has to reach the copy by its
// new name.
VexValue* CmDuplicate(VexValue* self, int count) {
    if (count < 2) return VexNone::Get();
    VexMovieActions::DuplicateInstance(self, nullptr, self, Interp().stackAt(0),
                                       VexValue::ToInteger(Interp().stackAt(1)) +
                                           VexCIH::kScriptDepth,
                                       count >= 3 ? Interp().stackAt(2) : nullptr);
    return VexNone::Get();
}

VexValue* CmRemove(VexValue* self, int) {
    VexCIH* clip = CmSelf(self);
    if (clip && clip->IsLive()) VexDisplayList::RemoveByScript(clip);
    return VexNone::Get();
}

VexValue* CmUnloadMovie(VexValue* self, int) {
    VexCIH* clip = CmSelf(self);
    if (!clip) return VexNone::Get();
    // A clip with a parent is removed from it; a root has no parent to leave, so level 0 is
    // emptied by loading the empty name.
    if (clip->Parent())
        VexDisplayList::RemoveInstance(clip);
    else
        VexMovieRegistry::LoadInto("", "_level0");
    return VexNone::Get();
}

// Only a name ending in ".swf" (any case) or an empty name is taken; the extension is dropped.
VexValue* CmLoadMovie(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count < 1) return VexNone::Get();
    std::string name = CmText(Interp().stackAt(0)).c_str();
    if (!name.empty()) {
        // The length test has to come first, since the pointer to the last four characters would
        // otherwise start before the text. "menu.SWF" passes and becomes "menu".
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".swf") != 0)
            return VexNone::Get();
        name.resize(name.size() - 4);
    }
    QVStringC path;
    VexTargetPath::Dotted(clip, path);
    VexMovieRegistry::LoadInto(name.c_str(), path.c_str());
    return VexNone::Get();
}

VexValue* CmGetDepth(VexValue* self, int) {
    VexCIH* clip = CmSelf(self);
    return clip ? static_cast<VexValue*>(VexInteger::Create(clip->Depth() - VexCIH::kScriptDepth))
                : VexNone::Get();
}

VexValue* CmGetBounds(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count > 1) return VexNone::Get();
    VexCIH* target = clip;
    if (count == 1)
        if (VexCIH* t = Interp().stackAt(0)->c_cih(false)) target = t;
    float box[4];
    clip->Bounds(box);
    VexObject* out = VexObject::Create();
    if (!out) return VexNone::Get();
    // Only the target's translation is taken off: for a clip at x 100 whose box runs from 100 to
    // 150, measured against itself, xMin is 0 and xMax is 50.
    const float tx = target->Matrix()[4], ty = target->Matrix()[5];
    out->Set(QVStringC("xMin"), VexFloat::Create(box[0] - tx));
    out->Set(QVStringC("xMax"), VexFloat::Create(box[2] - tx));
    out->Set(QVStringC("yMin"), VexFloat::Create(box[1] - ty));
    out->Set(QVStringC("yMax"), VexFloat::Create(box[3] - ty));
    return out;
}

// One argument compares the boxes of two clips; two test a point against this clip's box; a third
// that is not zero asks for a shape test.
VexValue* CmHitTest(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count < 1) return VexNone::Get();
    float a[4];
    clip->Bounds(a);
    if (count == 1) {
        VexCIH* other = Interp().stackAt(0)->c_cih(false);
        if (!other) return VexNone::Get();
        float b[4];
        other->Bounds(b);
        // Touching edges count as a hit, so boxes 0 to 10 and 10 to 20 overlap. A clip with
        // nothing to measure keeps the inverted start values of Bounds and meets nothing.
        const bool overlap = a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
        return VexInteger::Create(overlap ? 1 : 0);
    }
    if (count >= 3 && VexValue::ToInteger(Interp().stackAt(2)) != 0) {
        // The shape test belongs to the host, which provides none yet.
        VexHost_trace("Vex: hitTest: no shape hit test in this host\n");
        return VexInteger::Create(0);
    }
    const float x = VexValue::ToFloat(Interp().stackAt(0));
    const float y = VexValue::ToFloat(Interp().stackAt(1));
    return VexInteger::Create(x >= a[0] && x <= a[2] && y >= a[1] && y <= a[3] ? 1 : 0);
}

// The argument may be a sibling clip, the name of one, or a script depth. A free depth is simply
// taken; otherwise the two clips trade places, which needs both to be live under the same parent.
VexValue* CmSwapDepths(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count != 1 || !clip->IsLive() || !clip->Parent()) return VexNone::Get();
    VexValue* target = Interp().stackAt(0);
    VexCIH* other = target->c_cih(false);
    int depth = 0;
    if (!other && target->isString()) {
        other = VexDisplayList::FindByName(clip->Parent(), CmText(target));
        if (!other) return VexNone::Get();
    } else if (!other) {
        depth = VexValue::ToInteger(target) + VexCIH::kScriptDepth;
        other = VexDisplayList::Find(clip->Parent(), depth);
        if (!other) {
            VexDisplayList::MoveTo(clip, depth);
            return VexNone::Get();
        }
    }
    if (other == clip || other->Parent() != clip->Parent() || !other->IsLive())
        return VexNone::Get();
    // Both depths are read before either move, because MoveTo changes what Depth() returns.
    const int mine = clip->Depth(), theirs = other->Depth();
    VexDisplayList::MoveTo(other, mine);
    VexDisplayList::MoveTo(clip, theirs);
    return VexNone::Get();
}

// The named clip becomes the mask of this one: it is drawn as a mask over the depths from its
// own up to this clip's. An undefined argument removes the mask this clip was given.
VexValue* CmSetMask(VexValue* self, int count) {
    VexCIH* clip = CmSelf(self);
    if (!clip || count != 1 || !clip->IsLive()) return VexNone::Get();
    VexValue* target = Interp().stackAt(0);
    if (target->getVtblIndex() == VEX_KIND_NONE) {
        for (int i = 0; clip->Parent() && i < clip->Parent()->ChildCount(); ++i) {
            VexCIH* sibling = clip->Parent()->ChildAt(i);
            // The link from mask to clip is just this depth number, so the mask is found by
            // comparing depths; -1 means the sibling masks nothing.
            if (sibling->ClipDepth() == clip->Depth()) sibling->SetClipDepth(-1);
        }
        return VexNone::Get();
    }
    VexCIH* mask = target->c_cih(false);
    if (!mask || !mask->IsLive() || mask == clip || mask->Parent() != clip->Parent())
        return VexNone::Get();
    // The mask must lie below the clip it masks: the two swap places when it does not.
    if (mask->Depth() > clip->Depth()) {
        const int mine = clip->Depth(), theirs = mask->Depth();
        VexDisplayList::MoveTo(mask, mine);
        VexDisplayList::MoveTo(clip, theirs);
    }
    // Set after the swap, since the clip's depth may have changed: a mask at 7 and a clip at 3 end
    // at 3 and 7, and the mask's clip depth becomes 7.
    mask->SetClipDepth(clip->Depth());
    return VexNone::Get();
}

// getBytesLoaded and getBytesTotal: the host's counts for a loaded movie, 0 for other clips.
int32_t CmBytes(VexValue* self, bool total) {
    VexCIH* clip = CmSelf(self);
    const VexUserFunctions* host = VexHost_table();
    if (!clip || clip->Kind() != VEX_KIND_CIH_MOVIE || !clip->MovieEntry() || !host) return 0;
    const char* name = clip->MovieEntry()->Name().c_str();
    if (total) return host->GetBytesTotal ? host->GetBytesTotal(name, 0) : 0;
    return host->GetBytesLoaded ? host->GetBytesLoaded(name, 0) : 0;
}
VexValue* CmBytesLoaded(VexValue* self, int) {
    return VexFloat::Create(static_cast<float>(CmBytes(self, false)));
}
VexValue* CmBytesTotal(VexValue* self, int) {
    return VexFloat::Create(static_cast<float>(CmBytes(self, true)));
}

VexValue* CmLoadVariables(VexValue* self, int count) {
    if (count >= 1) VexMovieActions::LoadVariablesInto(self, nullptr, Interp().stackAt(0));
    return VexNone::Get();
}

VexValue* CmCreateTextField(VexValue* self, int count) {
    return VexTextField_create(CmSelf(self), count);
}

VexValue* CmNotProvided(VexValue*, int) {
    VexHost_trace("Vex: this MovieClip method is not provided\n");
    return VexNone::Get();
}

// Numbers come from kCmNames. One with no case here still gets a callable, which traces and
// returns none, so a name added to the table alone does not break a script's call.
VexNativeCall CmMethod(int number) {
    switch (number) {
    case 100:
        return CmAttachMovie;
    case 101:
        return CmDuplicate;
    case 103:
        return CmGotoAndPlay;
    case 104:
        return CmGotoAndStop;
    case 105:
        return CmLoadMovie;
    case 106:
        return CmLoadVariables;
    case 107:
        return CmPlay;
    case 108:
        return CmPrevFrame;
    case 109:
        return CmRemove;
    case 110:
        return CmStop;
    case 111:
        return CmBytesLoaded;
    case 112:
        return CmBytesTotal;
    case 113:
        return CmNextFrame;
    case 114:
        return CmCreateTextField;
    case 115:
        return CmGetDepth;
    case 116:
        return CmCreateEmptyMovieClip;
    case 117:
        return CmGetBounds;
    case 118:
        return CmHitTest;
    case 119:
        return CmRemove;
    case 120:
        return CmSwapDepths;
    case 121:
        return CmUnloadMovie;
    case 122:
        return CmSetMask;
    default:
        return CmNotProvided;
    }
}
} // namespace

// The matrix is replaced outright, so a cache built from the old one has to be rebuilt, or the
// next WriteProperty would put the old transform back.
void VexCIH::SetMatrix(const float m[6]) {
    std::memcpy(matrix_, m, sizeof matrix_);
    RefreshPropertyCache();
}

void VexCIH::SetColourTransform(const float colour[8]) {
    std::memcpy(colour_, colour, sizeof colour_);
    RefreshPropertyCache();
}

uint32_t VexCIH::HandlerMask() const {
    return Kind() == VexInstanceKind::kButton ? buttonMask_ : EventMask();
}

void VexCIH::RefreshPropertyCache() {
    if (!cache_) return;
    // The transforms changed under the cache; the visible flag is the cache's own.
    const float visible = cache_[11];
    VexHost_freeSized(cache_, 12 * sizeof(float));
    // Must be null before the next call, because PropertyCache hands back an existing cache
    // unchanged.
    cache_ = nullptr;
    if (float* cache = PropertyCache()) cache[11] = visible;
}

// Builds the twelve script-facing numbers on first use: 0 and 1 position, 2 and 3 scale in
// percent, 6 rotation in degrees, 7 alpha in percent, 8 to 10 colour terms 5 to 7 times 255, 11
// visibility. The block belongs to the instance and RefreshPropertyCache replaces it, so a pointer
// to it must not be kept across SetMatrix or SetColourTransform. Null when the host cannot
// allocate.
float* VexCIH::PropertyCache() {
    if (cache_) return cache_;
    cache_ = static_cast<float*>(VexHost_allocate(12 * sizeof(float)));
    if (!cache_) return nullptr;
    const float a = matrix_[0], b = matrix_[1], c = matrix_[2], d = matrix_[3];
    const float r1 = CmReduce(std::atan2(b, a));
    const float r2 = CmReduce(std::atan2(-c, d));
    // Each axis gives its own angle, and the rotation lies midway between them. Halving the folded
    // difference keeps angles on either side of the quarter turn from averaging to zero: 89 and
    // -89 degrees differ by 178, which folds to -2, so the result is -90. Folding also drops half
    // turns: a clip turned by 180 reads as rotation 0 with both scales at -100.
    const float rotation = r2 + CmReduce(static_cast<double>(r1) - r2) / 2.0f;
    const float cs = std::cos(rotation), sn = std::sin(rotation);
    float xs, ys;
    if (std::fabs(cs) < 0.0001f && std::fabs(sn) < 0.0001f) {
        xs = ys = 100.0f;
    } else if (std::fabs(cs) < 0.0001f) {
        // Near a quarter turn the cosine is too small to divide by, so the scales come from the
        // sine terms: (0, 2, -3, 0) gives 200 and 300.
        xs = b / sn * 100.0f;
        ys = -c / sn * 100.0f;
    } else {
        xs = a / cs * 100.0f;
        ys = d / cs * 100.0f;
    }
    const float values[12] = {matrix_[4],
                              matrix_[5],
                              xs,
                              ys,
                              0,
                              0,
                              rotation * kDegrees,
                              colour_[0] * 100.0f,
                              colour_[5] * 255.0f,
                              colour_[6] * 255.0f,
                              colour_[7] * 255.0f,
                              1.0f};
    std::memcpy(cache_, values, sizeof values);
    return cache_;
}

// The index is a cache slot, not a member number: _rotation is member 11 but slot 6. Once the slot
// is changed, the matrix and the cached colour terms are rebuilt from the whole cache, so a skew,
// which a single rotation cannot express, does not survive a write. Without a cache the write is
// dropped.
void VexCIH::WriteProperty(int i, float value, bool markScript) {
    float* cache = PropertyCache();
    if (!cache) return;
    cache[i] = value;
    const float r = cache[6] * kRadians;
    const float cs = std::cos(r), sn = std::sin(r);
    matrix_[0] = cs * cache[2] * 0.01f;
    matrix_[1] = sn * cache[2] * 0.01f;
    matrix_[2] = -sn * cache[3] * 0.01f;
    matrix_[3] = cs * cache[3] * 0.01f;
    matrix_[4] = cache[0];
    matrix_[5] = cache[1];
    colour_[0] = cache[7] * 0.01f;
    // 0.003921569 is 1/255 and undoes the factor applied when the cache was filled.
    colour_[5] = cache[8] * 0.003921569f;
    colour_[6] = cache[9] * 0.003921569f;
    colour_[7] = cache[10] * 0.003921569f;
    transformByScript_ = markScript;
}

// The walk goes up to the root, so hiding a clip hides what is below it. An instance without a
// cache counts as visible, and a stored value under 0.5 as hidden.
bool VexCIH::IsVisible() const {
    for (const VexCIH* i = this; i; i = i->Parent())
        if (i->cache_ && i->cache_[11] < 0.5f) return false;
    return true;
}

void VexCIH::Bounds(float out[4], bool stage) {
    // Starts inverted so that the first corner measured replaces all four values. With nothing to
    // measure it stays that way, and callers have to expect a minimum above the maximum.
    out[0] = out[1] = 1e9f;
    out[2] = out[3] = -1e9f;
    float M[6] = {1, 0, 0, 1, 0, 0};
    if (stage) {
        const VexCIH* chain[64];
        int n = 0;
        for (const VexCIH* p = Parent(); p && n < 64; p = p->Parent())
            chain[n++] = p;
        // The chain was gathered from the parent upwards and is multiplied from the outermost
        // down. The instance's own matrix is left out because CmAddBounds applies it.
        while (n-- > 0)
            CmConcat(M, chain[n]->Matrix(), M);
    }
    CmAddBounds(this, M, out, 0);
}

// Null means the name is not answered here. Handler names are among those, as their values are
// kept in the member table.
VexValue* VexCIH::LookupMember(VexValue*, const QVStringC& name) {
    const uint32_t kind = Kind();
    if (kind == VEX_KIND_CIH_EMPTY_LEVEL || kind < VEX_KIND_CIH_FIRST) return nullptr;
    if (kind == VexInstanceKind::kEditText)
        if (VexValue* member = VexTextField_lookup(this, name)) return member;
    const int number = CmNumber(name);
    if (number == 0 || number >= 200) return nullptr;
    if (number >= 100) {
        if (number == 102) return nullptr;                  // getURL: not provided
        if (number >= 123 && number <= 125) return nullptr; // text formats come with text fields
        return VexNativeFunction::Create(CmMethod(number));
    }
    // Used if present but not built here; of the properties below only _rotation makes one.
    // Without a cache the scales come from the matrix diagonal.
    const float* cache = cache_;
    switch (number) {
    case 1:
        return VexFloat::Create(matrix_[4]);
    case 2:
        return VexFloat::Create(matrix_[5]);
    case 3:
        return VexFloat::Create(cache ? cache[2] : matrix_[0] * 100.0f);
    case 4:
        return VexFloat::Create(cache ? cache[3] : matrix_[3] * 100.0f);
    case 5:
        return VexFloat::Create(static_cast<float>(currentFrame_ + 1));
    case 6:
    case 13:
        return VexFloat::Create(static_cast<float>(FrameCount()));
    case 7:
        return VexFloat::Create(cache ? cache[7] : colour_[0] * 100.0f);
    case 8:
        return VexFloat::Create(cache ? cache[11] : 1.0f);
    case 9:
    case 10: {
        float box[4];
        Bounds(box);
        const float size = number == 9 ? box[2] - box[0] : box[3] - box[1];
        // An empty clip's inverted box gives a negative difference, which is reported as 0.
        return VexFloat::Create(size > 0.0f ? size : 0.0f);
    }
    case 11: {
        const float* c = PropertyCache();
        return c ? static_cast<VexValue*>(VexFloat::Create(c[6])) : VexNone::Get();
    }
    case 12: {
        QVStringC path;
        VexTargetPath::Slash(this, path);
        return VexString::Create(path);
    }
    case 14:
        return VexString::Create(name_);
    case 16: {
        QVStringC path;
        VexTargetPath::Dotted(this, path);
        return VexString::Create(path);
    }
    case 21:
    case 22:
        if (VexPlayer* player = VexPlayer::Get())
            return VexFloat::Create(
                static_cast<float>(number == 21 ? player->PointerX() : player->PointerY()));
        return VexFloat::Create(0.0f);
    case 24:
        return VexBuiltins_native(QVStringC("setInterval"));
    case 25:
        return VexBuiltins_native(QVStringC("clearInterval"));
    case 26:
        return VexBuiltins_native(QVStringC("isNaN"));
    case 27:
        return VexBuiltins_native(QVStringC("unescape"));
    case 28:
        return VexBuiltins_native(QVStringC("escape"));
    case 29:
        return VexBuiltins_native(QVStringC("Boolean"));
    default:
        return nullptr;
    }
}

// True means the value was taken as a property, or deliberately ignored as one; false means it was
// not consumed here.
bool VexCIH::SetMember(VexValue*, const QVStringC& name, VexValue* value) {
    const uint32_t kind = Kind();
    if (kind == VEX_KIND_CIH_EMPTY_LEVEL || kind < VEX_KIND_CIH_FIRST) return false;
    if (kind == VexInstanceKind::kEditText && VexTextField_set(this, name, value)) return true;
    const int number = CmNumber(name);
    if (number >= 200) {
        // Handlers are stored in the member table; their names change the event mask.
        ChangeEventMask(name, value != nullptr);
        return false;
    }
    // A delete, an unlisted name or a number above 11, such as _name, is not a writable property.
    // _currentframe and _totalframes reach the default below with the same result.
    if (!value || number == 0 || number > 11) return false;
    const float v = VexValue::ToFloat(value);
    switch (number) {
    case 1:
        if (value->isUndefined()) return true;
        WriteProperty(0, v, true);
        return true;
    case 2:
        WriteProperty(1, v, true);
        return true;
    case 3:
        WriteProperty(2, v, true);
        return true;
    case 4:
        WriteProperty(3, v, true);
        return true;
    case 7:
        WriteProperty(7, v, true);
        return true;
    case 8: {
        // Visibility is no part of the transform, so the script mark is passed back as it was.
        const bool marked = transformByScript_;
        WriteProperty(11, v, marked);
        return true;
    }
    case 9:
    case 10: {
        if (v < 0.0f) return true;
        // Zero is replaced by a tiny size: a scale of exactly 0 would measure as 0 wide, and the
        // size test below would then keep the clip from being enlarged again.
        const float w = v == 0.0f ? 0.0001f : v;
        float box[4];
        Bounds(box);
        const float size = number == 9 ? box[2] - box[0] : box[3] - box[1];
        if (size <= 0.0f) return true;
        // The wanted size over the measured one multiplies the current scale: at scale 1 and width
        // 50, setting _width to 100 gives factor 2 and an x scale of 200.
        const float factor = w / size > 0.0001f ? w / size : 0.0001f;
        const float scale = (number == 9 ? matrix_[0] : matrix_[3]) * factor * 100.0f;
        WriteProperty(number == 9 ? 2 : 3, scale, true);
        return true;
    }
    case 11:
        // One turn is taken off above 180, so 270 is stored as -90.
        WriteProperty(6, v > 180.0f ? v - 360.0f : v, true);
        return true;
    default:
        return false;
    }
}
