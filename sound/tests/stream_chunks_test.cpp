// Stream file chunks: headers and data chunks written by the stream file writer read back, and
// damaged chunks refused with the reason.
#include "sound/snd/stream_chunks.h"
#include "tools/lib/qvxa_encoder.h"
#include "tools/lib/stream_file_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(StreamChunks, HeaderItemsReadBack) {
    Tools::StreamFileHeader h;
    h.channels = 2;
    h.rate = 32000;
    h.codec = 8;
    h.storeMode = 2;
    h.totalSamples = 1234567;
    h.priority = -5;
    h.stretch = {{}, Bytes(300, 9)}; // a long item for channel 2
    const Bytes chunk = Tools::streamHeaderChunk(h);
    SndStreamHeader got;
    ASSERT_EQ(SND_parseStreamHeader(chunk.data(), uint32_t(chunk.size()), &got), SND_CHUNK_OK);
    EXPECT_EQ(got.channels, 2);
    EXPECT_EQ(got.rate, 32000);
    EXPECT_EQ(got.codec, 8);
    EXPECT_EQ(got.storeMode, 2);
    EXPECT_EQ(got.totalSamples, 1234567u);
    EXPECT_EQ(got.priority, -5);
    // The first channel was given no bytes, and its offset comes back as -1, so code using the
    // header has to test for that before indexing. A present item's offset counts from the start
    // of the chunk, tag included, as the lookup below shows.
    EXPECT_EQ(got.stretchOffset[0], -1);
    ASSERT_EQ(got.stretchBytes[1], 300u);
    EXPECT_EQ(chunk[size_t(got.stretchOffset[1])], 9);

    // Item values are signed: a rate of two bytes FFFF is -1, not 65535.
    const Bytes minusOne = {'S', 'C', 'H', 'l', 20,   0,    0,    0, 'P', 'T',
                            0,   0,   132, 2,   0xFF, 0xFF, 0xFF, 0, 0,   0};
    // Item 132 carries two value bytes and 0xFF ends the list; the three zeros after it only fill
    // the chunk to its stated 20 bytes and are not read as items.
    ASSERT_EQ(SND_parseStreamHeader(minusOne.data(), uint32_t(minusOne.size()), &got),
              SND_CHUNK_OK);
    EXPECT_EQ(got.rate, -1);

    // An empty item list keeps every default.
    const Bytes bare = {'S', 'C', 'H', 'l', 16, 0, 0, 0, 'P', 'T', 0, 0, 0xFF, 0, 0, 0};
    // got still holds the rate of -1 from the parse before, so reading 22050 here proves that the
    // parser sets the defaults itself and does not rely on a cleared struct.
    ASSERT_EQ(SND_parseStreamHeader(bare.data(), uint32_t(bare.size()), &got), SND_CHUNK_OK);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.rate, 22050);
    EXPECT_EQ(got.codec, 10);
}

TEST(StreamChunks, DataChunksGiveEachChannelItsBytes) {
    Tools::StreamDataChunk d;
    d.samples = 56;
    d.channels = {Bytes(30, 1), Bytes(45, 2)};
    const Bytes chunk = Tools::streamDataChunk(d);
    SndStreamData got;
    ASSERT_EQ(SND_parseStreamData(chunk.data(), uint32_t(chunk.size()), 2, false, &got),
              SND_CHUNK_OK);
    EXPECT_EQ(got.samples, 56u);
    EXPECT_EQ(chunk[got.offset[0]], 1);
    EXPECT_EQ(chunk[got.offset[1]], 2);
    EXPECT_EQ(got.bytes[0], 30u);
    // A data chunk stores offsets but no sizes, so the last channel runs to the end of the chunk
    // and takes the padding with it: 45 bytes may read as 45 to 47.
    EXPECT_GE(got.bytes[1], 45u); // the chunk is padded to 4 bytes
    EXPECT_LT(got.bytes[1], 48u);
}

// A data chunk of no samples is given back as it is: its offsets are not read, so one that holds
// none at all is not damaged.
TEST(StreamChunks, ADataChunkOfNoSamplesIsEmptyWhateverItsOffsets) {
    const Bytes bare = {'S', 'C', 'D', 'l', 12, 0, 0, 0, 0, 0, 0, 0};
    // The count word here is 0x80000000, which must also read as no samples, and the single offset
    // is 0xFFFFFFF0. Two channels would need 8 bytes of offsets; these chunks hold 0 and 4, so
    // checking the list before the count would refuse both.
    const Bytes wild = {'S', 'C', 'D', 'l', 16, 0, 0, 0, 0, 0, 0, 0x80, 0xF0, 0xFF, 0xFF, 0xFF};
    for (const Bytes& chunk : {bare, wild}) {
        SndStreamData got;
        ASSERT_EQ(SND_parseStreamData(chunk.data(), uint32_t(chunk.size()), 2, false, &got),
                  SND_CHUNK_OK);
        EXPECT_EQ(got.samples, 0u);
    }
}

TEST(StreamChunks, DamagedChunksAreRefusedWithTheirReason) {
    const Bytes header = Tools::streamHeaderChunk({});
    Tools::StreamDataChunk d;
    d.samples = 28;
    d.channels = {Bytes(15, 0)};
    const Bytes data = Tools::streamDataChunk(d);
    // Overwrites bytes in its own copy, leaving the original whole for the next case. The size
    // does not change, so at plus the new bytes must fit inside b.
    auto with = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t v : bytes)
            b[at++] = v;
        return b;
    };
    // channels matters only for data chunks, which do not carry their own count; header cases pass
    // 0.
    struct Case {
        const char* what;
        Bytes chunk;
        bool isHeader;
        int channels;
        int expected;
    };
    // Examples of the limits: a length of 4 cannot cover the 8 bytes of tag and length; item 133
    // claims 9 value bytes where 2 remain; the one-byte offset 0x80 is signed, so it means -128.
    // Six channels put the end of the offset list at 12 + 24 = 36, beyond a chunk holding one
    // offset and 15 bytes. Seven channels give a different reason under each platform tag:
    // BAD_ITEM for GSTR, BAD_CHANNELS for PT.
    const Case cases[] = {
        {"header longer than the bytes", Bytes(header.begin(), header.end() - 4), true, 0,
         SND_CHUNK_SHORT},
        {"length below 8", with(header, 4, {4, 0, 0}), true, 0, SND_CHUNK_SHORT},
        {"GSTR header without its end mark",
         Bytes{'S', 'C', 'H', 'l', 16, 0, 0, 0, 'G', 'S', 'T', 'R', 0, 0, 0, 0}, true, 0,
         SND_CHUNK_BAD_ITEM},
        {"GSTR header of seven channels",
         Bytes{'S', 'C', 'H', 'l', 20, 0, 0, 0, 'G', 'S', 'T', 'R', 0, 0, 0, 0, 0x82, 1, 7, 0xFF},
         true, 0, SND_CHUNK_BAD_ITEM},
        {"items not ended", Bytes{'S', 'C', 'H', 'l', 14, 0, 0, 0, 'P', 'T', 0, 0, 0xFC, 0xFC},
         true, 0, SND_CHUNK_BAD_ITEM},
        {"item past the chunk",
         Bytes{'S', 'C', 'H', 'l', 16, 0, 0, 0, 'P', 'T', 0, 0, 133, 9, 0, 0}, true, 0,
         SND_CHUNK_BAD_ITEM},
        {"long item length past the chunk",
         Bytes{'S', 'C', 'H', 'l',  20,   0,    0,    0,    'P', 'T',
               0,   0,   152, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0,   0},
         true, 0, SND_CHUNK_BAD_ITEM},
        {"seven channels", Bytes{'S', 'C', 'H', 'l', 16, 0, 0, 0, 'P', 'T', 0, 0, 130, 1, 7, 0xFF},
         true, 0, SND_CHUNK_BAD_CHANNELS},
        {"data offset before the chunk",
         Bytes{'S', 'C', 'H', 'l', 16, 0, 0, 0, 'P', 'T', 0, 0, 136, 1, 0x80, 0xFF}, true, 0,
         SND_CHUNK_BAD_OFFSET},
        {"data chunk cut short", Bytes(data.begin(), data.begin() + 10), false, 1, SND_CHUNK_SHORT},
        {"channel offset past the chunk", with(data, 12, {0xF0, 0, 0, 0}), false, 1,
         SND_CHUNK_BAD_OFFSET},
        {"offset list past the chunk", data, false, 6, SND_CHUNK_SHORT},
        {"no channels", data, false, 0, SND_CHUNK_BAD_CHANNELS},
        {"a header where data is expected", header, false, 1, SND_CHUNK_WRONG_TAG},
    };
    for (const Case& c : cases) {
        const Bytes exact = c.chunk; // the parsers get exactly these bytes
        int result;
        if (c.isHeader) {
            SndStreamHeader h;
            result = SND_parseStreamHeader(exact.data(), uint32_t(exact.size()), &h);
        } else {
            SndStreamData s;
            result =
                SND_parseStreamData(exact.data(), uint32_t(exact.size()), c.channels, false, &s);
        }
        EXPECT_EQ(result, c.expected) << c.what << ": " << SND_chunkErrorText(result);
    }
}

TEST(StreamChunks, BytesPerSecondAndChannelSlots) {
    // Multiplying comes before dividing: 22050 * 136 / 256 is 11714, while dividing first would
    // give 86 * 136 = 11696.
    EXPECT_EQ(SND_streamBytesPerSecond(22050, 1, 10), 22050u * 136 / 256);
    EXPECT_EQ(SND_streamBytesPerSecond(44100, 2, 8), 44100u * 4);
    EXPECT_EQ(SND_streamBytesPerSecond(22050, 2, 16), 16u);
    // An unknown codec gives 0, so a caller that divides by the rate has to check it first.
    EXPECT_EQ(SND_streamBytesPerSecond(22050, 2, 99), 0u);
    // With six channels the first two swap slots and the rest keep their own. Stereo differs: its
    // second channel goes to slot 2, not 0.
    const int six[] = {1, 0, 2, 3, 4, 5};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(SND_streamChannelSlot(6, c), six[c]);
    EXPECT_EQ(SND_streamChannelSlot(1, 0), 0);
    EXPECT_EQ(SND_streamChannelSlot(2, 1), 2);
    // -1 means no slot, either because the channel count has no layout (3) or because the channel
    // index is not below the count (2 of 2).
    EXPECT_EQ(SND_streamChannelSlot(3, 0), -1);
    EXPECT_EQ(SND_streamChannelSlot(2, 2), -1);
}

} // namespace
