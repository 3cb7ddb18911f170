/*
 * Checks, links and unlinks binary objects whose records refer to each other by offsets.
 * checkObject validates a whole object and gathers an ObjectPlan; LinkObject uses that plan to
 * pool strings, turn offsets into addresses, publish exports and patch imports before the
 * construct callbacks run. UnlinkObject undoes this in nearly the opposite order and leaves
 * offsets again. The passes share runPass and LinkWalker, which trust the bounds checkObject has
 * proved, so checking must come first. Run-time state lives in the object's header, the import
 * records, the registry's list of linked objects and its symbols.
 */
#include "gfx/core/ebo.h"

#include "gfx/core/core_memory.h"
#include "gfx/core/core_result.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace QvglCore;

namespace QvglEbo {

namespace {

// These helpers copy bytes with memcpy, so the address needs no particular alignment and no
// aliasing rule is broken. Values are read in the machine's own byte order; reversed data is
// swapped by the callers.
uint32_t rd32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t rd16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// Offsets from one record to another may point backwards: they are signed.
int64_t rel(const char* p) {
    return int32_t(rd32(p));
}
void wr32(char* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void wr16(char* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// The header's fields, read once.
const char kNoSharedTable[] = "StringTableNotLoaded";

// A snapshot of the header, rebuilt by whichever function needs it. The constructor checks
// nothing, so the full header must already be readable; checkObject compares the size with
// kHeaderSize before building one. The offsets are measured from base, and later writes to the
// header do not show up here.
struct Layout {
    const char* base;
    StringTable* shared = nullptr; // the registered table of an object without its own strings
    uint32_t total, firstBlock, typeNames, imports, exports, strings;
    uint16_t blockCount, typeNameCount, importCount, exportCount, stringCount;

    explicit Layout(const void* object) : base(static_cast<const char*>(object)) {
        total = rd32(base + kHdrTotalSize);
        firstBlock = rd32(base + kHdrFirstBlock);
        typeNames = rd32(base + kHdrTypeNames);
        imports = rd32(base + kHdrImports);
        exports = rd32(base + kHdrExports);
        strings = rd32(base + kHdrStrings);
        blockCount = rd16(base + kHdrBlockCount);
        typeNameCount = rd16(base + kHdrTypeNameCount);
        importCount = rd16(base + kHdrImportCount);
        exportCount = rd16(base + kHdrExportCount);
        stringCount = rd16(base + kHdrStringCount);
        // With no strings of its own, the object uses the strings field as a signed key for a
        // registered table instead of as an offset. This is why other code must look at
        // stringCount before treating that field as a position.
        if (!stringCount) FindStringTable(int32_t(strings), &shared);
    }
    // The text at a string offset, or null when the offset does not name a NUL-terminated text
    // inside the object's own table.
    const char* Text(uint32_t offset) const {
        // Texts in the object's own table start at even offsets from 4 up, so 0, 2 and odd values
        // never name one. The sum below is made in 64 bits so that a huge offset cannot wrap back
        // into the object, and memchr stops at the object's end.
        if (!stringCount || offset < 4 || (offset & 1)) return nullptr;
        const uint64_t at = uint64_t(strings) + offset;
        if (at >= total) return nullptr;
        const char* p = base + at;
        return std::memchr(p, 0, total - at) ? p : nullptr;
    }
    // The text a string offset names: in the object's own table, else in the shared table of
    // its key, else "StringTableNotLoaded" for any offset. Null for an offset outside the table.
    const char* Name(uint32_t offset) const {
        if (stringCount) return Text(offset);
        if (shared) return (offset & 1) ? nullptr : shared->TextAt(offset);
        return kNoSharedTable;
    }
};

// Every part of an object's data the linker will touch, gathered while checking it.
struct ObjectPlan {
    std::vector<const QvglType*> types;
    std::vector<uint32_t> stringOffsets; // every string value's offset (repeats allowed)
    std::vector<uint32_t> pointerSlots;  // object offsets of every ptr value
};

// A half-open span of object offsets: end is the first byte after the data.
struct Range {
    uint64_t start, end;
};

// Checks the values of a run against the object: pointers inside it, strings in its table.
class CheckWalker : public TypeWalker {
  public:
    // The walker keeps a reference to the layout and a pointer to the plan, so both must outlive
    // it. Plain data is walked as well when the bytes are reversed, because the link will then
    // have to swap it too.
    CheckWalker(char* low, char* high, const Layout& layout, bool swap, ObjectPlan* plan)
        : TypeWalker(low, high), layout_(layout), swap_(swap), plan_(plan) {
        walkPlain_ = swap;
        reversedCounts_ = swap;
    }
    bool bad = false;

  protected:
    void Values(const QvglType* type, char* at, uint32_t count) override {
        // The test treats the kinds from kKindPtr to kKindAssetName as one unbroken range of
        // 4-byte values that need fixing. A new kind placed between them would be handled as a
        // string offset here and in LinkWalker.
        if (type->kind < kKindPtr || type->kind > kKindAssetName) return;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = rd32(at + 4 * i);
            // Swaps only the local copy. The object's bytes stay as they are until the whole check
            // has passed, so a refused object is left unchanged.
            if (swap_) v = __builtin_bswap32(v);
            if (type->kind == kKindPtr) {
                // Offset 0 passes and later becomes a null pointer. The highest offset accepted is
                // total - 1, so a pointer just past the object's end is refused.
                if (v >= layout_.total) fail();
                // Slots are gathered only if the object has imports, as nothing but the check of
                // the patch lists looks them up.
                if (layout_.importCount)
                    plan_->pointerSlots.push_back(uint32_t(at + 4 * i - layout_.base));
            } else if (v && !(v & 1)) {
                if (!layout_.Name(v)) fail();
                plan_->stringOffsets.push_back(v);
            }
        }
    }

  private:
    void fail() { bad = failed_ = true; }
    const Layout& layout_;
    bool swap_;
    ObjectPlan* plan_;
};

// A symbol's type value has three forms: 0 for no type, an odd number that is itself the type's
// id, or an even string offset. Only the last needs a lookup, so 7 is accepted at once while 8
// must name a text.
bool validType(const Layout& l, uint32_t type) {
    return type == 0 || (type & 1) || l.Name(type);
}

// Calls fn(entry, type, first instance, count, stride) for every entry of every block, stopping
// at the first false.
template <class Fn> bool forEachEntry(char* base, const Layout& l, Fn fn) {
    // Steps from block to block by the size at +16, with no bounds test. A size of 0 would loop
    // for ever, so this may only run on an object that checkObject accepted, where a block is at
    // least kBlockHeaderSize long.
    for (uint32_t pos = l.firstBlock; pos < l.typeNames;) {
        char* block = base + pos;
        const uint16_t flags = rd16(block);
        const uint16_t entries = rd16(block + 2);
        char* entry = block + rd32(block + 4);
        for (uint16_t i = 0; i < entries; ++i, entry += kEntrySize)
            if (!fn(block, flags, entry)) return false;
        pos += rd32(block + 16);
    }
    return true;
}

// Fills the plan and returns the first problem found. The plan is complete only when the result is
// kOk, so callers must drop it otherwise. The const_cast is needed because the walkers take char
// pointers; CheckWalker itself only reads through them.
int checkObject(const void* object, size_t size, const QvglTypeRegistry* registry,
                ObjectPlan* plan) {
    const int v = Validate(object);
    if (v != kOk) return v;
    if (size < kHeaderSize) return kObjectDamaged;
    char* base = static_cast<char*>(const_cast<void*>(object));
    const Layout l(object);
    if (l.total < kHeaderSize || l.total > size) return kObjectDamaged;
    const uint64_t total = l.total;
    // Sections in the order the writer lays them out, none overlapping another.
    const uint64_t typeNamesEnd = uint64_t(l.typeNames) + 4ull * l.typeNameCount;
    // The section ends are computed in 64 bits. A start of 0xFFFFFFF0 with 0x20 bytes of records
    // gives 0x100000010, which fails the comparisons below; in 32 bits it would wrap to 0x10 and
    // pass.
    const uint64_t importsEnd = uint64_t(l.imports) + uint64_t(kImportSize) * l.importCount;
    const uint64_t exportsEnd = uint64_t(l.exports) + uint64_t(kExportSize) * l.exportCount;
    // Without own strings the strings field is a key, so the exports may reach up to the end of
    // the object.
    const uint64_t tableEnd = l.stringCount ? uint64_t(l.strings) : total;
    if (l.firstBlock < kHeaderSize || (l.firstBlock & 3) || l.firstBlock > l.typeNames ||
        typeNamesEnd > l.imports || importsEnd > l.exports || exportsEnd > tableEnd ||
        tableEnd > total || (l.stringCount && uint64_t(l.strings) + 4 > total))
        return kObjectDamaged;
    // A table must hold a terminated text at offset 4, the lowest one Text accepts and the place
    // where LinkWalker::Unfix starts its search.
    if (l.stringCount && l.Text(4) == nullptr) return kObjectDamaged;

    // Type names.
    plan->types.assign(l.typeNameCount, nullptr);
    for (uint32_t i = 0; i < l.typeNameCount; ++i) {
        const uint32_t offset = rd32(base + l.typeNames + 4 * i);
        const char* name = l.Name(offset);
        if (!name) return kObjectDamaged;
        // Types are resolved once and kept by index, since entries refer to them by position in
        // this array. A name that is readable but not registered gets its own result code, apart
        // from damage.
        plan->types[i] = registry->FindType(name);
        if (!plan->types[i]) return kUnknownType;
    }

    // Blocks and their entries; every value the link passes will touch.
    const bool swap = rd16(base + kHdrSwapped) == 1 && rd16(base + kHdrSwapPending) == 1;
    std::vector<Range> runs;
    uint32_t blocks = 0;
    for (uint64_t pos = l.firstBlock; pos < l.typeNames; ++blocks) {
        if (pos + kBlockHeaderSize > l.typeNames) return kObjectDamaged;
        char* block = base + pos;
        // A block header holds flags at +0, the entry count at +2, the offset of the entries from
        // the block at +4, two keys at +8 and +12, and the block's full size at +16.
        const uint16_t blockFlags = rd16(block);
        const uint16_t entries = rd16(block + 2);
        const uint64_t entryArray = pos + rd32(block + 4);
        const uint64_t blockSize = rd32(block + 16);
        const uint64_t blockEnd = pos + blockSize;
        const uint64_t entriesEnd = entryArray + uint64_t(kEntrySize) * entries;
        if ((blockSize & 3) || blockSize < kBlockHeaderSize || blockEnd > l.typeNames ||
            entryArray < pos + kBlockHeaderSize || entriesEnd > blockEnd || (entryArray & 3))
            return kObjectDamaged;
        for (uint16_t e = 0; e < entries; ++e) {
            char* entry = base + entryArray + uint64_t(kEntrySize) * e;
            // An entry holds flags at +0, the type index at +2, the instance count at +4, the
            // stride at +8 and, at +12, the signed distance from the entry itself to the first
            // instance.
            const uint16_t entryFlags = rd16(entry);
            const uint16_t typeIndex = rd16(entry + 2);
            const uint32_t count = rd32(entry + 4);
            const uint32_t stride = rd32(entry + 8);
            const int64_t firstSigned = int64_t(entry - base) + rel(entry + 12);
            if (firstSigned < 0) return kObjectDamaged;
            const uint64_t first = uint64_t(firstSigned);
            if (typeIndex >= l.typeNameCount) return kObjectDamaged;
            const QvglType* type = plan->types[typeIndex];
            const bool plainFlag = (blockFlags & 1) || (entryFlags & 1);
            // Bit 0 on the block or on the entry marks the data as plain, and the Fix and Unfix
            // passes then skip it. If a type holding pointers or strings were let through with
            // this mark, its values would stay offsets after the link.
            if (plainFlag && !type->plain) return kObjectDamaged;
            // An empty entry still needs a valid type index and plain mark, but its position and
            // stride do not matter: runPass walks nothing for it.
            if (!count) continue;
            const uint32_t align = uint32_t(type->alignment);
            // Both the first instance and the stride must be multiples of the alignment, otherwise
            // later instances would drift off it. With alignment 4, a first offset of 64 and a
            // stride of 6 would put the second instance at 70.
            if (align && !(align & (align - 1)) && align <= kAlignment &&
                ((first & (align - 1)) || (stride & (align - 1))))
                return kObjectDamaged;
            // Data must lie behind the entry array of its own block, so a fix pass can never
            // overwrite the entries it is reading.
            if (first < entriesEnd || first > blockEnd) return kObjectDamaged;
            // Tests where the last instance starts before anything is walked. With first 100,
            // stride 16 and count 3 it starts at 132, which must be below blockEnd. A huge count
            // fails here at once instead of running through the loop.
            if (stride && first + uint64_t(stride) * (count - 1) >= blockEnd) return kObjectDamaged;
            // Plain entries are only measured: the data's readers rely on their counts too.
            CheckWalker walker(base + first, base + blockEnd, l, swap, plan);
            // A nonzero stride means separate instances, each walked alone; a zero stride means
            // one packed run of count instances. Stride 16 and count 3 give three walks of one,
            // stride 0 and count 3 give one walk of three. runPass makes the same choice.
            const uint32_t runs_ = stride ? count : 1;
            const uint32_t perRun = stride ? 1 : count;
            uint64_t end = first;
            for (uint32_t r = 0; r < runs_; ++r) {
                char* at = base + first + uint64_t(stride) * r;
                uint64_t extent;
                if (!walker.Walk(type, at, perRun, &extent)) return kObjectDamaged;
                // An instance whose data is longer than the stride would run into the next one,
                // and the shared bytes would be fixed twice.
                if (stride && extent > stride) return kObjectDamaged;
                end = std::max<uint64_t>(end, uint64_t(at - base) + extent);
            }
            // A strided run is stored as a single span including the gaps between instances, so
            // entries whose instances interleave are refused as overlapping.
            runs.push_back({first, end});
        }
        pos = blockEnd;
        if (blockSize == 0) return kObjectDamaged;
    }
    // The header may count fewer blocks than the walk found, but not more, because GetBlock relies
    // on blockCount to stop inside the chain.
    if (l.blockCount > blocks) return kObjectDamaged;
    // Two entries over the same bytes would fix their values twice.
    std::sort(runs.begin(), runs.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    // After sorting by start, comparing neighbours is enough to find an overlap. Spans 100 to 148
    // and 148 to 160 may touch; a second span starting at 140 would be refused.
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].start < runs[i - 1].end) return kObjectDamaged;

    // Imports and their patch lists: every slot must be one of the data's pointer values.
    std::sort(plan->pointerSlots.begin(), plan->pointerSlots.end());
    for (uint32_t i = 0; i < l.importCount; ++i) {
        // An import record holds the next and previous links of its symbol's waiting list at +0
        // and +4, the name at +8, the type at +12, the signed distance to its patch list at +16
        // and the number of slots at +20.
        const char* imp = base + l.imports + uint64_t(kImportSize) * i;
        if (!l.Name(rd32(imp + 8))) return kObjectDamaged;
        if (!validType(l, rd32(imp + 12))) return kObjectDamaged;
        const int64_t listSigned = int64_t(imp - base) + rel(imp + 16);
        if (listSigned < 0) return kObjectDamaged;
        const uint64_t list = uint64_t(listSigned);
        // The count is widened first so that 4 * n cannot wrap. The list has to fit between the
        // last import record and the first export.
        const uint64_t n = rd32(imp + 20);
        if (list < importsEnd || (list & 3) || list + 4 * n > l.exports) return kObjectDamaged;
        for (uint64_t k = 0; k < n; ++k) {
            // A slot is measured from the import record, not from the list that holds it. The
            // range test comes before the cast to 32 bits, which could otherwise turn a wild
            // distance into the offset of a real slot.
            const int64_t slot = int64_t(imp - base) + rel(base + list + 4 * k);
            if (slot < 0 || slot > 0xFFFFFFFFll ||
                !std::binary_search(plan->pointerSlots.begin(), plan->pointerSlots.end(),
                                    uint32_t(slot)))
                return kObjectDamaged;
        }
    }
    // Exports: names, types and data inside the object.
    for (uint32_t i = 0; i < l.exportCount; ++i) {
        // An export record holds the name at +0, the type at +4 and the signed distance from the
        // record to its data at +8.
        const char* exp = base + l.exports + uint64_t(kExportSize) * i;
        if (!l.Name(rd32(exp))) return kObjectDamaged;
        if (!validType(l, rd32(exp + 4))) return kObjectDamaged;
        const int64_t data = int64_t(exp - base) + rel(exp + 8);
        if (data < 0 || uint64_t(data) >= total) return kObjectDamaged;
    }
    return kOk;
}

// ---- Link passes --------------------------------------------------------------------------------

enum class Pass { SwapAndFix, Fix, Unfix, Construct, Destruct };

// Applies one pass to the values the base class walks. Fix and SwapAndFix need the map from string
// offset to pooled word, Unfix needs the cache, and the callback passes use neither, so runPass is
// given null for whatever a pass does not use.
class LinkWalker : public TypeWalker {
  public:
    LinkWalker(char* low, char* high, char* object, Pass pass,
               const std::unordered_map<uint32_t, uint32_t>* strings,
               std::unordered_map<uint32_t, uint32_t>* unfixCache)
        : TypeWalker(low, high), object_(object), pass_(pass), strings_(strings),
          unfixCache_(unfixCache) {
        walkPlain_ = pass == Pass::SwapAndFix;
        reversedCounts_ = pass == Pass::SwapAndFix;
        onlyCallbacks_ = pass == Pass::Construct || pass == Pass::Destruct;
    }

  protected:
    void Values(const QvglType* type, char* at, uint32_t count) override {
        if (pass_ == Pass::Construct || pass_ == Pass::Destruct) {
            // Calls the type's callback once per value, stepping by the type's size. The data's
            // words are not touched here, so these passes must run while pointers and strings are
            // in their linked form.
            const TypeCallback cb = pass_ == Pass::Construct ? type->construct : type->destruct;
            if (cb)
                for (uint32_t i = 0; i < count; ++i)
                    cb(at + uint64_t(type->size) * i);
            return;
        }
        // Swapping comes before fixing because the code below reads the word again as an offset. A
        // stored 0x2C000000 becomes 0x2C here, and only then does adding it to the object's
        // address give the right place.
        if (pass_ == Pass::SwapAndFix && (type->size == 2 || type->size == 4)) {
            for (uint32_t i = 0; i < count; ++i) {
                char* p = at + uint64_t(type->size) * i;
                if (type->size == 2)
                    wr16(p, __builtin_bswap16(rd16(p)));
                else
                    wr32(p, __builtin_bswap32(rd32(p)));
            }
        }
        if (type->kind < kKindPtr || type->kind > kKindAssetName) return;
        for (uint32_t i = 0; i < count; ++i) {
            char* p = at + 4 * i;
            const uint32_t v = rd32(p);
            if (type->kind == kKindPtr) {
                if (pass_ == Pass::Unfix) {
                    char* address = Ptr32<char>::fromWord(v);
                    const uint64_t offset = uint64_t(address - object_);
                    // Only addresses inside this object become offsets again. In an object of
                    // 0x200 bytes, base + 0x40 gives 0x40 and base + 0x300 gives 0. An address
                    // below the base becomes a huge unsigned number and gives 0 too.
                    wr32(p, v && offset < rd32(object_ + kHdrTotalSize) ? uint32_t(offset) : 0);
                } else {
                    // Zero stays null; other offsets count from the start of the object. An offset
                    // can therefore not point at the object's very first byte.
                    wr32(p, v ? Ptr32<char>::toWord(object_ + v) : 0);
                }
            } else if (v && !(v & 1)) {
                if (pass_ == Pass::Unfix) {
                    wr32(p, Unfix(v));
                } else {
                    auto it = strings_->find(v);
                    String s;
                    // Each string value takes a reference of its own, even where several values
                    // share one offset. Unfix gives back one reference per value, so the two must
                    // stay matched.
                    if (it != strings_->end()) s.Assign(String{it->second});
                    wr32(p, s.word);
                }
            }
        }
    }
    void Record(const QvglType* type, char* at) override {
        if (pass_ != Pass::Construct && pass_ != Pass::Destruct) return;
        const TypeCallback cb = pass_ == Pass::Construct ? type->construct : type->destruct;
        if (cb) cb(at);
    }

  private:
    // The offset of a pooled string's text in the object's own table (0 when it is not there);
    // the value's reference is given back.
    uint32_t Unfix(uint32_t word) {
        String s{word};
        uint32_t offset = 0;
        // The cache is keyed by the pooled word, so a string used by many values is looked up
        // once. Misses are cached as 0 as well, while the release at the end still happens for
        // each value.
        auto it = unfixCache_->find(word);
        if (it != unfixCache_->end()) {
            offset = it->second;
        } else if (const Layout l(object_); l.shared) {
            offset = l.shared->OffsetOf(s.Text());
            (*unfixCache_)[word] = offset;
        } else {
            const char* text = s.Text();
            // Walks the table text by text. A text takes its length plus the NUL, rounded up to an
            // even number: "abcd" at 4 takes 5 bytes, rounded to 6, so the next one is tried at
            // 10. The layout declared in the condition above is still in scope in this branch.
            for (uint32_t o = 4; l.stringCount && o < l.total - l.strings;) {
                const char* t = l.Text(o);
                if (!t) break;
                if (std::strcmp(t, text) == 0) {
                    offset = o;
                    break;
                }
                const uint32_t length = uint32_t(std::strlen(t)) + 1;
                o += length + (length & 1);
            }
            (*unfixCache_)[word] = offset;
        }
        // Released only now, because the text was still being compared above and this may be its
        // last reference.
        s.Release();
        return offset;
    }
    char* object_;
    Pass pass_;
    const std::unordered_map<uint32_t, uint32_t>* strings_;
    std::unordered_map<uint32_t, uint32_t>* unfixCache_;
};

// Runs one pass over the entries using types resolved by the caller, indexed as in the object's
// type names. The layout must come from a checked object, and the types must not be null.
void runPass(char* base, const Layout& l, const std::vector<const QvglType*>& types, Pass pass,
             const std::unordered_map<uint32_t, uint32_t>* strings,
             std::unordered_map<uint32_t, uint32_t>* cache) {
    forEachEntry(base, l, [&](char* block, uint16_t blockFlags, char* entry) {
        const QvglType* type = types[rd16(entry + 2)];
        const bool plainFlag = (blockFlags & 1) || (rd16(entry) & 1);
        // Plain data has nothing to fix or unfix, but SwapAndFix must still visit it, since
        // numbers need their bytes swapped too.
        if ((pass == Pass::Fix || pass == Pass::Unfix) && plainFlag) return true;
        if ((pass == Pass::Construct || pass == Pass::Destruct) && type->noCallbacks) return true;
        const uint32_t count = rd32(entry + 4);
        const uint32_t stride = rd32(entry + 8);
        char* first = entry + rel(entry + 12);
        // The walk may reach from the first instance to the end of the block, the same upper bound
        // the check used.
        LinkWalker walker(first, block + rd32(block + 16), base, pass, strings, cache);
        if (stride) {
            for (uint32_t r = 0; r < count; ++r)
                walker.Walk(type, first + uint64_t(stride) * r, 1, nullptr);
        } else if (count) {
            walker.Walk(type, first, count, nullptr);
        }
        return true;
    });
}

// The name and type of a symbol as the object gives them, pooled. `intern` false only finds
// texts already pooled (no references taken).
bool symbolKey(const Layout& l, uint32_t nameOffset, uint32_t typeValue, bool intern, String* name,
               AssetName* type) {
    // The same pair of name and type has to come out for linking and unlinking, or the symbol
    // would not be found again. With interning the caller must release both on success; on failure
    // nothing is left to release.
    const char* text = l.Name(nameOffset);
    if (intern) {
        if (name->Intern(text) != kOk) return false;
    } else {
        *name = String::Find(text);
    }
    type->value = 0;
    if (typeValue & 1) {
        type->value = typeValue;
    } else if (typeValue) {
        const char* typeText = l.Name(typeValue);
        if (intern) {
            if (type->AssignText(typeText) != kOk) {
                name->Release();
                return false;
            }
        } else {
            type->value = String::Find(typeText).word;
        }
    }
    return true;
}

// Writes one address into each slot on the import's list; 0 makes the slots null. Both the list
// and its slots are found relative to the import record. The record and the list stay unchanged,
// so patching can be repeated whenever the symbol's address changes.
void patchImport(char* import, uint32_t address) {
    const uint32_t n = rd32(import + 20);
    const char* list = import + rel(import + 16);
    for (uint32_t k = 0; k < n; ++k)
        wr32(import + rel(list + 4 * k), address);
}

// Follows the chain through the next link at +0 of each import. Imports stay on it after being
// patched, which lets a later definition or withdrawal of the symbol reach them again.
void patchWaiting(const QvglSymbol* symbol) {
    for (uint32_t w = symbol->firstImport; w;) {
        char* import = Ptr32<char>::fromWord(w);
        patchImport(import, symbol->address);
        w = rd32(import);
    }
}

// Takes an import out of its symbol's waiting list (if it is in it).
void leaveWaitingList(QvglSymbol* symbol, char* import) {
    const uint32_t self = Ptr32<char>::toWord(import);
    const uint32_t next = rd32(import), previous = rd32(import + 4);
    // A previous link of 0 means either the head of the list or no membership at all; comparing
    // with firstImport tells them apart. The previous import's next link sits at its +0, so
    // writing through its address is enough.
    if (previous) {
        wr32(Ptr32<char>::fromWord(previous), next);
    } else if (symbol && symbol->firstImport == self) {
        symbol->firstImport = next;
    } else {
        return;
    }
    if (next) wr32(Ptr32<char>::fromWord(next) + 4, previous);
    wr32(import, 0);
    wr32(import + 4, 0);
}

// Compares addresses only and never reads the object asked about, so its header need not be
// trusted. The cost grows with the number of linked objects.
bool isInLinkedList(const QvglTypeRegistry* registry, const void* object) {
    for (uint32_t w = registry->linkedObjects; w;) {
        const char* o = Ptr32<char>::fromWord(w);
        if (o == object) return true;
        w = rd32(o + kHdrNextLinked);
    }
    return false;
}

} // namespace

// ---- Public accessors
// ----------------------------------------------------------------------------

int Validate(const void* object) {
    // The two words are read before the alignment test, which rd32 allows. Nothing else of the
    // object is looked at, so a result of kOk says nothing about its contents.
    const char* base = static_cast<const char*>(object);
    if (!base || rd32(base + kHdrMagic) != kMagic) return kObjectMagic;
    if (rd32(base + kHdrVersion) != kVersion) return kObjectVersion;
    if (uintptr_t(base) % kAlignment) return kObjectMisaligned;
    return kOk;
}

int Check(const void* object, size_t size, const QvglTypeRegistry* registry) {
    // Validate reads two 4-byte words, so fewer than eight bytes cannot be looked at and are
    // reported as a wrong magic.
    if (!object || size < 8) return kObjectMagic;
    ObjectPlan plan;
    return checkObject(object, size, registry, &plan);
}

// Copies the bytes into a block with the alignment Validate demands, without checking them.
// Returns null if the allocation fails. The caller owns the block and gives it back with
// FreeObject; a size of 0 still yields a one-byte block.
void* LoadObject(const void* bytes, size_t size) {
    void* object = CAGE_alloc(size ? size : 1, kAlignment);
    if (object && size) std::memcpy(object, bytes, size);
    return object;
}

// Only gives the block back. A linked object must go through UnlinkObject first, because the
// registry's list, its symbols and other objects' pointers may still lead into the block.
void FreeObject(void* object) {
    CAGE_free(object);
}

bool IsLinked(const void* object) {
    // The header's run-time words of a file image that never linked mean nothing: only an object
    // in the core's list of linked objects is linked.
    const QvglTypeRegistry* registry = GetTypeRegistry();
    // The header word is a cheap first test that spares most unlinked objects the walk through the
    // list; the list decides.
    return object && registry && rd32(static_cast<const char*>(object) + kHdrRegistry) != 0 &&
           isInLinkedList(registry, object);
}

uint32_t TotalSize(const void* object) {
    return rd32(static_cast<const char*>(object) + kHdrTotalSize);
}

const char* GetString(const void* object, uint32_t offset) {
    const Layout l(object);
    // An offset that names no text gives an empty string, so callers of the public accessors do
    // not have to handle null.
    const char* t = l.Name(offset);
    return t ? t : "";
}

const char* GetTypeName(const void* object, uint32_t index) {
    const Layout l(object);
    if (index >= l.typeNameCount) return "";
    return GetString(object, rd32(l.base + l.typeNames + 4 * index));
}

int GetBlock(const void* object, uint32_t index, uint32_t* firstKey, uint32_t* secondKey) {
    const Layout l(object);
    if (index >= l.blockCount) return kBlockIndex;
    const char* block = l.base + l.firstBlock;
    // Blocks have no index table, so the nth one is reached by adding up the sizes of those before
    // it.
    for (uint32_t i = 0; i < index; ++i)
        block += rd32(block + 16);
    if (firstKey) *firstKey = rd32(block + 8);
    if (secondKey) *secondKey = rd32(block + 12);
    return kOk;
}

namespace {
void typeOut(const Layout& l, uint32_t value, const char** typeText, uint32_t* typeId) {
    // Splits a type value into its two forms. An odd 9 gives id 9 and a null text; an even 8 gives
    // the text at offset 8 and id 0; 0 gives null and 0.
    if (typeText) *typeText = (value & 1) || !value ? nullptr : GetString(l.base, value);
    if (typeId) *typeId = (value & 1) ? value : 0;
}
} // namespace

int GetImport(const void* object, uint32_t index, const char** name, const char** typeText,
              uint32_t* typeId, uint32_t* patchCount, void** patchList) {
    const Layout l(object);
    if (index >= l.importCount) return kImportIndex;
    const char* imp = l.base + l.imports + kImportSize * index;
    if (name) *name = GetString(object, rd32(imp + 8));
    typeOut(l, rd32(imp + 12), typeText, typeId);
    if (patchCount) *patchCount = rd32(imp + 20);
    // Points into the object itself. The list's items are distances from the import record, not
    // from the list.
    if (patchList) *patchList = const_cast<char*>(imp + rel(imp + 16));
    return kOk;
}

int GetExport(const void* object, uint32_t index, void** data, const char** name,
              const char** typeText, uint32_t* typeId) {
    const Layout l(object);
    if (index >= l.exportCount) return kExportIndex;
    const char* exp = l.base + l.exports + kExportSize * index;
    if (data) *data = const_cast<char*>(exp + rel(exp + 8));
    if (name) *name = GetString(object, rd32(exp));
    typeOut(l, rd32(exp + 4), typeText, typeId);
    return kOk;
}

namespace {
// Search state is kept in the object's header: the wanted name and the index of the last hit, with
// 0xFFFF for none. Export counts are 16-bit, so the highest index is 65534 and cannot be mistaken
// for that mark. An object can therefore hold only one search at a time.
void* scanExports(char* base, uint32_t from) {
    const Layout l(base);
    const String wanted{rd32(base + kHdrSearchName)};
    for (uint32_t i = from; i < l.exportCount; ++i) {
        const char* exp = base + l.exports + kExportSize * i;
        if (wanted.Equals(GetString(base, rd32(exp)))) {
            wr16(base + kHdrSearchIndex, uint16_t(i));
            return const_cast<char*>(exp + rel(exp + 8));
        }
    }
    wr16(base + kHdrSearchIndex, 0xFFFF);
    return nullptr;
}
} // namespace

void* FindFirstExport(void* object, const char* name) {
    // Only linked objects can be searched, as the search name holds a pool reference that
    // UnlinkObject gives back.
    if (!IsLinked(object)) return nullptr;
    char* base = static_cast<char*>(object);
    String s{rd32(base + kHdrSearchName)};
    if (s.Intern(name) != kOk) return nullptr;
    wr32(base + kHdrSearchName, s.word);
    return scanExports(base, 0);
}

void* FindNextExport(void* object) {
    if (!IsLinked(object)) return nullptr;
    char* base = static_cast<char*>(object);
    const uint16_t index = rd16(base + kHdrSearchIndex);
    if (index == 0xFFFF) return nullptr;
    // Continues behind the last hit with the name left in the header, so a failed search stays
    // finished until FindFirstExport starts a new one.
    return scanExports(base, uint32_t(index) + 1);
}

int GetCurrentExport(void* object, void** data) {
    if (data) *data = nullptr;
    if (!IsLinked(object)) return kNoCurrentExport;
    char* base = static_cast<char*>(object);
    const Layout l(base);
    const uint16_t index = rd16(base + kHdrSearchIndex);
    const String wanted{rd32(base + kHdrSearchName)};
    // The mark 0xFFFF is never below the export count, so a failed search ends here. Index 0 is a
    // valid hit as well, which is why an empty name has to be tested to tell that no search was
    // made.
    if (index >= l.exportCount || wanted.Empty()) return kNoCurrentExport;
    const char* exp = base + l.exports + kExportSize * index;
    if (!wanted.Equals(GetString(base, rd32(exp)))) return kNoCurrentExport;
    if (data) *data = const_cast<char*>(exp + rel(exp + 8));
    return kOk;
}

} // namespace QvglEbo

// ---- Linking
// ----------------------------------------------------------------------------------------

using namespace QvglEbo;

// Checking and pooling come first and leave the object unchanged on failure. After that the data
// is fixed, the object joins the list, and exports, imports and construct callbacks follow in that
// order.
int QvglTypeRegistry::LinkObject(void* object) {
    // Objects must be whole cage blocks; nothing of the header is read past the block.
    if (uintptr_t(object) % kAlignment) return kObjectMisaligned;
    const size_t size = CAGE_blockSize(object);
    if (size < 8) return kObjectMagic;
    const int v = Validate(object);
    if (v != kOk) return v;
    if (size < kHeaderSize) return kObjectDamaged;
    char* base = static_cast<char*>(object);
    const uint32_t self = Ptr32<QvglTypeRegistry>::toWord(this);
    // Linking an object twice does nothing the second time. Fixing it again would add the base
    // address to pointers that are already addresses.
    if (rd32(base + kHdrRegistry) == self && isInLinkedList(this, object)) return kOk;
    ObjectPlan plan;
    const int checked = checkObject(object, size, this, &plan);
    if (checked != kOk) return checked;
    const Layout l(object);

    // The temporary type array (a temporary block, as the passes only need it during the link).
    const uint32_t typeBytes =
        uint32_t(sizeof(QvglType*) * (l.typeNameCount ? l.typeNameCount : 1));
    void* typeArray = QvglCore::Alloc(typeBytes, "", 1);
    if (!typeArray) return kSyntaxError;
    if (l.typeNameCount) // an object naming no type has no array to copy from
        std::memcpy(typeArray, plan.types.data(), sizeof(QvglType*) * l.typeNameCount);

    // Every string the data names is pooled before anything changes, so running out of memory
    // leaves the object as it was.
    std::unordered_map<uint32_t, uint32_t> strings;
    bool interned = true;
    for (uint32_t offset : plan.stringOffsets) {
        // One temporary reference is held per distinct offset, however many values use it.
        // releaseStrings gives back exactly these.
        if (strings.count(offset)) continue;
        String s;
        if (s.Intern(l.Name(offset)) != kOk) {
            interned = false;
            break;
        }
        strings[offset] = s.word;
    }
    auto releaseStrings = [&]() {
        for (auto& entry : strings) {
            String s{entry.second};
            s.Release();
        }
    };
    if (!interned) {
        releaseStrings();
        QvglCore::Free(typeArray, typeBytes);
        return kOutOfMemory;
    }

    // Clears the header from kHdrRegistry to its end, so that words which came with the file are
    // not taken for run-time state.
    std::memset(base + kHdrRegistry, 0, kHeaderSize - kHdrRegistry);
    const bool swap = rd16(base + kHdrSwapped) == 1 && rd16(base + kHdrSwapPending) == 1;
    // The data will be in native order from now on. Were the mark kept, linking again after an
    // unlink would swap it back to the wrong order.
    wr16(base + kHdrSwapPending, 0);
    // Must run before imports are patched: a slot already holding a symbol's address would be read
    // as an offset and moved by the base.
    runPass(base, l, plan.types, swap ? Pass::SwapAndFix : Pass::Fix, &strings, nullptr);
    releaseStrings(); // the data holds its own references now

    // Linked from here on, so that a failure below is undone by UnlinkObject.
    wr32(base + kHdrRegistry, self);
    wr32(base + kHdrNextLinked, linkedObjects);
    if (linkedObjects)
        wr32(Ptr32<char>::fromWord(linkedObjects) + kHdrPreviousLinked, Ptr32<char>::toWord(base));
    linkedObjects = Ptr32<char>::toWord(base);

    bool ok = true;
    // Exports come first so that an import of a symbol this same object defines finds its address
    // at once. patchWaiting also serves objects linked earlier that were still waiting for the
    // symbol.
    for (uint32_t i = 0; ok && i < l.exportCount; ++i) {
        char* exp = base + l.exports + kExportSize * i;
        String name;
        AssetName type;
        QvglSymbol* symbol = nullptr;
        if (symbolKey(l, rd32(exp), rd32(exp + 4), true, &name, &type)) {
            symbol = MakeSymbol(name, type);
            name.Release();
            type.Release();
        }
        if (!symbol) {
            ok = false;
            break;
        }
        symbol->address = Ptr32<char>::toWord(exp + rel(exp + 8));
        patchWaiting(symbol);
    }
    for (uint32_t i = 0; ok && i < l.importCount; ++i) {
        char* imp = base + l.imports + kImportSize * i;
        wr32(imp, 0);
        // The import is about to become the head of the list, and the head is recognised by a
        // previous link of 0.
        wr32(imp + 4, 0);
        String name;
        AssetName type;
        QvglSymbol* symbol = nullptr;
        if (symbolKey(l, rd32(imp + 8), rd32(imp + 12), true, &name, &type)) {
            symbol = MakeSymbol(name, type);
            name.Release();
            type.Release();
        }
        if (!symbol) {
            ok = false;
            break;
        }
        // An import without a definition is no error. Its slots keep what the fix pass left there
        // until an export or DefineSymbol supplies an address.
        if (symbol->address) patchImport(imp, symbol->address);
        const uint32_t self = Ptr32<char>::toWord(imp);
        // The import joins the list even if it was just patched, so it can be reset when the
        // symbol's owner is unlinked.
        wr32(imp, symbol->firstImport);
        if (symbol->firstImport) wr32(Ptr32<char>::fromWord(symbol->firstImport) + 4, self);
        symbol->firstImport = self;
    }
    QvglCore::Free(typeArray, typeBytes);
    if (!ok) {
        UnlinkObject(object);
        return kOutOfMemory;
    }
    // Runs last, so callbacks see pointers, strings and the imports that could be resolved in
    // their final form.
    runPass(base, l, plan.types, Pass::Construct, nullptr, nullptr);
    return kOk;
}

// Unlinking an object that is not in the list succeeds and does nothing. The block itself is not
// freed and afterwards holds offsets again, so it can be linked once more.
int QvglTypeRegistry::UnlinkObject(void* object) {
    if (!object || !isInLinkedList(this, object)) return kOk;
    char* base = static_cast<char*>(object);
    const Layout l(object);
    const uint32_t typeBytes =
        uint32_t(sizeof(QvglType*) * (l.typeNameCount ? l.typeNameCount : 1));
    void* typeArray = QvglCore::Alloc(typeBytes, "", 1);
    if (!typeArray) return kSyntaxError;
    std::vector<const QvglType*> types(l.typeNameCount);
    // The plan from the link is not kept, so the types are looked up again by name.
    for (uint32_t i = 0; i < l.typeNameCount; ++i)
        types[i] = FindType(GetTypeName(object, i));
    if (l.typeNameCount) // an object naming no type has no array to copy from
        std::memcpy(typeArray, types.data(), sizeof(QvglType*) * l.typeNameCount);
    // Types stay registered while an object that uses them is linked; a missing one would mean
    // the registry was cleared underneath, and its entries are then left alone.
    bool allTypes = std::find(types.begin(), types.end(), nullptr) == types.end();

    // Destruct callbacks run before anything is taken apart, while pointers and strings still
    // work.
    if (allTypes) runPass(base, l, types, Pass::Destruct, nullptr, nullptr);
    for (uint32_t i = 0; i < l.exportCount; ++i) {
        char* exp = base + l.exports + kExportSize * i;
        String name;
        AssetName type;
        symbolKey(l, rd32(exp), rd32(exp + 4), false, &name, &type);
        QvglSymbol* symbol = Symbol(name, type, nullptr, nullptr);
        // Another object or DefineSymbol may have given the symbol a new address since. Only the
        // current owner withdraws it: if A and then B export the same symbol, unlinking A leaves
        // B's address in place.
        if (!symbol || symbol->address != Ptr32<char>::toWord(exp + rel(exp + 8))) continue;
        symbol->address = 0;
        patchWaiting(symbol);
        // A symbol with waiting imports is kept without an address, so that a later definition can
        // still reach them.
        if (!symbol->firstImport) RemoveSymbol(name, type);
    }
    for (uint32_t i = 0; i < l.importCount; ++i) {
        char* imp = base + l.imports + kImportSize * i;
        patchImport(imp, 0);
        String name;
        AssetName type;
        symbolKey(l, rd32(imp + 8), rd32(imp + 12), false, &name, &type);
        QvglSymbol* symbol = Symbol(name, type, nullptr, nullptr);
        // The import must leave the list before the test below looks at firstImport. For a symbol
        // this object both exports and imports, the export loop keeps it because of the waiting
        // import, and this loop then removes it.
        leaveWaitingList(symbol, imp);
        if (symbol && !symbol->address && !symbol->firstImport) RemoveSymbol(name, type);
    }
    std::unordered_map<uint32_t, uint32_t> cache;
    // Comes after the import slots were cleared, so they stay null instead of being turned into
    // offsets.
    if (allTypes) runPass(base, l, types, Pass::Unfix, nullptr, &cache);
    QvglCore::Free(typeArray, typeBytes);

    String search{rd32(base + kHdrSearchName)};
    search.Release();
    // Both neighbours are read before the header's tail is cleared below. A previous link of 0
    // marks the head, in which case the registry's own pointer moves on to the next object.
    const uint32_t next = rd32(base + kHdrNextLinked), previous = rd32(base + kHdrPreviousLinked);
    if (previous)
        wr32(Ptr32<char>::fromWord(previous) + kHdrNextLinked, next);
    else if (linkedObjects == Ptr32<char>::toWord(base))
        linkedObjects = next;
    if (next) wr32(Ptr32<char>::fromWord(next) + kHdrPreviousLinked, previous);
    std::memset(base + kHdrRegistry, 0, kHeaderSize - kHdrRegistry);
    return kOk;
}

// Defines a symbol from outside an object, replacing an address it already has. The address must
// lie in the cage because symbols and patched slots store it as a 32-bit word. Imports already
// waiting are patched at once, and later ones pick the address up in LinkObject.
int QvglTypeRegistry::DefineSymbol(String name, AssetName type, void* address) {
    if (address && !CAGE_contains(address)) return kObjectDamaged;
    QvglSymbol* symbol = MakeSymbol(name, type);
    if (!symbol) return kOutOfMemory;
    symbol->address = Ptr32<char>::toWord(static_cast<char*>(address));
    patchWaiting(symbol);
    return kOk;
}
