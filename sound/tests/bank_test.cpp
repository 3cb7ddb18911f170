// Sample banks: zone items and their defaults, the bank table, damaged images, tagged headers.
#include "sound/dsp/mixer.h"
#include "sound/snd/snd_bank.h"
#include "sound/snd/snd_control.h"
#include "sound/snd/snd_voice.h"
#include "sound/tests/snd_fixture.h"
#include "tools/lib/sound_bank_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Tools::SoundBankWriter;
using Bytes = std::vector<uint8_t>;

// Writes small sample banks in memory and runs them through the zone reader, the bank checker, the
// bank table and playback. The first sound's table entry at 0x14 holds an offset counted from
// 0x14, and its zone items start 4 bytes after the place it leads to; the helpers and the damage
// cases rely on that layout. Zone and header parsing is called directly on bytes, while
// registering, moving and playing need a snd_test::Library alive in the test.
SndZone firstZone(const Bytes& image) {
    const uint32_t sound = 0x14 + (uint32_t(image[0x14]) | uint32_t(image[0x15]) << 8);
    SndZone z;
    uint32_t next = 0;
    bool more = false;
    const char* message = nullptr;
    EXPECT_EQ(
        SND_readZone(image.data(), uint32_t(image.size()), sound + 4, &z, &next, &more, &message),
        0)
        << (message ? message : "");
    return z;
}

TEST(SndBank, AZoneOfNoItemsTakesEveryDefault) {
    SoundBankWriter w;
    // Zone 0 has to exist even though it carries no items, or there would be nothing to read
    // defaults from.
    w.addZone(0);
    const SndZone z = firstZone(w.image());
    EXPECT_EQ(z.velocityLow, 0);
    EXPECT_EQ(z.velocityHigh, 127);
    EXPECT_EQ(z.keyLow, 0);
    EXPECT_EQ(z.keyHigh, 127);
    EXPECT_EQ(z.rootKey, 60);
    EXPECT_EQ(z.rate, 22050u);
    EXPECT_EQ(z.channels, 1);
    EXPECT_EQ(z.codec, 10);
    EXPECT_EQ(z.pan, 64);
    EXPECT_EQ(z.volume, 127);
    EXPECT_EQ(z.startLevel, 127);
    EXPECT_EQ(z.envelope, nullptr); // hold at 127 forever
    // -1 means no loop; 0 could not, since it is a valid loop start.
    EXPECT_EQ(z.loopStart, -1);
    EXPECT_EQ(z.loopEnd, -1);
}

TEST(SndBank, ItemsOfEveryLengthFormPaddingAndMarks) {
    SoundBankWriter w;
    const int curve = w.addData(Bytes(128, 9));
    // The items the test looks at come after a 300-byte unread one and padding, so a wrong step
    // over either would spoil every later value.
    w.addZone(0)
        .raw(50, Bytes(300, 0xEE)) // an unread tag with a long length
        .pad()
        .raw(12, {32}, true) // a 4-byte length form
        .mark()
        .value(16, -25, 2)
        .value(6, -1)
        .value(132, 44100, 3)
        .pointer(18, curve);
    w.addZone(0).value(7, 72);
    const Bytes image = w.image();
    const SndZone z = firstZone(image);
    EXPECT_EQ(z.pan, 32);
    // Written in two bytes, so the reader has to extend the sign from the top one.
    EXPECT_EQ(z.fineTune, -25);
    EXPECT_EQ(z.priority, -1);
    // 44100 is 0xAC44, which as a signed two-byte value would be negative; the third byte keeps it
    // positive.
    EXPECT_EQ(z.rate, 44100u);
    ASSERT_NE(z.volumeCurve, nullptr);
    EXPECT_EQ(z.volumeCurve[0], 9);
    // Key 72 belongs to the second zone and must not leak into the first, which keeps the default
    // 60.
    EXPECT_EQ(z.rootKey, 60);
    // The second zone follows the 0xFE mark.
    SndZone second;
    uint32_t next = 0, after = 0;
    bool more = false;
    const uint32_t sound = 0x14 + image[0x14];
    ASSERT_EQ(SND_readZone(image.data(), uint32_t(image.size()), sound + 4, &second, &next, &more,
                           nullptr),
              0);
    // `more` says another zone follows, and `next` is the image offset to pass in to read it.
    EXPECT_TRUE(more);
    ASSERT_EQ(
        SND_readZone(image.data(), uint32_t(image.size()), next, &second, &after, &more, nullptr),
        0);
    EXPECT_FALSE(more);
    EXPECT_EQ(second.rootKey, 72);
}

// A bank whose sound 0 can be played; the table, move and damage tests share it.
Bytes toneBank() {
    return Tools::buildToneBank(snd_test::sine(441, 22050, 8000, 50), 22050, true);
}

TEST(SndBank, TheTableRegistersReleasesAndRefusesWhenFull) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const Bytes image = toneBank();
    // The slot count comes from the running library's settings, so the loops fill the table
    // whatever its size.
    const int slots = SND_settingsInForce().bankSlots;
    for (int i = 0; i < slots; ++i) {
        int id = -1;
        // Success returns 8 and not 0; the bank's id comes out through the pointer, the lowest
        // free slot first.
        ASSERT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
        EXPECT_EQ(id, i);
    }
    // A full table registers nothing and says so.
    int id = 0;
    EXPECT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), SND_ERR_NO_SLOT);
    // The id is overwritten with the error too, so a caller that checks only the id still sees the
    // failure.
    EXPECT_EQ(id, SND_ERR_NO_SLOT);
    EXPECT_EQ(SND_releaseBank(3), 0);
    // Releasing the same slot twice is an error, as is an id equal to the slot count.
    EXPECT_EQ(SND_releaseBank(3), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_releaseBank(slots), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
    // Slot 3 is the only free one, so the new bank has to land there.
    EXPECT_EQ(id, 3);
    // A playing voice of a released bank stops at once.
    const int handle = SND_playBankSound(3, 0, nullptr);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(SND_isDone(handle), 0);
    // -1 releases every bank; the last line repeats it on an empty table, which still returns 0.
    EXPECT_EQ(SND_releaseBank(-1), 0);
    EXPECT_EQ(SND_isDone(handle), 1);
    for (int i = 0; i < slots; ++i)
        EXPECT_EQ(SND_checkBankId(i), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(SND_releaseBank(-1), 0);
}

TEST(SndBank, AbsentSoundsAndStoppedLibrary) {
    int id = 0;
    const Bytes image = toneBank();
    // No Library exists yet, so the call fails before the bank matters; the object made below
    // starts the library for the rest of the test.
    EXPECT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), SND_ERR_NOT_RUNNING);
    EXPECT_EQ(SND_releaseBank(0), SND_ERR_NOT_RUNNING);
    snd_test::Library lib;
    SoundBankWriter w;
    // Three sounds are declared but only sound 1 gets a zone, so sounds 0 and 2 are absent
    // although their numbers are in range.
    w.setSoundCount(3);
    w.addZone(1).value(160, 8);
    const Bytes sparse = w.image();
    ASSERT_EQ(SND_registerBank(&id, sparse.data(), uint32_t(sparse.size())), 8);
    EXPECT_EQ(SND_playBankSound(id, 0, nullptr), SND_ERR_BAD_HANDLE); // offset 0: absent
    EXPECT_EQ(SND_playBankSound(id, 3, nullptr), SND_ERR_BAD_HANDLE); // out of range
    // Sound 1 does exist in bank `id`, so only the unregistered bank can cause this error.
    EXPECT_EQ(SND_playBankSound(id + 1, 1, nullptr), SND_ERR_BAD_HANDLE);
}

TEST(SndBank, AMovedBankPlaysFromItsNewPlace) {
    snd_test::Library lib;
    ASSERT_EQ(lib.result(), 0);
    const Bytes image = toneBank();
    // Zero-filled, so the comparison below can hold only if the move copied the image here.
    Bytes moved(image.size() + 16, 0);
    int id = -1;
    ASSERT_EQ(SND_registerBank(&id, image.data(), uint32_t(image.size())), 8);
    ASSERT_EQ(SND_moveBank(id, moved.data()), 0);
    uint32_t bytes = 0;
    EXPECT_EQ(SND_bankImage(id, &bytes), moved.data());
    EXPECT_EQ(bytes, uint32_t(image.size()));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), moved.begin()));
    const int h = SND_playBankSound(id, 0, nullptr);
    ASSERT_GE(h, 0);
    const SndMixVoice* m = SND_getMixVoice(SND_resolveHandle(h));
    ASSERT_NE(m, nullptr);
    // A source was made for the voice after the move, from the new image.
    EXPECT_NE(m->source, nullptr);
    EXPECT_EQ(SND_moveBank(id + 1, moved.data()), SND_ERR_BAD_HANDLE);
}

// The offset of the first zone's items in a bank the writer made with one sound.
size_t zoneStart(const Bytes& image) {
    // Reads only the low byte of the offset, so it holds only while the sound lies less than 256
    // bytes past 0x14.
    return 0x14 + image[0x14] + 4;
}

TEST(SndBank, DamagedImagesAreRefusedWithAMessage) {
    const Bytes good = toneBank();
    const char* message = nullptr;
    ASSERT_EQ(SND_checkBank(good.data(), uint32_t(good.size()), &message), 0);
    // Every truncation of the image is refused.
    for (size_t n = 0; n < good.size(); ++n)
        ASSERT_EQ(SND_checkBank(good.data(), uint32_t(n), &message), SND_ERR_BAD_HANDLE) << n;

    struct Case {
        const char* name;
        void (*damage)(Bytes&);
        const char* says;
    };
    // Each row changes bytes in place: the low byte of the declared length, the sound count, the
    // top byte of the first sound's offset, or the items themselves. `says` is a piece of the
    // expected message, so a refusal for another reason fails.
    const Case cases[] = {
        {"declared length past the bytes", [](Bytes& b) { b[12] += 1; }, "shorter than"},
        {"sound count past the table", [](Bytes& b) { b[6] = 200; }, "sound table"},
        {"sound offset outside", [](Bytes& b) { b[0x17] = 0x70; }, "sound lies outside"},
        {"no end mark",
         [](Bytes& b) {
             // Overwrites everything from the first item on, so no end mark is left and the reader
             // has to stop at the end of the bank.
             for (size_t i = zoneStart(b); i < b.size(); ++i)
                 b[i] = 0xFC;
         },
         "past the end"},
        {"item length past the end", [](Bytes& b) { b[zoneStart(b) + 1] = 0xFE; }, "past the end"},
    };
    for (const Case& k : cases) {
        Bytes bad = good;
        k.damage(bad);
        // Cleared for each row, so a message left from the row before cannot pass for a new one.
        message = nullptr;
        EXPECT_EQ(SND_checkBank(bad.data(), uint32_t(bad.size()), &message), SND_ERR_BAD_HANDLE)
            << k.name;
        ASSERT_NE(message, nullptr) << k.name;
        EXPECT_NE(std::string(message).find(k.says), std::string::npos)
            << k.name << ": " << message;
    }

    // Zones whose values point or reach outside the bank.
    struct ZoneCase {
        const char* name;
        void (*build)(SoundBankWriter&);
    };
    // These banks are well formed as items; it is the values that do not fit the data they refer
    // to, so the writer builds them whole.
    const ZoneCase zoneCases[] = {
        {"curve past the end",
         [](SoundBankWriter& w) { w.addZone(0).pointer(18, w.addData(Bytes(8, 1))); }},
        {"curve before the start",
         [](SoundBankWriter& w) { w.addZone(0).pointer(23, w.addData(Bytes(8, 1)), -4000); }},
        {"envelope longer than its data",
         [](SoundBankWriter& w) {
             // Declares 5 where the envelope data holds a single point.
             w.addZone(0).value(9, 5).pointer(25, w.addEnvelope({{1, 127}}));
         }},
        {"sample data past the end",
         [](SoundBankWriter& w) {
             // Declares 1000 samples over three.
             w.addZone(0).value(160, 8).value(133, 1000).offset(136, w.addSamples({1, 2, 3}));
         }},
        {"seven channels", [](SoundBankWriter& w) { w.addZone(0).value(130, 7); }},
        {"loop past the sample",
         [](SoundBankWriter& w) {
             // The loop end is inclusive: three samples have indexes 0 to 2, so an end of 3 is one
             // too far.
             w.addZone(0)
                 .value(160, 8)
                 .value(133, 3)
                 .offset(136, w.addSamples({1, 2, 3}))
                 .value(134, 0)
                 .value(135, 3);
         }},
        {"value longer than 4 bytes", [](SoundBankWriter& w) { w.addZone(0).raw(7, Bytes(5, 1)); }},
    };
    for (const ZoneCase& k : zoneCases) {
        SoundBankWriter w;
        k.build(w);
        const Bytes bad = w.image();
        message = nullptr;
        EXPECT_EQ(SND_checkBank(bad.data(), uint32_t(bad.size()), &message), SND_ERR_BAD_HANDLE)
            << k.name;
        EXPECT_NE(message, nullptr) << k.name;
    }

    // Registration refuses a damaged image and registers nothing.
    snd_test::Library lib;
    Bytes bad = good;
    bad[12] += 1;
    int id = 0;
    EXPECT_EQ(SND_registerBank(&id, bad.data(), uint32_t(bad.size())), SND_ERR_BAD_HANDLE);
    EXPECT_EQ(id, SND_ERR_BAD_HANDLE);
    // Slot 0 is the first a registration would take, and it is still empty.
    EXPECT_EQ(SND_checkBankId(0), SND_ERR_BAD_HANDLE);
}

// Puts eight zero bytes in front, the prefix a tagged header has before its items.
Bytes header(const Bytes& items) {
    Bytes h(8, 0);
    h.insert(h.end(), items.begin(), items.end());
    return h;
}

TEST(SndBank, TaggedHeaders) {
    SndSampleFormat f;
    SndSampleInfo info;
    uint32_t count = 0;
    // No rate: the library's default sample rate.
    Bytes h = header({0x82, 1, 2, 0x85, 2, 0x01, 0x00, 0x14, 3, 1, 2, 3, 0x14, 2, 4, 5, 0xFF});
    ASSERT_EQ(SND_readTaggedHeader(h.data(), uint32_t(h.size()), &f, &info, &count), 0);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.codec, 10);
    // Values are big-endian: 0x01, 0x00 gives 256, where the other order would give 1.
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(info.volume, 127);
    EXPECT_EQ(info.pan, 64);
    EXPECT_EQ(info.length[0], 3u);
    // The second 0x14 item goes to the next slot, so its first byte, 4, is at data[1][0].
    EXPECT_EQ(info.data[1][0], 4);
    h = header({0x84, 2, 0x56, 0x22, 0xA0, 1, 8, 0xFD, 0xFC, 0xFF});
    ASSERT_EQ(SND_readTaggedHeader(h.data(), uint32_t(h.size()), &f, &info, &count), 0);
    // 0x56, 0x22 is 0x5622 = 22050. The 0xFD and 0xFC further on have no length byte, or the
    // header would not reach its end mark.
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.codec, 8);
    h = header({0x84, 3, 0x00, 0xAC, 0x44, 0xFF});
    ASSERT_EQ(SND_readTaggedHeader(h.data(), uint32_t(h.size()), &f, &info, &count), 0);
    // 0x00, 0xAC, 0x44 is 44100; the leading zero keeps the value positive.
    EXPECT_EQ(f.rate, 44100);
    // Damage: no end, a length past the end, a channel count of 9, a prefix cut short.
    for (const Bytes& bad : {header({0x84, 2, 0x56, 0x22}), header({0x14, 9, 1, 0xFF}),
                             header({0x82, 1, 9, 0xFF}), Bytes(5, 0)})
        EXPECT_EQ(SND_readTaggedHeader(bad.data(), uint32_t(bad.size()), &f, &info, &count),
                  SND_ERR_BAD_HANDLE);
}

} // namespace
