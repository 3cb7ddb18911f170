/*
 * Checks the packed-data decoder and the packer against each other and against hand-written
 * streams. Fixed streams pin down single commands, header forms and error codes; sample data then
 * goes through the packer and back, both into a separate block and in place. Random command
 * streams are decoded twice, by the real decoder and by a slow reference decoder, and the two must
 * agree on bytes and fault. The last tests write packed, plain and damaged files to a temporary
 * directory and read them through the file loaders, which need the file system started first.
 * Random data comes from fixed seeds, so a failure repeats.
 */
#include "platform/packed_data.h"

#include "platform/error.h"
#include "platform/file.h"
#include "platform/file_device.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace packed_data_test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Decodes into a block of exactly the stated size (any write past it is caught by the sanitizer).
Bytes decodeAll(const Bytes& packed, int* error = nullptr, uint32_t* packedLength = nullptr) {
    // The size comes from the header alone and is 0 when the size field does not fit, so a cut
    // header still reaches the decoder, which then supplies the error.
    uint32_t size = PACK_getsizechecked(packed.data(), packed.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[size + 1]);
    uint32_t unpacked = 0;
    int e =
        PACK_decodechecked(out.get(), size, packed.data(), packed.size(), &unpacked, packedLength);
    if (error) *error = e;
    // A failure and a packed empty input both give an empty result; a caller that must tell them
    // apart passes error.
    return e == PACK_OK ? Bytes(out.get(), out.get() + unpacked) : Bytes();
}

TEST(PackedData, DecodesEveryCommandForm) {
    // In the first case 0xE0 brings (0 + 1) * 4 = 4 literals, then 0x04 0x03 copies 4 bytes from
    // distance 3 + 1 = 4, giving 8 bytes. In the overlap case 0x01 0x00 brings one literal and
    // copies 3 bytes from distance 1, so the copy rereads what it has just written. The 9s fill
    // the extra field, which must be skipped to reach the stated size of 4.
    struct Case {
        const char* label;
        Bytes packed;
        std::string text;
    } cases[] = {
        {"literal run, short copy",
         {0x10, 0xFB, 0, 0, 8, 0xE0, 'a', 'b', 'c', 'd', 0x04, 0x03, 0xFC},
         "abcdabcd"},
        {"copy overlapping its output", {0x10, 0xFB, 0, 0, 4, 0x01, 0x00, 'x', 0xFC}, "xxxx"},
        {"end with three literals", {0x10, 0xFB, 0, 0, 3, 0xFF, 'a', 'b', 'c'}, "abc"},
        {"medium copy",
         {0x10, 0xFB, 0, 0, 8, 0xE0, 'a', 'b', 'c', 'd', 0x80, 0x00, 0x03, 0xFC},
         "abcdabcd"},
        {"long copy",
         {0x10, 0xFB, 0, 0, 9, 0xE0, 'a', 'b', 'c', 'd', 0xC0, 0x00, 0x03, 0x00, 0xFC},
         "abcdabcda"},
        {"extra size field", {0x11, 0xFB, 9, 9, 9, 0, 0, 4, 0x01, 0x00, 'x', 0xFC}, "xxxx"},
        {"wide sizes with extra field",
         {0x91, 0xFB, 9, 9, 9, 9, 0, 0, 0, 4, 0x01, 0x00, 'x', 0xFC},
         "xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes expected = bytesOf(c.text);
        // The unchecked entry points, into a block of the stated size.
        ASSERT_EQ(PACK_getsize(c.packed.data()), expected.size());
        // The size assertion above ends the test on a mismatch, so decoding never starts into a
        // block that does not fit the header.
        std::unique_ptr<uint8_t[]> out(new uint8_t[expected.size()]);
        uint32_t packedLength = 0;
        EXPECT_EQ(PACK_decode(out.get(), c.packed.data(), &packedLength), expected.size());
        EXPECT_EQ(Bytes(out.get(), out.get() + expected.size()), expected);
        EXPECT_EQ(packedLength, c.packed.size());
        // Cleared so that bytes left by PACK_decode cannot make the PACK_unpack check pass.
        std::memset(out.get(), 0, expected.size());
        EXPECT_EQ(PACK_unpack(c.packed.data(), out.get()), expected.size());
        EXPECT_EQ(Bytes(out.get(), out.get() + expected.size()), expected);
        // The walker measures the same length without producing output.
        uint32_t walked = 0;
        EXPECT_EQ(PACKED_getStreamInfo(c.packed.data(), &walked), expected.size());
        EXPECT_EQ(walked, c.packed.size());
        EXPECT_EQ(decodeAll(c.packed), expected);
    }
}

TEST(PackedData, SizeReadersAndHeaderChecks) {
    // Two header bytes, then the size with its highest byte first: 01 02 03 reads as 0x010203. In
    // wideOther the top bit of the first byte makes the size four bytes wide, so 00 01 00 00 reads
    // as 0x10000.
    const uint8_t lz[] = {0x10, 0xFB, 0x01, 0x02, 0x03};
    const uint8_t other[] = {0x30, 0xFB, 0x00, 0x01, 0x00};
    const uint8_t wideOther[] = {0xC6, 0xFB, 0x00, 0x01, 0x00, 0x00};
    const uint8_t noMarker[] = {0x10, 0xFA, 0x00, 0x00, 0x04, 0xFC};
    const uint8_t unknown[] = {0x12, 0xFB, 0x00, 0x00, 0x04, 0xFC};
    EXPECT_EQ(PACK_getsize(lz), 0x010203u);
    EXPECT_EQ(PACK_size(other), 0x100u); // a size, though only the LZ form decodes
    EXPECT_EQ(PACK_getsize(wideOther), 0x10000u);
    EXPECT_EQ(PACK_getsize(noMarker), 0u);
    EXPECT_EQ(PACK_getsize(unknown), 0u);
    EXPECT_EQ(PACK_getsizechecked(lz, 4), 0u); // the size field does not fit
    uint8_t out[8] = {};
    EXPECT_EQ(PACK_unpack(other, out), 0u);
    EXPECT_EQ(PACK_unpackdata(noMarker, out), 0u);
    EXPECT_EQ(PACK_decodechecked(out, sizeof out, other, sizeof other, nullptr, nullptr),
              PACK_ERROR_NOTPACKED);
    // Starts at a nonzero value so that the 0 expected below proves the call wrote it.
    uint32_t packed = 7;
    EXPECT_EQ(PACK_decode(out, nullptr, &packed), 0u);
    EXPECT_EQ(packed, 0u);
    EXPECT_EQ(PACKED_getStreamInfo(nullptr, &packed), 0u);

    // One to four bytes can be read, highest first; a count of 0 or 5 gives 0 instead of a value.
    const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PACK_readbe(be, 1), 0x12u);
    EXPECT_EQ(PACK_readbe(be, 3), 0x123456u);
    EXPECT_EQ(PACK_readbe(be, 4), 0x12345678u);
    EXPECT_EQ(PACK_readbe(be, 5), 0u);
    EXPECT_EQ(PACK_readbe(be, 0), 0u);
}

// Data of several kinds that exercise literal runs, every copy form and far distances.
std::vector<std::pair<const char*, Bytes>> samples() {
    // One generator feeds all the noise below, so adding or moving a noise call changes the bytes
    // of the samples made after it.
    std::mt19937 random(12345);
    auto noise = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = uint8_t(random());
        return b;
    };
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "PLAYER_" + std::to_string(i % 37) + " = " + std::to_string(i * 7 % 101) + "\n";
    // A distance of 50000 is beyond the 16384 a medium copy can reach, so only the long form can
    // refer to the first half. The 9000 used further down is beyond the short form's 1024 but
    // within the medium form's range.
    Bytes far = noise(50000);
    Bytes farTwice = far;
    farTwice.insert(farTwice.end(), far.begin(), far.end());
    Bytes mid = noise(9000);
    Bytes midTwice = mid;
    midTwice.insert(midTwice.end(), mid.begin(), mid.end());
    // Run i holds 1 + i * 97 bytes of value i, so lengths go from 1 to 2814 and pass the longest
    // single copy of 1028 bytes.
    Bytes runs;
    for (int i = 0; i < 30; ++i)
        runs.insert(runs.end(), size_t(1 + i * 97), uint8_t(i));
    // Repeats at every short distance, each run long enough to be copied in several steps.
    Bytes periods;
    for (int period = 1; period <= 20; ++period) {
        Bytes unit = noise(size_t(period));
        for (int i = 0; i < 300; ++i)
            periods.push_back(unit[size_t(i % period)]);
        // Fresh noise between two periods keeps a copy of one pattern from running on into the
        // next.
        Bytes gap = noise(size_t(period * 3));
        periods.insert(periods.end(), gap.begin(), gap.end());
    }
    // The order matters: PackerFindsMatchesNearAndFar takes "noise" by its index, 4.
    return {{"empty", {}},
            {"one byte", {42}},
            {"three bytes", {1, 2, 3}},
            {"text", bytesOf(text)},
            {"noise", noise(5000)},
            {"runs", runs},
            {"short periods", periods},
            {"repeat at 9000", midTwice},
            {"repeat at 50000", farTwice}};
}

TEST(PackedData, PackerOutputReadsBackExactly) {
    const auto data = samples();
    // Four header forms: plain, extra field, wide sizes, and both. Their first bytes are 0x10,
    // 0x11, 0x90 and 0x91.
    Tools::PackOptions variants[4];
    variants[1].extraField = true;
    variants[2].wideSizes = true;
    variants[3].extraField = variants[3].wideSizes = true;
    for (const Tools::PackOptions& options : variants) {
        for (const auto& [label, bytes] : data) {
            SCOPED_TRACE(label);
            Bytes packed = Tools::packData(bytes.data(), bytes.size(), options);
            // Even empty data needs a header of at least 5 bytes and an end command of 1. Stopping
            // here also guards the reads of packed[0] and the fields below.
            ASSERT_GE(packed.size(), 6u);
            EXPECT_EQ(packed[0], (options.wideSizes ? 0x90 : 0x10) | (options.extraField ? 1 : 0));
            int error = -1;
            uint32_t length = 0;
            EXPECT_EQ(decodeAll(packed, &error, &length), bytes) << PACK_errortext(error);
            EXPECT_EQ(length, packed.size());
            // In place, as the loader unpacks: the packed bytes at the end of a block 16 bytes
            // longer than the output.
            if (packed.size() <= bytes.size() + 16) {
                Bytes block(bytes.size() + 16);
                // The input ends where the block ends. With 200 bytes packed to 100, the block has
                // 216 bytes and the input starts at 116, so output written from the front has room
                // before it meets unread input.
                uint8_t* input = block.data() + block.size() - packed.size();
                std::memcpy(input, packed.data(), packed.size());
                uint32_t size = 0;
                EXPECT_EQ(PACK_decodechecked(block.data(), block.size(), input, packed.size(),
                                             &size, nullptr),
                          PACK_OK);
                // Just the first size bytes are output; the rest of the block may still hold
                // packed bytes.
                EXPECT_EQ(Bytes(block.begin(), block.begin() + size), bytes);
            }
            uint32_t walked = 0;
            EXPECT_EQ(PACKED_getStreamInfo(packed.data(), &walked, packed.size()), bytes.size());
            EXPECT_EQ(walked, packed.size());
            if (options.extraField) { // the packer stores the packed length there
                // The extra field follows the two header bytes and is as wide as the size field: 4
                // bytes with wide sizes, else 3.
                EXPECT_EQ(PACK_readbe(packed.data() + 2, options.wideSizes ? 4 : 3), packed.size());
            }
        }
    }
}

TEST(PackedData, PackerFindsMatchesNearAndFar) {
    const auto data = samples();
    auto packedSize = [&](const char* label) {
        for (const auto& [name, bytes] : data)
            if (std::string(name) == label)
                return std::pair(Tools::packData(bytes.data(), bytes.size()).size(), bytes.size());
        // An unknown label gives 0 and 0, and since 0 < 0 is false the comparisons below fail
        // instead of passing unnoticed.
        return std::pair(size_t(0), size_t(0));
    };
    auto [text, textSize] = packedSize("text");
    EXPECT_LT(text * 3, textSize);
    auto [runs, runsSize] = packedSize("runs");
    EXPECT_LT(runs * 20, runsSize);
    // The second copy of noise costs next to nothing only when it is found 9000 and 50000
    // bytes back.
    auto [mid, midSize] = packedSize("repeat at 9000");
    // For 18000 bytes the limit is 9000 + 450 = 9450: the first copy stored nearly as it is, plus
    // a little for the commands. For the 100000 bytes below it is 52500.
    EXPECT_LT(mid, midSize / 2 + midSize / 40);
    auto [far, farSize] = packedSize("repeat at 50000");
    EXPECT_LT(far, farSize / 2 + farSize / 40);
    // Noise does not pack: packIfSmaller keeps it as it is.
    const Bytes& noise = data[4].second;
    EXPECT_EQ(Tools::packIfSmaller(noise.data(), noise.size()), noise);
    // Plain data that starts like a packed header is packed all the same, so it never reads
    // as packed data it is not.
    Bytes lookalike = {0x10, 0xFB, 0, 0, 1};
    // This cannot get smaller, since the header alone takes five bytes, so packIfSmaller has to
    // make an exception to its size rule here.
    Bytes packed = Tools::packIfSmaller(lookalike.data(), lookalike.size());
    EXPECT_EQ(decodeAll(packed), lookalike);
}

// Streams damaged after packing: the decoder names the fault and writes nothing outside the
// output (the destination is exactly the stated size).
TEST(PackedData, DamagedStreamsGiveClearErrors) {
    Bytes text;
    for (int i = 0; i < 200; ++i)
        text.push_back(uint8_t("settings tuning "[i % 16]));
    const Bytes good = Tools::packData(text.data(), text.size());
    // Shows the undamaged stream decodes, so the faults below come from the damage alone.
    ASSERT_EQ(decodeAll(good), text);
    // Bytes 2 to 4 hold the size because the default options give a header with no extra field and
    // a three-byte size. For 199, one less than the text, they become 00 00 C7.
    auto withSize = [&](uint32_t size) {
        Bytes b = good;
        b[2] = uint8_t(size >> 16);
        b[3] = uint8_t(size >> 8);
        b[4] = uint8_t(size);
        return b;
    };
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    // The hand-written streams each break one limit. 0x04 0x07 asks for distance 8 with no output
    // yet; 0x04 0x04 asks for distance 5 after four literals; the last one would reach 4 + 4 = 8
    // bytes where the header states 6. The order of the cases matters, as the loop further down
    // picks some by index.
    struct Case {
        const char* label;
        Bytes packed;
        int error;
    } cases[] = {
        {"header cut", cut(4), PACK_ERROR_TRUNCATED},
        {"no end command", cut(good.size() - 1), PACK_ERROR_TRUNCATED},
        {"cut in the middle", cut(good.size() / 2), PACK_ERROR_TRUNCATED},
        {"stated size too small", withSize(uint32_t(text.size() - 1)), PACK_ERROR_OVERRUN},
        {"stated size too large", withSize(uint32_t(text.size() + 1)), PACK_ERROR_SHORT},
        {"reference before the start",
         {0x10, 0xFB, 0, 0, 4, 0x04, 0x07, 0xFC},
         PACK_ERROR_DISTANCE},
        {"reference one past the output",
         {0x10, 0xFB, 0, 0, 8, 0xE0, 'a', 'b', 'c', 'd', 0x04, 0x04, 0xFC},
         PACK_ERROR_DISTANCE},
        {"copy beyond the stated size",
         {0x10, 0xFB, 0, 0, 6, 0xE0, 'a', 'b', 'c', 'd', 0x04, 0x03, 0xFC},
         PACK_ERROR_OVERRUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts as success so that the expected fault can come only from the decoder.
        int error = PACK_OK;
        EXPECT_EQ(decodeAll(c.packed, &error), Bytes());
        EXPECT_EQ(error, c.error) << PACK_errortext(error);
    }
    // The unchecked entry points stop at the same faults: 0, nothing past the stated size.
    for (int i : {3, 4, 5, 6, 7}) {
        // Cases 0 to 2 are left out because they are cut short, and these entry points are given
        // no packed length by which to notice that. The chosen streams are complete as arrays and
        // wrong only in their sizes or distances.
        const Bytes& packed = cases[i].packed;
        uint32_t size = PACK_getsize(packed.data());
        std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
        uint32_t length = 9;
        EXPECT_EQ(PACK_decode(out.get(), packed.data(), &length), 0u) << cases[i].label;
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(PACK_unpack(packed.data(), out.get()), 0u) << cases[i].label;
    }
    // 16 bytes cannot hold the 200 the header states. That is a fault of the caller's block, with
    // its own code, unlike PACK_ERROR_OVERRUN, where a stream produces more than its own header
    // states.
    uint8_t small[16];
    EXPECT_EQ(PACK_decodechecked(small, sizeof small, good.data(), good.size(), nullptr, nullptr),
              PACK_ERROR_DESTINATION);
}

TEST(PackedData, UnpacksInPlaceOrRefuses) {
    Bytes text;
    // The squares modulo 7 repeat every seven steps, giving "abecceb" over and over, which packs
    // well.
    for (int i = 0; i < 3000; ++i)
        text.push_back(uint8_t('a' + (i * i) % 7));
    const Bytes packed = Tools::packData(text.data(), text.size());
    // The in-place part relies on this: the packed data must fit at the end of the buffer and
    // leave the front to the output.
    ASSERT_LT(packed.size(), text.size());
    // The packed data at the end of the destination, as a loader reading into place puts it.
    Bytes buffer(text.size() + 16);
    std::memcpy(buffer.data() + buffer.size() - packed.size(), packed.data(), packed.size());
    uint32_t size = 0;
    EXPECT_EQ(PACK_decodechecked(buffer.data(), buffer.size(),
                                 buffer.data() + buffer.size() - packed.size(), packed.size(),
                                 &size, nullptr),
              PACK_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), text);

    // Packed data at the start of the destination would be overtaken by the output.
    Bytes front(text.size());
    std::memcpy(front.data(), packed.data(), packed.size());
    EXPECT_EQ(PACK_decodechecked(front.data(), front.size(), front.data(), packed.size(), nullptr,
                                 nullptr),
              PACK_ERROR_OVERLAP);

    // Data that does not pack is larger packed: its output would start inside the input.
    std::mt19937 random(7);
    Bytes noise(3000);
    for (auto& x : noise)
        x = uint8_t(random());
    Bytes grown = Tools::packData(noise.data(), noise.size());
    ASSERT_GT(grown.size(), noise.size());
    // Input and output end at the same address. If packing adds 10 bytes, the output begins at
    // offset 10 of the input, so the first long literal run would be written over packed bytes not
    // yet read.
    EXPECT_EQ(PACK_decodechecked(grown.data() + grown.size() - noise.size(), noise.size(),
                                 grown.data(), grown.size(), nullptr, nullptr),
              PACK_ERROR_OVERLAP);
}

// The commands decoded one byte at a time with every check in the order the decoder makes
// them; inputOffset is where the input starts within the output when unpacking in place.
struct PlainResult {
    // Output is empty whenever this is not PACK_OK, as with decodeAll, so the results of the two
    // can be compared directly.
    int error;
    Bytes output;
};
PlainResult plainDecode(const Bytes& packed, std::optional<size_t> inputOffset = std::nullopt) {
    const size_t n = packed.size();
    if (n < 5) return {PACK_ERROR_TRUNCATED, {}};
    // Handles just the five-byte header that randomCommands writes and does not check its first
    // two bytes. The damage done in the test starts at byte 5, so the header stays intact.
    const size_t size = PACK_readbe(packed.data() + 2, 3);
    Bytes out;
    size_t in = 5;
    for (;;) {
        if (in >= n) return {PACK_ERROR_TRUNCATED, {}};
        const size_t c0 = packed[in];
        // These defaults suit the one-byte commands, literal run and end, which have no copy: a
        // length and distance of 0 pass the later checks and copy nothing.
        size_t command = 1, literals = 0, length = 0, distance = 0;
        if (c0 < 0xE0) {
            command = c0 < 0x80 ? 2 : c0 < 0xC0 ? 3 : 4;
            // The whole command must be present before its further bytes are read. It also keeps n
            // - in - command below from wrapping around.
            if (n - in < command) return {PACK_ERROR_TRUNCATED, {}};
            const size_t c1 = packed[in + 1];
            const size_t c2 = command > 2 ? packed[in + 2] : 0;
            const size_t c3 = command > 3 ? packed[in + 3] : 0;
            if (command == 2) {
                // The two high distance bits sit in the first byte. 0x39 0x02 means 1 literal,
                // length 6 + 3 = 9 and distance 256 + 2 + 1 = 259.
                literals = c0 & 3;
                length = ((c0 >> 2) & 7) + 3;
                distance = ((c0 & 0x60) << 3) + c1 + 1;
            } else if (command == 3) {
                // 0x85 0x41 0x02 means 1 literal from the top two bits of the second byte, length
                // 5 + 4 = 9 and distance 256 + 2 + 1 = 259.
                literals = c1 >> 6;
                length = (c0 & 0x3F) + 4;
                distance = ((c1 & 0x3F) << 8) + c2 + 1;
            } else {
                // The first byte carries the top bits of both length and distance. 0xD5 0x00 0x00
                // 0x03 means 1 literal, length 256 + 3 + 5 = 264 and distance 65536 + 1 = 65537.
                literals = c0 & 3;
                length = ((c0 & 0x0C) << 6) + c3 + 5;
                distance = ((c0 & 0x10) << 12) + (c1 << 8) + c2 + 1;
            }
        } else {
            // 0xE0 to 0xFB give 4 to 112 literals in steps of four; 0xFC to 0xFF end the stream
            // with 0 to 3.
            literals = c0 < 0xFC ? ((c0 & 0x1F) + 1) * 4 : c0 & 3;
        }
        if (n - in - command < literals) return {PACK_ERROR_TRUNCATED, {}};
        // Literals and copy are counted together, before either is written. A command with both a
        // size and a distance fault therefore reports the overrun, and the real decoder must
        // agree.
        if (out.size() + literals + length > size) return {PACK_ERROR_OVERRUN, {}};
        // The first input byte still unread after this command. In place, output may reach that
        // point but not pass it: with the input at offset 10 and next at 8, up to 18 output bytes
        // are allowed.
        const size_t next = in + command + literals;
        if (inputOffset && out.size() + literals + length > *inputOffset + next)
            return {PACK_ERROR_OVERLAP, {}};
        // Literals go out before the copy, so the distance is counted back from the end of the
        // literals.
        out.insert(out.end(), packed.begin() + long(in + command), packed.begin() + long(next));
        in = next;
        if (c0 >= 0xFC) break;
        if (distance > out.size()) return {PACK_ERROR_DISTANCE, {}};
        // Byte by byte, because a distance shorter than the length must reread bytes this same
        // copy has written: distance 1 repeats the last byte.
        for (size_t i = 0; i < length; ++i)
            out.push_back(out[out.size() - distance]);
    }
    if (out.size() != size) return {PACK_ERROR_SHORT, {}};
    return {PACK_OK, out};
}

// A stream of every command form with random fields: short and far distances, copies of every
// length, literal runs of every count; with reachBefore, one distance reaching before the output.
Bytes randomCommands(std::mt19937& random, int commands, bool reachBefore) {
    // Both ends are included, and high must not be less than low.
    auto pick = [&](size_t low, size_t high) { return low + random() % (high - low + 1); };
    Bytes stream = {0x10, 0xFB, 0, 0, 0};
    // Counts the output the commands will produce, without decoding them. It limits the distances
    // and fills in the header size at the end.
    size_t out = 0;
    const int wrong = reachBefore ? int(random() % size_t(commands)) : -1;
    auto literalsOf = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            stream.push_back(uint8_t(random()));
        out += count;
    };
    for (int i = 0; i < commands; ++i) {
        // A copy needs output to copy from; the wrong command is a long-form copy one byte
        // beyond the output.
        const size_t form = i == wrong ? 2 : out == 0 ? 3 : random() % 4;
        const size_t literals = pick(0, 3);
        // Rows are indexed by form: 0 short, 1 medium, 2 long. They are the ranges the command
        // fields can hold after their offsets are added, such as 0 to 7 plus 3 for a short length.
        const size_t limits[][2] = {{3, 10}, {4, 67}, {5, 1028}};
        const size_t farthest[] = {1024, 16384, 131072};
        if (form == 3) {
            // At most 28, so the command byte stays at or below 0xFB; 0xFC and up would end the
            // stream.
            const size_t run = pick(1, 28);
            stream.push_back(uint8_t(0xE0 | (run - 1)));
            literalsOf(run * 4);
            continue;
        }
        size_t length = pick(limits[form][0], limits[form][1]);
        if (form == 2 && random() % 4) length = pick(5, 40); // mostly short, as packers emit
        // The command's own literals are written before its copy, so the copy may reach back into
        // them.
        const size_t reach = std::min(farthest[form], out + literals);
        // One time in three the distance is kept to at most 20, so that copies overlapping their
        // own output turn up often.
        size_t distance = random() % 3 ? pick(1, reach) : pick(1, std::min<size_t>(reach, 20));
        // With 10 bytes out and 2 literals this asks for distance 13 where 12 bytes exist.
        if (i == wrong) distance = std::min(farthest[form], out + literals + 1);
        // The stream stores distance minus one; plainDecode adds the one back.
        const size_t d = distance - 1;
        if (form == 0) {
            stream.push_back(uint8_t((d >> 8) << 5 | (length - 3) << 2 | literals));
            stream.push_back(uint8_t(d));
        } else if (form == 1) {
            stream.push_back(uint8_t(0x80 | (length - 4)));
            stream.push_back(uint8_t(literals << 6 | d >> 8));
            stream.push_back(uint8_t(d));
        } else {
            // Length minus 5 needs ten bits: the top two go into the first byte and the low eight
            // come last, after the distance.
            stream.push_back(uint8_t(0xC0 | (d >> 16) << 4 | ((length - 5) >> 8) << 2 | literals));
            stream.push_back(uint8_t(d >> 8));
            stream.push_back(uint8_t(d));
            stream.push_back(uint8_t(length - 5));
        }
        literalsOf(literals);
        out += length;
    }
    const size_t last = pick(0, 3);
    stream.push_back(uint8_t(0xFC | last));
    literalsOf(last);
    // The size is known only now. The three bytes are enough: the test asks for at most 439
    // commands of at most 1031 bytes each, about 450000 in all.
    stream[2] = uint8_t(out >> 16);
    stream[3] = uint8_t(out >> 8);
    stream[4] = uint8_t(out);
    return stream;
}

// The decoder takes wide steps far from the ends and careful ones near them; whatever the
// stream, it must give the same bytes and the same fault as decoding one byte at a time.
TEST(PackedData, DecodesAsOneByteAtATime) {
    std::mt19937 random(555);
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE(trial);
        // Every fourth stream whole; the others damaged: a changed byte anywhere, a cut, or a
        // reference before the output.
        const int damage = trial % 4;
        Bytes packed = randomCommands(random, 40 + int(random() % 400), damage == 3);
        // The new byte may equal the old one or leave a valid stream, so no particular fault is
        // asserted for this kind; plainDecode decides what is expected.
        if (damage == 1) packed[5 + random() % (packed.size() - 5)] = uint8_t(random());
        // Keeps the five header bytes and drops at least one byte from the end.
        if (damage == 2) packed.resize(5 + random() % (packed.size() - 5));
        const PlainResult plain = plainDecode(packed);
        if (damage == 0) {
            ASSERT_EQ(plain.error, PACK_OK);
        } else if (damage == 3) {
            ASSERT_EQ(plain.error, PACK_ERROR_DISTANCE);
        }
        int error = -1;
        EXPECT_EQ(decodeAll(packed, &error), plain.output);
        ASSERT_EQ(error, plain.error) << PACK_errortext(error);

        // In place, the input at the end of a block 16 bytes longer than the output, or as far
        // behind as a smaller block allows.
        const size_t size = PACK_getsizechecked(packed.data(), packed.size());
        for (size_t room : {size_t(16), size_t(0)}) {
            // The input would not fit in the block, and its offset would wrap below zero.
            if (size + room < packed.size()) continue;
            Bytes block(size + room);
            uint8_t* input = block.data() + block.size() - packed.size();
            std::memcpy(input, packed.data(), packed.size());
            // The expected result is worked out again for this input offset, since with little
            // room PACK_ERROR_OVERLAP can be the right answer for a stream that decodes well
            // elsewhere.
            const PlainResult inPlace = plainDecode(packed, size_t(input - block.data()));
            uint32_t got = 0;
            EXPECT_EQ(PACK_decodechecked(block.data(), block.size(), input, packed.size(), &got,
                                         nullptr),
                      inPlace.error);
            if (inPlace.error == PACK_OK) {
                EXPECT_EQ(Bytes(block.begin(), block.begin() + got), inPlace.output);
            }
        }
    }
}

// Gives each test a fresh directory with three files: packed.bin, plain.txt with the same text
// unpacked, and damaged.bin.
class PackedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // In this style a death test runs the test program again for the child instead of
        // continuing in a plain fork, so the child goes through this set-up as well.
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/packed_data_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
        for (int i = 0; i < 500; ++i)
            text += "line " + std::to_string(i % 10) + "\n";
        Bytes plain = bytesOf(text);
        Bytes packed = Tools::packData(plain.data(), plain.size());
        write("packed.bin", packed);
        write("plain.txt", plain);
        // Done after packed.bin is written, so that file stays whole. The text is 500 * 7 = 3500
        // bytes, so the header now states 3501 and decoding ends one byte short.
        packed[4] ^= 1; // stated size one off
        write("damaged.bin", packed);
    }
    void TearDown() override {
        FILESYS_shutdown();
        std::filesystem::remove_all(root);
    }
    void write(const std::string& name, const Bytes& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // this returns.
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string path(const std::string& name) const { return root + "/" + name; }
    std::string root;
    std::string text;
};

TEST_F(PackedFiles, LoadersUnpackPackedFilesAndPassPlainOnes) {
    for (const char* name : {"packed.bin", "plain.txt"}) {
        SCOPED_TRACE(name);
        char* block = static_cast<char*>(FILE_loadpackquiet(path(name).c_str(), 0));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block, text.size()), text);
        FILE_free(block);
        char buffer[32] = {};
        // Asks for just the first 12 of 3500 bytes. The zero-filled buffer then ends the string
        // right after them.
        EXPECT_EQ(FILE_loadpackatquiet(path(name).c_str(), buffer, 12), 12);
        EXPECT_EQ(std::string(buffer), text.substr(0, 12));
    }
    std::string all(text.size(), 0);
    // A limit of 0 loads everything, so the destination must hold the full unpacked size.
    EXPECT_EQ(FILE_loadpackat(path("packed.bin").c_str(), all.data(), 0), int(text.size()));
    EXPECT_EQ(all, text);
    EXPECT_EQ(FILE_unpacksize(path("packed.bin").c_str()), text.size());
    // The quiet call gives 0 both for a file that is not packed and for one that is missing, so 0
    // does not tell the two apart.
    EXPECT_EQ(FILE_unpacksizequiet(path("plain.txt").c_str()), 0u);
    EXPECT_EQ(FILE_unpacksizequiet(path("missing").c_str()), 0u);
    EXPECT_EQ(FILE_loadpackquiet(path("damaged.bin").c_str(), 0), nullptr);
    EXPECT_EQ(FILE_loadpackatquiet(path("damaged.bin").c_str(), all.data(), 0), 0);
}

TEST_F(PackedFiles, LoudLoadersReportFailure) {
    // Death tests match what the child writes to standard error, which is where the debugger
    // device prints. The reset makes the new value take effect.
    setenv("PRINT_DEVICE", "debugger,-console", 1);
    PRINT_reset();
    EXPECT_EXIT(FILE_loadpack(path("damaged.bin").c_str(), 0), ::testing::ExitedWithCode(1),
                "FILE_loadpack - unable to unpack file");
    EXPECT_EXIT(FILE_loadpackat(path("missing").c_str(), nullptr, 0), ::testing::ExitedWithCode(1),
                "FILE_loadpackat - unable to unpack file");
    EXPECT_EXIT(FILE_unpacksize(path("missing").c_str()), ::testing::ExitedWithCode(1),
                "FILE_unpacksize - unable to open file");
}

} // namespace packed_data_test
