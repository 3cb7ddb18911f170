// Caption tables: parsing the tab-separated text, defaults, and the caption in effect.
#include "sound/movie/captions.h"
#include "sound/movie/movie_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fills caption tables from tab-separated text or from default settings and checks the records
// that result. Each test gets a fresh table from the fixture, and the heap hooks go in before the
// test body runs. Text reaches the table through parse, and the tests read records back by index
// with RecordAt or by movie frame with CaptionAt.
class CaptionTableTest : public ::testing::Test {
  protected:
    void SetUp() override { AV_useHeapHooks(); }
    int parse(const std::string& text) { return table_.Parse(text.data(), int(text.size())); }
    AV::CaptionTable table_;
};

TEST_F(CaptionTableTest, RecordsFollowTheHeaderAndInheritEmptyCells) {
    // Three of the four data lines become records, yet Parse still reports the full text length.
    // The header has no Y column, and its justify_x in lower case is still matched.
    const std::string text = "FRAME\tNOTE\tSTRINGID\tjustify_x\tR\tX\r\n"
                             "0\tx\t7\tLeft\t300\t-5\r\n"
                             "25\t\t\tmiddle\t\tabc\n"
                             "40\t\t9\tTOP\t1\t\n"
                             "99\t\t10\tRIGHT\t2\t3";
    EXPECT_EQ(parse(text), int(text.size()));
    ASSERT_EQ(table_.Count(), 3) << "the last line has no line feed";
    const AV::Caption* a = table_.RecordAt(0);
    EXPECT_EQ(a->frame, 0);
    EXPECT_EQ(a->stringId, 7);
    EXPECT_EQ(a->justifyX, 3);
    EXPECT_EQ(a->r, 300 & 0xFF) << "colour cells are stored as bytes";
    EXPECT_EQ(a->x, -5);
    EXPECT_EQ(a->y, 350) << "a column the header lacks keeps its default";
    const AV::Caption* b = table_.RecordAt(1);
    EXPECT_EQ(b->frame, 25);
    EXPECT_EQ(b->stringId, 7) << "an empty cell keeps the previous value";
    EXPECT_EQ(b->justifyX, 3) << "an unknown word keeps the previous value";
    EXPECT_EQ(b->x, -5) << "a cell without digits keeps the previous value";
    EXPECT_EQ(table_.RecordAt(2)->justifyX, 1);
    EXPECT_EQ(table_.RecordAt(3), nullptr);
    EXPECT_EQ(table_.RecordAt(-1), nullptr);
}

TEST_F(CaptionTableTest, AnUnknownJustificationOnTheFirstRecordKeepsTheDefault) {
    // The first record has no earlier one to inherit from, so the unknown word leaves justifyX at
    // its default of 2.
    parse("JUSTIFY_X\tJUSTIFY_Y\nmiddle\tbottom\n");
    ASSERT_EQ(table_.Count(), 1);
    EXPECT_EQ(table_.RecordAt(0)->justifyX, 2);
    EXPECT_EQ(table_.RecordAt(0)->justifyY, 4);
}

TEST_F(CaptionTableTest, TextNamingNoColumnGivesAnEmptyTable) {
    parse("hello\tworld\n1\t2\n");
    EXPECT_EQ(table_.Count(), 0);
    EXPECT_EQ(table_.CaptionAt(5), nullptr);
}

TEST_F(CaptionTableTest, TheCaptionInEffectIsTheOneBeforeTheFirstNotEarlier) {
    // Frame 100 still gives string 1, because the record at 100 is the first not earlier and the
    // one before it is taken. At 101 no record qualifies, so the last applies; at 0 nothing comes
    // before the first record, which is used itself.
    parse("FRAME\tSTRINGID\n0\t1\n100\t2\n");
    struct Case {
        uint32_t frame;
        int stringId;
    } cases[] = {{0, 1}, {50, 1}, {100, 1}, {101, 2}, {100000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(table_.CaptionAt(c.frame)->stringId, c.stringId) << c.frame;
}

TEST_F(CaptionTableTest, DefaultsNumberTheStringsAndStartTheFirstAtFrameZero) {
    table_.BuildDefaults(3, 10, 20, 30, 40);
    ASSERT_EQ(table_.Count(), 3);
    // Records after the first carry frame -1 rather than a start frame.
    EXPECT_EQ(table_.RecordAt(0)->frame, 0);
    EXPECT_EQ(table_.RecordAt(1)->frame, -1);
    EXPECT_EQ(table_.RecordAt(2)->stringId, 2);
    EXPECT_EQ(table_.RecordAt(2)->height, 40);
    table_.Free();
    EXPECT_EQ(table_.Count(), 0);
}

} // namespace
