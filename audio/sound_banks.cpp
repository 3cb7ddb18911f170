/*
 * Loads the match's sound modules from two mounted archives into numbered slots and pushes a table
 * of volume and intensity values into the audio library. One shared bank set holds the archive
 * ids, module keys, memory and mix values, and file and memory access goes through replaceable
 * hooks. Initialisation must mount both archives before a bank can load, and a match load picks
 * its banks from the stadium, weather and practice settings. The mix travels in steps: a settings
 * text is read, its keys are copied into the rows, and a separate apply sends the rows to the
 * library's parameters.
 */
#include "audio/sound_banks.h"

#include "audio/commentary/commentary.h"
#include "audio/match_audio_services.h"
#include "audio/sound_dispatcher.h"
#include "audio/sound_events.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "platform/error.h"
#include "platform/mem/mem.h"
#include "sound/snd/aems.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"
#include "sound/snd/snd_stream_players.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace sound_banks_detail {

constexpr const char* kBankArchive = "data/audio/aemsbank.big";
constexpr const char* kStreamArchive = "data/audio/aemsstrm.big";

// State shared by all the functions here. The three arrays are parallel: one index, the bank kind,
// selects the module key, its memory and its file name.
struct BankSet {
    int enabled = 0;
    // Zero means not mounted, as the mount hook reports failure with 0.
    int bankArchive = 0, streamArchive = 0;
    // A negative entry means no module: -1 for an empty slot, or the error code of the last failed
    // load.
    int keys[SOUNDBANKS_KINDS];
    // Blocks the library asked for through the load callback. The slot owns them and frees them
    // only after the module is unloaded.
    void* memory[SOUNDBANKS_KINDS];
    std::string files[SOUNDBANKS_KINDS];
    // Memory handed to the stream players. It is kept across repeated match loads and freed when
    // the match is unloaded.
    void* streamBuffer = nullptr;
    // This image stays allocated for as long as it is registered; it is freed only after
    // unregistering.
    void* project = nullptr;
    size_t projectBytes = 0;
    void* parameterMap = nullptr;
    // Multiplies mix row 0 alone. At 0 the main volume is sent as 0, whatever the row holds.
    float scale = 0.0f;
    int homeTeam = 0, awayTeam = 0, homeVoice = 0, awayVoice = 0;
    int playerCallsCountdown = 0;
    // Values as read or stored, before the scale is applied, so changing the scale never loses the
    // original level.
    int32_t mix[AUDIO_MIX_ROWS] = {};
    bool ducker = true;
    int shotMissedDistance = 0;
    int turnoverDelay = 20;
};

BankSet& bs() {
    static BankSet b = [] {
        BankSet s;
        // The key and memory arrays have no initialisers of their own, so the slots are marked
        // empty before first use.
        for (int i = 0; i < SOUNDBANKS_KINDS; ++i)
            s.keys[i] = -1, s.memory[i] = nullptr;
        return s;
    }();
    return b;
}

int gameMount(const char* path) {
    return DATAFILE_mountArchive(path, 0);
}
void gameUnmount(int archive) {
    DATAFILE_unmountArchive(archive);
}
void* gameLoad(const char* path, size_t* size) {
    return DATAFILE_loadWithSize("Audio", path, 0x100, size, true);
}
bool gameExists(const char* path) {
    return DATAFILE_exists(path);
}
void* gameAlloc(const char* tag, uint32_t bytes) {
    return MEM_alloc(tag, int(bytes), MemType(0x400));
}
void gameFree(void* block) {
    // Whole-file reads and memory-class blocks are both released by the data-file free.
    DATAFILE_free(block);
}

const AudioFileHooks kGameHooks = {gameMount,  gameUnmount, gameLoad,
                                   gameExists, gameAlloc,   gameFree};
// A copy rather than a pointer, so the caller's hook structure need not outlive the call that
// installs it.
AudioFileHooks gHooks = kGameHooks;

// Group and name join into a settings key; parameter is the name of the library value that the row
// drives.
struct MixRow {
    const char* group;
    const char* name;
    const char* parameter;
};
// The row order is part of the contract: row 0 gets the scale, and mix programs address rows 0,
// 19, 23, 24, 26 and 27 by number. Inserting or moving a row shifts those targets.
const MixRow kMix[AUDIO_MIX_ROWS] = {
    {"MASTER", "MAIN", "gMaster_volume"},
    {"MASTER", "SFX", "gPitch_sfx_master_volume"},
    {"MASTER", "PLAYERCALLS", "gPlayerCalls_master_volume"},
    {"SFX", "KICK", "gsfx_kick_volume"},
    {"SFX", "BOUNCE", "gsfx_bounce_volume"},
    {"SFX", "CHEST", "gsfx_chest_volume"},
    {"SFX", "HEAD", "gsfx_head_volume"},
    {"SFX", "CATCH", "gsfx_catch_volume"},
    {"SFX", "NET", "gsfx_net_volume"},
    {"SFX", "PASS", "gsfx_pass_volume"},
    {"SFX", "POST", "gsfx_post_volume"},
    {"SFX", "PUNCH", "gsfx_punch_volume"},
    {"SFX", "SLIDE", "gsfx_slide_volume"},
    {"SFX", "TRAP", "gsfx_trap_volume"},
    {"SFX", "WHISTLE", "gsfx_whistle_volume"},
    {"SFX", "COLLISION", "gsfx_collision_volume"},
    {"SFX", "TRANSITION", "gsfx_transition_volume"},
    {"MISC", "CROWD_RAMLOOP", "gcrowd_ramloop_volume"},
    {"MISC", "MUSIC_LOADLOOP", "gMusic_loadloop_volume"},
    {"MISC", "CROWD_STRMLOOP", "gCrowd_streamloop_volume"},
    {"CROWDEVT", "CHEER", "gCrowdevt_Cheer_volume"},
    {"CROWDEVT", "BOO", "gCrowdevt_Boos_volume"},
    {"CROWDEVT", "WHISTLE", "gCrowdevt_Whistles_volume"},
    {"CROWDEVT", "OH_SHORT", "gCrowdevt_Oh_Short_volume"},
    {"CROWDEVT", "OH_LONG", "gCrowdevt_Oh_Long_volume"},
    {"MISC", "RAIN_LOOP", "gRain_volume"},
    {"CROWDEVT", "APPLAUSE", "gCrowdevt_Applause_volume"},
    {"MISC", "CRD_LOOP_INTENSITY", "gCrowdloop_Intensity"},
    {"MISC", "RAIN_LOOP_INTENSITY", "gRainloop_Intensity"},
    {"CROWDEVT", "HOME_GOAL", "gCrowdevt_HomeGoal_volume"},
    {"", "PRACTICE_PITCH_AMBIENCE", "gPracticePitch_volume"},
    {"NIS", "PLAYERS_ARGUING", "gNIS_PlayersArguing_volume"},
    {"NIS", "PLAYERS_CELEBRATE", "gNIS_PlayersCelebrate_volume"},
    {"MISC", "MOMENT_BASSAMBIENCE", "gMoment_BassAmb_Volume"},
    {"MISC", "MOMENT_DARKAMBIENCE", "gMoment_DarkAmb_Volume"},
    {"MISC", "MOMENT_RADIO", "gMoment_Radio_Volume"},
    {"SFX", "VL_STINGER", "gSFX_VL_Stinger_Volume"},
    {"NIS", "VL_INTRO_GROUP", "gNIS_IntroGroup_volume"},
    {"NIS", "VL_INTRO_FINAL", "gNIS_IntroFinal_volume"},
    {"NIS", "VL_LOSE", "gNIS_Lose"},
    {"NIS", "VL_FINAL_WIN", "gNIS_FinalWin_volume"},
};

int bankSetting(const char* key) {
    return SettingsDatabase::Instance().GetInt(key);
}

// Bank loading needs both. Initialisation undoes the first mount when the second fails, so a
// half-mounted pair is not left behind.
bool archivesMounted() {
    return bs().bankArchive != 0 && bs().streamArchive != 0;
}

// The allocation callback of SND_loadModule has no context: the short name of the bank being
// loaded names its block.
std::string gLoadingName;
// Carries the callback's block back to the loader, which stores it in the slot or frees it if the
// module is refused. Being a single global, it allows one load at a time.
void* gLoadingBlock = nullptr;
void* allocateModule(void*, uint32_t bytes, uint32_t) {
    const std::string tag = "Audio::AEMS module: " + gLoadingName;
    gLoadingBlock = gHooks.alloc(tag.c_str(), bytes);
    return gLoadingBlock;
}

// An empty streams name means the bank has no stream file. The short name serves only as the tag
// on the module's memory.
struct BankChoice {
    std::string bank, streams, shortName;
};

// Settings are read on every call, so the same kind can give another file after a change of
// stadium or weather. Kinds 4 and 5 also need the voice groups to be stored beforehand.
BankChoice choose(int kind) {
    const BankSet& b = bs();
    char bank[64], streams[64], name[64];
    bank[0] = streams[0] = name[0] = 0;
    const bool small = SOUNDBANKS_smallStadium();
    switch (kind) {
    case 0:
        return small ? BankChoice{"crowdloopsSmStad.abk", "crowdloopsSmStad.ast", "crowdloops_s"}
                     : BankChoice{"crowdloops.abk", "crowdloops.ast", "crowdloops"};
    case 1:
        // Tested before the weather, so this setting wins over the wet and dry banks.
        if (bankSetting("USE_FUNNY_SOUNDS_UNLOCKABLE") != 0)
            return {"pitch_sfx_fun.abk", "", "pitch_sfx_fun"};
        if (bankSetting("OPTIONS/WEATHER") == 1) return {"pitch_sfx_wet.abk", "", "pitch_sfx_wet"};
        return {"pitch_sfx_dry.abk", "", "pitch_sfx_dry"};
    case 2:
        return {"rainloop.abk", "", "rainloop"};
    case 3: {
        const bool whistles = SOUNDBANKS_whistlingCrowd();
        if (small)
            return whistles ? BankChoice{"reactionsSmStad_whistles.abk", "", "whistles_small"}
                            : BankChoice{"reactionsSmStad_boos.abk", "", "boos_small"};
        return whistles ? BankChoice{"crowdreactions_whistles.abk", "", "whistles"}
                        : BankChoice{"crowdreactions_boos.abk", "", "boos"};
    }
    case 4:
    case 5: {
        // The group is padded to two digits: group 7 gives playercalls07.abk with
        // playercalls07.ast.
        const int group = kind == 4 ? b.homeVoice : b.awayVoice;
        std::snprintf(bank, sizeof bank, "playercalls%02d.abk", group);
        std::snprintf(streams, sizeof streams, "playercalls%02d.ast", group);
        return {bank, streams, kind == 4 ? "player_calls_home" : "player_calls_away"};
    }
    case 6:
        std::snprintf(bank, sizeof bank, "music_loadloop%02d.abk", 5);
        std::snprintf(name, sizeof name, "music_loadloop%02d", 5);
        return {bank, "", name};
    case 7:
        return {"practicepitch.abk", "practicepitch.ast", "practicepitch"};
    case 8:
        return {"Transition_sfx.abk", "Transition_sfx.ast", "Transition_sfx"};
    case 9:
        return {"fesfx.abk", "", "fesfx"};
    case 10:
        return {"besfx.abk", "", "besfx"};
    case 11:
        return {"Moments.abk", "Moments.ast", "Moments"};
    case 12:
        return {"VL_NIS.abk", "VL_NIS.ast", "VL_NIS"};
    default:
        return {};
    }
}

} // namespace sound_banks_detail

using namespace sound_banks_detail;

// A block must go back through the hooks that allocated it, so switch hooks only while no bank,
// project or stream memory is held.
void AUDIO_setFileHooks(const AudioFileHooks* hooks) {
    gHooks = hooks ? *hooks : kGameHooks;
}
const AudioFileHooks& AUDIO_fileHooks() {
    return gHooks;
}

bool SOUNDBANKS_smallStadium() {
    const int s = bankSetting("STADIUM");
    return s >= 34 && s <= 37;
}
bool SOUNDBANKS_trainingGround() {
    const int s = bankSetting("STADIUM");
    return s == 38 || s == 39;
}
bool SOUNDBANKS_whistlingCrowd() {
    const int s = bankSetting("STADIUM");
    return s == 4 || s == 14 || s == 16 || s == 29;
}
bool SOUNDBANKS_practice() {
    return AI::MATCH_state().practiceMode != 0;
}

bool SOUNDBANKS_enabled() {
    return bs().enabled != 0;
}
bool SOUNDBANKS_duckerOn() {
    return bs().ducker;
}
int SOUNDBANKS_shotMissedDistance() {
    return bs().shotMissedDistance;
}
void SOUNDBANKS_setShotMissedDistance(int value) {
    // Kept in the setting, which the bound value follows.
    SettingsDatabase::Instance().SetInt("CROWD_REACT_MAX_SHOTMISSED_DIST", value);
    bs().shotMissedDistance = value;
}
int SOUNDBANKS_turnoverDelay() {
    return bs().turnoverDelay;
}
// Returns a reference, so callers change the shared counter in place. Loading the match banks sets
// it back to 0.
int& SOUNDBANKS_playerCallsCountdown() {
    return bs().playerCallsCountdown;
}
int SOUNDBANKS_moduleKey(int kind) {
    return kind >= 0 && kind < SOUNDBANKS_KINDS ? bs().keys[kind] : -1;
}
// The name survives an unload and a failed load. The pointer is good only until the next load of
// this kind or the next initialisation, which rewrite the string.
const char* SOUNDBANKS_bankFile(int kind) {
    return kind >= 0 && kind < SOUNDBANKS_KINDS ? bs().files[kind].c_str() : "";
}
// Every side other than 0 reads as the away side.
int SOUNDBANKS_voiceGroup(int side) {
    return side == 0 ? bs().homeVoice : bs().awayVoice;
}

// The caller owns the returned block and releases it with AUDIO_freeAudioFile.
void* AUDIO_loadAudioFile(const char* name, size_t* size) {
    const std::string direct = std::string("data/audio/") + name;
    if (gHooks.exists(direct.c_str())) return gHooks.load(direct.c_str(), size);
    return gHooks.load((std::string("|") + name).c_str(), size);
}
void* AUDIO_loadBankImage(const char* name, size_t* size) {
    // The part after the bar names the archive member, as in data/audio/aemsbank.big|rainloop.abk.
    return gHooks.load((std::string(kBankArchive) + "|" + name).c_str(), size);
}
void AUDIO_freeAudioFile(void* block) {
    if (block) gHooks.free(block);
}

bool SOUNDBANKS_init() {
    BankSet& b = bs();
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Binding comes before the enabled test because that test reads the bound value. The bound
    // fields live in a static object, so their addresses stay valid until the program ends.
    db.BindInt("SFX", &b.enabled);
    db.BindInt("CROWD_REACT_MAX_SHOTMISSED_DIST", &b.shotMissedDistance);
    db.BindInt("TURNOVER_REACTION_TIME_DELAY", &b.turnoverDelay);
    b.turnoverDelay = 20;
    // Only the presence of the key counts; its value is not read.
    b.ducker = !db.Exists("AEMS_DUCKER_OFF");
    if (b.enabled == 0) return false;
    b.scale = 0.0f;
    AUDIO_clearPauseHold();
    AUDIO_resetDispatcherFlags();
    // Slots are reset without unloading anything, so modules from an earlier run must be released
    // first or their keys and memory are lost.
    for (int i = 0; i < SOUNDBANKS_KINDS; ++i)
        b.keys[i] = -1, b.memory[i] = nullptr, b.files[i].clear();
    AUDIO_clearLoopSlots();
    b.bankArchive = gHooks.mount(kBankArchive);
    if (!b.bankArchive) {
        PRINT_printf("SOUNDBANKS_init - %s could not be mounted: no sound banks\n", kBankArchive);
        return false;
    }
    b.streamArchive = gHooks.mount(kStreamArchive);
    if (!b.streamArchive) {
        PRINT_printf("SOUNDBANKS_init - %s could not be mounted: no sound banks\n", kStreamArchive);
        // Gives back the first archive, so that archivesMounted stays false and later bank loads
        // are turned away.
        gHooks.unmount(b.bankArchive);
        b.bankArchive = 0;
        return false;
    }
    b.project = AUDIO_loadBankImage("koru2005.csi", &b.projectBytes);
    const char* message = nullptr;
    // A null image skips registration and leaves message null, which prints as "missing".
    // Initialisation then carries on without a project.
    if (!b.project ||
        AEMS_registerModule(b.project, uint32_t(b.projectBytes), &message) != AEMS_OK) {
        PRINT_printf("SOUNDBANKS_init - the audio project koru2005.csi was not registered (%s)\n",
                     message ? message : "missing");
        AUDIO_freeAudioFile(b.project);
        b.project = nullptr;
    }
    AUDIO_resolveSoundNames();
    size_t mapBytes = 0;
    // The map image is kept while bound. A refused map is freed at once and the pointer cleared,
    // so release does not unbind it.
    b.parameterMap = AUDIO_loadBankImage("koru2005.a1c", &mapBytes);
    if (b.parameterMap &&
        SND_bindParameterMap(b.parameterMap, uint32_t(mapBytes), &message) != SND_OK) {
        PRINT_printf("SOUNDBANKS_init - the parameter map koru2005.a1c was refused (%s)\n",
                     message ? message : "");
        AUDIO_freeAudioFile(b.parameterMap);
        b.parameterMap = nullptr;
    }
    MatchEventBus::Subscribe(191, 4, &AUDIO_onMatchEvent);
    for (const char* name :
         {"gFESFX_Master_volume", "gFESFX_confirm_volume", "gFESFX_leftright_volume",
          "gFESFX_updown_volume", "gFESFX_sideselect_volume", "gFESFX_fadein_volume",
          "gFESFX_fadeout_volume", "gFESFX_cancel_volume", "gFESFX_whoosh_volume",
          "gBESFX_Master_volume"})
        AUDIO_setParameterByName(name, 32000);
    AUDIO_setParameterByName("gBESFX_confirm_volume", bankSetting("BE_MENU_CONFIRM"));
    AUDIO_setParameterByName("gBESFX_updown_volume", bankSetting("BE_MENU_UPDOWN"));
    return true;
}

void SOUNDBANKS_release() {
    BankSet& b = bs();
    // Loops still running (a shut-down from inside a match) go before the allocator that made
    // their events does.
    AUDIO_stopAllLoops();
    // The modules read the project's entries while they unload: they go first.
    for (int kind = 0; kind < SOUNDBANKS_KINDS; ++kind)
        SOUNDBANKS_unloadBank(kind);
    if (b.parameterMap) {
        SND_unbindParameterMap();
        AUDIO_freeAudioFile(b.parameterMap);
        b.parameterMap = nullptr;
    }
    if (b.project) {
        // Unregister before freeing, since the library works from this block while it is
        // registered.
        AEMS_unregisterModule(b.project);
        AUDIO_freeAudioFile(b.project);
        b.project = nullptr;
    }
    AUDIO_forgetSoundNames();
    if (b.streamArchive) gHooks.unmount(b.streamArchive);
    if (b.bankArchive) gHooks.unmount(b.bankArchive);
    // Zeroed ids make bank loads fail until the next initialisation and keep a second release from
    // unmounting again.
    b.streamArchive = b.bankArchive = 0;
}

// Chooses the file, reads its image, lets the library build the module in a block from
// allocateModule, then records key and block in the slot. Each failure leaves a negative key, so
// callers may ignore the result and simply get silence.
int SOUNDBANKS_loadBank(int kind) {
    BankSet& b = bs();
    if (kind < 0 || kind >= SOUNDBANKS_KINDS || !b.enabled || !archivesMounted())
        return SND_ERR_BAD_HANDLE;
    // The old module goes before the new one is read, so the two never take up memory together. A
    // failed reload therefore leaves the slot empty, not with its former bank.
    if (b.keys[kind] >= 0) SOUNDBANKS_unloadBank(kind);
    const BankChoice c = choose(kind);
    // Recorded before the read, so diagnostics can name the chosen file even when it is missing.
    b.files[kind] = c.bank;
    size_t bytes = 0;
    void* image = AUDIO_loadBankImage(c.bank.c_str(), &bytes);
    if (!image) {
        // A missing bank leaves its sounds silent; the library is never handed a null image.
        PRINT_printf("SOUNDBANKS_loadBank - %s is missing: its sounds stay silent\n",
                     c.bank.c_str());
        b.keys[kind] = SND_ERR_DEVICE;
        return SND_ERR_DEVICE;
    }
    // Stream files sit in the other archive: crowdloops.ast becomes
    // data/audio/aemsstrm.big|crowdloops.ast. Banks without streams pass an empty string.
    const std::string streams =
        c.streams.empty() ? std::string() : std::string(kStreamArchive) + "|" + c.streams;
    // Both globals must be set before SND_loadModule, as the callback reads the name and fills in
    // the block during that call.
    gLoadingName = c.shortName;
    gLoadingBlock = nullptr;
    const char* message = nullptr;
    const int key =
        SND_loadModule(image, uint32_t(bytes), streams.c_str(), 0, allocateModule, &message);
    // The file image is needed only during the load and is freed whether or not the module was
    // accepted.
    AUDIO_freeAudioFile(image);
    b.keys[kind] = key;
    if (key < 0) {
        PRINT_printf("SOUNDBANKS_loadBank - %s refused (%d%s%s)\n", c.bank.c_str(), key,
                     message ? ": " : "", message ? message : "");
        // The library may have asked for memory before refusing the module. No slot owns that
        // block, so it is freed here.
        if (gLoadingBlock) gHooks.free(gLoadingBlock);
        b.memory[kind] = nullptr;
    } else {
        b.memory[kind] = gLoadingBlock;
    }
    gLoadingBlock = nullptr;
    return key;
}

// The module is unloaded before its memory is freed, because it lives in that block. Calling this
// on an empty slot does nothing harmful: the key is set to -1 again and the null block is skipped.
void SOUNDBANKS_unloadBank(int kind) {
    BankSet& b = bs();
    if (kind < 0 || kind >= SOUNDBANKS_KINDS) return;
    if (b.keys[kind] > 0) SND_unloadModule(b.keys[kind]);
    b.keys[kind] = -1;
    if (b.memory[kind]) gHooks.free(b.memory[kind]);
    b.memory[kind] = nullptr;
}

void SOUNDBANKS_loadMatchBanks(int homeTeam, int awayTeam, int homeVoice, int awayVoice) {
    BankSet& b = bs();
    if (!b.enabled) return;
    // The voice groups must be stored before the loads below, since the file names of kinds 4 and
    // 5 are built from them.
    b.homeTeam = homeTeam;
    b.awayTeam = awayTeam;
    b.homeVoice = homeVoice;
    b.awayVoice = awayVoice;
    // A training ground or practice match takes bank 7 in place of 0 and 3, and goes without 8.
    const bool ground = SOUNDBANKS_trainingGround() || SOUNDBANKS_practice();
    SOUNDBANKS_loadBank(10);
    if (!ground) {
        SOUNDBANKS_loadBank(0);
        SOUNDBANKS_loadBank(3);
    } else {
        SOUNDBANKS_loadBank(7);
    }
    // The rain bank is added for weather 1, the same value that makes kind 1 choose the wet pitch
    // effects.
    if (bankSetting("OPTIONS/WEATHER") == 1) SOUNDBANKS_loadBank(2);
    SOUNDBANKS_loadBank(1);
    if (!ground) SOUNDBANKS_loadBank(8);
    SOUNDBANKS_loadBank(4);
    SOUNDBANKS_loadBank(5);
    SOUNDBANKS_loadBank(11);
    SOUNDBANKS_loadBank(12);
    b.playerCallsCountdown = 0;
    AUDIO_clearPauseHold();
    AUDIO_clearReactionCooldowns();
    AUDIO_subscribeDispatcher();
    // An existing buffer is reused, so a second match load without an unload does not allocate
    // again. If the players cannot be created the buffer is freed, and the next match load tries
    // afresh.
    if (!b.streamBuffer && SND_isInitialised()) {
        b.streamBuffer = gHooks.alloc("Audio::SND-AEMS stream", SOUNDBANKS_STREAM_BYTES);
        if (b.streamBuffer &&
            SND_createStreamPlayers(b.streamBuffer, SOUNDBANKS_STREAM_BYTES, 2) < 0) {
            PRINT_printf("SOUNDBANKS_loadMatchBanks - no stream players: module streams silent\n");
            gHooks.free(b.streamBuffer);
            b.streamBuffer = nullptr;
        }
    }
    AUDIO_resetDispatcherFlags();
}

void SOUNDBANKS_unloadMatch() {
    BankSet& b = bs();
    AUDIO_stopAllLoops();
    // Covers every kind, so the front-end and loading-music banks go too, not just those the match
    // loaded.
    for (int kind = 0; kind < SOUNDBANKS_KINDS; ++kind)
        SOUNDBANKS_unloadBank(kind);
    // Streams must stop before the buffer is freed below, because the stream players were created
    // on that memory.
    if (SND_isInitialised()) SND_stopAllStreams();
    if (b.streamBuffer) gHooks.free(b.streamBuffer);
    b.streamBuffer = nullptr;
}

void SOUNDBANKS_loadFrontEndBank() {
    if (archivesMounted()) SOUNDBANKS_loadBank(9);
}
void SOUNDBANKS_unloadFrontEndBank() {
    SOUNDBANKS_unloadBank(9);
}
void SOUNDBANKS_loadLoadingMusic() {
    SOUNDBANKS_loadBank(6);
}

// A row out of range returns an empty string and leaves out untouched, so use the returned pointer
// unless the row is known to be valid.
const char* AUDIO_mixKey(int row, char* out, size_t size) {
    if (row < 0 || row >= AUDIO_MIX_ROWS) return "";
    std::snprintf(out, size, "%s_%s", kMix[row].group, kMix[row].name);
    return out;
}

// Practice comes first, then a small stadium, and the user's mix option counts only when neither
// applies. This fills the settings alone: AUDIO_readMixKeys must then copy them to the rows, and
// AUDIO_applyMixValues send them.
void AUDIO_readSfxMix() {
    const char* file = "mix_mot.ini";
    if (SOUNDBANKS_practice())
        file = "mix_prp.ini";
    else if (SOUNDBANKS_smallStadium())
        file = "mix_sml.ini";
    else if (bankSetting("OPTIONS/SFXMIX") != 0)
        file = "mix_onp.ini";
    size_t bytes = 0;
    void* text = AUDIO_loadAudioFile(file, &bytes);
    const std::string shown = std::string("data/audio/") + file;
    if (!text) {
        // The keys keep their values.
        PRINT_printf("AUDIO_readSfxMix - %s is missing: the effects keep the levels they have\n",
                     shown.c_str());
        return;
    }
    // The text is passed with its byte count, and the block is freed as soon as the call returns.
    SettingsDatabase::Instance().LoadText(static_cast<const char*>(text), bytes, nullptr,
                                          shown.c_str());
    AUDIO_freeAudioFile(text);
}

void AUDIO_readMixKeys() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    char key[64];
    for (int row = 0; row < AUDIO_MIX_ROWS; ++row) {
        AUDIO_mixKey(row, key, sizeof key);
        // A key that is absent gives 32768, not the row's previous value, so rows changed by a mix
        // program are overwritten here as well.
        bs().mix[row] = db.Exists(key) ? db.GetInt(key) : 32768;
    }
}

void AUDIO_applyMixValues() {
    // The match applies the mix every tick: find each row's parameter by name once, not 41
    // linear name searches a tick. Both tables are fixed, so the indices never change.
    static const auto parameters = [] {
        std::array<int, AUDIO_MIX_ROWS> index{};
        for (int row = 0; row < AUDIO_MIX_ROWS; ++row)
            index[size_t(row)] = AUDIO_parameterIndex(kMix[row].parameter);
        return index;
    }();
    const BankSet& b = bs();
    int32_t values[AUDIO_MIX_ROWS];
    // Only row 0 is scaled, into a local copy: a stored 32768 with scale 0.5 is sent as 16384,
    // while the stored row stays 32768.
    for (int row = 0; row < AUDIO_MIX_ROWS; ++row)
        values[row] = row == 0 ? int32_t(float(b.mix[0]) * b.scale) : b.mix[row];
    // Setting a parameter to the value it holds does nothing, and most ticks the mix is the one
    // set the tick before: while the registry has seen no change since then (by the mix, a
    // module's program or a bank loaded), every row still holds its value and the whole pass is
    // left out.
    static int32_t applied[AUDIO_MIX_ROWS];
    // Registry change count as it stood just after the last pass. A different count now means
    // something else may have altered a parameter, so the rows must be sent again.
    static uint32_t changesAfterApply = 0;
    // Forces the first pass through, when the remembered values and count do not yet describe
    // anything that was sent.
    static bool appliedKnown = false;
    // Held over the comparison, the set and the reading of the count, so that the recorded count
    // belongs to the values just sent.
    AEMS_lock();
    if (!appliedKnown || AEMS_changeCount() != changesAfterApply ||
        std::memcmp(applied, values, sizeof values) != 0) {
        AUDIO_setParameters(parameters.data(), values, AUDIO_MIX_ROWS);
        std::memcpy(applied, values, sizeof values);
        // Read after the set, so that the changes made by this pass are not taken for someone
        // else's on the next tick.
        changesAfterApply = AEMS_changeCount();
        appliedKnown = true;
    }
    AEMS_unlock();
}

// Sends the whole mix at once. To change several rows, store them with AUDIO_storeMixValue and
// apply once at the end.
void AUDIO_setMixValue(int row, int32_t value) {
    AUDIO_storeMixValue(row, value);
    AUDIO_applyMixValues();
}
// Changes the stored row only; nothing is heard until the next apply. Rows out of range are
// ignored.
void AUDIO_storeMixValue(int row, int32_t value) {
    if (row >= 0 && row < AUDIO_MIX_ROWS) bs().mix[row] = value;
}
int32_t AUDIO_mixValue(int row) {
    return row >= 0 && row < AUDIO_MIX_ROWS ? bs().mix[row] : 0;
}
// Takes effect at the next AUDIO_applyMixValues, which sees that the computed row 0 differs from
// the one last sent.
void AUDIO_setSfxScale(float scale) {
    bs().scale = scale;
}
float AUDIO_sfxScale() {
    return bs().scale;
}

// Commands are three bytes: 0xF0, a code and a value. A program that is null, empty, or starts
// with 0 or 0xFF does nothing. Mix rows are only stored here, so the caller still has to apply
// them.
void AUDIO_runMixProgram(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0 || bytes[0] == 0 || bytes[0] == 0xFF) return;
    SettingsDatabase& db = SettingsDatabase::Instance();
    size_t at = 0;
    while (at < size) {
        // Bytes outside a command are skipped one at a time until the next 0xF0.
        if (bytes[at] != 0xF0) {
            ++at;
            continue;
        }
        // A command cut short by the end of the file is not run.
        if (at + 2 >= size) return;
        const int code = bytes[at + 1], v = bytes[at + 2];
        at += 3;
        switch (code) {
        case 0:
            // The value byte is scaled by 256: 128 gives 32768, the level a missing key gets, and
            // 255 gives 65280.
            AUDIO_storeMixValue(0, v * 256);
            break;
        case 1:
            CHANTS_setLevel(v, 60);
            break;
        case 3:
            // The program's value goes into the setting, while the call after it is given the
            // user's commentary volume option, not v.
            db.SetInt("SPEECH_VOLUME", v);
            AUDIO_setSpeechVolume(db.GetInt("OPTIONS/COMMENTARYVOLUME"));
            break;
        case 4:
            // One value drives the crowd together: the streamed loop, the loop intensity,
            // applause, and the long and short "oh" reactions.
            for (int row : {19, 27, 26, 24, 23})
                AUDIO_storeMixValue(row, v * 256);
            break;
        case 5:
            // Stored in tens, so a value of 7 becomes 70.
            db.SetInt("PLAYER_CALLS_FREQUENCY", v * 10);
            break;
        // An unknown code is passed over along with its value byte, and reading goes on with the
        // next command.
        default:
            break;
        }
        // 0xFF ends the program only directly after a complete command: F0 00 80 FF stops here,
        // but an 0xFF following a stray byte is skipped like any other.
        if (at < size && bytes[at] == 0xFF) return;
    }
}
