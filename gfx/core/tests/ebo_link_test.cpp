/*
 * Builds object files in memory with EboWriter, copies them into loaded blocks and follows them
 * through registering, linking and unregistering. Linking turns the offsets in a block into
 * addresses and pooled texts and publishes its exports as symbols; unregistering has to turn the
 * block back into its file bytes, which the tests check with memcmp. The fixture parses the type
 * texts before a writer or the registry needs them, and remembers loaded blocks so that they are
 * unregistered before they are freed. Further tests damage single fields and expect an error code,
 * untouched bytes and an empty registry.
 */
#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/tests/core_fixture.h"
#include "tools/lib/ebo_writer.h"

#include <cstring>
#include <functional>
#include <vector>

namespace ebo_link_test {

using namespace QvglCore;
using Bytes = std::vector<uint8_t>;

// Has to match the Node line of kTypes member for member. Pointers and names are 32-bit words, so
// the members lie at 0, 4, 8 and 12 and a Node takes 16 bytes; the writer calls below use those
// offsets.
struct Node {
    int32_t value;
    uint32_t next;  // ptr
    uint32_t label; // String
    uint32_t tag;   // AssetName
};
struct Slot {
    uint32_t target; // ptr
};

// The length of v is read from n in the data, so a Counted has no fixed size: with n = 3 it takes
// 4 + 3 * 2 = 10 bytes.
const char kTypes[] = "Node { i32 value; Node* next; String label; AssetName tag; }\n"
                      "Counted { i32 n; i16 v[n]; }\n"
                      "Slot { ptr target; }\n";

// Copies the bytes because an offset into the vector need not be aligned for a word. The value is
// read in this machine's byte order.
uint32_t rd32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void wr32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
uint16_t rd16(const Bytes& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
void wr16(Bytes& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// Block 0 of the exporter: entry 0 holds two Nodes, entry 1 one Counted with three values.
size_t entryAt(size_t e) {
    return QvglEbo::kHeaderSize + QvglEbo::kBlockHeaderSize + QvglEbo::kEntrySize * e;
}
size_t dataOf(const Bytes& b, size_t e) {
    // The word at 12 in an entry counts from the entry itself, not from the start of the file.
    return entryAt(e) + rd32(b, entryAt(e) + 12);
}

// Fixture with the test types registered, one exporting and one importing file, and helpers to
// load them and look up their symbols.
class Ebo : public core_fixture::CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(types->ParseTypesText(kTypes), kOk);
    }
    void TearDown() override {
        // Unregistering comes first because a registered block is still known to the registry. The
        // result is ignored, since a test may have dropped the object already or had it refused.
        for (void* o : loaded) {
            registry->Unregister(o, nullptr, nullptr);
            QvglEbo::FreeObject(o);
        }
        CoreTest::TearDown();
    }

    // Two linked Nodes, a Counted and two exports: "Head" (type "Node") and "Numbered" (type
    // the numeric name 0x21).
    Bytes Exporter(bool swapped = false) {
        Tools::EboWriter w(types);
        const int block = w.AddBlock(7, 9);
        Tools::EboPlace n0, n1, counted;
        // The three words after value stay 0 here; the Set calls below fill them in by offset once
        // the places are known.
        Node n{41, 0, 0, 0};
        EXPECT_EQ(w.AddInstance(block, "Node", &n, 0, &n0), kOk);
        n.value = -2;
        EXPECT_EQ(w.AddInstance(block, "Node", &n, 0, &n1), kOk);
        // Little-endian bytes of n = 3 followed by the values 1, 0x0102 and 0x7FFF. The middle one
        // has two different bytes, so a wrong swap shows.
        const uint8_t c[10] = {3, 0, 0, 0, 1, 0, 0x02, 0x01, 0xFF, 0x7F};
        EXPECT_EQ(w.AddInstance(block, "Counted", c, sizeof c, &counted), kOk);
        // Offsets 4, 8 and 12 are next, label and tag. Only the first Node gets a pointer, so the
        // second keeps a null next for the check after linking.
        EXPECT_EQ(w.SetPointer(n0, 4, n1), kOk);
        EXPECT_EQ(w.SetString(n0, 8, "first"), kOk);
        EXPECT_EQ(w.SetNumericName(n0, 12, 0xB), kOk);
        EXPECT_EQ(w.SetString(n1, 8, "second"), kOk);
        EXPECT_EQ(w.SetString(n1, 12, "Tag"), kOk);
        EXPECT_EQ(w.AddExport("Head", {"Node", 0}, n0), kOk);
        // A type is named either by a text or, with a null text, by a number. Both kinds are
        // exported so that lookups can be checked for each.
        EXPECT_EQ(w.AddExport("Numbered", {nullptr, 0x21}, n1), kOk);
        Bytes file;
        EXPECT_EQ(w.Write(&file, swapped), kOk);
        return file;
    }
    // One Slot importing "Head" of type "Node".
    Bytes Importer() {
        Tools::EboWriter w(types);
        const int block = w.AddBlock(0, 0);
        Tools::EboPlace slot;
        Slot s{0};
        EXPECT_EQ(w.AddInstance(block, "Slot", &s, 0, &slot), kOk);
        // The last argument is the offset of the word to patch within the instance; target is the
        // first member, so it is 0.
        EXPECT_EQ(w.AddImport("Head", {"Node", 0}, slot, 0), kOk);
        Bytes file;
        EXPECT_EQ(w.Write(&file), kOk);
        return file;
    }
    void* Load(const Bytes& file) {
        void* o = QvglEbo::LoadObject(file.data(), file.size());
        // Recorded whatever registering later returns, so refused objects are freed in TearDown
        // too.
        loaded.push_back(o);
        return o;
    }
    void Drop(void* o) { EXPECT_EQ(registry->Unregister(o, nullptr, nullptr), kOk); }
    // Tells three outcomes apart: -1 when there is no such symbol, null when it is known through
    // an import but has no address yet, and otherwise the exported address.
    void* Symbol(const char* name, AssetName type) {
        String n = String::Find(name);
        void* address = nullptr;
        if (types->FindSymbol(n, type, &address) != kOk) return reinterpret_cast<void*>(-1);
        return address;
    }
    // AssignText takes a reference on the type text. The name is kept in names so that
    // TearDownNames can give it back after the lookups.
    AssetName TypeName(const char* text) {
        AssetName a;
        a.AssignText(text);
        names.push_back(a);
        return a;
    }
    void ExpectLinkedExporter() {
        Node* head = static_cast<Node*>(Symbol("Head", TypeName("Node")));
        ASSERT_NE(head, nullptr);
        ASSERT_NE(head, reinterpret_cast<Node*>(-1));
        EXPECT_EQ(head->value, 41);
        Node* second = Ptr32<Node>::fromWord(head->next);
        // Both Nodes went into one entry, whose instances lie side by side, so the linked pointer
        // must lead exactly 16 bytes on.
        ASSERT_EQ(second, head + 1);
        EXPECT_EQ(second->value, -2);
        EXPECT_EQ(second->next, 0u) << "a pointer value 0 stays null";
        EXPECT_TRUE(String{head->label}.Equals("first"));
        EXPECT_EQ(String{head->label}, String::Find("first"));
        // An odd word is the number itself, while the second Node's tag is a pooled text and can
        // be read as a String.
        EXPECT_EQ(head->tag, 0xBu);
        EXPECT_TRUE(String{second->tag}.Equals("Tag"));
        AssetName numeric;
        numeric.SetNumeric(0x21);
        EXPECT_EQ(Symbol("Numbered", numeric), second);
        EXPECT_EQ(Symbol("Numbered", TypeName("ASSET_0x00000021")), reinterpret_cast<void*>(-1))
            << "a numeric type is not found by a text";
        // The Counted data follows directly on the two Nodes, 2 * 16 = 32 bytes after head. Its
        // values begin 4 bytes in, behind n.
        const char* counted = reinterpret_cast<const char*>(second + 1);
        int16_t v[3];
        std::memcpy(v, counted + 4, 6);
        EXPECT_EQ(v[1], 0x0102);
        EXPECT_EQ(v[2], 0x7FFF);
    }
    // Clears the list after releasing, so a second call cannot give the same references back
    // twice.
    void TearDownNames() {
        for (AssetName& a : names)
            a.Release();
        names.clear();
    }

    std::vector<void*> loaded;
    std::vector<AssetName> names;
};

TEST_F(Ebo, WriteLoadLinkUnlinkRelink) {
    const Bytes file = Exporter();
    void* o = Load(file);
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    EXPECT_TRUE(QvglEbo::IsLinked(o));
    ExpectLinkedExporter();
    EXPECT_EQ(String::Find("first").ReferenceCount(), 1u) << "the object holds its strings";
    uint32_t released = 0;
    // The callback has no captures and reports through the user pointer; the size it receives must
    // be that of the whole file.
    ASSERT_EQ(registry->Unregister(
                  o, [](void*, uint32_t size, void* user) { *static_cast<uint32_t*>(user) = size; },
                  &released),
              kOk);
    EXPECT_EQ(released, file.size());
    EXPECT_EQ(std::memcmp(o, file.data(), file.size()), 0) << "unlinking restores the file form";
    EXPECT_TRUE(String::Find("first").Empty()) << "and gives its strings back";
    EXPECT_EQ(Symbol("Head", TypeName("Node")), reinterpret_cast<void*>(-1));
    // The same block is registered again without a new load, which works only because unlinking
    // brought the offsets back.
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    ExpectLinkedExporter();
    // A second registration is refused and must not add another record, hence the count of 1
    // below.
    EXPECT_EQ(registry->RegisterObject(o), kAlreadyRegistered);
    EXPECT_EQ(registry->objects.count, 1);
    TearDownNames();
}

TEST_F(Ebo, AnEarlyImportIsPatchedWhenItsExporterLinks) {
    void* importer = Load(Importer());
    void* exporter = Load(Exporter());
    // Registering the importer first succeeds although nobody exports "Head" yet. The symbol then
    // exists without an address and keeps the slot to be patched later.
    ASSERT_EQ(registry->RegisterObject(importer), kOk);
    Slot* slot = nullptr;
    {
        void* data;
        ASSERT_EQ(QvglEbo::GetImport(importer, 0, nullptr, nullptr, nullptr, nullptr, &data), kOk);
        // The importer has a single block with a single entry, so its Slot starts right behind
        // that entry.
        const uint32_t entryData =
            QvglEbo::kHeaderSize + QvglEbo::kBlockHeaderSize + QvglEbo::kEntrySize;
        slot = reinterpret_cast<Slot*>(static_cast<char*>(importer) + entryData);
    }
    EXPECT_EQ(slot->target, 0u);
    EXPECT_EQ(Symbol("Head", TypeName("Node")), nullptr) << "imported only: no address yet";
    ASSERT_EQ(registry->RegisterObject(exporter), kOk);
    Node* head = static_cast<Node*>(Symbol("Head", TypeName("Node")));
    EXPECT_EQ(Ptr32<Node>::fromWord(slot->target), head);
    // The importer is still registered, so the symbol has to stay and forget its address only.
    // That is what lets the second registration of the exporter fill the slot again.
    Drop(exporter);
    EXPECT_EQ(slot->target, 0u) << "unlinking the exporter clears the slot";
    ASSERT_EQ(registry->RegisterObject(exporter), kOk);
    EXPECT_NE(slot->target, 0u);
    Drop(importer);
    Drop(exporter);
    // With importer and exporter both gone nothing refers to the symbol, and it must disappear
    // rather than stay with a null address.
    EXPECT_EQ(Symbol("Head", TypeName("Node")), reinterpret_cast<void*>(-1));
    TearDownNames();
}

TEST_F(Ebo, ASwappedObjectIsSwappedOnce) {
    const Bytes native = Exporter();
    const Bytes swapped = Exporter(true);
    ASSERT_EQ(native.size(), swapped.size());
    EXPECT_NE(native, swapped);
    void* o = Load(swapped);
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    ExpectLinkedExporter();
    Drop(o);
    Bytes expected = native;
    // Unlinking does not swap the bytes back. The flag of 1 records that the swap is done, so the
    // next registration leaves the byte order alone; a second swap would ruin the object.
    wr16(expected, QvglEbo::kHdrSwapped, 1);
    EXPECT_EQ(std::memcmp(o, expected.data(), expected.size()), 0)
        << "the file form again, in this machine's byte order";
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    ExpectLinkedExporter();
    TearDownNames();
}

TEST_F(Ebo, NestedRecordsOfFixedSizeInEitherByteOrder) {
    ASSERT_EQ(types->ParseTypesText("Inner { i16 a; i16 b; ptr p; } Outer { Inner in[2]; i32 z; }"),
              kOk);
    // Mirrors the parsed types: an Inner takes 2 + 2 + 4 = 8 bytes and an Outer 2 * 8 + 4 = 20,
    // with no padding.
    struct Outer {
        struct {
            int16_t a, b;
            uint32_t p;
        } in[2];
        int32_t z;
    };
    for (bool swapped : {false, true}) {
        Tools::EboWriter w(types);
        const int block = w.AddBlock(0, 0);
        Outer bytes{{{1, 2, 0}, {3, 4, 0}}, 0x01020304};
        Tools::EboPlace first, second;
        ASSERT_EQ(w.AddInstance(block, "Outer", &bytes, 0, &first), kOk);
        ASSERT_EQ(w.AddInstance(block, "Outer", &bytes, 0, &second), kOk);
        // With 8 bytes to an Inner, in[1] starts at 8 and its p lies at 8 + 4 = 12. The target is
        // therefore the middle of a record, not its start.
        ASSERT_EQ(w.SetPointer(first, 12, second, 8), kOk); // first.in[1].p = &second.in[1]
        // This pointer leads backwards in the block, so together the two cover both directions.
        ASSERT_EQ(w.SetPointer(second, 4, first), kOk);     // second.in[0].p = &first
        Bytes file;
        ASSERT_EQ(w.Write(&file, swapped), kOk);
        void* o = Load(file);
        ASSERT_EQ(registry->RegisterObject(o), kOk) << swapped;
        Outer* outer = reinterpret_cast<Outer*>(static_cast<char*>(o) + dataOf(file, 0));
        EXPECT_EQ(outer[0].in[1].a, 3) << swapped;
        EXPECT_EQ(outer[0].z, 0x01020304) << swapped;
        EXPECT_EQ(Ptr32<char>::fromWord(outer[0].in[1].p),
                  reinterpret_cast<char*>(&outer[1].in[1]));
        EXPECT_EQ(Ptr32<Outer>::fromWord(outer[1].in[0].p), &outer[0]);
        EXPECT_EQ(outer[0].in[0].p, 0u);
        Drop(o);
    }
}

TEST_F(Ebo, HeaderErrorsChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int result;
        size_t shift; // bytes past a 128-byte boundary
    };
    // In each case the rest of the file is intact, so the result can come from the one fault
    // alone. The last case leaves the bytes as they are and moves the object 16 bytes off its
    // boundary.
    const Case cases[] = {
        {"magic", [](Bytes& b) { b[0] = 'X'; }, kObjectMagic, 0},
        {"version", [](Bytes& b) { wr32(b, 4, 16); }, kObjectVersion, 0},
        {"alignment", [](Bytes&) {}, kObjectMisaligned, 16},
    };
    for (const Case& c : cases) {
        Bytes file = Exporter();
        c.damage(file);
        // Allocated by hand instead of through Load, because the object may start inside the
        // block; the block's own start is what has to be freed.
        char* block = static_cast<char*>(CAGE_alloc(file.size() + c.shift, 128));
        std::memcpy(block + c.shift, file.data(), file.size());
        EXPECT_EQ(registry->RegisterObject(block + c.shift), c.result) << c.what;
        EXPECT_EQ(std::memcmp(block + c.shift, file.data(), file.size()), 0) << c.what;
        EXPECT_EQ(registry->objects.count, 0) << c.what;
        CAGE_free(block);
    }
}

// A block shorter than the header: nothing is read past it (the sanitizer build stops on a
// read past the block), and the registry keeps nothing.
TEST_F(Ebo, ObjectsShorterThanTheirHeaderAreRefused) {
    const Bytes file = Exporter();
    struct Case {
        size_t size;
        int result;
    };
    // Below 8 bytes the answer is a magic error, even at 4 and 7; from 8 bytes on the object
    // counts as damaged.
    const Case cases[] = {{0, kObjectMagic},    {4, kObjectMagic},    {7, kObjectMagic},
                          {8, kObjectDamaged},  {12, kObjectDamaged}, {47, kObjectDamaged},
                          {48, kObjectDamaged}, {95, kObjectDamaged}};
    for (const Case& c : cases) {
        void* o = Load(Bytes(file.begin(), file.begin() + std::ptrdiff_t(c.size)));
        EXPECT_EQ(registry->RegisterObject(o), c.result) << c.size;
        // Linking directly has to give the same answer, so the size checks cannot rest on the
        // registry alone.
        EXPECT_EQ(types->LinkObject(o), c.result) << c.size;
        EXPECT_FALSE(registry->IsRegistered(o)) << c.size;
    }
    EXPECT_EQ(registry->objects.count, 0);
}

TEST_F(Ebo, AnUnregisteredTypeIsRefused) {
    const Bytes file = Exporter();
    // The file is built while its types are known; the restart then forgets them. The fixture's
    // pointers have to be fetched again, since they belong to the core that was shut down.
    QvglCore::Shutdown();
    ASSERT_EQ(QvglCore::Init(), kOk);
    types = GetTypeRegistry();
    registry = GetObjectRegistry();
    void* o = Load(file);
    EXPECT_EQ(registry->RegisterObject(o), kUnknownType);
    EXPECT_EQ(std::memcmp(o, file.data(), file.size()), 0);
    EXPECT_FALSE(registry->IsRegistered(o));
}

TEST_F(Ebo, DamagedObjectsAreRefusedUntouched) {
    const Bytes good = Exporter();
    const Bytes goodImporter = Importer();
    // Offsets are taken from the intact files once and captured by the cases below, which each
    // damage a fresh copy with the same layout.
    const size_t nodes = dataOf(good, 0), counted = dataOf(good, 1);
    const size_t typeNames = rd32(good, QvglEbo::kHdrTypeNames);
    const size_t exports = rd32(good, QvglEbo::kHdrExports);
    const size_t importer = rd32(goodImporter, QvglEbo::kHdrImports);
    struct Case {
        const char* what;
        bool onImporter;
        std::function<void(Bytes&)> damage;
        int result;
    };
    // An entry is addressed here by its flag at 0, type index at 2, instance count at 4 and data
    // offset at 12. Most cases push one such field out of range, for example n = 1000, which would
    // need 2000 bytes of values. The negative n is there because 0xFFFFFFFF reads as -1 and would
    // pass a check against an upper limit alone.
    const Case cases[] = {
        {"truncated", false, [](Bytes& b) { b.resize(b.size() / 2); }, kObjectDamaged},
        {"total below the header", false, [](Bytes& b) { wr32(b, 8, 40); }, kObjectDamaged},
        {"type-name table outside", false,
         [](Bytes& b) { wr32(b, QvglEbo::kHdrTypeNames, 0x7FFFFF00); }, kObjectDamaged},
        {"type name offset outside", false, [&](Bytes& b) { wr32(b, typeNames, 0x100000); },
         kObjectDamaged},
        {"type index outside", false, [](Bytes& b) { wr16(b, entryAt(0) + 2, 99); },
         kObjectDamaged},
        {"instance offset outside", false, [](Bytes& b) { wr32(b, entryAt(1) + 12, 0x40000000); },
         kObjectDamaged},
        {"instance count past the end", false, [](Bytes& b) { wr32(b, entryAt(0) + 4, 0x10000); },
         kObjectDamaged},
        {"counted member past the end", false, [&](Bytes& b) { wr32(b, counted, 1000); },
         kObjectDamaged},
        {"negative counted member", false, [&](Bytes& b) { wr32(b, counted, 0xFFFFFFFF); },
         kObjectDamaged},
        {"pointer outside", false, [&](Bytes& b) { wr32(b, nodes + 4, 0x7FFFFFF0); },
         kObjectDamaged},
        {"string offset outside", false, [&](Bytes& b) { wr32(b, nodes + 8, 0x7FFFFFF0); },
         kObjectDamaged},
        {"block size past the tables", false, [](Bytes& b) { wr32(b, 96 + 16, 0x100000); },
         kObjectDamaged},
        {"block size 0", false, [](Bytes& b) { wr32(b, 96 + 16, 0); }, kObjectDamaged},
        {"entries past the block", false, [](Bytes& b) { wr16(b, 96 + 2, 5000); }, kObjectDamaged},
        {"plain flag on a type that needs fixing", false, [](Bytes& b) { wr16(b, entryAt(0), 1); },
         kObjectDamaged},
        {"export data outside", false, [&](Bytes& b) { wr32(b, exports + 8, 0x40000000); },
         kObjectDamaged},
        {"export count past the end", false,
         [](Bytes& b) { wr16(b, QvglEbo::kHdrExportCount, 0xFFFF); }, kObjectDamaged},
        {"string table outside", false, [](Bytes& b) { wr32(b, QvglEbo::kHdrStrings, 0x7FFFFFF0); },
         kObjectDamaged},
        {"unknown type name", false,
         [&](Bytes& b) {
             // The first type name is "Node", found by adding its offset to the start of the
             // string table. It becomes "Zode", which still lies within the file, so the answer is
             // an unknown type and not damage.
             const size_t at = rd32(b, QvglEbo::kHdrStrings) + rd32(b, typeNames);
             b[at] = 'Z';
         },
         kUnknownType},
        {"patch list outside", true, [&](Bytes& b) { wr32(b, importer + 16, 0x40000000); },
         kObjectDamaged},
        {"patch slot outside", true,
         [&](Bytes& b) {
             // The word at 16 in an import record is the patch list's offset, counted from the
             // record. The list is left in place and its first slot is sent out of range.
             const size_t list = importer + rd32(b, importer + 16);
             wr32(b, list, 0x7FFFFFF0);
         },
         kObjectDamaged},
        {"patch slot on the header", true,
         [&](Bytes& b) {
             const size_t list = importer + rd32(b, importer + 16);
             // A negative offset: counted from the import record it gives importer - (importer -
             // 8) = 8, which is inside the file but within the header. A check against the file's
             // end alone would let linking write there.
             wr32(b, list, uint32_t(-int32_t(importer - 8)));
         },
         kObjectDamaged},
        {"patch count past the end", true, [&](Bytes& b) { wr32(b, importer + 20, 0x40000000); },
         kObjectDamaged},
        {"import count past the end", true,
         [](Bytes& b) { wr16(b, QvglEbo::kHdrImportCount, 300); }, kObjectDamaged},
    };
    for (const Case& c : cases) {
        Bytes file = c.onImporter ? goodImporter : good;
        c.damage(file);
        void* o = Load(file);
        EXPECT_EQ(registry->RegisterObject(o), c.result) << c.what;
        // Damage may be found after other fields have been looked at, so the whole block is
        // compared, not just the damaged field.
        EXPECT_EQ(std::memcmp(o, file.data(), file.size()), 0) << c.what;
        EXPECT_FALSE(registry->IsRegistered(o)) << c.what;
        EXPECT_FALSE(QvglEbo::IsLinked(o)) << c.what;
    }
    EXPECT_EQ(registry->objects.count, 0);
    // Checked once after the cases: a refused object that had already published an export would
    // show up as a count here.
    for (auto& bucket : types->buckets)
        EXPECT_EQ(bucket.count, 0) << "no symbol was left behind";
}

TEST_F(Ebo, RunTimeWordsOfAFileMeanNothing) {
    Bytes file = Exporter();
    // These header words are used while an object is linked. A file can carry leftovers in them,
    // which must not be taken for a registry or a search in progress.
    wr32(file, QvglEbo::kHdrRegistry, 0x12345678);
    wr32(file, QvglEbo::kHdrSearchName, 0xDEADBEEF);
    void* o = Load(file);
    EXPECT_FALSE(QvglEbo::IsLinked(o));
    // Before linking, a search finds nothing even for a name that the file does export.
    EXPECT_EQ(QvglEbo::FindFirstExport(o, "Head"), nullptr);
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    ExpectLinkedExporter();
    Drop(o);
    EXPECT_FALSE(QvglEbo::IsLinked(o));
    TearDownNames();
}

TEST_F(Ebo, Accessors) {
    void* o = Load(Exporter());
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    // The two keys come back as they were given to AddBlock in Exporter, 7 and 9.
    uint32_t k1 = 0, k2 = 0;
    EXPECT_EQ(QvglEbo::GetBlock(o, 0, &k1, &k2), kOk);
    EXPECT_EQ(k1, 7u);
    EXPECT_EQ(k2, 9u);
    EXPECT_EQ(QvglEbo::GetBlock(o, 1, &k1, &k2), kBlockIndex);
    EXPECT_STREQ(QvglEbo::GetTypeName(o, 0), "Node");
    EXPECT_STREQ(QvglEbo::GetTypeName(o, 1), "Counted");
    // The exporter imports nothing, so index 0 is already past the end. Outputs may be null here.
    EXPECT_EQ(QvglEbo::GetImport(o, 0, nullptr, nullptr, nullptr, nullptr, nullptr), kImportIndex);
    void* data = nullptr;
    const char* name = nullptr;
    const char* typeText = nullptr;
    uint32_t typeId = 0;
    EXPECT_EQ(QvglEbo::GetExport(o, 1, &data, &name, &typeText, &typeId), kOk);
    EXPECT_STREQ(name, "Numbered");
    // An export with a numeric type has no type text, so callers have to test the text for null
    // before using it and take the id instead.
    EXPECT_EQ(typeText, nullptr);
    EXPECT_EQ(typeId, 0x21u);
    EXPECT_EQ(QvglEbo::GetExport(o, 2, &data, &name, &typeText, &typeId), kExportIndex);

    Node* head = static_cast<Node*>(QvglEbo::FindFirstExport(o, "Head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->value, 41);
    // The search keeps its position in the object: FindFirstExport sets it and GetCurrentExport
    // reads it. FindNextExport finds no second "Head", since "Numbered" does not match, and this
    // ends the search.
    EXPECT_EQ(QvglEbo::GetCurrentExport(o, &data), kOk);
    EXPECT_EQ(data, head);
    EXPECT_EQ(QvglEbo::FindNextExport(o), nullptr);
    EXPECT_EQ(QvglEbo::GetCurrentExport(o, &data), kNoCurrentExport);
    EXPECT_EQ(QvglEbo::FindFirstExport(o, "Missing"), nullptr);
}

TEST_F(Ebo, CallbacksRunOnLinkAndUnlink) {
    // Static because callbacks without captures can reach no other locals. They are reset
    // separately, as a static initializer would run just once if the test is repeated in one
    // process.
    static int constructed, destructed;
    constructed = destructed = 0;
    ASSERT_EQ(types->SetTypeCallbacks(
                  "Node", [](void*) { ++constructed; }, [](void*) { ++destructed; }),
              kOk);
    void* o = Load(Exporter());
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    // The callbacks run per instance, so the two Nodes give 2 although they share one entry.
    EXPECT_EQ(constructed, 2);
    Drop(o);
    EXPECT_EQ(destructed, 2);
}

TEST_F(Ebo, RegistryErrorsAndWatches) {
    void* o = Load(Exporter());
    ASSERT_EQ(registry->RegisterObject(o), kOk);
    EXPECT_EQ(registry->Unregister(nullptr, nullptr, nullptr), kNullAddress);
    // An address inside a registered object is not enough; Unregister wants its start.
    EXPECT_EQ(registry->Unregister(static_cast<char*>(o) + 16, nullptr, nullptr),
              kNotRegisteredStart);

    struct Owner {
        AddressWatch watch;
        int unloads;
        void* retarget;
    };
    Owner* owners = static_cast<Owner*>(CAGE_alloc(3 * sizeof(Owner)));
    // CAGE_alloc runs no constructors, so zeroing is what makes the counters start at 0 and
    // retarget null.
    std::memset(static_cast<void*>(owners), 0, 3 * sizeof(Owner));
    // Runs for a watch whose target lies in the object going away. Setting a new target from
    // within the callback must survive; otherwise the watch is cleared afterwards.
    auto unload = [](void* owner, void*, uint32_t) {
        Owner* w = static_cast<Owner*>(owner);
        ++w->unloads;
        if (w->retarget) w->watch.SetTarget(w->retarget);
    };
    // The watches look at bytes 200 and 204, not at the object's start, so a match has to go by
    // the object's whole range.
    char* inside = static_cast<char*>(o) + 200;
    char* elsewhere = static_cast<char*>(CAGE_alloc(16));
    owners[1].retarget = elsewhere;
    ASSERT_TRUE(owners[0].watch.Init(inside, &owners[0], unload, nullptr));
    ASSERT_TRUE(owners[1].watch.Init(inside + 4, &owners[1], unload, nullptr));
    ASSERT_TRUE(owners[2].watch.Init(elsewhere, &owners[2], unload, nullptr));
    Drop(o);
    EXPECT_EQ(owners[0].unloads, 1);
    EXPECT_EQ(owners[0].watch.target, 0u) << "stopped";
    EXPECT_EQ(owners[1].unloads, 1);
    EXPECT_EQ(owners[1].watch.Target(), elsewhere) << "re-targeted by its callback";
    EXPECT_EQ(owners[2].unloads, 0);
    // These two watches are still active and live inside owners, so they have to be stopped before
    // that memory is freed. The first was stopped by the unload.
    owners[1].watch.SetTarget(nullptr);
    owners[2].watch.SetTarget(nullptr);
    CAGE_free(owners);
    CAGE_free(elsewhere);
}

} // namespace ebo_link_test
