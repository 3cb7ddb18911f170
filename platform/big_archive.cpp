/*
 * Finds named members in the big-endian directory of a .big archive held in memory. layoutOf turns
 * the header into the first entry's position, the field widths and the scan's end; readEntry
 * decodes one entry and tells where the next begins, and scan chains these steps for a lookup by
 * name or index. The BIGFILE_* readers are thin fronts over that walk and keep no state between
 * calls. BigArchive::Open instead walks the whole directory once against the known sizes, and only
 * then do its other methods hand out members. A BigArchive and the entries it returns point into
 * the caller's memory, which must outlive them.
 */
#include "platform/big_archive.h"

#include "platform/file_device.h"

#include <cstring>

namespace big_archive_detail {

// Where the entries of a directory lie and how wide their fields are.
struct Layout {
    int form;
    int offsetWidth;
    int sizeWidth;
    uint32_t first;         // byte of the first entry
    uint32_t directorySize; // as the header states it
    uint32_t end;           // the entry scan stops here (before a trailer)
};

// One decoded entry. The numbers are converted copies, but name points at the NUL-terminated text
// inside the directory itself.
struct Entry {
    uint32_t offset;
    uint32_t size;
    const char* name;
    uint32_t position; // of the entry's first byte
    uint32_t next;     // of the entry after it
};

// Big-endian value of width bytes; a value wider than 4 bytes keeps its low 32 bits.
uint32_t readBE(const unsigned char* p, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Any fourth byte other than 'F' after "BIG" yields the digit form, even one that is no digit;
// widthsOf is what rejects those. A caller that needs a readable directory must therefore check
// the widths too.
int formOf(const unsigned char* d) {
    if (d[0] == 0xC0 && d[1] == 0xFB) return BIGFILE_TYPE_SHORT;
    if (d[0] == 'B' && d[1] == 'I' && d[2] == 'G') return d[3] == 'F' ? BIGFILE_TYPE_BIGF : 3;
    return BIGFILE_TYPE_NONE;
}

uint32_t headerBytes(int form) {
    return form == BIGFILE_TYPE_SHORT ? 6 : 16;
}

// The short form stores its size without the four bytes of marker and size field, hence the + 4: a
// stored 0x0020 means a directory of 36 bytes. The 16-byte forms store the full size at byte 12.
uint32_t directorySizeOf(const unsigned char* d, int form) {
    if (form == BIGFILE_TYPE_SHORT) return readBE(d + 2, 2) + 4;
    if (form == BIGFILE_TYPE_NONE) return 0;
    return readBE(d + 12, 4);
}

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool hasTrailer(const unsigned char* d, uint32_t directorySize) {
    // Keeps the subtraction below from wrapping for a tiny or unknown directory, where the size
    // may be 0.
    if (directorySize < 8) return false;
    const unsigned char* t = d + directorySize - 8;
    return isLetter(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3]);
}

// Field widths of the form; false for a "BIG" start whose width byte is not a usable digit.
bool widthsOf(const unsigned char* d, int form, int* offsetWidth, int* sizeWidth) {
    if (form == BIGFILE_TYPE_SHORT) {
        *offsetWidth = *sizeWidth = 3;
        return true;
    }
    if (form == BIGFILE_TYPE_BIGF) {
        *offsetWidth = *sizeWidth = 4;
        return true;
    }
    if (form != BIGFILE_TYPE_BIGN || d[3] < '1' || d[3] > '9') return false;
    // With the digit '6' an entry has a 6-byte offset and a 4-byte size, so its name starts 10
    // bytes in; with '3' both fields take 3 bytes and the name starts 6 bytes in.
    int n = d[3] - '0';
    *offsetWidth = n;
    *sizeWidth = n <= 4 ? n : 4;
    return true;
}

// Reads the header; the caller vouches that the header's bytes are there.
bool layoutOf(const unsigned char* d, Layout* layout) {
    if (!d) return false;
    layout->form = formOf(d);
    if (!widthsOf(d, layout->form, &layout->offsetWidth, &layout->sizeWidth)) return false;
    layout->first = headerBytes(layout->form);
    layout->directorySize = directorySizeOf(d, layout->form);
    // hasTrailer reads the last 8 bytes of the stated directory, so not just the header but the
    // whole directory must be in memory here. Open compares the stated size with the image before
    // it calls this.
    layout->end =
        hasTrailer(d, layout->directorySize) ? layout->directorySize - 8 : layout->directorySize;
    return true;
}

// Reads the entry at position (before layout.end); false when its fields or the NUL of its name
// do not lie before the end of the scan.
bool readEntry(const unsigned char* d, const Layout& layout, uint32_t position, Entry* entry) {
    // Summed in 64 bits so that a position close to 4 GiB cannot wrap round to a small value and
    // pass the test below.
    uint64_t nameAt = uint64_t(position) + uint32_t(layout.offsetWidth + layout.sizeWidth);
    if (position >= layout.end || nameAt >= layout.end) return false;
    // The search is bounded by the scan's end, so a name lacking its NUL is refused instead of
    // being followed into the trailer or the member data. It also lets later code use strlen on
    // the name.
    const void* nul = std::memchr(d + nameAt, 0, size_t(layout.end - nameAt));
    if (!nul) return false;
    entry->offset = readBE(d + position, layout.offsetWidth);
    entry->size = readBE(d + position + layout.offsetWidth, layout.sizeWidth);
    entry->name = reinterpret_cast<const char*>(d + nameAt);
    entry->position = position;
    // The next entry starts right after the NUL, without padding. An entry at 16 with two 4-byte
    // fields and the name "a.txt" has its name at 24, the NUL at 29 and its successor at 30.
    entry->next = uint32_t(static_cast<const unsigned char*>(nul) - d) + 1;
    return true;
}

unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The entry name equals the first length bytes of name without regard to case (ASCII).
bool sameName(const char* entryName, const char* name, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char e = static_cast<unsigned char>(entryName[i]);
        // The test for 0 ends the loop at the entry name's NUL, so a longer search name cannot
        // lead to reads beyond it.
        if (e == 0 || lower(e) != lower(static_cast<unsigned char>(name[i]))) return false;
    }
    // Without this an entry "data.bin" would match the search name "data".
    return entryName[length] == 0;
}

// Finds an entry by name (length bytes of it) or, with a null name, by index, walking from the
// entry at start whose index is startIndex.
bool scan(const unsigned char* d, const Layout& layout, const char* name, size_t length, int index,
          uint32_t start, int startIndex, Entry* entry, int* foundIndex = nullptr) {
    // The walk only goes forward, so an index before the start, including a negative one, cannot
    // be reached.
    if (!name && index < startIndex) return false;
    int i = startIndex;
    // Each step moves at least past the fields and one NUL, so the walk ends even on damaged data.
    // After a failed scan, entry may still hold the last entry read; callers must go by the return
    // value.
    for (uint32_t at = start; readEntry(d, layout, at, entry); at = entry->next, ++i) {
        // A given name takes precedence and index is then ignored here. Of several entries with
        // the same name, the first from the start position wins.
        if (name ? sameName(entry->name, name, length) : i == index) {
            if (foundIndex) *foundIndex = i;
            return true;
        }
    }
    return false;
}

bool find(const void* directory, const char* name, size_t length, int index, Entry* entry) {
    const unsigned char* d = static_cast<const unsigned char*>(directory);
    Layout layout;
    if (!layoutOf(d, &layout)) return false;
    return scan(d, layout, name, length, index, layout.first, 0, entry);
}

// Turns a scan result into the readers' return values. The outputs are written on a miss as well,
// as 0, so the leftovers of a failed walk do not reach the caller.
const char* report(bool found, const Entry& entry, uint32_t* outOffset, uint32_t* outSize) {
    if (outOffset) *outOffset = found ? entry.offset : 0;
    if (outSize) *outSize = found ? entry.size : 0;
    return found ? entry.name : nullptr;
}

const char* findEntry(const void* directory, const char* name, int index, uint32_t* outOffset,
                      uint32_t* outSize) {
    Entry entry{};
    bool found = find(directory, name, name ? std::strlen(name) : 0, index, &entry);
    return report(found, entry, outOffset, outSize);
}

const char* findEntryCursor(const void* directory, const char* name, int index, uint32_t* outOffset,
                            uint32_t* outSize, const void** cursorEntry, int* cursorIndex) {
    const unsigned char* d = static_cast<const unsigned char*>(directory);
    Entry entry{};
    Layout layout;
    if (!layoutOf(d, &layout)) return report(false, entry, outOffset, outSize);
    uint32_t start = layout.first;
    int startIndex = 0;
    // A cursor index of 0 simply means a fresh walk. The upper bound matters because scan cannot
    // go back: with the cursor at 7, a request for index 5 has to restart at the first entry. A
    // lookup by name with index 0 fails this bound too and so searches the whole directory.
    if (cursorEntry && cursorIndex && *cursorIndex >= 1 && *cursorIndex <= index && *cursorEntry) {
        // Only a position inside this directory's entries is taken; anything else restarts.
        const unsigned char* at = static_cast<const unsigned char*>(*cursorEntry);
        if (at >= d + layout.first && at < d + layout.end) {
            start = uint32_t(at - d);
            startIndex = *cursorIndex;
        }
    }
    int foundIndex = 0;
    bool found = scan(d, layout, name, name ? std::strlen(name) : 0, index, start, startIndex,
                      &entry, &foundIndex);
    // The cursor stays on the entry found, not on the one after it, so asking for index + 1 next
    // reads just two entries. A miss leaves the cursor as it was.
    if (found && cursorEntry && cursorIndex) {
        *cursorEntry = d + entry.position;
        *cursorIndex = foundIndex;
    }
    return report(found, entry, outOffset, outSize);
}

// Offsets count from byte 0 of the archive, so the result addresses member bytes only when the
// whole image, not just its directory, lies at directory.
const void* entryByIndex(const void* directory, int index) {
    Entry entry{};
    if (!find(directory, nullptr, 0, index, &entry)) return nullptr;
    return static_cast<const unsigned char*>(directory) + entry.offset;
}

const void* entryByName(const void* directory, const char* name) {
    Entry entry{};
    if (!name || !find(directory, name, std::strlen(name), 0, &entry) || entry.offset == 0)
        return nullptr;
    return static_cast<const unsigned char*>(directory) + entry.offset;
}

// A result of 0 stands both for a missing entry and for one whose stored offset is 0.
uint32_t entryOffset(const void* directory, const char* name) {
    Entry entry{};
    if (!name || !find(directory, name, std::strlen(name), 0, &entry)) return 0;
    return entry.offset;
}

char* entryName(const void* directory, int index, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return nullptr;
    // Emptied before the lookup so that a miss still leaves a terminated text behind.
    buffer[0] = 0;
    Entry entry{};
    if (!find(directory, nullptr, 0, index, &entry)) return nullptr;
    size_t length = std::strlen(entry.name);
    // Leaves room for the NUL: "abcdef" in a buffer of 4 becomes "abc".
    if (length >= bufferSize) length = bufferSize - 1;
    std::memcpy(buffer, entry.name, length);
    buffer[length] = 0;
    return buffer;
}

} // namespace big_archive_detail

namespace bad = big_archive_detail;

const char* BIGFILE_findentry(const void* directory, const char* name, int index,
                              uint32_t* outOffset, uint32_t* outSize) {
    return bad::findEntry(directory, name, index, outOffset, outSize);
}
const char* BIGFILE_find(const void* directory, const char* name, int index, uint32_t* outOffset,
                         uint32_t* outSize) {
    return bad::findEntry(directory, name, index, outOffset, outSize);
}

uint32_t BIGFILE_entryoffset(const void* directory, const char* name) {
    return bad::entryOffset(directory, name);
}
uint32_t BIGFILE_entryoffset2(const void* directory, const char* name) {
    return bad::entryOffset(directory, name);
}

const void* BIGFILE_entrybyindex(const void* directory, int index) {
    return bad::entryByIndex(directory, index);
}
const void* BIGFILE_entrybyindex2(const void* directory, int index) {
    return bad::entryByIndex(directory, index);
}

const void* BIGFILE_entrybyname(const void* directory, const char* name) {
    return bad::entryByName(directory, name);
}
const void* BIGFILE_entrybyname2(const void* directory, const char* name) {
    return bad::entryByName(directory, name);
}

// One slot is written for each comma plus one, so outAddresses must have that much room: "a,,b"
// fills three slots and an empty list still fills one.
int BIGFILE_entriesbynames(const void* directory, char* list, const void** outAddresses) {
    if (!list || !outAddresses) return 0;
    int written = 0;
    const char* name = list;
    for (;;) {
        const char* comma = std::strchr(name, ',');
        // The length delimits the name, so the list needs no NUL written over its commas.
        size_t length = comma ? size_t(comma - name) : std::strlen(name);
        bad::Entry entry{};
        bool found = bad::find(directory, name, length, 0, &entry) && entry.offset != 0;
        outAddresses[written++] =
            found ? static_cast<const unsigned char*>(directory) + entry.offset : nullptr;
        if (!comma) break;
        name = comma + 1;
    }
    return written;
}

int BIGFILE_entrycount(const void* directory) {
    const unsigned char* d = static_cast<const unsigned char*>(directory);
    if (!d) return 0;
    // The count sits right after the size in the short form (2 bytes at 4) but before it in the
    // 16-byte forms (4 bytes at 8).
    switch (bad::formOf(d)) {
    case BIGFILE_TYPE_SHORT:
        return int(bad::readBE(d + 4, 2));
    case BIGFILE_TYPE_BIGF:
    case BIGFILE_TYPE_BIGN:
        return int(bad::readBE(d + 8, 4));
    default:
        return 0;
    }
}

char* BIGFILE_entryname(const void* directory, int index, char* buffer, size_t bufferSize) {
    return bad::entryName(directory, index, buffer, bufferSize);
}
char* BIGFILE_entryname2(const void* directory, int index, char* buffer, size_t bufferSize) {
    return bad::entryName(directory, index, buffer, bufferSize);
}

int BIGFILE_type(const void* directory) {
    return directory ? bad::formOf(static_cast<const unsigned char*>(directory)) : 0;
}

uint32_t BIGFILE_headersize(const void* directory) {
    const unsigned char* d = static_cast<const unsigned char*>(directory);
    return d ? bad::directorySizeOf(d, bad::formOf(d)) : 0;
}

int BIGFILE_trailer(const void* directory, int* outNumber, uint32_t* outValue) {
    const unsigned char* d = static_cast<const unsigned char*>(directory);
    if (!d) return 0;
    uint32_t size = bad::directorySizeOf(d, bad::formOf(d));
    if (!bad::hasTrailer(d, size)) return 0;
    const unsigned char* t = d + size - 8;
    // hasTrailer has already confirmed three digits, so the result lies between 0 and 999; "A042"
    // gives 42.
    if (outNumber) *outNumber = (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    if (outValue) *outValue = bad::readBE(t + 4, 4);
    return 8;
}

// A result of 0 means either no trailer or one numbered 000; BIGFILE_trailer tells the two apart.
int BIGFILE_trailernumber(const void* directory) {
    int number = 0;
    return BIGFILE_trailer(directory, &number, nullptr) ? number : 0;
}

const char* BIGFILE_findentrycursor(const void* directory, const char* name, int index,
                                    uint32_t* outOffset, uint32_t* outSize,
                                    const void** cursorEntry, int* cursorIndex) {
    return bad::findEntryCursor(directory, name, index, outOffset, outSize, cursorEntry,
                                cursorIndex);
}
const char* BIGFILE_findentrycursor2(const void* directory, const char* name, int index,
                                     uint32_t* outOffset, uint32_t* outSize,
                                     const void** cursorEntry, int* cursorIndex) {
    return bad::findEntryCursor(directory, name, index, outOffset, outSize, cursorEntry,
                                cursorIndex);
}

const char* BIGARCHIVE_errortext(int error) {
    switch (error) {
    case BIGARCHIVE_OK:
        return "no error";
    case BIGARCHIVE_ERROR_NOTARCHIVE:
        return "not a .big archive";
    case BIGARCHIVE_ERROR_HEADER:
        return "archive header cut short";
    case BIGARCHIVE_ERROR_WIDTH:
        return "unknown archive field width";
    case BIGARCHIVE_ERROR_DIRECTORY:
        return "archive directory smaller than its header";
    case BIGARCHIVE_ERROR_TRUNCATED:
        return "archive directory runs past the end of the file";
    case BIGARCHIVE_ERROR_ENTRY:
        return "archive directory entry runs past the end of the directory";
    case BIGARCHIVE_ERROR_MEMBERPASTEND:
        return "archive member runs past the end of the file";
    default:
        return "unknown archive error";
    }
}

int BigArchive::Fail(int error, int entry) {
    // Must come first, because Close resets the error fields that are set next.
    Close();
    error_ = error;
    errorEntry_ = entry;
    return error;
}

// Only forgets the image; the memory belongs to the caller and is not freed here.
void BigArchive::Close() {
    image_ = nullptr;
    imageSize_ = 0;
    form_ = 0;
    directorySize_ = 0;
    count_ = 0;
    error_ = BIGARCHIVE_OK;
    errorEntry_ = -1;
}

int BigArchive::Open(const void* image, size_t imageSize, size_t fileSize) {
    Close();
    const unsigned char* d = static_cast<const unsigned char*>(image);
    if (fileSize == 0 || fileSize < imageSize) fileSize = imageSize;
    // The length checks grow with what is read next: two bytes for the short marker, three for
    // "BIG", then the full header before formOf looks at the fourth byte.
    if (!d || imageSize < 2) return Fail(BIGARCHIVE_ERROR_NOTARCHIVE, -1);
    bool shortForm = d[0] == 0xC0 && d[1] == 0xFB;
    if (!shortForm && (imageSize < 3 || std::memcmp(d, "BIG", 3) != 0))
        return Fail(BIGARCHIVE_ERROR_NOTARCHIVE, -1);
    if (imageSize < (shortForm ? 6u : 16u)) return Fail(BIGARCHIVE_ERROR_HEADER, -1);
    const int form = bad::formOf(d);
    int offsetWidth = 0, sizeWidth = 0;
    if (!bad::widthsOf(d, form, &offsetWidth, &sizeWidth)) return Fail(BIGARCHIVE_ERROR_WIDTH, -1);
    // The directory's size is checked before any byte of it past the header is read.
    const uint32_t directorySize = bad::directorySizeOf(d, form);
    if (directorySize < bad::headerBytes(form)) return Fail(BIGARCHIVE_ERROR_DIRECTORY, -1);
    if (directorySize > imageSize) return Fail(BIGARCHIVE_ERROR_TRUNCATED, -1);
    bad::Layout layout;
    // The result can be ignored because widthsOf accepted this same header above.
    bad::layoutOf(d, &layout);
    int count = 0;
    // Entries must fill the directory exactly up to the scan's end, as any bytes left over are
    // read as a further entry. During the walk count is the index of the current entry, which is
    // what Fail records.
    for (uint32_t at = layout.first; at < layout.end; ++count) {
        bad::Entry entry{};
        if (!bad::readEntry(d, layout, at, &entry)) return Fail(BIGARCHIVE_ERROR_ENTRY, count);
        // In 32 bits, an offset of 0xFFFFFFF0 with a size of 0x20 would wrap to 0x10 and pass; the
        // 64-bit sum does not.
        if (uint64_t(entry.offset) + entry.size > fileSize)
            return Fail(BIGARCHIVE_ERROR_MEMBERPASTEND, count);
        at = entry.next;
    }
    // Set only after every entry has passed, so an open archive implies a fully checked directory.
    // The image is not copied and must stay unchanged while the archive is in use.
    image_ = d;
    imageSize_ = imageSize;
    form_ = layout.form;
    directorySize_ = layout.directorySize;
    count_ = count;
    return BIGARCHIVE_OK;
}

bool BigArchive::Next(uint32_t* cursor, BigArchiveEntry* out) const {
    bad::Layout layout;
    if (!image_ || !cursor || !bad::layoutOf(image_, &layout)) return false;
    bad::Entry entry{};
    // 0 can serve as the start value because no entry lies there: the first one follows a header
    // of at least 6 bytes. After the last entry the cursor rests at the scan's end, and further
    // calls keep returning false.
    uint32_t at = *cursor ? *cursor : layout.first;
    if (at < layout.first || !bad::readEntry(image_, layout, at, &entry)) return false;
    *cursor = entry.next;
    if (out) *out = {entry.offset, entry.size, entry.name};
    return true;
}

// Walks from the first entry on each call, so visiting all entries is cheaper with Next.
bool BigArchive::Entry(int index, BigArchiveEntry* out) const {
    bad::Entry entry{};
    if (!image_ || !bad::find(image_, nullptr, 0, index, &entry)) return false;
    if (out) *out = {entry.offset, entry.size, entry.name};
    return true;
}

bool BigArchive::Find(const char* name, BigArchiveEntry* out, int* outIndex) const {
    if (!image_ || !name) return false;
    uint32_t cursor = 0;
    BigArchiveEntry entry{};
    size_t length = std::strlen(name);
    for (int i = 0; Next(&cursor, &entry); ++i) {
        if (!bad::sameName(entry.name, name, length)) continue;
        if (out) *out = entry;
        if (outIndex) *outIndex = i;
        return true;
    }
    return false;
}

const unsigned char* BigArchive::Data(const BigArchiveEntry& entry) const {
    // Compares with the image, not the file: Open may have accepted a member that lies in the file
    // but beyond the part held in memory.
    if (!image_ || uint64_t(entry.offset) + entry.size > imageSize_) return nullptr;
    return image_ + entry.offset;
}

// Opens and checks the archive anew on each call, so the cost grows with the directory's size even
// when the member comes early. The outputs are written only on success.
int BIGFILE_archivelookup(const void* image, uint32_t imageSize, const char* name,
                          uint32_t* outOffset, uint32_t* outSize) {
    BigArchive archive;
    BigArchiveEntry entry{};
    if (archive.Open(image, imageSize) != BIGARCHIVE_OK || !archive.Find(name, &entry)) return 0;
    if (outOffset) *outOffset = entry.offset;
    if (outSize) *outSize = entry.size;
    return 1;
}

void BIGFILE_installlookup() {
    FILESYS_setarchivelookup(&BIGFILE_archivelookup);
}
