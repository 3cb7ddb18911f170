/*
 * Builds archives in memory, writes them to disk, and merges new members into an archive that
 * exists. The layout takes two passes over the members: the first sums the directory size, because
 * member data starts right behind it, and the second writes the entries with running offsets. The
 * data then follows in the same order, which is what makes those offsets true. Adding to an
 * archive reads the old members back and lays out the whole file again.
 */
#include "tools/lib/big_writer.h"

#include "platform/big_archive.h"

#include <fstream>
#include <iterator>

namespace Tools {

namespace big_writer_detail {

// Writes the high byte first. A field may be 9 bytes wide, and shifting a 64-bit value by 64 is
// undefined, so bytes past the eighth are written as zero.
void putBE(std::vector<uint8_t>* out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out->push_back(uint8_t(i < 8 ? value >> (8 * i) : 0));
}

// Widths of 8 and up hold every 64-bit value and must not reach the shift. For 3 bytes, 0xFFFFFF
// fits and 0x1000000 does not.
bool fits(uint64_t value, int width) {
    return width >= 8 || value < (uint64_t(1) << (8 * width));
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace big_writer_detail

bool buildBigArchive(const std::vector<BigMember>& members, const BigWriteOptions& options,
                     std::vector<uint8_t>* out, std::string* error) {
    namespace bwd = big_writer_detail;
    if (!out) return bwd::fail(error, "no output");
    int offsetWidth = 4;
    int sizeWidth = 4;
    // Magic, total size, member count and directory size, four bytes each. The short form has a
    // 2-byte magic and two 2-byte fields, hence 6.
    uint64_t header = 16;
    if (options.form == BigForm::Short) {
        offsetWidth = sizeWidth = 3;
        header = 6;
    } else if (options.form == BigForm::Width) {
        if (options.width < 1 || options.width > 9)
            return bwd::fail(error, "field width must be a digit 1-9");
        // Offsets take the full digit, but sizes stop at 4 bytes: digit 6 gives 6-byte offsets and
        // 4-byte sizes.
        offsetWidth = options.width;
        sizeWidth = options.width <= 4 ? options.width : 4;
    }
    if (options.trailer && (!bwd::isLetter(options.trailerLetter) || options.trailerNumber < 0 ||
                            options.trailerNumber > 999))
        return bwd::fail(error, "trailer needs a letter and a number 0-999");

    // The directory size counts the header and trailer too, so it is also the offset of the first
    // member's data. One member "a" of 3 bytes in the BigF form with a trailer gives 16 + 8 + (4 +
    // 4 + 1 + 1) = 34, and a total of 37.
    uint64_t directory = header + (options.trailer ? 8 : 0);
    for (const BigMember& m : members) {
        // Names are stored NUL-terminated, so a NUL inside one would cut it short and shift the
        // fields after it.
        if (m.name.empty() || m.name.find('\0') != std::string::npos)
            return bwd::fail(error, "member name empty or holding a NUL byte");
        directory += uint64_t(offsetWidth + sizeWidth) + m.name.size() + 1;
    }
    uint64_t total = directory;
    for (const BigMember& m : members)
        total += m.data.size();

    // Offsets wider than 4 bytes still carry 32-bit values.
    const int offsetBits = offsetWidth < 4 ? offsetWidth : 4;
    // The total goes into a 4-byte field. This also keeps the offsets within 32 bits.
    if (total > 0xFFFFFFFFull) return bwd::fail(error, "archive larger than 4 GiB");
    // The short form stores the directory size less 4 in two bytes, so a directory may be up to
    // 65539 bytes long.
    if (options.form == BigForm::Short && (directory - 4 > 0xFFFF || members.size() > 0xFFFF))
        return bwd::fail(error, "directory too large for the short form");

    std::vector<uint8_t>& o = *out;
    // A refusal after this point leaves a partly filled buffer, so its contents count only when
    // the result is true.
    o.clear();
    o.reserve(size_t(total));
    if (options.form == BigForm::Short) {
        o.push_back(0xC0);
        o.push_back(0xFB);
        bwd::putBE(&o, directory - 4, 2);
        bwd::putBE(&o, members.size(), 2);
    } else {
        o.insert(o.end(), {'B', 'I', 'G'});
        o.push_back(options.form == BigForm::BigF ? 'F' : uint8_t('0' + options.width));
        bwd::putBE(&o, total, 4); // not read back; the archive's size
        bwd::putBE(&o, members.size(), 4);
        bwd::putBE(&o, directory, 4);
    }
    uint64_t offset = directory;
    for (const BigMember& m : members) {
        // The narrow forms run out here: with 3-byte fields a member must start below 16 MiB and
        // be smaller than that. An empty member still gets an offset, the same as its successor's.
        if (!bwd::fits(offset, offsetBits) || !bwd::fits(m.data.size(), sizeWidth))
            return bwd::fail(error, "member " + m.name + " lies beyond what the fields hold");
        bwd::putBE(&o, offset, offsetWidth);
        bwd::putBE(&o, m.data.size(), sizeWidth);
        o.insert(o.end(), m.name.begin(), m.name.end());
        o.push_back(0);
        offset += m.data.size();
    }
    if (options.trailer) {
        const int n = options.trailerNumber;
        o.push_back(uint8_t(options.trailerLetter));
        // The number is padded to three digits: 7 is written as 007.
        o.push_back(uint8_t('0' + n / 100));
        o.push_back(uint8_t('0' + n / 10 % 10));
        o.push_back(uint8_t('0' + n % 10));
        bwd::putBE(&o, options.trailerValue, 4);
    } else if (o.size() >= 8) {
        // Readers take such bytes for a trailer and would drop the last entry.
        const uint8_t* t = o.data() + o.size() - 8;
        // For example, a last member named a001abc ends the directory with exactly eight such
        // bytes, its NUL included.
        if (bwd::isLetter(char(t[0])) && bwd::isDigit(t[1]) && bwd::isDigit(t[2]) &&
            bwd::isDigit(t[3]))
            return bwd::fail(error, "directory end reads as a trailer; write one");
    }
    for (const BigMember& m : members)
        o.insert(o.end(), m.data.begin(), m.data.end());
    return true;
}

bool writeBigArchive(const std::string& path, const std::vector<BigMember>& members,
                     const BigWriteOptions& options, std::string* error) {
    std::vector<uint8_t> bytes;
    // The layout is finished before the file is opened, so a refused archive leaves the file on
    // disk as it was.
    if (!buildBigArchive(members, options, &bytes, error)) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Tested after the write, so that a failed open is reported here too.
    if (!file) return big_writer_detail::fail(error, "cannot write " + path);
    return true;
}

} // namespace Tools

namespace Tools {

bool addToBigArchive(const std::string& path, const std::vector<BigMember>& members,
                     const BigWriteOptions& options, std::string* error) {
    std::vector<BigMember> all;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened counts as absent, and the archive is then made from the new
    // members alone.
    if (in) {
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        // The members already there are kept, in their order, unless one of the same name is
        // given anew; a damaged archive is not silently rebuilt from what could be read.
        const int count = BIGFILE_entrycount(image.data());
        for (int i = 0; i < count; ++i) {
            char name[BIGFILE_NAME_MAX];
            BIGFILE_entryname(image.data(), i, name, sizeof name);
            uint32_t offset = 0, size = 0;
            // An entry with an empty name stops the merge as well; buildBigArchive would refuse
            // such a name anyway.
            if (!name[0] || !BIGFILE_archivelookup(image.data(), uint32_t(image.size()), name,
                                                    &offset, &size)) {
                if (error) *error = path + ": cannot read the archive to add members to it";
                return false;
            }
            bool replaced = false;
            // Names are compared exactly, case included.
            for (const BigMember& m : members)
                replaced = replaced || m.name == name;
            if (!replaced)
                all.push_back({name, std::vector<uint8_t>(image.begin() + offset,
                                                          image.begin() + offset + size)});
        }
    }
    // New members go behind the kept ones, so a replaced member moves to the end. The form and
    // trailer come from options, not from the old archive.
    all.insert(all.end(), members.begin(), members.end());
    return writeBigArchive(path, all, options, error);
}

} // namespace Tools
