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
#include "frontend/natives/career_natives.h"
#include "frontend/natives/game_mode_natives.h"
#include "frontend/natives/in_match_menu_natives.h"
#include "frontend/natives/kit_natives.h"
#include "frontend/natives/match_facts_natives.h"
#include "frontend/natives/music_score_natives.h"
#include "frontend/natives/network_natives.h"
#include "frontend/natives/options_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/replay_natives.h"
#include "frontend/natives/situation_natives.h"
#include "frontend/natives/story_natives.h"
#include "frontend/natives/system_natives.h"
#include "frontend/natives/tournament_result_natives.h"
#include "net/comm.h"

namespace native_registry_detail {

void playVideoNative(SYSTEM::STRING name) {
    GuiPlayVideo(name.c_str());
}

void setPersonalInfoNative(int item, SYSTEM::STRING text) {
    GuiSetPersonalInfo(item, text.c_str());
}

SYSTEM::STRING songStateNative() {
    return SYSTEM::STRING(JUKEBOX_songStateText());
}

// The jukebox's commands act on their own name; the request's arguments are not used.
void jukeboxCommand(const GuiNativeRequest& request) {
    JUKEBOX_command(request.name().c_str());
}

// Natives whose answers are constants of this version of the game.
int zero() {
    return 0;
}
int one() {
    return 1;
}
bool no() {
    return false;
}
// No tandem league in this game.
int tandemLeague() {
    return -1;
}
// Where the menus park a screen out of sight.
int offscreenMenuOffset() {
    return 5000;
}
// The test-recorder hook and the scripts' assertion report have nothing to do in a release.
void nothing() {}
void ignoreText(const SYSTEM::STRING&) {}

#define GUI_NOT_BUILT(name)                                                                        \
    GuiNativeTable::Row {                                                                          \
        name, &GuiNativeAdapter::NotBuilt, nullptr                                                 \
    }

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
    GUI_NOT_BUILT("GuiGetResolutionOptions"),
    GUI_NOT_BUILT("GuiUpdateOptions"),
    GUI_NOT_BUILT("GuiGarbageCollect"),
    GUI_NOT_BUILT("GuiGetCredits"),
    GUI_NOT_BUILT("GuiSetSpecialVideoMode"),
    GUI_NOT_BUILT("ReloadMainBE"),
    GUI_NOT_BUILT("GuiDebugChangeScreen"),
    GUI_NOT_BUILT("GuiGetAccomplishments"),
    GUI_NOT_BUILT("GuiSetNewAccomplishment"),
    GUI_NOT_BUILT("GuiClearNewAccomplishment"),
    GUI_NOT_BUILT("GuiGetStoreItems"),
    GUI_NOT_BUILT("GuiGetTrophies"),
    GUI_NATIVE_ROW("getTandemLeague", Int, &tandemLeague),
    GUI_NOT_BUILT("checkVarInit"),
    GUI_NOT_BUILT("GuiDidUserQuit"),
    GUI_NOT_BUILT("GuiSetQADebug1InjuryType"),
    GUI_NOT_BUILT("GuiPopulateCamera"),
    GUI_NOT_BUILT("GuiGetPieces"),
    GUI_NOT_BUILT("GuiSetPieces"),
    GUI_NOT_BUILT("GuiGetSimRand"),
    GUI_NOT_BUILT("GuiCareerCheatUpgrade"),
    GUI_NOT_BUILT("GuiCareerCheatMoney"),
    GUI_NOT_BUILT("GuiCareerCheatPrestige"),
    GUI_NOT_BUILT("GuiPreloadLoadingScreen"),
    GUI_NOT_BUILT("GuiTrashLoadingScreen"),
    GUI_NOT_BUILT("GuiSetQADebug1Audio"),
    GUI_NOT_BUILT("GuiSetQADebug1ProbBadCall"),
    GUI_NOT_BUILT("GuiResetRosters"),
    GUI_NOT_BUILT("GuiGlobalReset"),
    GUI_NOT_BUILT("GuiLoadCmnFiles"),
    GUI_NOT_BUILT("GuiHideMouse"),
    GUI_NOT_BUILT("GuiShowMouse"),
    GUI_NOT_BUILT("GuiExchangeTeamInfo"),
    GUI_NOT_BUILT("GuiGetElapsedTime"),
    GUI_NOT_BUILT("gIsSlowMachine"),
    GUI_NOT_BUILT("ScrollLoadingString"),
    GUI_NOT_BUILT("GuiGetCWD"),
    GUI_NOT_BUILT("GuiSetInternalGlobalCWD"),
    GUI_NOT_BUILT("GuiResetToDefaultHooks"),
    // The replay panel and the end-of-match choices.
    // Match facts, songs and menu sounds.
    // The loading indicator.
    GUI_NATIVE_ROW("GuiUpdatePreloader", Void, &GuiUpdatePreloader),
    GUI_NOT_BUILT("GuiShowPreloader"),
    GUI_NOT_BUILT("GuiShowTimedPreloader"),
    // Controller sides and match debugging.
    GUI_NOT_BUILT("GuiInitControllerSides"),
    GUI_NOT_BUILT("GuiGetControllerSide"),
    GUI_NOT_BUILT("GuiSetMachineControllerSide"),
    GUI_NOT_BUILT("GuiSetControllerSide"),
    GUI_NOT_BUILT("GuiGetControllerCount"),
    GUI_NOT_BUILT("GuiGetMaxControllerCount"),
    GUI_NOT_BUILT("GuiMatchDbgGetCurrentGameInfo"),
    GUI_NOT_BUILT("GuiMatchDbgSimGame"),
    GUI_NOT_BUILT("GuiMatchDbgEndCurrentGame"),
    GUI_NOT_BUILT("GuiRemoveAllPads"),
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
    GUI_NOT_BUILT("GuiGetCreatedPlayers"),
    GUI_NATIVE_ROW("GuiViewDNAString", VoidStringInt, &GuiViewDNAString),
    GUI_NOT_BUILT("GuiDeleteCreatedPlayer"),
    GUI_NOT_BUILT("GuiInsertCreatedPlayer"),
    GUI_NOT_BUILT("GuiEditCreatedPlayer"),
    GUI_NATIVE_ROW("GuiLoadCreatedPlayer", ObjectInt, &GuiLoadCreatedPlayer),
    GUI_NOT_BUILT("GuiNumPlayersCreated"),
    GUI_NOT_BUILT("GuiCreatePlayerPossible"),
    GUI_NATIVE_ROW("GuiGetNumFaceTextures", ObjectInt, &GuiGetNumFaceTextures),
    GUI_NATIVE_ROW("GuiGetNumManagerFaceTextures", ObjectInt, &GuiGetNumManagerFaceTextures),
    GUI_NATIVE_ROW("GuiCreatedPlayerToggleView", Void, &GuiCreatedPlayerToggleView),
    GUI_NOT_BUILT("GuiPortraIsTeamFull"),
    GUI_NOT_BUILT("GuiPortraIsTeamShortHanded"),
    GUI_NATIVE_ROW("GuiSetManagerClothing", VoidIntInt, &GuiSetManagerClothing),
    GUI_NATIVE_ROW("GuiGetHairStylesToExcludeForManager", ObjectInt,
                   &GuiGetHairStylesToExcludeForManager),
    GUI_NOT_BUILT("GuiGetPlayers"),
    GUI_NOT_BUILT("GuiGetTeamRating"),
    GUI_NOT_BUILT("GuiGetPlayerHead"),
    GUI_NOT_BUILT("GuiGetTeamCaptain"),
    GUI_NOT_BUILT("GuiGetPlayerInfo"),
    GUI_NOT_BUILT("GuiGetTeamName"),
    GUI_NOT_BUILT("GuiGetPlayerIdFromJerseyNum"),
    GUI_NOT_BUILT("GuiGetPlayerRating"),
    GUI_NOT_BUILT("GuiInsertCreatedManager"),
    GUI_NOT_BUILT("GuiGetMatchInfo"),
    GUI_NOT_BUILT("GuiGetOwnerMessage"),
    GUI_NOT_BUILT("GuiGetBEBonusObjectiveMessage"),
    GUI_NOT_BUILT("GuiGetBEObjectiveMessage"),
    GUI_NOT_BUILT("GuiGetBonusMessage"),
    GUI_NOT_BUILT("GuiSetNewspaperState"),
    GUI_NOT_BUILT("GuiGetNewspaperState"),
    GUI_NOT_BUILT("GuiGetNewspaper"),
    GUI_NOT_BUILT("GuiGetChapterTransition"),
    GUI_NOT_BUILT("GuiIsSeasonWon"),
    GUI_NOT_BUILT("GuiSetWonSeasonTotalPoints"),
    GUI_NOT_BUILT("GuiGetMockupList"),
    GUI_NOT_BUILT("GuiIsTransferMarketEvent"),
    GUI_NOT_BUILT("GuiParamIsTransferMarketEvent"),
    GUI_NOT_BUILT("GuiGetTransferEvent"),
    GUI_NOT_BUILT("GuiGetTransferObjectives"),
    GUI_NOT_BUILT("GuiConvertFloatToStr"),
    GUI_NOT_BUILT("GuiConvertFloatToStrWithPrecision"),
    GUI_NOT_BUILT("GuiGetPlayerSellingValue"),
    GUI_NOT_BUILT("GuiGetPlayerSellingValueByPlayerId"),
    GUI_NOT_BUILT("GuiGetPlayerBuyingValue"),
    GUI_NOT_BUILT("GuiIsSquadValidAfterTransfer"),
    GUI_NOT_BUILT("GuiIsPlayerAvailableToBuy"),
    GUI_NOT_BUILT("GuiIsPlayerAvailableToSell"),
    GUI_NOT_BUILT("GuiGetTeamToBuyPlayer"),
    GUI_NOT_BUILT("GuiTRConfirmTransfer"),
    GUI_NOT_BUILT("GuiGetGroupNewsTable"),
    GUI_NOT_BUILT("GuiGetLeagueNewsTable"),
    GUI_NOT_BUILT("GuiGetKnockoutNewsTable"),
    GUI_NOT_BUILT("GuiSeasonGetMatchSummary"),
    GUI_NOT_BUILT("GuiSeasonGetTransactionHistory"),
    GUI_NOT_BUILT("GuiGetUnlockablesList"),
    GUI_NOT_BUILT("GuiActivateUnlockables"),
    GUI_NOT_BUILT("GuiGetSecondNewspaperType"),
    GUI_NOT_BUILT("GuiGetScrapbook"),
    GUI_NOT_BUILT("GuiScrapbookOpenThisPaper"),
    GUI_NOT_BUILT("GuiScrapbookGetThisPaper"),
    GUI_NOT_BUILT("GuiSetNewspaperToDefaultToOnScrapbook"),
    GUI_NOT_BUILT("GuiGetNewspaperToDefaultToOnScrapbook"),
    GUI_NOT_BUILT("GuiGetStadiumNameList"),
    GUI_NOT_BUILT("GuiGetFormationList"),
    GUI_NOT_BUILT("GuiGetFormation"),
    GUI_NOT_BUILT("GuiResetCachedReserveList"),
    GUI_NOT_BUILT("GuiAdjustMatchRosterNumSubs"),
    GUI_NOT_BUILT("GuiIsPlayerBeingSubbed"),
    GUI_NOT_BUILT("GuiGetFormationData"),
    GUI_NOT_BUILT("GuiSetFormation"),
    GUI_NOT_BUILT("GuiSubPlayers"),
    GUI_NOT_BUILT("GuiGetSubsLeft"),
    GUI_NOT_BUILT("GuiGetTeamTactics"),
    GUI_NOT_BUILT("GuiSetTeamTactics"),
    GUI_NOT_BUILT("GuiGetSpecialTeamPlayers"),
    GUI_NOT_BUILT("GuiSetSpecialTeamPlayer"),
    GUI_NOT_BUILT("GuiGetKickerList"),
    GUI_NOT_BUILT("GuiGetSquadData"),
    GUI_NOT_BUILT("GuiGetSquadDataByObjective"),
    GUI_NOT_BUILT("GuiGetTopPlayers"),
    GUI_NOT_BUILT("GuiIsTransferPossible"),
    GUI_NOT_BUILT("GuiTransferPlayer"),
    GUI_NOT_BUILT("GuiGetCurrentMatchDate"),
    GUI_NOT_BUILT("GuiGetPlayerBio"),
    GUI_NOT_BUILT("GuiTournSetTournament"),
    GUI_NOT_BUILT("GuiStartVictorsLeague"),
    GUI_NOT_BUILT("GuiStartTournament"),
    GUI_NOT_BUILT("GuiTournamentQuit"),
    GUI_NOT_BUILT("GuiGetCurrentTournamentInfo"),
    GUI_NOT_BUILT("GuiSetCurrentTournamentModeVar"),
    GUI_NOT_BUILT("GuiTournGetTournamentTeams"),
    GUI_NOT_BUILT("GuiTournSetTournamentTeams"),
    GUI_NOT_BUILT("GuiSetTournamentOpt"),
    GUI_NOT_BUILT("GuiGetTournamentOpt"),
    GUI_NOT_BUILT("GuiSetTournamentUserTeams"),
    GUI_NOT_BUILT("GuiGetTournamentStandings"),
    GUI_NOT_BUILT("GuiGetKoTournamentFixture"),
    GUI_NOT_BUILT("GuiIsEndOfTournament"),
    GUI_NOT_BUILT("GuiResetTournamentType"),
    GUI_NOT_BUILT("GuiTournamentGetRandomTeams"),
    GUI_NOT_BUILT("GuiTournamentReset"),
    GUI_NOT_BUILT("GuiTournamentGetCountries"),
    GUI_NOT_BUILT("GuiTournamentGetTournamentsForCountry"),
    GUI_NOT_BUILT("GuiTournamentIsUserCreated"),
    GUI_NOT_BUILT("GuiGetHomeAwayResults"),
    GUI_NOT_BUILT("GuiTournamentCmnGetCurrentDate"),
    GUI_NATIVE_ROW("GuiTournamentCmnGetGameResults", Object, &GuiTournamentCmnGetGameResults),
    GUI_NOT_BUILT("GuiIsUserTeam"),
    GUI_NOT_BUILT("GuiTournamentCmnDbgSimGame"),
    GUI_NOT_BUILT("GuiGetCurrentStageType"),
    GUI_NATIVE_ROW("GuiRandomizeTeamsInFirstStage", Void, &GuiRandomizeTeamsInFirstStage),
    GUI_NOT_BUILT("GuiGetUserTeamList"),
    GUI_NOT_BUILT("GuiTournamentCmnStartSimNonUserGames"),
    GUI_NOT_BUILT("GuiTournamentCmnStopSimNonUserGames"),
    GUI_NOT_BUILT("GuiTournamentCmnSimNonUserGame"),
    GUI_NOT_BUILT("GuiTournamentCmnSimNonUserGames"),
    GUI_NATIVE_ROW("GuiGetTournamentGroups", ObjectInt, &GuiGetTournamentGroups),
    GUI_NATIVE_ROW("GuiGetUserTournamentGroup", IntInt, &GuiGetUserTournamentGroup),
    GUI_NATIVE_ROW("GuiGetTeamsInGroup", ObjectInt, &GuiGetTeamsInGroup),
    GUI_NATIVE_ROW("GuiGetTournamentTable", ObjectInt, &GuiGetTournamentTable),
    GUI_NATIVE_ROW("GuiGetNumKnockoutStages", Int, &GuiGetNumKnockoutStages),
    GUI_NATIVE_ROW("GuiGetKnockoutFixtureTextList", ObjectIntInt, &GuiGetKnockoutFixtureTextList),
    GUI_NATIVE_ROW("GuiGetKnockoutFixtures", ObjectIntInt, &GuiGetKnockoutFixtures),
    GUI_NATIVE_ROW("GuiGetPlayerStats", ObjectInt, &GuiGetPlayerStats),
    GUI_NOT_BUILT("GuiNeedToForfeit"),
    GUI_NOT_BUILT("GuiForfeitMatch"),
    GUI_NOT_BUILT("GuiTournamentCmnEndCurrentGame"),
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
    GUI_NATIVE_ROW("GuiRewind", VoidIntInt, &GuiRewind),
    GUI_NATIVE_ROW("GuiStoryReset", Void, &GuiStoryReset),
    GUI_NATIVE_ROW("GuiGetNumEventsCompleted", Int, &GuiGetNumEventsCompleted),
    GUI_NATIVE_ROW("GuiGetAllEvents", Object, &GuiGetAllEvents),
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
    GUI_NATIVE_ROW("GuiCareerIsActive", Bool, &no),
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
    GUI_NOT_BUILT("GuiBlameYourselfForDisconnection"),
    GUI_NOT_BUILT("GuiBlameOtherPlayerForDisconnection"),
    GUI_NOT_BUILT("GuiGetOnlineState"),
    GUI_NOT_BUILT("GuiGetNumberOfMachines"),
    GUI_NOT_BUILT("GuiSetIsCrossGameInvite"),
    GUI_NOT_BUILT("GuiGetIsCrossGameInvite"),
    GUI_NOT_BUILT("GuiSetGoBackToNetworkConfig"),
    GUI_NOT_BUILT("GuiGetGoBackToNetworkConfig"),
    GUI_NOT_BUILT("GuiSetLeagueAndTeamAndLanguageFromParams"),
    GUI_NOT_BUILT("GuiGetLeagueFromParams"),
    GUI_NOT_BUILT("GuiGetTeamFromParams"),
    GUI_NOT_BUILT("GuiEnteredOnline"),
    GUI_NOT_BUILT("GuiGetEnteredOnline"),
    GUI_NOT_BUILT("GuiIsLocalMachineTheHost"),
    GUI_NOT_BUILT("GuiWaitForCheckPoint"),
    GUI_NOT_BUILT("GuiIsLocalControllerUnplugged"),
    GUI_NOT_BUILT("GuiIsRemoteControllerUnplugged"),
    GUI_NOT_BUILT("GuiCheckOnlineControllerUnplugging"),
    GUI_NOT_BUILT("GuiStartOnlineGame"),
    GUI_NOT_BUILT("GuiOnlineGameStarted"),
    GUI_NOT_BUILT("GuiGetOptionsValues"),
    GUI_NATIVE_ROW("GuiResumePractice", VoidIntIntIntIntInt, &GuiResumePractice),
    GUI_NATIVE_ROW("GuiIsReplayAvailable", Int, &GuiIsReplayAvailable),
    GUI_NATIVE_ROW("GuiGetPracticeInfo", Object, &GuiGetPracticeInfo),
    GUI_NATIVE_ROW("GuiQuitGame", Void, &GuiQuitGame),
    GUI_NOT_BUILT("GuiStartGame"),
    GUI_NOT_BUILT("GuiExitToWindows"),
    GUI_NOT_BUILT("GuiSetCamera"),
    GUI_NOT_BUILT("GuiGetOnlinePauseMenuInfo"),
    GUI_NATIVE_ROW("GuiGetEndOfOnlineGame", Int, &GuiGetEndOfOnlineGame),
    GUI_NATIVE_ROW("GuiIsBootstrap", Bool, &no),
    GUI_NOT_BUILT("GuiExitBootstrap"),
    GUI_NOT_BUILT("Hub_SavePcName"),
    GUI_NOT_BUILT("Hub_LoadPcName"),
    GUI_NOT_BUILT("DirectIP_SaveDirectory"),
    GUI_NOT_BUILT("DirectIP_LoadDirectory"),
    GUI_NOT_BUILT("MainMenu_LaunchQvso"),
    GUI_NOT_BUILT("GuiGetInQvsoFe"),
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
const GuiNativeTableRegistration gRegistry(kRegistry, int(sizeof kRegistry / sizeof kRegistry[0]));

// The menus' placeholders for the 3-D viewer; both draw whichever person it was started for.
const GuiRegionCallbackRegistration g3DPlayer("3D_player", &GUIPLAYERVIEWER_drawHook);
const GuiRegionCallbackRegistration g3DManager("3D_manager", &GUIPLAYERVIEWER_drawHook);

// The jukebox's commands.
const GuiCommandRegistration gSongNext("game_songnext", &jukeboxCommand);
const GuiCommandRegistration gSongPrev("game_songprev", &jukeboxCommand);
const GuiCommandRegistration gSongStop("game_songstop", &jukeboxCommand);
const GuiCommandRegistration gSongStart("game_songstart", &jukeboxCommand);
const GuiCommandRegistration gSongImport("game_songimport", &jukeboxCommand);

} // namespace native_registry_detail

void GUI_linkNativeRegistry() {}
