// Writes 32-bit little-endian ELF relocatable objects of the kind the graphics library links in
// place (gfx/object/dynamic_loader.h): data sections, a symbol table whose names may carry an
// object kind ("__" kind ":::" name), and REL relocation sections.
//
// Layout of the written file: the 52-byte header, then the data of every section (each aligned
// to 4 bytes), then the section table. Sections: 0 null; the data sections in the order they
// were added; one ".rel" section per data section that has relocations; ".symtab"; ".strtab";
// ".shstrtab". Symbol 0 is the null symbol; each data section gets a section symbol (type 3)
// that pointers into the section are relocated against.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// Relocation kinds the loader applies (MIPS ELF numbering).
enum ElfRelocation : uint8_t {
    R_NONE = 0,
    R_16 = 1,
    R_32 = 2,
    R_REL32 = 3,
    R_26 = 4,
    R_HI16 = 5,
    R_LO16 = 6,
    R_GPREL16 = 7,
};

enum ElfSymbolType : uint8_t { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3 };

// Section types used by the writer and by the loader's tests.
enum ElfSectionType : uint32_t {
    SHT_NULL_ = 0,
    SHT_PROGBITS_ = 1,
    SHT_SYMTAB_ = 2,
    SHT_STRTAB_ = 3,
    SHT_RELA_ = 4,
    SHT_NOTE_ = 7,
    SHT_NOBITS_ = 8,
    SHT_REL_ = 9,
};

class ElfObjectWriter {
  public:
    ElfObjectWriter();

    // A data section; its index in the section table.
    int AddSection(const std::string& name, uint32_t type = SHT_PROGBITS_);
    std::vector<uint8_t>& Data(int section);
    // Appends bytes (the section first padded to `align`); the offset they start at.
    uint32_t Append(int section, const void* bytes, size_t size, uint32_t align = 4);
    uint32_t AppendWord(int section, uint32_t word);
    uint32_t AppendFloat(int section, float value);
    uint32_t AppendText(int section, const std::string& text); // with its zero, unaligned
    void PutWord(int section, uint32_t offset, uint32_t word);
    // A word that the loader turns into the address of (target section, offset).
    uint32_t AppendPointer(int section, int targetSection, uint32_t targetOffset);
    void PutPointer(int section, uint32_t offset, int targetSection, uint32_t targetOffset);
    // A word that the loader turns into the address of a symbol (plus the addend).
    uint32_t AppendSymbolPointer(int section, int symbol, uint32_t addend = 0);

    // A defined symbol (section > 0) or an undefined one (section 0); its index.
    int AddSymbol(const std::string& name, int section, uint32_t value, uint32_t size = 0,
                  uint8_t type = STT_OBJECT, uint8_t other = 0);
    int AddUndefined(const std::string& name) { return AddSymbol(name, 0, 0, 0, STT_NOTYPE); }
    // The section symbol of a data section.
    int SectionSymbol(int section) const;
    // "__" kind ":::" name: the symbol name of an object of that kind.
    static std::string KindName(const std::string& kind, const std::string& name);

    // A relocation of `type` at `offset` in `section` against symbol `symbol` (any index, so
    // that tests can write broken ones).
    void AddRelocation(int section, uint32_t offset, uint32_t symbol, uint8_t type);

    std::vector<uint8_t> Build() const;

  private:
    struct Section {
        std::string name;
        uint32_t type;
        std::vector<uint8_t> data;
        std::vector<uint32_t> relocations; // pairs r_offset, r_info
        int symbol;
    };
    struct Symbol {
        std::string name;
        uint32_t value, size;
        uint8_t info, other;
        uint16_t section;
    };
    std::vector<Section> sections_; // index 0 is the null section
    std::vector<Symbol> symbols_;   // index 0 is the null symbol
};

} // namespace Tools
