// The host layer's loading side and its default callbacks, over the real file system and
// asynchronous loads, with movie archives written by the screen-archive packer.
#include "platform/async_file.h"
#include "platform/file_device.h"
#include "image/shape.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/packer.h"
#include "tools/lib/sound_bank_writer.h"
#include "sound/snd/snd.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_output.h"
#include "sound/snd/snd_voice.h"
#include "ui/host/vex_host_draw.h"
#include "ui/host/vex_host_layer.h"
#include "ui/tests/vex_runtime_fixture.h"

#include <atomic>
#include <thread>

namespace {

// Blocks allocated and not yet freed. Atomic, so the count stays right when a load allocates or
// frees on another thread.
std::atomic<int> g_hlLiveBlocks{0};
// malloc(0) may return null, which a caller could take for a failure, so an empty request gets one
// byte and is counted and freed like the rest.
void* HlTestAllocate(const char*, size_t size, int) {
    ++g_hlLiveBlocks;
    return std::malloc(size ? size : 1);
}
// A null block was never counted, so it returns before the decrement; otherwise the count would
// drift below the blocks really held.
void HlTestFree(void* block) {
    if (!block) return;
    --g_hlLiveBlocks;
    std::free(block);
}

std::vector<std::string> g_hlClosedNames;
// Stands in for the plain CloseMovie in the runtime's table to log which records are handed back.
// The name is read first, because the record is given up by CloseMovie.
void HlTestCloseMovie(void* record) {
    const char* name = VexHostLayer_recordName(record);
    g_hlClosedNames.push_back(name ? name : "");
    CloseMovie(record);
}

// Ticks returned by HlTestCounter. Tests move it by hand, so elapsed times don't depend on the
// machine.
uint64_t g_hlClock = 0;
uint64_t HlTestCounter() {
    return g_hlClock;
}

class VexHostLayerTest : public VexRuntimeTest {
  protected:
    // Builds from the bottom up: the folder, the file system, asynchronous files, the host layer
    // on top of them, then the runtime fixture. The allocator goes in before FILESYS_start so that
    // blocks are counted from the first one. mkdtemp overwrites the X's in place, hence an array
    // and not a pointer to a literal.
    void SetUp() override {
        char folder[] = "/tmp/vex_host_layer_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        prefix_ = root_ + "/";
        g_hlLiveBlocks = 0;
        g_hlClosedNames.clear();
        FILESYS_setallocator(&HlTestAllocate, &HlTestFree);
        ASSERT_EQ(FILESYS_start(8, 0, 64), 1);
        ASYNCFILE_init(48, 0);
        VexHostLayerConfig config;
        // SetUp runs once the object is fully constructed, so this virtual call reaches a derived
        // fixture's override.
        config.hostRecords = HostRecords();
        ASSERT_TRUE(StartHostLayer(nullptr, nullptr, prefix_.c_str(), nullptr, config));
        VexRuntimeTest::SetUp();
    }
    // Undoes SetUp in reverse. The counting allocator stays until the file system is down, so that
    // each block goes back through the function paired with its allocation; only then is a count
    // other than zero a leak.
    void TearDown() override {
        VexRuntimeTest::TearDown();
        StopHostLayer();
        ASYNCFILE_shutdown();
        FILESYS_shutdown();
        FILESYS_setallocator(nullptr, nullptr);
        EXPECT_EQ(g_hlLiveBlocks.load(), 0) << "file-system blocks left";
        std::filesystem::remove_all(root_);
    }
    virtual int HostRecords() { return 8; }
    // Puts the host layer's real callbacks into the test runtime's table for loading, variables,
    // byte counts and custom controls. Closing goes through HlTestCloseMovie, which logs the name
    // and then closes the record as usual.
    void AddHostSlots(VexUserFunctions& table) override {
        VexUserFunctions defaults{};
        VexHostLayer_fillDefaults(&defaults);
        table.OpenMovie = defaults.OpenMovie;
        table.FreeMovieBuffer = HlTestCloseMovie;
        table.ReleaseConstTable = nullptr;
        table.NativeCall = defaults.NativeCall;
        table.LoadVariables = defaults.LoadVariables;
        table.LoadVariablesNoUrl = defaults.LoadVariablesNoUrl;
        table.GetBytesTotal = defaults.GetBytesTotal;
        table.GetBytesLoaded = defaults.GetBytesLoaded;
        table.RenderCustomControl = defaults.RenderCustomControl;
    }
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = root_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Packs a one-frame movie running the given actions. Members are named after the movie, as in
    // "menu.vex" and "menu.const". Without the image the archive is still well formed but holds
    // the constants alone, which gives a load that finds its file and then fails.
    std::vector<uint8_t> Archive(const std::string& name, const std::string& actions,
                                 bool withImage = true) {
        VexMovieSource source;
        source.framePeriodMs = 33;
        source.frames.push_back({"", actions});
        VexMovieFiles files;
        std::string error;
        EXPECT_TRUE(VexWriteMovie(source, &files, &error)) << error;
        std::vector<Tools::BigMember> members;
        if (withImage) members.push_back({name + ".vex", files.image});
        members.push_back({name + ".const", files.constants});
        std::vector<uint8_t> archive;
        EXPECT_TRUE(Tools::buildBigArchive(members, Tools::BigWriteOptions(), &archive, &error))
            << error;
        return archive;
    }
    // Frames of the host until no load is in flight (with the runtime's registry work, or
    // without, when a test answers an entry the registry has not opened).
    void RunLoads(bool registry = true) {
        // Stops after 200000 rounds, so a load that never finishes fails the test's later checks
        // instead of hanging it. At least four rounds run (i from 0 to 3), because the count is
        // also zero before the registry has started a load.
        for (int i = 0; i < 200000; ++i) {
            if (registry) VexMovieRegistry::Update();
            PollMovieLoads();
            if (VexHostLayer_loadsInFlight() == 0 && i > 2) break;
            std::this_thread::yield();
        }
        // The last poll may have just delivered an answer, so the registry gets one more turn to
        // act on it.
        if (registry) VexMovieRegistry::Update();
    }
    bool Traced(const std::string& line) const {
        for (const std::string& t : host_.traces)
            if (t == line) return true;
        return false;
    }
    std::string root_, prefix_;
};

TEST_F(VexHostLayerTest, DefaultCallbacksAnswerAsTheHostLayerDoes) {
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    struct Case {
        const char* request;
        const char* reply;
    };
    // "in_vexX" gets an empty reply, which shows that a request must match in full and not just by
    // its start. Unknown requests get an empty string, not null, and the caller frees that too.
    const Case cases[] = {{"gPlatform", "PC"}, {"in_vex", "1"}, {"in_vexX", ""}, {"other", ""}};
    for (const Case& c : cases) {
        char* reply = t.NativeCall(c.request);
        EXPECT_STREQ(reply, c.reply) << c.request;
        VexHost_free(reply);
    }
    char* empty = t.LoadVariablesNoUrl();
    EXPECT_STREQ(empty, "");
    VexHost_free(empty);
    EXPECT_TRUE(Traced("loadVariables: called with NULL parameters\n"));

    // These 300 bytes are no archive, so the total can only come from the size of "sized.big" on
    // disk. A second argument of 1 gives 0, as does a file that isn't there.
    WriteFile("sized.big", std::vector<uint8_t>(300, 7));
    EXPECT_EQ(t.GetBytesTotal("sized", 0), 300);
    EXPECT_EQ(t.GetBytesTotal("sized", 1), 0);
    EXPECT_EQ(t.GetBytesTotal("absent", 0), 0);
    EXPECT_EQ(t.GetBytesLoaded("sized", 0), 0);
    EXPECT_TRUE(Traced("getBytesTotal - 'sized' '0\n"));
    EXPECT_TRUE(Traced("getBytesLoaded - 'sized' '0\n"));
}

TEST_F(VexHostLayerTest, VariablesFilesLoseTheirByteOrderMarks) {
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // In the third case the units 0xD83D and 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, which is F0 9F 98 80 in UTF-8. In the last, 0xD800 has no partner and becomes EF BF
    // BD, while the "e" after it survives. That literal is split because "e" is a hex digit and
    // would otherwise be read as part of the \xBD escape.
    const Case cases[] = {
        {"plain.txt", {'a', '=', '1'}, "a=1"},
        {"utf8.txt", {0xEF, 0xBB, 0xBF, 'b', '=', '2'}, "b=2"},
        // UTF-16 little endian: "c=\u00e9" and a character beyond 16 bits (a surrogate pair).
        {"utf16.txt",
         {0xFF, 0xFE, 'c', 0, '=', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE},
         "c=\xC3\xA9\xF0\x9F\x98\x80"},
        // A lone surrogate is replaced, not misread.
        {"lone.txt",
         {0xFF, 0xFE, 'd', 0, 0x00, 0xD8, 'e', 0},
         "d\xEF\xBF\xBD"
         "e"},
    };
    for (const Case& c : cases) {
        WriteFile(c.file, c.bytes);
        char* text = t.LoadVariables(c.file);
        EXPECT_STREQ(text, c.text) << c.file;
        VexHost_free(text);
    }
    // A missing file gives an empty string that still has to be freed; the trace is what tells it
    // from an empty file.
    char* missing = t.LoadVariables("missing.txt");
    EXPECT_STREQ(missing, "");
    VexHost_free(missing);
    EXPECT_TRUE(Traced("couldn't loadVariables 'missing.txt'\n"));
}

TEST_F(VexHostLayerTest, MoviesLoadFromTheirArchivesPackedOrNot) {
    WriteFile("menu.big", Archive("menu", "PushString \"v\"\nPushString \"plain\"\nSetVariable"));
    const std::vector<uint8_t> raw =
        Archive("packed", "PushString \"v\"\nPushString \"packed\"\nSetVariable");
    const std::vector<uint8_t> packed = Tools::packData(raw.data(), raw.size());
    // If packing returned the bytes unchanged, the second movie would load as a plain archive and
    // the unpacking would go untested.
    ASSERT_NE(packed, raw);
    WriteFile("packed.big", packed);
    char value[32] = {};
    // Both movies go to the same level and set the same variable to different text, so the second
    // value proves that the second movie's script ran.
    for (const char* name : {"menu", "packed"}) {
        VEX_loadMovie(name, "_level0");
        RunLoads();
        ASSERT_EQ(VEX_getVariable("v", value, sizeof value), 1) << name;
        EXPECT_STREQ(value, std::string(name) == "menu" ? "plain" : "packed");
    }
    // Both stay open: the runtime keeps a loaded movie until it is unloaded.
    EXPECT_EQ(VexHostLayer_openRecords(), 2);
    VexMovieRegistry::Unload("menu");
    EXPECT_EQ(VexHostLayer_openRecords(), 1);
}

TEST_F(VexHostLayerTest, ANameWithAFolderLoadsItsArchiveAndNamesTheRecordAfterItsLastPart) {
    WriteFile("a/b.big", Archive("b", "Stop"));
    // The entry serves only as the address for the answer. OpenMovie is called directly with
    // another name, "a/b", so the registry itself never asked for this load. FindOrAdd hands out a
    // reference, which is released at the end.
    VexMovieEntry* entry = VexMovieRegistry::FindOrAdd("plain");
    ASSERT_NE(entry, nullptr);
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    t.OpenMovie("a/b", entry);
    EXPECT_EQ(VexHostLayer_loadsInFlight(), 1);
    RunLoads(false);
    // The archive was found and opened as "b" (the runtime then refuses an answer it did not
    // ask for, and hands the record back).
    ASSERT_EQ(g_hlClosedNames.size(), 1u);
    // The folder picks the file, "a/b.big", but the record is "b", matching the members "b.vex"
    // and "b.const" inside.
    EXPECT_EQ(g_hlClosedNames[0], "b");
    entry->Release();
}

TEST_F(VexHostLayerTest, MissingArchivesAndMembersReachTheRuntimeAsFailedLoads) {
    WriteFile("noimage.big", Archive("noimage", "Stop", false));
    // Has the first four letters of an archive but ends after six bytes, so the load fails on its
    // contents and not on a missing file.
    WriteFile("damaged.big", {'B', 'I', 'G', 'F', 0, 0});
    for (const char* name : {"absent", "noimage", "damaged"}) {
        VEX_loadMovie(name, "_level0");
        RunLoads();
        // Find also returns a reference, so each round gives its own back.
        VexMovieEntry* entry = VexMovieRegistry::Find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->State(), VexMovieEntry::kFailed) << name;
        entry->Release();
    }
    EXPECT_TRUE(Traced("couldn't load 'absent'!\n"));
    EXPECT_TRUE(Traced("Vex: movie noimage could not be loaded\n"));
    EXPECT_EQ(VexHostLayer_openRecords(), 0);
}

TEST_F(VexHostLayerTest, LoadsBeyondTheSlotsAreRefusedWithAMessage) {
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    WriteFile("x.big", Archive("x", "Stop"));
    // The bound is inclusive, so this asks for one load more than there are slots: 33 requests for
    // the 32 named in the message. No entry is passed, so no movie waits for these loads.
    for (int i = 0; i <= kVexMovieLoadSlots; ++i)
        t.OpenMovie("x", nullptr);
    // Nothing has been polled yet, so loads whose file has already been read still hold their
    // slots.
    EXPECT_EQ(VexHostLayer_loadsInFlight(), kVexMovieLoadSlots);
    EXPECT_TRUE(Traced("couldn't load 'x': 32 loads already in flight\n"));
    RunLoads();
    EXPECT_EQ(VexHostLayer_loadsInFlight(), 0);
    // Loads without an entry have nobody to keep their movie, so no record may stay open once they
    // finish.
    EXPECT_EQ(VexHostLayer_openRecords(), 0);
}

// Runs the same setup with a single movie record, so the second open movie finds none free.
class VexHostLayerOneRecord : public VexHostLayerTest {
    int HostRecords() override { return 1; }
};

TEST_F(VexHostLayerOneRecord, AMovieWithNoFreeRecordIsRefusedWithAMessage) {
    WriteFile("one.big", Archive("one", "Stop"));
    WriteFile("two.big", Archive("two", "Stop"));
    VEX_loadMovie("one", "_level0");
    RunLoads();
    // Goes to another level, so "one" is not replaced and still holds the only record.
    VEX_loadMovie("two", "_level1");
    RunLoads();
    EXPECT_TRUE(Traced("couldn't load 'two': all 1 movie records are in use\n"))
        << ::testing::PrintToString(host_.traces);
    VexMovieEntry* two = VexMovieRegistry::Find("two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->State(), VexMovieEntry::kFailed);
    two->Release();
}

TEST_F(VexHostLayerTest, AClosedMoviesBufferIsFreedAtTheNextFrame) {
    WriteFile("gone.big", Archive("gone", "Stop"));
    VEX_loadMovie("gone", "_level0");
    RunLoads();
    ASSERT_EQ(VexHostLayer_openRecords(), 1);
    // Taken once the load has settled, so the baseline includes the movie's own buffer and nothing
    // still in flight.
    const int live = g_hlLiveBlocks;
    // An empty name clears the level, so nothing displays the movie when Unload closes its record.
    VEX_loadMovie("", "_level0");
    RunLoads();
    VexMovieRegistry::Unload("gone");
    ASSERT_EQ(VexHostLayer_openRecords(), 0);
    EXPECT_EQ(g_hlLiveBlocks.load(), live) << "freed while the frame may still draw from it";
    // The frame's timer call is what releases buffers closed since the last one, so exactly one
    // block goes here.
    UpdateTimer();
    EXPECT_EQ(g_hlLiveBlocks.load(), live - 1);
}

// At 1000000 ticks a second, 16667 ticks are 16.667 ms and give 16, and 34000 ticks give 34, for a
// total of 50. StartTimer takes the reading of 5000000 as its base, so that offset never shows up
// as elapsed time.
TEST_F(VexHostLayerTest, TheTimerCountsMillisecondsBetweenFrames) {
    VexHostLayer_setClock(&HlTestCounter, 1000000);
    g_hlClock = 5000000;
    StartTimer();
    g_hlClock += 16667;
    EXPECT_EQ(UpdateTimer(), 16u);
    g_hlClock += 34000;
    EXPECT_EQ(UpdateTimer(), 34u);
    EXPECT_EQ(VexHostLayer_totalMs(), 50u);
    // Takes the hand-moved counter out again, so it doesn't time the tests that follow.
    VexHostLayer_setClock(nullptr, 0);
}

} // namespace

namespace {

TEST_F(VexHostLayerTest, ALoadedMovieAsksTheHostForItsByteCounts) {
    // Each call pushes the argument count 0, then the object, then the method name, the order
    // CallMethod takes them off in reverse. Trace prints the result, so the test reads the answers
    // from the script's side.
    const std::string script = "Push 0\nPush \"this\"\nGetVariable\nPush \"getBytesTotal\"\n"
                               "CallMethod\nTrace\nPush 0\nPush \"this\"\nGetVariable\n"
                               "Push \"getBytesLoaded\"\nCallMethod\nTrace\n";
    const std::vector<uint8_t> archive = Archive("sized", script);
    WriteFile("sized.big", archive);
    VEX_loadMovie("sized", "_level0");
    RunLoads();
    VexRuntimeAdvance(0);
    const std::vector<std::string> traces = ScriptTraces();
    ASSERT_EQ(traces.size(), 2u);
    // The total is the size of the whole archive file, not of the movie image inside it. The
    // loaded count is 0 even though the movie is already running.
    EXPECT_EQ(traces[0], std::to_string(archive.size()));
    EXPECT_EQ(traces[1], "0");
}

} // namespace

namespace {

TEST_F(VexHostLayerTest, BitmapsAreFoundByTheNumberTheirShapesAreNamedWith) {
    Tools::ShapeHeapScope heap;
    std::vector<Tools::FshImage> images(2);
    images[0].name = "0003";
    images[1].name = "0007";
    for (int i = 0; i < 2; ++i) {
        // Widths 4 and 8 tell the two images apart later. The pixel count follows them: 16 + 16 *
        // i gives 16 for 4 x 4 and 32 for 8 x 4.
        images[size_t(i)].width = 4 + 4 * i;
        images[size_t(i)].height = 4;
        std::string error;
        ASSERT_TRUE(Tools::setPixelsFromArgb(
            &images[size_t(i)], std::vector<uint32_t>(size_t(16 + 16 * i), 0xFF102030u), &error))
            << error;
    }
    std::vector<uint8_t> bitmaps;
    std::string error;
    ASSERT_TRUE(Tools::buildFsh(images, &bitmaps, &error)) << error;
    VexMovieFiles files;
    VexMovieSource source;
    source.frames.push_back({"", "Stop"});
    ASSERT_TRUE(VexWriteMovie(source, &files, &error)) << error;
    std::vector<uint8_t> archive;
    ASSERT_TRUE(Tools::buildBigArchive(
        {{"pics.vex", files.image}, {"pics.const", files.constants}, {"pics.fsh", bitmaps}},
        Tools::BigWriteOptions(), &archive, &error))
        << error;
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* constants = nullptr;
    size_t constantsSize = 0;
    VexMovieHostRecord* record = OpenMovieFiles(archive.data(), archive.size(), "pics", &image,
                                                &imageSize, &constants, &constantsSize);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(imageSize, files.image.size());
    EXPECT_EQ(constantsSize, files.constants.size());
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    // Number 3 finds the shape named "0003", so the zero padding is part of the name and not of
    // the request. A number with no shape, such as 5, gives null.
    auto* three = static_cast<ShapeRecord*>(t.GetBitmap(record, 3));
    auto* seven = static_cast<ShapeRecord*>(t.GetBitmap(record, 7));
    ASSERT_NE(three, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(SHAPE_width(three), 4);
    EXPECT_EQ(SHAPE_width(seven), 8);
    EXPECT_EQ(t.GetBitmap(record, 5), nullptr);
    CloseMovie(record);
    EXPECT_EQ(VexHostLayer_openRecords(), 0);
}

} // namespace

namespace {

TEST_F(VexHostLayerTest, ACustomControlIsTracedOnlyWhenItsPropertiesChange) {
    VexDrawHost* draw = VexHostDraw_host();
    ASSERT_NE(draw, nullptr);
    // The last call names another control and target but repeats "v=2", and it is still silent:
    // the comparison is with the last properties text alone, whichever control it came from.
    const char* calls[][3] = {{"slider", "_level0.a", "v=1"},
                              {"slider", "_level0.a", "v=1"},
                              {"slider", "_level0.a", "v=2"},
                              {"knob", "_level0.b", "v=2"}};
    host_.traces.clear();
    for (const auto& c : calls)
        draw->RenderCustomControl(c[0], c[1], nullptr, c[2]);
    ASSERT_EQ(host_.traces.size(), 2u);
    EXPECT_EQ(host_.traces[0],
              "custom control render: 'slider' at target '_level0.a' with properties as v=1\n");
    EXPECT_EQ(host_.traces[1],
              "custom control render: 'slider' at target '_level0.a' with properties as v=2\n");
}

TEST_F(VexHostLayerTest, TheDateAndTimeAreTheClocksInLocalOrUniversalTime) {
    VexUserFunctions t{};
    VexHostLayer_fillDefaults(&t);
    ASSERT_NE(t.DateTime, nullptr);
    for (int local : {0, 1}) {
        // Read until the second does not turn between the reference and the call.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const time_t before = time(nullptr);
            // No field can validly be -1, so one the callback leaves unwritten fails its check.
            int32_t got[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
            t.DateTime(got, local);
            if (time(nullptr) != before) continue;
            struct tm want {};
            if (local)
                localtime_r(&before, &want);
            else
                gmtime_r(&before, &want);
            // The month stays counted from 0 as in struct tm, while the year is made full: January
            // 2000 is month 0 and year 2000, from a tm_year of 100.
            const int32_t expected[7] = {want.tm_sec,        want.tm_min,  want.tm_hour,
                                         want.tm_wday,       want.tm_mday, want.tm_mon,
                                         want.tm_year + 1900};
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(got[i], expected[i]) << "field " << i << " local " << local;
            // The reference clock gives whole seconds, so the milliseconds can only be checked for
            // their range.
            EXPECT_GE(got[7], 0);
            EXPECT_LT(got[7], 1000);
            break;
        }
    }
}

// The sounds of a movie: its bank registered when the archive opens, its table mapping sound
// characters to the bank's sounds, the bank released when the movie closes.
class VexHostLayerSounds : public VexHostLayerTest {
  protected:
    // The sound library must be up before the host layer opens movies that register banks. The
    // mixer thread is turned off first, so voices don't advance on their own and the counts of
    // playing voices hold still. heap_ is the library's working memory and is kept as a member
    // until after SND_shutdown.
    void SetUp() override {
        SND_setMixerThreadEnabled(false);
        heap_.resize(0x40000);
        ASSERT_EQ(SND_init(heap_.data(), uint32_t(heap_.size()), 0), 0);
        VexHostLayerTest::SetUp();
    }
    // The host layer goes first, while the sound library can still take back any bank it holds.
    void TearDown() override {
        VexHostLayerTest::TearDown();
        SND_shutdown();
        SND_reset();
    }
    void AddHostSlots(VexUserFunctions& table) override {
        VexHostLayerTest::AddHostSlots(table);
        VexUserFunctions defaults{};
        VexHostLayer_fillDefaults(&defaults);
        table.GetSound = defaults.GetSound;
        table.PlaySound = defaults.PlaySound;
    }
    // The table: an unread word, the count, then {bank, character, sample} per entry.
    static std::vector<uint8_t> Table(uint32_t count, const std::vector<uint32_t>& characters) {
        // The count is written as given and not derived from the characters, so a test can make it
        // lie. Table(2, {4, 9}) gives the words 0, 2, 0, 4, 0, 0, 9, 0, which is 32 bytes, low
        // byte first.
        std::vector<uint32_t> words = {0, count};
        for (uint32_t c : characters)
            words.insert(words.end(), {0, c, 0});
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(w >> (8 * k)));
        return bytes;
    }
    // The archive is filled in the caller's vector, so the bytes given to OpenMovieFiles outlive
    // this function. The caller also closes the record.
    VexMovieHostRecord* Open(std::vector<uint8_t>& archive, const std::vector<uint8_t>& table) {
        VexMovieFiles files;
        VexMovieSource source;
        source.frames.push_back({"", "Stop"});
        std::string error;
        EXPECT_TRUE(VexWriteMovie(source, &files, &error)) << error;
        const std::vector<uint8_t> bank =
            Tools::buildToneBank(std::vector<int16_t>(64, 1000), 22050, false);
        EXPECT_TRUE(Tools::buildBigArchive({{"noise.vex", files.image},
                                            {"noise.const", files.constants},
                                            {"noise.asf", bank},
                                            {"noise_lut", table}},
                                           Tools::BigWriteOptions(), &archive, &error))
            << error;
        uint8_t* image = nullptr;
        uint32_t imageSize = 0;
        const uint8_t* constants = nullptr;
        size_t constantsSize = 0;
        return OpenMovieFiles(archive.data(), archive.size(), "noise", &image, &imageSize,
                              &constants, &constantsSize);
    }
    std::vector<uint8_t> heap_;
};

TEST_F(VexHostLayerSounds, AMoviesSoundsComeFromItsBankThroughItsTable) {
    std::vector<uint8_t> archive;
    VexMovieHostRecord* record = Open(archive, Table(2, {4, 9}));
    ASSERT_NE(record, nullptr);
    const VexUserFunctions* t = VexHost_table();
    auto* sound = static_cast<uint8_t*>(t->GetSound(record, 9));
    ASSERT_NE(sound, nullptr);
    // Copied out of the entry so that the bank can still be checked once CloseMovie has taken the
    // record away.
    int32_t bank = -1;
    std::memcpy(&bank, sound, 4);
    EXPECT_EQ(SND_checkBankId(bank), 0) << "the entry carries the registered bank";
    host_.traces.clear();
    EXPECT_EQ(t->GetSound(record, 5), nullptr);
    EXPECT_TRUE(Traced("VexAuxQVGLTUFA(1305): Imported sound not found!\n"));
    // Counts the voices playing from this movie's bank alone, so the step from 0 to 1 can be put
    // down to the PlaySound call.
    auto playing = [bank] {
        int n = 0;
        for (int v = 0; v < SND_voiceCount(); ++v)
            n += SND_voice(v)->state == SND_VOICE_PLAYING && SND_voice(v)->bank == bank ? 1 : 0;
        return n;
    };
    EXPECT_EQ(playing(), 0);
    t->PlaySound(sound, nullptr);
    EXPECT_EQ(playing(), 1);
    CloseMovie(record);
    EXPECT_NE(SND_checkBankId(bank), 0) << "closing the movie releases its bank";
}

TEST_F(VexHostLayerSounds, ASoundTableLongerThanItsMemberIsRefusedWithAMessage) {
    std::vector<uint8_t> archive;
    host_.traces.clear();
    // The table claims 40 entries, 8 + 40 * 12 = 488 bytes, but holds one, 20 bytes in all. The
    // movie still opens; it just has no sounds, so even character 4, which is really in the table,
    // is not found.
    VexMovieHostRecord* record = Open(archive, Table(40, {4}));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(Traced("Vex: the sound table of movie 'noise' is damaged\n"));
    EXPECT_EQ(VexHost_table()->GetSound(record, 4), nullptr);
    CloseMovie(record);
}

} // namespace
