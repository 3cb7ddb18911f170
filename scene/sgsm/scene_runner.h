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

struct SGSMFileSource {
    // A request handle (nonzero), or 0 when the request cannot be made.
    int (*request)(const char* tag, const char* name, int memFlags, SGSMLoadDone done,
                   void* user);
    // Into the caller's buffer of `size` bytes.
    int (*requestInto)(const char* name, void* buffer, int size, SGSMLoadDone done, void* user);
    int (*exists)(const char* name);
    int (*fileSize)(const char* name);
    void (*release)(void* data);
};

// Null restores the asynchronous loader.
void SGSM_setFileSource(const SGSMFileSource* source);

// The model drawn for a file that cannot be had, and its size.
const uint8_t* SGSM_placeholderModel(uint32_t* size);

void SGSM_requestSceneFiles(SGSMScene* scene); // the first load pass
void SGSM_updateSceneFiles(SGSMScene* scene);  // a later load pass
void SGSM_asynchLoadSceneAllLoaded(SGSMScene* scene);
void SGSM_bindScene(SGSMScene* scene); // a later bind pass
void SGSM_runScene(SGSMScene* scene, int full);
void SGSM_drawPasses(SGSMScene* scene);
void SGSM_purgeScene(SGSMScene* scene);
// Purges and frees the scene record.
void SGSM_destroyScene(SGSMScene* scene);

int SGSM_findNode(const SGSMScene* scene, const char* name);
int SGSM_getNodeCount(const SGSMScene* scene);
void SGSM_enableNode(SGSMScene* scene, int index, int on);
void SGSM_enableNodeRange(SGSMScene* scene, int first, int last, int on);
uint32_t SGSM_getPassMask(const SGSMScene* scene);
void SGSM_setPassMask(SGSMScene* scene, uint32_t mask);

// A file name made from a format and int values: only integer conversions (%d %i %u %x %X %c
// with flags and width) and "%%" are accepted, one value each; false for anything else or an
// overlong result.
bool SGSM_formatName(const char* format, const SGSMArgument* arguments, uint32_t count,
                     char* out, uint32_t size);
// Requests in flight now (model and texture loads).
int SGSM_requestsInFlight();
