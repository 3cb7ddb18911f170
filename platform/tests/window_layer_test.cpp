/*
 * Drives the window layer without a real display: tests inject or post events, a pump delivers
 * them to layerProc, and the results are read back through the keyboard, mouse and handler
 * functions. Injected events stay queued until the pump, so the place of each pump in a test is
 * part of what it checks. The second fixture covers the single-instance check, with a lock kept in
 * a temporary folder and a child process playing the second instance. Layer state is global, so
 * both fixtures clear it around each test.
 */
#include "platform/window.h"

#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/input.h"
#include "port/input/input_device.h"
#include "port/input/key_codes.h"
#include "port/os/instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace window_layer_test {

// Given to port::window::create as the window's procedure, so whatever a pump delivers reaches the
// layer unchanged. Its return value is the layer's own answer.
intptr_t layerProc(WindowHandle window, const WindowMsg& m) {
    return WINDOW_procedure(window, m);
}

// A headless main window adopted by the layer, with the keyboard layer reading its queue.
class WindowLayer : public ::testing::Test {
  protected:
    // The order matters: old layer state goes first, the input device is open before the keyboard
    // layer starts, and the window must exist before setmainwindow can adopt it.
    void SetUp() override {
        WINDOW_reset();
        port::window::init(true);
        port::input::open(true);
        KEYBOARD_init();
        window_ = port::window::create("Pitchside", 640, 480, 0, &layerProc);
        setmainwindow(window_, nullptr, false);
    }
    // Takes things down from the top: the keyboard layer before the input device under it, then
    // the windows, and the layer's own state once nothing can deliver to it.
    void TearDown() override {
        KEYBOARD_shutdown();
        port::input::close();
        port::window::shutdown();
        WINDOW_reset();
        SYS_resetexits();
    }
    // Posting only queues the message; the pump hands it to the layer, so its effect can be read
    // as soon as this returns. For mouse messages lparam holds x in the low 16 bits and y above
    // them.
    void send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
        port::window::post(window_, WindowMsg{message, wparam, lparam});
        port::window::pump();
    }
    WindowHandle window_ = nullptr;
};

// A key tapped between two samples of the input (down and up in one pump of the window's
// events) reads down until the pump after a read has seen it; a held key reads down while held.
TEST_F(WindowLayer, AKeyTappedBetweenTwoReadsIsSeenByTheNextRead) {
    // The same number indexes the state array and names the key for the input script further down.
    const int escape = 0x01;
    // Each call is a real read and so changes what the next pump does: it marks a tap as seen.
    // Adding or dropping a call here alters the outcome of the later checks.
    auto down = [] {
        return (reinterpret_cast<const uint8_t*>(KEYBOARD_getstate(0))[escape] & 0x80) != 0;
    };
    // Both events come before a single pump, so the key is already up again when the first read
    // happens.
    port::window::injectKey(window_, port::keys::USAGE_ESCAPE, true);
    port::window::injectKey(window_, port::keys::USAGE_ESCAPE, false);
    port::window::pump();
    EXPECT_TRUE(down()) << "the tap is seen by the first read after it";
    EXPECT_TRUE(down()) << "and by every read before the next pump";
    port::window::pump();
    EXPECT_FALSE(down()) << "the pump after a read has seen it lets it go";

    // Tapped while no read is made: it waits for one.
    port::window::injectKey(window_, port::keys::USAGE_ESCAPE, true);
    port::window::injectKey(window_, port::keys::USAGE_ESCAPE, false);
    port::window::pump();
    port::window::pump();
    EXPECT_TRUE(down());
    port::window::pump();
    EXPECT_FALSE(down());

    // Held: down for as long as the state says so.
    port::input::script::setKey(escape, true);
    port::window::pump();
    EXPECT_TRUE(down());
    port::window::pump();
    EXPECT_TRUE(down());
    // No pump follows, so the read shows the scripted release at once; a tap already seen must not
    // keep the key down either.
    port::input::script::setKey(escape, false);
    EXPECT_FALSE(down());

    // A click as quick: the button reads down once, then up.
    auto button = [] {
        // Bit 0 is the left button. The position is not wanted, and null pointers are accepted for
        // it.
        int buttons = 0;
        WINDOW_getMouse(&buttons, nullptr, nullptr);
        return buttons & 1;
    };
    port::window::injectMouse(window_, 100, 100, 1);
    port::window::injectMouse(window_, 100, 100, 0);
    port::window::pump();
    EXPECT_EQ(button(), 1) << "the click is seen by the read after it";
    port::window::pump();
    EXPECT_EQ(button(), 0);
}

TEST_F(WindowLayer, ScriptedKeysReachTheQueueAsCharactersAndKeyCodes) {
    // A is pressed and released, while F1 and Page Up are only pressed; the last two checks depend
    // on that difference.
    port::window::injectKey(window_, port::keys::USAGE_A, true);
    port::window::injectKey(window_, port::keys::USAGE_A, false);
    port::window::injectKey(window_, port::keys::USAGE_F1, true);
    port::window::injectKey(window_, port::keys::USAGE_PAGEUP, true);
    port::window::pump();
    // A queued key holds the character in its low 16 bits and the key code above them: 0x61 and
    // 0x1E give 0x1E0061.
    EXPECT_EQ(WINDOW_peekKey(), 'a' | (0x1E << 16)) << "peek leaves the key";
    EXPECT_EQ(KEYBOARD_getkey(), 'a');
    EXPECT_EQ(KEYBOARD_getkey(), 0x3B00) << "F1 has no character: its key code";
    EXPECT_EQ(KEYBOARD_getkey(), 0x4900);
    // Zero means the queue is empty. The release of A added no entry of its own.
    EXPECT_EQ(KEYBOARD_getkey(), 0);
    EXPECT_TRUE(WINDOW_isKeyDown(0x3B));
    EXPECT_FALSE(WINDOW_isKeyDown(0x1E)) << "released";
}

TEST_F(WindowLayer, AFullQueueLosesItsOldestKey) {
    // The queue holds 32 keys. Pushes 0 to 32 run from 'a' to 'z' and on to 'g', so losing push 0
    // leaves 'b' at the front.
    for (int i = 0; i < 33; ++i)
        WINDOW_pushKey('a' + (i % 26), 0x10);
    EXPECT_EQ(WINDOW_popKey() & 0xFFFF, 'b') << "the first of 33 was dropped";
    // Starts at 1 for the key popped just above; 31 more must follow before the queue answers 0.
    int n = 1;
    while (WINDOW_popKey())
        ++n;
    EXPECT_EQ(n, 32);
}

TEST_F(WindowLayer, ExtendedKeyCodesOfVirtualKeys) {
    // The key code sits in the high byte with a zero low byte. F1 to F10 run from 0x3B to 0x44,
    // but F11 and F12 jump to 0x87 and 0x88. Number pad 9 shares the code of Page Up, and a plain
    // letter gives 0.
    const struct {
        uint32_t vk;
        int code;
    } cases[] = {
        {VK_PRIOR, 0x4900},       {VK_NUMPAD0 + 9, 0x4900}, {VK_NEXT, 0x5100}, {VK_HOME, 0x4700},
        {VK_NUMPAD0 + 5, 0x4C00}, {VK_DELETE, 0x5300},      {VK_F1, 0x3B00},   {VK_F1 + 9, 0x4400},
        {VK_F1 + 10, 0x8700},     {VK_F1 + 11, 0x8800},     {'A', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(WINDOW_extendedKeyCode(c.vk), c.code) << c.vk;
}

int gHandled = 0;
// Returning 1 tells the dispatcher that the message was handled; the value for the sender goes out
// through r.
int countingHandler(WindowHandle, MainWindowRecord*, uint32_t, uintptr_t, intptr_t, intptr_t* r) {
    ++gHandled;
    *r = 77;
    return 1;
}

TEST_F(WindowLayer, HandlerTableInsertsReplacesAndRemoves) {
    EXPECT_EQ(WINDOW_findHandler(0x7777), nullptr);
    WINDOW_setHandler(0x7777, &countingHandler);
    intptr_t result = 0;
    EXPECT_TRUE(WINDOW_dispatch(window_, 0x7777, 0, 0, &result));
    EXPECT_EQ(result, 77);
    WINDOW_setDispatchEnabled(false);
    EXPECT_FALSE(WINDOW_dispatch(window_, 0x7777, 0, 0, &result));
    // Dispatch must be on again before the handler is removed, or the next refusal would prove
    // nothing about the removal.
    WINDOW_setDispatchEnabled(true);
    WINDOW_setHandler(0x7777, nullptr);
    EXPECT_FALSE(WINDOW_dispatch(window_, 0x7777, 0, 0, &result));
    // The default handlers are still found by binary search after the removal.
    EXPECT_NE(WINDOW_findHandler(WM_KEYDOWN), nullptr);
    EXPECT_NE(WINDOW_findHandler(WM_POWERBROADCAST), nullptr);
}

TEST_F(WindowLayer, SuspendRequestRefusedAndSystemCommandsInFullScreen) {
    intptr_t result = 0;
    ASSERT_TRUE(WINDOW_dispatch(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, &result));
    EXPECT_EQ(result, BROADCAST_QUERY_DENY);
    // Windowed, every system command goes to default processing.
    EXPECT_FALSE(WINDOW_dispatch(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0, &result));
    // Only the record's flag changes and no display mode is switched, since the handler decides by
    // this flag.
    getmainwindowrecord()->fullScreen = 1;
    EXPECT_TRUE(WINDOW_dispatch(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0, &result));
    // Windows uses the low four bits of a system command itself, so the command must still be
    // recognised with the 2 added.
    EXPECT_TRUE(WINDOW_dispatch(window_, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0, &result));
    EXPECT_FALSE(WINDOW_dispatch(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0, &result));
}

TEST_F(WindowLayer, ScreenSaverIsKeptAwayAndPutBack) {
    port::window::setScreenSaverEnabled(true);
    // The two settings start out different, so restoring has to bring back each one and cannot
    // simply switch both on.
    port::window::setPowerOffEnabled(false); // as the user had it
    WINDOW_suspendScreenSaver(0);
    EXPECT_FALSE(port::window::screenSaverEnabled());
    EXPECT_FALSE(port::window::powerOffEnabled());
    port::window::setScreenSaverEnabled(true); // the user switches it on while we run
    // Suspending again must switch the saver off once more, even though it is already suspended.
    WINDOW_suspendScreenSaver(0);
    EXPECT_FALSE(port::window::screenSaverEnabled());
    WINDOW_restoreScreenSaver();
    EXPECT_TRUE(port::window::screenSaverEnabled());
    EXPECT_FALSE(port::window::powerOffEnabled()) << "the settings found first come back";
}

TEST_F(WindowLayer, MouseIsClampedToItsLimits) {
    WINDOW_setMouseLimits(10, 20, 300, 200);
    // The position (500, 5) breaks the upper limit of x and the lower limit of y, giving (300,
    // 20). The middle button arrives as MK_MBUTTON, 0x10, but is reported as 4.
    send(WM_MOUSEMOVE, MK_LBUTTON | MK_MBUTTON, intptr_t(500) | (intptr_t(5) << 16));
    int buttons = 0, x = 0, y = 0;
    WINDOW_getMouse(&buttons, &x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(buttons, 1 | 4);
    WINDOW_resetMouseLimits();
    WINDOW_updateMouse(500, 5, 0);
    WINDOW_getMouse(&buttons, &x, &y);
    EXPECT_EQ(x, 500) << "a limit of 0 does not clamp";
}

TEST_F(WindowLayer, AClippedPointerStaysOnItsOnePixelUntilReleased) {
    struct Case {
        int x, y, pixelX, pixelY;
    };
    // The pointer rests one pixel left of and above the given point, but never below 0: (100, 50)
    // gives (99, 49), and both (1, 1) and (0, 0) give (0, 0).
    for (const Case& c : {Case{100, 50, 99, 49}, Case{1, 1, 0, 0}, Case{0, 0, 0, 0}}) {
        WINDOW_clipCursorToPoint(c.x, c.y);
        send(WM_MOUSEMOVE, 0, intptr_t(400) | (intptr_t(300) << 16));
        // Starting at -1 keeps an unwritten result from passing for the expected 0.
        int buttons = 0, x = -1, y = -1;
        WINDOW_getMouse(&buttons, &x, &y);
        EXPECT_EQ(x, c.pixelX) << c.x;
        EXPECT_EQ(y, c.pixelY) << c.y;
        EXPECT_TRUE(WINDOW_cursorClipped());
    }
    WINDOW_releaseCursorClip();
    EXPECT_FALSE(WINDOW_cursorClipped());
    send(WM_MOUSEMOVE, 0, intptr_t(400) | (intptr_t(300) << 16));
    int buttons = 0, x = 0, y = 0;
    WINDOW_getMouse(&buttons, &x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
}

TEST_F(WindowLayer, CloseRequestPostsAQuit) {
    // Cleared first so the flag can only come from this close request, and again at the end so no
    // later test finds it.
    port::window::clearQuit();
    port::window::injectClose(window_);
    port::window::pump();
    EXPECT_TRUE(port::window::quitPosted());
    port::window::clearQuit();
}

class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a literal.
        char pattern[] = "/tmp/pitchside_instance_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("PITCHSIDE_CONFIG_DIR", folder_.c_str(), 1);
        SYS_resetexits();
    }
    // The lock is released before its file is deleted, and the file goes before the folder because
    // rmdir removes only an empty one.
    void TearDown() override {
        port::releaseInstanceLock();
        unsetenv("PITCHSIDE_CONFIG_DIR");
        std::remove((folder_ + "/Pitchside.lock").c_str());
        rmdir(folder_.c_str());
        SYS_resetexits();
    }
    std::string folder_;
};

TEST_F(SingleInstance, ASecondInstanceFindsTheFirstAndEndsThroughTheExitList) {
    EXPECT_FALSE(checksingleinstance("Pitchside", true)) << "the first instance runs on";
    EXPECT_FALSE(checksingleinstance("Pitchside", true)) << "asking again in it changes nothing";
    // A second process finds the lock and ends through the exit list. The death test's child
    // starts as a copy of this one: it first forgets the handle it inherited (closing it leaves
    // the lock with the first process), so it asks as a fresh process would.
    SYS_addexit([] {
        std::fputs("exit list ran\n", stderr);
        std::fflush(stderr);
    });
    // The child sends console output to standard error, the stream a death test matches. Exit code
    // 9 appears only if the check returns, so it cannot pass for the expected exit. The pattern
    // also fixes the order: the message first, then the exit list.
    EXPECT_EXIT(
        {
            PRINT_registerdevice(PRINT_DEVICE_CONSOLE, "console",
                                 [](int, const char* text) { std::fputs(text, stderr); });
            port::releaseInstanceLock();
            checksingleinstance("Pitchside", true);
            std::_Exit(9);
        },
        ::testing::ExitedWithCode(SYS_EXITCODE_FATAL),
        "Pitchside is already running\n(.|\n)*exit list ran");
}

} // namespace window_layer_test
