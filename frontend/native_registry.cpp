// The natives the program registers: every name the menus' scripts may call, in one table,
// grouped by the screens they serve. A native whose body is not built yet is registered all the
// same, under the adapter that refuses the call with an error line naming it, so that a script
// calling it is heard rather than answered with a silent empty success. The table is sorted by
// name on the first call.
#include "audio/music/jukebox.h"
#include "frontend/game_state_queries.h"
#include "frontend/gui_control_remap.h"
#include "frontend/gui_face_edit.h"
#include "frontend/gui_input_driver.h"
#include "frontend/gui_machine_natives.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/gui_preloader.h"
#include "frontend/gui_region_callbacks.h"
#include "frontend/gui_video.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/native_table.h"
#include "frontend/natives/card_natives.h"
#include "frontend/natives/created_player_natives.h"
#include "frontend/natives/database_natives.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "career/tournament_queries.h"
#include "frontend/natives/career_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/in_match_menu_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/match_facts_natives.h"
#include "frontend/natives/music_score_natives.h"
#include "frontend/natives/network_natives.h"
#include "frontend/natives/newspaper_natives.h"
#include "frontend/natives/number_text_natives.h"
#include "frontend/natives/online_natives.h"
#include "frontend/natives/options_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/replay_natives.h"
#include "frontend/natives/situation_natives.h"
#include "frontend/natives/squad_table_natives.h"
#include "frontend/natives/story_natives.h"
#include "frontend/natives/story_table_natives.h"
#include "frontend/natives/transfer_natives.h"
#include "frontend/natives/tournament_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/natives/team_natives.h"
#include "frontend/natives/tournament_result_natives.h"
#include "net/comm.h"

namespace native_registry_detail {

// Stands between the "GuiPlayVideo" row and GuiPlayVideo itself. The row's VoidString shape hands
// over a SYSTEM::STRING by value, while GuiPlayVideo is called here with the pointer from c_str(),
// so the row cannot point straight at it. Rows whose functions match their shape directly, such as
// GuiSetNewAccomplishment, need no wrapper. If the signature here changes, the shape word in the
// row has to change with it.
void playVideoNative(SYSTEM::STRING name) {
    // The pointer is taken from name, a by-value parameter that ends with this call. GuiPlayVideo
    // can read it while it runs, but nothing should count on that pointer after the return. Keep
    // the call synchronous: putting name.c_str() aside for a later frame would mean keeping the
    // string itself as well.
    GuiPlayVideo(name.c_str());
}

// Adapter for the "GuiSetPersonalInfo" row, whose shape VoidIntString spells out this signature:
// no answer, then an int, then a string. The order of the words is the order of the parameters, so
// swapping item and text here would also mean a different shape and different arguments in the
// scripts that call it.
void setPersonalInfoNative(int item, SYSTEM::STRING text) {
    // The item number goes through exactly as the script gave it. No range is checked at this
    // level and an empty text is passed on like any other, so whatever limits apply to either
    // argument have to be kept by GuiSetPersonalInfo. As with the video name, the text pointer
    // comes from a parameter that ends with this call.
    GuiSetPersonalInfo(item, text.c_str());
}

// Serves the script name "data_getsongstate", which does not follow the Gui prefix of its
// neighbours; scripts find it by the string in the row, not by this function's name. Its row uses
// the shape TextOfString, the one meant for a native that returns a SYSTEM::STRING by value. The
// plain String and Text shapes are used for other functions, so they are not interchangeable with
// it without checking the return type.
SYSTEM::STRING songStateNative() {
    // The jukebox is asked anew on each call and nothing is kept here, so a script that polls this
    // native sees the state at the moment of the call. Building the SYSTEM::STRING explicitly
    // gives the return type the row expects.
    return SYSTEM::STRING(JUKEBOX_songStateText());
}

// The jukebox's commands act on their own name; the request's arguments are not used.
void jukeboxCommand(const GuiNativeRequest& request) {
    // One handler can serve all five commands because the request carries the name it was called
    // by. A script that issues "game_songnext" arrives here with that name, and JUKEBOX_command
    // receives "game_songnext" and picks the action from it. The text therefore has two uses: it
    // is the key under which the command is registered below and the word the jukebox is given, so
    // renaming a command in one place only would break the link. Should name() return a temporary,
    // it still lives until the call on this line has finished.
    JUKEBOX_command(request.name().c_str());
}

// Natives whose answers are constants of this version of the game.
int zero() {
    // Two rows share this answer, "GuiIsNewAccomplishment" and "checkTndMode", and both have the
    // shape Int. Changing the number here changes both at once. To give one of them a real answer,
    // point its row at a function of its own and leave this one to the other.
    return 0;
}
// Answers "gWidescreenMode", so scripts that ask are told 1 whatever the resolution options hold.
// The row has the shape Int, not Bool, so the scripts get the number 1 and not a truth value.
int one() {
    // Nothing is read before answering, so the result is the same from the first call on and does
    // not depend on any set-up having run. Scripts may ask at any time, including before options
    // or videos have been prepared.
    return 1;
}
// Answers "GuiIsBootstrap" and is kept apart from zero() because that row has the shape Bool: the
// shape and the function's return type belong together, and a script gets a truth value here
// instead of the number 0. Moving a row from one of these functions to the other means changing
// its shape word too.
bool no() {
    // With this answer a script that branches on "GuiIsBootstrap" takes the other branch. The
    // related name "GuiExitBootstrap" is registered all the same and goes to GuiExitToWindows, so
    // a script that calls it without asking first leaves the program.
    return false;
}
// No tandem league in this game.
int tandemLeague() {
    // The answer is -1 and not 0, which keeps it apart from any league numbered from 0 upwards.
    // Scripts reach it as "getTandemLeague"; the C++ name differs from the script name, which does
    // no harm because the row's string is what they call by. A script that uses the result as an
    // index or as a league id has to test for the negative value first.
    return -1;
}
// Where the menus park a screen out of sight.
int offscreenMenuOffset() {
    // The scripts ask for this distance through "GuiGetOffscreenMenuOffset" and do the moving
    // themselves, as nothing in C++ here applies it. For example, a screen at x = 100 that has the
    // offset added ends up at x = 5100. A smaller value must still exceed the width of the widest
    // screen, or part of a parked menu would show at the edge.
    return 5000;
}
// The test-recorder hook and the scripts' assertion report have nothing to do in a release.
void nothing() {}
// Takes the text by const reference where the other string natives in this file take it by value,
// and so its row, "GuiAssertFailure", has the shape VoidStringRef instead of VoidString. The
// parameter has no name because the text is dropped. The name stays registered so that a script
// whose assertion fails can still make the call and carry on; nothing() does the same for
// "GuiTRTestInit", which brings no argument.
void ignoreText(const SYSTEM::STRING&) {}

// Each row joins the name scripts call by, a shape and the function that answers. The shape reads
// from the left: first the answer, then the parameters in order. IntStringIntStringString on
// Network_JoinGame means an int answer and a string, an int and two strings as arguments; IntInt
// is an int answer with one int argument. Shape and signature must be changed together. Several
// names are aliases: "GuiRemoveAllPads" runs GuiInitControllerSides, "GuiGetCurrentTeam" runs
// GuiGetVLUserTeamId, and "GuiDisconnect" runs COMM_leaveNetworkGame, so editing one of those
// functions alters every name that points to it.
const GuiNativeTable::Row kRegistry[] = {
    // The front-end driver, controllers and videos.
    GUI_NATIVE_ROW("GuiAvailableVideos", Object, &GuiAvailableVideos),
    GUI_NATIVE_ROW("GuiPlayVideo", VoidString, &playVideoNative),
    GUI_NATIVE_ROW("GuiGetOffscreenMenuOffset", Int, &offscreenMenuOffset),
    GUI_NATIVE_ROW("GuiMachineOnControlSide", Bool, &GuiMachineOnControlSideNative),
    GUI_NATIVE_ROW("GuiGetTick", Int, &GuiGetTick),
    GUI_NATIVE_ROW("GuiSetControlMachineID", VoidInt, &GuiSetControlMachineID),
    GUI_NATIVE_ROW("GuiGetControlMachineID", Int, &GuiGetControlMachineID),
    GUI_NATIVE_ROW("GuiGetHostMachineID", Int, &GuiGetHostMachineID),
    GUI_NATIVE_ROW("GuiGetLocalMachineID", Int, &GuiGetLocalMachineID),
    GUI_NATIVE_ROW("GuiGetNumOfPluggedInControllers", IntInt, &GuiGetNumOfPluggedInControllers),
    GUI_NATIVE_ROW("GuiGetLastJustUnpluggedController", IntInt, &GuiGetLastJustUnpluggedController),
    GUI_NATIVE_ROW("IsControllerPluggedIn", IntIntInt, &IsControllerPluggedIn),
    GUI_NATIVE_ROW("GetControllerStatus", Object, &GetControllerStatus),
    GUI_NATIVE_ROW("GuiFlushVexInput", Void, &GuiFlushVexInput),
    // The UI host.
    GUI_NATIVE_ROW("GuiLoadFECache", Void, &GuiLoadFECache),
    GUI_NATIVE_ROW("GuiFreeFECache", Void, &GuiFreeFECache),
    GUI_NATIVE_ROW("GuiSetFlashUpdateTime", VoidInt, &GuiSetFlashUpdateTime),
    // Language, region, settings and the list of natives.
    GUI_NATIVE_ROW("aplash_msg_dispatcher", String, &aplash_msg_dispatcher),
    GUI_NATIVE_ROW("gRegion", String, &gRegion),
    GUI_NATIVE_ROW("gKeyboardLayout", String, &gKeyboardLayout),
    GUI_NATIVE_ROW("gLanguage", String, &gLanguage),
    GUI_NATIVE_ROW("minChars", String, &minChars),
    GUI_NATIVE_ROW("gPlatform", String, &gPlatform),
    GUI_NATIVE_ROW("gIsKoreanOrROA", Int, &gIsKoreanOrROA),
    GUI_NATIVE_ROW("gIsROA", Int, &gIsROA),
    GUI_NATIVE_ROW("gGameInBE", Bool, &gGameInBE),
    GUI_NATIVE_ROW("GuiGetInt", IntString, &GuiGetInt),
    GUI_NATIVE_ROW("GuiGetFloat", FloatString, &GuiGetFloat),
    GUI_NATIVE_ROW("GuiGetString", TextString, &GuiGetString),
    GUI_NATIVE_ROW("GuiGetLanguageString2", StringIntStrings, &GuiGetLanguageString2),
    GUI_NATIVE_ROW("GuiGetLanguageString", StringIntList, &GuiGetLanguageString),
    GUI_NATIVE_ROW("GuiSetInt", VoidStringInt, &GuiSetInt),
    GUI_NATIVE_ROW("GuiSetFloat", VoidStringFloat, &GuiSetFloat),
    GUI_NATIVE_ROW("GuiSetString", VoidStringString, &GuiSetString),
    GUI_NATIVE_ROW("GuiGetFunctionList", Object, &GuiGetFunctionList),
    // Controller mapping and career information.
    GUI_NATIVE_ROW("GuiCareerGetCurrentGameInfo", Object, &GuiCareerGetCurrentGameInfo),
    GUI_NATIVE_ROW("GuiCareerIsUnemployed", Bool, &GuiCareerIsUnemployed),
    GUI_NATIVE_ROW("GuiBuildDeviceList", Object, &GuiBuildDeviceList),
    GUI_NATIVE_ROW("GuiBuildMappingForController", ObjectInt, &GuiBuildMappingForController),
    GUI_NATIVE_ROW("GuiRemap", BoolIntInt, &GuiRemap),
    // Options, loading screens, store, trophies, pieces, credits and debugging.
    GUI_NATIVE_ROW("GuiGetResolutionOptions", Object, &GuiGetResolutionOptions),
    GUI_NATIVE_ROW("GuiUpdateOptions", Void, &GuiUpdateOptions),
    GUI_NATIVE_ROW("GuiGarbageCollect", Void, &GuiGarbageCollect),
    GUI_NATIVE_ROW("GuiGetCredits", Object, &GuiGetCredits),
    GUI_NATIVE_ROW("GuiSetSpecialVideoMode", VoidIntInt, &GuiSetSpecialVideoMode),
    GUI_NATIVE_ROW("ReloadMainBE", Void, &ReloadMainBE),
    GUI_NATIVE_ROW("GuiDebugChangeScreen", VoidStringString, &GuiDebugChangeScreen),
    GUI_NATIVE_ROW("GuiGetAccomplishments", Object, &GuiGetAccomplishments),
    GUI_NATIVE_ROW("GuiSetNewAccomplishment", VoidString, &GuiSetNewAccomplishment),
    GUI_NATIVE_ROW("GuiClearNewAccomplishment", Void, &GuiClearNewAccomplishment),
    GUI_NATIVE_ROW("GuiGetStoreItems", Object, &GuiGetStoreItems),
    GUI_NATIVE_ROW("GuiGetTrophies", Object, &GuiGetTrophies),
    GUI_NATIVE_ROW("getTandemLeague", Int, &tandemLeague),
    GUI_NATIVE_ROW("checkVarInit", Int, &checkVarInit),
    GUI_NATIVE_ROW("GuiDidUserQuit", Int, &GuiDidUserQuit),
    GUI_NATIVE_ROW("GuiSetQADebug1InjuryType", VoidString, &GuiSetQADebug1InjuryType),
    GUI_NATIVE_ROW("GuiPopulateCamera", Object, &GuiPopulateCamera),
    GUI_NATIVE_ROW("GuiGetPieces", Object, &GuiGetPieces),
    GUI_NATIVE_ROW("GuiSetPieces", VoidListListList, &GuiSetPieces),
    GUI_NATIVE_ROW("GuiGetSimRand", Float, &GuiGetSimRand),
    GUI_NATIVE_ROW("GuiCareerCheatUpgrade", Void, &GuiCareerCheatUpgrade),
    GUI_NATIVE_ROW("GuiCareerCheatMoney", Void, &GuiCareerCheatMoney),
    GUI_NATIVE_ROW("GuiCareerCheatPrestige", VoidInt, &GuiCareerCheatPrestige),
    GUI_NATIVE_ROW("GuiPreloadLoadingScreen", Void, &GuiPreloadLoadingScreen),
    GUI_NATIVE_ROW("GuiTrashLoadingScreen", Void, &GuiTrashLoadingScreen),
    GUI_NATIVE_ROW("GuiSetQADebug1Audio", VoidInt, &GuiSetQADebug1Audio),
    GUI_NATIVE_ROW("GuiSetQADebug1ProbBadCall", VoidInt, &GuiSetQADebug1ProbBadCall),
    GUI_NATIVE_ROW("GuiResetRosters", Void, &GuiResetRosters),
    GUI_NATIVE_ROW("GuiGlobalReset", Void, &GuiGlobalReset),
    GUI_NATIVE_ROW("GuiLoadCmnFiles", Void, &GuiLoadCmnFiles),
    GUI_NATIVE_ROW("GuiHideMouse", Void, &GuiHideMouse),
    GUI_NATIVE_ROW("GuiShowMouse", Void, &GuiShowMouse),
    GUI_NATIVE_ROW("GuiExchangeTeamInfo", VoidIntInt, &GuiExchangeTeamInfo),
    GUI_NATIVE_ROW("GuiGetElapsedTime", Int, &GuiGetElapsedTime),
    GUI_NATIVE_ROW("gIsSlowMachine", Int, &gIsSlowMachine),
    GUI_NATIVE_ROW("ScrollLoadingString", ObjectInt, &ScrollLoadingString),
    GUI_NATIVE_ROW("GuiGetCWD", Object, &GuiGetCWD),
    GUI_NATIVE_ROW("GuiSetInternalGlobalCWD", Void, &GuiSetInternalGlobalCWD),
    GUI_NATIVE_ROW("GuiResetToDefaultHooks", Void, &GuiResetToDefaultHooks),
    // The replay panel and the end-of-match choices.
    // Match facts, songs and menu sounds.
    // The loading indicator.
    GUI_NATIVE_ROW("GuiUpdatePreloader", Void, &GuiUpdatePreloader),
    GUI_NATIVE_ROW("GuiShowPreloader", VoidInt, &GuiShowPreloader),
    GUI_NATIVE_ROW("GuiShowTimedPreloader", VoidInt, &GuiShowTimedPreloader),
    // Controller sides and match debugging.
    GUI_NATIVE_ROW("GuiInitControllerSides", Void, &GuiInitControllerSides),
    GUI_NATIVE_ROW("GuiGetControllerSide", Object, &GuiGetControllerSide),
    GUI_NATIVE_ROW("GuiSetMachineControllerSide", VoidIntIntInt, &GuiSetMachineControllerSide),
    GUI_NATIVE_ROW("GuiSetControllerSide", VoidIntInt, &GuiSetControllerSide),
    GUI_NATIVE_ROW("GuiGetControllerCount", Object, &GuiGetControllerCount),
    GUI_NATIVE_ROW("GuiGetMaxControllerCount", Object, &GuiGetMaxControllerCount),
    GUI_NATIVE_ROW("GuiMatchDbgGetCurrentGameInfo", Object, &GuiMatchDbgGetCurrentGameInfo),
    GUI_NATIVE_ROW("GuiMatchDbgSimGame", ObjectInt, &GuiMatchDbgSimGame),
    GUI_NATIVE_ROW("GuiMatchDbgEndCurrentGame", Void, &GuiMatchDbgEndCurrentGame),
    GUI_NATIVE_ROW("GuiRemoveAllPads", Void, &GuiInitControllerSides),
    // Constant answers and the jukebox.
    GUI_NATIVE_ROW("GuiTRTestInit", Void, &nothing),
    GUI_NATIVE_ROW("GuiAssertFailure", VoidStringRef, &ignoreText),
    GUI_NATIVE_ROW("GuiIsNewAccomplishment", Int, &zero),
    GUI_NATIVE_ROW("checkTndMode", Int, &zero),
    GUI_NATIVE_ROW("gWidescreenMode", Int, &one),
    GUI_NATIVE_ROW("data_getsongstate", TextOfString, &songStateNative),
    // The screens of the modes and data (career, story, tournaments, team management, database
    // browsing, created players and managers, transfers).
    GUI_NATIVE_ROW("GuiCareerGetTeamId", Int, &GuiCareerGetTeamId),
    GUI_NATIVE_ROW("GuiCareerAreGamesLeftInSeason", Bool, &GuiCareerAreGamesLeftInSeason),
    GUI_NATIVE_ROW("GuiCareerNeedsScheduling", Bool, &GuiCareerNeedsScheduling),
    GUI_NATIVE_ROW("GuiCareerGetPrevGameInfo", Object, &GuiCareerGetPrevGameInfo),
    GUI_NATIVE_ROW("GuiCareerSetRandomWeather", VoidInt, &GuiCareerSetRandomWeather),
    GUI_NATIVE_ROW("GuiCareerStart", IntIntInt, &GuiCareerStart),
    GUI_NATIVE_ROW("GuiCareerScheduleSeason", Bool, &GuiCareerScheduleSeason),
    GUI_NATIVE_ROW("GuiCareerSimulateGame", Object, &GuiCareerSimulateGame),
    GUI_NATIVE_ROW("GuiCareerGetSeasonSummary", Object, &GuiCareerGetSeasonSummary),
    GUI_NATIVE_ROW("GuiCareerStartNextSeason", Int, &GuiCareerStartNextSeason),
    GUI_NATIVE_ROW("GuiCareerQuit", Void, &GuiCareerQuit),
    GUI_NATIVE_ROW("GuiGetUserFixtures", Object, &GuiGetUserFixtures),
    GUI_NATIVE_ROW("GuiGetNextDeviceIndex", IntInt, &GuiGetNextDeviceIndex),
    GUI_NATIVE_ROW("GuiGetPrevDeviceIndex", IntInt, &GuiGetPrevDeviceIndex),
    GUI_NATIVE_ROW("GuiRestoreControlmap", VoidInt, &GuiRestoreControlmap),
    GUI_NATIVE_ROW("GuiSaveControllerSettings", Void, &GuiSaveControllerSettings),
    GUI_NATIVE_ROW("GuiGetNameAndScore", Object, &GuiGetNameAndScore),
    GUI_NATIVE_ROW("GuiGetSongInfo", Object, &GuiGetSongInfo),
    GUI_NATIVE_ROW("GuiStartMusic", Void, &GuiStartMusic),
    GUI_NATIVE_ROW("GuiInit3DPlayer", Void, &GuiInit3DPlayer),
    GUI_NATIVE_ROW("GuiInit3DManager", Void, &GuiInit3DManager),
    GUI_NATIVE_ROW("GuiPZModelIsLoaded", Int, &GuiPZModelIsLoaded),
    GUI_NATIVE_ROW("GuiShutdown3DPlayer", Void, &GuiShutdown3DPlayer),
    GUI_NATIVE_ROW("GuiSetPersonalInfo", VoidIntString, &setPersonalInfoNative),
    GUI_NATIVE_ROW("GuiSetTeamAttrib", VoidIntInt, &GuiSetTeamAttrib),
    GUI_NATIVE_ROW("GuiSetAccessory", VoidIntInt, &GuiSetAccessory),
    GUI_NATIVE_ROW("GuiPortraMenuOnEnter", VoidInt, &GuiPortraMenuOnEnter),
    GUI_NATIVE_ROW("GuiSetFaceParam", VoidIntIntIntInt, &GuiSetFaceParam),
    GUI_NATIVE_ROW("GuiSetPortraBulk", VoidListList, &GuiSetPortraBulk),
    GUI_NATIVE_ROW("GuiSetFaceTexture", VoidIntInt, &GuiSetFaceTexture),
    GUI_NATIVE_ROW("GuiSetDNAString", ObjectString, &GuiSetDNAString),
    GUI_NATIVE_ROW("GuiGetDNAString", StringList, &GuiGetDNAString),
    GUI_NATIVE_ROW("GuiGetCreatedPlayers", Object, &GuiGetCreatedPlayers),
    GUI_NATIVE_ROW("GuiViewDNAString", VoidStringInt, &GuiViewDNAString),
    GUI_NATIVE_ROW("GuiDeleteCreatedPlayer", VoidIntInt, &GuiDeleteCreatedPlayer),
    GUI_NATIVE_ROW("GuiInsertCreatedPlayer", IntCommaListCommaListCommaListCommaListString,
                   &GuiInsertCreatedPlayer),
    GUI_NATIVE_ROW("GuiEditCreatedPlayer", VoidCommaListCommaListCommaListCommaListString,
                   &GuiEditCreatedPlayer),
    GUI_NATIVE_ROW("GuiLoadCreatedPlayer", ObjectInt, &GuiLoadCreatedPlayer),
    GUI_NATIVE_ROW("GuiNumPlayersCreated", Int, &GuiNumPlayersCreated),
    GUI_NATIVE_ROW("GuiCreatePlayerPossible", Int, &GuiCreatePlayerPossible),
    GUI_NATIVE_ROW("GuiGetNumFaceTextures", ObjectInt, &GuiGetNumFaceTextures),
    GUI_NATIVE_ROW("GuiGetNumManagerFaceTextures", ObjectInt, &GuiGetNumManagerFaceTextures),
    GUI_NATIVE_ROW("GuiCreatedPlayerToggleView", Void, &GuiCreatedPlayerToggleView),
    GUI_NATIVE_ROW("GuiPortraIsTeamFull", BoolInt, &GuiPortraIsTeamFull),
    GUI_NATIVE_ROW("GuiPortraIsTeamShortHanded", BoolIntInt, &GuiPortraIsTeamShortHanded),
    GUI_NATIVE_ROW("GuiSetManagerClothing", VoidIntInt, &GuiSetManagerClothing),
    GUI_NATIVE_ROW("GuiGetHairStylesToExcludeForManager", ObjectInt,
                   &GuiGetHairStylesToExcludeForManager),
    GUI_NATIVE_ROW("GuiGetPlayers", ObjectInt, &GuiGetPlayers),
    GUI_NATIVE_ROW("GuiGetTeamRating", ObjectInt, &GuiGetTeamRating),
    GUI_NATIVE_ROW("GuiGetPlayerHead", StringInt, &GuiGetPlayerHead),
    GUI_NATIVE_ROW("GuiGetTeamCaptain", IntInt, &GuiGetTeamCaptain),
    GUI_NATIVE_ROW("GuiGetPlayerInfo", ObjectIntIntInt, &GuiGetPlayerInfo),
    GUI_NATIVE_ROW("GuiGetTeamName", StringInt, &GuiGetTeamName),
    GUI_NATIVE_ROW("GuiGetPlayerIdFromJerseyNum", IntIntInt, &GuiGetPlayerIdFromJerseyNum),
    GUI_NATIVE_ROW("GuiGetPlayerRating", ObjectInt, &GuiGetPlayerRating),
    GUI_NATIVE_ROW("GuiInsertCreatedManager", IntCommaListIntIntCommaListString,
                   &GuiInsertCreatedManager),
    GUI_NATIVE_ROW("GuiGetMatchInfo", Object, &GuiGetMatchInfo),
    GUI_NATIVE_ROW("GuiGetOwnerMessage", Object, &GuiGetOwnerMessage),
    GUI_NATIVE_ROW("GuiGetBEBonusObjectiveMessage", Object, &GuiGetBEBonusObjectiveMessage),
    GUI_NATIVE_ROW("GuiGetBEObjectiveMessage", Object, &GuiGetBEObjectiveMessage),
    GUI_NATIVE_ROW("GuiGetBonusMessage", Object, &GuiGetBonusMessage),
    GUI_NATIVE_ROW("GuiSetNewspaperState", VoidInt, &GuiSetNewspaperState),
    GUI_NATIVE_ROW("GuiGetNewspaperState", Int, &GuiGetNewspaperState),
    GUI_NATIVE_ROW("GuiGetNewspaper", ObjectInt, &GuiGetNewspaper),
    GUI_NATIVE_ROW("GuiGetChapterTransition", Object, &GuiGetChapterTransition),
    GUI_NATIVE_ROW("GuiIsSeasonWon", Object, &GuiIsSeasonWon),
    GUI_NATIVE_ROW("GuiSetWonSeasonTotalPoints", Void, &GuiSetWonSeasonTotalPoints),
    GUI_NATIVE_ROW("GuiGetMockupList", Object, &GuiGetMockupList),
    GUI_NATIVE_ROW("GuiIsTransferMarketEvent", Bool, &GuiIsTransferMarketEvent),
    GUI_NATIVE_ROW("GuiParamIsTransferMarketEvent", BoolInt, &GuiParamIsTransferMarketEvent),
    GUI_NATIVE_ROW("GuiGetTransferEvent", Object, &GuiGetTransferEvent),
    GUI_NATIVE_ROW("GuiGetTransferBudgetLeft", Object, &GuiGetTransferBudgetLeft),
    GUI_NATIVE_ROW("GuiGetTransferObjectives", Object, &GuiGetTransferObjectives),
    GUI_NATIVE_ROW("GuiConvertFloatToStr", StringFloat, &GuiConvertFloatToStr),
    GUI_NATIVE_ROW("GuiConvertFloatToStrWithPrecision", ObjectFloatInt,
                   &GuiConvertFloatToStrWithPrecision),
    GUI_NATIVE_ROW("GuiGetPlayerSellingValue", ObjectIntIntInt, &GuiGetPlayerSellingValue),
    GUI_NATIVE_ROW("GuiGetPlayerSellingValueByPlayerId", ObjectIntInt,
                   &GuiGetPlayerSellingValueByPlayerId),
    GUI_NATIVE_ROW("GuiGetPlayerBuyingValue", ObjectIntIntInt, &GuiGetPlayerBuyingValue),
    GUI_NATIVE_ROW("GuiIsSquadValidAfterTransfer", ObjectIntIntIntIntCommaList,
                   &GuiIsSquadValidAfterTransfer),
    GUI_NATIVE_ROW("GuiIsPlayerAvailableToBuy", ObjectIntIntIntIntCommaList,
                   &GuiIsPlayerAvailableToBuy),
    GUI_NATIVE_ROW("GuiIsPlayerAvailableToSell", ObjectIntIntIntCommaList,
                   &GuiIsPlayerAvailableToSell),
    GUI_NATIVE_ROW("GuiGetTeamToBuyPlayer", ObjectInt, &GuiGetTeamToBuyPlayer),
    GUI_NATIVE_ROW("GuiTRConfirmTransfer", VoidIntIntIntFloatInt, &GuiTRConfirmTransfer),
    GUI_NATIVE_ROW("GuiGetGroupNewsTable", Object, &GuiGetGroupNewsTable),
    GUI_NATIVE_ROW("GuiGetLeagueNewsTable", Object, &GuiGetLeagueNewsTable),
    GUI_NATIVE_ROW("GuiGetKnockoutNewsTable", Object, &GuiGetKnockoutNewsTable),
    GUI_NATIVE_ROW("GuiSeasonGetMatchSummary", Object, &GuiSeasonGetMatchSummary),
    GUI_NATIVE_ROW("GuiSeasonGetTransactionHistory", Object, &GuiSeasonGetTransactionHistory),
    GUI_NATIVE_ROW("GuiGetSecondNewspaperType", Int, &GuiGetSecondNewspaperType),
    GUI_NATIVE_ROW("GuiGetScrapbook", ObjectInt, &GuiGetScrapbook),
    GUI_NATIVE_ROW("GuiScrapbookOpenThisPaper", VoidInt, &GuiScrapbookOpenThisPaper),
    GUI_NATIVE_ROW("GuiScrapbookGetThisPaper", Int, &GuiScrapbookGetThisPaper),
    GUI_NATIVE_ROW("GuiSetNewspaperToDefaultToOnScrapbook", VoidInt,
                   &GuiSetNewspaperToDefaultToOnScrapbook),
    GUI_NATIVE_ROW("GuiGetNewspaperToDefaultToOnScrapbook", Object,
                   &GuiGetNewspaperToDefaultToOnScrapbook),
    GUI_NATIVE_ROW("GuiGetStadiumNameList", Object, &GuiGetStadiumNameList),
    GUI_NATIVE_ROW("GuiGetFormationList", Object, &GuiGetFormationList),
    GUI_NATIVE_ROW("GuiGetFormation", ObjectIntInt, &GuiGetFormation),
    GUI_NATIVE_ROW("GuiResetCachedReserveList", Void, &GuiResetCachedReserveList),
    GUI_NATIVE_ROW("GuiAdjustMatchRosterNumSubs", VoidInt, &GuiAdjustMatchRosterNumSubs),
    GUI_NATIVE_ROW("GuiIsPlayerBeingSubbed", BoolIntInt, &GuiIsPlayerBeingSubbed),
    GUI_NATIVE_ROW("GuiGetFormationData", ObjectIntIntInt, &GuiGetFormationData),
    GUI_NATIVE_ROW("GuiSetFormation", VoidIntIntInt, &GuiSetFormation),
    GUI_NATIVE_ROW("GuiSubPlayers", VoidIntIntIntInt, &GuiSubPlayers),
    GUI_NATIVE_ROW("GuiGetSubsLeft", ObjectInt, &GuiGetSubsLeft),
    GUI_NATIVE_ROW("GuiGetTeamTactics", ObjectIntInt, &GuiGetTeamTactics),
    GUI_NATIVE_ROW("GuiSetTeamTactics", VoidIntIntStringInt, &GuiSetTeamTactics),
    GUI_NATIVE_ROW("GuiGetSpecialTeamPlayers", ObjectIntInt, &GuiGetSpecialTeamPlayers),
    GUI_NATIVE_ROW("GuiSetSpecialTeamPlayer", VoidIntIntStringInt, &GuiSetSpecialTeamPlayer),
    GUI_NATIVE_ROW("GuiGetKickerList", ObjectIntInt, &GuiGetKickerList),
    GUI_NATIVE_ROW("GuiGetSquadData", ObjectInt, &GuiGetSquadData),
    GUI_NATIVE_ROW("GuiGetSquadDataByObjective", ObjectIntIntIntCommaList,
                   &GuiGetSquadDataByObjective),
    GUI_NATIVE_ROW("GuiGetTopPlayers", ObjectIntIntIntCommaList, &GuiGetTopPlayers),
    GUI_NATIVE_ROW("GuiIsTransferPossible", StringIntIntInt, &GuiIsTransferPossible),
    GUI_NATIVE_ROW("GuiTransferPlayer", StringIntIntInt, &GuiTransferPlayer),
    GUI_NATIVE_ROW("GuiGetCurrentMatchDate", String, &GuiGetCurrentMatchDate),
    GUI_NATIVE_ROW("GuiGetPlayerBio", ObjectInt, &GuiGetPlayerBio),
    GUI_NATIVE_ROW("GuiTournSetTournament", VoidInt, &GuiTournSetTournament),
    GUI_NATIVE_ROW("GuiStartVictorsLeague", Void, &GuiStartVictorsLeague),
    GUI_NATIVE_ROW("GuiStartTournament", Void, &GuiStartTournament),
    GUI_NATIVE_ROW("GuiTournamentQuit", Void, &GuiTournamentQuit),
    GUI_NATIVE_ROW("GuiGetCurrentTournamentInfo", Object, &GuiGetCurrentTournamentInfo),
    GUI_NATIVE_ROW("GuiSetCurrentTournamentModeVar", Void, &GuiSetCurrentTournamentModeVar),
    GUI_NATIVE_ROW("GuiTournGetTournamentTeams", Object, &GuiTournGetTournamentTeams),
    GUI_NATIVE_ROW("GuiTournSetTournamentTeams", VoidCommaList, &GuiTournSetTournamentTeams),
    GUI_NATIVE_ROW("GuiSetTournamentOpt", VoidStringCommaList, &GuiSetTournamentOpt),
    GUI_NATIVE_ROW("GuiGetTournamentOpt", ObjectString, &GuiGetTournamentOpt),
    GUI_NATIVE_ROW("GuiSetTournamentUserTeams", VoidCommaList, &GuiSetTournamentUserTeams),
    GUI_NATIVE_ROW("GuiGetTournamentStandings", Object, &GuiGetTournamentStandings),
    GUI_NATIVE_ROW("GuiGetKoTournamentFixture", Object, &GuiGetKoTournamentFixture),
    GUI_NATIVE_ROW("GuiIsEndOfTournament", Int, &GuiIsEndOfTournament),
    GUI_NATIVE_ROW("GuiResetTournamentType", Void, &GuiResetTournamentType),
    GUI_NATIVE_ROW("GuiTournamentGetRandomTeams", ObjectCommaListInt, &GuiTournamentGetRandomTeams),
    GUI_NATIVE_ROW("GuiTournamentReset", Void, &GuiTournamentReset),
    GUI_NATIVE_ROW("GuiTournamentGetCountries", Object, &GuiTournamentGetCountries),
    GUI_NATIVE_ROW("GuiTournamentGetTournamentsForCountry", ObjectInt,
                   &GuiTournamentGetTournamentsForCountry),
    GUI_NATIVE_ROW("GuiTournamentIsUserCreated", Bool, &GuiTournamentIsUserCreated),
    GUI_NATIVE_ROW("GuiGetHomeAwayResults", Object, &GuiGetHomeAwayResults),
    GUI_NATIVE_ROW("GuiTournamentCmnGetCurrentDate", Object, &GuiTournamentCmnGetCurrentDate),
    GUI_NATIVE_ROW("GuiTournamentCmnGetGameResults", Object, &GuiTournamentCmnGetGameResults),
    GUI_NATIVE_ROW("GuiIsUserTeam", BoolInt, &GuiIsUserTeam),
    GUI_NATIVE_ROW("GuiTournamentCmnDbgSimGame", ObjectInt, &GuiTournamentCmnDbgSimGame),
    GUI_NATIVE_ROW("GuiGetCurrentStageType", String, &GuiGetCurrentStageType),
    GUI_NATIVE_ROW("GuiRandomizeTeamsInFirstStage", Void, &GuiRandomizeTeamsInFirstStage),
    GUI_NATIVE_ROW("GuiGetUserTeamList", Object, &GuiGetUserTeamList),
    GUI_NATIVE_ROW("GuiTournamentCmnStartSimNonUserGames", Void,
                   &GuiTournamentCmnStartSimNonUserGames),
    GUI_NATIVE_ROW("GuiTournamentCmnStopSimNonUserGames", Void,
                   &GuiTournamentCmnStopSimNonUserGames),
    GUI_NATIVE_ROW("GuiTournamentCmnSimNonUserGame", Int, &GuiTournamentCmnSimNonUserGame),
    GUI_NATIVE_ROW("GuiTournamentCmnSimNonUserGames", Void, &GuiTournamentCmnSimNonUserGames),
    GUI_NATIVE_ROW("GuiGetTournamentGroups", ObjectInt, &GuiGetTournamentGroups),
    GUI_NATIVE_ROW("GuiGetUserTournamentGroup", IntInt, &GuiGetUserTournamentGroup),
    GUI_NATIVE_ROW("GuiGetTeamsInGroup", ObjectInt, &GuiGetTeamsInGroup),
    GUI_NATIVE_ROW("GuiGetTournamentTable", ObjectInt, &GuiGetTournamentTable),
    GUI_NATIVE_ROW("GuiGetNumKnockoutStages", Int, &GuiGetNumKnockoutStages),
    GUI_NATIVE_ROW("GuiGetKnockoutFixtureTextList", ObjectIntInt, &GuiGetKnockoutFixtureTextList),
    GUI_NATIVE_ROW("GuiGetKnockoutFixtures", ObjectIntInt, &GuiGetKnockoutFixtures),
    GUI_NATIVE_ROW("GuiGetPlayerStats", ObjectInt, &GuiGetPlayerStats),
    GUI_NATIVE_ROW("GuiNeedToForfeit", Object, &GuiNeedToForfeit),
    GUI_NATIVE_ROW("GuiForfeitMatch", Void, &GuiForfeitMatch),
    GUI_NATIVE_ROW("GuiTournamentCmnEndCurrentGame", VoidIntInt, &GuiTournamentCmnEndCurrentGame),
    GUI_NATIVE_ROW("GuiSetTournamentLeagueProgressVar", Void, &GuiSetTournamentLeagueProgressVar),
    // Choosing teams: pick lists and database browsing, kits and the match set-up, the season
    // story's state, the game mode and the active tournament.
    GUI_NATIVE_ROW("GuiSetLanguage", VoidString, &GuiSetLanguage),
    GUI_NATIVE_ROW("GuiRivalTeamId", IntInt, &GuiRivalTeamId),
    GUI_NATIVE_ROW("GuiGetDefaultTeam", Int, &GuiGetDefaultTeam),
    GUI_NATIVE_ROW("GuiGetLeagueName", StringInt, &GuiGetLeagueName),
    GUI_NATIVE_ROW("GuiGetPlayerName", StringInt, &GuiGetPlayerName),
    GUI_NATIVE_ROW("GuiGetTeamName15", StringInt, &GuiGetTeamName15),
    GUI_NATIVE_ROW("GuiGetDefaultLeague", Int, &GuiGetDefaultLeague),
    GUI_NATIVE_ROW("GuiGetVictDefaultLeague", Int, &GuiGetVictDefaultLeague),
    GUI_NATIVE_ROW("GuiGetVictDefaultTeam", Int, &GuiGetVictDefaultTeam),
    GUI_NATIVE_ROW("GuiGetAssetIDFromTeam", ObjectInt, &GuiGetAssetIDFromTeam),
    GUI_NATIVE_ROW("GuiGetAssetIDFromPlayer", ObjectInt, &GuiGetAssetIDFromPlayer),
    GUI_NATIVE_ROW("GuiGetRandomTeam", Int, &GuiGetRandomTeam),
    GUI_NATIVE_ROW("GuiGetLeagueFromTeam", ObjectInt, &GuiGetLeagueFromTeam),
    GUI_NATIVE_ROW("GuiGetLeagues", ObjectInt, &GuiGetLeagues),
    GUI_NATIVE_ROW("GuiGetVictLeagues", Object, &GuiGetVictLeagues),
    GUI_NATIVE_ROW("GuiGetTeams", ObjectInt, &GuiGetTeams),
    GUI_NATIVE_ROW("GuiGetTeamsExceptStoryUserTeam", ObjectInt, &GuiGetTeamsExceptStoryUserTeam),
    GUI_NATIVE_ROW("GuiSortNationalityOfManager", ObjectCommaList, &GuiSortNationalityOfManager),
    // The database-browsing screen's lists, with whole names.
    GUI_NATIVE_ROW("GuiDatabaseLeagues", Object, &GuiDatabaseLeagues),
    GUI_NATIVE_ROW("GuiDatabaseClubs", ObjectInt, &GuiDatabaseClubs),
    GUI_NATIVE_ROW("GuiDatabaseSquad", ObjectInt, &GuiDatabaseSquad),
    GUI_NATIVE_ROW("GuiGetNumKits", ObjectInt, &GuiGetNumKits),
    GUI_NATIVE_ROW("GuiGetVLKits", ObjectInt, &GuiGetVLKits),
    GUI_NATIVE_ROW("GuiGetKitClash", ObjectIntInt, &GuiGetKitClash),
    GUI_NATIVE_ROW("GuiGetPracticeKitClash", ObjectIntInt, &GuiGetPracticeKitClash),
    GUI_NATIVE_ROW("GuiInitializeDodaz", Void, &GuiInitializeDodaz),
    GUI_NATIVE_ROW("GuiUninitializeDodaz", Void, &GuiUninitializeDodaz),
    GUI_NATIVE_ROW("GuiIsInSeasonMode", Bool, &GuiIsInSeasonMode),
    GUI_NATIVE_ROW("GuiStartSeasonMode", Void, &GuiStartSeasonMode),
    GUI_NATIVE_ROW("GuiEnterSeasonGamePlay", Void, &GuiEnterSeasonGamePlay),
    GUI_NATIVE_ROW("GuiStoryHackAdvanceToState", VoidInt, &GuiStoryHackAdvanceToState),
    GUI_NATIVE_ROW("GuiGetCurrentEvent", Int, &GuiGetCurrentEvent),
    GUI_NATIVE_ROW("GuiGetCurrentChapter", Int, &GuiGetCurrentChapter),
    GUI_NATIVE_ROW("GuiGetCurrentChapterNumber", Int, &GuiGetCurrentChapterNumber),
    GUI_NATIVE_ROW("GuiStoryIsFired", Bool, &GuiStoryIsFired),
    GUI_NATIVE_ROW("GuiGetTotalHighScore", Int, &GuiGetTotalHighScore),
    GUI_NATIVE_ROW("GuiGetTotalBonus", Int, &GuiGetTotalBonus),
    GUI_NATIVE_ROW("GuiGetVLUserTeamId", Int, &GuiGetVLUserTeamId),
    GUI_NATIVE_ROW("GuiGetCurrentTeam", Int, &GuiGetVLUserTeamId),
    GUI_NATIVE_ROW("GuiGetStoryUserTeamSide", Int, &GuiGetStoryUserTeamSide),
    GUI_NATIVE_ROW("GuiGetMatchType", Int, &GuiGetMatchType),
    GUI_NATIVE_ROW("GuiIsStoryVictorsLeagueMatch", Bool, &GuiIsStoryVictorsLeagueMatch),
    GUI_NATIVE_ROW("GuiGetVictorsLeagueMatchType", Int, &GuiGetVictorsLeagueMatchType),
    GUI_NATIVE_ROW("IsIntersquad", Bool, &IsIntersquad),
    GUI_NATIVE_ROW("GuiGetSingleRewind", Int, &GuiGetSingleRewind),
    GUI_NATIVE_ROW("GuiSetSingleRewind", VoidInt, &GuiSetSingleRewind),
    GUI_NATIVE_ROW("GuiGetIsFirstEvent", Int, &GuiGetIsFirstEvent),
    GUI_NATIVE_ROW("GuiSetIsFirstEvent", VoidInt, &GuiSetIsFirstEvent),
    GUI_NATIVE_ROW("GuiStoryAdvanceToNextState", Void, &GuiStoryAdvanceToNextState),
    GUI_NATIVE_ROW("GuiStorySimulateMatch", Object, &GuiStorySimulateMatch),
    GUI_NATIVE_ROW("GuiRewind", VoidIntInt, &GuiRewind),
    GUI_NATIVE_ROW("GuiStoryReset", Void, &GuiStoryReset),
    GUI_NATIVE_ROW("GuiGetNumEventsCompleted", Int, &GuiGetNumEventsCompleted),
    GUI_NATIVE_ROW("GuiGetAllEvents", Object, &GuiGetAllEvents),
    GUI_NATIVE_ROW("GuiGetUnlockablesList", Object, &GuiGetUnlockablesList),
    GUI_NATIVE_ROW("GuiActivateUnlockables", VoidCommaListInt, &GuiActivateUnlockables),
    GUI_NATIVE_ROW("GuiTournamentIsActive", Bool, &GuiTournamentIsActive),
    GUI_NATIVE_ROW("GuiVictorsLeagueIsActive", Bool, &GuiVictorsLeagueIsActive),
    GUI_NATIVE_ROW("GuiHomeAwayIsActive", Bool, &GuiHomeAwayIsActive),
    GUI_NATIVE_ROW("GuiSetHomeAwayGameMode", Void, &GuiSetHomeAwayGameMode),
    GUI_NATIVE_ROW("GuiResetGameMode", Void, &GuiResetGameMode),
    GUI_NATIVE_ROW("GuiSetHomeAwayFlowHooks", Void, &GuiSetHomeAwayFlowHooks),
    GUI_NATIVE_ROW("GuiSetAwayGoalRule", VoidInt, &GuiSetAwayGoalRule),
    GUI_NATIVE_ROW("GuiGetCurrentKnockoutStage", Int, &GuiGetCurrentKnockoutStage),
    GUI_NATIVE_ROW("GuiInFinalVictorsLeagueGame", Bool, &GuiInFinalVictorsLeagueGame),
    GUI_NATIVE_ROW("GuiCurrentGameIsInternational", Bool, &GuiCurrentGameIsInternational),
    // The online and LAN screens.
    GUI_NATIVE_ROW("GuiCareerIsActive", Bool, &GuiCareerIsActive),
    GUI_NATIVE_ROW("Network_Init", Void, &Network_Init),
    GUI_NATIVE_ROW("Network_Exit", Void, &Network_Exit),
    GUI_NATIVE_ROW("Network_GetGameList", Object, &Network_GetGameList),
    GUI_NATIVE_ROW("Network_GetMachineListAndMessages", Object, &Network_GetMachineListAndMessages),
    GUI_NATIVE_ROW("Network_HostGame", VoidString, &Network_HostGame),
    GUI_NATIVE_ROW("Network_StartGame", Void, &Network_StartGame),
    GUI_NATIVE_ROW("Network_Reset", Void, &Network_Reset),
    GUI_NATIVE_ROW("Network_LeaveGame", Void, &Network_LeaveGame),
    GUI_NATIVE_ROW("Network_JoinGame", IntStringIntStringString, &Network_JoinGame),
    GUI_NATIVE_ROW("Network_DropPlayer", IntStringString, &Network_DropPlayer),
    GUI_NATIVE_ROW("Network_EjectPlayer", IntStringString, &Network_EjectPlayer),
    GUI_NATIVE_ROW("Network_SendMessage", ObjectString, &Network_SendMessage),
    GUI_NATIVE_ROW("Network_GetLocalMachineName", String, &Network_GetLocalMachineName),
    GUI_NATIVE_ROW("Network_GetLocalMachineIPAddress", String, &Network_GetLocalMachineIPAddress),
    GUI_NATIVE_ROW("Network_CheckConnection", Int, &Network_CheckConnection),
    GUI_NATIVE_ROW("GuiBlameYourselfForDisconnection", Void, &GuiBlameYourselfForDisconnection),
    GUI_NATIVE_ROW("GuiBlameOtherPlayerForDisconnection", Void,
                   &GuiBlameOtherPlayerForDisconnection),
    GUI_NATIVE_ROW("GuiGetOnlineState", Object, &GuiGetOnlineState),
    GUI_NATIVE_ROW("GuiGetNumberOfMachines", Int, &GuiGetNumberOfMachines),
    GUI_NATIVE_ROW("GuiSetIsCrossGameInvite", VoidInt, &GuiSetIsCrossGameInvite),
    GUI_NATIVE_ROW("GuiGetIsCrossGameInvite", Int, &GuiGetIsCrossGameInvite),
    GUI_NATIVE_ROW("GuiSetGoBackToNetworkConfig", VoidInt, &GuiSetGoBackToNetworkConfig),
    GUI_NATIVE_ROW("GuiGetGoBackToNetworkConfig", Int, &GuiGetGoBackToNetworkConfig),
    GUI_NATIVE_ROW("GuiSetLeagueAndTeamAndLanguageFromParams", VoidIntIntString,
                   &GuiSetLeagueAndTeamAndLanguageFromParams),
    GUI_NATIVE_ROW("GuiGetLeagueFromParams", Int, &GuiGetLeagueFromParams),
    GUI_NATIVE_ROW("GuiGetTeamFromParams", Int, &GuiGetTeamFromParams),
    GUI_NATIVE_ROW("GuiEnteredOnline", VoidInt, &GuiEnteredOnline),
    GUI_NATIVE_ROW("GuiGetEnteredOnline", Int, &GuiGetEnteredOnline),
    GUI_NATIVE_ROW("GuiIsLocalMachineTheHost", Int, &GuiIsLocalMachineTheHost),
    GUI_NATIVE_ROW("GuiWaitForCheckPoint", Void, &GuiWaitForCheckPoint),
    GUI_NATIVE_ROW("GuiIsLocalControllerUnplugged", Int, &GuiIsLocalControllerUnplugged),
    GUI_NATIVE_ROW("GuiIsRemoteControllerUnplugged", Int, &GuiIsRemoteControllerUnplugged),
    GUI_NATIVE_ROW("GuiCheckOnlineControllerUnplugging", Object,
                   &GuiCheckOnlineControllerUnplugging),
    GUI_NATIVE_ROW("GuiStartOnlineGame", Void, &GuiStartOnlineGame),
    GUI_NATIVE_ROW("GuiOnlineGameStarted", Int, &GuiOnlineGameStarted),
    GUI_NATIVE_ROW("GuiGetOptionsValues", Object, &GuiGetOptionsValues),
    GUI_NATIVE_ROW("GuiResumePractice", VoidIntIntIntIntInt, &GuiResumePractice),
    GUI_NATIVE_ROW("GuiIsReplayAvailable", Int, &GuiIsReplayAvailable),
    GUI_NATIVE_ROW("GuiGetPracticeInfo", Object, &GuiGetPracticeInfo),
    GUI_NATIVE_ROW("GuiQuitGame", Void, &GuiQuitGame),
    GUI_NATIVE_ROW("GuiStartGame", Void, &GuiStartGame),
    GUI_NATIVE_ROW("GuiExitToWindows", Void, &GuiExitToWindows),
    GUI_NATIVE_ROW("GuiSetCamera", VoidIntIntInt, &GuiSetCamera),
    GUI_NATIVE_ROW("GuiGetOnlinePauseMenuInfo", Object, &GuiGetOnlinePauseMenuInfo),
    GUI_NATIVE_ROW("GuiGetEndOfOnlineGame", Int, &GuiGetEndOfOnlineGame),
    GUI_NATIVE_ROW("GuiIsBootstrap", Bool, &no),
    GUI_NATIVE_ROW("GuiExitBootstrap", Void, &GuiExitToWindows),
    GUI_NATIVE_ROW("Hub_SavePcName", IntString, &Hub_SavePcName),
    GUI_NATIVE_ROW("Hub_LoadPcName", Object, &Hub_LoadPcName),
    GUI_NATIVE_ROW("DirectIP_SaveDirectory", IntStringStringInt, &DirectIP_SaveDirectory),
    GUI_NATIVE_ROW("DirectIP_LoadDirectory", Object, &DirectIP_LoadDirectory),
    GUI_NATIVE_ROW("MainMenu_LaunchQvso", Int, &MainMenu_LaunchQvso),
    GUI_NATIVE_ROW("GuiGetInQvsoFe", Int, &GuiGetInQvsoFe),
    GUI_NATIVE_ROW("PeerToPeer_Init", Void, &PeerToPeer_Init),
    GUI_NATIVE_ROW("PeerToPeer_ConnectToISP", Void, &PeerToPeer_ConnectToISP),
    GUI_NATIVE_ROW("PeerToPeer_Exit", Void, &PeerToPeer_Exit),
    GUI_NATIVE_ROW("PeerToPeer_Reset", Void, &PeerToPeer_Reset),
    GUI_NATIVE_ROW("PeerToPeer_Cleanup", Void, &PeerToPeer_Cleanup),
    GUI_NATIVE_ROW("PeerToPeer_GetLocalIP", String, &PeerToPeer_GetLocalIP),
    GUI_NATIVE_ROW("PeerToPeer_SetDemanglerKey", VoidString, &PeerToPeer_SetDemanglerKey),
    GUI_NATIVE_ROW("PeerToPeer_SetMachineAddrs", VoidStringString, &PeerToPeer_SetMachineAddrs),
    GUI_NATIVE_ROW("PeerToPeer_SetDemanglerServer", VoidString, &PeerToPeer_SetDemanglerServer),
    GUI_NATIVE_ROW("PeerToPeer_SetLobbyServer", VoidString, &PeerToPeer_SetLobbyServer),
    GUI_NATIVE_ROW("PeerToPeer_Client", VoidString, &PeerToPeer_Client),
    GUI_NATIVE_ROW("PeerToPeer_Host", Void, &PeerToPeer_Host),
    GUI_NATIVE_ROW("PeerToPeer_HostWithClientIP", VoidString, &PeerToPeer_HostWithClientIP),
    GUI_NATIVE_ROW("PeerToPeer_IsConnected", Object, &PeerToPeer_IsConnected),
    // Options, match facts, bookings, scoring, songs and menu sounds, situation set-up, the replay
    // panel and the in-match choices.
    GUI_NATIVE_ROW("GuiSaveOnlineOptions", Void, &GuiSaveOnlineOptions),
    GUI_NATIVE_ROW("GuiDisconnect", Void, &COMM_leaveNetworkGame),
    GUI_NATIVE_ROW("GuiRestoreOnlineOptions", Void, &GuiRestoreOnlineOptions),
    GUI_NATIVE_ROW("GuiResetOptionsToDefaults", Void, &GuiResetOptionsToDefaults),
    GUI_NATIVE_ROW("GuiGetMatchFacts", Object, &GuiGetMatchFacts),
    GUI_NATIVE_ROW("GuiGetBooking", Object, &GuiGetBooking),
    GUI_NATIVE_ROW("GuiGetScoring", Object, &GuiGetScoring),
    GUI_NATIVE_ROW("GuiGetSongList", Object, &GuiGetSongList),
    GUI_NATIVE_ROW("GuiSetGameSongList", VoidListList, &GuiSetGameSongList),
    GUI_NATIVE_ROW("GuiPlaySong", VoidInt, &GuiPlaySong),
    GUI_NATIVE_ROW("GuiStopMusic", Void, &GuiStopMusic),
    GUI_NATIVE_ROW("GuiPlaySound", VoidString, &GuiPlaySound),
    GUI_NATIVE_ROW("GuiSituationSetScore", VoidIntInt, &GuiSituationSetScore),
    GUI_NATIVE_ROW("GuiSituationSetStartingHalf", VoidInt, &GuiSituationSetStartingHalf),
    GUI_NATIVE_ROW("GuiSituationSetTimeRemainingInHalf", VoidInt,
                   &GuiSituationSetTimeRemainingInHalf),
    GUI_NATIVE_ROW("GuiSituationSetPossession", VoidInt, &GuiSituationSetPossession),
    GUI_NATIVE_ROW("GuiSituationSetBallPosition", VoidInt, &GuiSituationSetBallPosition),
    GUI_NATIVE_ROW("GuiSituationSetSide", VoidInt, &GuiSituationSetSide),
    GUI_NATIVE_ROW("GuiSituationSetStartPoint", VoidInt, &GuiSituationSetStartPoint),
    GUI_NATIVE_ROW("GuiSituationSetETFormat", VoidInt, &GuiSituationSetETFormat),
    GUI_NATIVE_ROW("GuiSituationSetNumCards", VoidInt, &GuiSituationSetNumCards),
    GUI_NATIVE_ROW("GuiSetSituationGoal", VoidIntIntIntIntInt, &GuiSetSituationGoal),
    GUI_NATIVE_ROW("GuiSituationSetCard", VoidIntIntIntIntIntInt, &GuiSituationSetCard),
    GUI_NATIVE_ROW("GuiSituationGetTimeAlreadyPlayed", Int, &GuiSituationGetTimeAlreadyPlayed),
    GUI_NATIVE_ROW("GuiEnterReplay", Void, &GuiEnterReplay),
    GUI_NATIVE_ROW("GuiExitReplay", Void, &GuiExitReplay),
    GUI_NATIVE_ROW("GuiIsReplayActive", Int, &GuiIsReplayActive),
    GUI_NATIVE_ROW("GuiSaveReplayEnabled", Int, &GuiSaveReplayEnabled),
    GUI_NATIVE_ROW("GuiReplayPlay", Void, &GuiReplayPlay),
    GUI_NATIVE_ROW("GuiReplayStop", Void, &GuiReplayStop),
    GUI_NATIVE_ROW("GuiReplayFF", Void, &GuiReplayFF),
    GUI_NATIVE_ROW("GuiReplayFR", Void, &GuiReplayFR),
    GUI_NATIVE_ROW("GuiReplaySR", Void, &GuiReplaySR),
    GUI_NATIVE_ROW("GuiReplaySF", Void, &GuiReplaySF),
    GUI_NATIVE_ROW("GuiResetReplay", Void, &GuiResetReplay),
    GUI_NATIVE_ROW("GuiSetReplayCamera", VoidInt, &GuiSetReplayCamera),
    GUI_NATIVE_ROW("GuiSetNextReplayCam", Void, &GuiSetNextReplayCam),
    GUI_NATIVE_ROW("GuiReplayZoomIn", Void, &GuiReplayZoomIn),
    GUI_NATIVE_ROW("GuiReplayZoomOut", Void, &GuiReplayZoomOut),
    GUI_NATIVE_ROW("GuiReplayEndZoom", Void, &GuiReplayEndZoom),
    GUI_NATIVE_ROW("GuiHideReplay", Void, &GuiHideReplay),
    GUI_NATIVE_ROW("GuiShowReplay", Void, &GuiShowReplay),
    GUI_NATIVE_ROW("GuiSaveReplay", Void, &GuiSaveReplay),
    GUI_NATIVE_ROW("GuiGetReplayData", Text, &GuiGetReplayData),
    GUI_NATIVE_ROW("GuiSetExtraTime", Void, &GuiSetExtraTime),
    GUI_NATIVE_ROW("GuiSetShootout", Void, &GuiSetShootout),
    GUI_NATIVE_ROW("GuiSetRematch", Void, &GuiSetRematch),
    GUI_NATIVE_ROW("GuiSetContinue", Void, &GuiSetContinue),
    GUI_NATIVE_ROW("GuiGetHalf", Int, &GuiGetHalf),
};
// Constructing this object hands the table over, which happens during static initialisation and
// needs no call from elsewhere. It must stay below kRegistry, since objects in one source file are
// initialised in the order they are defined. The order between source files is not fixed, so no
// other file's static objects should expect these natives to be there yet. The row count is the
// size of the whole array divided by that of one row: 240 bytes with rows of 24 would give 10.
// Added rows are thus counted by themselves, but only while kRegistry is a true array and not a
// pointer.
const GuiNativeTableRegistration gRegistry(kRegistry, int(sizeof kRegistry / sizeof kRegistry[0]));

// The menus' placeholders for the 3-D viewer; both draw whichever person it was started for.
const GuiRegionCallbackRegistration g3DPlayer("3D_player", &GUIPLAYERVIEWER_drawHook);
// Registers the same draw hook as "3D_player" under a second region name, so movies may use either
// placeholder and a change to GUIPLAYERVIEWER_drawHook shows in both. What differs is how the
// viewer is started: the table has separate rows "GuiInit3DPlayer" and "GuiInit3DManager" for
// that. There is a single row for closing it, "GuiShutdown3DPlayer", and none named after the
// manager.
const GuiRegionCallbackRegistration g3DManager("3D_manager", &GUIPLAYERVIEWER_drawHook);

// The jukebox's commands.
const GuiCommandRegistration gSongNext("game_songnext", &jukeboxCommand);
// Commands are registered one object per name, separately from the rows of kRegistry, and their
// handler takes the whole request instead of typed arguments, which is why no shape is given. This
// line differs from the one above only in its text, and that text alone makes the jukebox treat
// the two differently: next and previous share every other step of the path.
const GuiCommandRegistration gSongPrev("game_songprev", &jukeboxCommand);
// This command and the native "GuiStopMusic" are two separate ways in. The command goes through
// jukeboxCommand to JUKEBOX_command with its name, while the native's row points at GuiStopMusic
// directly. A change to what stopping does has to be looked at on both paths, since neither one
// calls the other in this file.
const GuiCommandRegistration gSongStop("game_songstop", &jukeboxCommand);
// As with stopping, there is a native beside the command: "GuiStartMusic" has a row of its own in
// kRegistry. The variable is not read anywhere in this file; it exists for the effect of its
// constructor, so it must not be removed as unused, or scripts would lose the command.
const GuiCommandRegistration gSongStart("game_songstart", &jukeboxCommand);
// Follows the same path as the four before it: the request arrives under "game_songimport" and
// JUKEBOX_command is given that same text. To add another command, one more such line is enough on
// this side, provided the jukebox knows the new name; jukeboxCommand itself needs no change.
const GuiCommandRegistration gSongImport("game_songimport", &jukeboxCommand);

} // namespace native_registry_detail

// The body is empty because the work is done by the constructors of the registration objects
// above. Those objects are const at namespace scope and so have internal linkage, which means no
// other file can refer to them. When this code is linked from a static library, a linker takes in
// an object file only if something refers to one of its symbols; a reference to this function is
// such a reason, and it brings the registrations along. Without one, the natives, the regions and
// the jukebox commands could be left out of the program with no error at link time. Keep it
// outside the detail namespace and not static, so that other files can name it.
void GUI_linkNativeRegistry() {}
