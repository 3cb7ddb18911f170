/*
 * Builds the lookup files for a set of archives. addArchive reads one archive, writes its header
 * file and appends its members to a list the caller shares between calls; writeFileTable then
 * turns the archive names and that list into the table. The archive number given to addArchive
 * must be the index of that archive's name in the list passed to writeFileTable, and a member's
 * position is its record number in the header file.
 */
#include "tools/lib/file_table_writer.h"

#include "platform/big_archive.h"
#include "platform/packed_data.h"
#include "system/file_table.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace file_table_writer_detail {

void putLE32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(char(v >> (8 * i)));
}

void putBE32(std::string* out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out->push_back(char(v >> (8 * i)));
}

// Closing before the check matters: buffered data may reach the disk only then, and a failure
// there must count.
bool writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    f.close();
    if (!f) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return bool(f);
}

// The buffer has one spare byte for the terminating zero, which the final resize removes; the
// result has the input's length.
std::string normalise(const std::string& name) {
    std::string out(name.size() + 1, '\0');
    System::FAT::NormaliseName(out.data(), out.size(), name.c_str());
    out.resize(name.size());
    return out;
}

// The unpacked size of a member holding a packed stream that decodes, else 0 (plain data).
uint32_t unpackedSize(const unsigned char* data, uint32_t size) {
    // The mask ignores the top and bottom bits, so first bytes 0x10, 0x11, 0x90 and 0x91 pass.
    if (size < 2 || (data[0] & 0x7E) != 0x10) return 0; // only this form is unpacked on loading
    uint32_t unpacked = PACK_getsizechecked(data, size);
    // The stated size is bounded before it is used for an allocation, so a plain member that
    // happens to start like a packed one cannot request an absurd buffer.
    if (!unpacked || unpacked > PACK_maxunpacked(size)) return 0;
    std::vector<unsigned char> out(unpacked);
    uint32_t produced = 0;
    // The whole stream is decoded as a trial, since matching leading bytes alone do not prove that
    // a member is packed.
    return PACK_decodechecked(out.data(), out.size(), data, size, &produced, nullptr) == PACK_OK
               ? produced
               : 0;
}

} // namespace file_table_writer_detail

namespace ftwd = file_table_writer_detail;

namespace Tools {

bool writeFileTable(const std::string& path, const std::vector<std::string>& archives,
                    const std::vector<FileTableMember>& members) {
    // The archive index is stored in a single byte per entry.
    if (archives.size() > 255 || members.size() > System::FAT_CAPACITY) {
        std::fprintf(stderr, "%s: %zu archives and %zu members are more than the table takes\n",
                     path.c_str(), archives.size(), members.size());
        return false;
    }
    // The length 8 takes in the literal's terminating zero; the same holds for "ENTRIES" below.
    std::string out("KORUFAT", 8);
    ftwd::putLE32(&out, uint32_t(archives.size()));
    for (const std::string& name : archives) {
        if (name.empty()) {
            std::fprintf(stderr, "%s: empty archive name\n", path.c_str());
            return false;
        }
        out += name;
        out.push_back('\0');
        // Pads to a multiple of 4 from the start of the file. "cmn/ini.big" and its zero fill 12
        // bytes and need no padding.
        while (out.size() % 4)
            out.push_back('\0');
    }
    out.append("ENTRIES", 8); // its first byte must not be 0
    ftwd::putLE32(&out, uint32_t(members.size()));
    std::string names("NAME");
    std::set<std::string> seen;
    for (const FileTableMember& m : members) {
        if (m.archive < 0 || size_t(m.archive) >= archives.size()) {
            std::fprintf(stderr, "%s: member %s names archive %d of %zu\n", path.c_str(),
                         m.name.c_str(), m.archive, archives.size());
            return false;
        }
        std::string name = ftwd::normalise(m.name);
        // Compared after normalising, so two spellings that normalise to the same name count as
        // duplicates.
        if (!seen.insert(name).second) {
            std::fprintf(stderr, "%s: member %s is listed twice\n", path.c_str(), name.c_str());
            return false;
        }
        System::HashKey key;
        // The hash must be taken from the normalised name, the form in which members are looked
        // up.
        System::Hash::HashName(&key, name.c_str(), System::FAT_SEED);
        ftwd::putLE32(&out, key.h);
        ftwd::putLE32(&out, key.check);
        ftwd::putLE32(&out, m.position);
        ftwd::putLE32(&out, m.size);
        // Four words, these two bytes and two zeros make a 20-byte entry.
        out.push_back(char(m.archive));
        out.push_back(char(m.packed ? 1 : 0));
        out.append(2, '\0');
        names += name;
        names.push_back('\0');
    }
    // A table without members ends after its zero count, with no name section.
    if (!members.empty()) out += names;
    return ftwd::writeFile(path, out);
}

// Cuts the last four characters whatever they are: "cmn/ini.big" becomes "cmn/ini.bh".
std::string archiveHeaderPath(const std::string& archivePath) {
    if (archivePath.size() < 4) return archivePath + ".bh";
    return archivePath.substr(0, archivePath.size() - 4) + ".bh";
}

bool writeArchiveHeader(const std::string& path, const std::vector<ArchiveHeaderRecord>& records) {
    std::string out("KORUBH\0\0", 8);
    // Big-endian, unlike the file table. Record i starts at byte 16 + 8 * i.
    ftwd::putBE32(&out, uint32_t(records.size()));
    ftwd::putBE32(&out, 0);
    for (const ArchiveHeaderRecord& r : records) {
        ftwd::putBE32(&out, r.offset);
        ftwd::putBE32(&out, r.storedSize);
    }
    return ftwd::writeFile(path, out);
}

// When this returns false, some of the archive's members may already be in the list.
bool addArchive(const std::string& archivePath, int archive,
                std::vector<FileTableMember>* members) {
    std::ifstream f(archivePath, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without end-of-file, which is the case caught here.
    if (!f.good() && !f.eof()) {
        std::fprintf(stderr, "cannot read %s\n", archivePath.c_str());
        return false;
    }
    BigArchive big;
    int error = big.Open(image.data(), image.size());
    if (error != BIGARCHIVE_OK) {
        std::fprintf(stderr, "%s: %s\n", archivePath.c_str(), BIGARCHIVE_errortext(error));
        return false;
    }
    std::vector<ArchiveHeaderRecord> records;
    for (int i = 0; i < big.Count(); ++i) {
        BigArchiveEntry entry;
        if (!big.Entry(i, &entry)) return false;
        records.push_back({entry.offset, entry.size});
        const unsigned char* data = big.Data(entry);
        uint32_t unpacked = data ? ftwd::unpackedSize(data, entry.size) : 0;
        // The member carries the size after unpacking while the header record keeps the stored
        // size; the shared index i ties the two together.
        members->push_back(
            {entry.name, archive, uint32_t(i), unpacked ? unpacked : entry.size, unpacked != 0});
    }
    return writeArchiveHeader(archiveHeaderPath(archivePath), records);
}

} // namespace Tools
