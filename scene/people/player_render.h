// The people of the match scene: the player render manager binds each person record to the model
// the scene built for it, finds the model's levels of detail, poses it every frame (distant slow
// people share pose updates), places the projected shadows, dresses the model in its kit and
// keeps the kit's dirt in step with the record. The manager's model takes the same step.
#pragma once
#include <cstdint>

struct SGRObject;
struct WVPlayer;

constexpr int kPeopleManagerIndex = 25;

// What the frame needs of the layers above; each may be null (an offline match in open play, no
// front end, no animation: the pose is left as it is).
struct PlayerRenderHooks {
    bool (*networkGame)();
    bool (*frontEnd)();
    bool (*ballInPlay)();       // match phase 9 and no replay playing
    bool (*sequenceOnScreen)(); // a scripted sequence owns the screen
    float (*speedOf)(int personIndex);
    // Fills `bones` matrices (3 by 4 floats each, 51 at most) of the person's pose, relative to
    // his place; false when the person has no pose source.
    bool (*poseCharacter)(int personIndex, float* matrices, int bones);
};
void RMPLAYER_setHooks(const PlayerRenderHooks* hooks);
const PlayerRenderHooks& RMPLAYER_hooks();

// Scene entry points.
void RMPLAYER_registerModel(SGRObject* model, WVPlayer* record);
void RMPLAYER_init(SGRObject* model, void* record);
void RMPLAYER_preRender(SGRObject* model, void* record);
void RMMANAGER_preRender(SGRObject* model, void* record);

// Match life.
void RMPLAYER_enterMatch();
void RMPLAYER_beginFrame();
void RMPLAYER_clearModelList();
// For each player (not the manager) without a composed face: when the scene has no head model
// for his head, high-detail hair and the high level of detail (or he is marked to use it), his
// six head values become his fallback head's.
struct SGSMScene;
void RMPLAYER_queryAssets(const SGSMScene* scene);
// The number creator with its layouts (match enter, after the scene request) and its release
// (match leave).
void RMPLAYER_enterNumbersAndFaces();
void RMPLAYER_leaveNumbersAndFaces();
// The record's composed face on its model (the model keeps its own face without one).
void RMPLAYER_applyFaceTextures(WVPlayer* record, int index);

// Queries.
// Where a world point falls on the screen through the camera in force (pixels from the top
// left); false when it lies behind the eye.
bool RMPLAYER_projectPoint(float x, float y, float z, float out[2]);
SGRObject* RMPLAYER_getModel(int index);
// 0..3: which of the four body ranges the model's current body level of detail is (3 none).
int RMPLAYER_getBodyLodLevel(int index);
// The body (4) and head (3) level indices found for a model; -1 where the model's list has no
// entry with exactly the configured pair.
const int* RMPLAYER_bodyLods(int index);
const int* RMPLAYER_headLods(int index);
void RMPLAYER_identifyLods(int index, const SGRObject* model);

// Pose sharing. Counters of the frame and the last one.
struct PlayerPoseCounters {
    int lastCandidates, candidates, skipped, updated, drawn;
};
const PlayerPoseCounters& RMPLAYER_poseCounters();
// The decision for person i whose model shows body level `currentBodyLod`, at `speed`, with
// `nearAction` (near the ball on screen and inside the margins); true: pose it this frame.
bool RMPLAYER_decidePose(int index, int currentBodyLod, float speed, bool nearAction);
// Whether a screen point lies near the ball and inside the margins of the frame.
bool RMPLAYER_isNearAction(const float screen[2]);

// Kit dirt: a word per dirt slot, bits 0-1 the variant, bits 2-3 the level (0 clean, 1, 2).
void RMPLAYER_makeDirtier(WVPlayer* record);
// A dirt event: factor by event (0.5, 0.8 or 1.0; doubled in the rain), two random numbers
// drawn whether or not anybody gets dirtier; person -1 names nobody. The numbers come from the
// dirt's own stream, never from the simulation's generator.
void RMPLAYER_dirtEvent(int eventId, int personIndex);
// At a match's first start (unless "USER_DEFINED_PLAYERS_OFF" is 1): the dirt handler on match
// events 84, 28, 134, 78, 124 and 120; the dirt's stream starts from the simulation's generator.
void RMPLAYER_subscribeDirt();
void RMPLAYER_applyKitTextures(WVPlayer* record, int index);
void RMPLAYER_resetAllKitTextures();
void RMPLAYER_copyKitTextureSet(int32_t* destination, const int32_t* source);
// The dirt page a kit word shows ('DT11'..'DT32'), 0 for the clean blank.
uint32_t RMPLAYER_dirtPageId(int32_t word);

// Name and numbers. Every team player's overlay is composed in the canvas his model's 'uniq' page
// holds and reduced into his own overlay page, which the model's 'uniq' texture then shows.
void RMPLAYER_setPlayerJerseyTexturesToBlank(WVPlayer* record, int index);
void RMPLAYER_updatePlayerNameTexture(WVPlayer* record, int index, int font);
// At "RM all loaded": each kit's digits cut once, every overlay composed, the digits released.
void RMPLAYER_buildAllNameTextures();
// The font names are written in (the caller keeps it; null: the data set's "data/gui/font.ttf",
// read when first needed and released at match leave).
namespace port::font {
struct Face;
}
void RMPLAYER_setNameFont(port::font::Face* face);
struct TexturePage* RMPLAYER_getUniqPage(int index);

// The person's model lighting for the view being drawn, through the per-view cache: a cached
// block serves one more frame, then it is worked out again; a camera scheme or event change makes
// every block of the view stale.
void RMPLAYER_lightPerson(SGRObject* model, const WVPlayer& record);

// The kit the default models wear: a small texture of the kit's shirt, shorts and sock colours
// put in the model's "kitc" texture (rows from the top: shirt, shorts, socks, skin).
void RMPLAYER_dressModel(SGRObject* model, const WVPlayer* record);
