// Movie images written from the text form, loaded, run and unloaded: what loading writes into
// the image and gives back, the labels, exports and host objects, init actions that run once,
// and images refused whole before anything in them changes.
#include "gfx/core/cage.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/runtime/vex_movie.h"
#include "ui/tests/vex_test_host.h"
#include "ui/values/vex_intern.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Every character type, an export, and frames with labels, places with clip actions, init
// actions and frame actions; a sprite with a timeline of its own.
const char* const kAllKinds = R"(movie period 40 width 320 height 200
export "logo" 1
shape 1 bounds 0 0 10 10
sound 2
bitmap 3
morph 4 1 1
font 5 "Sans" glyphs 1
edittext 6 bounds 0 0 100 20 font 5 colour 0xFF00FF00 height 14 text "hi" variable "v"
statictext 7 bounds 0 0 50 10
  text 5 1 2 12 glyphs 0:100 0:120
end
button 8 bounds 0 0 100 20
  record up+over 1 matrix 1 0 0 1 5 5
  hit 0 0 100 0 100 20 0 20
  triangles 0 1 2 0 2 3
  sounds 2 0 0 0
  on 8
    Push "pressed"
    Trace
    End
  .end
end
sprite 9
  frame
    label "spin"
    actions
      Push "sprite"
      Pop
      End
    .end
  frame
    label "Stop"
end
frame
  label "start"
  place 1 char 9 name "clip" matrix 1 0 0 1 10 10
  clipaction 4 0
    Push "clip"
    Pop
    End
  .end
  background 0xFF102030
  init 9
    Push "init once"
    Trace
    End
  .end
  actions
    Push "frame 0" 7
    Trace
    Trace
    End
  .end
frame
  label "second"
  remove 1
  actions
    Push "frame 1" 2.5 true
    Trace
    Trace
    Trace
    End
  .end
)";

// One pair of counters serves shapes, sounds and bitmaps alike, so a test can only compare totals:
// each object taken must be matched by one released.
struct HostObjects {
    int taken = 0;
    int released = 0;
};
HostObjects g_objects;
// Only the addresses matter. One element per kind lets a test tell from HostObject's result which
// of the three callbacks supplied it.
int g_hostTag[3];
void* GetShape(void*, int) {
    ++g_objects.taken;
    return &g_hostTag[0];
}
void* GetSound(void*, int) {
    ++g_objects.taken;
    return &g_hostTag[1];
}
void* GetBitmap(void*, int) {
    ++g_objects.taken;
    return &g_hostTag[2];
}
void ReleaseObject(void*) {
    ++g_objects.released;
}

// Adds counting host object slots, a level to run scripts on and cage copies of images to the
// shared host. Tests write text with Write, copy the result with InCage, then call Load and Unload
// on the copy.
class VexMovieImageTest : public VexTestHost {
  protected:
    void SetUp() override {
        VexTestHost::SetUp();
        // The counters are globals that outlive a test, so they start again from zero here;
        // otherwise the exact totals checked below would depend on which tests ran before.
        g_objects = {};
        table_.GetShapeGeometry = GetShape;
        table_.GetSound = GetSound;
        table_.GetBitmap = GetBitmap;
        table_.ReleaseShapeGeometry = ReleaseObject;
        table_.ReleaseSound = ReleaseObject;
        table_.ReleaseBitmap = ReleaseObject;
        level_ = VexPlayer::Get()->CreateMovieLevel(0);
    }
    void TearDown() override {
        // The image blocks belong to the fixture, not to the movie: tests still read an image
        // after Unload, so it is given back only here.
        for (uint8_t* block : blocks_)
            CAGE_free(block);
        VexTestHost::TearDown();
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
    // void. A failed write is therefore reported, but the test goes on with whatever was filled
    // in.
    VexMovieFiles Write(const char* text) {
        VexMovieFiles files;
        std::string error;
        EXPECT_TRUE(VexWriteMovieText(text, &files, &error)) << error;
        return files;
    }
    // Loading writes into the image, so each load gets a block of its own while the caller's
    // vector keeps the file form to compare against. The block is remembered for TearDown.
    uint8_t* InCage(const std::vector<uint8_t>& bytes) {
        auto* block = static_cast<uint8_t*>(CAGE_alloc(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        blocks_.push_back(block);
        return block;
    }
    // The size passed is that of files.image, not of the block, so files must be the same set the
    // image was copied from. The truncation case relies on this to pass its shortened length.
    VexMovieDef* Load(uint8_t* image, const VexMovieFiles& files) {
        return VexMovieDef::Load(image, static_cast<uint32_t>(files.image.size()),
                                 files.constants.data(), files.constants.size());
    }
    // Copies the four bytes instead of casting the pointer, so the offset needs no particular
    // alignment. Nothing checks the range; the caller must keep at + 4 within the data.
    static uint32_t WordAt(const uint8_t* base, uint32_t at) {
        uint32_t w;
        std::memcpy(&w, base + at, 4);
        return w;
    }
    // Returns the script output alone and then clears every collected line, so the next call sees
    // only newer output. The prefix is 10 characters and the last character is dropped as the line
    // end: "VexTrace: 7\n" has 12 characters, and substr(10, 1) leaves "7".
    std::vector<std::string> ScriptTraces() {
        std::vector<std::string> out;
        for (const std::string& line : TraceLines())
            if (line.rfind("VexTrace: ", 0) == 0) out.push_back(line.substr(10, line.size() - 11));
        TraceLines().clear();
        return out;
    }
    // Searches all lines since the last clear, whatever their prefix, and leaves them in place.
    // Clear TraceLines first when an older line could also match.
    bool Traced(const char* words) const {
        for (const std::string& line : TraceLines())
            if (line.find(words) != std::string::npos) return true;
        return false;
    }
    VexCIH* level_ = nullptr;
    std::vector<uint8_t*> blocks_;
};

// Both passes use the same block. The second load starts from what the first unload left behind,
// so a byte that was not put back would show up either in the comparison or as a refused load.
TEST_F(VexMovieImageTest, LoadingAndUnloadingGivesBackEveryByteButInitActionsThatRan) {
    const VexMovieFiles files = Write(kAllKinds);
    uint8_t* image = InCage(files.image);
    const uint32_t size = static_cast<uint32_t>(files.image.size());
    VexImageLayout layout;
    std::string error;
    ASSERT_TRUE(VexCheckMovieImage(image, size, 16, &layout, &error)) << error;
    // The table is indexed by character number, so it runs from 0 to the highest number used:
    // characters 1 to 9 make ten slots.
    ASSERT_EQ(layout.characterCount, 10u);

    std::vector<std::string> firstRun;
    std::vector<uint8_t> afterFirst;
    for (int pass = 0; pass < 2; ++pass) {
        VexMovieDef* movie = Load(image, files);
        ASSERT_NE(movie, nullptr);
        // Every character's back-reference names the movie record while loaded.
        const uint32_t back = Ptr32<uint8_t>::toWord(image + layout.movie);
        // Two steps: slot i of the table holds the offset of a record, and the word 4 bytes into
        // that record is the back-reference.
        for (uint32_t i = 0; i < layout.characterCount; ++i)
            EXPECT_EQ(WordAt(image, WordAt(image, layout.characters + 4 * i) + 4), back) << i;
        // The load pass counted one constant reference per operand entry, in every list.
        EXPECT_EQ(movie->ConstantReferences(), 9);
        // Nine is the number of Push operands in kAllKinds: one each in the button, the sprite,
        // the clip action and the init action, two in frame 0 and three in frame 1. Changing a
        // Push in that text changes this number.
        EXPECT_EQ(WordAt(image, layout.movie + VexMovieRecord::kConstantCountAt), 9u);
        EXPECT_EQ(movie->FrameCount(), 2);
        EXPECT_EQ(movie->FramePeriodMs(), 40u);
        EXPECT_EQ(movie->FrameOfLabel("start"), 0);
        // Labels match without regard to case, unlike the export names checked below: "second" is
        // found as "SECOND", and the sprite's "Stop" as "stop".
        EXPECT_EQ(movie->FrameOfLabel("SECOND"), 1);
        EXPECT_EQ(movie->FrameOfLabel(9u, "spin"), 0);
        EXPECT_EQ(movie->FrameOfLabel(9u, "stop"), 1);
        // Each timeline has its own labels. "start" belongs to the movie's frames, so asking
        // sprite 9 for it gives -1 and does not fall back to the movie.
        EXPECT_EQ(movie->FrameOfLabel(9u, "start"), -1);
        const VexCharacterRef logo = movie->FindExport("logo");
        EXPECT_EQ(logo.movie, movie);
        EXPECT_EQ(logo.offset, movie->Character(1).offset);
        EXPECT_FALSE(movie->FindExport("Logo")); // byte for byte
        EXPECT_EQ(movie->HostObject(1), &g_hostTag[0]);
        EXPECT_EQ(movie->HostObject(2), &g_hostTag[1]);
        EXPECT_EQ(movie->HostObject(3), &g_hostTag[2]);
        // The morph has no host object. That leaves shape 1, sound 2 and bitmap 3, which is why
        // each pass takes and releases exactly three.
        EXPECT_EQ(movie->HostObject(4), nullptr);
        // The six texts are interned once each, and leave the table with the movie.
        EXPECT_EQ(VexIntern::Count(), 6);

        // Trace takes the top of the stack, so operands come out in reverse: Push "frame 0" 7
        // gives "7" and then "frame 0". The init action's output comes ahead of the actions of its
        // frame.
        movie->RunFrameActions(level_, 0);
        movie->RunFrameActions(level_, 1);
        const std::vector<std::string> traces = ScriptTraces();
        VexMovieDef::Unload(movie);
        EXPECT_EQ(VexIntern::Count(), 0);
        EXPECT_EQ(g_objects.taken, 3 * (pass + 1));
        EXPECT_EQ(g_objects.released, 3 * (pass + 1));

        // A copy taken after Unload, since the second pass will load into the same block again.
        std::vector<uint8_t> restored(image, image + size);
        if (pass == 0) {
            // The same values both times, the init actions only the first time.
            EXPECT_EQ(traces, std::vector<std::string>(
                                  {"init once", "7", "frame 0", "true", "2.500000", "frame 1"}));
            firstRun = traces;
            // Every byte as in the file, apart from the init command's sprite index.
            ASSERT_EQ(restored.size(), files.image.size());
            std::vector<size_t> changed;
            for (size_t i = 0; i < size; ++i)
                if (restored[i] != files.image[i]) changed.push_back(i);
            // The one changed word goes from 9 to 0xFFFFFFFF. Each of its four bytes differs, in
            // either byte order, so there are four entries and changed[0] is the offset of the
            // word itself.
            ASSERT_EQ(changed.size(), 4u);
            EXPECT_EQ(WordAt(image, static_cast<uint32_t>(changed[0])), 0xFFFFFFFFu);
            EXPECT_EQ(WordAt(files.image.data(), static_cast<uint32_t>(changed[0])), 9u);
            afterFirst = restored;
        } else {
            // The overwritten sprite index stays in the image after Unload, so the init action
            // does not run again. Its "init once" was the first trace, and begin() + 1 skips it.
            EXPECT_EQ(std::vector<std::string>(firstRun.begin() + 1, firstRun.end()), traces);
            EXPECT_EQ(restored, afterFirst);
        }
    }
}

TEST_F(VexMovieImageTest, APlaceOfAnImportThatWasNotFoundIsRefused) {
    const VexMovieFiles files = Write(R"(shape 1
import "lib" "missing" 2
frame
  place 1 char 2
  place 2 char 1
)");
    VexMovieDef* movie = Load(InCage(files.image), files);
    ASSERT_NE(movie, nullptr);
    // The movie loads with its import unresolved; only linking finds out that the source is
    // absent. The failure is traced and the movie stays usable, as placing character 1 shows.
    movie->Link(nullptr); // the source movie is not there
    EXPECT_TRUE(Traced("import missing of movie lib not found"));
    EXPECT_TRUE(movie->CharacterForPlace(1));
    EXPECT_FALSE(movie->CharacterForPlace(2));
    EXPECT_TRUE(Traced("character 2 is not placed"));
    // Characters here are numbered up to 2, so -1 and 3 lie just outside the table on either side.
    // Both must give an empty reference.
    EXPECT_FALSE(movie->CharacterForPlace(-1));
    EXPECT_FALSE(movie->CharacterForPlace(3));
    VexMovieDef::Unload(movie);
}

// Each case damages one field of a sound image; the movie is refused with a trace line naming
// the fault, and the image is left exactly as it was given.
TEST_F(VexMovieImageTest, ImagesAreCheckedWholeBeforeAnythingChanges) {
    // This copy is never loaded or altered. All offsets below are read from it, and each case
    // damages a fresh copy.
    const VexMovieFiles good = Write(kAllKinds);
    VexImageLayout layout;
    std::string error;
    ASSERT_TRUE(VexCheckMovieImage(good.image.data(), static_cast<uint32_t>(good.image.size()), 16,
                                   &layout, &error));
    const uint32_t movie = layout.movie;
    auto character = [&](uint32_t i) {
        return WordAt(good.image.data(), layout.characters + 4 * i);
    };
    // Each match overwrites the one before, so this ends as the record offset of the last frame
    // actions command. The command kind case writes its unknown kind there.
    uint32_t label = 0;
    for (const VexImageCommand& c : layout.commands)
        if (c.kind == VEX_CMD_ACTIONS) label = c.record; // a frame actions command
    // The first frame's command array: label, place, ...
    const uint32_t frames = WordAt(good.image.data(), movie + VexMovieRecord::kFramesAt);
    // A frame entry is 8 bytes with the offset of its command array in the second word. The array
    // holds 4-byte record offsets, so the word at commands + 4 leads to the second command, the
    // place.
    const uint32_t commands = WordAt(good.image.data(), frames + 4);
    const uint32_t place = WordAt(good.image.data(), commands + 4);
    const uint32_t button = character(8);
    const uint32_t triangles = WordAt(good.image.data(), button + 40);
    // Each row overwrites the 4-byte word at offset at, and fault is a part of the trace line
    // expected. Several values are the first one out of range: the hit area has four vertices, so
    // 4 is bad, and the table has ten characters, so 10 is bad for the morph and the place.
    const struct {
        const char* name;
        size_t at;
        uint32_t word;
        const char* fault;
    } cases[] = {
        {"movie type", movie, 5, "no movie record"},
        {"loaded already", movie + 4, 0x1234, "not in its file form"},
        {"character count", movie + VexMovieRecord::kCharacterCountAt, 70000,
         "character table beyond"},
        {"character record", layout.characters + 4 * 3, 0x7FFFFFF0, "character beyond"},
        {"character mark", character(2) + 4, 0, "unloaded mark"},
        {"character type", character(3), 11, "unknown type"},
        {"nested movie", character(3), 9, "unknown type"},
        {"morph shape", character(4) + 8, 10, "morph with a bad shape"},
        {"font glyphs", character(5) + 12, 100000, "font glyphs beyond"},
        {"edit text", character(6) + 52, 0x7FFFFFF0, "edit text without its text"},
        {"hit vertex", triangles, 4, "bad vertex"},
        {"button record", WordAt(good.image.data(), button + 48) + 4, 99, "button record"},
        {"button actions", button + 52, 5000, "button actions beyond"},
        {"sprite frames", character(9) + 8, 9000, "frames beyond"},
        {"label table", movie + 16, 4, "label table in a file image"},
        {"command kind", label, 9, "unknown kind"},
        {"empty slot placed", place + VexPlaceCommand::kCharacterAt, 10, "place of an empty"},
        {"place name", place + VexPlaceCommand::kNameAt, 0, "without its instance name"},
        {"export", WordAt(good.image.data(), movie + VexMovieRecord::kExportsAt) + 4, 12,
         "export of an empty"},
        {"imports", movie + VexMovieRecord::kImportCountAt, 2, "imports beyond"},
    };
    for (const auto& c : cases) {
        // Starting from the good files each time keeps the damage to a single field, so the fault
        // traced can only come from that row.
        VexMovieFiles files = good;
        std::memcpy(files.image.data() + c.at, &c.word, 4);
        uint8_t* image = InCage(files.image);
        // Without this, a line left by an earlier case could satisfy the checks below.
        TraceLines().clear();
        EXPECT_EQ(Load(image, files), nullptr) << c.name;
        EXPECT_TRUE(Traced("movie refused")) << c.name;
        EXPECT_TRUE(Traced(c.fault))
            << c.name << ": " << (TraceLines().empty() ? "" : TraceLines()[0]);
        // Compared with the damaged copy in files, not with good: a refusal must neither repair
        // the image nor leave it half loaded.
        EXPECT_EQ(std::memcmp(image, files.image.data(), files.image.size()), 0) << c.name;
        // The count is not reset between cases, so it must stay at zero throughout. No host object
        // may be asked for until the whole image has passed.
        EXPECT_EQ(g_objects.taken, 0) << c.name;
    }
    // A truncated image and one outside the cage.
    VexMovieFiles cut = good;
    cut.image.resize(100);
    EXPECT_EQ(Load(InCage(cut.image), cut), nullptr);
    // The bytes are those of the good image, held in an ordinary vector. Only where they lie can
    // cause the refusal.
    std::vector<uint8_t> heap = good.image;
    TraceLines().clear();
    EXPECT_EQ(VexMovieDef::Load(heap.data(), static_cast<uint32_t>(heap.size()),
                                good.constants.data(), good.constants.size()),
              nullptr);
    EXPECT_TRUE(Traced("not a loadable cage block"));
    EXPECT_EQ(heap, good.image);
}

// Frames that all name one command array: each array lies whole inside the image, but the walk
// over them would grow with the square of the image's size.
TEST_F(VexMovieImageTest, CommandArraysSharedByManyFramesAreRefused) {
    // The first frame gets 300 labels and the other 299 frames are empty, so the written image
    // stores 300 label commands in all.
    std::string text = "frame\n";
    for (int i = 0; i < 300; ++i)
        text += "  label \"l" + std::to_string(i) + "\"\n";
    for (int i = 1; i < 300; ++i)
        text += "frame\n";
    VexMovieFiles files = Write(text.c_str());
    // Loads a separate copy first, to show that the size of the movie alone is no reason to refuse
    // it. files.image keeps its file form for the damage below.
    VexMovieDef* written = Load(InCage(files.image), files);
    ASSERT_NE(written, nullptr); // as written, the movie loads
    VexMovieDef::Unload(written);
    const uint32_t frames = WordAt(files.image.data(), 16 + VexMovieRecord::kFramesAt);
    // Copies frame 0's whole 8-byte entry over the others. All 300 frames then name the same 300
    // commands, and a walk would visit 90,000 records where 300 are stored.
    for (uint32_t f = 1; f < 300; ++f)
        std::memcpy(files.image.data() + frames + 8 * f, files.image.data() + frames, 8);
    TraceLines().clear();
    EXPECT_EQ(Load(InCage(files.image), files), nullptr);
    EXPECT_TRUE(Traced("records shared more often than the image can hold"));
}

// A plain TEST without the fixture: the writer only turns text into bytes and needs no runtime or
// host.
TEST(VexMovieTextTest, MistakesAreNamedByLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"frame\n  place 1 char\n", "line 2: place: bad field char"},
        {"shape 1\nshape 1\n", "character index 1 used twice"},
        {"shape 0\n", "line 1: shape wants a character index above 0"},
        {"import \"a\" \"b\" 1\nshape 1\n", "not free"},
        {"frame\n  actions\n  Push 1\n", "line 2: action block without its .end"},
        {"frame\n  actions\n  Bogus\n  .end\n", "movie, frame 0, line 1"},
        {"button 2\n record left 1\nend\n", "line 2: record wants states"},
        {"sprite 3\n label \"x\"\nend\n", "line 2: sprite command before its first frame"},
        {"label \"x\"\n", "line 1: unknown statement label"},
        {"frame\n  label \"open\n", "closing quote"},
    };
    for (const auto& c : cases) {
        VexMovieFiles files;
        std::string error;
        EXPECT_FALSE(VexWriteMovieText(c.text, &files, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

// Screens share their key handler through an include: the named file's lines take the include's
// place, paths are taken from the including file's folder, and an include that cannot be read,
// names nothing or loops is refused naming the file and line.
TEST(VexMovieTextTest, IncludesAreExpandedFromTheIncludingFilesFolderAndRefusedWhenBroken) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / "vex_include_test";
    // Removes what an interrupted earlier run may have left, so that files no longer written here
    // cannot be found by an include.
    fs::remove_all(root);
    fs::create_directories(root / "common");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is read. Binary mode keeps the line ends exactly as given.
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(root / name, std::ios::binary) << text;
    };
    // keys.inc names "more.inc" without a folder, and that file exists only in common. Looking it
    // up from the folder of screen.txt would fail, so the nested include proves which folder is
    // used.
    write("screen.txt", "movie period 40\nsprite 2\n  frame\nend\nframe\n  include \"common/keys.inc\"\n");
    write("common/keys.inc", "  place 90 char 2 name \"keys\"\n  include \"more.inc\"\n");
    write("common/more.inc", "  label \"start\"\n");
    write("missing.txt", "frame\n\n  include \"common/nothere.inc\"\n");
    write("loop.txt", "include \"loop.txt\"\n");
    write("unnamed.txt", "include nothing\n");

    std::string text;
    std::string error;
    ASSERT_TRUE(VexReadMovieSource((root / "screen.txt").string(), &text, &error)) << error;
    // Included lines keep their own indentation, and nothing of the include line itself remains.
    EXPECT_EQ(text, "movie period 40\nsprite 2\n  frame\nend\nframe\n  place 90 char 2 name "
                    "\"keys\"\n  label \"start\"\n");
    VexMovieFiles files;
    EXPECT_TRUE(VexWriteMovieText(text, &files, &error)) << error;

    // The blank second line of missing.txt shows that blank lines count towards the line number.
    // absent.txt is never written, which covers a top file that cannot be read.
    const struct {
        const char* file;
        const char* message;
    } refused[] = {
        {"missing.txt", "missing.txt:3: cannot read"},
        {"loop.txt", "nest more than 8 deep"},
        {"unnamed.txt", "unnamed.txt:1: an include names no file"},
        {"absent.txt", "cannot read"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(VexReadMovieSource((root / c.file).string(), &text, &error)) << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << " gave: " << error;
    }
    fs::remove_all(root);
}

} // namespace
