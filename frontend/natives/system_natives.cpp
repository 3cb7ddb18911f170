/*
 * Gives the menu scripts their access to settings, language texts, the market and platform
 * answers, the message queue, display options and debug commands. Most natives are thin: they read
 * or write the settings database, or pass the call to the subsystem concerned. Services that the
 * game flow owns are reached through replaceable hooks; where one is missing, the native reports
 * it and does without. Messages posted by GUI_postMessage wait in two rings until
 * aplash_msg_dispatcher drains them into one text of name=value pairs. The cached market answers,
 * the rings, the hooks and the timing mark are plain globals without locking.
 */
#include "frontend/natives/system_natives.h"

#include "audio/audio.h"
#include "frontend/gui_host.h"
#include "frontend/native_table.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/kit_natives.h"
#include "gamedb/db_cached_table.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "match/rules/referee.h"
#include "net/comm.h"
#include "net/comm_layer.h"
#include "platform/cpu.h"
#include "platform/error.h"
#include "platform/timer.h"
#include "scene/core/rm_config.h"
#include "scene/sgr/sgr.h"
#include "system/game_allocator.h"
#include "system/game_random.h"
#include "system/memory_log.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"
#include "ui/values/vex_gc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

namespace system_natives_detail {

// The market's answers are read once and kept for the run: -1 not read yet.
int gKoreanOrRoa = -1;
int gRoa = -1;

// While this is null the front end counts as active: GUI_isFrontEndActive gives true and gGameInBE
// gives false. Keep the two defaults opposite.
bool (*gFrontEndActive)() = nullptr;

// Holds only the number of parameters; the parameter texts wait in gParameters, in the order the
// messages were posted.
struct Message {
    SYSTEM::STRING text;
    int parameterCount = 0;
};
constexpr int kMessages = 16;
constexpr int kParameters = 64;
// Both queues are rings: the read index marks the oldest entry, and the next free slot is read
// plus count, modulo the size. With read 14 and count 3, the next message goes to slot 17 % 16 =
// 1.
Message gMessages[kMessages];
int gMessageCount = 0;
int gMessageRead = 0;
SYSTEM::STRING gParameters[kParameters];
int gParameterCount = 0;
int gParameterRead = 0;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

bool isoTypeIs(const char* a, const char* b) {
    // The setting is tested before it is read, so a run without ISO_TYPE matches no market. The
    // comparison is case-sensitive, and b may be null when one code is enough.
    const char* iso = settings().Exists("ISO_TYPE") ? settings().GetString("ISO_TYPE") : nullptr;
    if (!iso) return false;
    return std::strcmp(iso, a) == 0 || (b && std::strcmp(iso, b) == 0);
}

// Korea and the rest of Asia, as the first call found them.
bool inAsia() {
    return gIsKoreanOrROA() != 0;
}

SYSTEM::STRING currentTwoLetterCode() {
    return SYSTEM::STRING(LANG_getTwoLetterCode(LanguageManager::getLanguage()));
}

void appendPair(SYSTEM::STRING& text, const SYSTEM::STRING& name, const SYSTEM::STRING& value) {
    // The separator goes before each pair but the first, so the text neither starts nor ends with
    // it.
    if (text.Length()) text.Append(SYSTEM::STRING("&"));
    // Copies are escaped, because the callers' strings are const references and may be queue
    // entries.
    SYSTEM::STRING n(name), v(value);
    EscapeResultValue(n);
    EscapeResultValue(v);
    text.Append(n);
    text.Append(SYSTEM::STRING("="));
    text.Append(v);
}

} // namespace system_natives_detail

using namespace system_natives_detail;

int GuiGetInt(SYSTEM::STRING key) {
    return settings().GetInt(key.c_str());
}

float GuiGetFloat(SYSTEM::STRING key) {
    return settings().GetFloat(key.c_str());
}

const char* GuiGetString(SYSTEM::STRING key) {
    // Scripts get empty text rather than a null pointer when the setting has no string.
    const char* text = settings().GetString(key.c_str());
    return text ? text : "";
}

void GuiSetInt(SYSTEM::STRING key, int value) {
    settings().SetInt(key.c_str(), value);
}

void GuiSetFloat(SYSTEM::STRING key, float value) {
    settings().SetFloat(key.c_str(), value);
}

void GuiSetString(SYSTEM::STRING key, SYSTEM::STRING value) {
    settings().SetString(key.c_str(), value.c_str());
}

SYSTEM::STRING GuiGetLanguageString(int textId, const GuiCommaList& arguments) {
    SYSTEM::STRINGFORMAT format(LANG_getManager()->getText(textId));
    // Items beyond the list are the empty text.
    for (int k = 0; k < 6; ++k)
        format.ArgText(k < arguments.count() ? arguments.item(k) : "");
    return format.Result();
}

SYSTEM::STRING GuiGetLanguageString2(int textId, SYSTEM::STRING a, SYSTEM::STRING b,
                                     SYSTEM::STRING c, SYSTEM::STRING d, SYSTEM::STRING e) {
    SYSTEM::STRINGFORMAT format(LANG_getManager()->getText(textId));
    format.ArgString(a).ArgString(b).ArgString(c).ArgString(d).ArgString(e);
    return format.Result();
}

SYSTEM::STRING gLanguage() {
    const char* option = settings().GetString("OPTIONS/TEXT_LANGUAGE");
    // A missing option matches no code, so the choice then falls to the market and the title mode.
    const auto is = [option](const char* code) {
        return option && LANG_compareStrings(option, code) == 0;
    };
    // The order decides: French and German win over the market, and the market wins over English.
    // With the option "ENG" and ISO_TYPE "kor" the answer is "ko", not "en".
    if (is("FRE")) return SYSTEM::STRING("fr");
    if (is("GER")) return SYSTEM::STRING("de");
    if (inAsia()) return SYSTEM::STRING("ko");
    if (is("ENG") || settings().GetInt("TITLE_MODE") == 1) return SYSTEM::STRING("en");
    return SYSTEM::STRING("eu");
}

SYSTEM::STRING gRegion() {
    return inAsia() ? SYSTEM::STRING("ko") : currentTwoLetterCode();
}

SYSTEM::STRING gKeyboardLayout() {
    if (!inAsia()) return currentTwoLetterCode();
    return SYSTEM::STRING(gIsROA() ? "ko" : "en");
}

SYSTEM::STRING gPlatform() {
    return SYSTEM::STRING("PC");
}

SYSTEM::STRING minChars() {
    return LANG_getManager()->getText(2025);
}

// Both "kor" and "roa" give 1 here, while gIsROA gives 1 for "roa" alone. A change of ISO_TYPE
// after the first call goes unseen until GUI_resetSystemNatives puts the cache back to -1.
int gIsKoreanOrROA() {
    if (gKoreanOrRoa < 0) gKoreanOrRoa = isoTypeIs("kor", "roa") ? 1 : 0;
    return gKoreanOrRoa;
}

int gIsROA() {
    if (gRoa < 0) gRoa = isoTypeIs("roa", nullptr) ? 1 : 0;
    return gRoa;
}

bool gGameInBE() {
    return gFrontEndActive ? !gFrontEndActive() : false;
}

void GuiGetFunctionList(GuiResultHandle& result) {
    GuiNativeTable& table = GUI_nativeTable();
    for (int i = 0; i < table.stored(); ++i)
        result.Element(i).SetText(table.SortedRow(i).name);
}

// Reading empties the queue: a second call with nothing posted in between reports zero messages.
// One message with two parameters yields aplash_msg0, aplash_nparams0, aplash_param0_0,
// aplash_param0_1 and then aplash_nmsgs with 1.
SYSTEM::STRING aplash_msg_dispatcher() {
    SYSTEM::STRING text;
    // The count is taken before the loop, because gMessageCount falls with each message and the
    // total is still needed for the last pair.
    const int n = gMessageCount;
    for (int k = 0; k < n; ++k) {
        const Message& m = gMessages[gMessageRead];
        gMessageRead = (gMessageRead + 1) % kMessages;
        --gMessageCount;
        const SYSTEM::STRING index(k);
        SYSTEM::STRING name("aplash_msg");
        name.Append(index);
        appendPair(text, name, m.text);
        name = "aplash_nparams";
        name.Append(index);
        appendPair(text, name, SYSTEM::STRING(m.parameterCount));
        // Parameters are taken from the front of their ring, so messages and parameters must be
        // read in the same order they were posted. The second test keeps the ring's count from
        // going below zero.
        for (int j = 0; j < m.parameterCount && gParameterCount > 0; ++j) {
            SYSTEM::STRINGFORMAT paramName(SYSTEM::STRING("aplash_param{0}_{1}"));
            paramName.ArgInt(k).ArgInt(j);
            appendPair(text, paramName.Result(), gParameters[gParameterRead]);
            gParameterRead = (gParameterRead + 1) % kParameters;
            --gParameterCount;
        }
    }
    appendPair(text, SYSTEM::STRING("aplash_nmsgs"), SYSTEM::STRING(n));
    return text;
}

bool GuiCareerIsUnemployed() {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return false;
    DB::Query q = db->table("team_manager");
    DB::ResultSet* rs = q.execute();
    bool unemployed = false;
    if (rs) {
        if (rs->count() > 0) unemployed = rs->row(0).getInt("team_id") < 0;
        rs->release();
    }
    q.release();
    return unemployed;
}

bool GUI_postMessage(const char* text, int parameterCount, const char* const* parameters) {
    // Both rings are checked before either is written, so a refused message leaves nothing behind.
    // With 60 parameters waiting, a message with 5 more is refused (65 > 64) even if a message
    // slot is free.
    if (parameterCount < 0 || gMessageCount >= kMessages ||
        gParameterCount + parameterCount > kParameters) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the menus' message queue is full: \"%s\" is not posted\n",
                      text ? text : "");
        return false;
    }
    Message& m = gMessages[(gMessageRead + gMessageCount) % kMessages];
    m.text = text ? text : "";
    m.parameterCount = parameterCount;
    ++gMessageCount;
    for (int j = 0; j < parameterCount; ++j) {
        // A null parameter, or a null array, is stored as empty text. Each announced parameter
        // thus fills one slot, and the later messages' parameters stay in step.
        gParameters[(gParameterRead + gParameterCount) % kParameters] =
            parameters && parameters[j] ? parameters[j] : "";
        ++gParameterCount;
    }
    return true;
}

void GUI_resetSystemNatives() {
    gKoreanOrRoa = gRoa = -1;
    // Setting the counts to zero is enough to empty the rings: old texts remain in the slots but
    // are overwritten before they can be read again.
    gMessageCount = gMessageRead = gParameterCount = gParameterRead = 0;
}

bool GUI_isFrontEndActive() {
    return gFrontEndActive ? gFrontEndActive() : true;
}

void GUI_setFrontEndActiveQuery(bool (*query)()) {
    gFrontEndActive = query;
}

// ---- Display, system, option and debug natives ----

namespace system_natives_detail {

GuiSystemHooks gSystemHooks;
// Counts the calls of ReloadMainBE; only whether it is even or odd matters.
int gReloadMainCalls = 0;
// The timer count at the last GuiGetElapsedTime call, shared by all its callers.
uint32_t gElapsedMark = 0;

bool commNetworkGame() {
    return COMM_isNetworkGame();
}
bool commIsHost() {
    return CommCommand(10, nullptr, 0) != 0;
}
int commSend(const void* block, int length) {
    // CommCommand takes the same writable pointer type for sending and receiving, so the const has
    // to be cast away here.
    return CommCommand(20, const_cast<void*>(block), length);
}
int commReceive(void* block, int length) {
    return CommCommand(22, block, length);
}
// The exchange used until someone replaces it through GUI_teamExchange. It stays constant so that
// GUI_resetTeamExchange can copy it back.
const GuiTeamExchange kDefaultExchange = {commNetworkGame, commIsHost, commSend, commReceive};
GuiTeamExchange gExchange = kDefaultExchange;

// Only reports the missing service; each caller decides for itself what to answer without it.
void missingHook(const char* native) {
    PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - %s: the game flow gave no service for it\n", native);
}

// A team id on the wire: 4 bytes, little-endian.
bool sendTeam(int team) {
    // Shifting an unsigned value gives the same bytes on any machine, whatever its byte order, and
    // keeps negative ids intact. Team 300 goes out as 2C 01 00 00 in hexadecimal.
    const uint32_t v = uint32_t(team);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return gExchange.send(bytes, 4) == 1;
}
bool receiveTeam(int* team) {
    uint8_t bytes[4] = {};
    // The caller's team is written only after a full receive, so a failure leaves it as it was.
    if (gExchange.receive(bytes, 4) != 1) return false;
    *team = int(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                uint32_t(bytes[3]) << 24);
    return true;
}

std::string currentDirectory() {
    // With the error code, a failed directory lookup is reported in ec instead of thrown, and the
    // result is empty text.
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) return std::string();
    // The setting holds at most 255 characters.
    if (cwd.size() > 255) cwd.resize(255);
    return cwd;
}

struct ScreenMode {
    int width, height, bits;
};
// The place in this table is the mode's index in the renderer's displayModes and the resIndex
// given to the menu, so the order must not change. The last five entries repeat the first five
// sizes at 32 bits: 1024x768 is index 2 at 16 bits and 7 at 32.
constexpr ScreenMode kScreenModes[10] = {
    {640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {1280, 1024, 16}, {1600, 1200, 16},
    {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}, {1280, 1024, 32}, {1600, 1200, 32},
};

// The user's manager: the first "team_manager" row in key order. (A changed row is read after
// the rows nobody changed, so the first row a query gives is not always the same manager.)
int userManagerIndex(const DB::ResultSet* rs) {
    // A null result set and an empty one both give -1, which callers must test before using it as
    // a row index.
    const int n = rs ? rs->count() : 0;
    if (n <= 0) return -1;
    const DB::Row first = rs->row(0);
    // The key's name is taken from the table's first field, not spelled out here.
    const DB::FieldName key = DB::Table::fieldName(first.tableDescriptor(0), 0);
    int best = 0;
    // Keys 7, 2 and 5 give index 1. The strict comparison keeps the earlier row when two keys are
    // equal.
    for (int i = 1; i < n; ++i)
        if (rs->row(i).getInt(key.c_str()) < rs->row(best).getInt(key.c_str())) best = i;
    return best;
}

// The career test commands change the user's manager only (the command is about the user's own
// club, not every manager of the world). The value is made from the row's current field.
template <typename MakeValue> void changeUserManager(const char* field, MakeValue makeValue) {
    DB::Interface* db = GAMEDB_getInterface();
    if (!db) return;
    DB::Query q = db->table("team_manager");
    DB::ResultSet* rs = q.execute();
    const int userIndex = userManagerIndex(rs);
    if (userIndex >= 0) {
        // The row comes from rs, so the result set and its query are released only after the
        // update is done.
        const DB::Row user = rs->row(userIndex);
        auto value = makeValue(field, user.getFloat(field));
        DB::Query one = db->table("team_manager");
        // The context row ties the update to this one manager; the query itself names the whole
        // table.
        one.setContextRow(&user);
        one.update({&value});
        one.release();
    }
    if (rs) rs->release();
    q.release();
}

} // namespace system_natives_detail

// Hands out the live table, so the game flow installs a service by assigning to a member.
GuiSystemHooks& GUI_systemHooks() {
    return gSystemHooks;
}

GuiTeamExchange& GUI_teamExchange() {
    return gExchange;
}

void GUI_resetTeamExchange() {
    gExchange = kDefaultExchange;
}

void GUI_resetSystemOptionNatives() {
    // The next ReloadMainBE call loads again, and the next elapsed time is measured from a timer
    // count of zero.
    gReloadMainCalls = 0;
    gElapsedMark = 0;
}

void GuiUpdateOptions() {
    // The quality option picks the render configuration (player shadows off again where the
    // device forbids them), then the video settings follow.
    RMCONFIG_applyQualityOption(false);
    GUI::applyVideoSetting();
}

void GuiGarbageCollect() {
    VEX_requestGarbageCollection();
}

// The consoles' special video modes; a PC screen has none to switch to.
void GuiSetSpecialVideoMode(int, int) {}

void ReloadMainBE() {
    // Only every other call does the work: the first, third and fifth reload the movie, the second
    // and fourth return at once. The count goes up in both cases.
    if (gReloadMainCalls++ % 2 != 0) return;
    VEX_callScriptFunction("ClearGlobalObjects");
    VEX_loadMovie("", "_level0");
    VEX_loadMovie("mainbe", "_level0");
}

void GuiHideMouse() {
    if (gSystemHooks.showCursor)
        gSystemHooks.showCursor(false, true);
    else
        missingHook("GuiHideMouse");
}

void GuiShowMouse() {
    if (gSystemHooks.showCursor)
        gSystemHooks.showCursor(true, true);
    else
        missingHook("GuiShowMouse");
}

int gIsSlowMachine() {
    // Detection runs only while the clock still reads zero. If it finds nothing, the zero falls
    // below the limit and the machine counts as slow.
    if (SYS_cpuclock() == 0) SYS_detectcpu();
    return SYS_cpuclock() < 1000000000ull ? 1 : 0;
}

int GuiGetElapsedTime() {
    const uint32_t now = TIMER_getcount();
    // Unsigned subtraction survives a wrap of the counter: from a mark of 0xFFFFFFF0 to a count of
    // 0x10 gives 32. Since each call moves the mark, two callers in turn each get only the time
    // since the other's call.
    const uint32_t elapsed = now - gElapsedMark;
    gElapsedMark = now;
    return int(elapsed);
}

void GuiSetInternalGlobalCWD() {
    settings().SetString("CWD", currentDirectory().c_str());
}

void GuiGetCWD(GuiResultHandle& result) {
    // Asks the system afresh instead of reading the CWD setting, so it is right even if
    // GuiSetInternalGlobalCWD was never called.
    result.Field("CWD").SetText(currentDirectory().c_str());
}

void GuiResetToDefaultHooks() {
    if (GUI_flowHookSelectors().resetToDefault)
        GUI_flowHookSelectors().resetToDefault();
    else
        missingHook("GuiResetToDefaultHooks");
}

void GuiDebugChangeScreen(SYSTEM::STRING, SYSTEM::STRING to) {
    // The load phases end when the main menu (3) and the title screen (1) first show.
    if (std::strcmp(to.c_str(), "menu/01_main") == 0)
        NIGHTRUN_endphase(3);
    else if (std::strcmp(to.c_str(), "boot/53_title") == 0)
        NIGHTRUN_endphase(1);
    // Requested for each screen change, not only for the two screens that end a load phase.
    VEX_requestGarbageCollection();
}

int checkVarInit() {
    return settings().IsInitialised() ? 1 : 0;
}

int GuiDidUserQuit() {
    if (!gSystemHooks.matchUnfinished) {
        missingHook("GuiDidUserQuit");
        // Without the hook the answer is 0, the same as for a finished match.
        return 0;
    }
    return gSystemHooks.matchUnfinished() ? 1 : 0;
}

float GuiGetSimRand() {
    // Scales the draw by 65535, so a draw of 13107 gives 0.2.
    return float(GAMERAND_next()) / 65535.0f;
}

void GuiLoadCmnFiles() {
    if (gSystemHooks.finishCommonFiles)
        gSystemHooks.finishCommonFiles();
    else
        missingHook("GuiLoadCmnFiles");
}

void GuiResetRosters() {
    GAMEDB_resetCachedTables();
}

void GuiExchangeTeamInfo(int home, int away) {
    // Outside a network game no exchange takes place, and the two teams given are written
    // directly.
    if (gExchange.networkGame()) {
        bool ok;
        const bool host = gExchange.isHost();
        if (settings().GetInt("IS_PC_LAN_GAME") != 0) {
            // In a LAN game the host decides both teams. Both machines must handle home first and
            // away second, since the bytes carry no mark of which team they are.
            ok = host ? sendTeam(home) && sendTeam(away) : receiveTeam(&home) && receiveTeam(&away);
        } else if (host) {
            // Otherwise each machine sends its own choice and receives the other's. If the host
            // picks 5 and the guest 9, both end up with home 5 and away 9. Received ids land in
            // the local parameters, so the settings are untouched until the whole exchange has
            // succeeded.
            ok = sendTeam(home) && receiveTeam(&away);
        } else {
            ok = sendTeam(away) && receiveTeam(&home);
        }
        if (!ok) {
            // Half an exchange would leave the machines on different teams: nothing is written.
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "GUI - GuiExchangeTeamInfo: the team choices did not reach the other "
                          "machine; the teams stay as they were\n");
            return;
        }
    }
    settings().SetInt("HOME_TEAM", home);
    settings().SetInt("AWAY_TEAM", away);
}

void GuiGlobalReset() {
    GuiPreloadLoadingScreen();
    settings().SetString("GUI/FE_RETURN_SCREEN", "MAINMENU");
    settings().SetInt("PRACTICE_MODE", 0);
    settings().SetInt("STADIUM", -1);
    settings().SetInt("OPTIONS/WEATHER", 0);
    GuiUninitializeDodaz();
}

void GuiGetResolutionOptions(GuiResultHandle& result) {
    const SGRSettings& sgr = SGR_settings();
    int offered = 0;
    for (int i = 0; i < 10; ++i) {
        // Unavailable modes are skipped without a gap in the list, while resIndex keeps the
        // table's number. If only modes 2 and 7 are available, elements 0 and 1 carry resIndex 2
        // and 7.
        if (!sgr.displayModes[i].available) continue;
        const ScreenMode& m = kScreenModes[i];
        char text[32];
        std::snprintf(text, sizeof text, "%dx%dx%d", m.width, m.height, m.bits);
        result.Field("resolution", offered).SetText(text);
        result.Field("resIndex", offered).SetInt(i);
        ++offered;
    }
    result.Field("numResolutions").SetInt(offered);
}

void GuiPopulateCamera(GuiResultHandle& result) {
    struct Choice {
        const char* name;
        const char* camera;
    };
    static const Choice kAlways[] = {{"$500", "8"}, {"$501", "5"}, {"$502", "2"}, {"$503", "7"}};
    int n = 0;
    const auto add = [&result, &n](const char* name, const char* camera) {
        result.Field("name", n).SetText(name);
        result.Field("cameraId", n).SetText(camera);
        ++n;
    };
    for (const Choice& c : kAlways)
        add(c.name, c.camera);
    // The optional cameras come last, so the first four keep their elements. Without "$504" the
    // free camera moves up from element 5 to 4; the menu must go by cameraId, not by position.
    if (settings().GetInt("IS_XBOX_ONLINE") == 0) add("$504", "1");
    if (settings().GetInt("ALLOW_DEBUG_FREE_CAM") == 1) add(">>>Free Camera", "10");
}

void GuiSetPieces(const GuiCommaList& first, const GuiCommaList& second,
                  const GuiCommaList& third) {
    const GuiCommaList* lists[3] = {&first, &second, &third};
    char key[24];
    for (int l = 0; l < 3; ++l)
        for (int k = 0; k < 3; ++k) {
            // Three lists of three become nine numbered settings: item 1 of the second list is 1 *
            // 3 + 1, so OPTIONS/PIECE4, which GuiGetPieces returns as "piece4".
            std::snprintf(key, sizeof key, "OPTIONS/PIECE%d", l * 3 + k);
            settings().SetInt(key, lists[l]->intItem(k));
        }
}

void GuiGetPieces(GuiResultHandle& result) {
    static const char* const kNames[9] = {"piece0", "piece1", "piece2", "piece3", "piece4",
                                          "piece5", "piece6", "piece7", "piece8"};
    char key[24];
    for (int i = 0; i < 9; ++i) {
        std::snprintf(key, sizeof key, "OPTIONS/PIECE%d", i);
        result.Field(kNames[i]).SetInt(settings().GetInt(key));
    }
}

void GuiSetQADebug1Audio(int on) {
    // Switching off also releases the loaded bank and stops the music at once; switching on only
    // writes the five settings.
    if (on == 0) {
        AUDIO_unloadFrontEndBank();
        AUDIO_stopMusic();
    }
    for (const char* key : {"AUDIO", "SPEECH", "CHANTS", "MUSIC", "SFX"})
        settings().SetInt(key, on);
}

void GuiSetQADebug1ProbBadCall(int value) {
    // Every kind of bad decision gets the same value, so any separate values set before are
    // overwritten.
    for (int kind = 0; kind < AI::REF_BAD_DECISION_KINDS; ++kind)
        settings().SetInt(AI::REF_badDecisionKey(kind), value);
}

void GuiSetQADebug1InjuryType(SYSTEM::STRING type) {
    SettingsDatabase& s = settings();
    if (LANG_compareStrings(type.c_str(), "NONE") == 0) {
        // Only the main switch is turned off; the percentage and the winding chance keep their
        // last values.
        s.SetInt("OPTIONS/INJURIES", 0);
        return;
    }
    s.SetInt("OPTIONS/INJURIES", 1);
    if (LANG_compareStrings(type.c_str(), "NORMAL") == 0) {
        s.SetInt("INJURY_PERCENTAGE", 10);
        s.SetInt("INJURY_CHANCE_OF_WINDING", 70);
    } else if (LANG_compareStrings(type.c_str(), "ALWAYS WIND") == 0) {
        s.SetInt("INJURY_PERCENTAGE", 100);
        s.SetInt("INJURY_CHANCE_OF_WINDING", 100);
    } else {
        // Any other text ends here, including a misspelt one: percentage 100 with a winding chance
        // of 0.
        s.SetInt("INJURY_PERCENTAGE", 100);
        s.SetInt("INJURY_CHANCE_OF_WINDING", 0);
    }
}

void GuiCareerCheatUpgrade() {
    // Adds to the points already there: 250 become 350. The new value is built from the field as
    // it was read just before the update.
    changeUserManager("upgrade_points", [](const char* field, float current) {
        return DB::FloatFieldValue(field, current + 100.0f);
    });
}

void GuiCareerCheatMoney() {
    changeUserManager("money_points", [](const char* field, float current) {
        return DB::FloatFieldValue(field, current + 1000.0f);
    });
}

void GuiCareerCheatPrestige(int prestige) {
    // Unlike the two commands above, this sets the value outright and ignores the current one.
    changeUserManager("prestige", [prestige](const char* field, float) {
        return DB::IntFieldValue(field, prestige);
    });
}

FunctionCallback* FunctionCallback::Create(Function function) {
    // The memory comes from the callback pool, not the heap, so the object must go back through
    // Destroy and never through delete. A caller has to expect null when the pool has no room.
    void* block = Redux::Callback::Memory(sizeof(FunctionCallback));
    if (!block) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - no room for a callback in the callback pool\n");
        return nullptr;
    }
    return new (block) FunctionCallback(function);
}

FunctionCallback* FunctionCallback::Clone() const {
    // The copy takes a pool block of its own, so it can fail with null like Create and needs its
    // own Destroy.
    return Create(function_);
}

void FunctionCallback::Invoke() const {
    if (function_) function_();
}

void FunctionCallback::Destroy(FunctionCallback* callback) {
    if (!callback) return;
    // Placement new calls for an explicit destructor call, and it has to come before the block
    // returns to the pool.
    callback->~FunctionCallback();
    Redux::Callback::Release(callback);
}
