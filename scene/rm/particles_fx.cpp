/*
 * Loads a stadium's effects from an archive and keeps them as emitters grouped in categories, each
 * with its own particle pool. RMPARTICLEFX_initCategories clears the old state and makes the
 * pools; RMPARTICLEFX_scanArchive then decodes the members and either creates emitters or stores
 * splash effects for later. Floodlights must be parsed before the scan, because flares are placed
 * at them, and the pools must exist, because no emitter is made without one. From then on a ball
 * bounce adds splash emitters, and RMPARTICLEFX_updateEmitters runs a category's emitters and
 * removes the ended ones.
 */
#include "scene/rm/particles_fx.h"

#include "gfx/particle/particle_system.h"
#include "match/event_bus.h"
#include "platform/big_archive.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace particles_fx {
namespace {

struct CategoryRules {
    int pool;
    bool listMode, sizeDistance, alphaNearFade;
    float alphaScale, sizeScale;
};
// The row index is the category number, so the order matters. Category 0 fades size by distance
// and halves alpha; category 5 draws its particles 2.25 times as large.
constexpr CategoryRules kRules[kFxCategories] = {
    {50, true, true, true, 0.5f, 1.0f},     {500, true, false, true, 1.0f, 1.0f},
    {1000, true, false, true, 1.0f, 1.0f},  {300, false, false, true, 1.0f, 1.0f},
    {100, false, false, false, 1.0f, 1.0f}, {100, true, false, true, 1.0f, 2.25f},
    {650, false, false, true, 1.0f, 1.0f},
};

struct TagRow {
    const char* tag;
    int category;
};
// Order matters, since the last row whose tag occurs in the name wins: "fx_ST.fx_glow.jdi" matches
// category 1 first and ends in 4.
constexpr TagRow kTags[] = {{"fx_AT", 0},    {"fx_PN", 3},    {"fx_ST", 1},
                            {"fx_rain", 0},  {"fx_flare", 4}, {"fx_glow", 4},
                            {"fx_smoke", 4}, {"fx_flash", 5}, {"fx_SPL", 6}};

struct PoolRow {
    int stadium;
    int pools[3]; // categories 0-2; 3-6 are 300, 100, 100, 650 except where noted
};
constexpr PoolRow kPools[] = {
    {137, {110, 800, 700}},   {52, {100, 1400, 350}},   {61, {150, 650, 6000}},
    {55, {180, 900, 480}},    {49, {125, 1250, 3000}},  {64, {80, 1400, 1200}},
    {125, {100, 1150, 1000}}, {76, {250, 800, 275}},    {169, {145, 1100, 400}},
    {82, {200, 600, 220}},    {173, {120, 1000, 100}},  {103, {150, 950, 150}},
    {100, {125, 650, 2600}},  {106, {100, 400, 350}},   {165, {200, 1375, 850}},
    {109, {75, 400, 1150}},   {133, {125, 500, 1025}},  {145, {150, 950, 300}},
    {85, {125, 175, 250}},    {157, {200, 675, 3500}},  {88, {100, 270, 125}},
    {161, {100, 800, 250}},   {153, {50, 975, 500}},    {79, {200, 600, 475}},
    {149, {250, 1000, 450}},  {121, {50, 760, 1000}},   {129, {125, 1450, 325}},
    {73, {55, 1300, 250}},    {182, {100, 1500, 3000}}, {113, {125, 750, 275}},
    {185, {100, 600, 900}},   {141, {175, 1025, 150}},  {156, {10, 10, 10}},
    {58, {150, 1000, 710}},
};

// Owns its emitters: purge and RMPARTICLEFX_dropEndedEmitters delete them. The system pointer
// refers to the entry of gSystems with the same index and is null while there is no pool.
FXCategory gCategories[kFxCategories];
QVGL::ParticleSystem gSystems[kFxCategories];
// An entry counts only while its gSplashUsed flag is set; purge clears the flags and leaves the
// old contents behind.
FXEffect gSplashes[kFxSplashSlots];
bool gSplashUsed[kFxSplashSlots] = {};
// The halo layer put beside every stadium light in rain (none when not held).
FXEffect gRainHalo;
bool gRainHaloHeld = false;
// Floodlight positions by colour kind (red, white, blue), three at most each.
float gFloodlights[3][3][3];
// How many places of each kind are filled; positions beyond the count are left over from earlier
// and must not be read.
int gFloodlightCount[3] = {};

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float readF32(const uint8_t* p) {
    const uint32_t w = readU32(p);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// A node at `at` inside the member: its key, flags, count and the absolute target of its offset.
struct Node {
    uint32_t key, flags, count;
    int64_t target;
};
// The offset is signed and counts from the node's own start: a node at 32 with offset 48 points to
// 80, with -16 to 16. Only the start of the target is checked, and it may equal size, so the
// caller must still test how much it reads there.
bool nodeAt(const uint8_t* data, size_t size, size_t at, Node* out) {
    if (at + 16 > size) return false;
    out->key = readU32(data + at);
    out->flags = readU32(data + at + 4);
    out->count = readU32(data + at + 8);
    const int32_t offset = int32_t(readU32(data + at + 12));
    out->target = int64_t(at) + offset;
    return out->target >= 0 && size_t(out->target) <= size;
}

} // namespace
} // namespace particles_fx

using particles_fx::gCategories;
using particles_fx::gRainHalo;
using particles_fx::gRainHaloHeld;
using particles_fx::gSplashes;
using particles_fx::gSplashUsed;
using particles_fx::gSystems;
using particles_fx::kRules;
using particles_fx::nodeAt;
using particles_fx::readF32;

// Finds the part node and copies its world, layer and mesh children. OK does not promise a layer,
// so callers also test hasLayer. After a damaged result out may be half filled. If a key occurs
// twice, the later node replaces the earlier one.
FXReadResult FX_readEffect(const uint8_t* data, size_t size, FXEffect* out) {
    if (!data || !out) return FX_READ_DAMAGED;
    *out = FXEffect{};
    particles_fx::Node top;
    if (!nodeAt(data, size, 0, &top)) return FX_READ_DAMAGED;
    size_t partAt = 0;
    // The part is either the top node itself or one of its direct children; deeper levels are not
    // searched.
    if (top.key != kFxKeyPart) {
        // The child count sits above the low five bits, so flags of 0x60 mean 3 children, stored
        // as consecutive 16-byte nodes. An absurd count ends at the first node that falls outside
        // the data.
        const uint32_t children = top.flags >> 5;
        bool found = false;
        for (uint32_t c = 0; c < children && !found; ++c) {
            const size_t at = size_t(top.target) + 16 * size_t(c);
            particles_fx::Node child;
            if (!nodeAt(data, size, at, &child)) return FX_READ_DAMAGED;
            if (child.key == kFxKeyPart) {
                partAt = at;
                found = true;
            }
        }
        if (!found) return FX_READ_NO_PART;
    }
    particles_fx::Node part;
    if (!nodeAt(data, size, partAt, &part)) return FX_READ_DAMAGED;
    const uint32_t children = part.flags >> 5;
    for (uint32_t c = 0; c < children; ++c) {
        particles_fx::Node n;
        if (!nodeAt(data, size, size_t(part.target) + 16 * size_t(c), &n)) return FX_READ_DAMAGED;
        const size_t from = size_t(n.target);
        // Written as a subtraction because from + count could overflow; nodeAt has ensured that
        // from is not above size.
        if (n.count > size - from) return FX_READ_DAMAGED;
        const uint8_t* p = data + from;
        if (n.key == kFxKeyWorld) {
            // 88 bytes are 3 floats of position, 3 of rotation and 16 of matrix, at offsets 0, 12
            // and 24.
            if (n.count < 88) return FX_READ_DAMAGED;
            for (int k = 0; k < 3; ++k) {
                out->position[k] = readF32(p + 4 * k);
                out->rotation[k] = readF32(p + 12 + 4 * k);
            }
            for (int k = 0; k < 16; ++k)
                out->matrix[k] = readF32(p + 24 + 4 * k);
            out->hasWorld = true;
        } else if (n.key == kFxKeyLayer) {
            if (!JEDILayerDef_read(p, n.count, &out->layer)) return FX_READ_DAMAGED;
            out->hasLayer = true;
        } else if (n.key == kFxKeyMesh) {
            if (n.count < 4) return FX_READ_DAMAGED;
            const float points = readF32(p);
            // The point count is stored as a float, followed by 12 bytes per point: a node of 40
            // bytes has room for 3. The negated test also refuses NaN, and the limit is checked
            // before the resize, so a false count cannot ask for a huge array.
            if (!(points >= 0.0f) || points > float((n.count - 4) / 12)) return FX_READ_DAMAGED;
            out->mesh.resize(size_t(points) * 3);
            for (size_t k = 0; k < out->mesh.size(); ++k)
                out->mesh[k] = readF32(p + 4 + 4 * k);
        }
    }
    return FX_READ_OK;
}

// A null name or one without a known tag falls into category 0.
int RMPARTICLEFX_tagCategory(const char* name) {
    int category = 0;
    if (!name) return category;
    for (const particles_fx::TagRow& row : particles_fx::kTags)
        if (std::strstr(name, row.tag)) category = row.category;
    return category;
}

// Three layers, each overwriting the one before: the defaults, the stadium's own row for
// categories 0 to 2, then the setting. A stadium without a row keeps the defaults.
void RMPARTICLEFX_poolSizes(int stadium, int out[kFxCategories]) {
    static constexpr int kDefault[kFxCategories] = {50, 500, 1000, 300, 100, 100, 650};
    std::memcpy(out, kDefault, sizeof(kDefault));
    for (const particles_fx::PoolRow& row : particles_fx::kPools)
        if (row.stadium == stadium) {
            std::memcpy(out, row.pools, sizeof(row.pools));
            if (stadium == 156) out[3] = 10; // the one stadium with a small panel pool
        }
    // A positive value replaces the size of every category, the stadium's row included; zero or
    // less changes nothing.
    const int override = SettingsDatabase::Instance().GetInt("PARTICLE_POOL_SIZE");
    if (override > 0)
        for (int c = 0; c < kFxCategories; ++c)
            out[c] = override;
}

void RMPARTICLEFX_setFades(int stadium) {
    FXDistanceFade& f = FX_fades();
    // Elsewhere nearA and farA are both 1000, so the test below stores zeros and Emit leaves alpha
    // alone. The size fade is on in both cases, from 100 to 4000 or to 8500.
    const bool special = stadium == 137;
    const float nearA = special ? 1400.0f : 1000.0f, farA = special ? 1600.0f : 1000.0f;
    const float nearB = 100.0f, farB = special ? 8500.0f : 4000.0f;
    // A fade whose far distance does not exceed its near one is off for this stadium.
    f.nearA = farA > nearA ? nearA : 0.0f;
    f.farA = farA > nearA ? farA : 0.0f;
    f.nearB = farB > nearB ? nearB : 0.0f;
    f.farB = farB > nearB ? farB : 0.0f;
    f.zoom = 0.7f;
}

// Starts with a purge, so it may be called again for another stadium, but emitters, splashes and
// the rain halo must be loaded after it. When one pool fails, the purge also gives back those
// already made, so there is no half-ready state.
bool RMPARTICLEFX_initCategories(int stadium) {
    RMPARTICLEFX_purge();
    int pools[kFxCategories];
    RMPARTICLEFX_poolSizes(stadium, pools);
    for (int c = 0; c < kFxCategories; ++c) {
        QVGL::ParticleSystem& s = gSystems[c];
        s.orderMode = kRules[c].listMode ? 1 : 0;
        if (!s.InitPool(uint32_t(pools[c]))) {
            std::fprintf(stderr, "particle effects: no pool of %d particles for category %d\n",
                         pools[c], c);
            RMPARTICLEFX_purge();
            return false;
        }
        s.expire = FX_particleZero;
        gCategories[c].system = &s;
        gCategories[c].pool = pools[c];
    }
    RMPARTICLEFX_setFades(stadium);
    MatchEventBus::Subscribe(71, 24, RMPARTICLEFX_onBallBounce);
    return true;
}

// Emitters hold a bare pointer to their system, so they are deleted before it is released. The
// null system pointer then makes makeEmitter refuse until the next init. Floodlights are kept;
// RMPARTICLEFX_parseFloodlights resets those itself.
void RMPARTICLEFX_purge() {
    for (int c = 0; c < kFxCategories; ++c) {
        for (RMParticleEmitter* e : gCategories[c].emitters)
            delete e;
        gCategories[c].emitters.clear();
        gSystems[c].Release();
        gCategories[c].system = nullptr;
        gCategories[c].pool = 0;
    }
    for (bool& used : gSplashUsed)
        used = false;
    gRainHaloHeld = false;
}

// An index out of range gives category 0, so the reference is usable in any case.
FXCategory& RMPARTICLEFX_category(int index) {
    return gCategories[index < 0 || index >= kFxCategories ? 0 : index];
}

namespace particles_fx {
namespace {
// Every emitter here is made through this function, which applies the category's rules and hands
// ownership to the category. Null means no pool, no layer or a full category. The category index
// is not checked and must be valid.
RMParticleEmitter* makeEmitter(int category, const char* name, const FXEffect& e,
                               const float* position, const float* rotation, bool byEvent) {
    FXCategory& cat = gCategories[category];
    if (!cat.system || int(cat.emitters.size()) >= kFxMaxEmitters || !e.hasLayer) return nullptr;
    RMParticleEmitterArgs a;
    a.name = name;
    a.system = cat.system;
    a.alphaScale = kRules[category].alphaScale;
    a.sizeScale = kRules[category].sizeScale;
    a.layer = &e.layer;
    // Lent for the call; Construct copies the points, so the effect may be a local of the caller.
    a.mesh = e.mesh.data();
    a.meshPoints = int(e.mesh.size() / 3);
    // Without a matrix Construct builds the placement from position and rotation, and with those
    // null too it stands unrotated at the origin.
    a.wrldMatrix = e.hasWorld ? e.matrix : nullptr;
    a.position = position;
    a.rotation = rotation;
    a.sizeDistance = kRules[category].sizeDistance;
    a.alphaNearFade = kRules[category].alphaNearFade;
    a.placedByEvent = byEvent;
    RMParticleEmitter* em = RMParticleEmitter::Construct(a);
    if (em) cat.emitters.push_back(em);
    return em;
}
} // namespace
} // namespace particles_fx

// Returns the number of emitters made: 0 when refused, 1 for a plain effect, 2 for a light with
// its rain halo, up to 3 for flares.
int RMPARTICLEFX_createEmitters(const char* name, const FXEffect& effect) {
    if (!effect.hasLayer) return 0;
    if (effect.layer.flags & JEDI_FIXED_COUNT_EVENT) return 0; // made only from an event
    if (name && std::strncmp(name, "fx_flr", 6) == 0) {
        // One flare at every floodlight of the member's colour, a quarter of its authored size.
        int kind = 0;
        if (std::strstr(name, "fx_flr_rd"))
            kind = 0;
        else if (std::strstr(name, "fx_flr_wh"))
            kind = 1;
        else if (std::strstr(name, "fx_flr_bl"))
            kind = 2;
        int made = 0;
        for (int k = 0; k < particles_fx::gFloodlightCount[kind]; ++k) {
            const float* at = particles_fx::gFloodlights[kind][k];
            FXEffect flare = effect;
            // Dropping the matrix makes Construct use the floodlight's position instead of the
            // authored place.
            flare.hasWorld = false;
            // Emit runs once per mesh point, so the single point gives one emission per flare; its
            // place comes from the position passed below.
            flare.mesh.assign(at, at + 3);
            JEDILayerDef_scale(&flare.layer, 0.25f);
            // A refusal means the category is full or has no pool, which would hold for the
            // remaining lights too.
            if (!particles_fx::makeEmitter(4, name, flare, at, effect.rotation, false)) break;
            ++made;
        }
        return made;
    }
    if (!particles_fx::makeEmitter(RMPARTICLEFX_tagCategory(name), name, effect, nullptr, nullptr,
                                   false))
        return 0;
    // The halo is added to names with fx_ST, unless they also contain norain, and only while a
    // halo layer is held.
    if (!name || !std::strstr(name, "fx_ST") || !gRainHaloHeld || std::strstr(name, "norain"))
        return 1;
    FXEffect halo = effect; // the light's own place, the halo's look
    halo.layer = gRainHalo.layer;
    // The halo goes into category 2 whatever the light's own category. If that one is full, the
    // light remains and the result is 1.
    return particles_fx::makeEmitter(2, name, halo, nullptr, nullptr, false) ? 2 : 1;
}

// Stores a copy at a tenth of its authored scale in the first free slot; the emitters come later,
// from a bounce. False when the weather setting is not 1, when there is no layer or when the slots
// are full.
bool RMPARTICLEFX_addSplash(const FXEffect& effect) {
    if (SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER") != 1 || !effect.hasLayer)
        return false;
    for (int k = 0; k < kFxSplashSlots; ++k)
        if (!gSplashUsed[k]) {
            gSplashes[k] = effect;
            JEDILayerDef_scale(&gSplashes[k].layer, 0.1f);
            gSplashUsed[k] = true;
            return true;
        }
    return false;
}

void RMPARTICLEFX_onBallBounce(int, const void* payload) {
    if (!payload || SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER") != 1) return;
    float ball[6];
    // The payload must hold at least six floats; the last three are the place of the splash.
    // Copying them avoids any demand on its alignment.
    std::memcpy(ball, payload, sizeof(ball));
    const float rotation[3] = {0.0f, 1.0f, 0.0f};
    for (int k = 0; k < kFxSplashSlots; ++k)
        if (gSplashUsed[k])
            particles_fx::makeEmitter(6, "fx_SPL", gSplashes[k], ball + 3, rotation, true);
}

// Dropping comes after the updates, so an emitter whose life has just reached -1 is deleted in the
// same call.
void RMPARTICLEFX_updateEmitters(int category, const Vector3& camera, const Vector3& direction) {
    for (RMParticleEmitter* e : RMPARTICLEFX_category(category).emitters)
        e->Update(camera, direction, false);
    RMPARTICLEFX_dropEndedEmitters(category);
}

// Packs the survivors towards the front in their old order. kept never passes the read position,
// so no unread pointer is overwritten.
void RMPARTICLEFX_dropEndedEmitters(int category) {
    FXCategory& cat = RMPARTICLEFX_category(category);
    size_t kept = 0;
    for (RMParticleEmitter* e : cat.emitters) {
        if (e->life == -1)
            delete e;
        else
            cat.emitters[kept++] = e;
    }
    cat.emitters.resize(kept);
}

// Returns the number of members taken, not of emitters: a light with its halo counts once, as does
// a flare member with three flares.
int RMPARTICLEFX_scanArchive(const void* image, size_t size) {
    if (!image) return 0;
    // Every member is found through the checked directory, so no entry or member lies outside
    // the image.
    BigArchive archive;
    if (archive.Open(image, size) != BIGARCHIVE_OK) {
        std::fprintf(stderr, "particle effects: the effect archive is damaged (%s); no effects\n",
                     BIGARCHIVE_errortext(archive.Error()));
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    int taken = 0;
    BigArchiveEntry entry;
    // The rain halo first, so that every light made below can take it.
    SettingsDatabase& settings = SettingsDatabase::Instance();
    const char* haloName = "fx_light.fx_rain.jdi";
    if (archive.Find(haloName, &entry) && settings.GetInt("RAIN_LIGHTS") == 1 &&
        settings.GetInt("OPTIONS/WEATHER") == 1) {
        // Both a clean read and a layer are needed, because RMPARTICLEFX_createEmitters copies
        // gRainHalo.layer without testing it again.
        gRainHaloHeld = FX_readEffect(bytes + entry.offset, entry.size, &gRainHalo) == FX_READ_OK &&
                        gRainHalo.hasLayer;
    }
    uint32_t cursor = 0;
    while (archive.Next(&cursor, &entry)) {
        const char* name = entry.name;
        const size_t n = std::strlen(name);
        // Takes names that begin with fx_ and end in jdi.
        if (std::strncmp(name, "fx_", 3) != 0 || n < 3 || std::strcmp(name + n - 3, "jdi") != 0)
            continue;
        FXEffect effect;
        const FXReadResult r = FX_readEffect(bytes + entry.offset, entry.size, &effect);
        // A damaged member is reported and skipped, so the rest of the archive still loads; one
        // without a part or layer is passed over silently.
        if (r != FX_READ_OK || !effect.hasLayer) {
            if (r == FX_READ_DAMAGED)
                std::fprintf(stderr, "particle effects: member %s is damaged\n", name);
            continue;
        }
        if (std::strstr(name, "fx_light.fx_rain")) continue; // the halo, taken above
        if (std::strstr(name, "fx_SPL"))
            taken += RMPARTICLEFX_addSplash(effect) ? 1 : 0;
        else
            taken += RMPARTICLEFX_createEmitters(name, effect) > 0 ? 1 : 0;
    }
    return taken;
}

// Reads lines of the form "kind x y z": "1 120.5 30 -40" adds a place of kind 1, which
// RMPARTICLEFX_createEmitters uses for fx_flr_wh. Earlier places are dropped first, so a null text
// simply clears them. Returns how many were kept.
int RMPARTICLEFX_parseFloodlights(const char* text, size_t length) {
    using particles_fx::gFloodlightCount;
    using particles_fx::gFloodlights;
    for (int& n : gFloodlightCount)
        n = 0;
    int kept = 0;
    size_t at = 0;
    while (text && at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        // The text need not end in a zero byte, but sscanf needs one, so each line is copied into
        // a string.
        const std::string line(text + at, end - at);
        // Steps over the newline; after a last line without one it lands past length and ends the
        // loop.
        at = end + 1;
        int kind = -1;
        float x, y, z;
        // All four numbers must parse, so blank lines and headings are skipped; text after the
        // fourth is ignored.
        if (std::sscanf(line.c_str(), "%d %f %f %f", &kind, &x, &y, &z) != 4) continue;
        // kind indexes the arrays and is checked before use. A fourth place of the same kind is
        // dropped.
        if (kind < 0 || kind > 2 || gFloodlightCount[kind] >= 3) continue;
        float* p = gFloodlights[kind][gFloodlightCount[kind]++];
        p[0] = x;
        p[1] = y;
        p[2] = z;
        ++kept;
    }
    return kept;
}
