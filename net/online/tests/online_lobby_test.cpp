// The lobby of the online service as a page drives it: the automation calls kept in the
// matchmaking record (host flag, ids, names and addresses bounded, settings), the match set-up by
// role, the engine that cannot be made, the browser that cannot be created, Play and Quit, the
// song announcements, and the scripted lobby read from a file.
#include "net/online/browser_host.h"
#include "net/online/game_interface.h"
#include "net/online/matchmaking.h"
#include "net/online/scripted_lobby.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

SettingsDatabase& db() {
    return SettingsDatabase::Instance();
}

// The settings, the matchmaking record and the browser host's state outlive a single test, so they
// are reset both before and after each one.
class Lobby : public ::testing::Test {
  protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
    static void resetAll() {
        db().ResetForTests();
        MM_resetForTests();
        FEB_resetForTests();
    }
};

// A page: each pumped message runs the next step on the game's automation object.
struct PageEngine final : OnlineBrowserEngine {
    std::vector<std::function<void(IGameInterface&)>> steps;
    IGameInterface* game = nullptr;
    size_t next = 0;
    int createResult = 0;
    // Points into the provider that made the engine, so that provider must outlive it. It has to
    // be set before the first browser call, as it is used unchecked.
    std::vector<std::string>* log = nullptr;
    int SetGame(IGameInterface* g) override {
        game = g;
        return 0;
    }
    int Close() override {
        log->push_back("close");
        return 0;
    }
    int CreateBrowser(const char* window, const char*, int, int, int, int) override {
        log->push_back(std::string("create ") + window);
        return createResult;
    }
    int DestroyBrowser(const char* window) override {
        log->push_back(std::string("destroy ") + window);
        return 0;
    }
    // An empty step is a moment with no message waiting.
    bool DispatchMessage() override {
        // Unlike the scripted engine, this one sends no Quit when its steps run out, so a step
        // list needs its own Play or Quit to end the session.
        if (next >= steps.size()) return false;
        const auto& step = steps[next++];
        if (!step) return false;
        step(*game);
        return true;
    }
};
struct NullService final : OnlineServiceObject {
    int SubmitReport(const char*, const char*) override { return 0; }
    int SubmitScore(const char*, int, const char*, int, int) override { return 0; }
};
// Makes page engines and counts them. The steps are copied into each engine as it is made, so
// changing them affects the next engine and not a running one. The log is shared by all its
// engines.
struct PageProvider final : OnlineEngineProvider {
    std::vector<std::function<void(IGameInterface&)>> steps;
    std::vector<std::string> log;
    bool engine = true, service = true;
    int createResult = 0;
    int made = 0;
    OnlineBrowserEngine* CreateEngine() override {
        if (!engine) return nullptr;
        ++made;
        auto* e = new PageEngine;
        e->steps = steps;
        e->log = &log;
        e->createResult = createResult;
        return e;
    }
    OnlineServiceObject* CreateService() override { return service ? new NullService : nullptr; }
    // Any non-null pointer will do as a handle; it is never followed here.
    void* CreateThird() override { return this; }
    void ReleaseThird(void*) override {}
};

TEST(OnlineText, PageTextsConvertBothWays) {
    // Covers the empty text, plain ASCII, a two-byte character and a four-byte one. U+1F600 lies
    // above U+FFFF, so in UTF-16 it needs a surrogate pair and cannot be converted unit by unit.
    for (const char* text : {"", "Ann", "\xc3\x89lan", "\xf0\x9f\x98\x80 x"})
        EXPECT_EQ(ONLINE_utf8(ONLINE_utf16(text)), text);
    EXPECT_EQ(ONLINE_utf16("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(ONLINE_utf16("\xc3\x89"), u"\u00c9");
}

TEST_F(Lobby, TheHostFlagFollowsWhatThePageMeans) {
    CFEBGameInterface game;
    // Automation's true is -1; a page that passes 1 means host just as well.
    for (const auto& [value, host] : {std::pair{-1, 1}, {1, 1}, {0, 0}}) {
        // One object takes all three values in turn, so the closing 0 also shows that an earlier
        // host flag is cleared.
        game.SetIsGameHost(value);
        EXPECT_EQ(MM_record().isHost, host) << value;
    }
}

TEST_F(Lobby, ProPlayKeepsTheLastZeroOrOne) {
    CFEBGameInterface game;
    game.SetIsProPlay(1);
    // A 5 after a 1 must leave 1 in the record; the 0 that follows shows that the flag can still
    // be cleared.
    game.SetIsProPlay(5);
    EXPECT_EQ(MM_record().proPlay, 1);
    game.SetIsProPlay(0);
    EXPECT_EQ(MM_record().proPlay, 0);
}

TEST_F(Lobby, NamesIdsAndAddressesAreBoundedAndTerminated) {
    CFEBGameInterface game;
    // 80 units exceed every limit, so each field must be cut to its capacity less one: 24 for
    // names, 31 for ids and 63 for addresses.
    const std::u16string longText(80, u'x');
    game.SetUserName(longText);
    game.SetOpponentUserName(u"Bob");
    game.SetMyPlayerId(longText);
    game.SetPeerIP(longText);
    game.SetPeerLocalIP(u"10.0.0.2");
    const MMConnectionRecord& r = MM_record();
    // The comparison reads up to the terminator. opponentName follows localName directly in the
    // record, so a missing terminator would let the text run on into Bob.
    EXPECT_EQ(std::u16string(r.localName), std::u16string(24, u'x'));
    EXPECT_EQ(std::u16string(r.opponentName), u"Bob");
    EXPECT_EQ(std::u16string(r.localPlayerId), std::u16string(31, u'x'));
    EXPECT_EQ(std::string(MM_peerAddress()), std::string(63, 'x'));
    EXPECT_STREQ(MM_peerLocalAddress(), "10.0.0.2");
}

TEST_F(Lobby, TextAnswersAndSettings) {
    CFEBGameInterface game;
    std::u16string text;
    // With no ISO_TYPE set after the reset, the answer falls back to eng.
    game.GetInstallLanguageAsString(&text);
    EXPECT_EQ(text, u"eng");
    db().SetString("ISO_TYPE", "fre");
    game.GetInstallLanguageAsString(&text);
    EXPECT_EQ(text, u"fre");
    // 7 must come out as 1, since the record keeps injuries as 0 or 1.
    game.SetInjuries(7);
    game.SetBookings(0);
    game.SetHalfLength(4);
    game.SetSkill(2);
    game.SetSpeed(3);
    game.SetQVSOGameType(0);
    MM_applyMatchSettings();
    // Some values do not map one to one: the half length goes to two keys, game type 0 gives tie
    // mode 6, and fatigue is on although the page never mentioned it.
    const std::pair<const char*, int> expected[] = {
        {"OPTIONS/INJURIES", 1},
        {"OPTIONS/BOOKINGS", 0},
        {"OPTIONS/HALF_LENGTH", 4},
        {"OPTIONS/HALF_LENGTH_RANKED", 4},
        {"OPTIONS/DIFFICULTY_LEVEL", 2},
        {"OPTIONS/POWERUPSPEED", 3},
        {"QVSO_TIEMODE", 6},
        {"OPTIONS/RANKED", 0},
        {"OPTIONS/FATIGUE", 1},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(db().GetInt(key), value) << key;
    // Only the game type changes, so the second run must overwrite the tie mode of the first, from
    // 6 to 0.
    game.SetQVSOGameType(2);
    MM_applyMatchSettings();
    EXPECT_EQ(db().GetInt("QVSO_TIEMODE"), 0);
}

TEST_F(Lobby, TheGuestPlaysAtTheOpponentsHome) {
    CFEBGameInterface game;
    game.SetTeamId(40);
    game.SetOpponentTeamId(12);
    game.SetUserName(u"Gus");
    game.SetOpponentUserName(u"Ann");
    // Our team is 40 and our name Gus. As host, 40 is home and 12 away; as guest the two swap and
    // the home name becomes Ann.
    for (const auto& [host, home, away, homeName] :
         {std::tuple{-1, 40, 12, "Gus"}, std::tuple{0, 12, 40, "Ann"}}) {
        game.SetIsGameHost(host);
        // The roles are applied again after each change of the flag, so the second pass must
        // replace the settings left by the first.
        MM_applyRoles();
        EXPECT_EQ(db().GetInt("HOME_TEAM"), home) << host;
        EXPECT_EQ(db().GetInt("AWAY_TEAM"), away) << host;
        EXPECT_STREQ(db().GetStringDefault("HOME_PLAYER_NAME", ""), homeName) << host;
    }
}

TEST_F(Lobby, WithoutAnEngineTheLobbyEndsWithNothingAgreed) {
    // No provider is set at this point, so this is the case of a lobby with nothing to make an
    // engine from.
    MM_connect();
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
    PageProvider provider;
    provider.service = false;
    FEB_setEngineProvider(&provider);
    // The engine itself is made here, which brings made to 1, but without its service the whole
    // creation must fail and leave nothing running.
    EXPECT_FALSE(FEB_createEngine()) << "the service object is missing";
    EXPECT_FALSE(FEB_isEngineRunning());
    provider.service = true;
    EXPECT_TRUE(FEB_createEngine());
    EXPECT_TRUE(FEB_createEngine()) << "a running engine is kept";
    // One engine from the failed attempt and one from the successful one; the third call adds none
    // because it keeps the running engine.
    EXPECT_EQ(provider.made, 2);
}

TEST_F(Lobby, ABrowserThatCannotBeCreatedEndsTheEntryNotTheProgram) {
    PageProvider provider;
    // Any result other than 0 from CreateBrowser means failure. The session must then return false
    // and let go of the engine it had already made.
    provider.createResult = 1;
    FEB_setEngineProvider(&provider);
    EXPECT_FALSE(MM_runFrontEndSession());
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
    EXPECT_FALSE(FEB_isEngineRunning());
}

TEST_F(Lobby, PlayKeepsTheEngineForTheMatchAndQuitReleasesIt) {
    PageProvider provider;
    FEB_setEngineProvider(&provider);
    // The third step is there to be left out: if the pump went on after Play, the team id would
    // become 99.
    provider.steps = {[](IGameInterface& g) { g.SetIsGameHost(-1); },
                      [](IGameInterface& g) { g.Play(); },
                      [](IGameInterface& g) { g.SetTeamId(99); }};
    MM_connect();
    EXPECT_EQ(MM_getStatus(), MM_STATUS_PLAY);
    EXPECT_EQ(MM_getMatchSettings().teamId, 0) << "nothing runs after Play";
    EXPECT_TRUE(FEB_isEngineRunning());
    // Checked before the session is ended, so the browser's end and the Close call belong to
    // leaving the lobby. The engine still counts as running after both.
    EXPECT_EQ(provider.log, (std::vector<std::string>{"create MAIN", "destroy MAIN", "close"}));
    FEB_endOnlineSession();
    EXPECT_FALSE(FEB_isEngineRunning());
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);

    // These steps take effect only because the first engine was released; a kept one would go on
    // with its own copy of the old list.
    provider.steps = {[](IGameInterface& g) { g.Quit(); }};
    MM_connect();
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
    EXPECT_FALSE(FEB_isEngineRunning());
}

// The page's song display, keeping what it was shown.
struct SongDisplay final : OnlineScriptObject {
    std::vector<std::string> shown;
    bool HasFunction(const char* name) override { return std::string(name) == "ShowNewSong"; }
    void Call(const char*, const std::u16string& text) override {
        shown.push_back(ONLINE_utf8(text));
    }
};
// A global, so the currentSong hook can read it without capturing anything; -1 stands for no song.
int gSong = 0;
// Picks the part by what: 0 artist, 1 title, 2 album, anything else the file. The pointer leads
// into one static string and holds only until the next call, so a caller must copy each part
// before asking for another.
const char* songText(int song, int what) {
    static std::string text;
    text = std::string(what == 0   ? "artist"
                       : what == 1 ? "title"
                       : what == 2 ? "album"
                                   : "file") +
           std::to_string(song);
    return text.c_str();
}

TEST_F(Lobby, SongsAreAnnouncedOncePerChangeAcrossSessions) {
    PageProvider provider;
    FEB_setEngineProvider(&provider);
    OnlineHostHooks hooks;
    hooks.currentSong = [] { return gSong; };
    hooks.songText = &songText;
    FEB_setHostHooks(hooks);
    // The page's first step hands out this object's address, so it must outlive every session
    // below.
    SongDisplay display;
    // The song is announced when the page's messages have run out, before it presses Play.
    provider.steps = {[&](IGameInterface& g) { g.SetAudioCallback(&display); }, nullptr,
                      [](IGameInterface& g) { g.Play(); }};
    // -1 means that nothing has been announced yet, so the first song differs from it whatever its
    // number.
    ASSERT_EQ(FEB_lastAnnouncedSong(), -1);
    gSong = 3;
    MM_connect();
    // The announcement runs title, album, artist, which is not the order of the songText indexes.
    EXPECT_EQ(display.shown, std::vector<std::string>{"title3::album3::artist3"});
    // A later session: the same song is not announced again; a new one is.
    FEB_endOnlineSession();
    // Ending the session released the engine, so a new one replays all three steps, including the
    // pause in which a song would be announced.
    MM_connect();
    EXPECT_EQ(display.shown.size(), 1u);
    FEB_endOnlineSession();
    gSong = -1;
    MM_connect();
    EXPECT_EQ(display.shown.size(), 1u) << "with no song nothing is announced";
    FEB_endOnlineSession();
    gSong = 4;
    MM_connect();
    // The display now holds two entries: title3 from the first session and this one.
    EXPECT_EQ(display.shown.back(), "title4::album4::artist4");
}

TEST_F(Lobby, TheScriptedLobbyReplaysItsFile) {
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lobby-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner block closes the stream, so the text is on disk before the lobby opens it.
        std::ofstream out(path);
        out << "# the host's page\n"
               "SetIsGameHost -1\n"
               "SetUserName \"Ann Lee\"\n"
               "SetMyPlayerId p-17\n"
               "NoSuchCall 3\n"
               "SetTeamId 12\n"
               "SetOpponentTeamId 40\n"
               "GetInstallLanguageAsString\n"
               "Play\n";
    }
    db().SetString("QVSO_LOBBY_SCRIPT", path.string().c_str());
    FEB_setEngineProvider(LOBBY_scriptedProvider());
    testing::internal::CaptureStdout();
    MM_connect();
    const std::string output = testing::internal::GetCapturedStdout();
    // The engine holds the script in memory by now, so the second lobby below works without the
    // file.
    std::filesystem::remove(path);
    EXPECT_EQ(MM_getStatus(), MM_STATUS_PLAY) << output;
    EXPECT_EQ(MM_record().isHost, 1);
    EXPECT_EQ(std::u16string(MM_record().localName), u"Ann Lee");
    EXPECT_EQ(MM_getMatchSettings().opponentTeamId, 40);
    EXPECT_NE(output.find("line 5: no automation call NoSuchCall"), std::string::npos) << output;
    EXPECT_NE(output.find("Lobby: GetInstallLanguageAsString = eng"), std::string::npos) << output;

    // The script plays once per engine: a second lobby on it (a match that could not be linked)
    // quits at once and releases the engine.
    testing::internal::CaptureStdout();
    // No FEB_endOnlineSession comes in between, so the same engine is used again with all eight of
    // its calls already made.
    MM_connect();
    const std::string again = testing::internal::GetCapturedStdout();
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
    EXPECT_NE(again.find("the script ended without Play or Quit"), std::string::npos) << again;
    EXPECT_FALSE(FEB_isEngineRunning());

    // A script that cannot be read makes no engine: the entry ends with nothing agreed.
    db().SetString("QVSO_LOBBY_SCRIPT", (path.string() + ".missing").c_str());
    testing::internal::CaptureStdout();
    MM_connect();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(MM_getStatus(), MM_STATUS_IDLE);
}

} // namespace
