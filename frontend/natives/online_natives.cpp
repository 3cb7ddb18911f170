/*
 * Serves the online, direct-IP and start screens with session answers, flags, lobby lists and
 * saved texts. Scripts set and read plain flags held in one shared Flags object, while actions
 * that belong to the game flow go through hooks installed beforehand. The lobby lists are built
 * from database queries as "id,name" pairs and reach the online service's host through
 * ONLINE_fillFrontEndHooks. The saved texts pass through SaveText and LoadText, which guard them
 * with a check word.
 */
#include "frontend/natives/online_natives.h"

#include "frontend/gui_input_driver.h"
#include "frontend/native_table.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/sort_run.h"
#include "net/comm.h"
#include "net/comm_layer.h"
#include "net/input_comm.h"
#include "net/online/browser_host.h"
#include "net/online/game_interface.h"
#include "net/sys_comm.h"
#include "platform/byte_order.h"
#include "platform/checksum.h"
#include "pres/camera_control.h"
#include "pres/director/pause_flow.h"
#include "pres/match_pres_services.h"
#include "system/data_paths.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <cstring>
#include <vector>

namespace online_natives_detail {

// Values the screens leave for one another. They last for the whole process until set again or
// until GUI_resetOnlineFlags replaces the object with a fresh one.
struct Flags {
    int crossGameInvite = 0;
    int goBackToNetworkConfig = 0;
    int enteredOnline = 0;
    int leagueFromParams = 0;
    int teamFromParams = 0;
    std::string languageFromParams; // kept; nothing reads it yet
};
Flags& flags() {
    // A function-local static is built on first use, so the flags can be reached at any point of
    // start-up without depending on the order in which files are initialised.
    static Flags f;
    return f;
}
OnlineNativeHooks& hooks() {
    static OnlineNativeHooks h;
    return h;
}
SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

constexpr const char* kPcNameFile = "koru_pc_name";
constexpr const char* kDirectoryFile = "koru_multiplayer";

// Joins folder and file name with nothing between them, so the user folder has to end in its own
// separator.
std::string userPath(const char* fileName) {
    return std::string(DATAPATH_getFolder(DATAPATH_USER)) + fileName;
}

// The first of a machine's eight controller slots marked unplugged, counted from 1; 0 for none.
int firstUnplugged(int machine) {
    GuiInputSource& source = GUI_inputSource();
    // Without a plugState callback, or with a negative machine number, the answer is 0, the same
    // as when no slot is unplugged.
    if (!source.plugState || machine < 0) return 0;
    for (int slot = 0; slot < 8; ++slot)
        if (source.plugState(machine, slot) == 2) return slot + 1;
    return 0;
}

int otherMachine() {
    // Treats the session as a pair: machine 0 gets 1, and any other number gets 0.
    return COMM_getLocalMachineId() == 0 ? 1 : 0;
}

bool hasMenuControl() {
    // True when the input system names this machine as the one driving the menus; GuiSetCamera
    // uses it as its gate and GuiGetOnlineState reports it as "control".
    return INPUTSYS_command(INPUTCMD_GET_UI_MACHINE) == COMM_getLocalMachineId();
}

// Plain UTF-16 code order, unit by unit.
struct CodeOrder {
    // The sign is the reverse of strcmp's: 1 means that a has the lower name. Replacing it with a
    // usual three-way comparison would turn the list round.
    int sign(const OnlineTeamItem& a, const OnlineTeamItem& b) const {
        return a.name < b.name ? 1 : b.name < a.name ? -1 : 0;
    }
};

void appendNumber(std::u16string& text, int n) {
    text += ONLINE_utf16(std::to_string(n).c_str());
}

} // namespace online_natives_detail

void GUI_setOnlineNativeHooks(const OnlineNativeHooks& hooks) {
    // The whole set is copied, so a later call replaces every hook, and those left unset in the
    // new set become null.
    online_natives_detail::hooks() = hooks;
}
void GUI_resetOnlineFlags() {
    online_natives_detail::flags() = online_natives_detail::Flags{};
}

// ---- The lobby's lists ----

std::u16string ONLINE_teamListText(int leagueId) {
    // Only gathers the ids and names of the league's teams; order and layout are left to
    // ONLINE_formatTeamList, which needs no database.
    GuiQueryRows rows(GAMEDB_getInterface(), "leagueteamlinks");
    rows.query().where(DB::FieldEquals("leagueid", leagueId)).join("teams");
    std::vector<OnlineTeamItem> items;
    const int n = rows.count();
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        items.push_back({row.getInt("teamid"), ONLINE_utf16(row.getString("_teamname15").c_str())});
    }
    return ONLINE_formatTeamList(std::move(items));
}

std::u16string ONLINE_formatTeamList(std::vector<OnlineTeamItem> items) {
    using namespace online_natives_detail;
    // The items were taken by value, so sorting them here does not disturb a caller's list.
    if (!items.empty()) SORT_run(items.data(), items.data() + items.size(), CodeOrder{});
    std::u16string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first, so the text has no trailing ';'.
        // Teams 7 "Alba" and 3 "Boro" give "7,Alba;3,Boro", and an empty list gives an empty text.
        if (i) text += u';';
        appendNumber(text, items[i].id);
        text += u',';
        text += items[i].name;
    }
    return text;
}

std::u16string ONLINE_leagueListText() {
    using namespace online_natives_detail;
    GuiQueryRows rows(GAMEDB_getInterface(), "leagues");
    rows.query().where(DB::FieldLessEqual("level", 5));
    // The rows are put in name order before the walk below, which then writes them as they come.
    GUI::sortRowsByText(rows.result(), "_leaguename15", 1);
    std::u16string text;
    text.reserve(4096);
    const int n = rows.count();
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const DB::Row row = rows.row(i);
        const int level = row.getInt("level");
        if (level > 5) break;
        if (level < 0) continue;
        // A flag is used instead of testing i, because rows with a negative level are skipped: if
        // row 0 is skipped, row 1 must still start the text without a ';'.
        if (!first) text += u';';
        first = false;
        appendNumber(text, row.getInt("leagueid"));
        text += u',';
        text += ONLINE_utf16(row.getString("_leaguename15").c_str());
    }
    return text;
}

namespace online_natives_detail {
void chooseKitsForLobby(int home, int away, int* homeKit, int* awayKit) {
    GUI::chooseMatchKits(home, away, homeKit, awayKit);
}
} // namespace online_natives_detail

// Sets four members and leaves the rest of the host's hooks as the caller had them.
void ONLINE_fillFrontEndHooks(OnlineHostHooks& hooks) {
    hooks.teamList = &ONLINE_teamListText;
    hooks.leagueList = &ONLINE_leagueListText;
    hooks.chooseKits = &online_natives_detail::chooseKitsForLobby;
    hooks.initializeMatch = &GuiInitializeDodaz;
}

// ---- Saved user texts ----

namespace GUI {

uint16_t savedTextCrc(const uint8_t* lengthAndText, size_t size) {
    // SaveText and LoadText must both use this function with the same range, the length field and
    // the text but not the check word itself; a change to the start value makes existing files
    // fail to load.
    return SYS_crc16(lengthAndText, size, Comm::kBlockCrcStart);
}

bool SaveText(const char* fileName, const char* text) {
    using namespace online_natives_detail;
    const size_t n = text ? std::strlen(text) : 0;
    // DATAFILE_save takes the size as an int, so the text plus its 8 header bytes has to stay
    // within the int range.
    if (n > 0x7FFFFFF0u) return false;
    std::vector<uint8_t> image(n + 8);
    BYTES_putLe32(image.data() + 4, uint32_t(n));
    if (n) std::memcpy(image.data() + 8, text, n);
    // Must come last, since it covers the length and text already in place. For "abc" the image is
    // 11 bytes: the length 3 at offset 4, the text at 8, and the check runs over the 7 bytes from
    // offset 4. The 16-bit result is stored in a 32-bit field.
    BYTES_putLe32(image.data(), savedTextCrc(image.data() + 4, n + 4));
    return DATAFILE_save(userPath(fileName).c_str(), image.data(), int(image.size()));
}

bool LoadText(const char* fileName, std::string* text) {
    using namespace online_natives_detail;
    const std::string path = userPath(fileName);
    if (!DATAFILE_exists(path.c_str())) return false;
    size_t size = 0;
    uint8_t* data =
        static_cast<uint8_t*>(DATAFILE_loadWithSize("GUI::Load", path.c_str(), 0, &size, false));
    if (!data) return false;
    // Both header fields are read only if at least 8 bytes are there.
    bool ok = size >= 8;
    if (ok) {
        const uint32_t check = BYTES_getLe32(data);
        // The length is compared in 64 bits: a length near 4 GB must not wrap past the test.
        const uint64_t n = BYTES_getLe32(data + 4);
        // The length test stands first because && stops there on failure; the checksum would
        // otherwise run beyond the buffer. Bytes after the stated length are tolerated and not
        // checked. On failure the caller's text is left unchanged.
        ok = n + 8 <= uint64_t(size) && check == savedTextCrc(data + 4, size_t(n) + 4);
        if (ok && text) text->assign(reinterpret_cast<const char*>(data + 8), size_t(n));
    }
    // The single release point for the loaded buffer, reached by good and damaged files alike; the
    // text was copied out before it.
    DATAFILE_free(data);
    return ok;
}

} // namespace GUI

int Hub_SavePcName(SYSTEM::STRING name) {
    return GUI::SaveText(online_natives_detail::kPcNameFile, name.c_str()) ? 1 : 0;
}

void Hub_LoadPcName(GuiResultHandle& result) {
    std::string name;
    const bool loaded = GUI::LoadText(online_natives_detail::kPcNameFile, &name);
    result.Field("result").SetInt(loaded ? 1 : 0);
    // A failed load gives an empty name beside result 0, so the field is present either way.
    result.Field("pcName").SetText(loaded ? name.c_str() : "");
}

int DirectIP_SaveDirectory(SYSTEM::STRING names, SYSTEM::STRING addresses, int) {
    // Stores the two comma lists as one: names "A,B" and addresses "1,2" become "A,B,1,2". Both
    // lists need the same number of items, and no item may contain a comma, or the split on
    // loading falls in the wrong place.
    const std::string text = std::string(names.c_str()) + "," + addresses.c_str();
    return GUI::SaveText(online_natives_detail::kDirectoryFile, text.c_str()) ? 1 : 0;
}

void DirectIP_LoadDirectory(GuiResultHandle& result) {
    std::string text;
    const bool loaded = GUI::LoadText(online_natives_detail::kDirectoryFile, &text);
    int half = 0;
    if (loaded) {
        const GuiCommaList items(text.c_str());
        // Undoes the join of DirectIP_SaveDirectory: four items give half = 2, so items 0 and 1
        // are names, and items 2 and 3 are their addresses. With an odd count the last item is
        // left out.
        half = items.count() / 2;
        for (int i = 0; i < half; ++i) {
            result.Field("names", i).SetText(items.item(i));
            result.Field("ips", i).SetText(items.item(half + i));
        }
    }
    result.Field("num").SetInt(half);
    result.Field("result").SetInt(loaded ? 1 : 0);
}

// ---- Session state ----

void GuiBlameYourselfForDisconnection() {
    // A LAN game records no blame at all, on either side.
    if (COMM_isLanGame()) return;
    DisconnectReport_get().blame[COMM_getLocalMachineId() == 1 ? 1 : 0] = 1;
}

void GuiBlameOtherPlayerForDisconnection() {
    if (COMM_isLanGame()) return;
    DisconnectReport_get().blame[online_natives_detail::otherMachine()] = 1;
}

int GuiGetNumberOfMachines() {
    // Outside a network game the count is 1, so callers can loop over machines without a special
    // case.
    return COMM_isNetworkGame() ? COMM_getNumMachines() : 1;
}

void GuiSetIsCrossGameInvite(int on) {
    online_natives_detail::flags().crossGameInvite = on;
}
int GuiGetIsCrossGameInvite() {
    return online_natives_detail::flags().crossGameInvite;
}
void GuiSetGoBackToNetworkConfig(int on) {
    online_natives_detail::flags().goBackToNetworkConfig = on;
}
int GuiGetGoBackToNetworkConfig() {
    return online_natives_detail::flags().goBackToNetworkConfig;
}
void GuiEnteredOnline(int on) {
    online_natives_detail::flags().enteredOnline = on;
}
int GuiGetEnteredOnline() {
    return online_natives_detail::flags().enteredOnline;
}
void GuiSetLeagueAndTeamAndLanguageFromParams(int league, int team, SYSTEM::STRING language) {
    online_natives_detail::Flags& f = online_natives_detail::flags();
    f.leagueFromParams = league;
    f.teamFromParams = team;
    // Copied into a std::string, so the flag does not depend on the lifetime of the script's
    // argument.
    f.languageFromParams = language.c_str();
}
int GuiGetLeagueFromParams() {
    return online_natives_detail::flags().leagueFromParams;
}
int GuiGetTeamFromParams() {
    return online_natives_detail::flags().teamFromParams;
}

int GuiIsLocalMachineTheHost() {
    return COMM_isHost() ? 1 : 0;
}

void GuiWaitForCheckPoint() {
    COMM_syncMachines();
}

int GuiIsLocalControllerUnplugged() {
    return online_natives_detail::firstUnplugged(COMM_getLocalMachineId());
}
int GuiIsRemoteControllerUnplugged() {
    return online_natives_detail::firstUnplugged(online_natives_detail::otherMachine());
}
void GuiCheckOnlineControllerUnplugging(GuiResultHandle&) {}

void GuiStartOnlineGame() {
    uint8_t marker[4];
    // The marker is laid out in little-endian order, the same order GuiOnlineGameStarted decodes,
    // so the two natives have to change together.
    BYTES_putLe32(marker, Comm::kStartMarker);
    CommCommand(20, marker, 4);
}

int GuiOnlineGameStarted() {
    uint8_t block[4] = {};
    // Zero or a negative result counts as not started; a block that did arrive must also hold
    // exactly the start marker.
    if (CommCommand(21, block, 4) <= 0) return 0;
    return BYTES_getLe32(block) == Comm::kStartMarker ? 1 : 0;
}

void GuiGetOnlineState(GuiResultHandle& result) {
    SettingsDatabase& db = online_natives_detail::db();
    result.Field("pconline").SetInt(db.GetInt("IS_PC_ONLINE"));
    result.Field("pclangame").SetInt(db.GetInt("IS_PC_LAN_GAME"));
    result.Field("pcdirectip").SetInt(db.GetInt("IS_PC_DIRECT_IP"));
    // These two fields are constant, so scripts that ask for them still find a value.
    result.Field("ps2online").SetInt(0);
    result.Field("xboxonline").SetInt(0);
    result.Field("online").SetInt(db.GetInt("IS_ONLINE_FLOW"));
    result.Field("test").SetInt(db.GetInt("IS_ONLINE_TEST"));
    result.Field("host").SetInt(COMM_isHost() ? 1 : 0);
    result.Field("control").SetInt(online_natives_detail::hasMenuControl() ? 1 : 0);
}

void GuiGetOptionsValues(GuiResultHandle& result) {
    SettingsDatabase& db = online_natives_detail::db();
    SettingsDatabase::KeyIterator keys("OPTIONS");
    while (const char* key = keys.Next()) {
        // Only integer settings are passed on. The length test keeps key + 8 inside the string: it
        // drops the first eight characters, the length of "OPTIONS" and one more, and the rest
        // becomes the field's name.
        if (db.GetType(key) != SETTINGS_TYPE_INT || std::strlen(key) < 8) continue;
        result.Field(key + 8).SetInt(db.GetInt(key));
    }
}

void GuiGetOnlinePauseMenuInfo(GuiResultHandle& result) {
    result.Field("timer_value").SetInt(PRES_getPauseSecondsLeft());
    result.Field("num_pauses").SetInt(PRES_getLocalPausesLeft());
}

void GuiSetCamera(int scheme, int height, int zoom) {
    SettingsDatabase& db = online_natives_detail::db();
    const bool online = db.GetInt("IS_ONLINE_FLOW") != 0 || db.GetInt("FORCE_ONLINE_BE_MODE") != 0;
    // In online play only the machine with menu control may change the camera; on the other one
    // the call does nothing.
    if (online && !online_natives_detail::hasMenuControl()) return;
    CAMERA_setScheme(scheme);
    // Integer division after adding 1 turns 49 and 50 into 5, and 99 into 10, so a value one short
    // of a multiple of ten still reaches that step.
    CAMERA_setHeight((height + 1) / 10);
    CAMERA_setZoom((zoom + 1) / 10);
    // Sent after the three settings, so the repeated event is handled with the new values in
    // place.
    CAMERA_onEvent(CAMERA_getLastEvent(), 0);
}

int MainMenu_LaunchQvso() {
    OnlineNativeHooks& h = online_natives_detail::hooks();
    // The pointer is tested before the call, so an unset hook answers 0, just like a failed
    // launch.
    return h.launchOnlineService && h.launchOnlineService() ? 1 : 0;
}

int GuiGetInQvsoFe() {
    OnlineNativeHooks& h = online_natives_detail::hooks();
    return h.isInOnlineService && h.isInOnlineService() ? 1 : 0;
}

void GuiStartGame() {
    OnlineNativeHooks& h = online_natives_detail::hooks();
    if (h.startGame) h.startGame();
}

void GuiExitToWindows() {
    OnlineNativeHooks& h = online_natives_detail::hooks();
    if (h.quitProgram) h.quitProgram();
}
