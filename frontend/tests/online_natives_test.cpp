// The online screens' natives as the scripts call them: the saved PC name and direct-IP
// directory (round trips, and damaged files that load as nothing), the session answers outside a
// network game, the camera sliders and who may move them, and the lobby's team list order.
#include "frontend/native_table.h"
#include "frontend/natives/online_natives.h"
#include "net/comm_layer.h"
#include "net/sys_comm.h"
#include "platform/checksum.h"
#include "platform/mem/mem.h"
#include "pres/camera.h"
#include "pres/camera_control.h"
#include "system/data_paths.h"
#include "system/input_system.h"
#include "system/settings_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string call(const std::string& request) {
    return GUI::callNative(request.c_str()).c_str();
}

// Each test gets a fresh heap, reset settings and flags, and a user folder of its own, so a saved
// name or directory found by a load was written by that same test.
class OnlineNatives : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(8 << 20), 0);
        SettingsDatabase::Instance().ResetForTests();
        GUI_resetOnlineFlags();
        // The process id in the name keeps test programs running at the same time out of each
        // other's files.
        folder_ = fs::temp_directory_path() / ("online-natives-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // The separator is added by hand, since the path's text does not end in one. The folder is
        // set before DATAPATH_init runs.
        DATAPATH_setUserFolder((folder_.string() + "/").c_str());
        DATAPATH_init();
    }
    void TearDown() override {
        // The data paths let go of the folder before it is deleted, and the heap is reset last,
        // after the settings.
        DATAPATH_reset();
        fs::remove_all(folder_);
        GUI_resetOnlineFlags();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
    }
    void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
        // Opening for output truncates, so each call replaces the whole file; a shorter image
        // leaves no tail of a longer one behind.
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file reads as an empty vector, not as an error, so callers compare the contents.
    std::vector<uint8_t> readFile(const char* name) {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder_;
};

// Lowest byte first whatever the machine's own order: 0x10000 becomes 00 00 01 00.
std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// A saved-text image: check word, length field, text and any trailing bytes.
std::vector<uint8_t> image(uint32_t check, uint32_t length, const std::string& text) {
    // The length is written as given, not taken from the text, so a case can claim more than it
    // holds. "Den" with length 3 makes 4 + 4 + 3 = 11 bytes.
    std::vector<uint8_t> out = le32(check);
    const std::vector<uint8_t> n = le32(length);
    out.insert(out.end(), n.begin(), n.end());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
// The check runs over the length field and the text but not over the check word itself, so a
// changed length also needs a new check.
uint32_t crcOf(uint32_t length, const std::string& text) {
    std::vector<uint8_t> body = le32(length);
    body.insert(body.end(), text.begin(), text.end());
    return SYS_crc16(body.data(), body.size(), Comm::kBlockCrcStart);
}

TEST_F(OnlineNatives, SavedTextsRoundTripAndTheEmptyTextIsEightBytes) {
    EXPECT_EQ(call("Hub_SavePcName?name="), "1");
    const std::vector<uint8_t> empty = readFile("koru_pc_name");
    const uint8_t zeros[4] = {};
    // With no text the check covers just the four zero bytes of the length, and the file is the
    // two header words: eight bytes.
    EXPECT_EQ(empty, image(SYS_crc16(zeros, 4, Comm::kBlockCrcStart), 0, ""));
    EXPECT_EQ(call("Hub_LoadPcName"), "rtype=obj&result=1&pcName=");
    EXPECT_EQ(call("Hub_SavePcName?name=Kitchen PC"), "1");
    EXPECT_EQ(call("Hub_LoadPcName"), "rtype=obj&result=1&pcName=Kitchen PC");
    // The two lists are matched by position: "den" goes with the first address and "attic" with
    // the second.
    EXPECT_EQ(call("DirectIP_SaveDirectory?n=den,attic&a=10.0.0.2,10.0.0.3&x=0"), "1");
    EXPECT_EQ(call("DirectIP_LoadDirectory"),
              "rtype=obj&names0=den&ips0=10.0.0.2&names1=attic&ips1=10.0.0.3&num=2&result=1"
              "&arr_names=names,ips&arr_nelements=2,2");
}

TEST_F(OnlineNatives, DamagedSavedTextsLoadAsNothing) {
    const std::string name = "Den";
    const uint32_t good = crcOf(3, name);
    // Each case breaks one rule. The check is 16 bits wide, so a set bit in the upper half of its
    // word must count as a mismatch. The two bad lengths carry a check computed over that length
    // and the text present, so they test the length as well. 0xFFFFFFF8 plus the 8 header bytes is
    // 0 in 32 bits, which a test on the sum would let through.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"high half of the check word set", image(good | 0x10000u, 3, name)},
        {"wrong check word", image(good ^ 1u, 3, name)},
        {"shorter than its header", {1, 2, 3, 4, 5}},
        {"shorter than its length", image(crcOf(9, name), 9, name)},
        {"a length that wraps the test", image(crcOf(0xFFFFFFF8u, name), 0xFFFFFFF8u, name)},
    };
    for (const auto& c : cases) {
        writeFile("koru_pc_name", c.bytes);
        EXPECT_EQ(call("Hub_LoadPcName"), "rtype=obj&result=0&pcName=") << c.what;
    }
    fs::remove(folder_ / "koru_pc_name");
    EXPECT_EQ(call("Hub_LoadPcName"), "rtype=obj&result=0&pcName=") << "missing";
    // Bytes past the text are ignored.
    std::vector<uint8_t> longer = image(good, 3, name);
    // The stored length is still 3 and the check covers only that much text, so the extra byte
    // changes neither.
    longer.push_back('!');
    writeFile("koru_pc_name", longer);
    EXPECT_EQ(call("Hub_LoadPcName"), "rtype=obj&result=1&pcName=Den");
}

TEST_F(OnlineNatives, ADirectoryOfOddLengthDropsItsLastItem) {
    // The saved text alternates name and address, so "a,b,c" gives the pair a and b, and c has no
    // partner. The length and check are correct here; only the number of items is odd.
    writeFile("koru_multiplayer", image(crcOf(5, "a,b,c"), 5, "a,b,c"));
    const std::string reply = call("DirectIP_LoadDirectory");
    EXPECT_NE(reply.find("names0=a&ips0=b&num=1&result=1"), std::string::npos) << reply;
    fs::remove(folder_ / "koru_multiplayer");
    EXPECT_EQ(call("DirectIP_LoadDirectory"), "rtype=obj&num=0&result=0");
}

TEST_F(OnlineNatives, OutsideANetworkGameTheSessionAnswersAreLocal) {
    // The order matters: each request that sets something comes before those that read it back, as
    // with the invite flag and then the league 13 and team 5.
    const std::pair<std::string, std::string> cases[] = {
        {"GuiGetNumberOfMachines", "1"},
        {"GuiIsLocalMachineTheHost", "1"}, // a machine alone is its own host
        {"GuiOnlineGameStarted", "0"},
        {"GuiGetOnlineState", "rtype=obj&pconline=0&pclangame=0&pcdirectip=0&ps2online=0"
                              "&xboxonline=0&online=0&test=0&host=1&control=1"},
        {"GuiCheckOnlineControllerUnplugging", ""},
        {"MainMenu_LaunchQvso", "0"},
        {"GuiGetInQvsoFe", "0"},
        {"GuiSetIsCrossGameInvite?on=1", ""},
        {"GuiGetIsCrossGameInvite", "1"},
        {"GuiSetLeagueAndTeamAndLanguageFromParams?l=13&t=5&lang=fre", ""},
        {"GuiGetLeagueFromParams", "13"},
        {"GuiGetTeamFromParams", "5"},
    };
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(call(request), reply) << request;
}

TEST_F(OnlineNatives, BlameGoesToThisMachineOrTheOther) {
    // The fixture does not reset this report, so the test does so itself at both ends.
    DisconnectReport_reset();
    call("GuiBlameOtherPlayerForDisconnection");
    EXPECT_EQ(DisconnectReport_get().blame[0], 0);
    EXPECT_EQ(DisconnectReport_get().blame[1], 1);
    call("GuiBlameYourselfForDisconnection");
    // Only this machine's entry is checked after the second call; whether the other machine's
    // earlier blame remains is not tested.
    EXPECT_EQ(DisconnectReport_get().blame[0], 1);
    DisconnectReport_reset();
}

TEST_F(OnlineNatives, OptionsValuesListTheIntOptionsByName) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    // Of the three settings only this one is listed: NAME is under OPTIONS but holds a string, and
    // OTHER is an int outside it. The reply drops the "OPTIONS/" prefix.
    db.SetInt("OPTIONS/CAMERA", 3);
    db.SetString("OPTIONS/NAME", "x");
    db.SetInt("OTHER", 1);
    EXPECT_EQ(call("GuiGetOptionsValues"), "rtype=obj&CAMERA=3");
}

TEST_F(OnlineNatives, CameraSlidersGiveLevelsAndOnlyTheMenuMachineMovesThem) {
    ASSERT_TRUE(CAMERA_create());
    // The levels are about a tenth of the slider and are not cut down: 99 gives 10 and 9 gives 1,
    // where plain integer division would give 9 and 0.
    call("GuiSetCamera?s=1&h=99&z=9");
    EXPECT_EQ(CAMERA_getHeight(), 10);
    EXPECT_EQ(CAMERA_getZoom(), 1);
    // In online play a machine without the menus' control changes nothing.
    SettingsDatabase::Instance().SetInt("IS_ONLINE_FLOW", 1);
    // Gives the menus to machine 1, which is not this one, so the next request must leave the
    // height at 10.
    INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, 1);
    call("GuiSetCamera?s=1&h=40&z=40");
    EXPECT_EQ(CAMERA_getHeight(), 10);
    // With control back at machine 0, the very request just ignored now works and 40 gives level
    // 4, so it was the control and not the values that blocked it.
    INPUTSYS_command(INPUTCMD_SET_UI_MACHINE, 0);
    call("GuiSetCamera?s=1&h=40&z=40");
    EXPECT_EQ(CAMERA_getHeight(), 4);
    // The camera was created by this test and the fixture does not destroy it.
    CAMERA_destroy();
}

TEST(LobbyTeamList, TeamsAreInUtf16CodeOrder) {
    // Each entry is the number, a comma and the name, with semicolons only between entries.
    // Capitals have lower codes than small letters, so "Bb" comes before "aa".
    EXPECT_EQ(ONLINE_formatTeamList({{1, u"Bb"}, {2, u"Aa"}, {3, u"aa"}}), u"2,Aa;1,Bb;3,aa");
    // Enough teams for the partitioning sort, with a name beyond the basic plane.
    std::vector<OnlineTeamItem> many;
    const char16_t* names[] = {u"Zeta",  u"\u00c9lan", u"alpha", u"Beta", u"\U0001F600x", u"Gamma",
                               u"delta", u"Alpha",     u"Omega", u"eta",  u"Beta2"};
    for (int i = 0; i < 11; ++i)
        many.push_back({i, names[i]});
    EXPECT_EQ(ONLINE_formatTeamList(many),
              u"7,Alpha;3,Beta;10,Beta2;5,Gamma;8,Omega;0,Zeta;2,alpha;6,delta;9,eta;1,\u00c9lan;"
              u"4,\U0001F600x");
}

} // namespace
