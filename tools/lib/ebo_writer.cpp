/*
 * Builds a binary object file in memory. Callers register types, open blocks and copy instances
 * into them; each copy yields a place made of block, entry and offset, and later calls use places
 * to mark 4-byte slots as pointers, texts, numeric names or imports, and to name exports.
 * Positions in the file are settled in Write, which lays out the blocks, patches the marked slots,
 * then appends type names, imports, exports and strings and fills in the header. For the opposite
 * byte order it swaps the values in the finished blocks.
 */
#include "tools/lib/ebo_writer.h"

#include "gfx/core/core_result.h"
#include "gfx/core/ebo.h"
#include "gfx/core/type_registry.h"

#include <cstring>
#include <map>

namespace Tools {

using namespace QvglCore;

namespace {

// Copies in the host's byte order; a swapped object changes only values inside blocks, later on.
// The bytes must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void padTo(std::vector<uint8_t>& b, size_t alignment) {
    while (b.size() % alignment)
        b.push_back(QvglEbo::kPadByte);
}

// The object's string table: 4 reserved bytes, then each text at an even offset.
class OwnStringTable {
  public:
    // Returns the offset from the start of the table. The reserved bytes keep offset 0 free, and
    // an even offset cannot equal a nonzero numeric name, whose lowest bit is set. With "abc" at 4
    // the next text starts at 8; with "ab" too, after one extra zero byte.
    uint32_t Add(const std::string& text) {
        auto it = offsets_.find(text);
        if (it != offsets_.end()) return it->second;
        const uint32_t offset = uint32_t(bytes_.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        if (bytes_.size() & 1) bytes_.push_back(0);
        offsets_[text] = offset;
        return offset;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    size_t Count() const { return offsets_.size(); }

  private:
    std::vector<uint8_t> bytes_ = {0, 0, 0, 0};
    std::map<std::string, uint32_t> offsets_;
};

// Finds every 2- and 4-byte value of a run, for writing the opposite byte order.
class ValueCollector : public TypeWalker {
  public:
    // Only collects addresses; Write swaps after the walk of an entry, so the walk still reads its
    // values in host order. The addresses hold as long as the buffer is not resized.
    ValueCollector(char* low, char* high) : TypeWalker(low, high) { walkPlain_ = true; }
    std::vector<std::pair<char*, int>> values;

  protected:
    void Values(const QvglType* type, char* at, uint32_t count) override {
        if (type->size != 2 && type->size != 4) return;
        for (uint32_t i = 0; i < count; ++i)
            values.push_back({at + uint64_t(type->size) * i, type->size});
    }
};

} // namespace

EboWriter::EboWriter(QvglTypeRegistry* types) : types_(types) {}

int EboWriter::AddTypes(const char* description) {
    const int r = types_->ParseTypesText(description);
    if (r == kOk) {
        typeText_ += description;
        typeText_ += "\n";
    }
    return r;
}

int EboWriter::AddBlock(uint32_t firstKey, uint32_t secondKey) {
    blocks_.push_back({firstKey, secondKey, {}});
    return int(blocks_.size() - 1);
}

int EboWriter::AddInstance(int block, const char* typeName, const void* bytes, uint32_t size,
                           EboPlace* place) {
    if (block < 0 || size_t(block) >= blocks_.size()) return kBlockIndex;
    const QvglType* type = types_->FindType(typeName);
    if (!type) return kUnknownType;
    // A type of fixed size overrules the caller's size, which counts only for types of size 0.
    if (type->size) size = uint32_t(type->size);
    if (!size || !bytes) return kObjectDamaged;
    const uint32_t alignment = type->alignment > 0 ? uint32_t(type->alignment) : 1;
    // Size 10 with alignment 4 gives stride 12. Stride 0 marks an instance of variable size, which
    // gets an entry of its own.
    const uint32_t stride = type->size ? (size + alignment - 1) / alignment * alignment : 0;
    std::vector<Entry>& entries = blocks_[size_t(block)].entries;
    // Consecutive instances of one type share an entry; another type in between ends it, even if
    // the first type returns later.
    if (entries.empty() || entries.back().type != typeName || !stride ||
        entries.back().stride != stride)
        entries.push_back({typeName, stride, 0, alignment, {}, {}});
    Entry& e = entries.back();
    const uint32_t offset = uint32_t(e.data.size());
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    e.data.insert(e.data.end(), b, b + size);
    e.data.resize(offset + (stride ? stride : size), QvglEbo::kPadByte);
    ++e.count;
    // A place holds indices and an offset, not pointers, so it stays usable while the vectors
    // grow.
    if (place) *place = {block, int32_t(entries.size() - 1), offset};
    return kOk;
}

EboWriter::Entry* EboWriter::EntryOf(const EboPlace& at, uint32_t field, uint32_t bytes) {
    if (at.block < 0 || size_t(at.block) >= blocks_.size()) return nullptr;
    std::vector<Entry>& entries = blocks_[size_t(at.block)].entries;
    if (at.entry < 0 || size_t(at.entry) >= entries.size()) return nullptr;
    Entry& e = entries[size_t(at.entry)];
    // Summed in 64 bits so that it cannot wrap. With bytes 0, a position just past the data is
    // accepted: offset 12 plus field 4 passes for 16 bytes of data.
    if (uint64_t(at.offset) + field + bytes > e.data.size()) return nullptr;
    return &e;
}

int EboWriter::AddField(const EboPlace& at, const Field& f) {
    Entry* e = EntryOf(at, f.offset - at.offset, 4);
    if (!e) return kObjectDamaged;
    // Setting a slot again replaces its earlier value, so the last call decides.
    for (Field& old : e->fields)
        if (old.offset == f.offset) {
            old = f;
            return kOk;
        }
    e->fields.push_back(f);
    return kOk;
}

int EboWriter::SetPointer(const EboPlace& at, uint32_t field, const EboPlace& target,
                          uint32_t targetOffset) {
    // The target must have been added already, but it may lie in any block, before or after the
    // pointer.
    if (!EntryOf(target, targetOffset, 0)) return kObjectDamaged;
    return AddField(at, {at.offset + field, 0, target, targetOffset, {}, 0});
}

int EboWriter::SetString(const EboPlace& at, uint32_t field, const char* text) {
    // A null or empty text is written as 0 and puts nothing in the string table.
    if (!text || !*text) return AddField(at, {at.offset + field, 2, {}, 0, {}, 0});
    return AddField(at, {at.offset + field, 1, {}, 0, text, 0});
}

int EboWriter::SetNumericName(const EboPlace& at, uint32_t field, uint32_t id) {
    // The lowest bit tells a number from a text, which sits at an even offset: id 6 is stored as
    // 7. An id of 0 stays 0.
    return AddField(at, {at.offset + field, 2, {}, 0, {}, id ? (id | 1) : 0});
}

int EboWriter::AddImport(const char* name, EboSymbolType type, const EboPlace& at, uint32_t field) {
    if (!EntryOf(at, field, 4)) return kObjectDamaged;
    const std::string typeText = type.text ? type.text : "";
    const uint32_t typeId = type.text ? 0 : (type.id | 1);
    // A slot can stand for one symbol. Asking again for the same one is accepted without adding a
    // second place; another symbol is a conflict, found before AddField so that the slot stays
    // untouched.
    for (Symbol& s : imports_)
        for (size_t i = 0; i < s.places.size(); ++i) {
            const EboPlace& p = s.places[i];
            if (p.block == at.block && p.entry == at.entry && s.offsets[i] == at.offset + field)
                return s.name == name && s.typeText == typeText && s.typeId == typeId
                           ? kOk
                           : kWriterSlotConflict;
        }
    const int r = AddField(at, {at.offset + field, 3, {}, 0, {}, 0});
    if (r != kOk) return r;
    // Uses of the same name and type share one import record with a list of places.
    for (Symbol& s : imports_)
        if (s.name == name && s.typeText == typeText && s.typeId == typeId) {
            s.places.push_back(at);
            s.offsets.push_back(at.offset + field);
            return kOk;
        }
    imports_.push_back({name, typeText, typeId, {at}, {at.offset + field}});
    return kOk;
}

int EboWriter::AddExport(const char* name, EboSymbolType type, const EboPlace& at,
                         uint32_t offset) {
    if (!EntryOf(at, offset, 0)) return kObjectDamaged;
    const std::string typeText = type.text ? type.text : "";
    const uint32_t typeId = type.text ? 0 : (type.id | 1);
    // A pair of name and type is exported from one place: repeating that place is accepted, a
    // different one is a conflict. The same name with another type is a separate export.
    for (Symbol& s : exports_)
        if (s.name == name && s.typeText == typeText && s.typeId == typeId) {
            const EboPlace& p = s.places[0];
            return p.block == at.block && p.entry == at.entry && s.offsets[0] == at.offset + offset
                       ? kOk
                       : kWriterExportConflict;
        }
    exports_.push_back({name, typeText, typeId, {at}, {at.offset + offset}});
    return kOk;
}

// Write then stores no strings of its own and looks up each text here, so the map must hold type
// names, symbol names and field texts alike.
void EboWriter::UseSharedTable(int32_t key, const std::map<std::string, uint32_t>& offsets) {
    shared_ = true;
    sharedKey_ = key;
    sharedOffsets_ = offsets;
}

// Fills offsets as it goes and skips texts already in it, so a new table should start from an
// empty map. Offsets count from the table's first byte.
std::vector<uint8_t> buildStringTable(int32_t key, const std::vector<std::string>& texts,
                                      std::map<std::string, uint32_t>* offsets) {
    // 28 bytes of fields, then per text: slot byte, two words, the text, starting even.
    std::vector<uint8_t> b(28, 0);
    int32_t count = 0;
    for (const std::string& t : texts) {
        if (offsets->count(t)) continue;
        // An odd size plus the 5 zero bytes gives an even start: the first text goes from 28 over
        // 29 to 34, and "ab" there ends at 37, which puts the next at 42.
        if (b.size() % 2 == 0) b.push_back(0);
        b.insert(b.end(), 5, 0);
        (*offsets)[t] = uint32_t(b.size());
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        ++count;
    }
    const int32_t size = int32_t(b.size());
    std::memcpy(b.data(), &count, 4);
    std::memcpy(b.data() + 4, &size, 4);
    std::memcpy(b.data() + 16, &key, 4);
    return b;
}

int EboWriter::Write(std::vector<uint8_t>* out, bool swapped) const {
    using namespace QvglEbo;
    OwnStringTable ownStrings;
    bool missing = false;
    auto text = [&](const std::string& t) -> uint32_t {
        if (!shared_) return ownStrings.Add(t);
        auto it = sharedOffsets_.find(t);
        if (it != sharedOffsets_.end()) return it->second;
        missing = true;
        return 0;
    };
    std::vector<std::string> typeNames;
    std::map<std::string, uint16_t> typeIndex;
    for (const Block& b : blocks_)
        for (const Entry& e : b.entries)
            if (!typeIndex.count(e.type)) {
                // Numbered by first appearance; typeNames is written in the same order, and entry
                // records refer to it by this index.
                typeIndex[e.type] = uint16_t(typeNames.size());
                typeNames.push_back(e.type);
            }
    // Computed size, to compare with what is written.
    uint64_t computed = kHeaderSize;
    for (const Block& b : blocks_) {
        computed += kBlockHeaderSize + kEntrySize * b.entries.size();
        for (const Entry& e : b.entries) {
            // Alignment counts from the start of the object: position 50 with alignment 16 becomes
            // 64. Keep this in step with the layout loop below, or Write reports a mismatch.
            computed = (computed + e.alignment - 1) / e.alignment * e.alignment;
            computed += e.data.size();
        }
        computed = (computed + 3) / 4 * 4;
    }

    std::vector<uint8_t>& buf = *out;
    buf.assign(kHeaderSize, 0);
    // data positions of every entry
    std::vector<std::vector<size_t>> dataAt(blocks_.size());
    std::vector<std::pair<size_t, const Entry*>> entryRecords;
    for (size_t bi = 0; bi < blocks_.size(); ++bi) {
        const Block& b = blocks_[bi];
        const size_t start = buf.size();
        buf.resize(start + kBlockHeaderSize + kEntrySize * b.entries.size(), 0);
        bool allPlain = true;
        for (size_t ei = 0; ei < b.entries.size(); ++ei) {
            const Entry& e = b.entries[ei];
            padTo(buf, e.alignment);
            const size_t data = buf.size();
            dataAt[bi].push_back(data);
            buf.insert(buf.end(), e.data.begin(), e.data.end());
            const size_t rec = start + kBlockHeaderSize + kEntrySize * ei;
            const bool plain = types_->FindType(e.type.c_str())->plain;
            allPlain = allPlain && plain;
            put16(buf, rec, plain ? 1 : 0);
            put16(buf, rec + 2, typeIndex.at(e.type));
            put32(buf, rec + 4, e.count);
            put32(buf, rec + 8, e.stride);
            put32(buf, rec + 12, uint32_t(data - rec));
            entryRecords.push_back({data, &e});
        }
        padTo(buf, 4);
        put16(buf, start, allPlain && !b.entries.empty() ? 1 : 0);
        put16(buf, start + 2, uint16_t(b.entries.size()));
        put32(buf, start + 4, kBlockHeaderSize);
        put32(buf, start + 8, b.firstKey);
        put32(buf, start + 12, b.secondKey);
        // Covers header, records, data and padding, so the next block begins this far from start.
        put32(buf, start + 16, uint32_t(buf.size() - start));
    }
    const bool sizeMatches = computed == buf.size();
    auto placeAt = [&](const EboPlace& p, uint32_t offset) {
        return dataAt[size_t(p.block)][size_t(p.entry)] + offset;
    };

    // Field values: object offsets, string offsets, numeric names; import slots stay 0.
    for (size_t bi = 0; bi < blocks_.size(); ++bi)
        for (size_t ei = 0; ei < blocks_[bi].entries.size(); ++ei)
            for (const Field& f : blocks_[bi].entries[ei].fields) {
                // Runs once all blocks are placed, because a pointer may aim at a later entry, and
                // before the swap, so that patched values are swapped too. A target with data at
                // 160, instance offset 16 and targetOffset 4 is written as 180.
                const size_t at = dataAt[bi][ei] + f.offset;
                uint32_t v = 0;
                if (f.kind == 0) v = uint32_t(placeAt(f.target, f.target.offset + f.targetOffset));
                if (f.kind == 1) v = text(f.text);
                if (f.kind == 2) v = f.id;
                put32(buf, at, v);
            }

    padTo(buf, 4);
    const size_t typeNamesAt = buf.size();
    for (const std::string& t : typeNames) {
        const size_t at = buf.size();
        buf.resize(at + 4);
        put32(buf, at, text(t));
    }
    auto symbolType = [&](const Symbol& s) {
        return s.typeText.empty() ? s.typeId : text(s.typeText);
    };
    padTo(buf, 4);
    const size_t importsAt = buf.size();
    buf.resize(importsAt + kImportSize * imports_.size(), 0);
    for (size_t i = 0; i < imports_.size(); ++i) {
        const Symbol& s = imports_[i];
        const size_t rec = importsAt + kImportSize * i;
        // The place lists come after all the fixed-size records, which keeps the records
        // contiguous. rec and list are offsets, so they survive the resizes.
        const size_t list = buf.size();
        put32(buf, rec + 8, text(s.name));
        put32(buf, rec + 12, symbolType(s));
        put32(buf, rec + 16, uint32_t(list - rec));
        put32(buf, rec + 20, uint32_t(s.places.size()));
        buf.resize(list + 4 * s.places.size());
        // The slots lie before the record, so the difference is negative and wraps in 32 bits:
        // slot 100 seen from a record at 400 is stored as 0xFFFFFED4, which is -300.
        for (size_t k = 0; k < s.places.size(); ++k)
            put32(buf, list + 4 * k, uint32_t(placeAt(s.places[k], s.offsets[k]) - rec));
    }
    padTo(buf, 4);
    const size_t exportsAt = buf.size();
    buf.resize(exportsAt + kExportSize * exports_.size(), 0);
    for (size_t i = 0; i < exports_.size(); ++i) {
        const Symbol& s = exports_[i];
        const size_t rec = exportsAt + kExportSize * i;
        put32(buf, rec, text(s.name));
        put32(buf, rec + 4, symbolType(s));
        put32(buf, rec + 8, uint32_t(placeAt(s.places[0], s.offsets[0]) - rec));
    }
    padTo(buf, 4);
    // Has to follow the last call of text, because each new string still adds to the table until
    // then.
    const size_t stringsAt = buf.size();
    if (!shared_) buf.insert(buf.end(), ownStrings.Bytes().begin(), ownStrings.Bytes().end());

    // The opposite byte order for the values inside the blocks.
    if (swapped) {
        for (const auto& [data, entry] : entryRecords) {
            const QvglType* type = types_->FindType(entry->type.c_str());
            char* base = reinterpret_cast<char*>(buf.data());
            ValueCollector c(base + data, base + data + entry->data.size());
            // Starts each instance at its own stride, so padding between instances is not taken
            // for values.
            if (entry->stride) {
                for (uint32_t r = 0; r < entry->count; ++r)
                    c.Walk(type, base + data + uint64_t(entry->stride) * r, 1, nullptr);
            } else {
                c.Walk(type, base + data, entry->count, nullptr);
            }
            for (auto [p, n] : c.values) {
                if (n == 2) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);
                    v = __builtin_bswap16(v);
                    std::memcpy(p, &v, 2);
                } else {
                    uint32_t v;
                    std::memcpy(&v, p, 4);
                    v = __builtin_bswap32(v);
                    std::memcpy(p, &v, 4);
                }
            }
        }
    }

    // Filled in last, when the section positions are known. The header stays in host order even
    // for a swapped object.
    put32(buf, kHdrMagic, kMagic);
    put32(buf, kHdrVersion, kVersion);
    put32(buf, kHdrTotalSize, uint32_t(buf.size()));
    put16(buf, kHdrSwapped, swapped ? 1 : 0);
    put16(buf, kHdrSwapPending, swapped ? 1 : 0);
    put32(buf, kHdrFirstBlock, kHeaderSize);
    put32(buf, kHdrTypeNames, uint32_t(typeNamesAt));
    put32(buf, kHdrImports, uint32_t(importsAt));
    put32(buf, kHdrExports, uint32_t(exportsAt));
    // With a shared table this field holds the table's key in place of an offset.
    put32(buf, kHdrStrings, shared_ ? uint32_t(sharedKey_) : uint32_t(stringsAt));
    put16(buf, kHdrBlockCount, uint16_t(blocks_.size()));
    put16(buf, kHdrTypeNameCount, uint16_t(typeNames.size()));
    put16(buf, kHdrImportCount, uint16_t(imports_.size()));
    put16(buf, kHdrExportCount, uint16_t(exports_.size()));
    put16(buf, kHdrStringCount, shared_ ? 0 : uint16_t(ownStrings.Count()));
    // A text absent from the shared table outranks a size mismatch. In both cases out holds the
    // whole buffer, so the caller must go by the result.
    if (missing) return kObjectDamaged;
    return sizeMatches ? kOk : kWriterSizeMismatch;
}

} // namespace Tools
