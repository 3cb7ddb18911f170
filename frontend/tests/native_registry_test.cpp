// The program's natives: every name the menus' scripts call resolves (from this one list, so a
// later change that fills a body cannot lose a name), the natives not built yet refuse loudly,
// and the settings, language and system natives answer over a generated game database.
#include "frontend/native_table.h"
#include "frontend/natives/system_natives.h"
#include "frontend/tests/default_databases.h"
#include "gamedb/language_services.h"
#include "platform/mem/mem.h"
#include "platform/mem/tests/heap_checked_test.h"
#include "platform/tests/alert_capture.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// Every native the menus may call.
const char* const kNames[] = {
    // The front-end driver, controllers and videos.
    "GuiAvailableVideos",
    "GuiPlayVideo",
    "GuiGetOffscreenMenuOffset",
    "GuiMachineOnControlSide",
    "GuiGetTick",
    "GuiSetControlMachineID",
    "GuiGetControlMachineID",
    "GuiGetHostMachineID",
    "GuiGetLocalMachineID",
    "GuiGetNumOfPluggedInControllers",
    "GuiGetLastJustUnpluggedController",
    "IsControllerPluggedIn",
    "GetControllerStatus",
    "GuiFlushVexInput",
    // The UI host.
    "GuiLoadFECache",
    "GuiFreeFECache",
    "GuiSetFlashUpdateTime",
    // Language, region, settings and the list of natives.
    "aplash_msg_dispatcher",
    "gRegion",
    "gKeyboardLayout",
    "gLanguage",
    "minChars",
    "gPlatform",
    "gIsKoreanOrROA",
    "gIsROA",
    "gGameInBE",
    "GuiGetInt",
    "GuiGetFloat",
    "GuiGetString",
    "GuiGetLanguageString2",
    "GuiGetLanguageString",
    "GuiSetInt",
    "GuiSetFloat",
    "GuiSetString",
    "GuiGetFunctionList",
    // Controller mapping and career information.
    "GuiCareerGetCurrentGameInfo",
    "GuiCareerIsUnemployed",
    "GuiBuildDeviceList",
    "GuiBuildMappingForController",
    "GuiRemap",
    // Options, loading screens, store, trophies, pieces, credits and debugging.
    "GuiGetResolutionOptions",
    "GuiUpdateOptions",
    "GuiGarbageCollect",
    "GuiGetCredits",
    "GuiSetSpecialVideoMode",
    "ReloadMainBE",
    "GuiDebugChangeScreen",
    "GuiGetAccomplishments",
    "GuiSetNewAccomplishment",
    "GuiClearNewAccomplishment",
    "GuiGetStoreItems",
    "GuiGetTrophies",
    "getTandemLeague",
    "checkVarInit",
    "GuiDidUserQuit",
    "GuiSetQADebug1InjuryType",
    "GuiPopulateCamera",
    "GuiGetPieces",
    "GuiSetPieces",
    "GuiGetSimRand",
    "GuiCareerCheatUpgrade",
    "GuiCareerCheatMoney",
    "GuiCareerCheatPrestige",
    "GuiPreloadLoadingScreen",
    "GuiTrashLoadingScreen",
    "GuiSetQADebug1Audio",
    "GuiSetQADebug1ProbBadCall",
    "GuiResetRosters",
    "GuiGlobalReset",
    "GuiLoadCmnFiles",
    "GuiHideMouse",
    "GuiShowMouse",
    "GuiExchangeTeamInfo",
    "GuiGetElapsedTime",
    "gIsSlowMachine",
    "ScrollLoadingString",
    "GuiGetCWD",
    "GuiSetInternalGlobalCWD",
    "GuiResetToDefaultHooks",
    // The replay panel and the end-of-match choices.
    "GuiEnterReplay",
    "GuiExitReplay",
    "GuiReplayPlay",
    "GuiReplayStop",
    "GuiReplayFF",
    "GuiReplayFR",
    "GuiReplaySR",
    "GuiReplaySF",
    "GuiResetReplay",
    "GuiSetReplayCamera",
    "GuiReplayZoomIn",
    "GuiReplayZoomOut",
    "GuiReplayEndZoom",
    "GuiGetReplayData",
    "GuiHideReplay",
    "GuiShowReplay",
    "GuiSetNextReplayCam",
    "GuiSaveReplay",
    "GuiIsReplayActive",
    "GuiSaveReplayEnabled",
    "GuiSetExtraTime",
    "GuiGetHalf",
    "GuiSetShootout",
    "GuiSetRematch",
    "GuiSetContinue",
    // Match facts, songs and menu sounds.
    "GuiGetMatchFacts",
    "GuiGetBooking",
    "GuiGetScoring",
    "GuiGetSongList",
    "GuiSetGameSongList",
    "GuiStopMusic",
    "GuiPlaySong",
    "GuiPlaySound",
    // The loading indicator.
    "GuiUpdatePreloader",
    "GuiShowPreloader",
    "GuiShowTimedPreloader",
    // Controller sides and match debugging.
    "GuiInitControllerSides",
    "GuiGetControllerSide",
    "GuiSetMachineControllerSide",
    "GuiSetControllerSide",
    "GuiGetControllerCount",
    "GuiGetMaxControllerCount",
    "GuiMatchDbgGetCurrentGameInfo",
    "GuiMatchDbgSimGame",
    "GuiMatchDbgEndCurrentGame",
    "GuiRemoveAllPads",
    // Situation set-up.
    "GuiSituationGetTimeAlreadyPlayed",
    "GuiSituationSetScore",
    "GuiSetSituationGoal",
    "GuiSituationSetStartingHalf",
    "GuiSituationSetTimeRemainingInHalf",
    "GuiSituationSetPossession",
    "GuiSituationSetBallPosition",
    "GuiSituationSetSide",
    "GuiSituationSetStartPoint",
    "GuiSituationSetETFormat",
    "GuiSituationSetNumCards",
    "GuiSituationSetCard",
    // Constant answers and the jukebox.
    "GuiTRTestInit",
    "GuiAssertFailure",
    "GuiIsNewAccomplishment",
    "checkTndMode",
    "gWidescreenMode",
    "data_getsongstate",
    // The screens of the modes and data.
    "GuiCareerGetTeamId",
    "GuiCareerAreGamesLeftInSeason",
    "GuiCareerNeedsScheduling",
    "GuiCareerGetPrevGameInfo",
    "GuiCareerSetRandomWeather",
    // The career's own: starting it, its season, the user's game simulated, the summary, the next
    // season and the end, and the user's fixtures of any tournament.
    "GuiCareerStart",
    "GuiCareerScheduleSeason",
    "GuiCareerSimulateGame",
    "GuiCareerGetSeasonSummary",
    "GuiCareerStartNextSeason",
    "GuiCareerQuit",
    "GuiGetUserFixtures",
    "GuiGetNextDeviceIndex",
    "GuiGetPrevDeviceIndex",
    "GuiRestoreControlmap",
    "GuiSaveControllerSettings",
    "GuiGetNameAndScore",
    "GuiGetSongInfo",
    "GuiStartMusic",
    "GuiInit3DPlayer",
    "GuiInit3DManager",
    "GuiPZModelIsLoaded",
    "GuiShutdown3DPlayer",
    "GuiSetPersonalInfo",
    "GuiSetTeamAttrib",
    "GuiSetAccessory",
    "GuiPortraMenuOnEnter",
    "GuiSetFaceParam",
    "GuiSetPortraBulk",
    "GuiSetFaceTexture",
    "GuiSetDNAString",
    "GuiGetDNAString",
    "GuiGetCreatedPlayers",
    "GuiViewDNAString",
    "GuiDeleteCreatedPlayer",
    "GuiInsertCreatedPlayer",
    "GuiEditCreatedPlayer",
    "GuiLoadCreatedPlayer",
    "GuiNumPlayersCreated",
    "GuiCreatePlayerPossible",
    "GuiGetNumFaceTextures",
    "GuiGetNumManagerFaceTextures",
    "GuiCreatedPlayerToggleView",
    "GuiPortraIsTeamFull",
    "GuiPortraIsTeamShortHanded",
    "GuiSetManagerClothing",
    "GuiGetHairStylesToExcludeForManager",
    "GuiSetLanguage",
    "GuiGetLeagues",
    "GuiGetVictLeagues",
    "GuiRivalTeamId",
    "GuiGetTeams",
    "GuiDatabaseLeagues",
    "GuiDatabaseClubs",
    "GuiDatabaseSquad",
    "GuiGetTeamsExceptStoryUserTeam",
    "GuiGetPlayers",
    "GuiGetLeagueFromTeam",
    "GuiGetAssetIDFromTeam",
    "GuiGetAssetIDFromPlayer",
    "GuiGetTeamRating",
    "GuiGetPlayerHead",
    "GuiGetTeamCaptain",
    "GuiGetNumKits",
    "GuiGetVLKits",
    "GuiGetPlayerInfo",
    "GuiInitializeDodaz",
    "GuiUninitializeDodaz",
    "GuiGetLeagueName",
    "GuiGetTeamName",
    "GuiGetPlayerName",
    "GuiGetKitClash",
    "GuiGetPracticeKitClash",
    "GuiGetPlayerIdFromJerseyNum",
    "GuiGetPlayerRating",
    "GuiGetDefaultLeague",
    "GuiGetDefaultTeam",
    "GuiGetRandomTeam",
    "GuiGetTeamName15",
    "GuiGetVictDefaultLeague",
    "GuiGetVictDefaultTeam",
    "GuiInsertCreatedManager",
    "GuiSortNationalityOfManager",
    "GuiGetVLUserTeamId",
    "GuiGetStoryUserTeamSide",
    "GuiGetMatchInfo",
    "GuiStartSeasonMode",
    "GuiEnterSeasonGamePlay",
    "GuiGetOwnerMessage",
    "GuiGetBEBonusObjectiveMessage",
    "GuiGetBEObjectiveMessage",
    "GuiGetBonusMessage",
    "GuiStoryIsFired",
    "GuiSetNewspaperState",
    "GuiGetNewspaperState",
    "GuiGetNewspaper",
    "GuiGetChapterTransition",
    "GuiGetCurrentChapterNumber",
    "GuiStoryAdvanceToNextState",
    "GuiStorySimulateMatch",
    "GuiIsSeasonWon",
    "GuiSetWonSeasonTotalPoints",
    "GuiStoryHackAdvanceToState",
    "GuiStoryReset",
    "GuiGetMockupList",
    "GuiIsTransferMarketEvent",
    "GuiParamIsTransferMarketEvent",
    "GuiGetTransferEvent",
    "GuiGetTransferBudgetLeft",
    "GuiGetTransferObjectives",
    "GuiConvertFloatToStr",
    "GuiConvertFloatToStrWithPrecision",
    "GuiGetPlayerSellingValue",
    "GuiGetPlayerSellingValueByPlayerId",
    "GuiGetPlayerBuyingValue",
    "GuiIsSquadValidAfterTransfer",
    "GuiIsPlayerAvailableToBuy",
    "GuiIsPlayerAvailableToSell",
    "GuiGetTeamToBuyPlayer",
    "GuiTRConfirmTransfer",
    "GuiGetMatchType",
    "GuiIsStoryVictorsLeagueMatch",
    "GuiGetGroupNewsTable",
    "GuiGetLeagueNewsTable",
    "GuiGetKnockoutNewsTable",
    "GuiSeasonGetMatchSummary",
    "GuiSeasonGetTransactionHistory",
    "GuiGetCurrentTeam",
    "GuiGetUnlockablesList",
    "GuiActivateUnlockables",
    "GuiIsInSeasonMode",
    "GuiGetSecondNewspaperType",
    "GuiGetScrapbook",
    "GuiGetCurrentChapter",
    "GuiGetCurrentEvent",
    "GuiGetNumEventsCompleted",
    "GuiRewind",
    "GuiScrapbookOpenThisPaper",
    "GuiScrapbookGetThisPaper",
    "GuiGetAllEvents",
    "GuiGetSingleRewind",
    "GuiSetSingleRewind",
    "IsIntersquad",
    "GuiGetIsFirstEvent",
    "GuiSetIsFirstEvent",
    "GuiSetNewspaperToDefaultToOnScrapbook",
    "GuiGetNewspaperToDefaultToOnScrapbook",
    "GuiGetTotalHighScore",
    "GuiGetTotalBonus",
    "GuiGetVictorsLeagueMatchType",
    "GuiGetStadiumNameList",
    "GuiGetFormationList",
    "GuiGetFormation",
    "GuiResetCachedReserveList",
    "GuiAdjustMatchRosterNumSubs",
    "GuiIsPlayerBeingSubbed",
    "GuiGetFormationData",
    "GuiSetFormation",
    "GuiSubPlayers",
    "GuiGetSubsLeft",
    "GuiGetTeamTactics",
    "GuiSetTeamTactics",
    "GuiGetSpecialTeamPlayers",
    "GuiSetSpecialTeamPlayer",
    "GuiGetKickerList",
    "GuiGetSquadData",
    "GuiGetSquadDataByObjective",
    "GuiGetTopPlayers",
    "GuiIsTransferPossible",
    "GuiTransferPlayer",
    "GuiGetCurrentMatchDate",
    "GuiGetPlayerBio",
    "GuiTournSetTournament",
    "GuiStartVictorsLeague",
    "GuiTournamentIsActive",
    "GuiVictorsLeagueIsActive",
    "GuiHomeAwayIsActive",
    "GuiSetAwayGoalRule",
    "GuiSetHomeAwayGameMode",
    "GuiResetGameMode",
    "GuiSetHomeAwayFlowHooks",
    "GuiStartTournament",
    "GuiTournamentQuit",
    "GuiGetCurrentTournamentInfo",
    "GuiSetCurrentTournamentModeVar",
    "GuiTournGetTournamentTeams",
    "GuiTournSetTournamentTeams",
    "GuiSetTournamentOpt",
    "GuiGetTournamentOpt",
    "GuiSetTournamentUserTeams",
    "GuiGetTournamentStandings",
    "GuiGetKoTournamentFixture",
    "GuiIsEndOfTournament",
    "GuiResetTournamentType",
    "GuiTournamentGetRandomTeams",
    "GuiTournamentReset",
    "GuiTournamentGetCountries",
    "GuiTournamentGetTournamentsForCountry",
    "GuiTournamentIsUserCreated",
    "GuiGetHomeAwayResults",
    "GuiTournamentCmnGetCurrentDate",
    "GuiTournamentCmnGetGameResults",
    "GuiIsUserTeam",
    "GuiTournamentCmnDbgSimGame",
    "GuiGetCurrentStageType",
    "GuiRandomizeTeamsInFirstStage",
    "GuiGetUserTeamList",
    "GuiTournamentCmnStartSimNonUserGames",
    "GuiTournamentCmnStopSimNonUserGames",
    "GuiTournamentCmnSimNonUserGame",
    "GuiTournamentCmnSimNonUserGames",
    "GuiGetTournamentGroups",
    "GuiGetUserTournamentGroup",
    "GuiGetTeamsInGroup",
    "GuiGetTournamentTable",
    "GuiGetCurrentKnockoutStage",
    "GuiGetNumKnockoutStages",
    "GuiInFinalVictorsLeagueGame",
    "GuiGetKnockoutFixtureTextList",
    "GuiGetKnockoutFixtures",
    "GuiGetPlayerStats",
    "GuiCurrentGameIsInternational",
    "GuiNeedToForfeit",
    "GuiForfeitMatch",
    "GuiTournamentCmnEndCurrentGame",
    "GuiSetTournamentLeagueProgressVar",
    // The online and LAN screens.
    "GuiCareerIsActive",
    "Network_Init",
    "Network_Exit",
    "Network_GetGameList",
    "Network_GetMachineListAndMessages",
    "Network_HostGame",
    "Network_StartGame",
    "Network_Reset",
    "Network_LeaveGame",
    "Network_JoinGame",
    "Network_DropPlayer",
    "Network_EjectPlayer",
    "Network_SendMessage",
    "Network_GetLocalMachineName",
    "Network_GetLocalMachineIPAddress",
    "Network_CheckConnection",
    "GuiBlameYourselfForDisconnection",
    "GuiBlameOtherPlayerForDisconnection",
    "GuiGetOnlineState",
    "GuiDisconnect",
    "GuiGetNumberOfMachines",
    "GuiSaveOnlineOptions",
    "GuiRestoreOnlineOptions",
    "GuiSetIsCrossGameInvite",
    "GuiGetIsCrossGameInvite",
    "GuiSetGoBackToNetworkConfig",
    "GuiGetGoBackToNetworkConfig",
    "GuiSetLeagueAndTeamAndLanguageFromParams",
    "GuiGetLeagueFromParams",
    "GuiGetTeamFromParams",
    "GuiEnteredOnline",
    "GuiGetEnteredOnline",
    "GuiIsLocalMachineTheHost",
    "GuiWaitForCheckPoint",
    "GuiIsLocalControllerUnplugged",
    "GuiIsRemoteControllerUnplugged",
    "GuiCheckOnlineControllerUnplugging",
    "GuiStartOnlineGame",
    "GuiOnlineGameStarted",
    "GuiGetOptionsValues",
    "GuiResetOptionsToDefaults",
    "GuiResumePractice",
    "GuiIsReplayAvailable",
    "GuiGetPracticeInfo",
    "GuiQuitGame",
    "GuiStartGame",
    "GuiExitToWindows",
    "GuiSetCamera",
    "GuiGetOnlinePauseMenuInfo",
    "GuiGetEndOfOnlineGame",
    "GuiIsBootstrap",
    "GuiExitBootstrap",
    "Hub_SavePcName",
    "Hub_LoadPcName",
    "DirectIP_SaveDirectory",
    "DirectIP_LoadDirectory",
    "MainMenu_LaunchQvso",
    "GuiGetInQvsoFe",
    "PeerToPeer_Init",
    "PeerToPeer_ConnectToISP",
    "PeerToPeer_Exit",
    "PeerToPeer_Reset",
    "PeerToPeer_Cleanup",
    "PeerToPeer_GetLocalIP",
    "PeerToPeer_SetDemanglerKey",
    "PeerToPeer_SetMachineAddrs",
    "PeerToPeer_SetDemanglerServer",
    "PeerToPeer_SetLobbyServer",
    "PeerToPeer_Client",
    "PeerToPeer_Host",
    "PeerToPeer_HostWithClientIP",
    "PeerToPeer_IsConnected",
};

// This fixture loads no game database, so its tests cover just the table of names and the natives
// that can answer without one. Tests that need teams, texts or settings from the generated world
// belong to NativeWorld below.
class NativeRegistry : public HeapCheckedTest {};

// The string is taken by value, so the caller's copy keeps its case. The cast to unsigned char
// matters because std::tolower is undefined for negative values other than EOF, which a plain char
// may hold.
std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs a request as a script would write it: the native's name, then optionally "?" and key=value
// pairs joined by "&". The reply is copied into a std::string, so tests can compare it or keep it
// past the next call.
std::string call(const char* text) {
    return GUI::callNative(text).c_str();
}

// The check runs both ways. Each listed name must be found under its exact spelling, and the
// table's count must equal the list's size, so a native registered without being listed fails as
// surely as a listed one that is missing.
TEST_F(NativeRegistry, EveryNameResolvesInAnyCaseAndNoOtherIsRegistered) {
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    // The fixed number guards the list itself: a name dropped from both the list and the table
    // would still leave their sizes equal. Adding or removing a native means changing kNames, this
    // number and the 441 in the function list's reply at the end of this test.
    EXPECT_EQ(names.size(), 441u);
    GuiNativeTable& table = GUI_nativeTable();
    call("gPlatform"); // the registrations are linked and sorted by the first call
    for (const std::string& name : names) {
        // The key is put in lower case while the row keeps the registered spelling, so the
        // comparison below also catches a native registered with different capitals. "GuiGetTick",
        // for example, is looked up as "guigettick" but must come back as "GuiGetTick". The lookup
        // is asserted because a null row would be dereferenced next.
        const GuiNativeTable::Row* row = table.Find(lower(name).c_str());
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(std::string(row->name), name);
    }
    EXPECT_EQ(table.count(), int(names.size())) << "a name outside the list, or one twice";
    std::vector<std::string> stored;
    for (int i = 0; i < table.stored(); ++i)
        stored.push_back(lower(table.SortedRow(i).name));
    // adjacent_find compares neighbours only, so this relies on the table being sorted without
    // regard to case, which puts two such names side by side. The names were put in lower case
    // above so that they compare equal here.
    EXPECT_TRUE(std::adjacent_find(stored.begin(), stored.end()) == stored.end())
        << "two names differ only in case";
    // The function list is the table in its sorted order.
    const std::string list = call("GuiGetFunctionList");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // closing "&" makes it compare the whole first name, not just its opening letters.
    EXPECT_EQ(list.rfind("rtype=array&rarr0=" + std::string(table.SortedRow(0).name) + "&", 0), 0u)
        << list.substr(0, 80);
    // The array's description may stand anywhere in the reply. Its element count must agree with
    // the number of names expected at the top of this test.
    EXPECT_NE(list.find("&arr_names=rarr&arr_nelements=441"), std::string::npos);
}

TEST_F(NativeRegistry, ConstantAnswers) {
    // Besides the fixed answers, the rows cover the forms a request may take.
    // "GuiAssertFailure?text=oops" passes a parameter and still gives an empty reply, and
    // "GWIDESCREENMODE.txt" reaches gWidescreenMode despite its capitals and its ending.
    const std::pair<const char*, const char*> cases[] = {
        {"gWidescreenMode", "1"},     {"GuiGetOffscreenMenuOffset", "5000"},
        {"getTandemLeague", "-1"},    {"GuiCareerIsActive", "0"},
        {"GuiIsBootstrap", "0"},      {"GuiIsNewAccomplishment", "0"},
        {"checkTndMode", "0"},        {"gPlatform", "PC"},
        {"GuiTRTestInit", ""},        {"GuiAssertFailure?text=oops", ""},
        {"GWIDESCREENMODE.txt", "1"},
    };
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(call(request), reply) << request;
}

// The default databases, loaded as the front end loads them.
class NativeWorld : public frontend_test::WorldTest {
  protected:
    // The base class loads the databases first. The reset then drops what the system natives
    // remember from an earlier test, such as the market, which they read once and keep; without it
    // a test could get answers that belong to another test's settings.
    void SetUp() override {
        WorldTest::SetUp();
        GUI_resetSystemNatives();
    }
    // The natives are reset while the world is still loaded, the reverse of SetUp. A market
    // remembered during this test, such as "roa", must not reach the next one.
    void TearDown() override {
        GUI_resetSystemNatives();
        WorldTest::TearDown();
    }
};

TEST_F(NativeWorld, SettingsAreReadAndWrittenByName) {
    // The steps share one database and depend on their order, since later reads expect what
    // earlier steps wrote. The integer -12 is written under "GUI/TEST_INT", read back through a
    // key in lower case, then read as a float, which gives "-12.000000000". The refused write near
    // the end must leave that -12 in place, and the last step checks that it did.
    const std::pair<const char*, const char*> steps[] = {
        {"GuiGetInt?key=NO_SUCH_KEY", "0"},
        {"GuiGetFloat?key=NO_SUCH_KEY", "0.000000000"},
        {"GuiGetString?key=NO_SUCH_KEY", ""},
        {"GuiSetInt?key=GUI/TEST_INT&value=-12", ""},
        {"GuiGetInt?key=gui/test_int", "-12"},
        {"GuiGetFloat?key=GUI/TEST_INT", "-12.000000000"},
        {"GuiSetFloat?key=GUI/TEST_FLOAT&value=2.5", ""},
        {"GuiGetFloat?key=GUI/TEST_FLOAT", "2.5"},
        // The value arrives escaped and is stored as it reads; it goes back unescaped.
        {"GuiSetString?key=GUI/TEST_TEXT&value=a%26b%3Dc", ""},
        {"GuiGetString?key=GUI/TEST_TEXT", "a&b=c"},
        {"GuiSetInt?key=GUI/TEST_INT", ""}, // refused: no value
        {"GuiGetInt?key=GUI/TEST_INT", "-12"},
    };
    for (const auto& [request, reply] : steps)
        EXPECT_EQ(call(request), reply) << request;
    // Reading the database directly shows that "a%26b%3Dc" was decoded before it was stored. The
    // reply alone could not tell this from a native that stored the escaped text and decoded it on
    // the way out.
    EXPECT_STREQ(SettingsDatabase::Instance().GetString("GUI/TEST_TEXT"), "a&b=c");
}

// Placeholders count from zero and pick from the comma-separated args, so the text sets the order
// of the words. With "12,May,2026", {1} is May, {0} is 12 and {2} is 2026, which gives "May 12
// 2026".
TEST_F(NativeWorld, LocalizedTextsAreFormattedAndEscaped) {
    // Text 147 is "{1} {0} {2}".
    EXPECT_EQ(call("GuiGetLanguageString?id=147&args=12,May,2026"), "May 12 2026");
    // The two spaces are the ones between the three placeholders in the text; they stay although
    // all three items are empty.
    EXPECT_EQ(call("GuiGetLanguageString?id=147&args="), "  ") << "missing items are empty";
    // The args decode to "1&" and "2". {1} gives 2, {0} gives "1&" and {2} has no item, so the
    // text is "2 1& " with its last space kept. In the reply the "&" becomes %26 while the spaces
    // stay as they are.
    EXPECT_EQ(call("GuiGetLanguageString?id=147&args=1%26,2"), "2 1%26 ") << "the reply is escaped";
    // This native takes its items as separate parameters instead of one list: a fills {0}, b fills
    // {1} and c fills {2}, hence "y x z". The empty d and e have no placeholder in this text and
    // leave no trace.
    EXPECT_EQ(call("GuiGetLanguageString2?id=147&a=x&b=y&c=z&d=&e="), "y x z");
    // An unknown id gives a readable text instead of an empty one. Its leading "$" arrives as %24
    // because this reply is escaped too.
    EXPECT_EQ(call("GuiGetLanguageString?id=123456789&args=a"), "%24123456789 not found");
    EXPECT_EQ(call("minChars"), "3");
}

// The order of the steps matters. The first half asks under the generated world's own market,
// which the natives then remember; the second half changes "ISO_TYPE" and resets them to have it
// read again.
TEST_F(NativeWorld, LanguageRegionAndMarketAnswers) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    struct Case {
        const char* textLanguage;
        int titleMode;
        const char* expected;
    };
    // "ger" in small letters shows that the code's case does not matter. "SPA" appears twice
    // because its answer depends on the title mode: "eu" with 0 and "en" with 1.
    const Case cases[] = {{"FRE", 0, "fr"}, {"ger", 0, "de"}, {"ENG", 0, "en"},
                          {"SPA", 0, "eu"}, {"SPA", 1, "en"}, {nullptr, 0, "eu"}};
    for (const Case& c : cases) {
        if (c.textLanguage)
            s.SetString("OPTIONS/TEXT_LANGUAGE", c.textLanguage);
        else
            s.SetString("OPTIONS/TEXT_LANGUAGE", "");
        // The mode is written on each pass, so the 1 of the fifth row does not carry over into the
        // last row, which expects the answer for 0.
        s.SetInt("TITLE_MODE", c.titleMode);
        EXPECT_EQ(call("gLanguage"), c.expected) << (c.textLanguage ? c.textLanguage : "none");
    }
    EXPECT_EQ(call("gRegion"), "en");
    EXPECT_EQ(call("gKeyboardLayout"), "en");
    EXPECT_EQ(call("gIsKoreanOrROA"), "0");
    EXPECT_EQ(call("gIsROA"), "0");
    // The market is read once: a later change of "ISO_TYPE" is not seen.
    s.SetString("ISO_TYPE", "roa");
    EXPECT_EQ(call("gIsROA"), "0");
    // The reset makes the natives forget the market, so the next call reads "roa" from the
    // settings. Without it the checks below would still get the answers of the first market.
    GUI_resetSystemNatives();
    EXPECT_EQ(call("gIsROA"), "1");
    EXPECT_EQ(call("gIsKoreanOrROA"), "1");
    EXPECT_EQ(call("gRegion"), "ko");
    EXPECT_EQ(call("gKeyboardLayout"), "ko");
    // "SPA" gave "eu" or "en" in the loop above. Here the market decides before the text language
    // is considered, so the answer is "ko".
    s.SetString("OPTIONS/TEXT_LANGUAGE", "SPA");
    EXPECT_EQ(call("gLanguage"), "ko");
    // The reset comes before the new setting here, while above it came after. Both orders work
    // because the market is read at the next call and not during the reset; a reset that read it
    // at once would keep "roa" and fail the two checks below.
    GUI_resetSystemNatives();
    s.SetString("ISO_TYPE", "kor");
    // With "kor" the keyboard layout is "en" and the ROA answer is 0, so this market must not be
    // treated like "roa", which gave "ko" and 1.
    EXPECT_EQ(call("gKeyboardLayout"), "en");
    EXPECT_EQ(call("gIsROA"), "0");
}

TEST_F(NativeWorld, CareerAndGameStateAnswers) {
    // No row of the generated world says the manager has no club.
    EXPECT_EQ(call("GuiCareerIsUnemployed"), "0");
    EXPECT_EQ(call("gGameInBE"), "0") << "without the flow's answer the front end is running";
    // The variable is static so that the lambda below can use it without a capture. An automatic
    // local would have to be captured.
    static bool frontEndActive = false;
    GUI_setFrontEndActiveQuery([] { return frontEndActive; });
    // The native answers the opposite of the query: a front end that is not active means the game
    // is running, so false gives "1".
    EXPECT_EQ(call("gGameInBE"), "1");
    // Changing the flag alone changes the next answer, because the query is asked again at the
    // call and its first result is not kept.
    frontEndActive = true;
    EXPECT_EQ(call("gGameInBE"), "0");
    // The query is process-wide, so it is withdrawn here to keep this test's lambda from answering
    // in later tests.
    GUI_setFrontEndActiveQuery(nullptr);
}

TEST_F(NativeWorld, QueuedMessagesAreHandedToTheScriptOnce) {
    // Nothing queued: the one pair, escaped again by the adapter.
    EXPECT_EQ(call("aplash_msg_dispatcher"), "aplash_nmsgs%3D0");
    // The "&" in the first parameter is there to test the double escaping. It becomes %26 when the
    // message is written as a pair, then the adapter escapes that percent sign as well, which
    // leaves "x%2526y" in the reply.
    const char* const params[] = {"x&y", "2"};
    ASSERT_TRUE(GUI_postMessage("hello", 2, params));
    ASSERT_TRUE(GUI_postMessage("bye", 0, nullptr));
    // Decoded once, the reply is a list of pairs: aplash_msg0=hello, aplash_nparams0=2, its two
    // parameters, aplash_msg1=bye, aplash_nparams1=0 and last aplash_nmsgs=2. In aplash_param0_1
    // the first digit is the message and the second the parameter, both from zero. A message
    // without parameters still states its count of 0.
    EXPECT_EQ(call("aplash_msg_dispatcher"),
              "aplash_msg0%3Dhello%26aplash_nparams0%3D2%26aplash_param0_0%3Dx%2526y"
              "%26aplash_param0_1%3D2%26aplash_msg1%3Dbye%26aplash_nparams1%3D0"
              "%26aplash_nmsgs%3D2");
    EXPECT_EQ(call("aplash_msg_dispatcher"), "aplash_nmsgs%3D0") << "each message once";
    // The queue was emptied by the dispatch above, so these 16 posts fill it exactly. Messages
    // left over from the earlier steps would make one of them fail before the limit is tested.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(GUI_postMessage("m", 0, nullptr));
    // The capture starts after the accepted posts and before the one that is refused, so the alert
    // it sees comes from the refusal. The poster learns of a full queue in two ways: the false
    // return and an alert that contains the message's text.
    platform_test::AlertCapture alerts;
    EXPECT_FALSE(GUI_postMessage("one too many", 0, nullptr));
    EXPECT_TRUE(alerts.saw("one too many"));
}

} // namespace

// The match menu's debug entries over the generated world: the fixture's short names, and a
// forced simulation gives the result it was asked for.
TEST_F(NativeWorld, MatchDebugNamesTheTeamsAndSimulatesTheForcedResult) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    // The natives take the fixture from these two settings, so both must be written before the
    // first call below.
    s.SetInt("HOME_TEAM", 1);
    s.SetInt("AWAY_TEAM", 11);
    const std::string info = call("GuiMatchDbgGetCurrentGameInfo");
    const std::string expected =
        "rtype=obj&homeName=" + std::string(LANG_getTeamShortName(1).c_str()) +
        "&awayName=" + std::string(LANG_getTeamShortName(11).c_str());
    EXPECT_EQ(info, expected);
    // The expected reply is built with the same name function that is tested here, so an empty
    // name on both sides would compare equal. This check makes sure there is a real home name to
    // compare.
    EXPECT_NE(LANG_getTeamShortName(1).Length(), 0) << "the world names its teams";
    // Mode 0 asks for a home win, 1 for an away win and 2 for a draw.
    for (int mode : {0, 1, 2}) {
        // The request string is a temporary that lives until the end of this statement, so the
        // pointer from c_str() stays valid for the whole call.
        const std::string reply = call(("GuiMatchDbgSimGame?m=" + std::to_string(mode)).c_str());
        // Both start at -1, a number of goals no match can have, so a value that was not parsed
        // cannot pass for a score.
        int home = -1, away = -1;
        // sscanf returns how many numbers it converted. Fewer than two ends the test here with the
        // reply printed, before the goals are compared.
        ASSERT_EQ(std::sscanf(reply.c_str(), "rtype=obj&homegoals=%d&awaygoals=%d", &home, &away),
                  2)
            << reply;
        const int expectedSign = mode == 0 ? 1 : mode == 1 ? -1 : 0;
        // The difference of the two comparisons is the sign of the result: 3-1 gives 1 - 0 = 1,
        // 0-2 gives 0 - 1 = -1 and 1-1 gives 0. Only the sign is checked, so the simulation may
        // choose the number of goals as long as the right side wins.
        EXPECT_EQ((home > away) - (home < away), expectedSign) << reply;
    }
}
