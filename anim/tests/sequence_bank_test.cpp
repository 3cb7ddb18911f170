// Sequence banks: a stream written by the tools reads back record by record, the name and cell
// look-ups, the bank list, reloads, and damaged streams refused with a clear error.
#include "anim/bank/bank_stream.h"
#include "anim/bank/sequence.h"
#include "anim/tests/anim_test_support.h"
#include "system/hash_table.h"

#include <cmath>
#include <cstdio>
#include <set>

using namespace anim_test;
using namespace Animation;

namespace {

// Stores the value low byte first at a byte offset. Neither this nor put16 checks bounds, so the
// caller must leave room: four bytes here, two there.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// One bank with a record of every type and a tag of every code.
Tools::BankDesc everyRecordSpec() {
    // The order of the push_back calls fixes the sequence indexes, and the rest of the spec and
    // the tests rely on them: WALK 0, WALK_B 1, BALL 2, CONTACT 3, TIMING 4, GAIT 5, GROUP 6,
    // MEMBERS 7, CAMERA 8. Follow-on indexes, clip indexes, member lists and layout.records all
    // use these numbers, so add a new sequence at the end or renumber them.
    Tools::BankDesc desc;
    desc.columns = 4;
    const uint32_t hello = desc.AddText("hello");
    Tools::BankMotionEntry plain;
    plain.blendTime = 8;
    plain.blendCurve = 1;
    Tools::BankMotionEntry toClip;
    toClip.kind = 1;
    // Index 1 is WALK_B, pushed further down; a follow-on may name a sequence that comes later in
    // the stream. values[0] comes back as the start frame of the follow-on clip.
    toClip.followIndex = 1;
    toClip.exitFrame = 20;
    toClip.values[0] = 5;
    Tools::BankMotionEntry toGroup;
    toGroup.kind = 6;
    // Index 6 is GROUP. For this kind the three values read back as speed, gait phase and
    // direction.
    toGroup.followIndex = 6;
    toGroup.values[0] = 5.0f;
    toGroup.values[1] = 0.25f;
    toGroup.values[2] = 0.5f;
    desc.motions = {plain, toClip, toGroup};

    Tools::BankSequence walk = clip("WALK", 30, 1, 0x11);
    walk.partKeys = {7, 9};
    // Offsets into the bank's motion table, one for each part key. Part 1 has offset 2, so its
    // entry 0 is table entry 2, and its entry 1 would be entry 3, past the three in the table,
    // which gives null.
    walk.partMotionOffsets = {0, 2};
    walk.motionIndex = 2;
    // WALK thus has two motion entries of different kinds: the table's entry 2 through
    // motionIndex, and this one stored with the sequence itself. The test reads both, so mixing
    // them up shows.
    walk.own = toClip;
    walk.chainSet = true;
    // The first two numbers are the next variant and the head of the chain, then come position and
    // facing. WALK is its own head and leads to index 1, where 0xFFFF ends the chain.
    walk.summary = {1, 0, 1.0f, 2.0f, 3.0f, 0.125f};
    for (uint16_t code = 0; code < BankStream::kTagCodes; ++code) {
        Tools::BankTag tag(code, 100 + code);
        // A tag opens with four bytes, its code and value, and the rest is filled with 16-bit
        // words. Each word holds code * 100 plus its place, so a field read from a wrong offset or
        // a wrong tag gives a wrong number. In a 24-byte tag of code 7 the ten words run from 700
        // to 709.
        const uint32_t words = (BankStream::tagBytes(code) - 4) / 2;
        for (uint32_t w = 0; w < words; ++w)
            tag.U16(code * 100 + w);
        // Replaces the first two filler words with the offset of "hello" in the text pool; any
        // other number there would point at the wrong text or outside the pool.
        if (BankStream::tagHasText(code)) put32(tag.fields, 0, hello);
        walk.tags.push_back(tag);
    }
    Tools::BankSegment second;
    second.source = "TURN";
    second.start = 25;
    second.entry = 2;
    second.length = 20;
    second.firstSource = 1;
    second.lastSource = 18;
    second.overlap = 5;
    second.curve = 2;
    second.facingOffset = 0.25f;
    second.rate = 0.5f;
    second.flags = 5;
    walk.segments.push_back(second);
    walk.layers.push_back({"FACE_SMILE", 2, 1, 3, 40, 1.5f});
    // The last two fields are raw 32-bit words: here the bits of 1.0f and 2.0f, in the next marker
    // the plain integer 77. The test compares them as unsigned words, so no conversion may take
    // place on the way.
    walk.markers.push_back({0, 4, 10, 3, 0x3F800000u, 0x40000000u});
    walk.markers.push_back({1, 11, 12, 0, 77, 0});
    desc.sequences.push_back(walk);

    Tools::BankSequence variant = clip("WALK_B", 20, 1);
    variant.chainSet = true;
    variant.summary = {0xFFFF, 0, 4.0f, 0.0f, -4.0f, -0.125f};
    desc.sequences.push_back(variant);

    Tools::BankSequence ball;
    ball.type = 2;
    ball.name = "BALL";
    ball.clipIndex = 0;
    ball.ballEntries.push_back({2, 9, 100.0f, 0.25f, 30.0f, 1.5f, 1});
    ball.ballEntries.push_back({9, 30, 50.0f, -0.25f, 0.0f, 0.0f, 0});
    ball.trackTags.push_back(Tools::BankTag(7, 3).U16(44));
    // The two 32-bit fields follow a 16-bit one, so they start at bytes 6 and 10 of the tag.
    // Neither is aligned to four bytes within it.
    ball.trackTags.push_back(Tools::BankTag(36, 4).U16(45).U32(46).U32(47));
    // Four bytes of code and value and 26 words make 56 bytes, so the last word, 25, is at byte
    // 54, where the test reads it.
    Tools::BankTag scripted(52, 5);
    for (int w = 0; w < 26; ++w)
        scripted.U16(uint32_t(w));
    ball.trackTags.push_back(scripted);
    desc.sequences.push_back(ball);

    Tools::BankSequence contact;
    contact.type = 3;
    contact.name = "CONTACT";
    contact.members = {0, 1};
    desc.sequences.push_back(contact);
    Tools::BankSequence timing;
    timing.type = 4;
    timing.name = "TIMING";
    timing.members = {1, 6}; // 6 is read later: no member
    desc.sequences.push_back(timing);

    Tools::BankSequence gait;
    gait.type = 5;
    gait.name = "GAIT";
    // The second entry gives its own speed key, 6.0. The -1 of the first stands for no key of its
    // own, and loading takes one from the tags of WALK.
    gait.gaitEntries = {{0, 0.1f, -1.0f}, {1, 0.2f, 6.0f}};
    desc.sequences.push_back(gait);

    Tools::BankSequence group;
    group.type = 6;
    group.name = "GROUP";
    group.moveHeader[0] = 11;
    group.moveHeader[2] = 13;
    Tools::BankMoveGroupEntry e;
    e.cycle = 5;
    e.speedCap = 4.0f;
    e.phases[1] = 0.5f;
    group.moveEntries = {e, e};
    desc.sequences.push_back(group);

    Tools::BankSequence members;
    members.type = 7;
    members.name = "MEMBERS";
    // 500 is past the nine sequences. The bank must still load, with a null member in that place.
    members.members = {0, 500};
    desc.sequences.push_back(members);

    Tools::BankSequence camera;
    camera.type = 8;
    camera.name = "CAMERA";
    camera.cameraA = 21;
    camera.cameraB = 22;
    camera.cameraKeys.push_back({3, 4, 5, 1, 1.0f, 2.0f, 3.0f, 4.0f});
    desc.sequences.push_back(camera);
    return desc;
}

using AnimBank = AnimTest;

// Each expected value below repeats a number set in everyRecordSpec or follows from it, so the two
// have to be changed together. The records are read one after another, and a wrong size for one of
// them would spoil those behind it.
TEST_F(AnimBank, WrittenBankReadsBackEveryRecordTypeAndTagLayout) {
    SequenceBank* bank = Load(everyRecordSpec());
    ASSERT_TRUE(bank->IsLoaded()) << BankErrorText(bank->Error());
    EXPECT_EQ(bank->Count(), 9);
    EXPECT_EQ(bank->Number(), 0);
    EXPECT_EQ(BankContext(), &context_);

    const Sequence* walk = bank->FindByName("WALK");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->TypeCode(), 1u);
    EXPECT_EQ(walk->Id(), 0u);
    EXPECT_EQ(walk->Flags(), 0x11u);
    EXPECT_EQ(walk->Column(), 1);
    EXPECT_EQ(walk->GetPartCount(), 2);
    EXPECT_EQ(walk->GetPartKey(1), 9);
    // Asking past the last part gives 0 for the key, while the exit frame of such a part is -1,
    // which keeps it apart from the real 0 of parts 0 and 1.
    EXPECT_EQ(walk->GetPartKey(2), 0);
    EXPECT_EQ(walk->GetPartMotionEntry(1, 0), bank->GetMotionEntry(2));
    EXPECT_EQ(walk->GetPartMotionEntry(1, 1), nullptr);
    EXPECT_EQ(walk->GetPartExitFrame(0), 0.0f);
    EXPECT_EQ(walk->GetPartExitFrame(1), 0.0f);
    EXPECT_EQ(walk->GetPartExitFrame(5), -1.0f);
    // The bank's motion table and the follow-on records of both kinds.
    const MotionEntry* start = walk->GetMotionEntry();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, 6);
    const FollowOnRecord* info = walk->GetMotionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->index, 6);
    EXPECT_FLOAT_EQ(info->Speed(), 5.0f);
    EXPECT_FLOAT_EQ(info->GaitPhase(), 0.25f);
    EXPECT_FLOAT_EQ(info->Direction(), 0.5f);
    EXPECT_EQ(bank->GetMotionEntry(0)->blendTime, 8);
    EXPECT_EQ(bank->GetMotionEntry(0)->blendCurve, 1);
    EXPECT_EQ(bank->GetMotionEntry(3), nullptr);
    EXPECT_EQ(walk->OwnMotionEntry().exitFrame, 20);
    // This comes from the sequence's own kind 1 entry, not from the table entry checked above,
    // which is of kind 6.
    EXPECT_EQ(walk->GetFollowOnClip(), bank->Get(1));
    EXPECT_FLOAT_EQ(walk->GetFollowOnStartFrame(), 5.0f);

    // Every tag code, in stream order, with its fields.
    ASSERT_EQ(walk->TagCount(), BankStream::kTagCodes);
    for (int code = 0; code < BankStream::kTagCodes; ++code) {
        const SequenceTag* tag = walk->Tag(code);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->code, code);
        EXPECT_EQ(tag->value, 100 + code);
        EXPECT_EQ(tag->bytes, BankStream::tagBytes(uint16_t(code)));
        // Byte offset of the tag's last 16-bit word. For 24 bytes it is 22, and (22 - 4) / 2 = 9
        // is the place of the word written there. A tag of four bytes has no fields, gives 2 here
        // and is passed over by the check for last >= 4.
        const int last = tag->bytes - 2;
        if (BankStream::tagHasText(uint16_t(code))) {
            EXPECT_STREQ(walk->TagText(tag), "hello") << code;
        } else if (last >= 4) {
            EXPECT_EQ(tag->U16(4), code * 100) << code;
            EXPECT_EQ(tag->U16(last), code * 100 + (last - 4) / 2) << code;
        }
        // The first offset behind the tag must read as 0, although in the stream another tag or
        // record may follow directly.
        EXPECT_EQ(tag->U16(tag->bytes), 0) << "no read past the tag";
    }
    // WALK carries every tag code, so each look-up has all its possible candidates before it, and
    // the code it returns shows which one it picks.
    const SequenceTag* found = nullptr;
    EXPECT_TRUE(walk->GetContactFrameTag(&found));
    EXPECT_EQ(found->code, 27);
    EXPECT_TRUE(walk->GetContactDirectionTag(&found));
    EXPECT_EQ(found->code, 21);
    EXPECT_TRUE(walk->GetBallDirectionTag(&found));
    EXPECT_EQ(found->code, 20);
    EXPECT_TRUE(walk->GetContactHeightTag(&found));
    EXPECT_EQ(found->code, 42);

    // Segments, layers and markers.
    const ClipSequence* c = static_cast<const ClipSequence*>(walk);
    ASSERT_EQ(c->SegmentCount(), 2);
    const KeySegment& g = c->Segment(1);
    EXPECT_EQ(g.start, 25);
    EXPECT_EQ(g.entry, 2);
    EXPECT_EQ(g.length, 20);
    EXPECT_EQ(g.firstSource, 1);
    EXPECT_EQ(g.lastSource, 18);
    EXPECT_EQ(g.overlap, 5);
    EXPECT_EQ(g.curve, 2);
    EXPECT_EQ(g.flags, 5);
    EXPECT_FLOAT_EQ(g.facingOffset, 0.25f);
    EXPECT_FLOAT_EQ(g.rate, 0.5f);
    // The spec names only the source "TURN"; loading finds the root track under that name with
    // ".root" added.
    EXPECT_EQ(g.rootTrack, library_.Find("TURN.root"));
    EXPECT_EQ(c->Segment(0).source, library_.Find("WALK"));
    ASSERT_EQ(c->LayerCount(), 1);
    EXPECT_EQ(c->Layer(0).group, 2);
    EXPECT_EQ(c->Layer(0).origin, 1);
    EXPECT_EQ(c->Layer(0).first, 3);
    EXPECT_EQ(c->Layer(0).end, 40);
    EXPECT_FLOAT_EQ(c->Layer(0).rate, 1.5f);
    ASSERT_EQ(c->MarkerCount(), 2);
    EXPECT_EQ(c->Marker(0).v3, 3);
    EXPECT_EQ(c->Marker(0).w2, 0x40000000u);
    EXPECT_EQ(c->Marker(1).kind, 1);
    EXPECT_EQ(c->Marker(1).w1, 77u);

    // Summaries and the variant chain.
    Vector3 p;
    walk->GetSummaryPosition(&p);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    EXPECT_FLOAT_EQ(walk->GetSummaryFacing(), 0.125f);
    const Sequence* variant = bank->FindByName("WALK_B");
    // The count is that of the whole chain, whichever of its members is asked, and GetVariant
    // counts from the head. A sequence outside a chain, such as BALL below, counts as one variant
    // and has no variant 1.
    EXPECT_EQ(walk->GetVariantCount(), 2);
    EXPECT_EQ(variant->GetVariantCount(), 2);
    EXPECT_EQ(variant->GetVariant(1), variant);
    EXPECT_EQ(variant->GetVariantChainHead(), walk);
    EXPECT_TRUE(walk->IsVariantChainHead());
    EXPECT_FALSE(variant->IsVariantChainHead());
    // Own facing less that of the other sequence: -0.125 - 0.125 = -0.25.
    EXPECT_FLOAT_EQ(variant->GetSummaryFacingDelta(walk), -0.25f);
    float distance = -1.0f, direction = -1.0f;
    variant->GetSummaryOffsetTo(walk, &distance, &direction);
    // Measured on the ground plane: x differs by 4 - 1 = 3 and z by -4 - 3 = -7, giving 9 + 49.
    // The difference of 2 in y does not count.
    EXPECT_FLOAT_EQ(distance, std::sqrt(9.0f + 49.0f));
    variant->GetSummaryOffsetTo(nullptr, &distance, &direction); // nothing written
    EXPECT_FLOAT_EQ(distance, std::sqrt(9.0f + 49.0f));
    EXPECT_EQ(bank->FindByName("BALL")->GetVariantCount(), 1);
    EXPECT_EQ(bank->FindByName("BALL")->GetVariant(1), nullptr);

    const auto* ball = static_cast<const BallTrackSequence*>(bank->FindByName("BALL"));
    ASSERT_EQ(ball->TypeCode(), 2u);
    // The clip index 0 in the spec has become a link to the WALK object itself.
    EXPECT_EQ(ball->GetLinkedClip(), c);
    ASSERT_EQ(ball->EntryCount(), 2);
    EXPECT_EQ(ball->Entry(0).end, 9);
    EXPECT_FLOAT_EQ(ball->Entry(0).spin, 1.5f);
    EXPECT_TRUE(ball->Entry(0).roll);
    EXPECT_FALSE(ball->Entry(1).roll);
    ASSERT_EQ(ball->TrackTagCount(), 3);
    EXPECT_EQ(ball->TrackTag(1)->U32(10), 47u);
    EXPECT_EQ(ball->TrackTag(2)->U16(54), 25);

    const auto* contact = static_cast<const GroupSequence*>(bank->FindByName("CONTACT"));
    EXPECT_EQ(contact->TypeCode(), 3u);
    EXPECT_EQ(contact->Member(1), variant);
    const auto* timing = static_cast<const GroupSequence*>(bank->FindByName("TIMING"));
    EXPECT_EQ(timing->Member(0), variant);
    EXPECT_EQ(timing->Member(1), nullptr);
    const auto* members = static_cast<const GroupSequence*>(bank->FindByName("MEMBERS"));
    EXPECT_EQ(members->TypeCode(), 7u);
    EXPECT_EQ(members->Member(0), walk);
    EXPECT_EQ(members->Member(1), nullptr);

    const auto* gait = static_cast<const GaitCycleSequence*>(bank->FindByName("GAIT"));
    ASSERT_EQ(gait->EntryCount(), 2);
    // Entries are ordered by speed key once loaded (WALK's key comes from its gait speed tag).
    const int second = gait->Entry(0).clipIndex == 1 ? 0 : 1;
    // The place of WALK_B depends on how its key 6.0 compares with the one worked out for WALK, so
    // the entry is looked for by clip index rather than expected at a fixed place.
    EXPECT_EQ(gait->Entry(second).clipIndex, 1);
    EXPECT_FLOAT_EQ(gait->Entry(second).phaseOffset, 0.2f);
    EXPECT_FLOAT_EQ(gait->Entry(second).speedKey, 6.0f);
    const auto* group = static_cast<const MoveGroupSequence*>(bank->FindByName("GROUP"));
    EXPECT_EQ(group->EntryCount(), 3); // two read and the wrap-around one
    EXPECT_EQ(group->HeaderValue(2), 13u);
    EXPECT_EQ(group->Entry(1).cycleIndex, 5);
    EXPECT_FLOAT_EQ(group->Entry(1).speedCap, 4.0f);
    EXPECT_FLOAT_EQ(group->Entry(1).speeds[2], 9.0f);
    EXPECT_FLOAT_EQ(group->Entry(1).phases[1], 0.5f);
    const auto* camera = static_cast<const CameraTrackSequence*>(bank->FindByName("CAMERA"));
    EXPECT_EQ(camera->ValueB(), 22u);
    ASSERT_EQ(camera->KeyCount(), 1u);
    EXPECT_EQ(camera->Key(0).channel, 5);
    EXPECT_FLOAT_EQ(camera->Key(0).tangentLeaving, 4.0f);
}

TEST_F(AnimBank, FollowOnRecordsTakeTheirStreamBytes) {
    // Kind 1 takes 4 bytes, kind 6 twelve, other kinds none: the table after them reads right.
    Tools::BankDesc desc;
    Tools::BankMotionEntry one, six, other;
    one.kind = 1;
    six.kind = 6;
    other.kind = 3;
    other.blendTime = 17;
    desc.motions = {one, six, other, other};
    desc.sequences.push_back(clip("A", 10));
    Tools::BankLayout layout;
    const std::vector<uint8_t> bytes = Write(desc, &layout);
    // The summaries start where the motion table ends, so the difference is the size of the table:
    // four records of 16 bytes plus 4 and 12 bytes of follow-on data, 80 in all.
    EXPECT_EQ(layout.summaries - layout.motions, 16 + 4 + 16 + 12 + 16 + 16u);
    SequenceBank* bank = LoadBytes(bytes);
    ASSERT_TRUE(bank->IsLoaded());
    // The last record lies behind both sizes of follow-on data, so its 17 comes out right only if
    // each was stepped over exactly. Kind 3 has no such data, and looking up its follow-on gives
    // null.
    EXPECT_EQ(bank->GetMotionEntry(3)->blendTime, 17);
    EXPECT_EQ(bank->At<FollowOnRecord>(bank->GetMotionEntry(2)->followOn), nullptr);
}

// Row 1, column 2 holds five clips with different flags, then a clip of column 3, then a gait
// cycle of column 2; column 7 lies outside the table's four columns.
Tools::BankDesc cellSpec() {
    Tools::BankDesc desc;
    desc.columns = 4;
    // The flags of C0 to C4 in turn. C3 has both bits of C1 and C2, which separates exact from
    // partial matches, and C4 shares no bit with the masks 2 and 6.
    const uint32_t flags[] = {0, 2, 4, 6, 1};
    for (int i = 0; i < 5; ++i)
        desc.sequences.push_back(clip("C" + std::to_string(i), 10, 2, flags[i]));
    desc.sequences.push_back(clip("OTHER_COLUMN", 10, 3, 2));
    Tools::BankSequence gait;
    gait.type = 5;
    gait.name = "GAIT";
    gait.column = 2;
    desc.sequences.push_back(gait);
    return desc;
}

// Collects the names in the order the bank gives them. FindNext takes no arguments and goes on
// from the last FindFirst, so no other search may start on the bank inside the loop.
std::vector<std::string> walkCell(SequenceBank* bank, int row, int column, int32_t mask,
                                  bool exact) {
    std::vector<std::string> names;
    for (const Sequence* s = bank->FindFirst(row, column, mask, exact); s; s = bank->FindNext())
        names.push_back(s->Name());
    return names;
}

TEST_F(AnimBank, FindFirstWalksOneCellUnderTheMask) {
    SequenceBank* bank = Load(cellSpec());
    ASSERT_TRUE(bank->IsLoaded());
    using Names = std::vector<std::string>;
    struct Case {
        int32_t mask;
        bool exact;
        Names expected;
    } cases[] = {
        {-1, true, {"C0", "C1", "C2", "C3", "C4"}}, // -1 takes every flag, exact or not
        {-1, false, {"C0", "C1", "C2", "C3", "C4"}},
        {0, false, {"C0"}},                                           // only flags 0
        {6, true, {"C3"}},                                            // both bits 2 and 4
        {2, false, {"C1", "C3"}},                                     // sharing a bit
        {6, false, {"C1", "C2", "C3"}},                               // sharing any bit
        {8, false, {}},                                               // nothing shares bit 8
        {int32_t(0x80000000), false, {"C0", "C1", "C2", "C3", "C4"}}, // any negative mask
    };
    // With mask 6, the exact search wants flags equal to 6 and finds only C3, while the other
    // finds 2, 4 and 6, that is C1, C2 and C3. Mask 0 shares no bit with anything, yet it finds
    // C0, whose flags equal it. A negative mask switches the test off: 0x80000000 shares no bit
    // with these flags and still finds all five.
    for (const Case& c : cases)
        EXPECT_EQ(walkCell(bank, 1, 2, c.mask, c.exact), c.expected) << c.mask << " " << c.exact;
    // The walk stops at another column and at another type.
    EXPECT_EQ(walkCell(bank, 1, 3, -1, false), Names{"OTHER_COLUMN"});
    // The row is the type code of the record, so row 5 holds the gait cycle although clips use the
    // same column in row 1.
    EXPECT_EQ(walkCell(bank, 5, 2, -1, false), Names{"GAIT"});
    // An empty cell gives nothing, and FindNext afterwards nothing either.
    EXPECT_EQ(bank->FindFirst(1, 1, -1, false), nullptr);
    EXPECT_EQ(bank->FindNext(), nullptr);
}

TEST_F(AnimBank, ColumnOutsideTheTableWalksFromTheFirstSequence) {
    Tools::BankDesc desc;
    desc.columns = 4;
    desc.sequences.push_back(clip("FAR", 10, 7));
    desc.sequences.push_back(clip("FAR_TOO", 10, 7));
    desc.sequences.push_back(clip("NEAR", 10, 1));
    SequenceBank* bank = Load(desc);
    ASSERT_TRUE(bank->IsLoaded());
    // The far clips are found because they come first in the bank, where the walk begins, and
    // NEAR, of another column, ends it. Column -1 is the column of no sequence here and gives an
    // empty walk.
    EXPECT_EQ(walkCell(bank, 1, 7, -1, false), (std::vector<std::string>{"FAR", "FAR_TOO"}));
    EXPECT_TRUE(walkCell(bank, 1, -1, -1, false).empty());
}

// The zero padding makes name order equal to number order for up to four digits, which the tests
// of sorted names rely on. Eight characters and the closing zero fit the buffer well.
std::string nameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "SEQ_%04d", i);
    return name;
}

TEST_F(AnimBank, LargeBanksSearchTheSortedNames) {
    // The two counts lie on either side of the limit: 1024 sequences are searched without the
    // sorted names, 1025 with them. Both ways must give the same answers.
    for (int count : {1024, 1025}) {
        Tools::BankDesc desc;
        // Stored in reverse name order so that the name order matters.
        for (int i = count - 1; i >= 0; --i)
            desc.sequences.push_back(clip(nameOf(i), 10));
        SequenceBank* bank = Load(desc);
        ASSERT_TRUE(bank->IsLoaded()) << BankErrorText(bank->Error());
        EXPECT_EQ(bank->HasSortedNames(), count > 1024);
        for (int i : {0, 1, count / 2, count - 2, count - 1}) {
            const Sequence* s = bank->FindByName(nameOf(i).c_str());
            ASSERT_NE(s, nullptr) << count << " " << i;
            // The names were stored backwards, so with 1025 sequences SEQ_0000 has index 1024 and
            // SEQ_1024 has index 0. The search has to return the sequence's index, not its place
            // in name order.
            EXPECT_EQ(s->Index(), uint32_t(count - 1 - i));
            EXPECT_EQ(bank->FindByName(nameOf(i).c_str()), s) << "found again from the cache";
        }
        EXPECT_EQ(bank->FindByName("ZZZ"), nullptr) << "above every name";
        EXPECT_EQ(bank->FindByName("AAA"), nullptr) << "below every name";
        EXPECT_EQ(bank->FindByName("SEQ_0000x"), nullptr);
        bank->Destroy();
    }
}

TEST_F(AnimBank, NamesWithOneHashAreToldApart) {
    // "Ab" and "BA" have the same 32-bit name hash.
    ASSERT_EQ(System::HASHTABLE::Hash("Ab", 5381), System::HASHTABLE::Hash("BA", 5381));
    // Two sequences take the search for small banks, 1026 the one through the sorted names.
    for (int filler : {0, 1024}) {
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("Ab", 10));
        desc.sequences.push_back(clip("BA", 20));
        for (int i = 0; i < filler; ++i)
            desc.sequences.push_back(clip(nameOf(i), 10));
        SequenceBank* bank = Load(desc);
        ASSERT_TRUE(bank->IsLoaded());
        // By the second round both names have been looked up, so an answer remembered by hash
        // alone would return the wrong one of the pair.
        for (int round = 0; round < 2; ++round) {
            ASSERT_NE(bank->FindByName("Ab"), nullptr);
            EXPECT_EQ(bank->FindByName("Ab")->Index(), 0u) << filler;
            EXPECT_EQ(bank->FindByName("BA")->Index(), 1u) << filler;
        }
        bank->Destroy();
    }
}

TEST_F(AnimBank, BankListResolvesIdsByBankNumber) {
    Tools::BankDesc desc;
    desc.sequences.push_back(clip("A", 10));
    desc.sequences.push_back(clip("B", 10));
    SequenceBank* first = Load(desc);
    SequenceBank* second = Load(desc);
    EXPECT_EQ(first->Number(), 0);
    EXPECT_EQ(second->Number(), 1);
    const Sequence* s = nullptr;
    // The upper 16 bits of an id are the bank number, the lower 16 the index in that bank:
    // 0x00010001 is sequence 1 of bank 1. Index 2 is past that bank's two sequences, so the next
    // look-up fails and also sets the result to null.
    EXPECT_TRUE(SequenceBankList::FindSequence(0x00010001u, &s));
    EXPECT_EQ(s, second->Get(1));
    EXPECT_FALSE(SequenceBankList::FindSequence(0x00010002u, &s));
    EXPECT_EQ(s, nullptr);
    first->Destroy();
    EXPECT_FALSE(SequenceBankList::FindSequence(0x00000001u, &s));
    // Destroying bank 0 must not renumber the others, or ids already handed out would lead to
    // different sequences.
    EXPECT_TRUE(SequenceBankList::FindSequence(0x00010000u, &s));
    EXPECT_STREQ(s->Name(), "A");
    // Numbers are not handed out again; the list holds five banks.
    SequenceBank* third = Load(desc);
    EXPECT_EQ(third->Number(), 2);
    // Live banks are what the limit counts, not numbers. The second, the third and these three
    // make five, with numbers 1 to 5, and the next load is refused although one bank was destroyed
    // before.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Load(desc)->IsLoaded());
    SequenceBank* sixth = Load(desc);
    EXPECT_EQ(sixth->Error(), BANK_LIST_FULL);
    EXPECT_EQ(SequenceBankList::Count(), 5);
}

TEST_F(AnimBank, ReloadNeedsTheSameHeaderSizes) {
    Tools::BankDesc desc;
    desc.sequences.push_back(clip("A", 10, 0, 1));
    SequenceBank* bank = Load(desc);
    ASSERT_TRUE(bank->IsLoaded());
    desc.sequences[0].flags = 2;
    const std::vector<uint8_t> same = Write(desc);
    // Only the flags differ, so the header sizes agree and the reload is accepted. The bank keeps
    // its number, and with it the ids of its sequences.
    EXPECT_EQ(bank->Load(same.data(), same.size(), &context_, true), BANK_OK);
    EXPECT_EQ(bank->Number(), 0);
    EXPECT_EQ(bank->FindByName("A")->Flags(), 2u);
    desc.sequences.push_back(clip("B", 10));
    const std::vector<uint8_t> larger = Write(desc);
    // The sizes have to be compared before anything is replaced, since the old contents must still
    // answer after the refusal.
    EXPECT_EQ(bank->Load(larger.data(), larger.size(), &context_, true), BANK_RELOAD_MISMATCH);
    EXPECT_EQ(bank->Count(), 1) << "the bank keeps what it had";
    EXPECT_EQ(bank->FindByName("A")->Flags(), 2u);
}

TEST_F(AnimBank, EveryTruncationIsRefused) {
    const std::vector<uint8_t> bytes = Write(everyRecordSpec());
    for (size_t size = 0; size < bytes.size(); ++size) {
        // Each prefix gets a buffer of its own length, so a read past the cut leaves the buffer
        // instead of quietly finding the rest of the good stream. Size 0 is included, where data()
        // may be null.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        SequenceBank bank;
        const int error = bank.Load(cut.data(), cut.size(), &context_, false);
        ASSERT_NE(error, BANK_OK) << size;
        EXPECT_FALSE(bank.IsLoaded());
        // A refused bank must not stay in the list. It holds five, so leftovers would soon make
        // later sizes fail for want of room rather than for their damage.
        EXPECT_EQ(SequenceBankList::Count(), 0);
    }
}

TEST_F(AnimBank, DamagedStreamsAreRefusedWithTheirError) {
    Tools::BankDesc desc = everyRecordSpec();
    // The spec is cut down so that the offsets below can be counted by hand: without parts and
    // follow-on data the first tag of WALK starts 40 bytes into its record, and the text tag of
    // code 3 lies 72 bytes further on.
    desc.sequences[0].tags.resize(6); // codes 0-5: the text tags 3-5 among them
    desc.sequences[0].partKeys.clear();
    desc.sequences[0].partMotionOffsets.clear();
    desc.sequences[0].own = Tools::BankMotionEntry();
    Tools::BankLayout layout;
    const std::vector<uint8_t> good = Write(desc, &layout);
    const size_t walk = layout.records[0];
    const size_t firstTag = walk + 40; // no parts, no follow-on record
    const size_t textTag = firstTag + 3 * 24;
    struct Case {
        const char* what;
        // The header words hold the sequence count at byte 4, the column count at 8, the motion
        // count at 12 and the sizes of the name and text pools at 16 and 20. Summaries take 24
        // bytes each, so the summary head case changes that of WALK_B.
        size_t at;
        // Several values are the first one out of range: index 9 with nine sequences, or text
        // offset 6, just behind "hello" and its closing zero. The 'X' replaces the last zero of
        // the name pool; being written as 16 bits, it also clears the first byte of the texts.
        uint32_t value;
        bool word; // 32 bits, else 16
        int error;
    } cases[] = {
        {"sequence count", 4, 0x10000, true, BANK_BAD_COUNT},
        {"sequence count past the end", 4, 5000, true, BANK_BAD_COUNT},
        {"column count past the end", 8, 0x10000000, true, BANK_TRUNCATED},
        {"motion count past the end", 12, 0x01000000, true, BANK_BAD_COUNT},
        {"name pool past the end", 16, 0x7FFFFFF0, true, BANK_TRUNCATED},
        {"text pool past the end", 20, 0xFFFFFFFF, true, BANK_TRUNCATED},
        {"name pool not ended", layout.texts - 1, 'X', false, BANK_BAD_OFFSET},
        {"lookup index", layout.lookup + 4 * 4, 9, true, BANK_BAD_INDEX},
        {"summary next", layout.summaries + 2, 9, false, BANK_BAD_INDEX},
        {"summary head", layout.summaries + 24 + 4, 77, false, BANK_BAD_INDEX},
        {"record type", walk, 9, true, BANK_BAD_TYPE},
        {"name offset", walk + 4, 5000, true, BANK_BAD_OFFSET},
        {"tag code", firstTag, 56, false, BANK_BAD_TAG},
        {"text offset", textTag + 4, 6, true, BANK_BAD_OFFSET},
        {"segment count", layout.records[1] + 40, 0, false, BANK_BAD_COUNT},
        {"camera key count", layout.records[8] + 40, 0x00FFFFFF, true, BANK_BAD_COUNT},
    };
    std::set<std::string> texts;
    for (const Case& c : cases) {
        // Every case starts from the good stream, so the error reported belongs to this one
        // change.
        std::vector<uint8_t> bytes = good;
        if (c.word)
            put32(bytes, c.at, c.value);
        else
            put16(bytes, c.at, uint16_t(c.value));
        SequenceBank bank;
        EXPECT_EQ(bank.Load(bytes.data(), bytes.size(), &context_, false), c.error) << c.what;
        EXPECT_FALSE(bank.IsLoaded()) << c.what;
        texts.insert(BankErrorText(bank.Error()));
    }
    EXPECT_EQ(SequenceBankList::Count(), 0);
    // The cases expect six different error codes, so each of them needs a text of its own to reach
    // this count.
    EXPECT_GE(texts.size(), 6u) << "each error says what is wrong";
    SequenceBank bank;
    // The undamaged stream loads, which shows that the refusals above come from the changes and
    // not from the cut-down spec.
    EXPECT_EQ(bank.Load(good.data(), good.size(), &context_, false), BANK_OK);
}

// The first word of the header is not a mark of the format: a bank with any word there loads.
TEST_F(AnimBank, TheFirstWordIsNotRead) {
    std::vector<uint8_t> bytes = Write(everyRecordSpec());
    for (uint32_t first : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        put32(bytes, 0, first);
        SequenceBank* bank = LoadBytes(bytes);
        ASSERT_EQ(bank->Error(), BANK_OK) << first;
        EXPECT_NE(bank->FindByName("WALK"), nullptr);
        // Frees the place in the list, so the next pass starts as this one did.
        bank->Destroy();
    }
}

// Two sequences of one name: the later answers for both. A name order that is not sorted loads
// too; the bisection then finds what its walk reaches and misses the rest, never reading past
// the table.
TEST_F(AnimBank, RepeatedNamesAndUnsortedNameOrdersLoad) {
    for (int filler : {0, 1024}) {
        Tools::BankDesc desc;
        desc.sequences.push_back(clip("SAME", 10));
        desc.sequences.push_back(clip("SAME", 20));
        for (int i = 0; i < filler; ++i)
            desc.sequences.push_back(clip(nameOf(i), 10));
        SequenceBank* bank = Load(desc);
        ASSERT_EQ(bank->Error(), BANK_OK) << filler;
        const Sequence* same = bank->FindByName("SAME");
        ASSERT_NE(same, nullptr) << filler;
        // Which of the two answers is checked only for the small bank. With 1026 sequences the
        // bisection may meet either, and the test asks only that one is found.
        if (filler == 0) {
            EXPECT_EQ(same->Index(), 1) << "the later of two names answers";
        }
        bank->Destroy();
    }
    Tools::BankDesc desc;
    for (int i = 0; i < 1025; ++i)
        desc.sequences.push_back(clip(nameOf(i), 10));
    Tools::BankLayout layout;
    std::vector<uint8_t> bytes = Write(desc, &layout);
    // Reverse the whole order: the bisection reaches the middle name and misses the ends.
    std::vector<uint8_t> reversed = bytes;
    // The names were stored in rising order, so the right table is 0, 1, 2 and so on. Reversed,
    // place 512 still holds 1024 - 512 = 512, which the bisection meets in the middle. SEQ_0000
    // now sits at the far end, while the search turns to the lower half and misses it.
    for (int i = 0; i < 1025; ++i)
        put32(reversed, layout.nameOrder + 4 * size_t(i), uint32_t(1024 - i));
    SequenceBank* bank = LoadBytes(reversed);
    ASSERT_EQ(bank->Error(), BANK_OK);
    EXPECT_NE(bank->FindByName(nameOf(512).c_str()), nullptr);
    EXPECT_EQ(bank->FindByName(nameOf(0).c_str()), nullptr);
    // '~' sorts behind the letters of the stored names, so the search is driven to the upper end
    // of the table and must stop there.
    EXPECT_EQ(bank->FindByName("~past every name"), nullptr);
    bank->Destroy();
    // Order does not matter for loading, but range does: 1025 is the first index past the
    // sequences 0 to 1024, and a search would follow it out of the bank.
    put32(bytes, layout.nameOrder, 1025);
    EXPECT_EQ(LoadBytes(bytes)->Error(), BANK_BAD_INDEX);
}

} // namespace
