/*
 * Follows controller input from its packed network form to the commands that drive the match. The
 * first tests fix the byte layout of a record and of a frame of four records, one per machine, and
 * the checks applied to received data. Next come the conversions from a controller entry to the 24
 * values of a pad state. The fixture tests then run the whole path: controllers are assigned to
 * sides, control records are built, a frame is accepted and sampled, and the resulting commands
 * are read back from a recording.
 */
#include "system/input_system.h"

#include "match/aicmd.h"
#include "system/input_hooks.h"
#include "system/settings_database.h"
#include "teamai/team_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace input_system_test {

// Gives each controller its own state, event and stick values, so an entry written to or read from
// the wrong offset shows up. Stick byte b of controller c is 16 * c + b, for instance 115 for the
// last byte of controller 7.
InputPadRecord sampleRecord() {
    InputPadRecord r{};
    // The two parts do not overlap, since the first is below 1 << 26; together they make
    // 0x0A345678.
    r.mouse = 0x2345678 | (2u << 26);
    r.typedChar = 0x4B00;
    r.heading = 0x3A5;
    r.requestSource = 3;
    r.request = 14;
    for (int c = 0; c < kInputControllers; ++c) {
        r.controllers[c].state = INPUTSTATE_PRESENT | (uint32_t(c) << 5) | (0x801u << 12);
        r.controllers[c].events = INPUTEVENT_ANALOGUE | uint32_t(c);
        for (int b = 0; b < 4; ++b)
            r.controllers[c].stick[b] = uint8_t(16 * c + b);
    }
    return r;
}

// Compares the encoded bytes rather than the structs, because struct padding may differ between
// records with equal fields.
bool sameRecord(const InputPadRecord& a, const InputPadRecord& b) {
    uint8_t x[kInputRecordBytes], y[kInputRecordBytes];
    INPUTREC_encode(a, x);
    INPUTREC_encode(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
}

TEST(InputRecord, ByteLayoutIsLittleEndianAtItsOffsets) {
    const InputPadRecord r = sampleRecord();
    uint8_t bytes[kInputRecordBytes];
    INPUTREC_encode(r, bytes);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[3], uint8_t((r.mouse >> 24) & 0xFF));
    EXPECT_EQ(bytes[5], 0x4B); // typed character: key code in bits 8-15
    EXPECT_EQ(bytes[8], 0xA5);
    EXPECT_EQ(bytes[9], 0x03);
    EXPECT_EQ(bytes[10], 3); // request source
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(bytes[12], 14);
    // Controller 7's entry is the last 12 bytes: state word, event word, four stick bytes.
    const uint8_t* e7 = bytes + 14 + 12 * 7;
    EXPECT_EQ(e7[0], uint8_t(INPUTSTATE_PRESENT | (7 << 5)));
    // Buttons 0 and 11 were set as 0x801 << 12, which is 0x801000: the bytes 0x00, 0x10 and 0x80
    // from the lowest up.
    EXPECT_EQ(e7[1], 0x10);
    EXPECT_EQ(e7[2], 0x80);
    EXPECT_EQ(e7[4], 7);
    EXPECT_EQ(e7[6], 0x40);
    EXPECT_EQ(e7[11], 16 * 7 + 3);
    EXPECT_EQ(14 + 12 * 8, kInputRecordBytes);

    InputPadRecord back{};
    INPUTREC_decode(bytes, &back);
    EXPECT_TRUE(sameRecord(r, back));
}

TEST(InputRecord, LanFormCarriesTheHeaderAndFirstFourControllers) {
    const InputPadRecord r = sampleRecord();
    uint8_t full[kInputRecordBytes], lan[kInputRecordLanBytes];
    INPUTREC_encode(r, full);
    INPUTREC_encodeLan(r, lan);
    // 14 header bytes plus four entries of 12 make 62, so the LAN form is a plain prefix of the
    // full one.
    EXPECT_EQ(std::memcmp(full, lan, kInputRecordLanBytes), 0) << "the first 62 bytes";

    InputPadRecord back{};
    // Filled with a non-zero pattern so that zeroed controllers 4-7 prove the decoder cleared
    // them.
    std::memset(&back, 0xCC, sizeof back);
    INPUTREC_decodeLan(lan, &back);
    InputPadRecord expected = r;
    for (int c = kInputLanControllers; c < kInputControllers; ++c)
        expected.controllers[c] = InputControllerEntry{};
    EXPECT_TRUE(sameRecord(expected, back)) << "controllers 4-7 arrive zeroed";
}

TEST(InputRecord, FourRecordsMakeAFrameAndShortDataIsRefused) {
    std::vector<uint8_t> frame(kInputFrameBytes);
    InputPadRecord records[kInputFrameRecords];
    for (int m = 0; m < kInputFrameRecords; ++m) {
        records[m] = sampleRecord();
        // Marks each record with its machine number, so records decoded in the wrong order would
        // not compare equal.
        records[m].requestSource = uint8_t(m);
        INPUTREC_encode(records[m], frame.data() + kInputRecordBytes * m);
    }
    InputPadRecord out[kInputFrameRecords];
    ASSERT_TRUE(INPUTREC_decodeFrame(frame.data(), frame.size(), false, out));
    for (int m = 0; m < kInputFrameRecords; ++m)
        EXPECT_TRUE(sameRecord(records[m], out[m])) << m;

    std::vector<uint8_t> lanFrame(kInputRecordLanBytes * kInputFrameRecords);
    for (int m = 0; m < kInputFrameRecords; ++m)
        INPUTREC_encodeLan(records[m], lanFrame.data() + kInputRecordLanBytes * m);
    ASSERT_TRUE(INPUTREC_decodeFrame(lanFrame.data(), lanFrame.size(), true, out));
    EXPECT_EQ(out[3].requestSource, 3);
    EXPECT_EQ(out[3].controllers[4].state, 0u);

    // A frame one byte short is refused as a whole, and so is a null pointer whatever size comes
    // with it.
    EXPECT_FALSE(INPUTREC_decodeFrame(frame.data(), kInputFrameBytes - 1, false, out));
    EXPECT_FALSE(INPUTREC_decodeFrame(nullptr, kInputFrameBytes, false, out));
}

TEST(InputRecord, ARecordFromAnotherMachineIsCheckedBeforeUse) {
    // Decoding succeeds on such data: out-of-range fields are cut or cleared instead of the frame
    // being refused.
    std::vector<uint8_t> frame(kInputFrameBytes, 0xFF); // every bit set
    InputPadRecord out[kInputFrameRecords];
    ASSERT_TRUE(INPUTREC_decodeFrame(frame.data(), frame.size(), false, out));
    const InputPadRecord& r = out[1];
    EXPECT_EQ(r.mouse >> 30, 0u);
    EXPECT_EQ(r.typedChar, 0xFFFFu);
    // Only the 10 bits of a heading survive.
    EXPECT_EQ(r.heading, 0x3FF);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.request, 0) << "code 63 names no request";
    EXPECT_EQ(r.controllers[5].state >> 24, 0u);
    EXPECT_EQ(r.controllers[5].state & INPUTSTATE_PLUG_MASK, 0u) << "plug event 3 names nothing";

    InputPadRecord clean = sampleRecord();
    // The sample holds only values within the allowed ranges, so the check reports that nothing
    // was wrong.
    EXPECT_TRUE(INPUTREC_sanitize(&clean, false));
}

// One controller entry and machine heading with the pad fields they must produce: four stick
// values, the mode in field 23 and the heading in field 22.
struct PadCase {
    uint32_t state;
    uint32_t events;
    uint8_t stick[4];
    int heading;
    int16_t expect[4]; // left x, left y, right x, right y
    int16_t mode;
    int16_t headingField;
};

TEST(InputConversion, SticksAndHeadingFromATable) {
    // The heading field is the stored heading minus 768, wrapped to the range -511 to 512: 300
    // gives -468, 0 gives 256, and 256 gives 512 rather than -512. In analogue mode a y byte of
    // 255 becomes 127 - 255 = -128. In digital mode the right y byte is not turned, so 126 gives
    // -1, and left wins when left and right are both held.
    const PadCase cases[] = {
        // Analogue: centred at 127, y turned so that up is positive.
        {0, INPUTEVENT_ANALOGUE, {127, 127, 127, 127}, 0, {0, 0, 0, 0}, 4, 256},
        {0, INPUTEVENT_ANALOGUE, {255, 0, 0, 255}, 300, {128, 127, -127, -128}, 4, -468},
        // Digital: directions for the left stick, the right stick's bytes by threshold.
        {INPUTSTATE_LEFT | INPUTSTATE_UP, 0, {0, 0, 127, 127}, 768, {-1, 1, 0, 0}, 3, 0},
        {INPUTSTATE_RIGHT | INPUTSTATE_DOWN, 0, {0, 0, 128, 126}, 512, {1, -1, 1, -1}, 3, -256},
        {INPUTSTATE_LEFT | INPUTSTATE_RIGHT, 0, {0, 0, 255, 0}, 256, {-1, 0, 1, -1}, 3, 512},
    };
    for (const PadCase& c : cases) {
        InputControllerEntry e{c.state, c.events, {c.stick[0], c.stick[1], c.stick[2], c.stick[3]}};
        int16_t f[24];
        INPUTSYS_entryToPadState(e, c.heading, f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f[i], c.expect[i]) << "field " << i << " heading " << c.heading;
        EXPECT_EQ(f[23], c.mode);
        EXPECT_EQ(f[22], c.headingField) << c.heading;
    }
}

TEST(InputConversion, ButtonsGoToTheirFieldsAndStartIsNotPassedOn) {
    InputControllerEntry e{};
    int16_t f[24];
    // Button n sits at bit 12 + n; fields 6-15 take buttons 4, 2, 1, 0, 3, 5, 6, 7, 10, 11 and
    // field 17 button 9.
    const int fieldOfButton[12] = {9, 8, 7, 10, 6, 11, 12, 13, -1, 17, 14, 15};
    for (int b = 0; b < 12; ++b) {
        e.state = 1u << (12 + b);
        INPUTSYS_entryToPadState(e, 0, f);
        // Checks every field from 4 to 21, so a button that also set a second field would fail.
        // The stick fields below and the heading and mode above are left out because they do not
        // depend on buttons.
        for (int i = 4; i < 22; ++i)
            EXPECT_EQ(f[i], i == fieldOfButton[b] ? 1 : 0) << "button " << b << " field " << i;
    }
}

TEST(InputConversion, StoredHeadingFromTheCameraAngle) {
    EXPECT_EQ(INPUTSYS_headingFromRadians(0.0f), 0);
    // A full turn is 1024 steps, so a quarter is 256; minus a quarter is -256, stored as 768.
    EXPECT_EQ(INPUTSYS_headingFromRadians(3.14159265f / 2), 256);  // a quarter turn
    EXPECT_EQ(INPUTSYS_headingFromRadians(-3.14159265f / 2), 768); // wraps into 10 bits
}

// Starts the input system and the command stream from a known state for each test. The frame
// buffer is allocated before the stream is initialised, and TearDown takes things down in the
// reverse order.
class InputSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        SettingsDatabase::Instance().ResetForTests();
        INPUTSYS_reset();
        INPUTSYS_command(INPUTCMD_INIT);
        AI::CONTROL_resetAll();
        AI::AICMD_allocFrameBuffer();
        AI::AICMD_init();
    }
    void TearDown() override {
        // Done for every test, whether or not it started a recording, so none carries over into
        // the next.
        AI::AICMD_stopRecording();
        AI::AICMD_shutdown();
        AI::AICMD_freeFrameBuffer();
        INPUTSYS_command(INPUTCMD_SHUTDOWN);
        INPUTSYS_reset();
    }
    // Packs one record per machine into a frame in machine order. Taking the array by reference
    // makes the compiler insist on exactly one record for each.
    static std::vector<uint8_t> frameWith(const InputPadRecord (&records)[kInputFrameRecords]) {
        std::vector<uint8_t> bytes(kInputFrameBytes);
        for (int m = 0; m < kInputFrameRecords; ++m)
            INPUTREC_encode(records[m], bytes.data() + kInputRecordBytes * m);
        return bytes;
    }
};

// Walks a recording made by the command stream: {code, payload} of each stored command.
std::vector<std::pair<int, std::vector<uint8_t>>> recorded() {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    const uint8_t* p = AI::AICMD_recordingData();
    const int size = AI::AICMD_recordingSize();
    for (int at = 0; at < size;) {
        const int code = p[at];
        // Commands without a payload are stored as the code byte alone. Reading a length for them
        // would take bytes of the next command and throw off the rest of the walk.
        if (AI::AICMD_payloadLength(code) == 0) {
            out.push_back({code, {}});
            at += 1;
            continue;
        }
        // The length is 16 bits with the low byte first, so a 96-byte payload takes 99 bytes with
        // its code and length.
        const int n = p[at + 1] | p[at + 2] << 8;
        out.push_back({code, std::vector<uint8_t>(p + at + 3, p + at + 3 + n)});
        at += 3 + n;
    }
    return out;
}

TEST_F(InputSystem, ControllerStatesBecomeCommandsOfTheirControlSlots) {
    // Machine 0 controller 1 on side 0, machine 2 controller 0 on side 1: control slots 0 and 1.
    ASSERT_EQ(INPUTSYS_assignController(0, 0, 1), 1);
    // Returns 0 although the assignment takes effect, as control slot 1 shows below, so a 0 cannot
    // be read as a refusal.
    ASSERT_EQ(INPUTSYS_assignController(2, 1, 0), 0);
    EXPECT_EQ(INPUTSYS_assignController(2, 0, 0), 0) << "already assigned: nothing changes";
    // Has to come before the control records are built, because building them issues the bind
    // commands counted below.
    AI::AICMD_startRecording();
    EXPECT_EQ(INPUTSYS_buildControlRecords(1), 2);
    ASSERT_NE(INPUTSYS_getPlayerControl(1), nullptr);
    EXPECT_EQ(INPUTSYS_getPlayerControl(1)->machine, 2);
    EXPECT_EQ(INPUTSYS_getPlayerControl(2), nullptr);

    InputPadRecord records[kInputFrameRecords] = {};
    records[0].heading = 0;
    records[0].controllers[1].state = INPUTSTATE_PRESENT | INPUTSTATE_UP | (1u << 12);
    records[2].heading = 300;
    records[2].controllers[0].events = INPUTEVENT_ANALOGUE;
    records[2].controllers[0].stick[0] = 200;
    const std::vector<uint8_t> bytes = frameWith(records);
    // Sampling works on the accepted frame, so the frame must go in first.
    ASSERT_TRUE(INPUTSYS_acceptFrame(bytes.data(), bytes.size(), false));
    INPUTSYS_sampleToCommands();

    const auto commands = recorded();
    // 20 unbinds, 2 binds, then one controller command per filled control slot.
    ASSERT_EQ(commands.size(), 24u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(commands[size_t(i)].first, AI::AICMD_BIND);
    int32_t bind[4];
    // Copied out rather than cast, since a byte buffer gives no promise about type or alignment.
    std::memcpy(bind, commands[21].second.data(), sizeof bind);
    EXPECT_EQ(bind[0], 1);
    EXPECT_EQ(bind[1], 1);
    // A controller command uses its control slot number as the command code.
    EXPECT_EQ(commands[22].first, 0);
    EXPECT_EQ(commands[23].first, 1);
    // Two halves of 24 values of 2 bytes each: 2 * 48 = 96, so the second half starts at byte 48.
    ASSERT_EQ(commands[23].second.size(), 96u);
    // The sampler fills the half that is not current (half 1 of a fresh record), which becomes
    // current when the command executes.
    int16_t slot0[24], slot1[24];
    std::memcpy(slot0, commands[22].second.data() + 48, sizeof slot0);
    std::memcpy(slot1, commands[23].second.data() + 48, sizeof slot1);
    EXPECT_EQ(slot0[1], 1); // up
    EXPECT_EQ(slot0[9], 1); // button 0
    // Machine 0 sent heading 0, which converts to 256; machine 2's heading of 300 gives the -468
    // below.
    EXPECT_EQ(slot0[22], 256);
    EXPECT_EQ(slot1[0], 73); // 200 - 127
    EXPECT_EQ(slot1[23], 4);
    EXPECT_EQ(slot1[22], -468);
}

TEST_F(InputSystem, OfflineFramesCarryOnlyThisMachinesRecord) {
    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, INPUTMODE_MATCH);
    EXPECT_EQ(INPUTSYS_command(INPUTCMD_SAMPLE), 1);
    EXPECT_EQ(INPUTSYS_command(INPUTCMD_FETCH), 1);
    uint8_t frame[kInputFrameBytes];
    // Pre-filled so that the zeros checked below must have been written by the copy and were not
    // there already.
    std::memset(frame, 0xAA, sizeof frame);
    INPUTSYS_command(INPUTCMD_COPY_FRAME, frame, 0);
    // This machine is number 0, so the records of the other three fill the rest of the frame from
    // byte 110 on.
    for (int i = kInputRecordBytes; i < kInputFrameBytes; ++i)
        ASSERT_EQ(frame[i], 0) << i;
    INPUTSYS_command(INPUTCMD_SET_DONE, 0);

    INPUTSYS_command(INPUTCMD_SET_RECORD_MODE, INPUTMODE_OFF);
    EXPECT_EQ(INPUTSYS_command(INPUTCMD_SAMPLE), 0) << "record mode 1 samples nothing";
}

TEST_F(InputSystem, RequestsOfAFrameAndSideQueries) {
    InputPadRecord records[kInputFrameRecords] = {};
    records[2].request = 3; // F2
    records[2].requestSource = 5;
    records[3].request = 1;
    const std::vector<uint8_t> bytes = frameWith(records);
    ASSERT_TRUE(INPUTSYS_acceptFrame(bytes.data(), bytes.size(), false));
    uint8_t triple[3] = {};
    // Machines 2 and 3 both carry a request, and the one reported is machine 2's, with the machine
    // number first and the source second.
    EXPECT_EQ(INPUTSYS_command(INPUTCMD_REQUEST, triple, 0), 3);
    EXPECT_EQ(triple[0], 2);
    EXPECT_EQ(triple[1], 5);
    EXPECT_EQ(INPUTSYS_command(INPUTCMD_REQUEST_MACHINE), 2);

    INPUTSYS_assignController(1, 0, 0);
    INPUTSYS_assignController(1, 0, 2);
    EXPECT_EQ(INPUTSYS_getMachineSide(1), 0);
    EXPECT_EQ(INPUTSYS_getMachineSide(0), INPUT_SIDE_NONE);
    // A machine has a side only while all its assigned controllers agree; one on the other side
    // turns the answer to none.
    INPUTSYS_assignController(1, 1, 3);
    EXPECT_EQ(INPUTSYS_getMachineSide(1), INPUT_SIDE_NONE) << "sides differ";
    INPUTSYS_swapSides();
    INPUTSYS_swapSides();
    EXPECT_EQ(INPUTSYS_getControllerSide(1, 2), 0) << "swapping twice restores";
    EXPECT_EQ(INPUTSYS_getControllerSide(1, 3), 1);
    INPUTSYS_swapSides();
    EXPECT_EQ(INPUTSYS_getControllerSide(1, 2), 1);
    // Arguments out of range read as unassigned or nothing.
    EXPECT_EQ(INPUTSYS_getControllerSide(4, 0), INPUT_SIDE_NONE);
    // Valid machines are 0-3, controllers 0-7 and control slots 0-19, so each call here is just
    // outside one of these ranges.
    EXPECT_EQ(INPUTSYS_getControllerSide(0, 8), INPUT_SIDE_NONE);
    EXPECT_EQ(INPUTSYS_getPlayerControl(20), nullptr);
    EXPECT_EQ(INPUTSYS_assignController(-1, 0, 0), 0);
    EXPECT_EQ(INPUTSYS_assignController(0, 0, 8), 0);
}

// Global so that the hook lambdas can reach it without capturing anything.
std::vector<std::pair<int, int>> gNetCommands;

// A device slot crosses the network only outside a LAN: where it is sent the other machines
// receive it, and on a LAN neither happens (a receive would take the host's next value).
TEST_F(InputSystem, DeviceSlotsAreReceivedOnlyWhereTheyAreSent) {
    const InputSystemHooks saved = INPUTSYS_hooks();
    struct Case {
        bool lan;
        std::vector<std::pair<int, int>> commands;
    };
    const Case cases[] = {
        {false, {{20, 0}, {22, 1}}},
        {true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lan ? "LAN" : "online");
        // Clears the assignments of the previous round; otherwise assigning the same controllers
        // again would change nothing and send nothing.
        INPUTSYS_reset();
        INPUTSYS_command(INPUTCMD_INIT);
        gNetCommands.clear();
        InputSystemHooks& hooks = INPUTSYS_hooks();
        hooks.networkGame = [] { return true; };
        // The unary plus turns both lambdas into plain function pointers; without it the two
        // branches would have different, unrelated types.
        hooks.lanTransport = c.lan ? +[] { return true; } : +[] { return false; };
        // Logs each command and answers 5 to code 22 alone, so a 5 in the device slot below can
        // only have come from a receive.
        hooks.command = [](int code, int value) {
            gNetCommands.push_back({code, value});
            return code == 22 ? 5 : 0;
        };
        INPUTSYS_assignController(0, 0, 0);
        INPUTSYS_assignController(1, 1, 0);
        // Copied before the control records are built, so the comparison covers just the commands
        // sent by the two assignments.
        std::vector<std::pair<int, int>> seen = gNetCommands;
        // The sent value is the local device's slot, whatever it is: only the codes are compared
        // for it.
        if (!seen.empty()) seen[0].second = 0;
        EXPECT_EQ(seen, c.commands);
        INPUTSYS_buildControlRecords(1);
        ASSERT_NE(INPUTSYS_getPlayerControl(1), nullptr);
        // On a LAN nothing was received for the other machine's controller, so its device slot
        // stays at -1.
        EXPECT_EQ(INPUTSYS_getPlayerControl(1)->deviceSlot, c.lan ? -1 : 5);
        INPUTSYS_hooks() = saved;
    }
}

TEST_F(InputSystem, PresenceStatesFollowTheirCycle) {
    INPUTSYS_createPresenceTable();
    // Offline, other machines always count as present; this machine's controllers have no
    // connected device.
    EXPECT_EQ(INPUTSYS_getPresenceState(1, 0), 1);
    EXPECT_EQ(INPUTSYS_getPresenceState(0, 0), 0);
    // An update must not make a controller present when no device is connected for it.
    INPUTSYS_updatePresenceTable();
    EXPECT_EQ(INPUTSYS_getPresenceState(0, 0), 0);
    // All eight controllers of another machine count, although none of them was assigned.
    EXPECT_EQ(INPUTSYS_countPresentControllers(1), 8);
    INPUTSYS_destroyPresenceTable();
    EXPECT_EQ(INPUTSYS_getControllerPresence(), nullptr);
}

} // namespace input_system_test
