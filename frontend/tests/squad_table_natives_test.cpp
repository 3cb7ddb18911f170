// The squad screens' tables over the generated world: the squad table's columns and its rows in
// the text order of the position codes, and the date text of the coming match.
#include "frontend/native_table.h"
#include "frontend/natives/squad_table_natives.h"
#include "frontend/tests/default_databases.h"
#include "frontend/tests/reply_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace squad_table_test {

using frontend_test::replyValue;

std::string sqCall(const std::string& text) {
    return GUI::callNative(text.c_str()).c_str();
}

class SquadTables : public frontend_test::WorldTest {};

TEST_F(SquadTables, TheSquadIsListedInTheTextOrderOfItsPositions) {
    const std::string reply = sqCall("GuiGetSquadData?team=1");
    EXPECT_EQ(replyValue(reply, "numColumns"), "30");
    EXPECT_EQ(replyValue(reply, "colNames")
                  .rfind(" , ,%245553,%241192,%24827,%24829,Overall,"
                         "Acceleration,Aggression,",
                         0),
              0u)
        << replyValue(reply, "colNames");
    const int n = std::stoi(replyValue(reply, "numRows"));
    ASSERT_GT(n, 11);
    std::vector<std::string> codes;
    bool below10 = false, above9 = false;
    for (int r = 0; r < n; ++r) {
        const std::string row = std::to_string(r);
        const std::string position = replyValue(reply, "data_" + row + "_4");
        ASSERT_EQ(position.rfind("%246", 0), 0u) << position; // "$" + 600 + code
        const int code = std::stoi(position.substr(3)) - 600;
        codes.push_back(std::to_string(code));
        below10 = below10 || (code >= 2 && code <= 9);
        above9 = above9 || code >= 10;
        // Every row has its player's id, name, age and 24 attribute cells.
        EXPECT_NE(replyValue(reply, "cellid_" + row + "_0"), "?");
        EXPECT_NE(replyValue(reply, "data_" + row + "_5"), "?");
        EXPECT_NE(replyValue(reply, "data_" + row + "_29"), "?");
        EXPECT_EQ(replyValue(reply, "data_" + row + "_30"), "?");
    }
    ASSERT_TRUE(below10 && above9)
        << "the squad shows the text order only with codes on both sides";
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()))
        << "positions 0, 2 and 12 list as 0, 12, 2";
}

} // namespace squad_table_test
