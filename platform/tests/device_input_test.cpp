/*
 * Drives the input, keyboard and mouse calls without real hardware. The fixture opens headless
 * window and input ports and adds two scripted pads, and each test then sets keys, buttons,
 * movement or device loss through the script functions and reads the effect back through the
 * public calls. The pads must exist before INPUT_init, which collects the devices. State is kept
 * between reads, so the order of scripted changes and reads matters within a test.
 */
#include "platform/input.h"

#include "platform/exit_list.h"
#include "platform/window.h"
#include "port/input/input_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace device_input_test {

// The headless ports: the system keyboard and mouse, and scripted pads.
class DeviceInput : public ::testing::Test {
  protected:
    void SetUp() override {
        WINDOW_reset();
        port::window::init(true);
        port::input::open(true);
        // The flag makes this pad capable of force feedback; the one added after it is not.
        pad_ = port::input::script::addPad("Scripted rumble pad", true);
        plain_ = port::input::script::addPad("Scripted pad", false);
        ASSERT_TRUE(INPUT_init());
        KEYBOARD_init();
    }
    void TearDown() override {
        INPUT_shutdown();
        KEYBOARD_shutdown();
        MOUSE_shutdown();
        port::input::close();
        port::window::shutdown();
        WINDOW_reset();
        SYS_resetexits();
    }
    // Device indices as returned by the script; -1 until SetUp has run.
    int pad_ = -1;
    int plain_ = -1;
};

TEST_F(DeviceInput, EnumeratesDevicesWithTheirInformation) {
    // The system mouse and keyboard plus the two scripted pads, which makes index 4 the first one
    // out of range below.
    EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 4);
    // The system mouse and keyboard first, in that order: the keyboard is device 1, the first
    // controller that the side choice hands out.
    for (int device : {0, 1}) {
        // INPUT_getstate returns a plain integer that carries an address for this item, and 0 on
        // failure, so the cast is needed before the null check.
        auto system =
            reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->type,
                  device == 0 ? port::input::DEVTYPE_MOUSE : port::input::DEVTYPE_KEYBOARD);
    }
    auto info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(pad_, INPUT_STATE_ABOUT));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->type, port::input::DEVTYPE_GAMEPAD);
    EXPECT_EQ(info->flags, 3u) << "attached and force feedback capable";
    EXPECT_STREQ(info->productName, "Scripted rumble pad");
    EXPECT_EQ(INPUT_getstate(4, INPUT_STATE_ABOUT), 0) << "device out of range";
    EXPECT_EQ(INPUT_getstate(pad_, 42), 0) << "invalid item";
    EXPECT_FALSE(INPUT_isdevice(-1));
}

TEST_F(DeviceInput, AFailedReadReturnsTheLastGoodState) {
    port::input::script::setPadButton(pad_, 3, true);
    auto state = reinterpret_cast<const InputDeviceState*>(INPUT_getstate(pad_, INPUT_STATE_DATA));
    ASSERT_NE(state, nullptr);
    // Buttons start at byte 48 of the state, one byte each, and read 0x80 when down.
    EXPECT_EQ(state->data[48 + 3], 0x80);
    // Lost once: re-acquired and read again, so the new state arrives.
    port::input::script::setPadButton(pad_, 3, false);
    port::input::script::loseDevice(pad_, 1, false);
    state = reinterpret_cast<const InputDeviceState*>(INPUT_getstate(pad_, INPUT_STATE_DATA));
    EXPECT_EQ(state->data[48 + 3], 0);
    // Lost for good: the last good state stays.
    port::input::script::setPadButton(pad_, 3, true);
    // This read makes the pressed button the last good state. Without it, the failed read below
    // would have a released button to fall back on.
    INPUT_getstate(pad_, INPUT_STATE_DATA);
    port::input::script::setPadButton(pad_, 3, false);
    port::input::script::loseDevice(pad_, 5, true);
    state = reinterpret_cast<const InputDeviceState*>(INPUT_getstate(pad_, INPUT_STATE_DATA));
    EXPECT_EQ(state->data[48 + 3], 0x80);
}

TEST_F(DeviceInput, ForceFeedbackGainAndEffectConversions) {
    INPUT_initforcefeedback(pad_);
    INPUT_initforcefeedback(plain_);
    ASSERT_TRUE(INPUT_isforcefeedback(pad_));
    EXPECT_FALSE(INPUT_isforcefeedback(plain_)) << "not capable";
    // The gain is given in percent, limited to 0 to 100, and stored times 100. The last row leaves
    // the device gain at 0, which the rumble check further down relies on.
    const struct {
        int gain;
        int stored;
    } gains[] = {{150, 10000}, {100, 10000}, {50, 5000}, {0, 0}, {-5, 0}};
    for (const auto& g : gains) {
        INPUT_setffgain(pad_, g.gain);
        EXPECT_EQ(INPUT_getffgain(pad_), g.stored) << g.gain;
    }

    InputEffectDesc desc{};
    desc.type = 0;
    const int32_t magnitude = 10000;
    // The parameter block has no type of its own; for this effect type it begins with a 32-bit
    // magnitude.
    std::memcpy(desc.params, &magnitude, sizeof magnitude);
    desc.duration = 2000000;
    desc.gain = 50;
    desc.trigger = -1;
    desc.direction = 90;
    const int slot = INPUT_createeffect(pad_, &desc);
    ASSERT_GE(slot, 0);
    int32_t duration = 0;
    int gain = 0, direction = 0;
    bool playing = true;
    ASSERT_TRUE(INPUT_geteffect(slot, &duration, &gain, &direction, &playing));
    EXPECT_EQ(duration, 1500000) << "capped";
    EXPECT_EQ(gain, 5000);
    // Degrees are stored in hundredths, so 90 becomes 9000.
    EXPECT_EQ(direction, 9000);
    EXPECT_FALSE(playing) << "created effects start unloaded";
    // A duration of -1 stands for an endless effect and must escape the cap that cut 2000000 to
    // 1500000.
    EXPECT_TRUE(INPUT_seteffect(slot, 1, nullptr, -1, 50, -1, 90, nullptr));
    INPUT_geteffect(slot, &duration, nullptr, nullptr, &playing);
    EXPECT_EQ(duration, -1) << "infinite stays infinite";
    EXPECT_TRUE(playing);
    EXPECT_FALSE(INPUT_seteffect(slot, 0, nullptr, -1, 50, -1, 90, nullptr)) << "nothing changed";
    // Full magnitude at half the effect gain, device gain 0 from the table above.
    EXPECT_EQ(port::input::script::lastRumble(pad_).low, 0);
    INPUT_setffgain(pad_, 100);
    INPUT_starteffect(slot);
    // Full magnitude at device gain 100 and effect gain 50 gives half of 65535, rounded down.
    EXPECT_EQ(port::input::script::lastRumble(pad_).low, 32767);
    // The endless duration arrives at the pad as the largest 32-bit time.
    EXPECT_EQ(port::input::script::lastRumble(pad_).ms, 0xFFFFFFFFu);
    INPUT_ffstopall(pad_);
    INPUT_geteffect(slot, nullptr, nullptr, nullptr, &playing);
    EXPECT_FALSE(playing);

    desc.type = 13;
    EXPECT_EQ(INPUT_createeffect(pad_, &desc), -1) << "unknown type";
    desc.type = 0;
    EXPECT_EQ(INPUT_createeffect(plain_, &desc), -1) << "device without force feedback";
    EXPECT_FALSE(INPUT_geteffect(40, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DeviceInput, KeyTranslationFollowsShiftCapsControlAndAlt) {
    // Printable keys give their character. Others put a code in the high byte, often the scan code
    // itself, as 0x3B gives 0x3B00, but not always: Alt with 1 gives 0x7800. Caps lock changes
    // letters only, so 1 and the minus sign stay as they are.
    const struct {
        int scan;
        int modifier; // scan of a held modifier, 0 none, -1 caps lock on
        int expect;
    } cases[] = {
        {0x1E, 0, 'a'},    {0x02, 0, '1'},     {0x0C, 0, '-'},     {0x1E, 42, 'A'},
        {0x02, 42, '!'},   {0x0C, 54, '_'},    {0x1E, -1, 'A'},    {0x02, -1, '1'},
        {0x0C, -1, '-'},   {0x1E, 29, 1},      {0x10, 56, 0x1000}, {0x02, 56, 0x7800},
        {0x3B, 0, 0x3B00}, {0x3B, 42, 0x5400}, {0x52, 0, 0x5200},  {0x53, 0, 0x5300},
        {0x57, 0, 0x8500}, {0x01, 0, 27},      {0x1C, 0, 13},      {0x0E, 0, 8},
        {0x60, 0, 0},
    };
    for (const auto& c : cases) {
        if (c.modifier > 0) port::input::script::setKey(c.modifier, true);
        // Translating scan 58 toggles caps lock, so the same call after the check switches it off
        // again for the next row.
        if (c.modifier < 0) KEYBOARD_keytochar(58);
        EXPECT_EQ(KEYBOARD_keytochar(c.scan), c.expect)
            << "scan " << c.scan << " modifier " << c.modifier;
        if (c.modifier > 0) port::input::script::setKey(c.modifier, false);
        if (c.modifier < 0) KEYBOARD_keytochar(58);
    }
    EXPECT_FALSE(KEYBOARD_capslock());
}

TEST_F(DeviceInput, MouseFromTheCursorAndFromTheDevice) {
    MOUSE_init();
    EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), MOUSE_ACCESS_CURSOR);
    // The three lower limits come first, then the three upper ones.
    MOUSE_setbounds(0, 0, -10, 640, 480, 10);
    WINDOW_updateMouse(100, 50, 1);
    auto m = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_DATA));
    EXPECT_EQ(m->x, 100);
    EXPECT_EQ(m->y, 50);
    EXPECT_EQ(m->buttons[0], 112) << "cursor buttons read 112 when down";

    MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_SHARED);
    // 600 to the right passes 640 from any x of 40 or more, and 80 up passes 0 from any y below
    // 80, so both axes must be clamped.
    port::input::script::moveMouse(600, -80, 0, 2);
    m = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_DATA));
    EXPECT_EQ(m->x, 640) << "relative movement clamped to the bounds";
    EXPECT_EQ(m->y, 0);
    EXPECT_EQ(m->buttons[1], 0x80);
    // This movement is still unread when the device is lost. Had it been applied, x would be 600.
    port::input::script::moveMouse(-40, 30, 0, 0);
    port::input::script::loseDevice(0, 3, true); // the system mouse
    m = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_DATA));
    EXPECT_EQ(m->x, 640) << "a failed read keeps the last position";
    EXPECT_EQ(MOUSE_setstate(42, 0), 0);
}

} // namespace device_input_test
