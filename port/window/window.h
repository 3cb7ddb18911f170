// The window port: the game's one main window and its messages. With a display it is an SDL2
// window whose events arrive as the classic window messages (port/window/window_messages.h);
// headless there is no window system, only the window record and the messages that callers
// post or script.
#pragma once
#include "port/window/window_messages.h"

#include <cstdint>
#include <string>

namespace port::window {

struct Window;
// A window procedure: the result of the message.
using WindowProc = intptr_t (*)(Window* window, const WindowMsg& message);

// Starts the window system (SDL video) unless headless; false when it cannot be started (the
// port then stays headless).
bool init(bool headless);
void shutdown();
bool isHeadless();
// The window system's reason for the last failure ("" when none).
const char* lastError();

enum CreateFlags : unsigned {
    CREATE_FULLSCREEN = 1,
    CREATE_HIDDEN = 2,
};
// Creates a window of the given client size; its messages go to proc. Null on failure. A
// WM_CREATE message is delivered before it returns.
Window* create(const char* title, int width, int height, unsigned flags, WindowProc proc);
void destroy(Window* window);
// The window of a handle when it still exists (null otherwise).
bool exists(const Window* window);
// The window system's own window (an SDL_Window) for the other ports; null when headless.
void* nativeWindow(const Window* window);
std::string title(const Window* window);
void setMode(Window* window, int width, int height, bool windowed);
void clientSize(const Window* window, int* width, int* height);
void clientOrigin(const Window* window, int* x, int* y);
void raise(Window* window);
void restore(Window* window);
void minimise(Window* window);
// True while the window has the keyboard focus (headless: as last scripted).
bool hasFocus(const Window* window);

// Takes every waiting event and delivers it as messages to the window procedures; returns the
// number of messages delivered.
int pump();
// Queues a message for the window's next pump (the layer's own messages; scripted input).
void post(Window* window, const WindowMsg& message);
// The default processing of a message (nothing beyond what the port itself does).
intptr_t defaultProc(Window* window, const WindowMsg& message);
// A quit message was posted (PostQuitMessage); cleared by clearQuit.
void postQuit(int code);
bool quitPosted();
void clearQuit();

// Scripted input: each travels the road of a real event of the window system (with a display the
// event is queued with the window system itself).
void injectKey(Window* window, int usage, bool down);
void injectMouse(Window* window, int x, int y, unsigned buttons);
void injectClose(Window* window);
void injectFocus(Window* window, bool focused);

// Cursor.
void showCursor(bool show);
bool cursorShown();
void warpMouse(Window* window, int x, int y);
// Position in client co-ordinates and the buttons (bit 0 left, 1 right, 2 middle).
void getMouse(const Window* window, int* x, int* y, unsigned* buttons);
void clipCursor(Window* window, bool clip);

// Screen saver and display power-off: both on by default; the window system is told to keep
// the screen awake while either is off.
bool screenSaverEnabled();
bool powerOffEnabled();
void setScreenSaverEnabled(bool on);
void setPowerOffEnabled(bool on);

// A message box with the given buttons over the window system: the index of the button
// pressed, or -1 when no box can be shown (no window system).
int showMessageBox(const char* caption, const char* text, const char* const* buttons, int count);

// Keyboard modifiers as the window system sees them.
bool capsLockOn();

} // namespace port::window
