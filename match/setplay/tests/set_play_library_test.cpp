/*
 * Checks how set plays are read back from a library that the tests write themselves. The writer
 * tools encode small plays into an index and an archive held in memory, setLibrary installs both,
 * and lookupPlay then finds a play by a code of type and number together with a zone. A good
 * lookup is checked field by field through the tree it returns, a bad one by its null result and,
 * in most cases, the last read error. The installed library and the current play are static state
 * shared by the tests, so the fixture resets them after each one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "match/setplay/set_play_library.h"
#include "platform/big_archive.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/packer.h"
#include "tools/lib/setplay_writer.h"

namespace {

using AI::SetPlay;
using AI::SetPlayLibrary;
using Tools::FksPlay;

// A small play: a kick group of one, and one runner of three waypoints (hold -1).
FksPlay smallPlay(int kind, int zone, float originX) {
    // The braced participants read side, ability, order, hold index, waypoints, and a waypoint
    // reads x, z, tag, speed, wait. The originX argument goes into the kick group only, so a test
    // can tell from it which of several plays it was given.
    FksPlay p;
    p.kind = kind;
    p.zone = zone;
    p.reservedA = 7;
    Tools::FksGroup kick;
    kick.kind = 2;
    kick.originX = originX;
    kick.originZ = 100.0f;
    kick.participants.push_back({0, 0, 0, -1, {{1.0f, 2.0f, 9, 1.5f, 0}}});
    Tools::FksGroup run;
    run.kind = 3;
    run.mirrored = 1;
    run.angle = 0.25f;
    run.participants.push_back(
        {1, 3, 4, -1, {{0, 0, 0, 2, 0}, {10, 0, 0, 2, 30}, {20, 5, 0, 0, 0}}});
    p.groups = {kick, run};
    return p;
}

struct Library {
    std::vector<uint8_t> index, archive;
    // ASSERT_TRUE needs a void function and returns from load() alone: after a refused library the
    // calling test still runs on.
    void load() {
        ASSERT_TRUE(
            SetPlayLibrary::setLibrary(index.data(), index.size(), archive.data(), archive.size()));
    }
};

Library build(const std::vector<Tools::SetPlayEntry>& entries) {
    Library lib;
    std::string error;
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value; on
    // failure the caller still gets a Library.
    EXPECT_TRUE(Tools::buildSetPlayLibrary(entries, &lib.index, &lib.archive, &error)) << error;
    return lib;
}

// An archive whose members are laid as given (packed or not), with its index.
Library buildRaw(const std::vector<Tools::SetPlayIndexRow>& rows,
                 const std::vector<std::vector<uint8_t>>& members) {
    Library lib;
    lib.index = Tools::buildSetPlayIndex(rows);
    std::vector<Tools::BigMember> big;
    // The two lists run in parallel, so members must be at least as long as rows. The name is
    // derived from the row, which is how a lookup of that row finds the member.
    for (size_t i = 0; i < rows.size(); ++i)
        big.push_back({Tools::setPlayMemberName(rows[i]), members[i]});
    std::string error;
    EXPECT_TRUE(Tools::buildBigArchive(big, Tools::BigWriteOptions{}, &lib.archive, &error));
    return lib;
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& stream) {
    return Tools::packData(stream.data(), stream.size());
}

class SetPlayLibraryTest : public ::testing::Test {
  protected:
    void TearDown() override { SetPlayLibrary::reset(); }
};

TEST_F(SetPlayLibraryTest, ReadsThePlayOfTheMatchingRowAndZone) {
    // A key reads type, number, zone. The three type 2 rows differ from each other in number, zone
    // or both, and each play carries its own originX.
    Library lib = build({{{2, 4, 3}, smallPlay(2, 3, 30.0f)},
                         {{2, 5, 5}, smallPlay(2, 5, 50.0f)},
                         {{2, 4, 5}, smallPlay(2, 5, 45.0f)},
                         {{0, 0, 0}, smallPlay(0, 0, 1.0f)}});
    lib.load();
    EXPECT_EQ(SetPlayLibrary::firstRow(0), 0); // rows are grouped by type by the writer
    EXPECT_EQ(SetPlayLibrary::firstRow(1), -1);
    char name[AI::SETPLAY_MEMBER_NAME_CHARS];
    // The type 0 row goes first although it was listed last, so row 1 is {2, 4, 3}. Its name has
    // the zone after the L and the number after the I.
    SetPlayLibrary::memberName(1, name);
    EXPECT_STREQ(name, "IFKL3I4.FKS");

    // Rows of the right type but another zone are skipped.
    SetPlay* play = SetPlayLibrary::lookupPlay(2 * 65536 + 4, 5);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->kind, 2);
    EXPECT_EQ(play->zone, 5);
    EXPECT_EQ(play->reservedA, 7);
    ASSERT_EQ(play->groupCount, 2);
    const AI::SetPlayGroup* kick = play->group(0);
    EXPECT_EQ(kick->kind, 2);
    EXPECT_FLOAT_EQ(kick->originX, 45.0f);
    EXPECT_FLOAT_EQ(kick->originZ, 100.0f);
    const AI::SetPlayGroup* run = play->group(1);
    EXPECT_EQ(run->mirrored, 1);
    EXPECT_FLOAT_EQ(run->angle, 0.25f);
    const AI::SetPlayParticipant* runner = play->participant(run, 0);
    EXPECT_EQ(runner->side, 1);
    EXPECT_EQ(runner->ability, 3);
    EXPECT_EQ(runner->order, 4);
    EXPECT_EQ(runner->waypointCount, 3);
    EXPECT_EQ(runner->holdIndex, -1); // kept as stored; the runner reads it as count - 2
    EXPECT_FLOAT_EQ(play->waypoint(runner, 2)->z, 5.0f);
    EXPECT_EQ(play->waypoint(runner, 1)->wait, 30);
    EXPECT_EQ(play->waypoint(play->participant(kick, 0), 0)->tag, 9);

    // A second read replaces the first play's tree.
    SetPlay* other = SetPlayLibrary::lookupPlay(2 * 65536 + 4, 3);
    // Both lookups return the same address, so kick, run and runner from the first play must not
    // be used from here on.
    ASSERT_EQ(other, play);
    EXPECT_FLOAT_EQ(other->group(0)->originX, 30.0f);
}

TEST_F(SetPlayLibraryTest, MissingRowsAndMembersGiveNoPlay) {
    // The index names IFK 9 of zone 2, the archive lacks it.
    Library lib;
    lib.index = Tools::buildSetPlayIndex({{2, 1, 0}, {2, 9, 2}});
    std::string error;
    ASSERT_TRUE(
        Tools::buildBigArchive({{"IFKL0I1.FKS", packed(Tools::encodeFks(smallPlay(2, 0, 0.0f)))}},
                               Tools::BigWriteOptions{}, &lib.archive, &error));
    lib.load();
    EXPECT_EQ(SetPlayLibrary::lookupPlay(0 * 65536 + 0, 0), nullptr); // type without rows
    EXPECT_EQ(AI::SETPLAY_lastReadError(), AI::SETPLAY_READ_NO_ROW);
    EXPECT_EQ(SetPlayLibrary::lookupPlay(2 * 65536 + 1, 4), nullptr); // no row of that zone
    EXPECT_EQ(SetPlayLibrary::lookupPlay(2 * 65536 + 9, 2), nullptr);
    EXPECT_EQ(AI::SETPLAY_lastReadError(), AI::SETPLAY_READ_NO_MEMBER);
    // The failed lookups before this one leave the library usable: the row whose member exists
    // still gives its play.
    EXPECT_NE(SetPlayLibrary::lookupPlay(2 * 65536 + 1, 0), nullptr);
}

TEST_F(SetPlayLibraryTest, AMemberStoredWithoutPackingGivesNoPlay) {
    // The stream itself is well formed; it lacks only the call to packed(), so the refusal can
    // come from nothing else.
    Library lib = buildRaw({{1, 0, 7}}, {Tools::encodeFks(smallPlay(1, 7, 0.0f))});
    lib.load();
    EXPECT_EQ(SetPlayLibrary::lookupPlay(1 * 65536, 7), nullptr);
    EXPECT_EQ(AI::SETPLAY_lastReadError(), AI::SETPLAY_READ_NOT_PACKED);
}

TEST_F(SetPlayLibraryTest, APackedArchiveIsUnpackedWhole) {
    Library lib = build({{{1, 0, 8}, smallPlay(1, 8, 3.0f)}});
    // The member is packed already, so this adds a second layer around the whole archive,
    // directory included.
    lib.archive = packed(lib.archive);
    lib.load();
    SetPlay* play = SetPlayLibrary::lookupPlay(1 * 65536, 8);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->kind, 1);
}

// Damaged plays: each is refused with its reason and leaves no tree behind.
TEST_F(SetPlayLibraryTest, DamagedPlaysAreRefused) {
    const std::vector<uint8_t> good = Tools::encodeFks(smallPlay(2, 1, 0.0f));
    // Writes v as four little-endian bytes at offset at. The stream is taken by value, so good
    // stays intact for the next case; the cast to unsigned keeps the shifts of negative values
    // well defined. The caller must keep at + 4 within the stream.
    auto patchWord = [](std::vector<uint8_t> s, size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return s;
    };
    // Stream offsets: header 56 bytes; group fields 24; participant fields 20; waypoint 20.
    const size_t groupCount = 20, firstParticipants = 56 + 20, firstWaypoints = 56 + 24 + 12;
    // A play whose counts fit its member but not the 3200-byte block: one participant with 140
    // waypoints needs 28 + 24 x 140 bytes.
    FksPlay big = smallPlay(2, 1, 0.0f);
    // 28 + 24 x 140 is 3388 bytes, so this participant alone overruns the 3200.
    big.groups[0].participants[0].waypoints.resize(140);

    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int error;
    };
    // The first waypoint starts 8 bytes after its count, at 92 + 8 = 100, so its speed lies at
    // 112. A count that overruns the member reports TRUNCATED even where it would overrun the
    // block too; BLOCK_FULL needs a stream that really holds all its data. NOT_FINITE also covers
    // a finite angle that is too large.
    const std::vector<Case> cases = {
        {"group count past the member", patchWord(good, groupCount, 100000),
         AI::SETPLAY_READ_TRUNCATED},
        {"participant count past the member", patchWord(good, firstParticipants, 0x7fffffff),
         AI::SETPLAY_READ_TRUNCATED},
        {"waypoint count past the member", patchWord(good, firstWaypoints, 5000),
         AI::SETPLAY_READ_TRUNCATED},
        {"negative group count", patchWord(good, groupCount, -1), AI::SETPLAY_READ_BAD_COUNT},
        {"participant without waypoints", patchWord(good, firstWaypoints, 0),
         AI::SETPLAY_READ_BAD_COUNT},
        {"truncated member", std::vector<uint8_t>(good.begin(), good.end() - 7),
         AI::SETPLAY_READ_TRUNCATED},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 30),
         AI::SETPLAY_READ_TRUNCATED},
        {"counts past the block", Tools::encodeFks(big), AI::SETPLAY_READ_BLOCK_FULL},
        {"group angle NaN", patchWord(good, 56 + 8, 0x7FC00000), AI::SETPLAY_READ_NOT_FINITE},
        {"group angle infinite", patchWord(good, 56 + 8, int32_t(0xFF800000)),
         AI::SETPLAY_READ_NOT_FINITE},
        {"group origin NaN", patchWord(good, 56 + 12, 0x7FC00000), AI::SETPLAY_READ_NOT_FINITE},
        {"group angle too large", patchWord(good, 56 + 8, 0x7149F2CA), AI::SETPLAY_READ_NOT_FINITE},
        {"waypoint NaN", patchWord(good, firstWaypoints + 8, 0x7FC00000),
         AI::SETPLAY_READ_NOT_FINITE},
        {"waypoint speed infinite", patchWord(good, firstWaypoints + 8 + 12, 0x7F800000),
         AI::SETPLAY_READ_NOT_FINITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good play is made current first; otherwise the check that current() is null after the
        // refusal would pass without proving that the old tree was dropped.
        ASSERT_NE(SetPlayLibrary::parse(good.data(), good.size()), nullptr);
        Library lib = buildRaw({{2, 1, 1}}, {packed(c.stream)});
        lib.load();
        EXPECT_EQ(SetPlayLibrary::lookupPlay(2 * 65536 + 1, 1), nullptr);
        EXPECT_EQ(AI::SETPLAY_lastReadError(), c.error);
        EXPECT_EQ(SetPlayLibrary::current(), nullptr);
    }
    // The writer refuses to make such a play.
    std::vector<uint8_t> index, archive;
    std::string error;
    EXPECT_FALSE(Tools::buildSetPlayLibrary({{{2, 1, 1}, big}}, &index, &archive, &error));
    EXPECT_NE(error.find("3200"), std::string::npos) << error;
}

TEST_F(SetPlayLibraryTest, DamagedIndexOrArchiveIsRefused) {
    Library lib = build({{{0, 0, 0}, smallPlay(0, 0, 0.0f)}});
    // A row count past the index's size.
    std::vector<uint8_t> index = lib.index;
    // The lowest byte of the row count is raised to 200 while the index keeps its one row. The
    // refusal must leave no rows, so the lookup below finds nothing.
    index[0] = 200;
    EXPECT_FALSE(SetPlayLibrary::setLibrary(index.data(), index.size(), lib.archive.data(),
                                            lib.archive.size()));
    EXPECT_EQ(SetPlayLibrary::rowCount(), 0);
    EXPECT_EQ(SetPlayLibrary::lookupPlay(0, 0), nullptr);
    // An archive cut inside its directory.
    std::vector<uint8_t> cut(lib.archive.begin(), lib.archive.begin() + 10);
    // setLibrary accepts the cut archive; the damage is reported only when a lookup needs the
    // directory.
    ASSERT_TRUE(
        SetPlayLibrary::setLibrary(lib.index.data(), lib.index.size(), cut.data(), cut.size()));
    EXPECT_EQ(SetPlayLibrary::lookupPlay(0, 0), nullptr);
    EXPECT_EQ(AI::SETPLAY_lastReadError(), AI::SETPLAY_READ_BAD_ARCHIVE);
}

} // namespace
