/*
 * Runs the asynchronous loader against real files in a temporary folder. A test writes archives, a
 * file table or loose files, starts the loader, queues requests and calls LoadAll, which reports
 * each request through a callback. The callback appends to a global list, from which the tests
 * read the order, handles, buffers and bytes. Data has to be written before the loader starts,
 * because starting it reads the file table.
 */
#include "system/asynch_loader.h"

#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/file_table_writer.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace asynch_loader_test {

using System::AsynchLoader;

// Two names whose keys under the loader's status seed are equal.
constexpr const char* kCollidingA = "m10050505.bin";
// The pair is tied to the loader's key function and seed. If either changes, a new pair is needed,
// or the test that uses them no longer meets a collision.
constexpr const char* kCollidingB = "m51107020.bin";

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs of seven equal bytes cycle through five values, so the pattern repeats every 35 bytes and
// packs well. With seed 'a', bytes 0 to 6 are 'a', 7 to 13 are 'b', and 'a' returns at 35.
std::vector<uint8_t> compressible(size_t size, char seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t(seed + (i / 7) % 5);
    return data;
}

struct Completed {
    std::string label; // the user word of the request
    void* buffer;
    int size;
    int handle;
    // Copied during the callback, so it stays readable after the buffer has been released. The
    // buffer field itself then serves only as an address to compare or hand to Release.
    std::string data;
};
// Global because the callback is a plain function and its user word already carries the label. It
// has to be cleared wherever a test counts completions afresh.
std::vector<Completed> gDone;

// A null buffer is recorded as empty data and a null user word as an empty label, so failed and
// unlabelled requests can be recorded too.
void record(void* buffer, int size, int handle, void* user) {
    const char* label = static_cast<const char*>(user);
    gDone.push_back({label ? label : "", buffer, size, handle,
                     buffer ? std::string(static_cast<char*>(buffer), size_t(size)) : ""});
}

class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place with the unique part of the
        // name.
        char folder[] = "/tmp/asynch_loader_test_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        std::filesystem::create_directories(root + "/data");
        gDone.clear();
        // Built from the bottom up: memory first, then the file system, then the settings and data
        // paths. The program folder has to be known before DATAPATH_init runs.
        MEM_reset();
        ASSERT_GT(MEM_initmalloc(32 << 20), 0);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root.c_str());
        DATAPATH_init();
    }
    void TearDown() override {
        // The loader goes first, while the file system and memory it works with still exist. Some
        // tests have already shut it down themselves, so a second call must do no harm.
        AsynchLoader::Shutdown();
        DATAPATH_reset();
        SettingsDatabase::Instance().Shutdown();
        FILESYS_shutdown();
        MEM_reset();
        std::filesystem::remove_all(root);
    }
    // The name is relative to the test's root. Missing parent folders are created, and an existing
    // file is replaced completely.
    void writeFile(const std::string& name, const std::string& data) {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + name).parent_path());
        std::ofstream f(root + "/" + name, std::ios::binary | std::ios::trunc);
        f.write(data.data(), std::streamsize(data.size()));
    }
    // Writes the archives (under data/) with their header files, and the file table.
    void
    makeData(const std::vector<std::pair<std::string, std::vector<Tools::BigMember>>>& archives) {
        std::vector<std::string> names;
        // Starts over, since a test may call this again to rewrite its data. The finished list
        // stays in the fixture so that a test can alter an entry and write a damaged table from
        // it.
        members.clear();
        for (size_t i = 0; i < archives.size(); ++i) {
            std::string path = root + "/data/" + archives[i].first;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::string error;
            ASSERT_TRUE(Tools::writeBigArchive(path, archives[i].second, {}, &error)) << error;
            // The index given to the members equals the archive's place in names, which is how a
            // table entry finds its archive. Both must grow in the same order.
            ASSERT_TRUE(Tools::addArchive(path, int(i), &members));
            names.push_back(archives[i].first);
        }
        ASSERT_TRUE(Tools::writeFileTable(root + "/data/koru.fat", names, members));
    }
    // The three steps have to run in this order. Tests also expect 502 back from Release and
    // ReleaseByName when no status matches, so look at them before changing the default.
    void start(int statuses = 502, int requests = 200) {
        ASSERT_TRUE(AsynchLoader::Create(nullptr, statuses));
        ASSERT_TRUE(AsynchLoader::LoadFat("data/koru.fat", statuses));
        ASSERT_TRUE(AsynchLoader::CreateRequestPools(requests));
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Completed& c : gDone)
            out.push_back(c.label);
        return out;
    }
    std::string root;
    std::vector<Tools::FileTableMember> members;
};

// Each member's content contains its own name, so a test can tell from the bytes alone whether a
// request got the right member. Members are listed in number order, which is also their order in
// the archive.
std::vector<Tools::BigMember> numbered(const char* prefix, int count) {
    std::vector<Tools::BigMember> out;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i) + ".bin";
        out.push_back({name, bytes("data of " + name)});
    }
    return out;
}

TEST_F(Loader, OneNameInAnyCaseAndSeparatorIsOneSharedLoad) {
    makeData({{"cmn/a.big", {{"data/foo.bin", bytes("member foo")}}}});
    writeFile("loose/bar.txt", "loose bar");
    start();
    // The first pair names an archive member, the second a loose file. Within a pair only case and
    // separators differ, so both spellings must lead to one status.
    const char* names[][2] = {{"Data\\Foo.BIN", "data/foo.bin"},
                              {"LOOSE/Bar.txt", "loose\\bar.TXT"}};
    for (auto& pair : names) {
        gDone.clear();
        int first = AsynchLoader::RequestFileLoad(pair[0], 10, 0, &record, (void*)"1", 0);
        int second = AsynchLoader::RequestFileLoad(pair[1], 10, 0, &record, (void*)"2", 0);
        ASSERT_NE(first, 0);
        ASSERT_NE(second, first);
        AsynchLoader::LoadAll(nullptr, 1);
        ASSERT_EQ(gDone.size(), 2u);
        EXPECT_NE(gDone[0].buffer, nullptr);
        EXPECT_EQ(gDone[0].buffer, gDone[1].buffer); // one status, one block
        EXPECT_EQ(gDone[0].handle, first);
        EXPECT_EQ(gDone[1].handle, second);
        EXPECT_EQ(AsynchLoader::GetBuffer(pair[1]), gDone[0].buffer);
        // Release returns the number of users left: 1 after the first call and 0 after the second.
        EXPECT_EQ(AsynchLoader::Release(gDone[0].buffer), 1);
        EXPECT_EQ(AsynchLoader::Release(gDone[1].buffer), 0); // freed with the second release
        EXPECT_EQ(AsynchLoader::GetBuffer(pair[0]), nullptr);
        // The block is already freed; the pointer is used only as an address to look up and is
        // never read through.
        EXPECT_EQ(AsynchLoader::Release(gDone[0].buffer), 502); // no status holds it any more
    }
    EXPECT_EQ(gDone[0].data, "loose bar");
}

TEST_F(Loader, ServedByPriorityThenArchiveThenPosition) {
    makeData({{"a.big", numbered("a", 40)}, {"b.big", numbered("b", 3)}});
    writeFile("loose.bin", "loose");
    start();
    // Lower numbers go first, so a35 at 5 leads and a0 at 20 comes last. Among those at 10,
    // archive a precedes b, members follow their position (a10, a20, a30), and the loose file
    // comes after both archives, although it was asked for first.
    struct Request {
        const char* name;
        int priority;
    } requests[] = {{"loose.bin", 10}, {"b1.bin", 10}, {"a30.bin", 10}, {"a10.bin", 10},
                    {"a20.bin", 10},   {"b0.bin", 10}, {"a35.bin", 5},  {"a0.bin", 20}};
    for (const Request& r : requests)
        ASSERT_NE(AsynchLoader::RequestFileLoad(r.name, r.priority, 0, &record, (void*)r.name, 0),
                  0);
    AsynchLoader::LoadAll(nullptr, 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"a35.bin", "a10.bin", "a20.bin", "a30.bin",
                                                  "b0.bin", "b1.bin", "loose.bin", "a0.bin"}));
    for (const Completed& c : gDone)
        EXPECT_EQ(c.data, c.label == "loose.bin" ? "loose" : "data of " + c.label);
}

TEST_F(Loader, PackedMembersAreUnpackedInTheirOwnBlock) {
    std::vector<uint8_t> plain = compressible(1000, 'a');
    std::vector<uint8_t> packed = Tools::packData(plain.data(), plain.size());
    // Makes sure the data really was packed, as otherwise the unpacking would not be tested.
    ASSERT_LT(packed.size(), plain.size());
    makeData({{"p.big", {{"p.bin", packed}, {"q.bin", bytes("plain")}}}});
    start();
    // For a packed member the reported size is the room needed for unpacking, here 16 bytes more
    // than the 1000 bytes of content. For a plain member it is the content's size.
    EXPECT_EQ(AsynchLoader::FileSize("p.bin"), 1016);
    EXPECT_EQ(AsynchLoader::FileSize("q.bin"), 5);
    AsynchLoader::RequestFileLoad("p.bin", 10, 0, &record, (void*)"unpacked", 0);
    AsynchLoader::LoadAll(nullptr, 1);
    ASSERT_EQ(gDone.size(), 1u);
    // The callback reports the content's size, while the block keeps its full 1016 bytes.
    EXPECT_EQ(gDone[0].size, 1000);
    EXPECT_EQ(MEM_size(gDone[0].buffer), 1016);
    EXPECT_EQ(gDone[0].data, std::string(plain.begin(), plain.end()));
    AsynchLoader::Release(gDone[0].buffer);

    // Raw: the stored bytes as they are.
    AsynchLoader::RequestFileLoad("p.bin", 10, 0, &record, (void*)"raw", 1);
    // Into caller buffers: one with the room the entry needs, one without.
    std::vector<char> roomy(1016, 'r'), tight(1000, 't');
    // The upper-case name must reach the same member. This buffer has exactly the 1016 bytes that
    // FileSize reports; the tight one holds the 1000 bytes of content but not the extra room.
    AsynchLoader::RequestLoadInto("P.BIN", roomy.data(), int(roomy.size()), 10, &record,
                                  (void*)"roomy");
    AsynchLoader::LoadAll(nullptr, 1);
    AsynchLoader::RequestLoadInto("p.bin", tight.data(), int(tight.size()), 10, &record,
                                  (void*)"tight");
    AsynchLoader::LoadAll(nullptr, 1);
    ASSERT_EQ(labels(), (std::vector<std::string>{"unpacked", "raw", "roomy", "tight"}));
    EXPECT_EQ(gDone[1].data, std::string(packed.begin(), packed.end()));
    EXPECT_EQ(gDone[2].buffer, roomy.data());
    EXPECT_EQ(gDone[2].data, std::string(plain.begin(), plain.end()));
    EXPECT_EQ(gDone[3].buffer, nullptr); // too small: refused, not overrun
    EXPECT_EQ(gDone[3].size, 0);
    // The buffer still holds its fill, which shows that the refused load wrote nothing into it.
    EXPECT_EQ(tight, std::vector<char>(1000, 't'));
}

TEST_F(Loader, CallerBuffersShareOneLoadWithinTheirSizes) {
    makeData({{"c.big", {{"c.bin", bytes("0123456789")}}}});
    writeFile("l.txt", "loose text");
    start();
    // Both sources are 10 bytes long, so a and b have room and small does not. Its 's' fill would
    // show any stray write.
    char a[16] = {}, b[16] = {}, small[4] = {'s', 's', 's', 's'};
    AsynchLoader::RequestLoadInto("c.bin", a, sizeof a, 10, &record, (void*)"a");
    AsynchLoader::RequestLoadInto("C.bin", b, sizeof b, 10, &record, (void*)"b");
    // Joins the load of the two larger buffers. Its refusal must not keep a and b from getting
    // their bytes.
    AsynchLoader::RequestLoadInto("c.bin", small, sizeof small, 10, &record, (void*)"small");
    AsynchLoader::RequestLoadInto("l.txt", small, sizeof small, 10, &record, (void*)"loose");
    AsynchLoader::LoadAll(nullptr, 1);
    ASSERT_EQ(labels(), (std::vector<std::string>{"a", "b", "small", "loose"}));
    EXPECT_EQ(gDone[0].buffer, a);
    EXPECT_EQ(gDone[0].data, "0123456789");
    EXPECT_EQ(gDone[1].buffer, b);
    EXPECT_EQ(gDone[1].data, "0123456789");
    for (int i : {2, 3}) {
        EXPECT_EQ(gDone[size_t(i)].buffer, nullptr);
        EXPECT_EQ(gDone[size_t(i)].size, 0);
    }
    EXPECT_EQ(std::string(small, 4), "ssss");
    // Caller-buffer loads are forgotten at the end of the load.
    EXPECT_EQ(AsynchLoader::GetBuffer("c.bin"), nullptr);

    // Immediate loads are refused with 0 as long as the request pools exist, which is why the
    // pools are released before the next attempt.
    EXPECT_EQ(AsynchLoader::LoadNowInto("c.bin", b, sizeof b), 0); // request pools exist
    AsynchLoader::ReleaseRequestPools();
    // Removes the earlier digits and supplies the NUL that the string comparison needs, since the
    // load fills only 10 of the 16 bytes.
    std::memset(b, 0, sizeof b);
    EXPECT_EQ(AsynchLoader::LoadNowInto("l.txt", b, sizeof b), 10);
    EXPECT_STREQ(b, "loose text");
}

TEST_F(Loader, MissingNamesCompleteEmptyAndLeaveNoStatus) {
    makeData({{"a.big", numbered("a", 2)}});
    start();
    AsynchLoader::RequestFileLoad("nowhere.bin", 10, 0, &record, (void*)"missing", 0);
    AsynchLoader::RequestFileLoad("a1.bin", 10, 0, &record, (void*)"present", 0);
    AsynchLoader::LoadAll(nullptr, 1);
    // The missing file was asked for first at the same priority, yet it completes after the
    // archive member.
    ASSERT_EQ(labels(), (std::vector<std::string>{"present", "missing"}));
    EXPECT_EQ(gDone[1].buffer, nullptr);
    EXPECT_EQ(gDone[1].size, 0);
    // The failed request must not keep a status, so releasing by name finds nothing and gives 502.
    EXPECT_EQ(AsynchLoader::ReleaseByName("nowhere.bin"), 502);
    EXPECT_EQ(AsynchLoader::FileExists("nowhere.bin"), 0);
    EXPECT_EQ(AsynchLoader::FileSize("nowhere.bin"), 0);
    // The present file still has its one user, so this release finds it, in another case, and
    // leaves 0.
    EXPECT_EQ(AsynchLoader::ReleaseByName("A1.BIN"), 0);
}

TEST_F(Loader, StatusNamesWithEqualKeysStayApart) {
    writeFile(kCollidingA, "first");
    writeFile(kCollidingB, "second");
    // No archives were made, so there is no file table. Starting still succeeds, and the names are
    // found as loose files.
    start();
    AsynchLoader::RequestFileLoad(kCollidingA, 10, 0, &record, (void*)"a", 0);
    AsynchLoader::RequestFileLoad(kCollidingB, 10, 0, &record, (void*)"b", 0);
    AsynchLoader::LoadAll(nullptr, 1);
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[0].data, "first");
    EXPECT_EQ(gDone[1].data, "second");
    // Releasing one name must not free the other, even though their keys are equal. A lookup that
    // compared keys alone could hit the wrong status here.
    EXPECT_EQ(AsynchLoader::ReleaseByName(kCollidingB), 0);
    EXPECT_NE(AsynchLoader::GetBuffer(kCollidingA), nullptr);
}

TEST_F(Loader, SynchronousLoadsOnlyBetweenLoadingPhases) {
    writeFile("now.bin", "now");
    start();
    EXPECT_EQ(AsynchLoader::LoadFileNow("now.bin", 0), nullptr); // pools exist
    AsynchLoader::ReleaseRequestPools();
    void* block = AsynchLoader::LoadFileNow("NOW.bin", 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), 3), "now");
    // Once the pools are gone the loader is back in the state it has after the table is loaded,
    // and the immediate load does not change that.
    EXPECT_EQ(AsynchLoader::GetState(), AsynchLoader::STATE_TABLE);
    EXPECT_EQ(AsynchLoader::Release(block), 0);
}

// Requests that never ran give their statuses back when the pools go; completions refused by a
// full queue still arrive.
TEST_F(Loader, PoolsAndQueueNeverLoseWork) {
    makeData({{"a.big", numbered("a", 60)}});
    // Only four statuses, so the fifth distinct name finds none free and gets handle 0.
    start(4, 200);
    for (const char* name : {"a1.bin", "a2.bin", "a3.bin", "a4.bin"})
        ASSERT_NE(AsynchLoader::RequestFileLoad(name, 10, 0, &record, nullptr, 0), 0);
    EXPECT_EQ(AsynchLoader::RequestFileLoad("a5.bin", 10, 0, &record, nullptr, 0), 0); // full
    // No LoadAll has run, so the four requests are still waiting when their pools are released.
    AsynchLoader::ReleaseRequestPools();
    AsynchLoader::Shutdown();

    start(100, 200);
    // With room for a single completion, almost every one meets a full queue.
    AsynchLoader::SetQueueLimitForTests(1);
    std::vector<std::string> names;
    // 150 requests over 60 names: a0 to a29 are asked for three times and a30 to a59 twice, which
    // fits in the 100 statuses. Because 60 is a multiple of 3, repeats of a name also get the same
    // priority.
    for (int i = 0; i < 150; ++i)
        names.push_back("a" + std::to_string(i % 60) + ".bin");
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_NE(AsynchLoader::RequestFileLoad(names[i].c_str(), 10 + int(i % 3), 0, &record,
                                                nullptr, 0),
                  0);
    AsynchLoader::LoadAll(nullptr, 1);
    // The list was not cleared after the first part, so the equal count also shows that the four
    // dropped requests never called back.
    ASSERT_EQ(gDone.size(), names.size());
    for (const Completed& c : gDone)
        EXPECT_EQ(c.data.substr(0, 8), "data of ");
}

// Members that lie together are served together, read as one span on the file device: each gets
// its own bytes (packed ones unpacked), in archive order, and a rewritten archive is read afresh
// next time.
TEST_F(Loader, NeighbouringMembersKeepTheirOwnBytes) {
    std::vector<uint8_t> plain = compressible(3000, 'p');
    std::vector<uint8_t> packed = Tools::packData(plain.data(), plain.size());
    auto archive = [&](const char* prefix) {
        std::vector<Tools::BigMember> out;
        for (int i = 0; i < 30; ++i) {
            std::string name = "s" + std::to_string(i) + ".bin";
            // The filler grows by seven bytes per member, from 0 to 203, so no two of these have
            // the same length and a wrong offset would show in the bytes.
            out.push_back({name, bytes(prefix + name + std::string(size_t(i * 7), 'x'))});
        }
        out.push_back({"p.bin", packed});
        out.push_back({"gap.bin", std::vector<uint8_t>(9000, 'g')}); // not loaded: splits the run
        for (int i = 0; i < 3; ++i)
            out.push_back({"t" + std::to_string(i) + ".bin", bytes(prefix + std::to_string(i))});
        return out;
    };
    makeData({{"s.big", archive("data of ")}});
    start();
    // Taken from the archive's own member list, so it is already in the order in which the
    // requests should be served. The strings also have to outlive the load, because their
    // characters serve as the user words.
    std::vector<std::string> names;
    for (const Tools::BigMember& m : archive(""))
        if (m.name != "gap.bin") names.push_back(m.name);
    for (int phase = 0; phase < 2; ++phase) {
        gDone.clear();
        // Asked for last to first: served in archive order all the same.
        for (auto n = names.rbegin(); n != names.rend(); ++n)
            ASSERT_NE(
                AsynchLoader::RequestFileLoad(n->c_str(), 10, 0, &record, (void*)n->c_str(), 0), 0);
        AsynchLoader::LoadAll(nullptr, 1);
        ASSERT_EQ(labels(), names);
        // Both prefixes are eight characters long, so every offset and size is the same in the two
        // phases and only the bytes tell them apart.
        const char* prefix = phase == 0 ? "data of " : "DATA OF ";
        for (const Completed& c : gDone) {
            if (c.label == "p.bin")
                EXPECT_EQ(c.data, std::string(plain.begin(), plain.end()));
            else if (c.label[0] == 't')
                EXPECT_EQ(c.data, prefix + c.label.substr(1, 1));
            else
                EXPECT_EQ(c.data.substr(0, 8 + c.label.size()), prefix + c.label);
            // Every block is given up completely, so the second phase has to load from the archive
            // and cannot be served from a status that is still held.
            EXPECT_EQ(AsynchLoader::Release(c.buffer), 0);
        }
        // The same layout with other bytes: the next phase must not see the old ones.
        makeData({{"s.big", archive("DATA OF ")}});
    }
    AsynchLoader::ReleaseRequestPools();
    AsynchLoader::Shutdown();
}

TEST_F(Loader, DamagedTablesAndHeadersFailCleanly) {
    std::vector<uint8_t> plain = compressible(4000, 'k');
    std::vector<uint8_t> packed = Tools::packData(plain.data(), plain.size());
    makeData(
        {{"d.big", {{"ok.bin", bytes("fine")}, {"far.bin", bytes("far")}, {"big.bin", packed}}}});
    std::string big = root + "/data/d.big";
    // The header sends far.bin past the archive's end.
    std::ifstream in(big, std::ios::binary);
    std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Offsets are taken from the written archive. The text "fine" occurs in none of the member
    // names, and big.bin is the last member, so its start is the archive's size less its packed
    // size.
    uint32_t okOffset = uint32_t(archive.find("fine"));
    uint32_t bigOffset = uint32_t(archive.size() - packed.size());
    // The false entry for far.bin starts at the archive's last byte and asks for 3 bytes, so 2 of
    // them lie beyond the end. The other two entries are correct.
    ASSERT_TRUE(Tools::writeArchiveHeader(
        Tools::archiveHeaderPath(big),
        {{okOffset, 4}, {uint32_t(archive.size()) - 1, 3}, {bigOffset, uint32_t(packed.size())}}));
    // The table promises big.bin far less room than its stored bytes need.
    for (Tools::FileTableMember& m : members)
        if (m.name == "big.bin") m.size = 10;
    // Written again after the size of big.bin was changed; the table must be in place before the
    // loader starts.
    ASSERT_TRUE(Tools::writeFileTable(root + "/data/koru.fat", {"d.big"}, members));
    start();
    for (const char* name : {"ok.bin", "far.bin", "big.bin"})
        AsynchLoader::RequestFileLoad(name, 10, 0, &record, (void*)name, 0);
    AsynchLoader::LoadAll(nullptr, 1);
    // The damaged members complete in their normal turn, and the good one is still delivered.
    ASSERT_EQ(labels(), (std::vector<std::string>{"ok.bin", "far.bin", "big.bin"}));
    EXPECT_EQ(gDone[0].data, "fine");
    for (int i : {1, 2}) {
        EXPECT_EQ(gDone[size_t(i)].buffer, nullptr);
        EXPECT_EQ(gDone[size_t(i)].size, 0);
    }
    AsynchLoader::Shutdown();

    // A table shorter than its header says: refused; names fall back to loose files.
    std::ifstream fat(root + "/data/koru.fat", std::ios::binary);
    std::string table((std::istreambuf_iterator<char>(fat)), std::istreambuf_iterator<char>());
    // Keeps the first half of the table, so its header now promises more than the file holds.
    writeFile("data/koru.fat", table.substr(0, table.size() / 2));
    ASSERT_TRUE(AsynchLoader::Create(nullptr, 502));
    EXPECT_FALSE(AsynchLoader::LoadFat("data/koru.fat", 502));
    // A refused table still brings the loader to this state, so lookups can go on. The file ok.bin
    // exists only in the archive and is therefore not found.
    EXPECT_EQ(AsynchLoader::GetState(), AsynchLoader::STATE_TABLE);
    EXPECT_EQ(AsynchLoader::FileExists("ok.bin"), 0);
    AsynchLoader::Shutdown();

    // An empty table is as damaged, and said to be; so are a zeroed one (it reads as a table
    // that lists nothing) and a missing one, which would otherwise leave every archived file
    // unfound with only the files asked for named (a folder of loose files still loads).
    const struct {
        const char* what;
        std::string bytes; // "-" removes the table
        const char* said;
        bool loads;
    } cases[] = {{"empty", "", "data/koru.fat is empty", false},
                 {"zeroed", std::string(table.size(), '\0'), "data/koru.fat lists no files", false},
                 {"missing", "-", "data/koru.fat is missing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes == "-")
            std::filesystem::remove(root + "/data/koru.fat");
        else
            writeFile("data/koru.fat", c.bytes);
        ASSERT_TRUE(AsynchLoader::Create(nullptr, 502));
        // Both streams are captured and joined, so the check does not depend on which of them the
        // message goes to.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // A missing table counts as success, while an empty or zeroed one is refused. In each case
        // the message must still name the table.
        EXPECT_EQ(AsynchLoader::LoadFat("data/koru.fat", 502), c.loads);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(AsynchLoader::FileExists("ok.bin"), 0);
        AsynchLoader::Shutdown();
    }
}

// A missing archive is looked for, and named, where the data set keeps it: not in the user's
// folder the search path ends in, and with the separators users write.
TEST_F(Loader, AMissingArchiveIsNamedWhereTheDataSetKeepsIt) {
    makeData({{"cmn/a.big", {{"x.bin", bytes("member")}}}});
    // SetUp has already set the paths without a user folder, so they are reset and built again
    // with one before the loader starts.
    DATAPATH_reset();
    DATAPATH_setProgramFolder(root.c_str());
    DATAPATH_setUserFolder((root + "/documents").c_str());
    DATAPATH_init();
    // Only the archive goes; the file table still lists x.bin, so the loader will try to open the
    // archive.
    std::filesystem::remove(root + "/data/cmn/a.big");
    start();
    AsynchLoader::RequestFileLoad("x.bin", 10, 0, &record, (void*)"x.bin", 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AsynchLoader::LoadAll(nullptr, 1);
    const std::string said =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The request is still reported, with a null buffer, so a caller waiting for it is not left
    // hanging.
    ASSERT_EQ(labels(), (std::vector<std::string>{"x.bin"}));
    EXPECT_EQ(gDone[0].buffer, nullptr);
    EXPECT_NE(said.find("no archive " + root + "/data/cmn/a.big"), std::string::npos) << said;
    EXPECT_EQ(said.find("documents"), std::string::npos) << said;
    EXPECT_EQ(said.find('\\'), std::string::npos) << said;
}

TEST_F(Loader, LooseFilesModePrefersLooseFiles) {
    makeData({{"a.big", {{"x.bin", bytes("member")}}}});
    writeFile("x.bin", "loose file");
    start();
    // The sizes show which source answered: "member" has 6 characters and "loose file" has 10.
    EXPECT_EQ(AsynchLoader::FileSize("x.bin"), 6); // the table entry answers first
    AsynchLoader::SetPreference(AsynchLoader::PREFERENCE_LOOSE_FILES);
    EXPECT_EQ(AsynchLoader::FileSize("x.bin"), 10);
    AsynchLoader::RequestFileLoad("x.bin", 10, 0, &record, nullptr, 0);
    AsynchLoader::LoadAll(nullptr, 1);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].data, "loose file");
}

// The data set's builder lists every archive under data/ (first archive wins a shared name).
TEST_F(Loader, DataSetTableListsEveryArchive) {
    std::vector<uint8_t> plain = compressible(3000, 'z');
    std::string error;
    std::filesystem::create_directories(root + "/data/gui");
    // The two archives spell the shared name in different case, so the builder must treat
    // Shared.bin and shared.bin as one name for the first archive to win.
    ASSERT_TRUE(Tools::writeBigArchive(
        root + "/data/gui/x.big",
        {{"Shared.bin", bytes("from x")}, {"p.bin", Tools::packData(plain.data(), plain.size())}},
        {}, &error));
    ASSERT_TRUE(Tools::writeBigArchive(root + "/data/y.big",
                                       {{"shared.bin", bytes("from y")}, {"y.bin", bytes("y")}}, {},
                                       &error));
    ASSERT_TRUE(Tools::buildFileTable("", root.c_str()));
    // The header file has to lie beside its archive, also in a subfolder of data/.
    EXPECT_TRUE(std::filesystem::exists(root + "/data/gui/x.bh"));
    start();
    for (const char* name : {"shared.bin", "p.bin", "y.bin"})
        AsynchLoader::RequestFileLoad(name, 10, 0, &record, (void*)name, 0);
    AsynchLoader::LoadAll(nullptr, 1);
    // Both members of the first archive come before the one from the second, which shows that
    // shared.bin was taken from gui/x.big.
    ASSERT_EQ(labels(), (std::vector<std::string>{"shared.bin", "p.bin", "y.bin"}));
    EXPECT_EQ(gDone[0].data, "from x");
    EXPECT_EQ(gDone[1].data, std::string(plain.begin(), plain.end()));
    EXPECT_EQ(gDone[2].data, "y");
}

} // namespace asynch_loader_test
