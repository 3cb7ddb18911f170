/*
 * Links 32-bit little-endian ELF object files in place, in memory the caller supplies, and
 * constructs the objects they define. LoadSplit runs open, which checks the image and puts a
 * record on a global list, then Resolve, which finds undefined symbols, patches the image and
 * calls constructObjects. Undefined names are looked for in files already on that list, so the
 * order of loading matters. Resolution state lives in the image itself: an import's section, value
 * and other byte are rewritten. Unload takes the record off the list and destroys the objects, but
 * the image stays with the caller.
 */
#include "gfx/object/dynamic_loader.h"

#include "gfx/core/cage.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/error_report.h"
#include "gfx/device/symbol_pool.h"

#include <cstring>
#include <new>

namespace dynamic_loader_detail {

using QVGL::LoadedFile;
using QVGL::LoadedSection;
using QVGL::ReportError;

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelSize = 8;
constexpr uint32_t kMaxListedUnresolved = 32;
constexpr char kRuntimePrefix[] = "RUNTIME_ALLOC::";

enum : uint32_t {
    SHT_NULL = 0,
    SHT_PROGBITS = 1,
    SHT_SYMTAB = 2,
    SHT_STRTAB = 3,
    SHT_RELA = 4,
    SHT_HASH = 5,
    SHT_DYNAMIC = 6,
    SHT_NOBITS = 8,
    SHT_REL = 9,
    SHT_SHLIB = 10,
    SHT_DYNSYM = 11,
};

// Kept in the image, in the symbol's other byte. The four import values must stay adjacent,
// because isImported tests them as a range; ORIGIN_ABSOLUTE lies outside it and marks a value that
// is used as it stands, with no section address added.
enum Origin : uint8_t {
    ORIGIN_ABSOLUTE = 1,
    ORIGIN_FILE = 2,
    ORIGIN_RESOLVER = 3,
    ORIGIN_POOL = 4,
    ORIGIN_RUNTIME = 5,
};

// Head of the doubly linked list of open files, newest first, because open pushes at the front.
// Searches across files follow this order, so a later file hides an earlier one that defines the
// same name.
LoadedFile* gFiles = nullptr;

// Copying avoids an unaligned read, since a relocation target may lie at any byte. The host's byte
// order is used, so host and file are both taken to be little-endian.
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// Field access on the 16-byte symbols of the image.
struct Sym {
    // Points into the image: the setters change the loaded symbol table itself, and later lookups
    // see the new values.
    uint8_t* p;
    uint32_t name() const { return get32(p); }
    uint32_t value() const { return get32(p + 4); }
    uint32_t size() const { return get32(p + 8); }
    uint8_t type() const { return p[12] & 15; }
    uint8_t other() const { return p[13]; }
    uint16_t section() const { return get16(p + 14); }
    void setValue(uint32_t v) { put32(p + 4, v); }
    void setOther(uint8_t v) { p[13] = v; }
    void setSection(uint16_t v) { put16(p + 14, v); }
};

// There is no range check, so i must be below symbolCount. The size_t keeps the product from
// wrapping at 32 bits.
Sym symbolAt(const LoadedFile* f, uint32_t i) {
    return Sym{f->symbols + size_t(i) * kSymbolSize};
}

bool isImported(uint8_t origin) {
    return origin >= ORIGIN_FILE && origin <= ORIGIN_RUNTIME;
}

const char* nameOf(const LoadedFile* f, uint32_t i) {
    const uint32_t at = symbolAt(f, i).name();
    return at < f->stringsSize ? f->strings + at : "";
}

// The kind stands after the name's zero and the marker 0x7F.
const char* kindOf(const LoadedFile* f, uint32_t i) {
    const uint32_t at = symbolAt(f, i).name();
    if (at >= f->stringsSize) return "";
    // The table ends in a zero, as open made sure, so strlen stops inside it. The test below then
    // keeps the marker and the first byte of the kind within the table; a name without the marker
    // has an empty kind.
    const uint32_t end = at + uint32_t(std::strlen(f->strings + at));
    if (end + 2 < f->stringsSize && uint8_t(f->strings[end + 1]) == 0x7F)
        return f->strings + end + 2;
    return "";
}

// The cage word of a section's data (0 when it has none).
uint32_t sectionWord(const LoadedFile* f, uint32_t section) {
    if (section >= f->sectionCount || !f->sections[section].data) return 0;
    return Ptr32<uint8_t>::toWord(f->sections[section].data);
}

// Section 0 means undefined, and reserved indexes past the section table count as undefined too.
// Once Resolve has rewritten an import to section 1 the answer turns true, which is why open saves
// the first answer in f->defined.
bool isDefined(const LoadedFile* f, uint32_t i) {
    const uint16_t s = symbolAt(f, i).section();
    return s != 0 && s < f->sectionCount;
}

// The address of a symbol that the file defines or that resolution rewrote.
void* symbolAddress(const LoadedFile* f, uint32_t i) {
    const Sym s = symbolAt(f, i);
    if (s.other() == ORIGIN_ABSOLUTE) return Ptr32<uint8_t>::fromWord(s.value());
    if (!isDefined(f, i)) return nullptr;
    return Ptr32<uint8_t>::fromWord(sectionWord(f, s.section()) + s.value());
}

// Rewrites every "__" kind ":::" name of the table into name, 0, 0x7F, kind, 0.
void rewriteKindNames(char* table, uint32_t size) {
    uint32_t at = 0;
    while (at < size) {
        char* s = table + at;
        const uint32_t length = uint32_t(std::strlen(s));
        if (length > 5 && s[0] == '_' && s[1] == '_') {
            const char* marker = std::strstr(s + 2, ":::");
            if (marker) {
                const uint32_t kindLength = uint32_t(marker - (s + 2));
                // For example "__Model:::Board" has 15 characters, a kind of 5 and so a name of 15
                // - 5 - 5 = 5. It becomes "Board", a zero, 0x7F, "Model" and zeros. The new text
                // needs 3 bytes fewer than the old, so it fits in place and the offsets of other
                // names stay valid.
                const uint32_t nameLength = length - kindLength - 5;
                char kind[256];
                char name[1024];
                // A kind of 256 or a name of 1024 characters or more does not fit the buffers;
                // such a string stays as it was and has no kind.
                if (kindLength < sizeof kind && nameLength < sizeof name) {
                    std::memcpy(kind, s + 2, kindLength);
                    std::memcpy(name, marker + 3, nameLength);
                    std::memset(s, 0, length);
                    std::memcpy(s, name, nameLength);
                    s[nameLength + 1] = char(0x7F);
                    std::memcpy(s + nameLength + 2, kind, kindLength);
                }
            }
        }
        // length was taken before the rewrite, so the step passes the moved kind as well and lands
        // on the next original string.
        at += length + 1;
    }
}

// Takes a half-built record too: open zeroes it, so what was not yet allocated is null. The sizes
// are worked out again from the counts and must match those given to Alloc. Symbols and strings
// are not freed, as they point into the caller's image.
void freeRecord(LoadedFile* f) {
    if (!f) return;
    if (f->chain) QVGL::Free(f->chain, f->symbolCount * 4);
    if (f->defined) QVGL::Free(f->defined, f->symbolCount);
    if (f->sections) QVGL::Free(f->sections, f->sectionCount * uint32_t(sizeof(LoadedSection)));
    QVGL::Free(f, sizeof(LoadedFile));
}

void unlink(LoadedFile* f) {
    if (f->previous)
        f->previous->next = f->next;
    else if (gFiles == f)
        gFiles = f->next;
    if (f->next) f->next->previous = f->previous;
    f->next = f->previous = nullptr;
}

// Calls visit for the symbols in the bucket of name until visit returns true. Different names
// share a bucket, so visit must compare names itself. open pushes at the front, so of two equal
// names the one with the higher index comes first. The chain ends at -1; the step count stops a
// chain that runs in a circle.
template <class Visit>
void walkChain(const LoadedFile* f, const char* name, const char* where, Visit visit) {
    int32_t i = f->buckets[QVGL::ElfHash(name) & 255];
    uint32_t steps = 0;
    while (i != -1) {
        if (i < 0 || uint32_t(i) >= f->symbolCount || ++steps > f->symbolCount) {
            ReportError(0, where, i, f->symbolCount);
            return;
        }
        if (visit(uint32_t(i))) return;
        i = f->chain[i];
    }
}

void reportCauses() {
    ReportError(0, "\nPossible causes:\n"
                   " - the symbol was not added to the global symbol pool before loading;\n"
                   " - no address was given by the address callback;\n"
                   " - the file holding the symbol (such as \"qvglrm.o\") was not loaded before "
                   "the file that uses it (such as a model file);\n"
                   " - the file is broken.\n");
    ReportError(0, "------------------------------------\n\n");
}

} // namespace dynamic_loader_detail

namespace QVGL {

using namespace dynamic_loader_detail;

// The well-known ELF hash: the top four bits are folded back and cleared after each character.
// "ab" gives 0x61, then 0x610 + 0x62 = 0x672, so bucket 0x72. Characters are read as unsigned, so
// the result does not depend on whether char is signed.
uint32_t ElfHash(const char* text) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h = (h << 4) + *p;
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

LoadedFile* LoadedFiles() {
    return gFiles;
}

// Finds what the file itself defines: imports keep defined at 0 even after Resolve gave them an
// address, so a symbol is not passed on from file to file. It also works before Resolve, since
// section addresses are known once open is done.
void* dlsym(const LoadedFile* file, const char* name) {
    if (!file || !name) return nullptr;
    void* found = nullptr;
    walkChain(file, name, "dlsym: Internal error. Bad j value %d (chain size %d)!\n",
              [&](uint32_t i) {
                  if (!file->defined[i] || std::strcmp(nameOf(file, i), name) != 0) return false;
                  found = symbolAddress(file, i);
                  return true;
              });
    return found;
}

DynamicLoader* DynamicLoader::Create() {
    void* block = CAGE_alloc(sizeof(DynamicLoader));
    return block ? new (block) DynamicLoader() : nullptr;
}

// Create builds the loader inside a cage block, so it must end here and not with delete: the
// destructor is called by hand and the block goes back to the cage.
void DynamicLoader::Destroy(DynamicLoader* loader) {
    if (!loader) return;
    loader->Unload();
    loader->~DynamicLoader();
    CAGE_free(loader);
}

// Forgets without freeing. Unload therefore frees first, and a loader that still holds a file must
// be unloaded before it loads another.
void DynamicLoader::clear() {
    destructorCount_ = 0;
    destructors_ = nullptr;
    runtime_ = nullptr;
    patchCount_ = patchCapacity_ = 0;
    patches_ = nullptr;
    resolved_ = 0;
    file_ = nullptr;
}

bool DynamicLoader::Load(void* image, uint32_t size, SymbolResolver resolver) {
    return LoadSplit(image, size, nullptr, 0, false, resolver);
}

// second continues the file where image ends: with a size of 0x1000, file offset 0x1200 is byte
// 0x200 of second. With defer the file is opened and no more; the caller then runs Resolve, and
// Unload if that fails. Both blocks must stay in memory until Unload, as names, symbols and
// sections point into them.
bool DynamicLoader::LoadSplit(void* image, uint32_t size, void* second, uint32_t secondSize,
                              bool defer, SymbolResolver resolver) {
    clear();
    image_ = static_cast<uint8_t*>(image);
    size_ = size;
    second_ = static_cast<uint8_t*>(second);
    secondSize_ = second ? secondSize : 0;
    if (!open(resolver)) return false;
    if (defer || Resolve()) return true;
    Unload(); // a refused file leaves nothing behind
    return false;
}

// Opens the file: the section table, the symbol and string tables, the hash chains.
bool DynamicLoader::open(SymbolResolver resolver) {
    if (!image_ || size_ < kHeaderSize || !CAGE_contains(image_, size_) ||
        (second_ && !CAGE_contains(second_, secondSize_ ? secondSize_ : 1))) {
        ReportError(0, "dlopen: the image is too short or not in the address cage. Aborting\n");
        return false;
    }
    static const uint8_t kIdent[6] = {0x7F, 'E', 'L', 'F', 1, 1};
    if (std::memcmp(image_, kIdent, sizeof kIdent) != 0) {
        ReportError(0, "dlopen: not a 32-bit little-endian ELF file. Aborting\n");
        return false;
    }
    const uint32_t shoff = get32(image_ + 32);
    const uint32_t shnum = get16(image_ + 48);
    const uint32_t shstrndx = get16(image_ + 50);
    // Dividing the room left by the header size avoids the overflow that shoff + shnum * 40 could
    // have. The section table has to lie in the first block.
    if (shnum == 0 || shoff > size_ || (size_ - shoff) / kSectionHeaderSize < shnum ||
        shstrndx >= shnum) {
        ReportError(0,
                    "dlopen: section table (offset %u, %u sections) outside the file of %u "
                    "bytes. Aborting\n",
                    shoff, shnum, size_);
        return false;
    }

    auto* f = static_cast<LoadedFile*>(Alloc(sizeof(LoadedFile), "QVGL::dynamic file"));
    if (!f) return false;
    std::memset(static_cast<void*>(f), 0, sizeof(LoadedFile));
    f->header = image_;
    f->sectionCount = shnum;
    f->sections = static_cast<LoadedSection*>(
        Alloc(shnum * uint32_t(sizeof(LoadedSection)), "QVGL::dynamic sections"));
    if (!f->sections) {
        freeRecord(f);
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < shnum && ok; ++i) {
        const uint8_t* h = image_ + shoff + i * kSectionHeaderSize;
        LoadedSection& s = f->sections[i];
        s.type = get32(h + 4);
        s.size = get32(h + 20);
        s.link = get32(h + 24);
        s.info = get32(h + 28);
        const uint32_t offset = get32(h + 16);
        s.data = nullptr;
        if (s.type == SHT_NULL || (s.type == SHT_NOBITS && s.size == 0)) continue;
        if (offset <= size_ && s.size <= size_ - offset) {
            s.data = image_ + offset;
        } else if (second_ && offset >= size_ && offset - size_ <= secondSize_ &&
                   s.size <= secondSize_ - (offset - size_)) {
            s.data = second_ + (offset - size_);
        } else if (second_ || offset < size_ || s.size != 0) {
            // An empty section that starts beyond the end of an image with no second block does
            // not come here; it keeps null data and loading goes on.
            ReportError(0,
                        "dlopen: section %u (offset %u, %u bytes) lies outside the file. "
                        "Aborting\n",
                        i, offset, s.size);
            ok = false;
        }
    }
    // The section-name table must end with a zero for its names to be read.
    const LoadedSection& names = f->sections[shstrndx];
    if (ok && (names.type != SHT_STRTAB || !names.data || names.size == 0 ||
               names.data[names.size - 1] != 0)) {
        ReportError(0, "dlopen: section-name table %u is missing or not terminated. Aborting\n",
                    shstrndx);
        ok = false;
    }
    int symtab = -1;
    for (uint32_t i = 0; i < shnum && ok; ++i) {
        LoadedSection& s = f->sections[i];
        const uint32_t nameAt = get32(image_ + shoff + i * kSectionHeaderSize);
        if (nameAt >= names.size) {
            ReportError(0, "dlopen: name of section %u outside the name table. Aborting\n", i);
            ok = false;
            break;
        }
        const char* name = reinterpret_cast<const char*>(names.data) + nameAt;
        switch (s.type) {
        case SHT_NULL:
        case SHT_PROGBITS:
        case 0x70000005:
        case 0x70000006:
        case 0x7FFFF420:
        case 0x7FFFF421:
            break;
        case SHT_SYMTAB:
            if (std::strcmp(name, ".symtab") != 0) break;
            if (!s.data || s.size % kSymbolSize != 0 || s.link >= shnum) {
                ReportError(0, "dlopen: symbol table of %u bytes is malformed. Aborting\n", s.size);
                ok = false;
                break;
            }
            symtab = int(i);
            f->symbols = s.data;
            f->symbolCount = s.size / kSymbolSize;
            break;
        case SHT_STRTAB:
            // The section-name table has this type too, so the name picks out the table that holds
            // the symbol names, and just that one is rewritten.
            if (std::strcmp(name, ".strtab") != 0) break;
            if (!s.data || s.size == 0 || s.data[s.size - 1] != 0) {
                ReportError(0, "dlopen: string table is empty or not terminated. Aborting\n");
                ok = false;
                break;
            }
            f->strings = reinterpret_cast<char*>(s.data);
            f->stringsSize = s.size;
            rewriteKindNames(f->strings, f->stringsSize);
            break;
        case SHT_RELA:
            if (s.size) ReportError(0, "dlopen: non empty SHT_RELA section seen. Not supported.\n");
            break;
        case SHT_HASH:
        case SHT_DYNAMIC:
            ReportError(0, "dlopen: SHT_HASH section seen. Not supported.\n");
            break;
        case SHT_NOBITS:
            if (s.size)
                ReportError(0, "dlopen: SHT_NOBITS section with data seen. Not supported.\n");
            break;
        case SHT_REL:
            // Resolve uses info as an index without testing it again, so it is bounded here.
            if (!s.data || s.size % kRelSize != 0 || s.info >= shnum || s.link >= shnum) {
                ReportError(0, "dlopen: relocation section %u is malformed. Aborting\n", i);
                ok = false;
            }
            break;
        case SHT_SHLIB:
            ReportError(0, "dlopen: SHT_SHLIB section seen. Not supported.\n");
            break;
        case SHT_DYNSYM:
            ReportError(0, "dlopen: SHT_DYNSYM section seen. Not supported.\n");
            break;
        default:
            ReportError(0, "Unknown section type %d (section %d). Aborting dynamic loading.\n",
                        int(s.type), int(i));
            ok = false;
            break;
        }
    }
    if (ok && symtab < 0) {
        ReportError(0, "dlopen: Failed to find a symbol table. Aborting\n");
        ok = false;
    }
    if (ok && !f->strings && f->symbolCount > 1) {
        ReportError(0, "dlopen: Failed to find a string table. Aborting\n");
        ok = false;
    }
    // Every symbol's name lies in the string table, and a defined symbol inside its section.
    for (uint32_t i = 0; ok && i < f->symbolCount; ++i) {
        const Sym sym = symbolAt(f, i);
        if (sym.name() != 0 && sym.name() >= f->stringsSize) {
            ReportError(0, "dlopen: name of symbol %u outside the string table. Aborting\n", i);
            ok = false;
        } else if (isDefined(f, i) && sym.other() != ORIGIN_ABSOLUTE) {
            // A defined symbol's value is an offset into its section, so value plus size must fit;
            // subtracting instead of adding keeps the test from overflowing.
            const LoadedSection& s = f->sections[sym.section()];
            if (sym.value() > s.size || sym.size() > s.size - sym.value()) {
                ReportError(0,
                            "dlopen: symbol %s (%u bytes at %u) lies outside its section "
                            "of %u bytes. Aborting\n",
                            nameOf(f, i), sym.size(), sym.value(), s.size);
                ok = false;
            }
        }
    }
    if (ok && f->symbolCount) {
        f->chain = static_cast<int32_t*>(Alloc(f->symbolCount * 4, "QVGL::dynamic symbols"));
        f->defined = static_cast<uint8_t*>(Alloc(f->symbolCount, "QVGL::dynamic symbols 2"));
        ok = f->chain && f->defined;
    }
    if (!ok) {
        freeRecord(f);
        return false;
    }
    // Nothing below can fail, so a record that reaches the global list is complete.
    f->resolver = resolver;
    resolver_ = resolver;
    for (int32_t& b : f->buckets)
        b = -1;
    for (uint32_t i = 0; i < f->symbolCount; ++i) {
        const uint32_t bucket = ElfHash(nameOf(f, i)) & 255;
        f->chain[i] = f->buckets[bucket];
        f->buckets[bucket] = int32_t(i);
        f->defined[i] = isDefined(f, i) ? 1 : 0;
    }
    f->loader = this;
    f->next = gFiles;
    if (gFiles) gFiles->previous = f;
    gFiles = f;
    file_ = f;
    return true;
}

// Works in two passes, then constructs. The first pass rewrites symbols but no relocated word, so
// after an unresolved symbol the call can be repeated once the missing file is loaded; imports
// found earlier keep their address. The second pass adds to words in place, so a failure there or
// later is final and the file should be unloaded. After a success a further call returns true at
// once.
bool DynamicLoader::Resolve() {
    LoadedFile* f = file_;
    if (!f) return false;
    if (resolved_) return true;
    const uint32_t symbolSection = [&] {
        for (uint32_t i = 0; i < f->sectionCount; ++i)
            if (f->sections[i].type == SHT_SYMTAB && f->sections[i].data == f->symbols) return i;
        return 0u;
    }();

    // First pass: every relocation is checked before any is applied, and the symbols it uses
    // are resolved.
    bool ok = true;
    uint32_t unresolvedListed = 0;
    const char* listed[kMaxListedUnresolved];
    for (uint32_t r = 0; r < f->sectionCount; ++r) {
        const LoadedSection& rel = f->sections[r];
        if (rel.type != SHT_REL) continue;
        if (rel.link != symbolSection) {
            ReportError(0,
                        "dlopen: relocation section %u does not use the symbol table. "
                        "Aborting\n",
                        r);
            ok = false;
            continue;
        }
        const LoadedSection& target = f->sections[rel.info];
        for (uint32_t e = 0; e < rel.size / kRelSize; ++e) {
            const uint32_t offset = get32(rel.data + e * kRelSize);
            const uint32_t info = get32(rel.data + e * kRelSize + 4);
            // The upper 24 bits are the symbol, the low 8 the type: 0x502 means symbol 5, type 2.
            const uint32_t index = info >> 8, type = info & 255;
            if (index >= f->symbolCount) {
                ReportError(0,
                            "dlopen: relocation %u of section %u names symbol %u past the "
                            "table of %u symbols. Aborting\n",
                            e, r, index, f->symbolCount);
                ok = false;
                continue;
            }
            if (type != 0 && (!target.data || offset > target.size || target.size - offset < 4)) {
                ReportError(0,
                            "dlopen: relocation %u of section %u at offset %u lies outside "
                            "its section of %u bytes. Aborting\n",
                            e, r, offset, target.size);
                ok = false;
                continue;
            }
            // In this switch continue moves to the next relocation and skips the symbol search. ok
            // is false by then, yet the scan runs on, so that one load reports more than the first
            // error.
            switch (type) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
                break;
            case 7:
            case 12:
                ReportError(0, "dlopen: Cannot deal with GP relative relocations. Aborting\n");
                ok = false;
                continue;
            case 8:
                ReportError(0, "dlopen: Cannot deal with MIPS_LITERAL relocation yet\n");
                ok = false;
                continue;
            case 9:
                ReportError(0, "dlopen: Cannot deal with MIPS_GOT16 relocation yet\n");
                ok = false;
                continue;
            default:
                ReportError(0, "dlopen: Cannot deal with relocation type %d yet\n", int(type));
                ok = false;
                continue;
            }
            Sym sym = symbolAt(f, index);
            // An import found for an earlier relocation now counts as defined and is skipped, so
            // the resolver or a runtime constructor is not asked for it again.
            if (sym.type() > 3 || isDefined(f, index) || sym.other() == ORIGIN_ABSOLUTE) continue;
            // An undefined symbol: the first answer wins.
            const char* name = nameOf(f, index);
            const char* kind = kindOf(f, index);
            void* address = nullptr;
            uint8_t origin = 0;
            // Search order: other open files from the newest, then the load's resolver, the global
            // pool, and last a runtime constructor. For the resolver and the pool the found flag
            // decides and not the pointer, so a null with the flag set ends the search and is
            // refused below.
            for (LoadedFile* other = gFiles; other && !origin; other = other->next)
                if (other != f && (address = dlsym(other, name))) origin = ORIGIN_FILE;
            uint32_t found = 0;
            if (!origin && f->resolver) {
                address = f->resolver(name, &found);
                if (found) origin = ORIGIN_RESOLVER;
            }
            if (!origin) {
                address = SymbolPool::FindSymbol(name, &found);
                if (found) origin = ORIGIN_POOL;
            }
            // A symbol spelled "__K:::RUNTIME_ALLOC::x" arrives here as name "RUNTIME_ALLOC::x"
            // and kind "K", and the constructor for K is called with "x". Its object is noted for
            // Unload when the constructor sets keep and a destructor is registered. New nodes go
            // to the front of the list, so the last one made is the first destroyed.
            if (!origin && std::strncmp(name, kRuntimePrefix, sizeof kRuntimePrefix - 1) == 0) {
                auto make = ConstructorRegistry::Runtime()
                                .FindConstructor<ConstructorRegistry::RuntimeConstructor>(kind);
                auto drop = ConstructorRegistry::Runtime()
                                .FindDestructor<ConstructorRegistry::RuntimeDestructor>(kind);
                if (make) {
                    uint32_t count = 1;
                    uint8_t keep = 0;
                    address = make(name + sizeof kRuntimePrefix - 1, this, &count, &keep, name);
                    if (address) {
                        origin = ORIGIN_RUNTIME;
                        if (keep && drop) {
                            auto* node = static_cast<RuntimeObject*>(
                                Alloc(sizeof(RuntimeObject), "QVGL::dynamic runtime object"));
                            if (node) {
                                *node = RuntimeObject{drop, address, count, runtime_};
                                runtime_ = node;
                            }
                        }
                    }
                }
            }
            if (origin && (!address || !CAGE_contains(address))) {
                ReportError(0,
                            "ERROR: DynamicLoader::Resolve - symbol %s resolves to an address "
                            "that a 32-bit word cannot hold\n",
                            name);
                origin = 0;
            }
            if (origin && f->sectionCount > 1) {
                // An import is written as an offset from section 1, so the second pass treats it
                // like a defined symbol. The difference may wrap: with section 1 at 0x2000 and the
                // target at 0x1000 the value is 0xFFFFF000, and adding 0x2000 gives 0x1000 again.
                sym.setSection(1);
                sym.setValue(Ptr32<uint8_t>::toWord(static_cast<uint8_t*>(address)) -
                             sectionWord(f, 1));
                sym.setOther(origin);
                continue;
            }
            if (unresolvedListed == 0 && ok) {
                ReportError(0, "\n------------------------------------\n");
                ReportError(0, "ERROR: DynamicLoader::Resolve - Failed to resolve the following "
                               "undefined\nrelocation symbol(s):\n\n");
            }
            // A name used by many relocations is printed once; names past the 32nd are not printed
            // but still refuse the file.
            bool seen = false;
            for (uint32_t k = 0; k < unresolvedListed && !seen; ++k)
                seen = std::strcmp(listed[k], name) == 0;
            if (!seen && unresolvedListed < kMaxListedUnresolved) {
                listed[unresolvedListed++] = name;
                ReportError(0, "   %s\n", name);
            }
            ok = false;
        }
    }
    if (unresolvedListed) reportCauses();
    if (!ok) return false;

    // Second pass: apply.
    for (uint32_t r = 0; r < f->sectionCount && ok; ++r) {
        const LoadedSection& rel = f->sections[r];
        if (rel.type != SHT_REL) continue;
        uint8_t* target = f->sections[rel.info].data;
        const uint32_t entries = rel.size / kRelSize;
        for (uint32_t e = 0; e < entries && ok; ++e) {
            const uint32_t offset = get32(rel.data + e * kRelSize);
            const uint32_t info = get32(rel.data + e * kRelSize + 4);
            const uint32_t index = info >> 8, type = info & 255;
            // A relocation of type 0 changes nothing; its offset was never checked, so its
            // target word is not read either.
            if (type == 0) continue;
            const Sym sym = symbolAt(f, index);
            uint32_t v = 0;
            if (sym.type() > 3)
                ReportError(0,
                            "dlopen: Relocation to a symbol type I don't understand! (symbol "
                            "%s type %d)\n",
                            nameOf(f, index), int(sym.type()));
            else if (sym.other() == ORIGIN_ABSOLUTE)
                v = sym.value();
            else
                v = sectionWord(f, sym.section()) + sym.value();
            uint8_t* P = target + offset;
            // The entries have no addend field; the word in place carries the addend. For type 2,
            // a word of 8 against a symbol at 0x1000 becomes 0x1008.
            const uint32_t word = get32(P);
            switch (type) {
            case 2:
                put32(P, word + v);
                break;
            case 4: {
                // A MIPS jump holds a word index in its low 26 bits and takes its upper address
                // bits from the next instruction. With word 0x0C000002 and v = 0x1000, t is 0x1000
                // + 2 * 4 = 0x1008 and the stored word is 0x0C000402. The load is refused unless
                // the target and the next instruction lie in the same 64 MB block.
                const uint32_t next = Ptr32<uint8_t>::toWord(P) + 4;
                const uint32_t t = v + (word & 0x3FFFFFFu) * 4;
                if ((t >> 26) != (next >> 26)) {
                    ReportError(0,
                                "dlopen: Result of patching jmp instruction is outside of "
                                "range of possible jump. (%x vs. %x) Aborting.\n",
                                next, t);
                    ok = false;
                    break;
                }
                put32(P, (word & ~0x3FFFFFFu) | ((t >> 2) & 0x3FFFFFFu));
                break;
            }
            case 5: {
                // The high half takes the carry out of its low-16 partner: the next low-16
                // relocation of the same symbol (none: a low half of 0).
                uint32_t low = 0;
                // The low half must be read before its own relocation is applied, which holds
                // because the search looks at later entries alone. Its offset has passed the check
                // of the first pass.
                for (uint32_t k = e + 1; k < entries; ++k) {
                    const uint32_t pairInfo = get32(rel.data + k * kRelSize + 4);
                    if ((pairInfo & 255) == 6 && (pairInfo >> 8) == index) {
                        low = get32(target + get32(rel.data + k * kRelSize)) & 0xFFFF;
                        break;
                    }
                }
                // With a high half of 1, a low half of 0xFFF0 and v = 0x20 the sum is 0x20010: the
                // high half becomes 2, and the low relocation later stores 0x0010.
                const uint32_t full = ((word & 0xFFFF) << 16) + low + v;
                put32(P, (word & 0xFFFF0000u) | (full >> 16));
                break;
            }
            case 6:
                // The carry out of the 16 bits is dropped here, since the matching type 5 entry
                // has already taken it in.
                put32(P, (word & 0xFFFF0000u) | ((word + v) & 0xFFFF));
                break;
            default:
                break;
            }
        }
    }
    if (!ok) return false;
    // Checks and constructors run after all words are patched, so the objects already hold their
    // final addresses.
    if (!constructObjects()) return false;
    f->resolved = 1;
    resolved_ = 1;
    return true;
}

// Constructs every object the file defines whose kind has a constructor: render methods first.
bool DynamicLoader::constructObjects() {
    LoadedFile* f = file_;
    ConstructorRegistry& registry = ConstructorRegistry::Objects();
    // Every object is checked before any is made: a damaged one refuses the whole file.
    for (uint32_t i = 0; i < f->symbolCount; ++i) {
        if (!f->defined[i] || isImported(symbolAt(f, i).other())) continue;
        const ConstructorRegistry::ObjectCheck check = registry.FindCheck(kindOf(f, i));
        const char* fault = check ? check(symbolAddress(f, i), this) : nullptr;
        if (fault) {
            ReportError(0, "dlopen: %s \"%s\" is damaged: %s. Aborting\n", kindOf(f, i),
                        nameOf(f, i), fault);
            return false;
        }
    }
    // This count and the loops below use the same conditions, so every counted object gets an
    // entry. Unload frees the list by destructorCount_, so the two numbers must stay equal.
    uint32_t count = 0;
    for (uint32_t i = 0; i < f->symbolCount; ++i)
        if (f->defined[i] && !isImported(symbolAt(f, i).other()) &&
            registry.FindConstructor<ConstructorRegistry::ObjectConstructor>(kindOf(f, i)))
            ++count;
    if (count) {
        destructors_ = static_cast<DestructorEntry*>(
            Alloc(count * uint32_t(sizeof(DestructorEntry)), "QVGL::dynamic destructor list"));
        if (!destructors_) return false;
    }
    destructorCount_ = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < f->symbolCount; ++i) {
            if (!f->defined[i] || isImported(symbolAt(f, i).other())) continue;
            const char* kind = kindOf(f, i);
            // Pass 0 takes the render methods, pass 1 the rest: for a "Model" in pass 0 the test
            // reads false != true and skips it.
            if ((std::strcmp(kind, "RenderMethod") == 0) != (pass == 0)) continue;
            auto make = registry.FindConstructor<ConstructorRegistry::ObjectConstructor>(kind);
            if (!make || destructorCount_ >= count) continue;
            void* object = symbolAddress(f, i);
            make(object, this, nameOf(f, i));
            destructors_[destructorCount_++] = DestructorEntry{
                registry.FindDestructor<ConstructorRegistry::ObjectDestructor>(kind), object};
        }
    return true;
}

// Returns the bytes from address to the end of its section: 0x40 bytes into a section of 0x100
// gives 0xC0. 0 means that the address is not in this file's data or that no file is open.
uint32_t DynamicLoader::RoomAt(const void* address) const {
    const LoadedFile* f = file_;
    const auto* p = static_cast<const uint8_t*>(address);
    if (!f || !p) return 0;
    for (uint32_t i = 0; i < f->sectionCount; ++i) {
        const LoadedSection& s = f->sections[i];
        // Data only: the symbol, string and relocation tables are not what records point at.
        if (!s.data || s.type == SHT_SYMTAB || s.type == SHT_STRTAB || s.type == SHT_REL ||
            s.type == SHT_RELA)
            continue;
        if (p >= s.data && p < s.data + s.size) return uint32_t(s.data + s.size - p);
    }
    return 0;
}

// Goes through the symbols of all open files, so the cost grows with their number. Imports are
// passed over, so an object counts under the file that defines it, and an address in the middle of
// an object does not match.
bool DynamicLoader::IsLoadedObject(const void* address, const char* kind) {
    if (!address) return false;
    for (const LoadedFile* f = gFiles; f; f = f->next)
        for (uint32_t i = 0; i < f->symbolCount; ++i)
            if (f->defined[i] && !isImported(symbolAt(f, i).other()) &&
                symbolAddress(f, i) == address && std::strcmp(kindOf(f, i), kind) == 0)
                return true;
    return false;
}

void* DynamicLoader::FindDefined(const char* name) {
    for (const LoadedFile* f = gFiles; f; f = f->next)
        if (void* address = dlsym(f, name)) return address;
    return nullptr;
}

uint32_t DynamicLoader::SymbolCount() const {
    return file_ ? file_->symbolCount : 0;
}

// Unlike dlsym it looks at undefined symbols too, so true can come with a null address when the
// file names a symbol that is still unresolved. A null kind stands for an empty one. When the file
// lacks the pair, the load's resolver is asked by name alone, without the kind.
bool DynamicLoader::GetAddr(const char* kind, const char* name, void** address) const {
    if (address) *address = nullptr;
    const LoadedFile* f = file_;
    if (!f || !name) return false;
    bool found = false;
    walkChain(f, name,
              "DynamicLoader::GetAddr() -- INTERNAL ERROR: Bad i value %d (chain size %d)!\n",
              [&](uint32_t i) {
                  if (std::strcmp(nameOf(f, i), name) != 0 ||
                      std::strcmp(kindOf(f, i), kind ? kind : "") != 0)
                      return false;
                  if (address) *address = symbolAddress(f, i);
                  found = true;
                  return true;
              });
    if (found) return true;
    if (resolver_) {
        uint32_t flag = 0;
        void* a = resolver_(name, &flag);
        if (flag) {
            if (address) *address = a;
            return true;
        }
    }
    return false;
}

// The last field is 0 for resolved imports and 1 otherwise, so a symbol that is still unresolved
// shows by its null address. An index past the end gives empty strings, not null ones.
SymbolInfo DynamicLoader::GetSymbol(uint32_t index) const {
    const LoadedFile* f = file_;
    if (!f || index >= f->symbolCount) return SymbolInfo{"", "", nullptr, 0};
    const uint8_t origin = symbolAt(f, index).other();
    return SymbolInfo{nameOf(f, index), kindOf(f, index), symbolAddress(f, index),
                      isImported(origin) ? 0u : 1u};
}

// index is a cursor: start it at 0, and after a hit it stands one past the symbol found. At the
// end it is set to symbolCount, so further calls return false. A null kind matches symbols without
// a kind.
bool DynamicLoader::FindNextOfKind(const char* kind, uint32_t* index, SymbolInfo* info) const {
    const LoadedFile* f = file_;
    if (!f || !index) return false;
    for (uint32_t i = *index; i < f->symbolCount; ++i)
        if (std::strcmp(kindOf(f, i), kind ? kind : "") == 0) {
            *index = i + 1;
            if (info) *info = GetSymbol(i);
            return true;
        }
    *index = f->symbolCount;
    return false;
}

bool DynamicLoader::FindNextAddressOfKind(const char* kind, uint32_t* index, void** address) const {
    // Callers use what they find as an object of the kind: a symbol of the kind that has no
    // address (an import left unresolved) is none, nor is one whose address the file gives as a
    // bare number (it may point anywhere); both are passed over.
    SymbolInfo info;
    do {
        if (!FindNextOfKind(kind, index, &info)) return false;
    } while (!info.address || symbolAt(file_, *index - 1).other() == ORIGIN_ABSOLUTE);
    if (address) *address = info.address;
    return true;
}

// Room grows from 64 to 128, 256 and so on. If Alloc fails, the old array and its entries stay as
// they were.
bool DynamicLoader::AddPatchAddress(void* address) {
    if (patchCount_ == patchCapacity_) {
        const uint32_t capacity = patchCapacity_ ? patchCapacity_ * 2 : 64;
        auto* grown = static_cast<void**>(
            Alloc(capacity * uint32_t(sizeof(void*)), "DynamicLoader::AddPatchAddress"));
        if (!grown) return false;
        if (patches_) {
            std::memcpy(grown, patches_, patchCount_ * sizeof(void*));
            Free(patches_, patchCapacity_ * uint32_t(sizeof(void*)));
        }
        patches_ = grown;
        patchCapacity_ = capacity;
    }
    patches_[patchCount_++] = address;
    return true;
}

// Drops the record but keeps the constructed objects and the destructor list, so Unload can still
// destroy them later. Without the record, lookups through this loader find nothing, and a second
// call returns at once.
void DynamicLoader::FreeFile(DynamicLoader* loader) {
    if (!loader || !loader->file_) return;
    unlink(loader->file_);
    freeRecord(loader->file_);
    loader->file_ = nullptr;
    loader->resolved_ = 0;
}

// The record goes first, so while destructors run the file is no longer found by name or by
// IsLoadedObject. Objects are destroyed in reverse order, render methods last, and the runtime
// objects made for their symbols after them. The image must still be in memory, because the
// objects lie in it. The final clear leaves a second call nothing to do.
void DynamicLoader::Unload() {
    FreeFile(this);
    for (uint32_t i = destructorCount_; i-- > 0;)
        if (destructors_[i].destructor) destructors_[i].destructor(destructors_[i].object);
    if (destructors_) Free(destructors_, destructorCount_ * uint32_t(sizeof(DestructorEntry)));
    while (runtime_) {
        RuntimeObject* node = runtime_;
        runtime_ = node->next;
        node->destructor(node->object, node->count);
        Free(node, sizeof(RuntimeObject));
    }
    if (patches_) Free(patches_, patchCapacity_ * uint32_t(sizeof(void*)));
    clear();
}

} // namespace QVGL
