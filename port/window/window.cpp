/*
 * Keeps the list of windows and one message queue, and feeds the queue from two sources: SDL
 * events, which translate() turns into classic messages, and calls that post or script input.
 * pump() drains SDL first and then hands the queued messages to each window's procedure; only
 * WM_CREATE and WM_DESTROY skip the queue and are delivered directly. init() decides between SDL
 * and headless work and must come before create(). Functions that take a window mostly check it
 * with exists() first, then act on the SDL window if there is one and otherwise on the record
 * alone.
 */
#include "port/window/window.h"

#include "port/input/input_device.h"
#include "port/input/key_codes.h"

#include "port/window/sdl_api.h"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace port::window {
struct Window {
    SDL_Window* sdl = nullptr;
    // Matches SDL events to this record; stays 0 for a headless window, while SDL numbers its
    // windows from 1.
    uint32_t sdlId = 0;
    WindowProc proc = nullptr;
    std::string title;
    int width = 0, height = 0;
    int x = 0, y = 0;
    bool fullScreen = false;
    // True from the start, so a headless window has the focus without any scripted event.
    bool focused = true;
    bool minimised = false;
    // Headless pointer.
    int mouseX = 0, mouseY = 0;
    // Bit 0 left, bit 1 right, bit 2 middle; injectMouse compares new input with this to find the
    // changes.
    unsigned mouseButtons = 0;
};
} // namespace port::window

namespace port::window_port_detail {
using port::window::Window;

// Decides what create() makes. It is separate from gVideo, which says whether SDL video is
// running: init(true) after init(false) sets this one and leaves SDL up.
bool gHeadless = true;
bool gVideo = false;
std::string gError;
// Owned through pointers, so a Window* handed to callers keeps its address when the vector grows.
std::vector<std::unique_ptr<Window>> gWindows;
// Holds plain pointers, which is why destroy() removes a window's entries before freeing it.
std::deque<std::pair<Window*, WindowMsg>> gQueue;
bool gQuit = false;
bool gCursorShown = true;
bool gScreenSaver = true;
bool gPowerOff = true;
// Caps lock as toggled by the keys that pass through queueKey; capsLockOn() reads it only without
// SDL video.
bool gCapsLock = false;

Window* findSdl(uint32_t id) {
    for (auto& w : gWindows)
        if (w->sdlId == id) return w.get();
    return nullptr;
}

Window* first() {
    return gWindows.empty() ? nullptr : gWindows.front().get();
}

// A null window drops the message, so callers can pass the result of first() unchecked.
void enqueue(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (window) gQueue.push_back({window, WindowMsg{message, wparam, lparam}});
}

// A key as the window messages carry it, followed by its character the way the desktop's
// message translation makes one.
void queueKey(Window* window, int usage, bool down, bool repeat, bool alt, bool shift, bool ctrl) {
    const port::keys::KeyCodes codes = port::keys::fromUsage(usage);
    // A usage without a scan code gives no messages at all.
    if (codes.scan == 0) return;
    // Reported when the key is queued, not when its message is delivered, and not for auto-repeat.
    if (down && !repeat) port::input::keyWentDown(codes.scan);
    // Bit 0 is a repeat count of 1 and bits 16 to 22 take the low seven bits of the scan code; its
    // bit 0x80 becomes the extended flag, bit 24. A scan of 0xC8 pressed once without Alt gives
    // 0x01480001. Bit 29 marks Alt, bit 30 that the key was already down, bit 31 a release, so
    // releasing the same key gives 0xC1480001.
    intptr_t lparam = 1 | (intptr_t(codes.scan & 0x7F) << 16);
    if (codes.scan & 0x80) lparam |= intptr_t(1) << 24;
    if (alt) lparam |= intptr_t(1) << 29;
    if (repeat || !down) lparam |= intptr_t(1) << 30;
    if (!down) lparam |= intptr_t(1) << 31;
    uint32_t message = WM_KEYDOWN;
    if (down)
        message = alt ? uint32_t(WM_SYSKEYDOWN) : uint32_t(WM_KEYDOWN);
    else
        message = alt ? uint32_t(WM_SYSKEYUP) : uint32_t(WM_KEYUP);
    enqueue(window, message, codes.virtualKey, lparam);
    // Toggled on the first press only; a held key would otherwise flip it with each repeat.
    if (down && usage == port::keys::USAGE_CAPSLOCK && !repeat) gCapsLock = !gCapsLock;
    // Only a press without Alt yields a character. Repeats do too, so a held letter keeps typing.
    if (!down || alt) return;
    const int ch = port::keys::typedChar(usage, shift, gCapsLock, ctrl);
    if (ch) enqueue(window, WM_CHAR, uintptr_t(ch), lparam);
}

// Maps the port's button bits to the message bits: 5 (left and middle) becomes 0x11.
uintptr_t mouseKeys(unsigned buttons) {
    return ((buttons & 1) ? MK_LBUTTON : 0) | ((buttons & 2) ? MK_RBUTTON : 0) |
           ((buttons & 4) ? MK_MBUTTON : 0);
}

// SDL orders its mask left, middle, right, while the port uses left, right, middle, so SDL's mask
// 4 for the right button becomes 2.
unsigned sdlButtons(uint32_t state) {
    return ((state & SDL_BUTTON_LMASK) ? 1u : 0u) | ((state & SDL_BUTTON_RMASK) ? 2u : 0u) |
           ((state & SDL_BUTTON_MMASK) ? 4u : 0u);
}

// Packs two 16-bit halves. The cast to uint16_t keeps a negative x from setting the bits of y:
// (-1, 2) becomes 0x0002FFFF, and a reader has to sign-extend each half.
intptr_t point(int x, int y) {
    return intptr_t(uint16_t(x)) | (intptr_t(uint16_t(y)) << 16);
}

// Only updates the record and queues messages; no window procedure runs from here. An event for an
// unknown window is dropped, except that keys go to the first window.
void translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        // The window system asks the application to end: the same as closing its window.
        enqueue(first(), WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT: {
        Window* w = findSdl(e.window.windowID);
        if (!w) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            enqueue(w, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            w->focused = true;
            // The application is activated before its window; on loss of focus the order is
            // reversed.
            enqueue(w, WM_ACTIVATEAPP, 1, 0);
            enqueue(w, WM_ACTIVATE, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w->focused = false;
            enqueue(w, WM_ACTIVATE, 0, 0);
            enqueue(w, WM_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            w->minimised = true;
            // The high word says minimised and the low word 0 says inactive. The focused flag
            // stays as it was, because hasFocus() tests minimised as well.
            enqueue(w, WM_ACTIVATE, uintptr_t(1) << 16, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            w->minimised = false;
            break;
        case SDL_WINDOWEVENT_MOVED:
            w->x = e.window.data1;
            w->y = e.window.data2;
            enqueue(w, WM_MOVE, 0, point(w->x, w->y));
            break;
        // SDL sends this for size changes made by the program as well as by the user.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w->width = e.window.data1;
            w->height = e.window.data2;
            enqueue(w, WM_SIZE, 0, point(w->width, w->height));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            enqueue(w, WM_PAINT, 0, 0);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        Window* w = findSdl(e.key.windowID);
        if (!w) w = first();
        const uint16_t mod = e.key.keysym.mod;
        queueKey(w, int(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.repeat != 0,
                 (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0);
        break;
    }
    case SDL_MOUSEMOTION: {
        Window* w = findSdl(e.motion.windowID);
        if (w)
            enqueue(w, WM_MOUSEMOVE, mouseKeys(sdlButtons(e.motion.state)),
                    point(e.motion.x, e.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        Window* w = findSdl(e.button.windowID);
        if (!w) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The range check also guards the table below, whose entry 0 is only padding because SDL
        // counts buttons from 1.
        if (down && e.button.button >= SDL_BUTTON_LEFT && e.button.button <= SDL_BUTTON_RIGHT) {
            static const int kIndex[4] = {0, 0, 2, 1}; // SDL's left, middle, right
            port::input::mouseButtonWentDown(kIndex[e.button.button]);
        }
        uint32_t message = 0;
        switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            // Only a click count of exactly 2 is a double click; the third click of a quick series
            // is a plain press again.
            message =
                down ? (e.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            message =
                down ? (e.button.clicks == 2 ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            message =
                down ? (e.button.clicks == 2 ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
            break;
        default:
            // Further buttons of a mouse have no message here, so the function is left without
            // queuing.
            return;
        }
        // The event names only the button that changed, so the full set of held buttons is asked
        // of SDL.
        enqueue(w, message, mouseKeys(sdlButtons(SDL_GetMouseState(nullptr, nullptr))),
                point(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        Window* w = findSdl(e.wheel.windowID);
        // The signed amount goes into the high word: one notch towards the user, -1, is -120, or
        // 0xFF88, and gives 0xFF880000.
        if (w) enqueue(w, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(e.wheel.y * 120))) << 16, 0);
        break;
    }
    default:
        break;
    }
}

// SDL has a single switch for both settings. Without video the flags are stored but nothing is
// called.
void applyScreenSaver() {
    if (!gVideo) return;
    if (gScreenSaver && gPowerOff)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace port::window_port_detail

namespace port::window {
using namespace window_port_detail;

bool init(bool headless) {
    gError.clear();
    // Set before anything can fail, so that each early return leaves the port headless.
    gHeadless = true;
    if (headless) return true;
    // SDL that an earlier call brought up is used again, so init() can be repeated without
    // starting it twice.
    if (!gVideo) {
        const char* missing = nullptr;
        if (!sdlLibraryLoad(&missing)) {
            gError = missing;
            return false;
        }
        // The process keeps its own signal handling; a closed window is a message, not a quit.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // The hints have to be set before this, as SDL reads the signal one when its event system
        // starts.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            gError = SDL_GetError();
            return false;
        }
        gVideo = true;
    }
    gHeadless = false;
    return true;
}

// Windows go first, newest to oldest, while SDL is still running, since each receives WM_DESTROY
// and may own an SDL window. The queue and the quit flag are cleared after that, which also covers
// what those handlers post.
void shutdown() {
    while (!gWindows.empty())
        destroy(gWindows.back().get());
    gQueue.clear();
    gQuit = false;
    gCapsLock = false;
    gScreenSaver = gPowerOff = true;
    gCursorShown = true;
    if (gVideo) {
        SDL_EnableScreenSaver();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        gVideo = false;
    }
    gHeadless = true;
}

bool isHeadless() {
    return gHeadless;
}

const char* lastError() {
    return gError.c_str();
}

Window* create(const char* title, int width, int height, unsigned flags, WindowProc proc) {
    auto window = std::make_unique<Window>();
    window->proc = proc;
    window->title = title ? title : "";
    window->width = width;
    window->height = height;
    window->fullScreen = (flags & CREATE_FULLSCREEN) != 0;
    if (!gHeadless) {
        Uint32 sdlFlags = (flags & CREATE_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (window->fullScreen) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // The graphics port renders with OpenGL; a window system without it still gets a window.
        SDL_Window* sdl =
            SDL_CreateWindow(window->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width, height, sdlFlags | SDL_WINDOW_OPENGL);
        if (!sdl)
            sdl = SDL_CreateWindow(window->title.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, width, height, sdlFlags);
        if (!sdl) {
            gError = SDL_GetError();
            return nullptr;
        }
        window->sdl = sdl;
        window->sdlId = SDL_GetWindowID(sdl);
        SDL_GetWindowPosition(sdl, &window->x, &window->y);
    }
    // Taken before the move, which empties the unique_ptr. The window is in the list before
    // WM_CREATE is sent, so its handler can already use functions that check exists(); the
    // handler's result is ignored.
    Window* w = window.get();
    gWindows.push_back(std::move(window));
    if (proc) proc(w, WindowMsg{WM_CREATE, 0, 0});
    return w;
}

// The order matters: the procedure gets WM_DESTROY while the record and the SDL window still
// exist, then the SDL window goes, then the queued messages that point at the record, and last the
// record itself. An unknown or null pointer matches nothing and is ignored.
void destroy(Window* window) {
    for (size_t i = 0; i < gWindows.size(); ++i) {
        if (gWindows[i].get() != window) continue;
        if (window->proc) window->proc(window, WindowMsg{WM_DESTROY, 0, 0});
        if (window->sdl) SDL_DestroyWindow(window->sdl);
        for (auto it = gQueue.begin(); it != gQueue.end();)
            it = it->first == window ? gQueue.erase(it) : it + 1;
        gWindows.erase(gWindows.begin() + long(i));
        return;
    }
}

// Compares addresses without reading through the pointer, so the handle of a destroyed window can
// be asked about; null gives false.
bool exists(const Window* window) {
    for (auto& w : gWindows)
        if (w.get() == window) return true;
    return false;
}

// Reads the record without asking exists(), so the window must be live or null.
void* nativeWindow(const Window* window) {
    return window ? static_cast<void*>(window->sdl) : nullptr;
}

std::string title(const Window* window) {
    if (!exists(window)) return "";
    if (window->sdl) return SDL_GetWindowTitle(window->sdl);
    return window->title;
}

void setMode(Window* window, int width, int height, bool windowed) {
    if (!exists(window)) return;
    window->width = width;
    window->height = height;
    window->fullScreen = !windowed;
    if (window->sdl) {
        // Full screen is left before the size and position are set, because a window that fills
        // the desktop does not take a new size. Going full screen, SDL uses the desktop's size
        // whatever was asked for.
        SDL_SetWindowFullscreen(window->sdl, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_SetWindowSize(window->sdl, width, height);
        if (windowed) SDL_SetWindowPosition(window->sdl, 0, 0);
    }
}

// SDL's answer wins over the record: after setMode to 640x480 full screen on a 1920x1080 desktop,
// this gives 1920x1080. An unknown window gives 0 by 0, and either pointer may be null.
void clientSize(const Window* window, int* width, int* height) {
    int w = 0, h = 0;
    if (exists(window)) {
        w = window->width;
        h = window->height;
        if (window->sdl) SDL_GetWindowSize(window->sdl, &w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
}

void clientOrigin(const Window* window, int* x, int* y) {
    int px = 0, py = 0;
    if (exists(window)) {
        px = window->x;
        py = window->y;
        if (window->sdl) SDL_GetWindowPosition(window->sdl, &px, &py);
    }
    if (x) *x = px;
    if (y) *y = py;
}

void raise(Window* window) {
    if (exists(window) && window->sdl) SDL_RaiseWindow(window->sdl);
}

void restore(Window* window) {
    if (!exists(window)) return;
    // The flag is set here without waiting for SDL's event, so hasFocus() changes at once.
    window->minimised = false;
    if (window->sdl) SDL_RestoreWindow(window->sdl);
}

void minimise(Window* window) {
    if (!exists(window)) return;
    window->minimised = true;
    if (window->sdl) SDL_MinimizeWindow(window->sdl);
}

bool hasFocus(const Window* window) {
    return exists(window) && window->focused && !window->minimised;
}

int pump() {
    // Runs before SDL's events are read, so the presses that translate() reports in this pump come
    // after it.
    port::input::eventsPumped();
    if (gVideo) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            translate(e);
    }
    // Messages posted while delivering are delivered in this pump too, up to a bound so that a
    // handler that keeps posting cannot hold the caller forever.
    int delivered = 0;
    // A message whose window is gone uses up budget but is not counted as delivered; what is left
    // over waits for the next pump.
    for (int budget = 4096; budget > 0 && !gQueue.empty(); --budget) {
        // Copied and removed before the procedure runs, because a handler may post, destroy a
        // window or pump again.
        auto [window, message] = gQueue.front();
        gQueue.pop_front();
        if (!exists(window)) continue;
        if (window->proc) window->proc(window, message);
        ++delivered;
    }
    return delivered;
}

void post(Window* window, const WindowMsg& message) {
    if (exists(window)) gQueue.push_back({window, message});
}

intptr_t defaultProc(Window*, const WindowMsg&) {
    return 0;
}

// Sets a flag only: the code is dropped and no WM_QUIT is queued, so the caller's loop has to ask
// quitPosted().
void postQuit(int) {
    gQuit = true;
}
bool quitPosted() {
    return gQuit;
}
void clearQuit() {
    gQuit = false;
}

void injectKey(Window* window, int usage, bool down) {
    if (!exists(window)) return;
    if (window->sdl) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window->sdlId;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // SDL scancodes are numbered after the USB keyboard usages, so the usage converts
        // directly.
        e.key.keysym.scancode = SDL_Scancode(usage);
        e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(usage));
        SDL_PushEvent(&e);
        return;
    }
    // Without SDL the messages are queued at once. A scripted key carries no modifiers on either
    // path.
    queueKey(window, usage, down, false, false, false, false);
}

void injectMouse(Window* window, int x, int y, unsigned buttons) {
    if (!exists(window)) return;
    const unsigned before = window->mouseButtons;
    window->mouseX = x;
    window->mouseY = y;
    window->mouseButtons = buttons;
    // The move goes first, so the window has the new position before the button messages.
    enqueue(window, WM_MOUSEMOVE, mouseKeys(buttons), point(x, y));
    const uint32_t downs[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    const uint32_t ups[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    for (int b = 0; b < 3; ++b) {
        const unsigned bit = 1u << b;
        // Only buttons that changed give a message: going from 1 to 3 queues a right press and
        // nothing for the left button, which is still held.
        if (((before ^ buttons) & bit) == 0) continue;
        if (buttons & bit) port::input::mouseButtonWentDown(b);
        enqueue(window, (buttons & bit) ? downs[b] : ups[b], mouseKeys(buttons), point(x, y));
    }
}

void injectClose(Window* window) {
    if (!exists(window)) return;
    if (window->sdl) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window->sdlId;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
        return;
    }
    enqueue(window, WM_CLOSE, 0, 0);
}

void injectFocus(Window* window, bool focused) {
    if (!exists(window)) return;
    window->focused = focused;
    if (focused) {
        enqueue(window, WM_ACTIVATEAPP, 1, 0);
        enqueue(window, WM_ACTIVATE, 1, 0);
    } else {
        enqueue(window, WM_ACTIVATE, 0, 0);
        enqueue(window, WM_ACTIVATEAPP, 0, 0);
    }
}

void showCursor(bool show) {
    gCursorShown = show;
    if (gVideo) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool cursorShown() {
    return gCursorShown;
}

void warpMouse(Window* window, int x, int y) {
    if (!exists(window)) return;
    window->mouseX = x;
    window->mouseY = y;
    if (window->sdl) SDL_WarpMouseInWindow(window->sdl, x, y);
}

void getMouse(const Window* window, int* x, int* y, unsigned* buttons) {
    int px = 0, py = 0;
    unsigned b = 0;
    if (exists(window)) {
        px = window->mouseX;
        py = window->mouseY;
        b = window->mouseButtons;
        if (window->sdl) b = sdlButtons(SDL_GetMouseState(&px, &py));
    }
    if (x) *x = px;
    if (y) *y = py;
    if (buttons) *buttons = b;
}

void clipCursor(Window* window, bool clip) {
    if (exists(window) && window->sdl) SDL_SetWindowGrab(window->sdl, clip ? SDL_TRUE : SDL_FALSE);
}

bool screenSaverEnabled() {
    return gScreenSaver;
}
bool powerOffEnabled() {
    return gPowerOff;
}
void setScreenSaverEnabled(bool on) {
    gScreenSaver = on;
    applyScreenSaver();
}
void setPowerOffEnabled(bool on) {
    gPowerOff = on;
    applyScreenSaver();
}

// Takes one to three buttons, the size of the array below. Button ids are the indices, so what SDL
// reports is already the result; the first button answers Return. Closing the box without a choice
// leaves -1.
int showMessageBox(const char* caption, const char* text, const char* const* buttons, int count) {
    if (!gVideo || count <= 0 || count > 3) return -1;
    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < count; ++i) {
        data[i].buttonid = i;
        data[i].text = buttons[i];
        if (i == 0) data[i].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.window = gWindows.empty() ? nullptr : gWindows.front()->sdl;
    box.title = caption;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    return pressed;
}

bool capsLockOn() {
    if (gVideo) return (SDL_GetModState() & KMOD_CAPS) != 0;
    return gCapsLock;
}

} // namespace port::window
