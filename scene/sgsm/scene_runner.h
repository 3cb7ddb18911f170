// The scene loader and runner: turns a read compiled scene into scene-graph objects and keeps
// them current. Load passes create one object per node whose load condition holds and request
// its model files; the bind pass (after the loads complete) applies switches and calls the
// nodes' init functions and builds the render slots; later load passes reload only the files
// whose names changed; drawing walks the render slots pass by pass. Purge undoes it all.
//
// Files come through a file source (the asynchronous loader by default): requests complete
// later, while the source is pumped.
#pragma once
#include "scene/sgsm/compiled_scene.h"

#include <cstdint>

// (data or null, size, request handle, user).
using SGSMLoadDone = void (*)(void* data, int size, int handle, void* user);

struct SGRObject;
using SGSMNodeLoadHook = void (*)(SGRObject* object, void* user);

struct SGSMFileSource {
    // A request handle (nonzero), or 0 when the request cannot be made.
    int (*request)(const char* tag, const char* name, int memFlags, SGSMLoadDone done, void* user);
    // Into the caller's buffer of `size` bytes.
    int (*requestInto)(const char* name, void* buffer, int size, SGSMLoadDone done, void* user);
    int (*exists)(const char* name);
    int (*fileSize)(const char* name);
    void (*release)(void* data);
};

// Null restores the asynchronous loader.
void SGSM_setFileSource(const SGSMFileSource* source);
const SGSMFileSource* SGSM_getFileSource();
// Whether the files come from the asynchronous loader (no other source is installed).
bool SGSM_fileSourceIsLoader();

// The model drawn for a file that cannot be had, and its size.
const uint8_t* SGSM_placeholderModel(uint32_t* size);
// How many times since the program started a scene's model could not be had and the placeholder
// was drawn in its place: a frame of such a scene does not show what the scene holds.
int SGSM_placeholderModelsUsed();

void SGSM_requestSceneFiles(SGSMScene* scene); // the first load pass
void SGSM_updateSceneFiles(SGSMScene* scene);  // a later load pass
void SGSM_asynchLoadSceneAllLoaded(SGSMScene* scene);
void SGSM_bindScene(SGSMScene* scene); // a later bind pass
void SGSM_runScene(SGSMScene* scene, int full);
void SGSM_drawPasses(SGSMScene* scene);
void SGSM_purgeScene(SGSMScene* scene);
// Purges and frees the scene record.
void SGSM_destroyScene(SGSMScene* scene);

// 1 (the match): a morph model's weights are applied once, when it is built, and its target is
// dropped at the next bind or run. 0 (the viewer): targets are kept and the weights re-applied
// at every later bind when they changed.
void SGSM_setMorphMode(int mode);

int SGSM_findNode(const SGSMScene* scene, const char* name);
int SGSM_getNodeCount(const SGSMScene* scene);
void SGSM_enableNode(SGSMScene* scene, int index, int on);
void SGSM_enableNodeRange(SGSMScene* scene, int first, int last, int on);
uint32_t SGSM_getPassMask(const SGSMScene* scene);
void SGSM_setPassMask(SGSMScene* scene, uint32_t mask);

// The front-end viewer's load: read and bind, then the first load pass. Null when refused.
SGSMScene* SGSM_asynchLoadScene(const void* image, size_t size, SGSMResolver resolver,
                                SGSMResolver functions = nullptr, SGSMResolver callbacks = nullptr);

// Up to four variable addresses, for the player asset query.
struct SGSMVarList {
    int32_t count;
    const int32_t* variables[4];
};
void SGSM_varListClear(SGSMVarList* list);
// False when the list is full.
bool SGSM_varListAdd(SGSMVarList* list, const int32_t* variable);
// Whether the file named by the first model record (then texture entry) whose argument variables
// are exactly the list's, formatted with their current values, is known to the file source.
bool SGSM_fileExistsFor(const SGSMScene* scene, const SGSMVarList* list);

// Called in the first load pass for a node whose init function is `init`, with its object and
// user, before anything of it loads (the player renderer prepares its people here). One hook per
// init function; null removes it.
void SGSM_setNodeLoadHook(void* init, SGSMNodeLoadHook hook);

// A file name made from a format and int values: only integer conversions (%d %i %u %x %X %c
// with flags and width) and "%%" are accepted, one value each; false for anything else or an
// overlong result.
bool SGSM_formatName(const char* format, const SGSMArgument* arguments, uint32_t count, char* out,
                     uint32_t size);
// Requests in flight now (model and texture loads).
int SGSM_requestsInFlight();
