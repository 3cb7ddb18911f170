// Writes ".ebo" objects: blocks of typed instances, pointers between them, strings and asset
// names, imported and exported symbols, and the type-description text the loader registers.
//
// Usage:
//   QvglCore::Init();                               // the writer uses the core's type registry
//   Tools::EboWriter w(QvglCore::GetTypeRegistry());
//   w.AddTypes("Bone { String name; ptr parent; f32 length; }");
//   int block = w.AddBlock(0, 0);
//   Tools::EboPlace root, hip;
//   Bone bytes{};                                   // plain values as they are; pointer, String
//   w.AddInstance(block, "Bone", &bytes, 0, &root); // and AssetName fields are set below
//   w.AddInstance(block, "Bone", &bytes, 0, &hip);
//   w.SetString(root, 0, "root");
//   w.SetPointer(hip, 4, root);                     // hip.parent = &root
//   w.AddExport("Skeleton", {"Bone", 0}, root);
//   std::vector<uint8_t> file;
//   w.Write(&file);                                 // and w.TypeText() for the loader
//
// Instance bytes are given in native byte order; fields of the kinds ptr, String and AssetName
// are left 0 in them and filled through SetPointer, SetString, SetNumericName and AddImport.
// Consecutive instances of one type in a block form one entry (stride = size rounded up to the
// type's alignment); an instance of a type of varying size (a counted member) gets an entry of
// its own. Results are the core's codes (gfx/core/core_result.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QvglCore {
struct QvglTypeRegistry;
}

namespace Tools {

// Where an instance lies: its block, its entry in the block and its byte offset in the entry's
// data.
struct EboPlace {
    int32_t block = -1;
    int32_t entry = -1;
    uint32_t offset = 0;
};

// A symbol's type: a type name text, or (text null) an odd numeric asset id.
struct EboSymbolType {
    const char* text;
    uint32_t id;
};

class EboWriter {
  public:
    explicit EboWriter(QvglCore::QvglTypeRegistry* types);

    // Registers a type-description text and keeps it for TypeText. The registry's result.
    int AddTypes(const char* description);
    // Every description added so far, for the loader to register before linking.
    const std::string& TypeText() const { return typeText_; }

    // A new block with its two keys; returns its index.
    int AddBlock(uint32_t firstKey, uint32_t secondKey);
    // Appends one instance. `size` is the instance's byte length for a type of varying size and
    // 0 (the type's size) otherwise. 1; -250 bad block; -251 unregistered type; -246 a varying
    // size without its length or bytes missing.
    int AddInstance(int block, const char* typeName, const void* bytes, uint32_t size,
                    EboPlace* place);
    // A ptr field (at `field` bytes into the instance at `at`) that points `targetOffset` bytes
    // into the instance at `target`.
    int SetPointer(const EboPlace& at, uint32_t field, const EboPlace& target,
                   uint32_t targetOffset = 0);
    // A String or AssetName field holding a text (an AssetName text such as "X_0x0000000B"
    // should be given as its numeric id through SetNumericName).
    int SetString(const EboPlace& at, uint32_t field, const char* text);
    // An AssetName field holding an odd numeric id.
    int SetNumericName(const EboPlace& at, uint32_t field, uint32_t id);
    // A ptr field that receives the address of the symbol (name, type) when linked. A slot
    // listed again gives 1 for the same symbol and -241 for another.
    int AddImport(const char* name, EboSymbolType type, const EboPlace& at, uint32_t field);
    // Exports `offset` bytes into the instance at `at` as (name, type). The same symbol again
    // gives 1 for the same place and -238 for another.
    int AddExport(const char* name, EboSymbolType type, const EboPlace& at, uint32_t offset = 0);

    // Objects written from now on carry no strings of their own: their texts are offsets into the
    // shared string table of `key` (made by buildStringTable), registered before they link.
    void UseSharedTable(int32_t key, const std::map<std::string, uint32_t>& offsets);

    // Lays the object out. `swapped` writes the values inside the blocks in the opposite byte
    // order and sets both swap flags, as a writer on a machine of the other order would.
    // 1; -237 when the written size differs from the computed one; -246 for a text missing
    // from the shared table.
    int Write(std::vector<uint8_t>* out, bool swapped = false) const;

  private:
    struct Field {
        uint32_t offset; // in the entry's data
        int kind;        // 0 pointer, 1 string, 2 numeric name, 3 import slot
        EboPlace target;
        uint32_t targetOffset;
        std::string text;
        uint32_t id;
    };
    struct Entry {
        std::string type;
        uint32_t stride; // 0 for an instance of varying size
        uint32_t count;
        uint32_t alignment;
        std::vector<uint8_t> data;
        std::vector<Field> fields;
    };
    struct Block {
        uint32_t firstKey, secondKey;
        std::vector<Entry> entries;
    };
    struct Symbol {
        std::string name;
        std::string typeText;
        uint32_t typeId;
        std::vector<EboPlace> places; // import slots, or the one exported place
        std::vector<uint32_t> offsets;
    };
    Entry* EntryOf(const EboPlace& at, uint32_t field, uint32_t bytes);
    int AddField(const EboPlace& at, const Field& f);

    QvglCore::QvglTypeRegistry* types_;
    bool shared_ = false;
    int32_t sharedKey_ = 0;
    std::map<std::string, uint32_t> sharedOffsets_;
    std::string typeText_;
    std::vector<Block> blocks_;
    std::vector<Symbol> imports_;
    std::vector<Symbol> exports_;
};

// A string table that objects share (QvglCore::RegisterStringTable loads it in place): its bytes,
// and the offset of every text for EboWriter::UseSharedTable.
std::vector<uint8_t> buildStringTable(int32_t key, const std::vector<std::string>& texts,
                                      std::map<std::string, uint32_t>* offsets);

} // namespace Tools
