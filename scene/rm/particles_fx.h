// The stadium's particle effects: seven categories, each with its own particle pool and rules;
// effects come from the stadium's effect archive as members named "fx_..." ending in "jdi", each
// a keyed-record tree whose "PART" node holds a "WRLD" placement, a layer and a "MESH".
//
// Member layout read here (little-endian): the member starts with a keyed node; it is "PART" or
// has a "PART" child node. Each of PART's child nodes is {key, flags, byte size, offset}, the
// offset relative to the node itself (flag bit 1) pointing at the payload of that many bytes:
// "WRLD" 88 bytes (position, rotation, 4x4 matrix), the layer (key 0x44410000) 284 bytes, "MESH"
// a float count then the points. Every offset and size is checked against the member.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/rm/particles_emitter.h"

constexpr uint32_t kFxKeyPart = 0x50415254u; // "PART"
constexpr uint32_t kFxKeyWorld = 0x57524C44u;
constexpr uint32_t kFxKeyMesh = 0x4D455348u;
constexpr uint32_t kFxKeyLayer = 0x44410000u;
constexpr int kFxCategories = 7;
constexpr int kFxMaxEmitters = 250;
constexpr int kFxSplashSlots = 5;

struct FXEffect {
    bool hasWorld = false, hasLayer = false;
    float position[3] = {}, rotation[3] = {}, matrix[16] = {};
    JEDILayerDef layer;
    std::vector<float> mesh; // x, y, z per point
};

enum FXReadResult { FX_READ_OK = 0, FX_READ_NO_PART = 1, FX_READ_DAMAGED = 2 };
// Reads one effect member; a damaged member (offsets or sizes outside it) is refused whole.
FXReadResult FX_readEffect(const uint8_t* data, size_t size, FXEffect* out);

// The category a member name goes to: the last tag of the table found in the name; 0 without one.
int RMPARTICLEFX_tagCategory(const char* name);
// The seven pool sizes of a stadium ("PARTICLE_POOL_SIZE", when non-zero, sets all seven).
void RMPARTICLEFX_poolSizes(int stadium, int out[kFxCategories]);
// The distance fades of a stadium. Every stadium sets both fades, so none inherits the values a
// previous match's stadium left.
void RMPARTICLEFX_setFades(int stadium);

struct FXCategory {
    QVGL::ParticleSystem* system = nullptr;
    int pool = 0;
    std::vector<RMParticleEmitter*> emitters;
};

// Builds the categories' pools for the stadium and subscribes the bounce handler to event 71.
// False when a pool cannot be had.
bool RMPARTICLEFX_initCategories(int stadium);
void RMPARTICLEFX_purge();
FXCategory& RMPARTICLEFX_category(int index);
// Creates the emitter(s) of an effect member (floodlight flares excepted): a stadium light
// ("fx_ST", without "norain") also gets a halo emitter in category 2 while a rain halo is held.
// The number created.
int RMPARTICLEFX_createEmitters(const char* name, const FXEffect& effect);
// Keeps a splash effect (scaled by 0.1) in the first free slot; false when none is free or it
// has no layer. Only in rain.
bool RMPARTICLEFX_addSplash(const FXEffect& effect);
// Scans an effect archive held in memory: the rain halo "fx_light.fx_rain.jdi" is held in rain
// with "RAIN_LIGHTS" 1; every other member named "fx_..." ending in "jdi" becomes a splash (a
// name holding "fx_SPL") or its emitters. Damaged members are skipped with a message. The number
// of members taken.
int RMPARTICLEFX_scanArchive(const void* image, size_t size);
void RMPARTICLEFX_onBallBounce(int id, const void* payload);
// Floodlight file text: "%d %f %f %f" lines (kind 0-2, position) with at most three positions a
// kind; other lines are ignored. The number kept.
int RMPARTICLEFX_parseFloodlights(const char* text, size_t length);

// Match enter: the stadium's floodlight file and effect archive ("PARTICLES" 0: nothing).
void RMPARTICLEFX_load(int stadium);
// After the load pump: pools, texture page, render states and the emitters of the held archive.
// False when there are no effects (switched off, no archive, no pool).
bool RMPARTICLEFX_init(int stadium);
// The same from an archive image the caller holds for as long as the effects live.
bool RMPARTICLEFX_initFromArchive(int stadium, void* image, size_t size);
// Once a rendered frame, before the scene: the frame's time step from the loop's tick or the
// replay time.
void RMPARTICLEFX_updateTimeStep();
float RMPARTICLEFX_getTimeStep();
// Pass 1 (the scene's node) or 2 (after the screen effects).
void RMPARTICLEFX_render(int pass);
// Match leave: emitters, pools, texture page and the archive.
void RMPARTICLEFX_leave();

// One emitter update of every emitter of a category; emitters whose life ended are dropped.
void RMPARTICLEFX_updateEmitters(int category, const Vector3& camera, const Vector3& direction);
// Destroys the emitters of a category whose life has ended; the others keep their order.
void RMPARTICLEFX_dropEndedEmitters(int category);
