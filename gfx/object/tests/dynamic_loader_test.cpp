// The relocatable-object loader on objects made by the ELF writer: kinds and names, relocation
// kinds, resolution from other files, the resolver, the pool and run-time objects, object
// construction and unloading, and damaged files refused with a clear error.
#include "gfx/core/cage.h"
#include "gfx/device/error_report.h"
#include "gfx/device/symbol_pool.h"
#include "gfx/object/dynamic_loader.h"
#include "tools/lib/elf_object_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using QVGL::DynamicLoader;
using Tools::ElfObjectWriter;

// The tests write ELF objects in memory, copy them into cage blocks, load them, and check the
// patched words, the symbol lookups and the reported errors. The fixture owns the loaders and
// images until teardown, which destroys the loaders first and then expects the global file list to
// be empty. Two logs carry results out of plain function callbacks: error text gathers here, and
// constructor and destructor calls gather in gEvents. The damage cases each start from one small
// valid object and spoil a single field, so that the expected message identifies the check that
// refused it.
std::string gMessages;
// Appends rather than replaces, because one refusal may report several lines and the tests search
// the joined text. A single message longer than 1023 characters is cut by vsnprintf.
void capture(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    gMessages += text;
}

// Copies the bytes instead of casting, so the address needs no alignment. The value comes out in
// host byte order, which matches the file's words on a little-endian machine.
uint32_t wordAt(const void* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

class Loader : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log is global, so text from an earlier test would otherwise satisfy this test's
        // searches.
        gMessages.clear();
        QVGL::SetErrorHandler(&capture);
    }
    void TearDown() override {
        // Loaders go before images, because a loaded file's record points into its image (the
        // symbol entries, for one) and destructors may still receive objects lying there.
        for (DynamicLoader* l : loaders_)
            DynamicLoader::Destroy(l);
        for (void* image : images_)
            CAGE_free(image);
        QVGL::SetErrorHandler(nullptr);
        // The file list is shared by all loaders, so a record left here would be found by the
        // imports of the next test.
        EXPECT_EQ(QVGL::LoadedFiles(), nullptr);
    }
    // The bytes in a cage block, as the game keeps a loaded file.
    uint8_t* Image(const std::vector<uint8_t>& bytes) {
        // An empty file still gets a one-byte block, so the loader is handed a real address with
        // size 0. The zero-length truncation case comes through here.
        auto* image = static_cast<uint8_t*>(CAGE_alloc(bytes.size() ? bytes.size() : 1));
        if (!bytes.empty()) std::memcpy(image, bytes.data(), bytes.size());
        images_.push_back(image);
        return image;
    }
    DynamicLoader* Load(const std::vector<uint8_t>& bytes, bool* ok,
                        QVGL::SymbolResolver resolver = nullptr) {
        DynamicLoader* loader = DynamicLoader::Create();
        // Recorded before loading, so that a loader whose file is refused is destroyed at teardown
        // too.
        loaders_.push_back(loader);
        *ok = loader->Load(Image(bytes), uint32_t(bytes.size()), resolver);
        return loader;
    }
    std::vector<DynamicLoader*> loaders_;
    std::vector<void*> images_;
};

TEST_F(Loader, KindNamesAreFoundByKindAndNameOnly) {
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    w.AppendWord(data, 0x11111111);
    // AppendWord returns the offset of the word it wrote, here 4, which then serves as the
    // symbol's value. The two words differ so that a lookup returning the wrong symbol shows.
    const uint32_t at = w.AppendWord(data, 0x22222222);
    w.AddSymbol(ElfObjectWriter::KindName("RenderMethod", "Shiny"), data, at, 4);
    w.AddSymbol("Plain", data, 0, 4);
    bool ok = false;
    DynamicLoader* loader = Load(w.Build(), &ok);
    ASSERT_TRUE(ok) << gMessages;
    void* address = nullptr;
    ASSERT_TRUE(loader->GetAddr("RenderMethod", "Shiny", &address));
    EXPECT_EQ(wordAt(address), 0x22222222u);
    // An empty kind is not a wildcard: it matches just the symbols without a kind, so Shiny is
    // missed here and Plain is found below.
    EXPECT_FALSE(loader->GetAddr("", "Shiny", &address));
    EXPECT_TRUE(loader->GetAddr("", "Plain", &address));
    EXPECT_EQ(wordAt(address), 0x11111111u);

    // The index is a cursor: the search starts at it and leaves it one past the match. That is why
    // index - 1 names the symbol found, and why a second call with the same variable goes on from
    // there and finds nothing.
    uint32_t index = 0;
    QVGL::SymbolInfo info{};
    ASSERT_TRUE(loader->FindNextOfKind("RenderMethod", &index, &info));
    EXPECT_STREQ(info.name, "Shiny");
    EXPECT_EQ(info.own, 1u);
    // dlsym ignores the kind, so the bare name is enough here, although GetAddr with an empty kind
    // failed for it.
    EXPECT_EQ(QVGL::dlsym(loader->File(), "Shiny"), loader->GetSymbol(index - 1).address);
    EXPECT_FALSE(loader->FindNextOfKind("RenderMethod", &index, &info));
}

TEST_F(Loader, RelocationKindsPatchWithCageWordsAndHighHalvesKeepTheLowCarry) {
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    const int table = w.AddSection(".table");
    // Eight words make the section 0x20 bytes long, so Target at 0x20 with size 0 sits exactly at
    // its end, which the bounds check must accept.
    for (int i = 0; i < 8; ++i)
        w.AppendWord(data, 0);
    const uint32_t pointer = w.AppendPointer(table, data, 12);
    // A high/low pair whose low half carries: the low field holds 0xFFF0, so adding anything
    // of 0x10 or more in the low half must raise the high half by one.
    const uint32_t hi = w.AppendWord(table, 0xABCD0000u);
    // The upper halves, 0xABCD and 0x1234, stand for instruction bits that patching must preserve;
    // only the lower 16 bits of each word are the field.
    const uint32_t lo = w.AppendWord(table, 0x1234FFF0u);
    const int target = w.AddSymbol("Target", data, 0x20, 0);
    // The high record comes before its low partner and names the same symbol. The high result
    // depends on the low word's field, so the pair has to be worked out together.
    w.AddRelocation(table, hi, uint32_t(target), Tools::R_HI16);
    w.AddRelocation(table, lo, uint32_t(target), Tools::R_LO16);
    w.AddSymbol("Table", table, 0, 12);
    bool ok = false;
    DynamicLoader* loader = Load(w.Build(), &ok);
    ASSERT_TRUE(ok) << gMessages;
    void* dataAddress = nullptr;
    void* tableAddress = nullptr;
    ASSERT_TRUE(loader->GetAddr("", "Target", &dataAddress));
    ASSERT_TRUE(loader->GetAddr("", "Table", &tableAddress));
    const auto* t = static_cast<const uint8_t*>(tableAddress);
    const uint32_t targetWord = Ptr32<uint8_t>::toWord(static_cast<uint8_t*>(dataAddress));
    // Target is 0x20 into the data section, so subtracting that gives the section's base, and 12
    // is the offset that AppendPointer stored.
    EXPECT_EQ(wordAt(t + pointer), targetWord - 0x20 + 12);
    // The low field counts as unsigned, 0xFFF0 and not -16, and the high half is a plain shift
    // with no rounding. For a target word of 0x00012340 the sum is 0x00022330, so the low word
    // becomes 0x12342330 and the high word 0xABCD0002; without the carry it would end in 0001.
    const uint32_t full = 0xFFF0u + targetWord;
    EXPECT_EQ(wordAt(t + lo), 0x12340000u | (full & 0xFFFF));
    EXPECT_EQ(wordAt(t + hi), 0xABCD0000u | (full >> 16));
}

TEST_F(Loader, ImportsComeFromEarlierFilesTheResolverAndThePool) {
    ElfObjectWriter a;
    const int aData = a.AddSection(".data");
    a.AppendWord(aData, 7);
    a.AddSymbol(ElfObjectWriter::KindName("RenderMethod", "Gouraud"), aData, 0, 4);
    bool ok = false;
    DynamicLoader* first = Load(a.Build(), &ok);
    ASSERT_TRUE(ok) << gMessages;

    // Static so that the captureless lambda below can use it; a lambda with captures would not
    // convert to the SymbolResolver function pointer. Both blocks come from the cage because their
    // addresses must fit 32-bit words.
    static uint32_t* fromResolver = static_cast<uint32_t*>(CAGE_alloc(4));
    static uint32_t* fromPool = static_cast<uint32_t*>(CAGE_alloc(4));
    QVGL::SymbolPool::AddSymbol("PoolThing", fromPool);
    ElfObjectWriter b;
    const int bData = b.AddSection(".data");
    // The import gives the bare name, while the first file defines it with the kind RenderMethod:
    // linking between files goes by name alone.
    const uint32_t p0 = b.AppendSymbolPointer(bData, b.AddUndefined("Gouraud"));
    const uint32_t p1 = b.AppendSymbolPointer(bData, b.AddUndefined("FromCallback"));
    // The 8 is an addend kept in the word, and relocation adds the symbol's address to it. Nothing
    // reads through the result, so it may point past the 4-byte block.
    const uint32_t p2 = b.AppendSymbolPointer(bData, b.AddUndefined("PoolThing"), 8);
    b.AddSymbol("Words", bData, 0, 12);
    DynamicLoader* second = Load(b.Build(), &ok, [](const char* name, uint32_t* found) -> void* {
        *found = std::strcmp(name, "FromCallback") == 0;
        return *found ? fromResolver : nullptr;
    });
    // Removed before the first assertion that could leave the test, since the pool is global. The
    // loaded words are already patched and no longer need the entry.
    QVGL::SymbolPool::RemoveSymbol("PoolThing");
    ASSERT_TRUE(ok) << gMessages;
    void* words = nullptr;
    ASSERT_TRUE(second->GetAddr("", "Words", &words));
    void* gouraud = nullptr;
    ASSERT_TRUE(first->GetAddr("RenderMethod", "Gouraud", &gouraud));
    const auto* w = static_cast<const uint8_t*>(words);
    EXPECT_EQ(wordAt(w + p0), Ptr32<void>::toWord(gouraud));
    EXPECT_EQ(wordAt(w + p1), Ptr32<uint32_t>::toWord(fromResolver));
    EXPECT_EQ(wordAt(w + p2), Ptr32<uint32_t>::toWord(fromPool) + 8);
    // Imported symbols are not the file's own.
    EXPECT_EQ(second->GetSymbol(2).own, 0u);
    // Entry 0 is ELF's null symbol and entry 1 belongs to the data section, so the first import,
    // Gouraud, has index 2. Its address lies in the first file's image.
    EXPECT_EQ(second->GetSymbol(2).address, gouraud);
    CAGE_free(fromResolver);
    CAGE_free(fromPool);
}

TEST_F(Loader, UnresolvedSymbolsAreListedOnceAndRefuseTheFileUnpatched) {
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    const int missing = w.AddUndefined("Missing");
    // Ten relocations against one missing symbol check that the report names it once, not once per
    // use. The addend 0x40 makes the words nonzero, so a stray patch or clear would show.
    for (int i = 0; i < 10; ++i)
        w.AppendSymbolPointer(data, missing, 0x40);
    w.AppendSymbolPointer(data, w.AddUndefined("AlsoMissing"));
    const std::vector<uint8_t> bytes = w.Build();
    // Loads by hand rather than through the fixture's helper, because the image address is needed
    // afterwards to compare its bytes.
    DynamicLoader* loader = DynamicLoader::Create();
    loaders_.push_back(loader);
    uint8_t* image = Image(bytes);
    EXPECT_FALSE(loader->Load(image, uint32_t(bytes.size()), nullptr));
    EXPECT_FALSE(loader->IsResolved());
    EXPECT_EQ(loader->File(), nullptr);
    size_t count = 0;
    // The three leading spaces matter: without them the search would also match the end of the
    // AlsoMissing line and count 2.
    for (size_t at = gMessages.find("   Missing\n"); at != std::string::npos;
         at = gMessages.find("   Missing\n", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << gMessages;
    EXPECT_NE(gMessages.find("   AlsoMissing\n"), std::string::npos);
    EXPECT_NE(gMessages.find("Possible causes"), std::string::npos);
    // The words were left as the file had them, not patched with the symbols' own values.
    EXPECT_EQ(std::memcmp(image, bytes.data(), bytes.size()), 0);
}

// Objects of registered kinds are constructed render methods first and destroyed in reverse.
std::vector<std::string> gEvents;
void makeMethod(void* object, DynamicLoader*, const char* name) {
    // Logs the object's first word as well as its name, which shows that the constructor was given
    // the symbol's own address.
    gEvents.push_back(std::string("method ") + name + " " + std::to_string(wordAt(object)));
}
void makeThing(void*, DynamicLoader*, const char* name) {
    gEvents.push_back(std::string("thing ") + name);
}
void dropMethod(void*) {
    gEvents.push_back("drop method");
}
void dropThing(void*) {
    gEvents.push_back("drop thing");
}
// The text arrives without the RUNTIME_ALLOC:: prefix. The function reports a count of 3 and asks
// to keep only objects whose text holds UID; the two cases return different addresses in one
// shared block.
void* makeRuntime(const char* text, DynamicLoader*, uint32_t* count, uint8_t* keep, const char*) {
    static uint32_t* objects = static_cast<uint32_t*>(CAGE_alloc(16));
    *count = 3;
    *keep = std::strstr(text, "UID") != nullptr;
    gEvents.push_back(std::string("runtime ") + text);
    return objects + (*keep ? 0 : 1);
}
void dropRuntime(void*, uint32_t count) {
    gEvents.push_back("drop runtime " + std::to_string(count));
}

TEST_F(Loader, ObjectsAreConstructedMethodsFirstAndRuntimeObjectsKeptByUid) {
    auto& objects = QVGL::ConstructorRegistry::Objects();
    auto& runtime = QVGL::ConstructorRegistry::Runtime();
    objects.Register("Test::Thing", &makeThing, &dropThing);
    objects.Register("RenderMethod", &makeMethod, &dropMethod);
    runtime.Register("Test::Runtime", &makeRuntime, &dropRuntime);
    gEvents.clear();

    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    // Thing is added before the method on purpose: construction in symbol order would log it
    // first, so the expected list proves that render methods are moved ahead.
    w.AddSymbol(ElfObjectWriter::KindName("Test::Thing", "A"), data, w.AppendWord(data, 1), 4);
    w.AddSymbol(ElfObjectWriter::KindName("RenderMethod", "M"), data, w.AppendWord(data, 9), 4);
    // These imports are defined nowhere. Their kind is registered as a run-time one, so resolving
    // calls makeRuntime to supply the address, which is why both runtime events come before any
    // object of the file is constructed.
    w.AppendSymbolPointer(data, w.AddUndefined(ElfObjectWriter::KindName(
                                    "Test::Runtime", "RUNTIME_ALLOC::UID=5;SHAPENAME=ab")));
    w.AppendSymbolPointer(data, w.AddUndefined(ElfObjectWriter::KindName(
                                    "Test::Runtime", "RUNTIME_ALLOC::SHAPENAME=cd")));
    bool ok = false;
    DynamicLoader* loader = Load(w.Build(), &ok);
    ASSERT_TRUE(ok) << gMessages;
    const std::vector<std::string> made = {"runtime UID=5;SHAPENAME=ab", "runtime SHAPENAME=cd",
                                           "method M 9", "thing A"};
    EXPECT_EQ(gEvents, made);
    gEvents.clear();
    // Called directly so that the order can be observed. Teardown still destroys this loader, so
    // ending an unloaded one must be harmless.
    loader->Unload();
    // The file's objects go in reverse order of construction, then the run-time ones. Two were
    // made, but only the one with a UID was kept, so a single drop appears, carrying its count of
    // 3.
    const std::vector<std::string> dropped = {"drop thing", "drop method", "drop runtime 3"};
    EXPECT_EQ(gEvents, dropped);
    // The registries are global and would otherwise offer these test constructors to later tests.
    objects.Unregister("Test::Thing");
    objects.Unregister("RenderMethod");
    runtime.Unregister("Test::Runtime");
}

TEST_F(Loader, PatchListGrowsAndFreeFileForgetsTheSymbols) {
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    w.AddSymbol("X", data, w.AppendWord(data, 1), 4);
    bool ok = false;
    DynamicLoader* loader = Load(w.Build(), &ok);
    ASSERT_TRUE(ok);
    // Patch entries are full pointers and not cage words, so ordinary static variables can be
    // listed.
    static uint32_t slots[100];
    for (uint32_t& s : slots)
        ASSERT_TRUE(loader->AddPatchAddress(&s));
    EXPECT_EQ(loader->PatchCount(), 100u);
    // Checks the last entry as well as the count, since growing the list must keep both the order
    // and the contents.
    EXPECT_EQ(loader->Patches()[99], &slots[99]);
    void* x = nullptr;
    ASSERT_TRUE(loader->GetAddr("", "X", &x));
    EXPECT_EQ(DynamicLoader::FindDefined("X"), x) << "what a file loaded now would link to";
    EXPECT_EQ(DynamicLoader::FindDefined("Y"), nullptr);
    // Only the file record goes; the loader itself stays usable, and lookups on it fail cleanly.
    // Teardown destroys it later.
    DynamicLoader::FreeFile(loader);
    void* address = nullptr;
    EXPECT_FALSE(loader->GetAddr("", "X", &address));
    EXPECT_EQ(DynamicLoader::FindDefined("X"), nullptr);
    EXPECT_EQ(QVGL::LoadedFiles(), nullptr);
}

// ---- Damaged files -----------------------------------------------------------------------

// A small valid object: a data section with a pointer into itself and a symbol.
ElfObjectWriter goodObject() {
    // The damage cases rely on this layout: section 1 is the 8-byte data section, holding 5 and
    // then a relocated pointer to offset 0. Symbol 1 is the section's own and symbol 2 is Thing,
    // which fills the section exactly.
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    w.AppendWord(data, 5);
    w.AppendPointer(data, data, 0);
    w.AddSymbol("Thing", data, 0, 8);
    return w;
}

void setWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
// The offset of section i's header.
size_t sectionHeader(const std::vector<uint8_t>& b, uint32_t i) {
    // In a 32-bit ELF header the word at 32 is the offset of the section table, whose entries are
    // 40 bytes each. Within an entry the type is at 4, the data offset at 16 and the size at 20.
    return wordAt(b.data() + 32) + i * 40;
}
// The index of the first section of a type.
uint32_t sectionOfType(const std::vector<uint8_t>& b, uint32_t type) {
    // The loop has no end of its own, so the type asked for must exist in the object.
    for (uint32_t i = 0;; ++i)
        if (wordAt(b.data() + sectionHeader(b, i) + 4) == type) return i;
}

// The description also becomes the test's name, the function spoils a freshly built object in
// place, and the message is a fragment that the error text must contain.
struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>& bytes);
    const char* message;
};

const Damage kDamage[] = {
    {"truncated header", [](std::vector<uint8_t>& b) { b.resize(40); }, "too short"},
    {"truncated section table", [](std::vector<uint8_t>& b) { b.resize(b.size() - 30); },
     "section table"},
    {"section data past the end",
     [](std::vector<uint8_t>& b) { setWord(b, sectionHeader(b, 1) + 20, 0x10000); },
     "lies outside the file"},
    {"relocation outside its section",
     [](std::vector<uint8_t>& b) {
         // Type 9 is a relocation section. Each record is 8 bytes: the offset to patch, then a
         // word with the symbol index above the low 8 bits, which hold the relocation type.
         const size_t rel = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 9)) + 16);
         setWord(b, rel, 6); // a 4-byte patch at 6 of an 8-byte section
     },
     "outside its section of 8 bytes"},
    {"symbol index past the table",
     [](std::vector<uint8_t>& b) {
         const size_t rel = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 9)) + 16);
         // Keeps a valid type, 2, in the low byte, so the symbol index of 200 is the only thing
         // wrong.
         setWord(b, rel + 4, 200u << 8 | 2);
     },
     "names symbol 200 past the table"},
    {"unknown section type",
     [](std::vector<uint8_t>& b) { setWord(b, sectionHeader(b, 1) + 4, 7); },
     "Unknown section type 7 (section 1). Aborting"},
    {"no symbol table",
     [](std::vector<uint8_t>& b) { setWord(b, sectionHeader(b, sectionOfType(b, 2)) + 4, 1); },
     "Failed to find a symbol table"},
    {"string table not terminated",
     [](std::vector<uint8_t>& b) {
         // The string table directly follows the symbol table in the written object, hence the +
         // 1.
         const size_t h = sectionHeader(b, sectionOfType(b, 2) + 1);
         // Offset plus size minus 1 is the table's last byte, the zero that ends its last string.
         // Without it, reading that name would run on past the table.
         b[wordAt(b.data() + h + 16) + wordAt(b.data() + h + 20) - 1] = 'x';
     },
     "not terminated"},
    {"symbol name outside the string table",
     [](std::vector<uint8_t>& b) {
         const size_t symtab = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 2)) + 16);
         // Symbol entries are 16 bytes and begin with the name's offset, so this spoils the name
         // of Thing.
         setWord(b, symtab + 2 * 16, 0x7FFFFFFF);
     },
     "outside the string table"},
    {"symbol outside its section",
     [](std::vector<uint8_t>& b) {
         const size_t symtab = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 2)) + 16);
         setWord(b, symtab + 2 * 16 + 4, 4); // "Thing": 8 bytes at 4 of 8
     },
     "lies outside its section"},
    {"GP-relative relocation",
     [](std::vector<uint8_t>& b) {
         const size_t rel = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 9)) + 16);
         // The word is little-endian, so its first byte is the relocation type alone; the symbol
         // index stays valid and the type is what gets refused.
         b[rel + 4] = 7;
     },
     "GP relative relocations. Aborting"},
    {"literal relocation",
     [](std::vector<uint8_t>& b) {
         const size_t rel = wordAt(b.data() + sectionHeader(b, sectionOfType(b, 9)) + 16);
         b[rel + 4] = 8;
     },
     "MIPS_LITERAL relocation yet"},
};

class DamagedObject : public Loader, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedObject, IsRefusedWithAClearError) {
    std::vector<uint8_t> bytes = goodObject().Build();
    GetParam().apply(bytes);
    // Starts as true, so the check below passes only if loading really reported failure.
    bool ok = true;
    DynamicLoader* loader = Load(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(loader->File(), nullptr);
    EXPECT_NE(gMessages.find(GetParam().message), std::string::npos) << gMessages;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedObject, ::testing::ValuesIn(kDamage), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "GP-relative relocation"
    // becomes GP_relative_relocation. Descriptions must still differ after this change.
    std::string name = info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST_F(Loader, ASplitImageFindsHighOffsetsInItsSecondBufferAndResolvesWhenAsked) {
    std::vector<uint8_t> bytes = goodObject().Build();
    const size_t header = sectionHeader(bytes, 1);
    const uint32_t offset = wordAt(bytes.data() + header + 16);
    // Copied before the original bytes are overwritten, because this copy becomes the section's
    // contents in the second buffer.
    const std::vector<uint8_t> data(bytes.begin() + offset, bytes.begin() + offset + 8);
    std::memset(bytes.data() + offset, 0xEE, 8); // the first buffer's copy must not be used
    // An offset of the first buffer's size plus 4 means byte 4 of the second buffer. The 4 bytes
    // of padding catch a loader that ignores the remainder and uses the buffer's start.
    setWord(bytes, header + 16, uint32_t(bytes.size()) + 4);
    uint8_t* first = Image(bytes);
    std::vector<uint8_t> secondBytes(4, 0);
    secondBytes.insert(secondBytes.end(), data.begin(), data.end());
    uint8_t* second = Image(secondBytes);
    DynamicLoader* loader = DynamicLoader::Create();
    loaders_.push_back(loader);
    ASSERT_TRUE(loader->LoadSplit(first, uint32_t(bytes.size()), second,
                                  uint32_t(secondBytes.size()), true, nullptr))
        << gMessages;
    // Deferred loading opens the file but patches nothing yet, so the pointer checked below is
    // written by Resolve.
    EXPECT_FALSE(loader->IsResolved());
    ASSERT_TRUE(loader->Resolve());
    void* thing = nullptr;
    ASSERT_TRUE(loader->GetAddr("", "Thing", &thing));
    EXPECT_EQ(thing, second + 4);
    // The section starts at second + 4 and its pointer is the second word, hence second + 8. It
    // must hold the address in the second buffer, not that of the overwritten copy.
    EXPECT_EQ(wordAt(second + 8), Ptr32<uint8_t>::toWord(second + 4)); // the pointer to itself
    // Without room for the section in the second buffer, the file is refused.
    DynamicLoader* other = DynamicLoader::Create();
    loaders_.push_back(other);
    // The section needs bytes 4 to 11 of the second buffer, so a stated size of 8 is too small,
    // although the block itself is larger.
    EXPECT_FALSE(other->LoadSplit(first, uint32_t(bytes.size()), second, 8, false, nullptr));
}

TEST_F(Loader, EveryTruncationIsRefusedWithoutHarm) {
    const std::vector<uint8_t> whole = goodObject().Build();
    // Tries lengths 0, 3, 6 and so on, always short of the whole file. The step of 3 also cuts
    // inside words and table entries.
    for (size_t n = 0; n < whole.size(); n += 3) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        bool ok = true;
        Load(cut, &ok);
        EXPECT_FALSE(ok) << n;
    }
}

TEST_F(Loader, AnAddressAWordCannotHoldLeavesTheSymbolUnresolved) {
    // An ordinary static variable lies in the program's own data, outside the cage, so the pool
    // can supply its address but no 32-bit word can carry it.
    static uint32_t outsideTheCage;
    QVGL::SymbolPool::AddSymbol("Native", &outsideTheCage);
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    w.AppendSymbolPointer(data, w.AddUndefined("Native"));
    bool ok = true;
    Load(w.Build(), &ok);
    QVGL::SymbolPool::RemoveSymbol("Native");
    EXPECT_FALSE(ok);
    EXPECT_NE(gMessages.find("symbol Native resolves to an address that a 32-bit word cannot "
                             "hold"),
              std::string::npos)
        << gMessages;
    // The symbol is also listed among the unresolved ones, as if nothing had defined it.
    EXPECT_NE(gMessages.find("   Native\n"), std::string::npos);
}

// A relocation of type 0 does nothing, wherever its offset points: the file loads and no word
// of it (or past it) is read or changed.
TEST_F(Loader, ARelocationOfTypeNoneTouchesNothing) {
    // The offsets are a real word, a place straddling the end of the 8-byte section, one past it
    // and one far beyond. Offset 6 is refused in the damage cases, where the type does patch a
    // word.
    for (uint32_t offset : {0u, 6u, 0x1000u, 0x7FFFFFF0u}) {
        ElfObjectWriter w = goodObject();
        w.AddRelocation(1, offset, uint32_t(w.SectionSymbol(1)), Tools::R_NONE);
        const std::vector<uint8_t> bytes = w.Build();
        bool ok = false;
        DynamicLoader* loader = Load(bytes, &ok);
        ASSERT_TRUE(ok) << offset << gMessages;
        void* thing = nullptr;
        ASSERT_TRUE(loader->GetAddr("", "Thing", &thing));
        // For offset 0 this is the very word the relocation names, so the 5 proves that nothing
        // was added to it.
        EXPECT_EQ(wordAt(thing), 5u) << offset;
    }
}

TEST_F(Loader, JumpsOutOfRangeAbort) {
    ElfObjectWriter w;
    const int data = w.AddSection(".data");
    // A MIPS jump keeps its opcode in the top 6 bits and a count of 4-byte words in the lower 26.
    // The full field already means 0x0FFFFFFC bytes, so adding the symbol's address carries the
    // target out of the 28-bit range.
    const uint32_t at = w.AppendWord(data, 0x0C000000u | 0x3FFFFFFu); // the largest field
    w.AddRelocation(data, at, uint32_t(w.AddSymbol("Far", data, 0, 0)), Tools::R_26);
    bool ok = true;
    Load(w.Build(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(gMessages.find("outside of range of possible jump"), std::string::npos);
}

} // namespace
