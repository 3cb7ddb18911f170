/*
 * Collects sections, symbols and relocations in memory, then lays them out as one file image in
 * Build. The append and put methods share the section byte vectors and hand back offsets, which
 * callers pass on as pointer targets or symbol values. Pointers are kept as a word in the data
 * plus a relocation naming a symbol by index, so a section or symbol must exist before something
 * refers to it. Build changes no state, so content may be added after it and the object built
 * again.
 */
#include "tools/lib/elf_object_writer.h"

#include <cstring>

namespace Tools {

namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void push32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    put32(out, out.size() - 4, v);
}
// An `align` of 0 or 1 adds nothing, and testing it first also keeps a zero out of the modulo.
void pad(std::vector<uint8_t>& out, uint32_t align) {
    while (align > 1 && out.size() % align)
        out.push_back(0);
}
// Returns where the text starts. Both name tables in Build begin with one zero byte, so no added
// string gets offset 0, which stands for the empty name.
uint32_t addString(std::vector<uint8_t>& table, const std::string& s) {
    const uint32_t at = uint32_t(table.size());
    table.insert(table.end(), s.begin(), s.end());
    table.push_back(0);
    return at;
}

} // namespace

// Fills slot 0 of both lists, so that real indices start at 1 and section 0 can mean "undefined"
// in a symbol.
ElfObjectWriter::ElfObjectWriter() {
    sections_.push_back(Section{"", SHT_NULL_, {}, {}, 0});
    symbols_.push_back(Symbol{"", 0, 0, 0, 0, 0});
}

int ElfObjectWriter::AddSection(const std::string& name, uint32_t type) {
    const int index = int(sections_.size());
    sections_.push_back(Section{name, type, {}, {}, 0});
    // AddSymbol grows only symbols_, so the reference from back() stays valid across the call.
    sections_.back().symbol = AddSymbol("", index, 0, 0, STT_SECTION);
    return index;
}

// The index is not checked. The reference is good only until the next AddSection, which may move
// the sections in memory.
std::vector<uint8_t>& ElfObjectWriter::Data(int section) {
    return sections_[size_t(section)].data;
}

// The offset is taken after padding: with 5 bytes present and `align` 4, three zeros go in and 8
// is returned. `bytes` must not point into this same section, because the insertion may move its
// storage. Alignment counts from the section's start, and Build places sections on 4-byte
// boundaries only.
uint32_t ElfObjectWriter::Append(int section, const void* bytes, size_t size, uint32_t align) {
    std::vector<uint8_t>& d = Data(section);
    pad(d, align);
    const uint32_t at = uint32_t(d.size());
    d.insert(d.end(), static_cast<const uint8_t*>(bytes),
             static_cast<const uint8_t*>(bytes) + size);
    return at;
}

uint32_t ElfObjectWriter::AppendWord(int section, uint32_t word) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(word >> (8 * i));
    return Append(section, b, 4);
}

uint32_t ElfObjectWriter::AppendFloat(int section, float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    return AppendWord(section, w);
}

uint32_t ElfObjectWriter::AppendText(int section, const std::string& text) {
    return Append(section, text.c_str(), text.size() + 1, 1);
}

// Overwrites four bytes that must already exist; the section is not grown.
void ElfObjectWriter::PutWord(int section, uint32_t offset, uint32_t word) {
    put32(Data(section), offset, word);
}

// REL records have no addend field, so the target offset is stored in the word itself. For offset
// 0x20 the word holds 0x20, and linking adds the address of the target section's symbol, whose
// value is 0.
uint32_t ElfObjectWriter::AppendPointer(int section, int targetSection, uint32_t targetOffset) {
    const uint32_t at = AppendWord(section, targetOffset);
    AddRelocation(section, at, uint32_t(SectionSymbol(targetSection)), R_32);
    return at;
}

// Each call adds another relocation, so use it once per word; a second call would have the address
// added twice.
void ElfObjectWriter::PutPointer(int section, uint32_t offset, int targetSection,
                                 uint32_t targetOffset) {
    PutWord(section, offset, targetOffset);
    AddRelocation(section, offset, uint32_t(SectionSymbol(targetSection)), R_32);
}

uint32_t ElfObjectWriter::AppendSymbolPointer(int section, int symbol, uint32_t addend) {
    const uint32_t at = AppendWord(section, addend);
    AddRelocation(section, at, uint32_t(symbol), R_32);
    return at;
}

int ElfObjectWriter::AddSymbol(const std::string& name, int section, uint32_t value, uint32_t size,
                               uint8_t type, uint8_t other) {
    // Binding goes in the high four bits and type in the low four: an STT_OBJECT symbol gets 0x11,
    // a section symbol 0x03.
    const uint8_t binding = type == STT_SECTION ? 0 : 1; // local section symbols, else global
    symbols_.push_back(
        Symbol{name, value, size, uint8_t(binding << 4 | (type & 15)), other, uint16_t(section)});
    return int(symbols_.size() - 1);
}

int ElfObjectWriter::SectionSymbol(int section) const {
    return sections_[size_t(section)].symbol;
}

std::string ElfObjectWriter::KindName(const std::string& kind, const std::string& name) {
    return "__" + kind + ":::" + name;
}

void ElfObjectWriter::AddRelocation(int section, uint32_t offset, uint32_t symbol, uint8_t type) {
    std::vector<uint32_t>& r = sections_[size_t(section)].relocations;
    r.push_back(offset);
    // Symbol index in the upper 24 bits, type in the low byte: symbol 3 with R_32 gives 0x302.
    r.push_back(symbol << 8 | type);
}

std::vector<uint8_t> ElfObjectWriter::Build() const {
    struct Header {
        uint32_t name, type, flags, offset, size, link, info, entsize;
    };
    std::vector<Header> headers;
    // Room for the file header, which is filled last because the section table's offset is not
    // known until then.
    std::vector<uint8_t> out(52, 0);
    std::vector<uint8_t> shstr(1, 0);

    // Pads first, so that the recorded offset is where the data really starts. A SHT_NOBITS_
    // section keeps its size in the header but puts no bytes in the file.
    auto place = [&](const std::string& name, uint32_t type, const std::vector<uint8_t>& data,
                     uint32_t link, uint32_t info, uint32_t entsize) {
        pad(out, 4);
        Header h{addString(shstr, name), type, 0,    uint32_t(out.size()),
                 uint32_t(data.size()),  link, info, entsize};
        if (type != SHT_NOBITS_) out.insert(out.end(), data.begin(), data.end());
        headers.push_back(h);
        return int(headers.size() - 1);
    };

    headers.push_back(Header{0, 0, 0, 0, 0, 0, 0, 0});
    // Keeping the order of sections_ makes each header index equal the index AddSection returned,
    // which the symbols' section fields depend on.
    for (size_t i = 1; i < sections_.size(); ++i)
        place(sections_[i].name, sections_[i].type, sections_[i].data, 0, 0, 0);
    // Relocation sections, the symbol table and the string tables follow the data; their
    // indices are known once counted.
    size_t relCount = 0;
    for (const Section& s : sections_)
        relCount += !s.relocations.empty();
    // With the null section, two data sections and one of them relocated, this is 3 + 1 = 4;
    // .strtab is then 5 and .shstrtab 6. The loop below must place exactly relCount sections for
    // this to hold.
    const uint32_t symtabIndex = uint32_t(sections_.size() + relCount);
    for (size_t i = 1; i < sections_.size(); ++i) {
        if (sections_[i].relocations.empty()) continue;
        std::vector<uint8_t> rel;
        for (uint32_t w : sections_[i].relocations)
            push32(rel, w);
        // `link` names the symbol table, `info` the section being patched, and 8 is the size of
        // one offset and info pair.
        place(".rel" + sections_[i].name, SHT_REL_, rel, symtabIndex, uint32_t(i), 8);
    }
    std::vector<uint8_t> strtab(1, 0), symtab;
    for (const Symbol& s : symbols_) {
        push32(symtab, s.name.empty() ? 0 : addString(strtab, s.name));
        push32(symtab, s.value);
        push32(symtab, s.size);
        symtab.push_back(s.info);
        symtab.push_back(s.other);
        symtab.push_back(uint8_t(s.section));
        symtab.push_back(uint8_t(s.section >> 8));
    }
    place(".symtab", SHT_SYMTAB_, symtab, symtabIndex + 1, 0, 16);
    place(".strtab", SHT_STRTAB_, strtab, 0, 0, 0);
    const int shstrIndex = int(headers.size());
    headers.push_back(Header{}); // filled below: its own name must be in the table first
    const uint32_t shstrName = addString(shstr, ".shstrtab");
    pad(out, 4);
    // Sizes are read only now, after the last name has gone into the table.
    headers[size_t(shstrIndex)] =
        Header{shstrName, SHT_STRTAB_, 0, uint32_t(out.size()), uint32_t(shstr.size()), 0, 0, 0};
    out.insert(out.end(), shstr.begin(), shstr.end());

    pad(out, 4);
    const uint32_t shoff = uint32_t(out.size());
    for (const Header& h : headers) {
        // Ten words make the 40-byte section header announced below; the fixed 0 is the address
        // and the fixed 4 the alignment.
        for (uint32_t w :
             {h.name, h.type, h.flags, 0u, h.offset, h.size, h.link, h.info, 4u, h.entsize})
            push32(out, w);
    }
    // After the magic come 32-bit class, little-endian data and version 1; the remaining bytes are
    // zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(out.data(), ident, 16);
    put16(out, 16, 1); // relocatable
    put16(out, 18, 8); // MIPS
    put32(out, 20, 1); // version
    put32(out, 32, shoff);
    put16(out, 40, 52); // header size
    put16(out, 46, 40); // section header size
    put16(out, 48, uint32_t(headers.size()));
    put16(out, 50, uint32_t(shstrIndex));
    return out;
}

} // namespace Tools
