/*
 * Serves the front end's smaller needs: loading screens and their hints, accomplishments, the
 * store and trophies, the credits, controller sides, and match debugging. Most functions read a
 * table, a setting or the input system and write the answer into the reply. An accomplishment
 * moves through its setting: 0 until achieved, 1 when GuiSetNewAccomplishment records it, 2 once
 * GuiGetAccomplishments has listed it and added its points to the balance that GuiGetStoreItems
 * shows. Controller changes from both side setters end in moveController.
 */
#include "frontend/natives/frontend_misc_natives.h"

#include "career/resultsim/result_simulator.h"
#include "career/resultsim/team_sheet_sim.h"
#include "frontend/gui_input_driver.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/match_ui_services.h"
#include "frontend/native_table.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "gamedb/team_sheet.h"
#include "net/online/match_report.h"
#include "net/online/matchmaking.h"
#include "platform/error.h"
#include "platform/maths.h"
#include "platform/timer.h"
#include "scene/core/loading_animation.h"
#include "system/data_paths.h"
#include "system/input_record.h"
#include "system/input_system.h"
#include "system/settings_database.h"
#include "ui/runtime/vex_api.h"

#include <cstdio>
#include <cstring>

namespace frontend_misc_detail {

SettingsDatabase& miscSettings() {
    return SettingsDatabase::Instance();
}

// The loading screen is always number 37: the setting that once chose among several is not read.
constexpr int kLoadingScreenNumber = 37;
// Hint indices run from 0 to 14; GUI_loadingHintId turns them into text ids.
constexpr int kLoadingHints = 15;
constexpr int kLogoX = 320;
constexpr int kLogoY = 415;

// Gives a text id as "$" and its number, so 11420 becomes "$11420". Sixteen bytes hold the sign,
// the longest 32-bit number and the terminator.
SYSTEM::STRING textIdReply(int id) {
    char text[16];
    std::snprintf(text, sizeof text, "$%d", id);
    return SYSTEM::STRING(text);
}

// A text field read as a text id: an int field as it stands, a text field by its digits.
int textIdField(const DB::Row& row, const char* field) {
    return ParseIntArg(row.getFieldText(field));
}

// The controller of a machine moved to a side: released from the side it had, then assigned to
// the new one (side 2 leaves it unassigned).
void moveController(int machine, int controller, int side) {
    // A side outside 0 to 2 is ignored and the controller keeps the one it has.
    if (side < 0 || side > 2) return;
    // A controller already on the wanted side is left alone, without a needless release and new
    // assignment.
    if (INPUTSYS_getControllerSide(machine, controller) == side) return;
    INPUTSYS_releaseController(machine, controller);
    if (side != INPUT_SIDE_NONE) INPUTSYS_assignController(machine, side, controller);
}

} // namespace frontend_misc_detail

namespace fmd = frontend_misc_detail;

// ---- Loading screens ----

void GUI_loadingScreenName(char* name, size_t size) {
    // Writes "loading/load37", cut to fit the buffer; a null or zero-sized buffer is left
    // untouched.
    if (name && size) std::snprintf(name, size, "loading/load%d", fmd::kLoadingScreenNumber);
}

// Builds the name the same way the preloader does and compares the whole text, so the two agree
// even if the number changes. Null is not a loading screen's name.
bool GUI_isLoadingScreenName(const char* name) {
    char own[32];
    GUI_loadingScreenName(own, sizeof own);
    return name && std::strcmp(name, own) == 0;
}

// Starts the read of the loading picture and loads the front-end cache; GuiTrashLoadingScreen
// undoes both.
void GuiPreloadLoadingScreen() {
    char name[32];
    GUI_loadingScreenName(name, sizeof name);
    GUI::startLoadingScreenRead(name);
    GuiLoadFECache();
}

void GuiTrashLoadingScreen() {
    GUI::trashLoadingScreen();
    GuiFreeFECache();
}

void GuiShowTimedPreloader(int seconds) {
    // The animation takes its duration in timer ticks: at a rate of 100 per second, 3 seconds
    // become 300.
    LoadingAnimation_showFor(seconds * int(TIMER_getrate()), fmd::kLogoX, fmd::kLogoY);
}

// Indices 0 to 12 give the even ids 11420 to 11444, and 13 gives 11448. Index 14 depends on the
// caller: 11272 for the random hint, 11452 when scrolling. An index outside the range gives 0,
// which ScrollLoadingString takes as no hint.
int GUI_loadingHintId(int index, bool random) {
    if (index < 0 || index >= fmd::kLoadingHints) return 0;
    if (index <= 12) return 11420 + 2 * index;
    if (index == 13) return 11448;
    return random ? 11272 : 11452;
}

// The description usually follows its title, so 11420 has 11421. The exceptions are listed first;
// 11272 gets 11453, the same description that 11452 reaches by adding one.
int GUI_loadingHintDescriptionId(int hintId) {
    if (hintId == 11272) return 11453;
    if (hintId == 11448 || hintId == 11446) return 11506;
    return hintId + 1;
}

void ScrollLoadingString(GuiResultHandle& result, int index) {
    const int hint = GUI_loadingHintId(index, false);
    // An index outside the hints leaves the reply empty.
    if (!hint) return;
    result.Field("title").SetString(fmd::textIdReply(hint));
    result.Field("desc").SetString(fmd::textIdReply(GUI_loadingHintDescriptionId(hint)));
}

void GUI_showRandomLoadingHint() {
    // The remainder keeps the index below 15, so there is no check for a missing hint here.
    const int hint = GUI_loadingHintId(int(RAND_next() % fmd::kLoadingHints), true);
    VEX_setVariable("title", fmd::textIdReply(hint).c_str());
    VEX_setVariable("desc", fmd::textIdReply(GUI_loadingHintDescriptionId(hint)).c_str());
    // Called after both variables are set, so the script finds the new title and description
    // together.
    VEX_callScriptFunction("UpdateString");
}

// ---- Accomplishments, the store and the trophies ----

void GuiSetNewAccomplishment(SYSTEM::STRING varname) {
    SettingsDatabase& s = fmd::miscSettings();
    // A state other than 0 means the accomplishment is already recorded. Setting it to 1 again
    // would make GuiGetAccomplishments credit its points a second time.
    if (s.GetInt("ENABLE_FECRAWLER") == 1 || s.GetInt(varname.c_str()) != 0) return;
    GuiQueryRows rows(GAMEDB_getInterface(), "accomp");
    rows.query().where(DB::FieldTextEquals("varname", varname.c_str()));
    // A name that is not in the "accomp" table writes no setting.
    if (rows.count() <= 0) return;
    s.SetInt(varname.c_str(), 1);
    s.SetInt("GUI/NEW_ACCOMP", 1);
}

// Clears just the notice; the states of the accomplishments stay, so those at 1 are still listed
// and credited later.
void GuiClearNewAccomplishment() {
    fmd::miscSettings().SetInt("GUI/NEW_ACCOMP", 0);
}

void GuiGetAccomplishments(GuiResultHandle& result) {
    SettingsDatabase& s = fmd::miscSettings();
    GuiQueryRows rows(GAMEDB_getInterface(), "accomp");
    // Counts the entries written, apart from the row index, so that skipped rows leave no gaps in
    // the reply.
    int listed = 0;
    for (int i = 0; i < rows.count(); ++i) {
        const DB::Row row = rows.row(i);
        const SYSTEM::STRING varname = row.getString("varname");
        // Only newly achieved ones (state 1): listing moves them to 2 and credits them once.
        if (varname.Length() == 0 || s.GetInt(varname.c_str()) != 1) continue;
        const int points = row.getInt("points");
        result.Field("movieclip", listed).SetString(row.getString("movieclip"));
        result.Field("frame", listed).SetString(row.getString("frame"));
        result.Field("message", listed).SetString(row.getString("message"));
        result.Field("difficulty", listed).SetInt(row.getInt("difficulty"));
        result.Field("points", listed).SetInt(points);
        result.Field("done", listed).SetInt(1);
        ++listed;
        // Listing is what pays out: with a balance of 500 and 20 points the setting becomes 520.
        // The state goes to 2 right after, so the next listing skips this row.
        s.SetInt("UNLOCK/STOREPOINTS", s.GetInt("UNLOCK/STOREPOINTS") + points);
        s.SetInt(varname.c_str(), 2);
    }
}

void GuiGetStoreItems(GuiResultHandle& result) {
    SettingsDatabase& s = fmd::miscSettings();
    LanguageManager* lang = LANG_getManager();
    GuiQueryRows rows(GAMEDB_getInterface(), "store");
    SYSTEM::STRING parameter; // the last row's parameter text
    for (int i = 0; i < rows.count(); ++i) {
        const DB::Row row = rows.row(i);
        const int textId = fmd::textIdField(row, "string");
        // A table without the field has no parameters.
        const SYSTEM::STRING parameterField =
            row.isNull("stringparam") ? SYSTEM::STRING() : row.getFieldText("stringparam");
        SYSTEM::STRING text;
        // A text without a parameter is used as it stands and leaves the remembered parameter
        // alone for later rows.
        if (parameterField.Length() == 0) {
            text = lang->getText(textId);
        } else {
            // A parameter id of 0 repeats the previous item's parameter.
            const int parameterId = ParseIntArg(parameterField);
            // With parameter ids 900 and then 0, both items are formatted with text 900. The
            // result therefore depends on the order of the rows.
            if (parameterId != 0) parameter = lang->getText(parameterId);
            SYSTEM::STRINGFORMAT format(lang->getText(textId));
            format.ArgString(parameter);
            text = format.Result();
        }
        const SYSTEM::STRING varname = row.getString("varname");
        result.Field("string", i).SetString(text);
        result.Field("movieclip", i).SetString(row.getString("movieclip"));
        result.Field("frame", i).SetString(row.getString("frame"));
        result.Field("cost", i).SetInt(row.getInt("cost"));
        result.Field("varName", i).SetString(varname);
        // An item without a variable name has no setting to read and is reported as 0.
        result.Field("unlocked", i).SetInt(varname.Length() ? s.GetInt(varname.c_str()) : 0);
    }
    result.Field("myKoruPoints").SetInt(s.GetInt("UNLOCK/STOREPOINTS"));
}

void GuiGetTrophies(GuiResultHandle& result) {
    SettingsDatabase& s = fmd::miscSettings();
    GuiQueryRows rows(GAMEDB_getInterface(), "rtsg");
    // Rows whose asset id is 0 or less are left out of the list.
    rows.query().where(DB::FieldGreater("asset_id", 0));
    int kept = 0;
    int previous = 0;
    for (int i = 0; i < rows.count(); ++i) {
        const DB::Row row = rows.row(i);
        const int asset = row.getInt("asset_id");
        // Only neighbouring rows are compared: assets 5, 5, 7 give two entries, while 5, 7, 5
        // would give three. The first row of a run decides whether the league or the cup setting
        // is read.
        if (i > 0 && asset == previous) continue;
        previous = asset;
        // Asset 13 with a tournament type other than 0 reads the setting ACCOMP/WINLEAGUE13, and
        // with type 0 ACCOMP/WINCUP13.
        SYSTEM::STRINGFORMAT key(SYSTEM::STRING(
            row.getInt("tournament_type") != 0 ? "ACCOMP/WINLEAGUE{0}" : "ACCOMP/WINCUP{0}"));
        key.ArgInt(asset);
        result.Field("id", kept).SetInt(asset);
        result.Field("year", kept).SetInt(s.GetInt(key.Result().c_str()));
        result.Field("string", kept).SetString(LANG_getLeagueName15(asset));
        ++kept;
    }
}

// ---- Credits ----

const char* GUI_creditsFile() {
    const char* language = LanguageManager::getLanguage();
    // French has its own file; another language, or none set, gets the common one.
    return language && LANG_compareStrings(language, "fre") == 0 ? "data/gui/fcred.txt"
                                                                 : "data/gui/cred.txt";
}

void GuiGetCredits(GuiResultHandle& result) {
    const char* path = GUI_creditsFile();
    size_t size = 0;
    char* block = static_cast<char*>(DATAFILE_loadWithSize("GUI::CRED", path, 0, &size, false));
    if (!block) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the credits file %s cannot be read\n", path);
        return;
    }
    // The file's own bytes: the byte-order mark only when it is there, the closing line end only
    // when there is one.
    const char* body = block;
    size_t length = size;
    // The mark is three bytes long, and the length is checked first so that a shorter file is not
    // compared past its end.
    if (length >= 3 && std::memcmp(body, "\xEF\xBB\xBF", 3) == 0) {
        body += 3;
        length -= 3;
    }
    // Removes one closing line end of either kind. For "AB" followed by a carriage return and a
    // line feed the length goes from 4 to 3 to 2; further blank lines before it are kept.
    if (length > 0 && body[length - 1] == '\n') --length;
    if (length > 0 && body[length - 1] == '\r') --length;
    if (length == 0) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the credits file %s is empty\n", path);
    } else {
        block[(body - block) + std::ptrdiff_t(length)] = '\0';
        result.SetRaw(body);
    }
    DATAFILE_free(block);
}

// ---- Controller sides ----

void GuiInitControllerSides() {
    INPUTSYS_resetAssignments();
}

void GuiSetMachineControllerSide(int machine, int controller, int side) {
    // Both indices are checked before they are used to reach into the frame records below.
    if (machine < 0 || machine >= kInputFrameRecords || controller < 0 ||
        controller >= kInputControllers)
        return;
    const InputPadRecord* records = INPUTSYS_frameRecords();
    // A controller that is not present in its machine's record cannot be given a side.
    if (!records || !(records[machine].controllers[controller].state & INPUTSTATE_PRESENT)) return;
    fmd::moveController(machine, controller, side);
}

void GuiSetControllerSide(int slot, int side) {
    SettingsDatabase& s = fmd::miscSettings();
    if (s.Exists("SIDE_SELECT")) {
        const char* sideSelect = s.GetString("SIDE_SELECT");
        // While SIDE_SELECT holds "--" the sides are locked and the request is dropped. The
        // setting's existence is checked before its text is read.
        if (sideSelect && std::strcmp(sideSelect, "--") == 0) return;
    }
    if (slot < 0 || slot >= kInputControllers || !GUI_inputSource().deviceSlotConnected(slot))
        return;
    fmd::moveController(GUI_inputSource().localMachine(), slot, side);
}

void GuiGetControllerSide(GuiResultHandle& result) {
    // Entries start at -1, so a slot without a controller is told apart from one on side 0.
    for (int i = 0; i < kInputControllers; ++i)
        result.Field("padSides", i).SetInt(-1);
    const GuiInputSource& in = GUI_inputSource();
    SettingsDatabase& s = fmd::miscSettings();
    if (s.GetInt("IS_ONLINE_FLOW") != 0) {
        const InputPadRecord* records = INPUTSYS_frameRecords();
        if (!records) return;
        const int entries = in.lanGame() ? kInputLanControllers : kInputControllers;
        const bool pcLan = s.GetInt("IS_PC_LAN_GAME") != 0;
        for (int m = 0; m < kInputFrameRecords; ++m) {
            for (int j = 0; j < entries; ++j) {
                if (!(records[m].controllers[j].state & INPUTSTATE_PRESENT)) continue;
                // The first controller of machine m takes entry m, the second comes after the
                // machines' first ones: for machine 1 that is entry 3, or 5 in a PC LAN game.
                const int index = j == 0 ? m : m + (pcLan ? 4 : 2);
                result.Field("padSides", index).SetInt(in.controllerSide(m, j));
            }
        }
        return;
    }
    // Outside the online flow there is one machine, and the entry is simply the device slot.
    const int local = in.localMachine();
    for (int i = 0; i < kInputControllers; ++i)
        if (in.deviceSlotConnected(i))
            result.Field("padSides", i).SetInt(in.controllerSide(local, i));
}

// Reports the state of each slot as well as the total, so connected pads need not be in the first
// slots.
void GuiGetControllerCount(GuiResultHandle& result) {
    int connected = 0;
    for (int i = 0; i < kInputControllers; ++i) {
        const bool active = GUI_inputSource().deviceSlotConnected(i);
        result.Field("isPadActive", i).SetInt(active ? 1 : 0);
        connected += active ? 1 : 0;
    }
    result.Field("numberOfPad").SetInt(connected);
}

void GuiGetMaxControllerCount(GuiResultHandle& result) {
    result.Field("maxNumberOfPads").SetInt(kInputControllers);
}

// ---- Match debugging ----

void GuiMatchDbgEndCurrentGame() {
    // The match report is built while the online session still exists, and the session is ended
    // after it.
    FEB_buildMatchReport();
    FEB_endOnlineSession();
    // The report file is written only when the setting asks for it, since the && stops before the
    // call otherwise; the alert appears when that writing fails.
    if (fmd::miscSettings().GetInt("OUTPUT_GAME_STATS_TO_FILE") != 0 && !TEAMSHEET_writeReport())
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - the match report gamestats.csv was not written\n");
}

void GuiMatchDbgGetCurrentGameInfo(GuiResultHandle& result) {
    SettingsDatabase& s = fmd::miscSettings();
    result.Field("homeName").SetString(LANG_getTeamShortName(s.GetInt("HOME_TEAM")));
    result.Field("awayName").SetString(LANG_getTeamShortName(s.GetInt("AWAY_TEAM")));
}

void GuiMatchDbgSimGame(GuiResultHandle& result, int mode) {
    GuiInitializeDodaz();
    TeamSheet* sheet = TEAMSHEET_get();
    // Without a team sheet the reply stays empty.
    if (!sheet) return;
    ResultSim::ResultSimulator simulator;
    const int tieKind = ResultSim::tieKindForSetting(fmd::miscSettings().GetInt("TIEMODE"));
    // The simulator writes its result into the sheet, where the goals are read below. The
    // first-leg goals go in beside the tie kind taken from TIEMODE.
    ResultSim::playTeamSheet(sheet, simulator, mode, tieKind, sheet->teams[0].firstLegGoals,
                             sheet->teams[1].firstLegGoals);
    result.Field("homegoals").SetInt(sheet->teams[0].stats.goals);
    result.Field("awaygoals").SetInt(sheet->teams[1].stats.goals);
}
