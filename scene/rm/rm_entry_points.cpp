/*
 * Adapts manager functions with differing parameter lists to the one (object, user) node
 * signature, so scenes can call them through a single pointer type; the adapters hold no state and
 * only forward.
 */
#include "scene/rm/rm_entry_points.h"

#include "scene/system/immediate_batch.h"
#include "scene/rm/trophy.h"
#include "scene/transitions/star_ball.h"
#include "scene/transitions/transitions.h"
#include "scene/system/pres_fonts.h"

// Reads neither argument, so null is fine for both.
void RM_emptyEntry(SGRObject*, void*) {}

void LOADCB_empty() {}

// The part after RMnode_ must match its RM_BUILT_ENTRY_POINTS entry, from which the header pastes
// the declaration.
void RMnode_RMFOG_preRender(SGRObject*, void*) {
    RMFOG_preRender();
}
void RMnode_RMFONTBUFFER_init(SGRObject*, void*) {
    RMFONTBUFFER_init();
}
void RMnode_RMFONTBUFFER_render(SGRObject*, void*) {
    RMFONTBUFFER_render();
}
// Only user is forwarded; the node's object never reaches this manager.
void RMnode_RMDRAWONFIELD_init(SGRObject*, void* user) {
    RMDRAWONFIELD_init(user);
}
void RMnode_RMDRAWONFIELD_cleanup(SGRObject*, void*) {
    RMDRAWONFIELD_cleanup();
}
// From here down, both arguments pass through unchanged.
void RMnode_RMTROPHY_init(SGRObject* object, void* user) {
    RMTROPHY_init(object, user);
}
void RMnode_RMTROPHY_render(SGRObject* object, void* user) {
    RMTROPHY_render(object, user);
}
void RMnode_RMTransitions_Init_Textures(SGRObject* object, void* user) {
    RMTransitions_Init_Textures(object, user);
}
void RMnode_RMTransitions_Purge_Textures(SGRObject* object, void* user) {
    RMTransitions_Purge_Textures(object, user);
}
void RMnode_RMSTARBALL_init(SGRObject* object, void* user) {
    RMSTARBALL_init(object, user);
}
void RMnode_RMSTARBALL_render(SGRObject* object, void* user) {
    RMSTARBALL_render(object, user);
}
void RMnode_RMSTARBALL_purge(SGRObject* object, void* user) {
    RMSTARBALL_purge(object, user);
}
