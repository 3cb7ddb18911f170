#include "platform/packed_data.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace packed_data_detail {

uint32_t readBE(const unsigned char* p, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool isLZ(unsigned char codec) {
    return (codec & 0x7E) == 0x10;
}

// Codec bytes whose size can be read: 0x10, 0x18, 0x1A, 0x1E, 0x30, 0x32, 0x34, 0x46, each also
// with bit 0 and with bit 7 (4-byte sizes).
bool recognised(unsigned char codec) {
    if (codec < 16 || codec > 199) return false;
    switch (codec & 0x7E) {
    case 0x10:
    case 0x18:
    case 0x1A:
    case 0x1E:
    case 0x30:
    case 0x32:
    case 0x34:
    case 0x46:
        return true;
    default:
        return false;
    }
}

int sizeWidth(unsigned char codec) {
    return (codec & 0x80) ? 4 : 3;
}

// Where the decoder finds the unpacked size: after the extra field when bit 0 is set.
size_t lzSizeAt(unsigned char codec) {
    return 2 + ((codec & 1) ? size_t(sizeWidth(codec)) : 0);
}

// The header length of the LZ form and the unpacked size; false when it does not fit.
bool readHeader(const unsigned char* s, size_t n, uint32_t* unpacked, size_t* length) {
    if (n < 2) return false;
    int w = sizeWidth(s[0]);
    size_t at = lzSizeAt(s[0]);
    if (n < at + size_t(w)) return false;
    *unpacked = readBE(s + at, w);
    *length = at + size_t(w);
    return true;
}

uint32_t sizeOf(const unsigned char* s, size_t n) {
    if (!s || n < 2 || s[1] != 0xFB || !recognised(s[0])) return 0;
    int w = sizeWidth(s[0]);
    size_t at = isLZ(s[0]) ? lzSizeAt(s[0]) : 2;
    if (n < at + size_t(w)) return 0;
    return readBE(s + at, w);
}

// Output bytes a word copy may write past its end.
constexpr size_t kSpill = 8;

// One 8-byte move through a register, so that source and destination may overlap.
inline void copyWord(unsigned char* to, const unsigned char* from) {
    uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// What a command's first byte fixes about it, so that the loop for commands far from the ends
// decodes every form with the same arithmetic instead of branching on the form (the forms mix
// with no pattern a branch predictor could learn). The first four bytes taken big-endian as
// c0 c1 c2 c3 give each field as a part from c0 plus masked bits of that word:
//   literals = literals + ((word >> 22) & literalMask)          c1 >> 6 for the 3-byte form
//   copy length = length + (word & lengthMask)                  c3 for the 4-byte form
//   distance = distance + ((word >> distanceShift) & distanceMask)
// A literal run has no copy: length 0, distance 0. End commands are left to the checked loop.
// One array per field, indexed by c0 alone, so that no load waits on an index scaled to a record
// (the start of each command waits on the loads of the one before).
// Where the next command starts is the one value each command waits on, so it has a table of its
// own: `advance`, indexed by the word's top ten bits (c0 and the two literal bits of c1), gives
// the command's bytes and literals together in one load, with no masking or adding between the
// load of the word and the next command.
struct CommandForms {
    uint32_t distance[256];
    uint16_t distanceMask[256];
    uint16_t length[256];
    uint8_t distanceShift[256];
    uint8_t literals[256];
    uint8_t literalMask[256];
    uint8_t lengthMask[256];
    uint8_t bytes[256];    // the command's own bytes, before its literals
    uint8_t advance[1024]; // bytes + literals, indexed by word >> 22

    constexpr CommandForms()
        : distance{}, distanceMask{}, length{}, distanceShift{}, literals{}, literalMask{},
          lengthMask{}, bytes{}, advance{} {
        for (unsigned c0 = 0; c0 < 256; ++c0) {
            if (c0 < 0x80) {
                bytes[c0] = 2;
                literals[c0] = uint8_t(c0 & 3);
                length[c0] = uint16_t(((c0 >> 2) & 7) + 3);
                distance[c0] = ((c0 & 0x60) << 3) + 1;
                distanceShift[c0] = 16;
                distanceMask[c0] = 0xFF;
            } else if (c0 < 0xC0) {
                bytes[c0] = 3;
                literalMask[c0] = 3;
                length[c0] = uint16_t((c0 & 0x3F) + 4);
                distance[c0] = 1;
                distanceShift[c0] = 8;
                distanceMask[c0] = 0x3FFF;
            } else if (c0 < 0xE0) {
                bytes[c0] = 4;
                literals[c0] = uint8_t(c0 & 3);
                length[c0] = uint16_t(((c0 & 0x0C) << 6) + 5);
                lengthMask[c0] = 0xFF;
                distance[c0] = ((c0 & 0x10) << 12) + 1;
                distanceShift[c0] = 8;
                distanceMask[c0] = 0xFFFF;
            } else {
                bytes[c0] = 1;
                literals[c0] = uint8_t(c0 < 0xFC ? ((c0 & 0x1F) + 1) * 4 : c0 & 3);
            }
            for (unsigned c1Top = 0; c1Top < 4; ++c1Top)
                advance[c0 << 2 | c1Top] =
                    uint8_t(bytes[c0] + literals[c0] + (c1Top & literalMask[c0]));
        }
    }
};
constexpr CommandForms kCommandForms;

// Sixteen bytes moved through one register: the destination may overlap the source.
inline void copyBlock(unsigned char* to, const unsigned char* from) {
    unsigned char block[16];
    std::memcpy(block, from, 16);
    std::memcpy(to, block, 16);
}

// Bytes the loop for commands far from the ends may write past a command's output: it moves
// literals in blocks of 16 and copies in two blocks at least, so that the short commands that
// make up most streams take no loop.
constexpr size_t kFarSpill = 32;
// The most input one command takes (4 bytes and 112 literals), and the most output it gives
// (3 literals and a copy of 1028).
constexpr size_t kFarMaxInput = 4 + 112;
constexpr size_t kFarMaxOutput = 3 + 1028;
// The room a command needs there: its own bytes and those read or written past them.
constexpr size_t kFarInput = kFarMaxInput + kFarSpill;
constexpr size_t kFarOutput = kFarMaxOutput + kFarSpill;

// Decodes one command that lies far from the ends of the input and the output (and, unpacking
// in place, far behind the input not yet read): only the back-reference distance needs a check
// there. False, with nothing done, for an end command; false with the error for a bad distance.
inline bool decodeFarCommand(unsigned char* dst, const unsigned char*& command, size_t& out,
                             int& error) {
    const CommandForms& forms = kCommandForms;
    const unsigned c0 = command[0];
    if (c0 >= 0xFC) return false;
    const uint32_t word = uint32_t(c0) << 24 | uint32_t(command[1]) << 16 |
                          uint32_t(command[2]) << 8 | uint32_t(command[3]);
    const size_t literals = forms.literals[c0] + ((word >> 22) & forms.literalMask[c0]);
    const size_t length = forms.length[c0] + (word & forms.lengthMask[c0]);
    const size_t distance =
        forms.distance[c0] + ((word >> forms.distanceShift[c0]) & forms.distanceMask[c0]);
    // Literals in blocks of 16; the bytes past them are written over below or by the next
    // command. Unpacking in place, the output lies far behind the input, so each block is read
    // before anything is written over it.
    const unsigned char* literal = command + forms.bytes[c0];
    copyBlock(dst + out, literal);
    for (size_t i = 16; i < literals; i += 16)
        copyBlock(dst + out + i, literal + i);
    out += literals;
    command += forms.advance[word >> 22];
    if (distance > out) {
        error = PACK_ERROR_DISTANCE;
        return false;
    }
    unsigned char* to = dst + out;
    const unsigned char* from = to - distance;
    if (distance - 1 >= 15) {
        // A distance of 16 or more: each block reads output already right. A literal run
        // (distance 0) copies two blocks onto themselves, which changes nothing and spares a
        // branch on the form.
        copyBlock(to, from);
        copyBlock(to + 16, from + 16);
        for (size_t i = 32; i < length; i += 16)
            copyBlock(to + i, from + i);
    } else if (distance >= 8) {
        for (size_t i = 0; i < length; i += 8)
            copyWord(to + i, from + i);
    } else if (distance >= 4) {
        // Steps of the distance: a word reads only bytes already right, or bytes the next step
        // writes again.
        for (size_t i = 0; i < length; i += distance)
            copyWord(to + i, from + i);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (size_t i = 0; i < length; ++i)
            to[i] = from[i];
    }
    out += length;
    return true;
}

// Decodes the commands far from the ends, stopping before an end command or where the room runs
// short, for the fully checked loop to take over.
int decodeFar(unsigned char* dst, size_t size, const unsigned char* src, size_t n, bool inPlace,
              size_t* inOut, size_t* outOut) {
    size_t in = *inOut, out = *outOut;
    const uintptr_t d0 = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src);
    int error = PACK_OK;
    bool going = true;
    while (going && n - in >= kFarInput && size - out >= kFarOutput) {
        // Commands that surely fit: each moves the ends no closer than its most input and
        // output (in place, the output closes on the unread input by at most its most output),
        // so the room is rechecked once a batch rather than once a command.
        size_t batch = std::min((n - in - kFarInput) / kFarMaxInput,
                                (size - out - kFarOutput) / kFarMaxOutput);
        if (inPlace) {
            const size_t unread = s0 + in - (d0 + out);
            if (unread < kFarOutput) break;
            batch = std::min(batch, (unread - kFarOutput) / kFarMaxOutput);
        }
        const unsigned char* command = src + in;
        for (size_t left = batch + 1; going && left > 0; --left)
            going = decodeFarCommand(dst, command, out, error);
        in = size_t(command - src);
    }
    *inOut = in;
    *outOut = out;
    return error;
}

// The decoder. n is the number of source bytes available (SIZE_MAX when the caller vouches for a
// whole stream), capacity the destination's size.
int decode(unsigned char* dst, size_t capacity, const unsigned char* src, size_t n,
           uint32_t* outUnpacked, uint32_t* outPacked) {
    uint32_t size = 0;
    size_t in = 0;
    if (!readHeader(src, n, &size, &in)) return PACK_ERROR_TRUNCATED;
    if (size > capacity) return PACK_ERROR_DESTINATION;
    // Unpacking in place: the packed bytes sit inside the destination, ahead of the output.
    const uintptr_t d0 = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src);
    const bool inPlace = s0 >= d0 && s0 - d0 < size;
    if (!inPlace && s0 < d0 && n != SIZE_MAX && d0 - s0 < n && size > 0)
        return PACK_ERROR_OVERLAP; // output would land on input not yet read
    size_t out = 0;
    for (;;) {
        if (n != SIZE_MAX) {
            const int error = decodeFar(dst, size, src, n, inPlace, &in, &out);
            if (error != PACK_OK) return error;
        }
        if (in >= n) return PACK_ERROR_TRUNCATED;
        const unsigned c0 = src[in];
        size_t command = 1;
        size_t literals = 0;
        size_t length = 0;
        size_t distance = 0;
        bool end = false;
        if (c0 < 0xE0) {
            command = c0 < 0x80 ? 2 : c0 < 0xC0 ? 3 : 4;
            if (n - in < command) return PACK_ERROR_TRUNCATED;
            const unsigned c1 = src[in + 1];
            if (c0 < 0x80) {
                literals = c0 & 3;
                length = ((c0 >> 2) & 7) + 3;
                distance = ((c0 & 0x60) << 3) + c1 + 1;
            } else if (c0 < 0xC0) {
                literals = c1 >> 6;
                length = (c0 & 0x3F) + 4;
                distance = ((c1 & 0x3F) << 8) + src[in + 2] + 1;
            } else {
                literals = c0 & 3;
                length = ((c0 & 0x0C) << 6) + src[in + 3] + 5;
                distance = ((c0 & 0x10) << 12) + (c1 << 8) + src[in + 2] + 1;
            }
        } else if (c0 < 0xFC) {
            literals = ((c0 & 0x1F) + 1) * 4;
        } else {
            literals = c0 & 3;
            end = true;
        }
        if (n - in - command < literals) return PACK_ERROR_TRUNCATED;
        const size_t next = in + command + literals;
        if (literals + length > size - out) return PACK_ERROR_OVERRUN;
        if (inPlace && d0 + out + literals + length > s0 + next) return PACK_ERROR_OVERLAP;
        // Bytes that may be written past this command's output and rewritten later: up to the
        // output's end, and when unpacking in place, never onto input not yet read.
        size_t slack = size - out;
        if (inPlace) {
            const size_t unread = s0 + next - (d0 + out);
            if (unread < slack) slack = unread;
        }
        const unsigned char* literal = src + in + command;
        if (literals <= 3) {
            // Forward byte order also holds when unpacking in place (output behind the input).
            for (size_t i = 0; i < literals; ++i)
                dst[out + i] = literal[i];
        } else if (n != SIZE_MAX && slack >= literals + kSpill &&
                   n - in - command >= literals + kSpill) {
            // Only where the source is known to hold the words read. Output lies behind the
            // literals when in place, so forward words read each byte before it is written over.
            for (size_t i = 0; i < literals; i += 8)
                copyWord(dst + out + i, literal + i);
        } else {
            std::memmove(dst + out, literal, literals);
        }
        out += literals;
        in = next;
        if (end) break;
        if (distance > out) return PACK_ERROR_DISTANCE;
        unsigned char* to = dst + out;
        const unsigned char* from = to - distance;
        if (slack >= literals + length + kSpill && distance >= 4) {
            // Word steps of at most the distance: each word is read from output already
            // written (bytes a short step reads beyond are written again by the next step), and
            // the last step may spill up to 7 bytes past the copy, rewritten by later commands.
            const size_t step = distance < 8 ? distance : 8;
            for (size_t i = 0; i < length; i += step)
                copyWord(to + i, from + i);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            // The copy overlaps its own output: byte by byte repeats the pattern.
            for (size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
        out += length;
    }
    if (out != size) return PACK_ERROR_SHORT;
    if (outUnpacked) *outUnpacked = size;
    if (outPacked) *outPacked = uint32_t(in);
    return PACK_OK;
}

uint32_t decodeTrusted(void* destination, const void* source, uint32_t* outPacked) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    uint32_t size = 0;
    uint32_t packed = 0;
    if (outPacked) *outPacked = 0;
    if (!s || !destination) return 0;
    size_t header = 0;
    readHeader(s, SIZE_MAX, &size, &header);
    // The destination is sized from the header by every caller.
    if (decode(static_cast<unsigned char*>(destination), size, s, SIZE_MAX, &size, &packed) !=
        PACK_OK)
        return 0;
    if (outPacked) *outPacked = packed;
    return size;
}

uint32_t unpack(const void* source, void* destination) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (!s || s[1] != 0xFB || !isLZ(s[0])) return 0;
    return decodeTrusted(destination, source, nullptr);
}

// Loads the file and unpacks it into a block of its own when it is packed: the block and its
// size, or null.
void* loadUnpacked(const char* path, int memtype, int* outSize, bool quiet, const char* caller) {
    int n = 0;
    unsigned char* loaded = static_cast<unsigned char*>(FILE_loadsizequiet(path, &n, memtype));
    if (!loaded) return nullptr;
    uint32_t unpacked = n > 0 ? sizeOf(loaded, size_t(n)) : 0;
    if (unpacked > PACK_maxunpacked(size_t(n))) {
        FILE_free(loaded);
        if (!quiet)
            PRINT_channel(PRINT_CHANNEL_ALERT, "%s - %s: %s\n", caller, path,
                          PACK_errortext(PACK_ERROR_TRUNCATED));
        return nullptr;
    }
    if (unpacked == 0) {
        *outSize = n;
        return loaded;
    }
    // The packed copy goes to the other end of the memory class, out of the result's way.
    unsigned char* packed =
        static_cast<unsigned char*>(FILESYS_allocate(path, size_t(n), memtype ^ 0x100));
    if (packed) std::memcpy(packed, loaded, size_t(n));
    FILE_free(loaded);
    if (!packed) return nullptr;
    void* result = isLZ(packed[0]) ? FILESYS_allocate(path, unpacked, memtype) : nullptr;
    int error = result ? decode(static_cast<unsigned char*>(result), unpacked, packed, size_t(n),
                                nullptr, nullptr)
                       : PACK_ERROR_NOTPACKED;
    FILE_free(packed);
    if (error != PACK_OK) {
        if (result) FILE_free(result);
        if (!quiet)
            PRINT_channel(PRINT_CHANNEL_ALERT, "%s - %s: %s\n", caller, path,
                          PACK_errortext(error));
        return nullptr;
    }
    *outSize = int(unpacked);
    return result;
}

int loadPackAt(const char* path, void* buffer, int maxBytes, bool quiet) {
    int size = 0;
    void* block = buffer ? loadUnpacked(path, 0x100, &size, quiet, "FILE_loadpackat") : nullptr;
    if (!block) return 0;
    if (maxBytes > 0 && maxBytes < size) size = maxBytes;
    std::memcpy(buffer, block, size_t(size));
    FILE_free(block);
    return size;
}

uint32_t unpackSize(const char* path, bool quiet) {
    unsigned char head[128] = {};
    int got = FILE_loadatquiet(path, head, int(sizeof head));
    if (got <= 0) {
        if (!quiet) SYS_error("FILE_unpacksize - unable to open file %s\n", path);
        return 0;
    }
    return sizeOf(head, size_t(got));
}

} // namespace packed_data_detail

namespace pdd = packed_data_detail;

const char* PACK_errortext(int error) {
    switch (error) {
    case PACK_OK:
        return "no error";
    case PACK_ERROR_NOTPACKED:
        return "not packed data";
    case PACK_ERROR_TRUNCATED:
        return "packed data cut short";
    case PACK_ERROR_DESTINATION:
        return "destination smaller than the unpacked size";
    case PACK_ERROR_DISTANCE:
        return "back-reference before the start of the output";
    case PACK_ERROR_OVERRUN:
        return "output beyond the stated unpacked size";
    case PACK_ERROR_SHORT:
        return "packed data ends before the stated unpacked size";
    case PACK_ERROR_OVERLAP:
        return "output would overwrite packed data not yet read";
    default:
        return "unknown packed data error";
    }
}

uint32_t PACK_unpack(const void* source, void* destination) {
    return pdd::unpack(source, destination);
}
uint32_t PACK_unpackdata(const void* source, void* destination) {
    return pdd::unpack(source, destination);
}

uint32_t PACK_decode(void* destination, const void* source, uint32_t* outPackedLength) {
    return pdd::decodeTrusted(destination, source, outPackedLength);
}

int PACK_decodechecked(void* destination, size_t destinationCapacity, const void* source,
                       size_t sourceSize, uint32_t* outUnpackedSize, uint32_t* outPackedLength) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (!s || sourceSize < 2) return PACK_ERROR_TRUNCATED;
    if (s[1] != 0xFB || !pdd::isLZ(s[0])) return PACK_ERROR_NOTPACKED;
    if (!destination) destinationCapacity = 0;
    return pdd::decode(static_cast<unsigned char*>(destination), destinationCapacity, s, sourceSize,
                       outUnpackedSize, outPackedLength);
}

uint32_t PACK_getsize(const void* source) {
    // The longest header the size readers look at.
    return pdd::sizeOf(static_cast<const unsigned char*>(source), 10);
}
uint32_t PACK_size(const void* source) {
    return PACK_getsize(source);
}
uint32_t PACK_getsizechecked(const void* source, size_t sourceSize) {
    return pdd::sizeOf(static_cast<const unsigned char*>(source), sourceSize);
}

uint32_t PACKED_getStreamInfo(const void* source, uint32_t* outPackedLength, size_t sourceSize) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (outPackedLength) *outPackedLength = 0;
    uint32_t size = 0;
    size_t in = 0;
    if (!s || !pdd::readHeader(s, sourceSize, &size, &in)) return 0;
    if (!outPackedLength) return size;
    while (in < sourceSize) {
        const unsigned c0 = s[in];
        size_t step;
        if (c0 < 0x80) {
            step = 2 + (c0 & 3);
        } else if (c0 < 0xC0) {
            if (sourceSize - in < 2) break;
            step = 3 + (s[in + 1] >> 6);
        } else if (c0 < 0xE0) {
            step = 4 + (c0 & 3);
        } else if (c0 < 0xFC) {
            step = 1 + ((c0 & 0x1F) + 1) * 4;
        } else {
            size_t packed = in + 1 + (c0 & 3);
            if (packed <= sourceSize) *outPackedLength = uint32_t(packed);
            break;
        }
        if (sourceSize - in < step) break;
        in += step;
    }
    return size;
}

uint64_t PACK_maxunpacked(size_t packedSize) {
    return uint64_t(packedSize) * 257;
}

uint32_t PACK_readbe(const void* bytes, int width) {
    if (!bytes || width < 1 || width > 4) return 0;
    return pdd::readBE(static_cast<const unsigned char*>(bytes), width);
}

void* FILE_loadpack(const char* path, int memtype) {
    int size = 0;
    void* block = pdd::loadUnpacked(path, memtype, &size, false, "FILE_loadpack");
    if (!block) SYS_error("FILE_loadpack - unable to unpack file %s\n", path ? path : "");
    return block;
}
void* FILE_loadpackquiet(const char* path, int memtype) {
    int size = 0;
    return pdd::loadUnpacked(path, memtype, &size, true, "FILE_loadpackquiet");
}

int FILE_loadpackat(const char* path, void* buffer, int maxBytes) {
    int count = pdd::loadPackAt(path, buffer, maxBytes, false);
    if (count == 0) SYS_error("FILE_loadpackat - unable to unpack file %s\n", path ? path : "");
    return count;
}
int FILE_loadpackatquiet(const char* path, void* buffer, int maxBytes) {
    return pdd::loadPackAt(path, buffer, maxBytes, true);
}

uint32_t FILE_unpacksize(const char* path) {
    return pdd::unpackSize(path, false);
}
uint32_t FILE_unpacksizequiet(const char* path) {
    return pdd::unpackSize(path, true);
}
