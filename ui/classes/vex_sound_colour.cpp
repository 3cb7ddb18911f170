// The Sound class (plays a sound a movie exports by name) and the Color class (reads and writes
// the colour transform of a display instance).
#include "ui/classes/vex_class_parts.h"
#include "ui/classes/vex_colour_target.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_image.h"
#include "ui/runtime/vex_player.h"
#include "ui/values/vex_class_records.h"
#include "ui/values/vex_host.h"

#include <strings.h>

// Binds script Sound and Color objects to what they control. A Sound looks up an export in the
// movie of its bound timeline, keeps the host handle and name, and hands both to the host on
// start, so attachSound has to succeed before start does anything. A Color reaches its display
// instance through a table of operations that VexColour_installTargetOps supplies; until then its
// methods answer undefined. Calls that cannot be carried out also give undefined and raise no
// error.
VexNativeMethodCache VexSoundClass::cache;
VexNativeMethodCache VexColourClass::cache;

namespace {
const VexColourTargetOps* g_scColourOps = nullptr;

VexValue* ScUndefined() {
    return VexExtObject::GetUndefinedValue();
}
// The cast is valid only because of the kind test: objects of the kinds passed here must be
// VexBoundObject instances.
VexBoundObject* ScBound(VexValue* v, uint32_t kind) {
    return v && v->kindDefined(kind) ? static_cast<VexBoundObject*>(v->c_object()) : nullptr;
}

// ---- Sound ----
enum : int { kScAttachSound = 1, kScStart, kScStop };
constexpr VexKeywordTable::Entry kScKeywords[] = {
    {"attachSound", kScAttachSound}, {"start", kScStart}, {"stop", kScStop}};
const VexKeywordTable kScTable(kScKeywords, 3);

// The export name is required: a call without it attaches nothing.
VexValue* ScAttachSound(VexValue* self, int count) {
    VexBoundObject* sound = ScBound(self, VEX_KIND_SOUND);
    if (!sound || count < 1) return ScUndefined();
    VexValue* bound = sound->Bound();
    VexCIH* timeline = bound ? bound->c_cih(false) : nullptr;
    const VexMovieDef* movie = timeline ? timeline->Movie() : nullptr;
    if (!movie) return ScUndefined();
    const QVStringC name = VexArgs::Text(0);
    const char* exportName = nullptr;
    const int index = movie->FindExportNoCase(name.c_str(), &exportName);
    if (index >= 0 && movie->CharacterType(index) == VEX_CHAR_SOUND)
        sound->AttachSound(movie->HostObject(index), QVStringC(exportName));
    return ScUndefined();
}

// Call arguments are ignored; the host receives only the handle and the name.
VexValue* ScStart(VexValue* self, int) {
    VexBoundObject* sound = ScBound(self, VEX_KIND_SOUND);
    if (!sound || !sound->SoundHandle()) return ScUndefined();
    const VexUserFunctions* host = VexHost_table();
    if (host && host->PlaySound)
        host->PlaySound(sound->SoundHandle(), sound->SoundName().c_str());
    else
        VexHost_trace("Vex: Sound.start: the host plays no sounds\n");
    return ScUndefined();
}

// ---- Color ----
constexpr int kScRedEntry = 8;

// Every Color method starts here, and a non-null result also guarantees that g_scColourOps is set,
// which is why they use it unchecked. The binding is tested first, so the trace appears only for a
// real display instance.
VexCIH* ScTarget(VexValue* self) {
    VexBoundObject* colour = ScBound(self, VEX_KIND_SCRIPT_COLOUR);
    VexValue* bound = colour ? colour->Bound() : nullptr;
    if (!bound || !bound->isCIH(false)) return nullptr;
    if (!g_scColourOps) {
        VexHost_trace("Vex: Color: display instances have no colour transform yet\n");
        return nullptr;
    }
    return bound->c_cih(false);
}

int32_t ScTruncate(float v) {
    // Written as a negated range test so that not-a-number also fails it and gives 0. Out-of-range
    // values give 0 too, rather than the nearest limit.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return static_cast<int32_t>(v);
}

// Splits the number into bytes from the top: 0xFF8000 stores 255, 128 and 0 in entries 8, 9 and
// 10.
VexValue* ScSetRGB(VexValue* self, int) {
    VexCIH* target = ScTarget(self);
    if (!target) return ScUndefined();
    const int32_t v = VexArgs::Int(0);
    for (int k = 0; k < 3; ++k)
        g_scColourOps->SetCacheEntry(target, kScRedEntry + k,
                                     static_cast<float>((v >> (16 - 8 * k)) & 255));
    float multipliers[4], offsets[4];
    g_scColourOps->GetTransform(target, multipliers, offsets);
    // Index 0 is alpha and keeps its multiplier. Zeroing the other three removes the instance's
    // own colours from the result, leaving the offsets to decide the colour.
    multipliers[1] = multipliers[2] = multipliers[3] = 0.0f;
    g_scColourOps->SetTransform(target, multipliers, offsets);
    g_scColourOps->MarkSetByScript(target);
    return ScUndefined();
}

// Reverses the split in setRGB: entries 255, 128 and 0 give 0xFF8000, or 16744448. The channels
// stay apart only while each entry lies within 0 to 255.
VexValue* ScGetRGB(VexValue* self, int) {
    VexCIH* target = ScTarget(self);
    if (!target) return ScUndefined();
    int32_t rgb = 0;
    for (int k = 0; k < 3; ++k)
        rgb |= ScTruncate(g_scColourOps->GetCacheEntry(target, kScRedEntry + k)) << (16 - 8 * k);
    return VexInteger::Create(rgb);
}

// Member names in transform order: alpha, red, green, blue.
constexpr const char* kScMultiplierNames[4] = {"aa", "ra", "ga", "ba"};
// Both name arrays share the index order of the multipliers and offsets arrays, so the four must
// change together.
constexpr const char* kScOffsetNames[4] = {"ab", "rb", "gb", "bb"};

VexValue* ScSetTransform(VexValue* self, int count) {
    VexCIH* target = ScTarget(self);
    VexValue* given = count >= 1 ? VexArgs::At(0) : nullptr;
    if (!target || !given || !given->isObject()) return ScUndefined();
    float multipliers[4], offsets[4];
    // Starts from the current transform so that members absent from the given object keep their
    // present values.
    g_scColourOps->GetTransform(target, multipliers, offsets);
    VexObject* object = given->c_object();
    for (int k = 0; k < 4; ++k) {
        VexHashItem* m =
            object->GetMemberHash()->table.HashFindKey(QVStringC(kScMultiplierNames[k]));
        // Multipliers are given in percent and offsets in steps of 255: ra 50 becomes 0.5 and rb
        // 51 becomes 0.2. Values are made integers first, so a fraction of a percent is lost.
        if (m && m->value) multipliers[k] = VexValue::ToInteger(VexTagged_value(m->value)) * 0.01f;
        VexHashItem* o = object->GetMemberHash()->table.HashFindKey(QVStringC(kScOffsetNames[k]));
        if (o && o->value) offsets[k] = VexValue::ToInteger(VexTagged_value(o->value)) / 255.0f;
    }
    g_scColourOps->SetTransform(target, multipliers, offsets);
    return ScUndefined();
}

// Gives the units setTransform accepts, so a multiplier of 0.5 reads as 50. Any argument at all
// makes the call answer undefined.
VexValue* ScGetTransform(VexValue* self, int count) {
    VexCIH* target = ScTarget(self);
    if (!target || count != 0) return ScUndefined();
    float multipliers[4], offsets[4];
    g_scColourOps->GetTransform(target, multipliers, offsets);
    VexObject* out = VexObject::Create();
    if (!out) return nullptr;
    // Sets the order in which members are added, red first and alpha last; the numbers are still
    // indexes into the alpha-first arrays.
    static const int kOrder[4] = {1, 2, 3, 0}; // r, g, b, a
    for (int k : kOrder)
        out->Set(QVStringC(kScMultiplierNames[k]),
                 VexInteger::Create(ScTruncate(multipliers[k] * 100.0f)));
    for (int k : kOrder)
        out->Set(QVStringC(kScOffsetNames[k]), VexInteger::Create(ScTruncate(offsets[k] * 255.0f)));
    return out;
}
} // namespace

// Checks self only for null; the methods test the kind when they run. stop resolves to a callable
// function, but one without behaviour.
VexValue* VexSoundClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    switch (kScTable.Find(name)) {
    case kScAttachSound:
        return cache.Get(kScAttachSound, ScAttachSound);
    case kScStart:
        return cache.Get(kScStart, ScStart);
    case kScStop:
        return cache.Get(kScStop, VexClasses_noBehaviour);
    default:
        return nullptr;
    }
}

VexValue* VexColourClass::Lookup(VexValue* self, const QVStringC& name) {
    if (!self) return nullptr;
    static const struct {
        const char* name;
        VexNativeCall call;
    } kMembers[] = {{"setRGB", ScSetRGB},
                    {"getRGB", ScGetRGB},
                    {"getTransform", ScGetTransform},
                    {"setTransform", ScSetTransform}};
    // Names match without regard to case, and the position in kMembers is the cache slot.
    for (int k = 0; k < 4; ++k)
        if (strcasecmp(name.c_str(), kMembers[k].name) == 0) return cache.Get(k, kMembers[k].call);
    return nullptr;
}

// Keeps the pointer, not a copy, so the table must live as long as Color methods can run. Passing
// null returns them to answering undefined.
void VexColour_installTargetOps(const VexColourTargetOps* ops) {
    g_scColourOps = ops;
}
