// The application shell: the product's identity, start-up checks with their message boxes, the
// memory budget, the game's main window and its window procedure, display modes and quality
// chosen from the machine's power, focus, cursor, screen saver and the user's save folder.
#pragma once
#include "platform/window.h"

#include <cstdint>

const char* APP_getProductTitle();
const char* APP_getProgramFileName();
int APP_getProductYear();

// False while the game window has lost the focus (the loops then run no ticks and draw nothing).
bool APP_hasFocus();
bool APP_isFocusLost();
void APP_init(int argc, char** argv);
// The core start: main-thread record, processor, memory class 0 with the memory budget, the
// timer and the file system, then the checks of what the ports need (part of APP_init).
void APP_startupChecks();
// The memory budget in bytes chosen by the start-up checks (0 before them).
int APP_getMemoryBudget();
// The command line again (over the settings files), display records and the main window.
void APP_initDisplay(int argc, char** argv);
void APP_initDevices();
// Ends the process through the exit list; false when the shell was never initialised.
bool APP_shutdown();
// The user's save folder: the documents folder joined with the product title.
const char* APP_getUserDirectory();
// True when the game runs on the headless ports (no display, or "HEADLESS" is 1).
bool APP_isHeadless();
// True when the run draws frames: in its window, or headless with "HEADLESS_RENDER" 1.
bool APP_drawsFrames();

// ---- Machine facts and the choices made from them ----
struct AppMachineFacts {
    int physicalMB;
    int cpuMHz;
    int videoMB;
    bool lowEnd;          // the graphics device's low-end flag
    bool highEnd;         // the graphics device's high-end flag
    unsigned offeredRows; // bit n: the device offers resolution row n
};
struct AppResolution {
    int width, height, bitsPerPixel;
};
struct AppDisplayRecord {
    int width, height, bitsPerPixel, a, b;
};
enum : int { APP_RESOLUTION_ROWS = 11 };
const AppResolution& APP_resolution(int row);
// The resolution row of a "%dx%dx%d" text, -1 when none matches.
int APP_findResolution(const char* text);
// The machine as the shell sees it; tests put faked facts in place (null: the real machine).
AppMachineFacts APP_machineFacts();
void APP_setMachineFactsForTests(const AppMachineFacts* facts);
// Budget (bytes) for a machine with this much physical memory; a small machine asks for half-size
// textures and a smaller shape memory.
int APP_memoryBudgetFor(int physicalMB, bool* halfSizeTextures, int* shapeMemoryBytes);
// Stores "OPTIONS/RESOLUTION" and "OPTIONS/DEFAULTRESOLUTION"; returns the row.
int APP_chooseDefaultResolution();
// Stores "OPTIONS/QUALITY" (and "OPTIONS/RESOLUTION" from "RESOLUTION"); returns the quality.
int APP_chooseQualityDefaults();
void APP_chooseDisplayMode(int index);
void APP_applyDisplayMode(int index);
void APP_applyQualityOptions(int index);
const AppDisplayRecord& APP_displayRecord(int index);
const AppDisplayRecord& APP_currentDisplay();
void APP_enterFrontEndDisplay();
void APP_enterGameDisplay();
// Per frame of the match: a requested shut-down, a changed quality.
void APP_frameCheck();
void APP_requestShutdown();

// ---- Window ----
void APP_createWindow();
// The game's window procedure.
intptr_t APP_windowProc(WindowHandle window, const WindowMsg& message);
// Takes the window's waiting messages (main thread only; the focus watch does this every poll).
void APP_pumpMessages();

// ---- Focus and cursor ----
using AppFocusCallback = void (*)(int lost);
void APP_addFocusCallback(AppFocusCallback callback);
void APP_removeFocusCallback(AppFocusCallback callback);
void APP_showCursor(bool show, bool centre);
bool APP_isCursorShown();
// Hides the cursor for play (the match).
void APP_hideCursorForGame();

// ---- Time ----
// The high-resolution counter (the 64-bit monotonic clock) and its units per second.
uint64_t APP_getPerfCounter();
uint64_t APP_getPerfFrequency();

// ---- Messages ----
// Button sets 0-5: abort-retry-ignore, OK, OK-cancel, retry-cancel, yes-no, yes-no-cancel.
// Results: abort 0, retry 1, ignore 2, OK 3, cancel 4, yes 5, no 6. Kind 1 (and a cancel of
// kind 2, a no of kind 4, an abort of kind 3) ends the process. Without a window system the box
// is printed on stderr and takes its default answer.
int APP_messageBox(const char* caption, const char* text, int buttonSet, int kind);
// Built-in texts of the start-up messages (index 0-6), with the product named.
const char* APP_getMessageText(int index, const char* language);

// Shell state back to the start (tests).
void APP_resetForTests();
