// The smaller front-end features over a small game database of their own: accomplishments are
// credited once, store items take the previous item's parameter text, trophies skip a repeated
// cup, the career test commands touch only the user's manager; the credits file is read as it
// stands; the hint texts of the loading screen stay inside their table.
#include "frontend/native_table.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "frontend/natives/pick_list_natives.h"
#include "frontend/natives/system_natives.h"
#include "gamedb/game_database.h"
#include "gamedb/language_services.h"
#include "gamedb/query.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "platform/tests/alert_capture.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/credits_writer.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Sends request strings to the front-end natives and checks the reply text, the settings they
// leave behind and the database rows they change. The fixture writes a small set of databases into
// a temporary directory, points DATA_ROOT at it and brings up memory, paths, file system, language
// and game database in that order; its teardown takes them down again. Settings are shared by the
// whole process, so they are reset around each use. The loading hint and name sort tests need no
// database and set up only memory and the state they touch.
std::string fmCall(const char* text) {
    return GUI::callNative(text).c_str();
}

// ASSERT_TRUE needs a void function and returns from this one only. After a failed write the
// caller carries on with the next file, though the test is already marked as failed.
void fmWriteDb(Tools::DbWriter& w, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string error;
    ASSERT_TRUE(w.write(path.c_str(), &error)) << error;
}

// Accomplishments "ACCOMP/A" (10 points) and "ACCOMP/B" (25); store items whose second and third
// rows take a parameter (the third repeats the second's with id 0); cups and leagues won; two
// managers, the user's first.
void fmWriteWorld(const std::string& root) {
    Tools::DbWriter main;
    auto& accomp = main.table("accomp").addInt("id").addString("varname").addString("movieclip");
    accomp.addString("frame").addString("message").addPacked("points", 0, 1000);
    accomp.addPacked("difficulty", 0, 9);
    // The message is a text reference with a dollar sign, which the reply must percent-encode:
    // "$900" comes back as "%24900".
    accomp.addRow()
        .set("id", 1)
        .setText("varname", "ACCOMP/A")
        .setText("movieclip", "clipA")
        .setText("frame", "f1")
        .setText("message", "$900")
        .set("points", 10)
        .set("difficulty", 1);
    accomp.addRow()
        .set("id", 2)
        .setText("varname", "ACCOMP/B")
        .setText("movieclip", "clipB")
        .setText("frame", "f2")
        .setText("message", "$901")
        .set("points", 25)
        .set("difficulty", 3);
    auto& store = main.table("store").addInt("id").addString("stringparam").addString("movieclip");
    store.addString("frame").addString("varname").addPacked("string", 0, 99999);
    store.addPacked("cost", 0, 10000);
    store.addRow().set("id", 1).set("string", 800).setText("varname", "UNLOCK/BALL").set("cost", 5);
    // String 801 is "Kit of {0}" and parameter 802 is "Rovers", so this item reads "Kit of
    // Rovers".
    store.addRow()
        .set("id", 2)
        .set("string", 801)
        .setText("stringparam", "802")
        .setText("varname", "UNLOCK/KIT1")
        .set("cost", 7);
    // Here "0" is not looked up as a text id. The parameter of the row before stays in force, so
    // row order matters.
    store.addRow()
        .set("id", 3)
        .set("string", 801)
        .setText("stringparam", "0")
        .setText("varname", "UNLOCK/KIT2")
        .set("cost", 9);
    auto& rtsg = main.table("rtsg").addInt("id").addPacked("asset_id", 0, 0xFFFFF);
    rtsg.addPacked("tournament_type", 0, 7);
    rtsg.addRow().set("id", 1).set("asset_id", 0).set("tournament_type", 1);
    // This row and the next share asset 14 and stand next to each other, so that one league win
    // could show up twice. Type 1 rows are matched with the WINLEAGUE settings, and the type 0 row
    // below with WINCUP.
    rtsg.addRow().set("id", 2).set("asset_id", 14).set("tournament_type", 1);
    rtsg.addRow().set("id", 3).set("asset_id", 14).set("tournament_type", 1);
    rtsg.addRow().set("id", 4).set("asset_id", 60).set("tournament_type", 0);
    auto& managers = main.table("team_manager").addInt("teamid").addFloat("upgrade_points");
    managers.addFloat("money_points").addPacked("prestige", 0, 100);
    // Neither manager sets money_points, which then reads back as 0.0, so the 1000 expected later
    // comes wholly from the money command.
    managers.addRow().set("teamid", 3).setFloat("upgrade_points", 5.5f).set("prestige", 10);
    managers.addRow().set("teamid", 8).setFloat("upgrade_points", 1.0f).set("prestige", 20);
    // Two tables joined by "pid", to sort by a name while the rows keep their shirts.
    auto& people = main.table("fmpeople").addInt("pid").addString("name");
    // The reference to the first table is still used after this second one is added, so the writer
    // must keep earlier table references valid.
    auto& shirts = main.table("fmshirts").addInt("pid").addPacked("shirt", 0, 99);
    const char* const names[] = {"delta", "Alpha", "echo", "charlie", "Bravo"};
    // Shirt numbers follow the pid: delta 10, Alpha 20, echo 30, charlie 40, Bravo 50. A name that
    // turns up with another number shows that a row was split.
    for (int i = 0; i < 5; ++i) {
        people.addRow().set("pid", i + 1).setText("name", names[i]);
        shirts.addRow().set("pid", i + 1).set("shirt", 10 * (i + 1));
    }
    fmWriteDb(main, root + "/data/cmn/koru.db");
    // Both databases hold one placeholder row, which none of these tests reads.
    for (const char* name : {"meta.db", "Story.db"}) {
        Tools::DbWriter w;
        w.table("unused").addInt("id").addRow().set("id", 1);
        fmWriteDb(w, root + "/data/cmn/" + name);
    }
    Tools::DbWriter language;
    auto& texts = language.table("language").addInt("textid").addString("string");
    // A league or cup name sits at the band's start plus ten times the asset id plus 2, so asset
    // 14 is at offset 142 and asset 60 at offset 602.
    const std::pair<int, const char*> rows[] = {
        {800, "Golden ball"},
        {801, "Kit of {0}"},
        {802, "Rovers"},
        {LANG_LEAGUE_BAND + 10 * 14 + 2, "Premier"},
        {LANG_LEAGUE_BAND + 10 * 60 + 2, "Cup of cups"},
    };
    for (const auto& [id, text] : rows)
        texts.addRow().set("textid", id).setText("string", text);
    fmWriteDb(language, root + "/data/cmn/fe/eng.db");
}

class FmWorld : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but TearDown still runs.
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/frontend_misc_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fmWriteWorld(root_);
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(16 << 20), 0);
        SettingsDatabase& s = SettingsDatabase::Instance();
        s.ResetForTests();
        // The root is set before the data paths are initialised, so that they are built on the
        // temporary directory.
        s.SetString("DATA_ROOT", root_.c_str());
        DATAPATH_reset();
        DATAPATH_init();
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        LANG_resetForTests();
        LanguageManager::setLanguage("eng");
        GAMEDB_enterFrontEndMode();
        LanguageManager::setLanguage("eng");
        // The tests use this interface without checking it for null, so set-up must stop here if
        // there is none.
        ASSERT_NE(GAMEDB_getInterface(), nullptr);
    }
    // The users go before what they use: the database closes before the file system and paths, and
    // memory is reset after all of them. The directory is deleted last, once nothing reads from
    // it.
    void TearDown() override {
        GAMEDB_shutdown();
        LANG_resetForTests();
        FILESYS_shutdown();
        DATAPATH_reset();
        SettingsDatabase::Instance().ResetForTests();
        MEM_reset();
        std::filesystem::remove_all(root_);
    }
    // The name is relative to the temporary root. Binary mode keeps the byte-order marks and line
    // ends under test exactly as given.
    void writeFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = std::filesystem::path(root_) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Reads the table directly instead of asking a native, so a command's effect is checked
    // independently. Anything but exactly one matching row gives -1, a value no test expects. The
    // query is released before the result is read, and the result only after the value has been
    // copied out.
    static float managerFloat(int teamId, const char* field) {
        DB::Query q = GAMEDB_getInterface()->table("team_manager");
        q.where(DB::FieldEquals("teamid", teamId));
        DB::ResultSet* rs = q.execute();
        q.release();
        const float v = rs && rs->count() == 1 ? rs->row(0).getFloat(field) : -1.0f;
        if (rs) rs->release();
        return v;
    }
    std::string root_;
};

TEST_F(FmWorld, AnAccomplishmentIsListedAndCreditedOnce) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    // No row of that name, the crawler running, or one already achieved: nothing changes.
    fmCall("GuiSetNewAccomplishment?v=ACCOMP/NONE");
    // An unknown name must not even create its setting, which is why existence is checked and not
    // just a zero value.
    EXPECT_FALSE(s.Exists("ACCOMP/NONE"));
    EXPECT_EQ(s.GetInt("GUI/NEW_ACCOMP"), 0);
    s.SetInt("ENABLE_FECRAWLER", 1);
    fmCall("GuiSetNewAccomplishment?v=ACCOMP/A");
    EXPECT_EQ(s.GetInt("ACCOMP/A"), 0);
    s.SetInt("ENABLE_FECRAWLER", 0);

    // An accomplishment's setting holds its state: 0 for not achieved, 1 for achieved but not yet
    // listed, 2 for listed. This call moves A from 0 to 1 and raises the new-accomplishment flag.
    fmCall("GuiSetNewAccomplishment?v=ACCOMP/A");
    EXPECT_EQ(s.GetInt("ACCOMP/A"), 1);
    EXPECT_EQ(s.GetInt("GUI/NEW_ACCOMP"), 1);
    s.SetInt("ACCOMP/B", 2); // listed before: not again
    s.SetInt("UNLOCK/STOREPOINTS", 4);
    EXPECT_EQ(fmCall("GuiGetAccomplishments"),
              "rtype=obj&movieclip0=clipA&frame0=f1&message0=%24900&difficulty0=1&points0=10"
              "&done0=1&arr_names=movieclip,frame,message,difficulty,points,done"
              "&arr_nelements=1,1,1,1,1,1");
    // 4 points plus A's 10 make 14. Had B been credited as well, its 25 would have made 39.
    EXPECT_EQ(s.GetInt("UNLOCK/STOREPOINTS"), 14);
    EXPECT_EQ(s.GetInt("ACCOMP/A"), 2);
    EXPECT_EQ(fmCall("GuiGetAccomplishments"), "") << "nothing new the second time";
    EXPECT_EQ(s.GetInt("UNLOCK/STOREPOINTS"), 14) << "credited once";
    fmCall("GuiSetNewAccomplishment?v=ACCOMP/A");
    EXPECT_EQ(s.GetInt("ACCOMP/A"), 2) << "states only move upward";
    fmCall("GuiClearNewAccomplishment");
    EXPECT_EQ(s.GetInt("GUI/NEW_ACCOMP"), 0);
}

TEST_F(FmWorld, StoreItemsTakeThePreviousParameterAndTrophiesSkipARepeatedAsset) {
    SettingsDatabase& s = SettingsDatabase::Instance();
    s.SetInt("UNLOCK/KIT1", 1);
    s.SetInt("UNLOCK/STOREPOINTS", 33);
    // The unlocked value comes from the setting named by the row's varname, so only KIT1 shows 1.
    // Empty movieclip and frame fields are still sent, which keeps every array at three elements.
    EXPECT_EQ(fmCall("GuiGetStoreItems"),
              "rtype=obj&string0=Golden ball&movieclip0=&frame0=&cost0=5&varName0=UNLOCK/BALL"
              "&unlocked0=0&string1=Kit of Rovers&movieclip1=&frame1=&cost1=7"
              "&varName1=UNLOCK/KIT1&unlocked1=1&string2=Kit of Rovers&movieclip2=&frame2="
              "&cost2=9&varName2=UNLOCK/KIT2&unlocked2=0&myKoruPoints=33"
              "&arr_names=string,movieclip,frame,cost,varName,unlocked"
              "&arr_nelements=3,3,3,3,3,3");

    s.SetInt("ACCOMP/WINLEAGUE14", 2004);
    s.SetInt("ACCOMP/WINCUP60", 2006);
    s.SetInt("ACCOMP/WINLEAGUE60", 1999); // the wrong family for a cup
    // The setting's value is shown as the year. Four rows give two trophies: asset 14 appears once
    // despite its two rows, and asset 60 takes 2006 from the cup setting, not 1999.
    EXPECT_EQ(fmCall("GuiGetTrophies"),
              "rtype=obj&id0=14&year0=2004&string0=Premier&id1=60&year1=2006"
              "&string1=Cup of cups&arr_names=id,year,string&arr_nelements=2,2,2");
}

TEST_F(FmWorld, CareerTestCommandsChangeOnlyTheUsersManager) {
    fmCall("GuiCareerCheatUpgrade");
    fmCall("GuiCareerCheatUpgrade");
    fmCall("GuiCareerCheatMoney");
    fmCall("GuiCareerCheatPrestige?p=77");
    // The user's manager is the first in key order even after his row has changed.
    EXPECT_FLOAT_EQ(managerFloat(3, "upgrade_points"), 205.5f);
    EXPECT_FLOAT_EQ(managerFloat(3, "money_points"), 1000.0f);
    EXPECT_FLOAT_EQ(managerFloat(3, "prestige"), 77.0f);
    EXPECT_FLOAT_EQ(managerFloat(8, "upgrade_points"), 1.0f) << "another club's manager";
    EXPECT_FLOAT_EQ(managerFloat(8, "money_points"), 0.0f);
    EXPECT_FLOAT_EQ(managerFloat(8, "prestige"), 20.0f);
}

TEST_F(FmWorld, SortingRowsByANameMovesEachRowWhole) {
    for (int direction : {1, -1}) {
        // A new query for each direction makes the second sort start from the stored order and not
        // from the first sort's result.
        GuiQueryRows rows(GAMEDB_getInterface(), "fmpeople");
        rows.query().join("fmshirts");
        // The sort works in place on the result that rows.row() reads from, so the loop below sees
        // the new order.
        GUI::sortRowsByText(rows.result(), "name", direction);
        std::string order;
        for (int i = 0; i < rows.count(); ++i)
            order += std::string(rows.row(i).getString("name").c_str()) + ":" +
                     std::to_string(rows.row(i).getInt("shirt")) + " ";
        EXPECT_EQ(order, direction > 0 ? "Alpha:20 Bravo:50 charlie:40 delta:10 echo:30 "
                                       : "echo:30 delta:10 charlie:40 Bravo:50 Alpha:20 ");
    }
}

TEST_F(FmWorld, TheCreditsFileIsReadAsItStands) {
    // The ampersand inside a credit line has to stay encoded as %26, or it would end the value
    // early.
    const std::string body = "line0=Pitchside&line1=A %26 B&arr_names=line&arr_nelements=2";
    struct Case {
        const char* what;
        std::string file;
        std::string reply; // "" for none
    };
    // The reply is the file's text behind "rtype=obj&", less a leading byte-order mark and the
    // closing line end. The text itself is not parsed, as the single "x" shows.
    const Case cases[] = {
        {"written by the tool", Tools::creditsText({"Pitchside", "A & B"}), "rtype=obj&" + body},
        {"no byte-order mark", body + "\r\n", "rtype=obj&" + body},
        {"no closing line end", "\xEF\xBB\xBF" + body, "rtype=obj&" + body},
        {"a mark and nothing else", "\xEF\xBB\xBF\n", ""},
        {"one byte", "x", "rtype=obj&x"},
    };
    for (const Case& c : cases) {
        writeFile("data/gui/cred.txt", c.file);
        // Built anew for each case, so an alert from one case cannot satisfy the next.
        platform_test::AlertCapture alerts;
        EXPECT_EQ(fmCall("GuiGetCredits"), c.reply) << c.what;
        // The alert must appear exactly when there is no reply, so this also checks that good
        // files raise none.
        EXPECT_EQ(alerts.saw("data/gui/cred.txt is empty"), c.reply.empty()) << c.what;
    }
    // French reads its own file; a missing file is named.
    writeFile("data/gui/fcred.txt", Tools::creditsText({"Merci"}));
    LanguageManager::setLanguage("fre");
    EXPECT_STREQ(GUI_creditsFile(), "data/gui/fcred.txt");
    EXPECT_EQ(fmCall("GuiGetCredits"), "rtype=obj&line0=Merci&arr_names=line&arr_nelements=1");
    // The language is still French, so the next call looks for the file just removed. That must
    // give a different alert from the one for an empty file.
    std::filesystem::remove(std::filesystem::path(root_) / "data/gui/fcred.txt");
    platform_test::AlertCapture alerts;
    EXPECT_EQ(fmCall("GuiGetCredits"), "");
    EXPECT_TRUE(alerts.saw("data/gui/fcred.txt cannot be read"));
}

TEST(FmLoadingHints, TheHintTableIsBoundedAndTheNameIsAlways37) {
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(4 << 20), 0);
    // Valid indexes run from 0 to 14. A description is usually the title id plus one, as 11444 and
    // 11445 for index 12, but index 13 pairs 11448 with 11506.
    const std::pair<const char*, const char*> cases[] = {
        {"ScrollLoadingString?i=0", "rtype=obj&title=%2411420&desc=%2411421"},
        {"ScrollLoadingString?i=12", "rtype=obj&title=%2411444&desc=%2411445"},
        {"ScrollLoadingString?i=13", "rtype=obj&title=%2411448&desc=%2411506"},
        {"ScrollLoadingString?i=14", "rtype=obj&title=%2411452&desc=%2411453"},
        {"ScrollLoadingString?i=15", ""},
        {"ScrollLoadingString?i=-1", ""},
        {"ScrollLoadingString?i=2147483647", ""},
    };
    for (const auto& [request, reply] : cases)
        EXPECT_EQ(fmCall(request), reply) << request;
    // The random hint's last entry is another text, with its own description.
    EXPECT_EQ(GUI_loadingHintId(14, true), 11272);
    // Not the id plus one: 11272 shares description 11453 with title 11452, which a plain request
    // gives for index 14.
    EXPECT_EQ(GUI_loadingHintDescriptionId(11272), 11453);
    EXPECT_EQ(GUI_loadingHintDescriptionId(11446), 11506);

    SettingsDatabase& s = SettingsDatabase::Instance();
    s.ResetForTests();
    // The setting asks for screen 12, yet the name below is load37 and load12 is not accepted as a
    // loading screen name.
    s.SetInt("LOADING_SCREEN", 12);
    char name[32];
    GUI_loadingScreenName(name, sizeof name);
    EXPECT_STREQ(name, "loading/load37");
    EXPECT_TRUE(GUI_isLoadingScreenName("loading/load37"));
    EXPECT_FALSE(GUI_isLoadingScreenName("loading/load12"));
    s.ResetForTests();
    MEM_reset();
}

// Pick lists: eight items or fewer are sorted by selection alone, which never moves an item past
// an equal one; from nine a partition step comes first and equal items change places.
TEST(FmNameSort, NineItemsPartitionFirstAndEightGoStraightToSelection) {
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(4 << 20), 0);
    LANG_resetForTests();
    // Each item's id is its insertion position, so the returned ids show how the sort moved the
    // items. The list is gone when the lambda returns, before memory is reset at the end of the
    // test.
    const auto idsAfterSort = [](int count, int direction, bool equalNames) {
        GuiNameIdVector items;
        // The generated names are all different, because 101 is prime and i stays below it: 1000,
        // 1037, 1074, 1010 and so on. All have four digits, so text order is also number order.
        for (int i = 0; i < count; ++i)
            items.PushBack(
                SYSTEM::STRING(equalNames ? "same" : std::to_string(1000 + (i * 37) % 101).c_str()),
                i);
        items.SortByName(direction);
        std::vector<int> ids;
        for (int i = 0; i < items.Count(); ++i)
            ids.push_back(items[i].id);
        return ids;
    };
    EXPECT_EQ(idsAfterSort(8, 1, true), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Only a change of order is checked, not which order results, since equal items have no set
    // order from nine upwards.
    EXPECT_NE(idsAfterSort(9, 1, true), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(idsAfterSort(0, 1, true).empty());
    EXPECT_EQ(idsAfterSort(1, -1, true), (std::vector<int>{0}));
    // Different names: descending is ascending reversed, at every size round the threshold.
    for (int count : {2, 7, 8, 9, 10, 31}) {
        std::vector<int> up = idsAfterSort(count, 1, false);
        const std::vector<int> down = idsAfterSort(count, -1, false);
        std::reverse(up.begin(), up.end());
        EXPECT_EQ(up, down) << count << " items";
    }
    LANG_resetForTests();
    MEM_reset();
}

} // namespace
