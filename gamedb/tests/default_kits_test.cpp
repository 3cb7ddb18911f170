// The default world's kits as a viewer tells them apart: the visitors' change kit stands out
// from any home kit, the referee's black from every team's shirts, the goalkeepers' from the
// outfield kits, and the names and numbers from the shirt they are written on.
#include "gamedb/db_database.h"
#include "platform/file_device.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace default_kits_test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};
// How far apart two colours look: distance in RGB with the channels weighted as the eye does.
float apart(Rgb a, Rgb b) {
    // The weights add up to 1, so black against white comes to 255. Full green against black gives
    // about 196 and full blue only about 85, so two shirts that differ in blue alone can never
    // reach the 90 the test asks for.
    const float dr = float(a.r - b.r), dg = float(a.g - b.g), db = float(a.b - b.b);
    return std::sqrt(0.3f * dr * dr + 0.59f * dg * dg + 0.11f * db * db);
}

// Colours are resolved from their ids to RGB while loading, so the test compares plain values and
// needs no open database.
struct Kit {
    Rgb shirt, shorts, lettering;
};

// SetUp builds the databases from the source data into a fresh temporary directory, copies the
// kits into kits_ and closes the database again. The test body works on that map alone.
class DefaultKits : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/default_kits_XXXXXX";
        // mkdtemp replaces the X's in place, which is why the template is a writable array and is
        // copied into root_ only afterwards.
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        ASSERT_TRUE(Tools::buildDatabases(PITCHSIDE_SOURCE_DIR "/data", root_.c_str()));
        ASSERT_EQ(FILESYS_start(8, 0, 0), 1);
        REDUX::Database koru((root_ + "/data/cmn/koru.db").c_str());
        ASSERT_TRUE(koru.Load(0, 0x80000, -1)) << DB::lastError();
        koru.getInterface()->makeCurrent();
        // Rows of teamkits hold colour ids, so the colour table has to be read first. An id
        // without a row there resolves to a zeroed Rgb, which is black.
        std::map<int, Rgb> colours;
        DB::Handle table = DB::tableHandle("coloridtorgb");
        DB::Handle desc = DB::tableDescriptorOf(table);
        DB::RowRanges rows = DB::RowRanges::fromTable(table);
        for (int i = 0; i < rows.count(); ++i) {
            // Columns are found by name in the current descriptor, so the order of the columns in
            // the table does not matter.
            const auto field = [&](const char* name) {
                return DB::readField(DB::Table::getFieldDescByName(desc, name), rows.rowAt(i));
            };
            colours[field("colorid")] = {field("red"), field("green"), field("blue")};
        }
        // Handle, descriptor and rows are replaced together, because a descriptor and its row
        // range belong to one table.
        table = DB::tableHandle("teamkits");
        desc = DB::tableDescriptorOf(table);
        rows = DB::RowRanges::fromTable(table);
        for (int i = 0; i < rows.count(); ++i) {
            const auto field = [&](const char* name) {
                return DB::readField(DB::Table::getFieldDescByName(desc, name), rows.rowAt(i));
            };
            kits_[{field("teamid"), field("kittype")}] = {colours[field("jerseycolor1")],
                                                          colours[field("shortcolor1")],
                                                          colours[field("numbercolor")]};
        }
        koru.Unload();
    }
    void TearDown() override {
        FILESYS_shutdown();
        ASSERT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
    }
    std::string root_;
    std::map<std::pair<int, int>, Kit> kits_; // by team (or kit id) and kit type
};

TEST_F(DefaultKits, EverySideIsToldApartFromItsOpponentsAndTheReferee) {
    std::vector<int> teams;
    // An id counts as a team when it has a kit of type 0; ids with only other types are left out.
    for (const auto& [key, kit] : kits_)
        if (key.second == 0) teams.push_back(key.first);
    ASSERT_GE(teams.size(), 16u);
    ASSERT_TRUE(kits_.count({6077, 5})) << "the default referee's kit";
    const Rgb referee = kits_[{6077, 5}].shirt;
    EXPECT_LT(referee.r + referee.g + referee.b, 120) << "the referee wears black";
    ASSERT_TRUE(kits_.count({0, 20})) << "the manager's suit";
    const Rgb suit = kits_[{0, 20}].shirt;
    EXPECT_LT(suit.r + suit.g + suit.b, 240) << "a dark suit";
    const Rgb genericKeeper = kits_[{5001, 2}].shirt;
    for (const int home : teams) {
        SCOPED_TRACE(testing::Message() << "team " << home);
        ASSERT_TRUE(kits_.count({home, 1})) << "an away kit";
        for (const int type : {0, 1}) {
            const Kit& kit = kits_[{home, type}];
            EXPECT_GT(apart(kit.lettering, kit.shirt), 90.0f) << "the number on kit " << type;
            EXPECT_GT(apart(kit.shirt, referee), 60.0f) << "kit " << type << " and the referee";
        }
        // A team without a kit of type 2 of its own uses the generic keeper's. The count comes
        // first because operator[] would insert an empty kit.
        const Rgb keeper = kits_.count({home, 2}) ? kits_[{home, 2}].shirt : genericKeeper;
        for (const int away : teams) {
            if (away != home) {
                // Both loops run over all teams, so each pair is checked twice, once with either
                // side at home.
                EXPECT_GT(apart(kits_[{home, 0}].shirt, kits_[{away, 1}].shirt), 90.0f)
                    << "at home to team " << away;
            }
            // This check is outside the condition above, so the keeper is also compared with his
            // own team's outfield kits.
            for (const int type : {0, 1})
                EXPECT_GT(apart(keeper, kits_[{away, type}].shirt), 60.0f)
                    << "the keeper and team " << away << "'s kit " << type;
        }
    }
}

} // namespace default_kits_test
