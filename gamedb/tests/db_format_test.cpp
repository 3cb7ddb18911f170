// Record database files written by the tools' writer, read back through the engine.
#include "gamedb/db_engine.h"
#include "gamedb/db_format.h"
#include "tools/lib/db_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace db_format_test {

// An engine over an image held in memory, whole.
struct Loaded {
    std::vector<uint8_t> image;
    std::vector<uint8_t> buffer;
    DB::MemoryReader reader{nullptr, 0};
    DB::Interface* db = nullptr;

    explicit Loaded(const Tools::DbWriter& writer, uint32_t bufferSize = 0, uint32_t page = 256) {
        std::string error;
        EXPECT_TRUE(writer.build(&image, &error)) << error;
        char reason[200];
        EXPECT_TRUE(DB::validateImage(image.data(), uint32_t(image.size()), reason, sizeof reason))
            << reason;
        reader = DB::MemoryReader(image.data(), uint32_t(image.size()));
        buffer.resize(bufferSize ? bufferSize : image.size());
        db = DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(),
                                   uint32_t(buffer.size()), page);
    }
    ~Loaded() { db->release(); }
};

int32_t fieldOf(const char* table, int row, const char* field) {
    DB::Handle t = DB::tableHandle(table);
    DB::FieldDesc d = DB::Table::getFieldDescByName(DB::tableDescriptorOf(t), field);
    return DB::readField(d, DB::rowHandle(t, row));
}

TEST(DbFormat, NameHashFollowsItsDefinition) {
    // Empty name: seed mod m.
    EXPECT_EQ(DB::nameHash("", 0, 1000, 7), 1000u % 7);
    // "a": h = seed + 128 * 97, then h * 1000003 ^ 97, then ^ 1.
    uint32_t h = 5u + 128u * 97u;
    h = (h * 1000003u) ^ 97u;
    h ^= 1u;
    EXPECT_EQ(DB::nameHash("a", 1, 5, 1000), h % 1000);
    // Bytes above 0x7F are sign-extended.
    uint32_t s = 0u + 128u * uint32_t(-23);
    s = (s * 1000003u) ^ uint32_t(-23);
    s ^= 1u;
    EXPECT_EQ(DB::nameHash("\xE9", 1, 0, 4093), s % 4093);
}

TEST(DbFormat, PackedWidths) {
    struct Case {
        int32_t diff;
        int width;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {255, 8}, {256, 9}, {-1, 32}, {0x7FFFFFFF, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(DB::packedWidth(c.diff), c.width) << c.diff;
}

// Bits at any offset and width: a row of packed fields of chosen widths, written by the tools'
// writer (with its own bit packer) and read back through the engine.
TEST(DbFormat, PackedFieldsRoundTripAtEveryOffset) {
    Tools::DbWriter writer;
    auto& t = writer.table("bits");
    t.addInt("id").addString("label");
    // Widths 1, 1, 3 (bit 2), 7 (bit 5, spans two bytes), 17 (bit 12), 1-bit constant,
    // signed ranges, and a 31-bit field. Widths sum to 1+1+3+7+17+1+9+31+... see below.
    struct Spec {
        const char* name;
        int32_t minimum, maximum;
        int32_t value;
    } specs[] = {
        {"flag", -1, 0, -1},        {"flag2", -1, 0, 0},
        {"three", 0, 7, 5},         {"seven", -40, 87, -39},
        {"wide", 0, 100000, 99999}, {"same", 42, 42, 42},
        {"nine", -256, 255, -256},  {"full31", 0, 0x7FFFFFFF, 0x5A5A5A5A},
    };
    for (const Spec& s : specs)
        t.addPacked(s.name, s.minimum, s.maximum);
    for (int id = 0; id < 3; ++id) {
        auto& row = t.addRow().set("id", id).setText("label", id == 1 ? "" : "x");
        for (const Spec& s : specs)
            row.set(s.name, id == 2 ? s.maximum : s.value);
    }
    Loaded db(writer);
    DB::Handle desc = DB::tableDescriptor("bits");
    int bit = 0;
    for (const Spec& s : specs) {
        DB::FieldDesc d = DB::Table::getFieldDescByName(desc, s.name);
        ASSERT_EQ(d.kind, DB::FIELD_PACKED) << s.name;
        int width = DB::packedWidth(s.maximum - s.minimum);
        EXPECT_EQ(d.byteOffset, 8 + bit / 8) << s.name;
        EXPECT_EQ(d.bitOffset, bit % 8) << s.name;
        EXPECT_EQ(d.width, width) << s.name;
        EXPECT_EQ(fieldOf("bits", 0, s.name), s.value) << s.name;
        EXPECT_EQ(fieldOf("bits", 2, s.name), s.maximum) << s.name;
        bit += width;
    }
    EXPECT_EQ(DB::Table::fieldCount(desc), 10);
    EXPECT_EQ(DB::Table::keyCount(desc), 1);
    DB::FieldName text;
    ASSERT_TRUE(DB::readStringRecord(fieldOf("bits", 0, "label"), &text));
    EXPECT_STREQ(text.c_str(), "x");
    ASSERT_TRUE(DB::readStringRecord(fieldOf("bits", 1, "label"), &text));
    EXPECT_TRUE(text.empty());
}

// The bit rule itself on hand-made bytes: a 3-bit field at offset 6 and a 17-bit field at
// offset 7, read and written without touching the neighbouring bits.
TEST(DbFormat, FieldsSpanningBytes) {
    uint8_t bytes[4] = {0x02, 0x80, 0x00, 0x00}; // bits 6-8: 1,0,1 -> 5
    DB::FieldDesc three{0, 6, 3, 10, 17, DB::FIELD_PACKED};
    EXPECT_EQ(DB::decodeField(bytes, three), 15);
    uint8_t wide[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    DB::FieldDesc seventeen{0, 7, 17, 0, 131071, DB::FIELD_PACKED};
    EXPECT_EQ(seventeen.byteSpan(), 3);
    DB::encodeField(wide, seventeen, 0);
    EXPECT_EQ(wide[0], 0xFE); // bit 7 of byte 0 is the field's top bit
    EXPECT_EQ(wide[1], 0x00);
    EXPECT_EQ(wide[2], 0x00); // byte 2 holds the field's last eight bits (7 + 17 = 24)
    EXPECT_EQ(wide[3], 0xFF);
    DB::encodeField(wide, seventeen, 0x1ABCD);
    EXPECT_EQ(DB::decodeField(wide, seventeen), 0x1ABCD);
    // Values outside the range are clamped.
    DB::encodeField(bytes, three, 99);
    EXPECT_EQ(DB::decodeField(bytes, three), 17);
    DB::encodeField(bytes, three, -5);
    EXPECT_EQ(DB::decodeField(bytes, three), 10);
    EXPECT_EQ(bytes[0] & 0xFC, 0); // neighbours untouched
}

TEST(DbFormat, NamesAreFoundExactlyAndUnknownNamesAreAbsent) {
    Tools::DbWriter writer;
    for (const char* name : {"teams", "players", "leagues", "abc"}) {
        auto& t = writer.table(name);
        t.addInt("abc").addFloat("abcd").addString("name");
        t.addRow().set("abc", 1).setFloat("abcd", 2.5f).setText("name", name);
    }
    writer.table("empty").addInt("id");
    Loaded db(writer);
    EXPECT_EQ(DB::tableCount(), 5);
    for (const char* name : {"teams", "players", "leagues", "abc", "empty"})
        EXPECT_GE(DB::tablePosition(name), 0) << name;
    // Unknown table names are refused, whatever slot their hash lands on.
    for (const char* name : {"team", "teamss", "", "Teams", "stadiums", "x", "playerz"}) {
        EXPECT_EQ(DB::tablePosition(name), -1) << name;
        EXPECT_EQ(DB::tableHandle(name), DB::NO_ROW) << name;
    }
    DB::Handle desc = DB::tableDescriptor("players");
    EXPECT_EQ(DB::Table::findField(desc, "abc"), 0);
    EXPECT_EQ(DB::Table::findField(desc, "abcd"), 1);
    EXPECT_EQ(DB::Table::getFieldKind(desc, "abcd"), DB::FIELD_FLOAT);
    EXPECT_EQ(DB::Table::getFieldKind(desc, "ab"), DB::FIELD_ABSENT);
    EXPECT_EQ(DB::Table::getFieldKind(desc, "abcde"), DB::FIELD_ABSENT);
    DB::FieldDesc absent = DB::Table::getFieldDescByName(desc, "nope");
    EXPECT_EQ(absent.byteOffset, -1);
    EXPECT_EQ(absent.kind, DB::FIELD_ABSENT);
    float f;
    int32_t bits = fieldOf("players", 0, "abcd");
    std::memcpy(&f, &bits, 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(DB::tableRowCount(DB::tableHandle("empty")), 0);
    EXPECT_STREQ(DB::tableNameAt(DB::tablePosition("leagues")).c_str(), "leagues");
}

// The three leading words are only the project's own stamp: a file whose words hold anything
// else is read by its structure, its table count found from the directory itself.
TEST(DbFormat, FilesWithoutTheMagicAreReadByTheirStructure) {
    Tools::DbWriter writer;
    for (const char* name : {"teams", "players", "leagues"})
        writer.table(name).addInt("id").addRow().set("id", 3);
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(writer.build(&image, &error)) << error;
    const uint32_t words[][3] = {{0, 0, 0}, {0xDEADBEEF, 99, 0x7FFFFFFF}, {1, 2, 1}};
    for (const auto& w : words) {
        std::vector<uint8_t> copy(image);
        for (int i = 0; i < 3; ++i)
            DB::storeU32(copy.data() + 4 * i, w[i]);
        char reason[200];
        uint32_t tables = 0;
        ASSERT_TRUE(
            DB::validateImage(copy.data(), uint32_t(copy.size()), reason, sizeof reason, &tables))
            << reason;
        EXPECT_EQ(tables, 3u);
        DB::MemoryReader reader(copy.data(), uint32_t(copy.size()));
        std::vector<uint8_t> buffer(copy.size());
        DB::Interface* db = DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(),
                                                  uint32_t(buffer.size()), 256);
        db->setTableCount(int(tables));
        EXPECT_EQ(DB::tableCount(), 3);
        EXPECT_EQ(fieldOf("leagues", 0, "id"), 3);
        db->release();
    }
}

// Bad files: every one is refused with a reason, never read out of bounds (AddressSanitizer
// watches the exact-size copies).
TEST(DbFormat, BadImagesAreRefused) {
    Tools::DbWriter writer;
    auto& t = writer.table("teams");
    t.addInt("teamid").addString("teamname").addPacked("rating", 0, 99);
    t.addRow().set("teamid", 1).setText("teamname", "Alpha").set("rating", 50);
    t.addRow().set("teamid", 2).setText("teamname", "Beta").set("rating", 60);
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(writer.build(&good, &error)) << error;
    char reason[200];
    ASSERT_TRUE(DB::validateImage(good.data(), uint32_t(good.size()), reason, sizeof reason));

    uint32_t table = DB::loadU32(good.data() + DB::DIR_TABLES);
    uint32_t desc = DB::loadU32(good.data() + table + DB::TABLE_DESCRIPTOR);
    uint32_t rowSize = DB::loadU32(good.data() + desc + DB::DESC_ROW_SIZE);
    uint32_t row1 = table + DB::TABLE_ROWS + rowSize;
    uint32_t nameString = DB::loadU32(good.data() + row1 + 4);
    uint32_t huge = uint32_t(good.size()) + 100;
    struct Case {
        const char* what;
        size_t truncate; // 0: keep the size
        uint32_t at;
        uint32_t value;
        bool patch16;
    } cases[] = {
        {"truncated to the directory", 12, 0, 0, false},
        {"truncated in the last table", good.size() - 3, 0, 0, false},
        {"no magic and no table at the first handle", 0, DB::DIR_MAGIC, 0, false},
        {"bad version", 0, DB::DIR_VERSION, 99, false},
        {"table count beyond the file", 0, DB::DIR_TABLE_COUNT, 0x10000000, false},
        {"directory entry outside", 0, DB::DIR_TABLES, huge, false},
        {"name table outside", 0, DB::DIR_NAME_TABLE, huge, false},
        {"descriptor outside", 0, table + DB::TABLE_DESCRIPTOR, huge, false},
        {"row count too large", 0, table + DB::TABLE_ROW_COUNT, 1000000, false},
        {"negative row count", 0, table + DB::TABLE_ROW_COUNT, 0xFFFFFFFF, false},
        {"field names outside", 0, desc + DB::DESC_FIELD_NAMES, huge, false},
        {"field count huge", 0, desc + DB::DESC_NSTRING, 0x7FFFFFFF, false},
        {"row size too small", 0, desc + DB::DESC_ROW_SIZE, 4, false},
        {"packed range reversed", 0, desc + DB::DESC_RANGES, 100, false},
        {"string field outside", 0, row1 + 4, huge, false},
        {"string running past the end", 0, nameString, 0xFFFF, true},
        {"rows out of key order", 0, row1, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad(good);
        if (c.at == DB::DIR_MAGIC && !c.truncate) DB::storeU32(bad.data() + DB::DIR_TABLES, huge);
        if (c.truncate)
            bad.resize(c.truncate);
        else if (c.patch16) {
            bad[c.at] = uint8_t(c.value);
            bad[c.at + 1] = uint8_t(c.value >> 8);
        } else
            DB::storeU32(bad.data() + c.at, c.value);
        // An exact-size heap copy, so a read past its end is caught.
        std::vector<uint8_t> exact(bad.begin(), bad.end());
        reason[0] = 0;
        EXPECT_FALSE(DB::validateImage(exact.data(), uint32_t(exact.size()), reason, sizeof reason))
            << c.what;
        EXPECT_NE(reason[0], 0) << c.what;
    }
}

// Handles outside the file read as failures even when a caller asks for them directly.
TEST(DbFormat, EngineReadsAreBoundsChecked) {
    Tools::DbWriter writer;
    writer.table("t").addInt("id").addRow().set("id", 7);
    Loaded db(writer);
    EXPECT_EQ(fieldOf("t", 0, "id"), 7);
    bool ok = true;
    DB::getCurrent()->readWord(int32_t(db.image.size()) - 2, &ok);
    EXPECT_FALSE(ok);
    ok = true;
    DB::getCurrent()->readWord(0x3000000, &ok);
    EXPECT_FALSE(ok);
    ok = true;
    DB::getCurrent()->readWord(int32_t(0x04000010), &ok); // a cached-table handle with no table
    EXPECT_FALSE(ok);
    DB::FieldName text;
    EXPECT_FALSE(DB::readStringRecord(int32_t(db.image.size()) - 1, &text));
    EXPECT_EQ(fieldOf("t", 0, "id"), 7);
}

} // namespace db_format_test
