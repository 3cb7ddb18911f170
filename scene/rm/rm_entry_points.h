// The render-manager entry points compiled scenes name: node init, pass and purge functions
// (object, user) and the load callbacks (no arguments). Each manager's module defines the entry
// points it has work for.
#pragma once

struct SGRObject;

using SGSMNodeFunction = void (*)(SGRObject* object, void* user);
using SGSMLoadCallback = void (*)();

// X(name) for every node entry point the scene binding table lists. The names whose managers
// have nothing to do there are all bound to the one empty function RM_emptyEntry, and the
// pitch lines' init and render names to the one body RMLINE_init.
#define RM_SHARED_EMPTY_ENTRY_POINTS(X)                                                            \
    X(RMFOG_init)                                                                                  \
    X(RMSCREENFX_purge)                                                                            \
    X(RMPLAYER_purge)                                                                              \
    X(RMTELESTRATOR_init)                                                                          \
    X(RMTELESTRATOR_render)                                                                        \
    X(RMTELESTRATOR_purge)                                                                         \
    X(RMPITCH_preRender)                                                                           \
    X(RMPITCH_purge)                                                                               \
    X(RMCORNER_purge)                                                                              \
    X(RMCLOCK_purge)                                                                               \
    X(RMLINE_purge)

#define RM_CORE_ENTRY_POINTS(X)                                                                    \
    X(RMLINE_init)                                                                                 \
    X(RMCAMERAOP_setForPitch)                                                                      \
    X(RMCAMERAOP_resetToDefault)

// The stadium's managers (scene/stadium/).
#define RM_STADIUM_ENTRY_POINTS(X)                                                                 \
    X(RMSCREENFX_init)                                                                             \
    X(RMSCREENFX_render)                                                                           \
    X(RMSCREENFX_renderSkyFog)                                                                     \
    X(RMGRASS_init)                                                                                \
    X(RMGRASS_render)                                                                              \
    X(RMGRASS_purge)                                                                               \
    X(RMSTADIUM_init)                                                                              \
    X(RMSTADIUM_preRender)                                                                         \
    X(RMSTADIUM_purge)                                                                             \
    X(RMSTADIUM_renderSkyQuad)                                                                     \
    X(RMSTADIUM_beginFarSky)                                                                       \
    X(RMSTADIUM_endFarSky)                                                                         \
    X(RMPITCH_init)                                                                                \
    X(RMCORNER_init)                                                                               \
    X(RMCORNER_preRender)                                                                          \
    X(RMCLOCK_init)                                                                                \
    X(RMCLOCK_preRender)                                                                           \
    X(RMBALL_init)                                                                                 \
    X(RMBALL_preRender)                                                                            \
    X(RMBALL_purge)                                                                                \
    X(RMCROWD_init)                                                                                \
    X(RMCROWD_preRender)                                                                           \
    X(RMCROWD_purge)

// The HUD's, the indicators' and the score banner's node entry points (scene/hud).
#define RM_HUD_ENTRY_POINTS(X)                                                                     \
    X(RMINDICATOR_init)                                                                            \
    X(RMINDICATOR_render) X(RMINDICATOR_purge) X(RMHUD_init) X(RMHUD_render) X(RMHUD_purge)        \
        X(RMSCOREBOARD_init) X(RMSCOREBOARD_render) X(RMSCOREBOARD_purge)                          \
            X(RMINDICATORONFIELD_init) X(RMINDICATORONFIELD_render) X(RMINDICATORONFIELD_purge)

// The people on the pitch: players, the manager and their shadows (scene/people/).
#define RM_PEOPLE_ENTRY_POINTS(X)                                                                  \
    X(RMPLAYER_init)                                                                               \
    X(RMPLAYER_preRender)                                                                          \
    X(RMMANAGER_preRender)                                                                         \
    X(RMSOFTSHADOW_init)                                                                           \
    X(RMSOFTSHADOW_render)                                                                         \
    X(RMSOFTSHADOW_purge)

// The animated environment's node entry points (scene/rm: nets, rain, small flags, particle
// effects).
#define RM_ENV_ENTRY_POINTS(X)                                                                     \
    X(RMNET_init)                                                                                  \
    X(RMNET_render) X(RMNET_purge) X(RMRAIN_init) X(RMRAIN_render) X(RMRAIN_purge) X(RMFLAG_init)  \
        X(RMFLAG_preRender) X(RMPARTICLEFX_renderPass1)

// The entry points with bodies of their own.
#define RM_NODE_ENTRY_POINTS(X)                                                                    \
    RM_CORE_ENTRY_POINTS(X)                                                                        \
    RM_STADIUM_ENTRY_POINTS(X) RM_HUD_ENTRY_POINTS(X) RM_PEOPLE_ENTRY_POINTS(X)                    \
        RM_ENV_ENTRY_POINTS(X)

// Entry points of managers that are built, with signatures of their own: the table binds their
// names to adapters (RMnode_<name>) of the node signature.
#define RM_BUILT_ENTRY_POINTS(X)                                                                   \
    X(RMFOG_preRender)                                                                             \
    X(RMFONTBUFFER_init)                                                                           \
    X(RMFONTBUFFER_render) X(RMDRAWONFIELD_init) X(RMDRAWONFIELD_cleanup) X(RMTROPHY_init)         \
        X(RMTROPHY_render) X(RMTransitions_Init_Textures) X(RMTransitions_Purge_Textures)          \
            X(RMSTARBALL_init) X(RMSTARBALL_render) X(RMSTARBALL_purge)

#define RM_LOAD_CALLBACKS(X)                                                                       \
    X(LOADCB_beginPlayers)                                                                         \
    X(LOADCB_initPSscene)                                                                          \
    X(LOADCB_initscene) X(LOADCB_initstadium) X(LOADCB_donehometeam) X(LOADCB_doneawayteam)        \
        X(LOADCB_doneplayers) X(LOADCB_doneinitscene) X(LOADCB_purgescene) X(LOADCB_loadAuxBigs)

#define RM_DECLARE_NODE_ENTRY(name) void name(SGRObject* object, void* user);
RM_NODE_ENTRY_POINTS(RM_DECLARE_NODE_ENTRY)
#undef RM_DECLARE_NODE_ENTRY
#define RM_DECLARE_ADAPTER(name) void RMnode_##name(SGRObject* object, void* user);
RM_BUILT_ENTRY_POINTS(RM_DECLARE_ADAPTER)
#undef RM_DECLARE_ADAPTER

// The one function every load callback name is bound to.
void LOADCB_empty();
// The one node function the names of RM_SHARED_EMPTY_ENTRY_POINTS are bound to.
void RM_emptyEntry(SGRObject* object, void* user);
