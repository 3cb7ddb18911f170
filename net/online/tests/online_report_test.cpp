// The online match report, its settings checksum and the digest it is built on: the report of a
// finished match and of a guest's disconnection byte for byte, the booking and own-goal counts,
// entries that do not fit, values that would end their entry early, and the interim score.
#include "match/match_stats.h"
#include "net/online/browser_host.h"
#include "net/online/game_interface.h"
#include "net/online/match_report.h"
#include "net/online/matchmaking.h"
#include "net/online/md5.h"
#include "net/sys_comm.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The 33 bytes are 32 hex digits and the terminator. That is the least room for which MD5_final
// writes text; the test of small outputs shows what a smaller size gives.
std::string md5Text(const std::string& text) {
    Md5Context c;
    MD5_init(&c);
    MD5_update(&c, text.data(), int(text.size()));
    char out[33];
    MD5_final(&c, out, sizeof out);
    return out;
}

// The 62 characters leave no space for MD5's padding and length in their 64-byte block, and the 80
// characters fill one block and start another, so both ways past a block's end are run.
TEST(Md5Digest, ReproducesTheReferenceSuite) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(80, ' ').replace(0, 80,
                                      "1234567890123456789012345678901234567890"
                                      "1234567890123456789012345678901234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(md5Text(text), digest) << text;
}

TEST(Md5Digest, TextInputAndPiecewiseAddingGiveTheSameDigest) {
    Md5Context c;
    MD5_init(&c);
    // A length of -1 means the text is measured up to its terminator. The return value is the
    // running total for the context: 8 after "message ", 14 once the 6 bytes of "digest" are
    // added.
    EXPECT_EQ(MD5_update(&c, "message ", -1), 8);
    EXPECT_EQ(MD5_update(&c, "digest", 6), 14);
    char out[40];
    MD5_final(&c, out, sizeof out);
    EXPECT_STREQ(out, "f96b697d7cb7938d525a2f31aaf161d0");
}

// Below 33 bytes the digest comes out raw instead of as text: sizes 32 and 16 both take the 16 raw
// bytes, and size 8 takes the first 8 of them.
TEST(Md5Digest, SmallOutputsTakeRawBytes) {
    const uint8_t abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                             0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    for (size_t size : {size_t(32), size_t(16), size_t(8)}) {
        Md5Context c;
        MD5_init(&c);
        MD5_update(&c, "abc", -1);
        uint8_t out[40];
        // The buffer is larger than the size passed on, and the 0xEE fill shows a write beyond the
        // raw bytes.
        std::memset(out, 0xEE, sizeof out);
        MD5_final(&c, out, size);
        const size_t raw = size < 16 ? size : 16;
        EXPECT_EQ(std::memcmp(out, abc, raw), 0) << size;
        EXPECT_EQ(out[raw], 0xEE) << "nothing past the raw bytes, size " << size;
    }
}

// The settings, the matchmaking record, the disconnect report and the match statistics are shared
// by the whole program. They are cleared before a test so that nothing left over counts, and all
// but the settings again after it.
class OnlineReport : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        MM_resetForTests();
        FEB_resetForTests();
        DisconnectReport_reset();
        AI::STATS_reset();
    }
    void TearDown() override {
        MM_resetForTests();
        FEB_resetForTests();
        DisconnectReport_reset();
        AI::STATS_reset();
    }
    // A connected match between the host "host-7" (team 12) and the guest "guest-9" (team 40).
    void connect(bool host) {
        MMConnectionRecord& r = MM_record();
        r.isHost = host ? 1 : 0;
        MM_copyName(r.localPlayerId, 32, host ? u"host-7" : u"guest-9");
        MM_copyName(r.opponentPlayerId, 32, host ? u"guest-9" : u"host-7");
        MMMatchSettings& s = MM_matchSettings();
        // Each machine keeps its own team in teamId, so the guest's settings are the host's
        // mirrored: 12 and 40 on the host, 40 and 12 on the guest. The checksum test depends on
        // this.
        s.teamId = host ? 12 : 40;
        s.opponentTeamId = host ? 40 : 12;
        s.halfLength = 5;
        s.skill = 2;
        s.injuries = 1;
        s.bookings = 1;
        s.speed = 3;
        MM_setStatus(MM_STATUS_CONNECTED);
    }
    std::string report() {
        char text[REPORT_CAPACITY];
        if (!FEB_formatMatchReport(text, REPORT_CAPACITY)) return "<none>";
        return text;
    }
};

TEST_F(OnlineReport, SettingsChecksumIsTheSameOnBothMachines) {
    // The host's team comes first on both machines, then half length 5, skill 2, the two switches
    // at 1 and speed 3, with a dash after each value. The guest therefore has to swap its own two
    // team numbers before hashing.
    const std::string expected = md5Text("12-40-5-2-1-1-3-");
    // The literal pins the digest itself; otherwise a change in the digest code would alter both
    // sides of the comparison alike.
    EXPECT_EQ(expected, "cd9bf23fd8d49c7c4b2135fdf19df7dd");
    for (bool host : {true, false}) {
        connect(host);
        char digest[128];
        MM_buildSettingsDigest(digest, sizeof digest);
        EXPECT_EQ(digest, expected) << (host ? "host" : "guest");
    }
}

TEST_F(OnlineReport, AFinishedMatchReportsBothSidesInOrder) {
    connect(true);
    AI::MatchStatsBlock& b = AI::STATS_get();
    b.goals[0] = 2;
    b.goals[1] = 1;
    // Side 0: a yellow and a red card, and an own goal scored by one of its players.
    b.bookingList[0].flags = 0;
    b.bookingList[1].flags = 2;
    // Bit 0 of the flags names the side and bit 1 marks a red card: 0 is side 0's yellow, 2 its
    // red, and 1 a yellow for side 1, which is where YEL2 '1' comes from.
    b.bookingList[2].flags = 1;
    b.bookingCount = 3;
    // Without the side bit the own goal belongs to side 0 and gives OWN1 '1'. The next goal has
    // the side bit alone and leaves OWN2 at 0. The scores come from goals[], not from this list.
    b.goalList[0].flags = AI::STATSGOAL_OWN_GOAL;
    b.goalList[1].flags = AI::STATSGOAL_SIDE1;
    b.goalCount = 2;
    AI::MatchStats& home = b.sides[0];
    home.shotAttempts = 9;
    home.passesCompleted = 120;
    home.passAttempts = 150;
    home.corners = 4;
    home.offsides = 1;
    home.fouls = 7;
    // The two sides' ticks are put in different zones and both must reach the report: 60 from zone
    // 1 as TOP1, 40 from zone 0 as TOP2.
    home.zoneTicks[1] = 60;
    // Tackles are kept by row and added up for the side: 3 in row 0 and 2 in row 5 make TKA1 '5',
    // while TKM1 '4' is from row 5 alone.
    home.rows[0].tackleAttempts = 3;
    home.rows[5].tackleAttempts = 2;
    home.rows[5].tackles = 4;
    b.sides[1].zoneTicks[0] = 40;
    b.sides[1].shotAttempts = 5;
    const std::string atime = md5Text("12-40-5-2-1-1-3-");
    EXPECT_EQ(report(), "status '0' discreason '0' ddphase '0' playerId1 'host-7' "
                        "score1 '2' SHT1 '9' PM1 '120' PA1 '150' CRN1 '4' OFF1 '1' TOP1 '60' "
                        "TKA1 '5' TKM1 '4' FL1 '7' YEL1 '1' RED1 '1' OWN1 '1' "
                        "playerId2 'guest-9' "
                        "score2 '1' SHT2 '5' PM2 '0' PA2 '0' CRN2 '0' OFF2 '0' TOP2 '40' "
                        "TKA2 '0' TKM2 '0' FL2 '0' YEL2 '1' RED2 '0' OWN2 '0' "
                        "atime '" +
                            atime + "' ");
    EXPECT_EQ(MM_record().reportStatus, 0);
}

TEST_F(OnlineReport, AGuestDisconnectionReportsWhoWhyAndNoScores) {
    connect(true);
    // The goals are set to show that they stay out: after a disconnection the report has no score
    // or statistics entries.
    AI::STATS_get().goals[0] = 3;
    DisconnectReport& d = DisconnectReport_get();
    // Blame is indexed by machine, 0 for the host and 1 for the guest. Entry 1 makes discID the
    // guest's name, while the reason and the probe status appear as the plain numbers 5 and 2.
    d.blame[1] = 1;
    d.reason = DISCONNECT_LINK_SILENT;
    d.probeStatus = PROBE_STATUS_LOOKUP_NOT_STARTED;
    EXPECT_EQ(report(), "status '2' discID 'guest-9' discreason '5' ddphase '2' "
                        "playerId1 'host-7' playerId2 'guest-9' atime '" +
                            md5Text("12-40-5-2-1-1-3-") + "' ");
    EXPECT_EQ(MM_record().reportStatus, 2);
    // The guest's own report names the same players in the same places.
    connect(false);
    // The disconnect report is the same object as before, so the first half's blame is taken back
    // by hand; reason and probe status carry over.
    d.blame[1] = 0;
    d.blame[0] = 1;
    EXPECT_NE(report().find("discID 'host-7' discreason '5' ddphase '2' playerId1 'host-7' "
                            "playerId2 'guest-9'"),
              std::string::npos)
        << report();
}

TEST_F(OnlineReport, NothingIsReportedUnlessAnOnlineMatchWasConnected) {
    connect(true);
    for (int status : {MM_STATUS_IDLE, MM_STATUS_PLAY}) {
        MM_setStatus(status);
        EXPECT_EQ(report(), "<none>") << status;
    }
}

TEST(ReportEntries, ValuesCannotEndTheirEntryEarly) {
    char buffer[REPORT_CAPACITY] = {};
    // The value tries to close its quote and add a status entry of its own. Quotes and backslashes
    // each get a backslash in front, so the whole text stays inside one entry.
    EXPECT_EQ(REPORT_addText(buffer, REPORT_CAPACITY, "playerId1", "o'neil\\x' status '0"), 0);
    EXPECT_STREQ(buffer, "playerId1 'o\\'neil\\\\x\\' status \\'0' ");
    EXPECT_EQ(REPORT_addText(buffer, REPORT_CAPACITY, nullptr, "x"), -2);
    EXPECT_EQ(REPORT_addText(buffer, REPORT_CAPACITY, "key", nullptr), -2);
    EXPECT_EQ(REPORT_appendText(buffer, REPORT_CAPACITY, nullptr), 0);
}

TEST(ReportEntries, AnEntryThatDoesNotFitIsLeftOutAndShorterOnesFollow) {
    char buffer[24] = {};
    EXPECT_EQ(REPORT_addInt(buffer, sizeof buffer, "status", 0), 0); // 11 bytes
    // This entry needs 20 bytes on top of the 11 already there, and the buffer holds 24. It is
    // refused with -1 and the buffer is left as it was, not cut in the middle of the entry.
    EXPECT_EQ(REPORT_addText(buffer, sizeof buffer, "playerId1", "long-id"), -1);
    EXPECT_STREQ(buffer, "status '0' ");
    EXPECT_EQ(REPORT_addInt(buffer, sizeof buffer, "OFF", 12), 0); // 9 more, 21 in all
    EXPECT_STREQ(buffer, "status '0' OFF '12' ");
    EXPECT_EQ(REPORT_addInt(buffer, sizeof buffer, "A", 1), -1) << "the terminator must fit";
    EXPECT_EQ(REPORT_addSideInt(buffer, sizeof buffer, 1, std::string(30, 'K').c_str(), 1), -1);
}

// A service object that keeps what it was given.
struct RecordingService final : OnlineServiceObject {
    // Static because the provider hands the service object over and the test keeps no pointer to
    // it. The list outlives the object, so a test clears it before counting.
    static inline std::vector<std::string> submitted;
    int SubmitReport(const char* report, const char* extra) override {
        // The bar divides the two texts, so an empty second one shows as a bar at the very end.
        submitted.push_back(std::string("report:") + report + "|" + extra);
        return 0;
    }
    int SubmitScore(const char* localId, int score, const char* opponentId, int opponentScore,
                    int period) override {
        submitted.push_back("score:" + std::string(localId) + " " + std::to_string(score) + " " +
                            opponentId + " " + std::to_string(opponentScore) + " " +
                            std::to_string(period));
        return 0;
    }
};
struct NullEngine final : OnlineBrowserEngine {
    int SetGame(IGameInterface*) override { return 0; }
    int Close() override { return 0; }
    int CreateBrowser(const char*, const char*, int, int, int, int) override { return 0; }
    int DestroyBrowser(const char*) override { return 0; }
    bool DispatchMessage() override { return false; }
};
struct RecordingProvider final : OnlineEngineProvider {
    OnlineBrowserEngine* CreateEngine() override { return new NullEngine; }
    OnlineServiceObject* CreateService() override { return new RecordingService; }
    // The provider itself serves as the third object, so there is nothing to free and ReleaseThird
    // can be empty.
    void* CreateThird() override { return this; }
    void ReleaseThird(void*) override {}
};

TEST_F(OnlineReport, TheHostSubmitsInterimScoresAtTheIntervalAndTheGuestNever) {
    RecordingProvider provider;
    FEB_setEngineProvider(&provider);
    ASSERT_TRUE(FEB_createEngine());
    RecordingService::submitted.clear();
    SettingsDatabase::Instance().SetInt("QVSO_SCORE_SUBMISSION_INTERVAL", 2);
    connect(true);
    AI::STATS_get().goals[0] = 1;
    AI::STATS_get().goals[1] = 2;
    // The count starts 256 ticks before the wrap. At 100 ticks a second the first score is due 200
    // ticks in, before the wrap, and the second 400 ticks in, after it.
    const uint32_t start = 0xFFFFFF00u; // the timer's count wraps on the way
    for (uint32_t t = 0; t <= 500; t += 10)
        MM_pollInterimScore(start + t, 100);
    // Due at 2 s and 4 s of the 5 s watched.
    ASSERT_EQ(RecordingService::submitted.size(), 2u);
    // The host's own name and goals come first, then the guest's, and the last number is the
    // period.
    EXPECT_EQ(RecordingService::submitted[0], "score:host-7 1 guest-9 2 1");
    connect(false);
    RecordingService::submitted.clear();
    for (uint32_t t = 0; t <= 500; t += 10)
        MM_pollInterimScore(start + t, 100);
    EXPECT_TRUE(RecordingService::submitted.empty());
    // The guest sends no interim scores but does submit the final report, through the same service
    // object.
    FEB_buildMatchReport();
    ASSERT_EQ(RecordingService::submitted.size(), 1u);
    EXPECT_EQ(RecordingService::submitted[0].rfind("report:status '0' ", 0), 0u);
    EXPECT_EQ(RecordingService::submitted[0].back(), '|') << "the second text is empty";
}

} // namespace
