#include "flow/app_shell.h"

#include "audio/audio.h"

#include "system/game_allocator.h"
#include "system/memory_log.h"

#include "flow/debug_trace.h"
#include "flow/front_end.h"
#include "flow/game_loop.h"
#include "flow/loop_clock.h"
#include "gfx/render/render_layer.h"
#include "gfx/qvgl_frame.h"
#include "match/event_bus.h"
#include "net/comm.h"
#include "platform/cpu.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "platform/file_device.h"
#include "platform/input.h"
#include "platform/mem/mem.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "port/input/input_device.h"
#include "port/os/clock.h"
#include "port/os/file_lookup.h"
#include "port/os/memory_status.h"
#include "port/os/process.h"
#include "port/window/system_checks.h"
#include "scene/match_scene_services.h"
#include "scene/render_system.h"
#include "scene/sgr/sgr.h"
#include "scene/transitions/transitions.h"
#include "sound/snd/snd_output.h"
#include "system/controller_config.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace app_shell_detail {

constexpr const char* kProductTitle = "Pitchside";
constexpr const char* kProgramFileName = "pitchside";
constexpr int kProductYear = 2005;

bool gInitialised = false;
bool gHeadless = false;
bool gShutdownRequested = false;
bool gForward = false; // the window was adopted by the window layer
bool gFocusLost = false;
bool gCursorShown = true;
int gGameDisplays = 0;
int gLastQuality = -1;
std::string gUserDirectory;
int gMemoryBudget = 0;
std::thread::id gMainThread;
WindowHandle gWindow = nullptr;

bool gFactsFaked = false;
AppMachineFacts gFakedFacts{};

AppFocusCallback gFocusCallbacks[32] = {};

// The 4:3 rows, then the widescreen row a machine that carries it starts in.
const AppResolution kResolutions[APP_RESOLUTION_ROWS] = {
    {640, 480, 16},   {800, 600, 16},   {1024, 768, 16}, {1280, 1024, 16},
    {1600, 1200, 16}, {640, 480, 32},   {800, 600, 32},  {1024, 768, 32},
    {1280, 1024, 32}, {1600, 1200, 32}, {1280, 720, 32},
};
constexpr int kWidescreenRow = 10;

// Display records: 0 the front end, 1 the match, 2 the desktop.
AppDisplayRecord gDisplays[3];
AppDisplayRecord gCurrentDisplay{};

void startDisplayRecords() {
    // The window opens 16:9, the shape of today's displays and of the match's widescreen picture;
    // the menus and the match keep its size unless another resolution is chosen.
    gDisplays[0] = {1280, 720, 32, 2, 1};
    gDisplays[1] = {1280, 720, 32, 2, 1};
    gDisplays[2] = {800, 600, 32, 2, 1};
    const char* resolution = SettingsDatabase::Instance().GetString("RESOLUTION");
    int w = 0, h = 0, bpp = 0;
    if (resolution && std::sscanf(resolution, "%dx%dx%d", &w, &h, &bpp) == 3 && w > 0 && h > 0)
        gDisplays[1] = {w, h, bpp, 2, 1};
}

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

// A headless run that draws no frame and keeps neither its sound nor a trace of it is heard by
// nobody: it runs silent, as "AUDIO" 0 runs. The match is the same either way (it draws nothing
// from the sound), and the mixer, the streams and the speech behind them would cost it a tenth of
// its time.
bool nobodyHearsTheRun() {
    if (!gHeadless || settings().GetInt("HEADLESS_RENDER") == 1) return false;
    for (const char* key :
         {"SOUND_WAV_FILE", "SOUND_TRACE_FILE", "COMMENTARY_TRACE_FILE", "CROWD_TRACE_FILE"}) {
        const char* file = settings().GetStringDefault(key, "");
        if (file && *file) return false;
    }
    return true;
}

// "HEADLESS_RENDER_SIZE" as WxH, each from 16 to 4096; anything else is reported and the size
// stays as it was.
void applyHeadlessRenderSize(float* width, float* height) {
    if (!settings().Exists("HEADLESS_RENDER_SIZE")) return;
    const char* text = settings().GetString("HEADLESS_RENDER_SIZE");
    int w = 0, h = 0;
    char extra = 0;
    if (!text || std::sscanf(text, "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 ||
        w > 4096 || h > 4096) {
        PRINT_printf("APP - HEADLESS_RENDER_SIZE \"%s\" is not WxH (16 to 4096 each): the frames "
                     "are drawn at %dx%d\n",
                     text ? text : "", int(*width), int(*height));
        return;
    }
    *width = float(w);
    *height = float(h);
}

// The file system takes its blocks from the memory classes.
void* fileSystemAllocate(const char* name, size_t size, int memtype) {
    return MEM_alloc(name, int(size), MemType(memtype));
}
void fileSystemFree(void* block) {
    MEM_free(block);
}

void callFocusCallbacks(int lost) {
    for (AppFocusCallback callback : gFocusCallbacks)
        if (callback) callback(lost);
}

void onFocusChange(int lost) {
    if (!gWindow) return;
    if (lost) {
        port::window::minimise(gWindow);
        port::window::clipCursor(gWindow, false);
    } else {
        port::window::restore(gWindow);
        port::window::raise(gWindow);
        APP_showCursor(gCursorShown, true);
    }
}

void focusLost() {
    if (gFocusLost) return;
    callFocusCallbacks(1);
    gFocusLost = true;
    PRINT_channel(PRINT_CHANNEL_SYSTEM, "FOCUS LOST..\n");
}

void focusRegained() {
    if (!gFocusLost) return;
    callFocusCallbacks(0);
    gFocusLost = false;
    APP_showCursor(gCursorShown, true);
    // Back in a running match the in-match menu opens.
    if (!FE_isActive()) MatchEventBus::Fire(MatchEventBus::EV_MENU_OPENED, nullptr);
    PRINT_channel(PRINT_CHANNEL_SYSTEM, "FOCUS GAINED..\n");
}

// Runs at every poll of the periodic tasks: takes the window's messages on the main thread and
// follows the focus. It never waits for a message, so the loops keep running while the game is
// in the background (they only run no ticks).
int focusWatch(int, int) {
    if (std::this_thread::get_id() != gMainThread) return 0;
    APP_pumpMessages();
    static CachedIntSetting noLossFocus("NOLOSSFOCUS");
    if (noLossFocus.Get() != 0 || gHeadless || !gWindow) return 0;
    if (!port::window::hasFocus(gWindow))
        focusLost();
    else
        focusRegained();
    return 0;
}

// Runs from the exit list when the process ends.
void shellExit() {
    SettingsDatabase::Instance().Shutdown();
    gFocusLost = true;
    if (gWindow) port::window::clipCursor(gWindow, false);
    WINDOW_restoreScreenSaver();
    port::input::close();
    port::window::shutdown();
    gWindow = nullptr;
}

bool ends(int kind, int result) {
    return kind == 1 || (kind == 2 && result == 4) || (kind == 4 && result == 6) ||
           (kind == 3 && result == 0);
}

struct ButtonSet {
    const char* names[3];
    int results[3];
    int count;
};
const ButtonSet kButtonSets[6] = {
    {{"Abort", "Retry", "Ignore"}, {0, 1, 2}, 3}, {{"OK", nullptr, nullptr}, {3, 0, 0}, 1},
    {{"OK", "Cancel", nullptr}, {3, 4, 0}, 2},    {{"Retry", "Cancel", nullptr}, {1, 4, 0}, 2},
    {{"Yes", "No", nullptr}, {5, 6, 0}, 2},       {{"Yes", "No", "Cancel"}, {5, 6, 4}, 3},
};

bool machineHasDisplay() {
    return settings().GetInt("HEADLESS") != 1 && port::displayAvailable();
}

// The 100 Hz count of a frame-stepped run's own time, for what a headless run must time by the
// game rather than by the machine.
uint32_t steppedTimerTicks() {
    return uint32_t(LoopClock::RawNow() / (LoopClock::Frequency() / 100));
}
uint32_t steppedTimerRate() {
    return 100;
}
const TransitionClock kSteppedTransitionClock = {&steppedTimerTicks, &steppedTimerRate};

// The menus read the pointer as a fraction of this size: it must be the window's own, or a
// pointer over a 1280x720 window read as over the 640x480 default lands far from the cursor.
void pointerAreaFromWindow() {
    int width = 0, height = 0;
    if (gWindow && !gHeadless) port::window::clientSize(gWindow, &width, &height);
    if (width > 0 && height > 0) CONFIG_setDisplaySize(width, height);
}

} // namespace app_shell_detail

// ---- Identity --------------------------------------------------------------------------------

const char* APP_getProductTitle() {
    return app_shell_detail::kProductTitle;
}
const char* APP_getProgramFileName() {
    return app_shell_detail::kProgramFileName;
}
int APP_getProductYear() {
    return app_shell_detail::kProductYear;
}

bool APP_hasFocus() {
    return !app_shell_detail::gFocusLost;
}

bool APP_isFocusLost() {
    return app_shell_detail::gFocusLost;
}

bool APP_isHeadless() {
    return app_shell_detail::gHeadless;
}

bool APP_drawsFrames() {
    return !app_shell_detail::gHeadless ||
           app_shell_detail::settings().GetInt("HEADLESS_RENDER") == 1;
}

// ---- Start-up --------------------------------------------------------------------------------

void APP_init(int argc, char** argv) {
    using namespace app_shell_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.LoadRegistry("Software\\QVWORKS\\Pitchside", nullptr);
    db.LoadArgs(argc, argv, nullptr);
    gUserDirectory.clear();
    // A headless run has no window to share with a running game, so test and soak runs go on
    // beside it.
    if (machineHasDisplay()) checksingleinstance(kProductTitle, true);
    APP_startupChecks();
    DATAPATH_setProgramFolder(port::programFolder().c_str());
    DATAPATH_setUserFolder(APP_getUserDirectory());
    DATAPATH_init();
    DEBUG_trace();
}

void APP_startupChecks() {
    using namespace app_shell_detail;
    startDisplayRecords();
    SYS_initmainthread();
    gMainThread = std::this_thread::get_id();
    SYS_detectcpu();
    bool halfSize = false;
    int shapeMemory = 0;
    gMemoryBudget = APP_memoryBudgetFor(APP_machineFacts().physicalMB, &halfSize, &shapeMemory);
    if (halfSize) settings().SetInt("HALFSIZE_TEXTURES", 1);
    SGSM_setShapeMemorySize(size_t(shapeMemory));
    // A second start in one process (tests) keeps the class it already has.
    // The game memory: class 0 over the budget and the game allocator; then its log.
    if (!System::TufaMemory::Start(size_t(gMemoryBudget)))
        SYS_error("APP_startupChecks - UNABLE TO ALLOCATE %d BYTES OF MEMORY\n", gMemoryBudget);
    MEMLOG_init(size_t(gMemoryBudget), nullptr, size_t(gMemoryBudget), 0);
    TIMER_init(0);
    if (!FILESYS_initialised()) {
        FILESYS_setallocator(&fileSystemAllocate, &fileSystemFree);
        FILESYS_start(0, 0, 0);
    }
    // The memory classes outlive the exit list: the file system's exit still frees into them.
    SYS_removeexit(&MEM_shutdown);
    gFocusLost = false;
    WINDOW_setSystemKeyCallback(1, nullptr);
    // What the window, graphics and sound ports need, checked only when there is a display to
    // use; a headless run needs none of it.
    if (!machineHasDisplay()) return;
    std::string why;
    if (!port::checks::videoAvailable(&why)) {
        PRINT_printf("APP_startupChecks - no window system: %s\n", why.c_str());
        APP_messageBox(nullptr, APP_getMessageText(2, nullptr), 1, 1);
        return;
    }
    if (!port::checks::openGLAvailable(&why)) {
        PRINT_printf("APP_startupChecks - no OpenGL: %s\n", why.c_str());
        APP_messageBox(nullptr, APP_getMessageText(6, nullptr), 1, 1);
    }
}

int APP_getMemoryBudget() {
    return app_shell_detail::gMemoryBudget;
}

int APP_memoryBudgetFor(int physicalMB, bool* halfSizeTextures, int* shapeMemoryBytes) {
    // 41 MiB, plus 34 MiB on a machine with more than 70 MB of physical memory (10 MiB and
    // half-size textures on a smaller one).
    const bool large = physicalMB > 70;
    if (halfSizeTextures) *halfSizeTextures = !large;
    if (shapeMemoryBytes) *shapeMemoryBytes = large ? 0x1200000 : 0x600000;
    return 0x2900000 + (large ? 0x2200000 : 0xA00000);
}

void APP_initDisplay(int argc, char** argv) {
    using namespace app_shell_detail;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.LoadArgs(argc, argv, nullptr);
    startDisplayRecords();
    // With no window system, or when asked, the game runs on the headless ports; time then
    // advances by whole frames as fast as the machine allows.
    gHeadless = !machineHasDisplay();
    if (!port::window::init(gHeadless)) {
        PRINT_printf("APP_initDisplay - no window system: %s\n", port::window::lastError());
        APP_messageBox(nullptr, APP_getMessageText(2, nullptr), 1, 1);
        gHeadless = true;
        port::window::init(true);
    }
    // "HEADLESS_REAL_TIME" 1 keeps a headless run on the real clock, sixty ticks a second, as a
    // network match's machines are held by their waits for each other: measures of the processor
    // time a match costs then compare the same work.
    LoopClock::SetFrameStepped(gHeadless && db.GetIntDefault("HEADLESS_REAL_TIME", 0) != 1);
    // Headless sound follows the frame-stepped game time, not the machine's pace: the game loop
    // renders it frame by frame (no mixer thread), so none is dropped however fast the game runs
    // and the same run gives the same sound.
    SND_setHeadlessClock(gHeadless ? &LoopClock::RawNow : nullptr);
    SND_setMixerThreadEnabled(!gHeadless);
    // The commentary's choice of lines ages requests by its clock: on the core timer a run that
    // plays faster than real time let different requests lapse on every run.
    AUDIO_setSpeechClock(gHeadless ? &steppedTimerTicks : nullptr);
    // A screen transition counts its frames by its clock: on the core timer a headless run, which
    // draws far faster than real time, was still midway through a fade at moments a real-time run
    // had long passed it, so the same frame came out darker (and differently dark on every run,
    // the faster the build the darker).
    RMTransitions_setClock(gHeadless ? &kSteppedTransitionClock : nullptr);
    APP_createWindow();
}

void APP_createWindow() {
    using namespace app_shell_detail;
    if (gWindow && port::window::exists(gWindow)) return;
    const bool windowed = settings().GetInt("WINDOWED") != 0;
    int width = gDisplays[0].width, height = gDisplays[0].height;
    if (!windowed && !gHeadless) {
        int w = 0, h = 0;
        port::checks::desktopSize(&w, &h);
        if (w > 0 && h > 0) width = w, height = h;
    }
    gWindow = port::window::create(kProductTitle, width, height,
                                   windowed ? 0u : unsigned(port::window::CREATE_FULLSCREEN),
                                   &APP_windowProc);
    if (!gWindow) {
        PRINT_printf("APP_createWindow - no window: %s\n", port::window::lastError());
        return;
    }
    setmainwindow(gWindow, nullptr, false);
    gForward = true;
    if (!gHeadless) {
        int w = 0, h = 0;
        port::window::clientSize(gWindow, &w, &h);
        PRINT_channel(PRINT_CHANNEL_PROGRESS, "APP - window %dx%d\n", w, h);
    }
    port::window::raise(gWindow);
    // The scene renderer draws in the main window; it opens its device when scene rendering
    // starts. A headless run gives it no window (no device is made) unless "HEADLESS_RENDER" asks
    // for its frames to be drawn offscreen. The render layer joins the device first, so that its
    // built-in methods are ready when the device is.
    if (!gHeadless || settings().GetInt("HEADLESS_RENDER") == 1) {
        QVGL::InstallRenderLayer();
        SGRSettings& screen = SGR_settings();
        screen.width = float(width);
        screen.height = float(height);
        // Offscreen frames may be drawn at a size of their own, e.g. to measure the renderer at
        // a size the window table does not offer ("HEADLESS_RENDER_SIZE" WxH).
        if (gHeadless) applyHeadlessRenderSize(&screen.width, &screen.height);
        screen.colourBits = screen.displayBits = 32;
        screen.depthBits = 24;
        SGSM_setWindowed(windowed ? 1 : 0);
        SGSM_setWindow(gWindow);
    } else {
        // What measures or sizes the drawn frames has nothing to work on in a run that draws
        // none: it is said, and the run is not a success, rather than taken without a word.
        const char* const asked[] = {
            settings().GetInt("RENDER_PASS_TIMES") != 0 ? "RENDER_PASS_TIMES" : nullptr,
            settings().Exists("HEADLESS_RENDER_SIZE") ? "HEADLESS_RENDER_SIZE" : nullptr};
        for (const char* key : asked) {
            if (!key) continue;
            PRINT_printf("APP_createWindow - -%s is for the frames the renderer draws, and this "
                         "headless run draws none (-HEADLESS_RENDER=1 draws them offscreen)\n",
                         key);
            SYS_setfailure(1);
        }
    }
}

intptr_t APP_windowProc(WindowHandle window, const WindowMsg& message) {
    using namespace app_shell_detail;
    switch (message.message) {
    case WM_CLOSE:
        // The close button: the front end quits and a running match ends with exit code 4.
        BE_setQuitRequested();
        break;
    case WM_ACTIVATEAPP:
        if (message.wparam == 0 && COMM_isNetworkGame())
            PRINT_channel(PRINT_CHANNEL_CONNECTION, "APP - focus lost during a network game\n");
        break;
    case WM_SIZE:
        pointerAreaFromWindow();
        break;
    default:
        break;
    }
    if (gForward) {
        intptr_t result = 0;
        if (WINDOW_dispatch(window, message.message, message.wparam, message.lparam, &result))
            return result;
    }
    return port::window::defaultProc(window, message);
}

void APP_pumpMessages() {
    port::window::pump();
}

void APP_initDevices() {
    using namespace app_shell_detail;
    SYS_addexit(&shellExit);
    // The screen saver and the display's power-off stay away while the game runs.
    WINDOW_suspendScreenSaver(0);
    if (APP_machineFacts().videoMB < 16 || settings().GetInt("HALFSIZE_TEXTURES") != 0)
        settings().SetInt("HALFSIZE_TEXTURES", 1);
    APP_chooseDefaultResolution();
    if (!gHeadless && port::checks::audioOutputCount() == 0) settings().SetInt("AUDIO", 0);
    if (settings().GetIntDefault("AUDIO", 1) != 0 && nobodyHearsTheRun()) {
        PRINT_channel(PRINT_CHANNEL_PROGRESS,
                      "APP - a headless run that keeps no sound runs silent\n");
        settings().SetInt("AUDIO", 0);
    }
    SYNCTASK_add(&focusWatch, -1, 0);
    APP_addFocusCallback(&onFocusChange);
    APP_chooseQualityDefaults();
    INPUT_init();
    MOUSE_init();
    KEYBOARD_init();
    pointerAreaFromWindow();
    // The controller layouts are matched to the devices found, before the input system starts.
    CONFIG_registerDevices();
    gInitialised = true;
}

bool APP_shutdown() {
    using namespace app_shell_detail;
    if (!gInitialised) return false;
    SYNCTASK_remove(&focusWatch);
    APP_removeFocusCallback(&onFocusChange);
    WINDOW_restoreScreenSaver();
    RM_closeDisplay();
    SYS_exit();
}

const char* APP_getUserDirectory() {
    using namespace app_shell_detail;
    if (gUserDirectory.empty()) {
        gUserDirectory = port::documentsFolder() + "/" + kProductTitle + "/";
        if (settings().GetInt("DO_NOT_CREATE_SAVE_FOLDER") == 0) port::makeFolders(gUserDirectory);
    }
    return gUserDirectory.c_str();
}

// ---- Machine facts, resolution and quality ------------------------------------------------------

const AppResolution& APP_resolution(int row) {
    using namespace app_shell_detail;
    return kResolutions[(row >= 0 && row < APP_RESOLUTION_ROWS) ? row : 0];
}

int APP_findResolution(const char* text) {
    using namespace app_shell_detail;
    int w = 0, h = 0, bpp = 0;
    if (!text || std::sscanf(text, "%dx%dx%d", &w, &h, &bpp) != 3) return -1;
    for (int row = 0; row < APP_RESOLUTION_ROWS; ++row)
        if (kResolutions[row].width == w && kResolutions[row].height == h &&
            kResolutions[row].bitsPerPixel == bpp)
            return row;
    return -1;
}

AppMachineFacts APP_machineFacts() {
    using namespace app_shell_detail;
    if (gFactsFaked) return gFakedFacts;
    AppMachineFacts facts{};
    facts.physicalMB = int(port::physicalMemoryBytes() >> 20);
    const CpuInfo* cpu = SYS_getcpuinfo();
    facts.cpuMHz = cpu ? int(cpu->clockHz / 1000000u) : 0;
    // The graphics port sits on OpenGL 3.3 hardware (or a software renderer): a device of today,
    // well above every threshold here, offering every row.
    facts.videoMB = 256;
    facts.lowEnd = false;
    facts.highEnd = true;
    facts.offeredRows = (1u << APP_RESOLUTION_ROWS) - 1;
    if (facts.cpuMHz == 0) facts.cpuMHz = 2000;
    return facts;
}

void APP_setMachineFactsForTests(const AppMachineFacts* facts) {
    using namespace app_shell_detail;
    gFactsFaked = facts != nullptr;
    if (facts) gFakedFacts = *facts;
}

int APP_chooseDefaultResolution() {
    using namespace app_shell_detail;
    const AppMachineFacts f = APP_machineFacts();
    unsigned off = 0;
    auto rows = [](std::initializer_list<int> list) {
        unsigned m = 0;
        for (int r : list)
            m |= 1u << r;
        return m;
    };
    if (f.videoMB < 17 || f.lowEnd)
        off |= rows({3, 4, 6, 7, 8, 9, kWidescreenRow});
    else if (f.videoMB <= 32)
        off |= rows({4, 8, 9, kWidescreenRow});
    if (f.physicalMB <= 70) off |= rows({2, 3, 4, 7, 8, 9, kWidescreenRow});
    int maxHeight = f.highEnd ? 600 : (f.cpuMHz < 700 ? 480 : 600);
    int bpp = 32;
    if (f.videoMB <= 32) {
        maxHeight = 480;
        bpp = 16;
    }
    if (f.lowEnd) {
        maxHeight = 480;
        bpp = 16;
    }
    auto search = [&](int bits) {
        for (int row = APP_RESOLUTION_ROWS - 1; row >= 0; --row) {
            const AppResolution& r = kResolutions[row];
            if (r.bitsPerPixel == bits && r.height <= maxHeight && (f.offeredRows & (1u << row)) &&
                !(off & (1u << row)))
                return row;
        }
        return -1;
    };
    int mode = search(bpp);
    // A machine that carries 800x600 in 32 bits starts in the widescreen row.
    if (mode >= 0 && kResolutions[mode].bitsPerPixel == 32 && kResolutions[mode].height >= 600 &&
        (f.offeredRows & (1u << kWidescreenRow)) && !(off & (1u << kWidescreenRow)))
        mode = kWidescreenRow;
    if (mode < 0 && bpp == 32) mode = search(16);
    if (mode < 0) mode = 0;
    settings().SetInt("OPTIONS/RESOLUTION", mode);
    settings().SetInt("OPTIONS/DEFAULTRESOLUTION", mode);
    return mode;
}

int APP_chooseQualityDefaults() {
    using namespace app_shell_detail;
    const AppMachineFacts f = APP_machineFacts();
    int quality = 2;
    if (f.cpuMHz < 701 || f.videoMB < 33 || f.lowEnd)
        quality = 0;
    else if (f.cpuMHz <= 1300)
        quality = 1;
    if (!f.highEnd && quality == 2) quality = 1;
    if (settings().Exists("RENDER_QUALITY")) quality = settings().GetInt("RENDER_QUALITY");
    if (settings().Exists("RESOLUTION")) {
        const int row = APP_findResolution(settings().GetString("RESOLUTION"));
        if (row >= 0) settings().SetInt("OPTIONS/RESOLUTION", row);
    }
    settings().SetInt("OPTIONS/QUALITY", quality);
    return quality;
}

void APP_chooseDisplayMode(int index) {
    using namespace app_shell_detail;
    const AppMachineFacts f = APP_machineFacts();
    int n = settings().GetInt("OPTIONS/RESOLUTION");
    if (n < 0 || n >= APP_RESOLUTION_ROWS) n = 0;
    if (!(f.offeredRows & (1u << n))) {
        while (n > 0 && !(f.offeredRows & (1u << n)))
            --n;
        settings().SetInt("OPTIONS/RESOLUTION", n);
    }
    const AppResolution& r = kResolutions[n];
    gDisplays[1] = {r.width, r.height, r.bitsPerPixel, 2, 1};
    const int fixed = APP_findResolution(settings().GetString("RESOLUTION"));
    if (settings().Exists("RESOLUTION") && fixed >= 0) {
        const AppResolution& x = kResolutions[fixed];
        gDisplays[1] = {x.width, x.height, x.bitsPerPixel, 2, 1};
    }
    // The menus take the match's size when it is a 32-bit row of either shape, so that the window
    // keeps its size and shape from the menus into the match.
    if (r.bitsPerPixel == 32 && (r.width * 3 == r.height * 4 || r.width * 9 == r.height * 16)) {
        gDisplays[0] = {r.width, r.height, 32, 2, 1};
    } else {
        for (int row = APP_RESOLUTION_ROWS - 1; row >= 0; --row) {
            const AppResolution& c = kResolutions[row];
            if (c.bitsPerPixel == 32 && c.width * 3 == c.height * 4 && c.width <= r.width &&
                (f.offeredRows & (1u << row))) {
                gDisplays[0] = {c.width, c.height, 32, 2, 1};
                break;
            }
        }
    }
    APP_applyDisplayMode(index);
}

void APP_applyDisplayMode(int index) {
    using namespace app_shell_detail;
    if (index < 0 || index > 2) index = 0;
    gCurrentDisplay = gDisplays[index];
    if (gWindow && !gHeadless && settings().GetInt("WINDOWED") != 0) {
        port::window::setMode(gWindow, gCurrentDisplay.width, gCurrentDisplay.height, true);
        // The renderer draws at the window's new size: a picture of the old size would fill only
        // a corner of a larger window, or be cut by a smaller one.
        const SGRSettings& screen = SGR_settings();
        if (screen.width != float(gCurrentDisplay.width) ||
            screen.height != float(gCurrentDisplay.height)) {
            SGR_setDisplayMode(gCurrentDisplay.width, gCurrentDisplay.height, screen.colourBits,
                               screen.displayBits, screen.depthBits, 1);
            PRINT_channel(PRINT_CHANNEL_PROGRESS, "GFX - display size: %dx%d\n",
                          gCurrentDisplay.width, gCurrentDisplay.height);
        }
    }
    APP_showCursor(gCursorShown, true);
    INPUT_init();
    MOUSE_init();
    MOUSE_setbounds(0, 0, 0, gCurrentDisplay.width, gCurrentDisplay.height, 0);
    KEYBOARD_init();
    CONFIG_setDisplaySize(gCurrentDisplay.width, gCurrentDisplay.height);
    pointerAreaFromWindow();
    CONFIG_registerDevices();
}

void APP_applyQualityOptions(int index) {
    APP_chooseDisplayMode(index);
}

const AppDisplayRecord& APP_displayRecord(int index) {
    using namespace app_shell_detail;
    return gDisplays[(index >= 0 && index < 3) ? index : 0];
}

const AppDisplayRecord& APP_currentDisplay() {
    return app_shell_detail::gCurrentDisplay;
}

void APP_enterFrontEndDisplay() {
    APP_applyDisplayMode(0);
    APP_showCursor(true, true);
}

void APP_enterGameDisplay() {
    using namespace app_shell_detail;
    gGameDisplays += 1;
    APP_hideCursorForGame();
    MOUSE_setbounds(0, 0, 0, gDisplays[1].width, gDisplays[1].height, 0);
}

void APP_frameCheck() {
    using namespace app_shell_detail;
    if (gShutdownRequested && gInitialised) APP_shutdown();
    static CachedIntSetting qualityOption("OPTIONS/QUALITY");
    const int quality = qualityOption.Get();
    if (quality != gLastQuality) gLastQuality = quality;
}

void APP_requestShutdown() {
    app_shell_detail::gShutdownRequested = true;
}

// ---- Focus and cursor ------------------------------------------------------------------------

void APP_addFocusCallback(AppFocusCallback callback) {
    using namespace app_shell_detail;
    if (!callback) return;
    for (AppFocusCallback c : gFocusCallbacks)
        if (c == callback) return;
    for (AppFocusCallback& c : gFocusCallbacks)
        if (!c) {
            c = callback;
            return;
        }
}

void APP_removeFocusCallback(AppFocusCallback callback) {
    for (AppFocusCallback& c : app_shell_detail::gFocusCallbacks)
        if (c == callback) c = nullptr;
}

void APP_showCursor(bool show, bool centre) {
    using namespace app_shell_detail;
    port::window::showCursor(show);
    if (show && centre && gWindow) {
        int w = 0, h = 0;
        port::window::clientSize(gWindow, &w, &h);
        port::window::warpMouse(gWindow, w / 10, h / 10);
    }
    gCursorShown = show;
}

bool APP_isCursorShown() {
    return app_shell_detail::gCursorShown;
}

void APP_hideCursorForGame() {
    APP_showCursor(false, false);
}

uint64_t APP_getPerfCounter() {
    return port::clockNowNs();
}

uint64_t APP_getPerfFrequency() {
    return port::kClockFrequency;
}

// ---- Messages --------------------------------------------------------------------------------

int APP_messageBox(const char* caption, const char* text, int buttonSet, int kind) {
    using namespace app_shell_detail;
    if (buttonSet < 0 || buttonSet > 5) {
        buttonSet = 0;
        kind = 1;
    }
    if (!caption) caption = kProductTitle;
    const ButtonSet& set = kButtonSets[buttonSet];
    int pressed = port::window::showMessageBox(caption, text ? text : "", set.names, set.count);
    if (pressed < 0 || pressed >= set.count) {
        // No one can answer: the box is printed and takes its first button, except that a box
        // offering retry takes cancel, so that a check that keeps failing cannot loop forever.
        std::fprintf(stderr, "%s: %s\n", caption, text ? text : "");
        pressed = buttonSet == 3 ? 1 : 0;
    }
    const int result = set.results[pressed];
    if (ends(kind, result)) {
        std::fflush(nullptr);
        // A start-up problem ends the process as a failure.
        if (gInitialised) {
            SYNCTASK_remove(&focusWatch);
            WINDOW_restoreScreenSaver();
        }
        SYS_exitcode(SYS_EXITCODE_FATAL);
    }
    return result;
}

const char* APP_getMessageText(int index, const char* language) {
    using namespace app_shell_detail;
    (void)language; // the localized texts come with the language databases
    static char text[512];
    static const char* const kTexts[7] = {
        "%s (%d) is not installed correctly. Please reinstall it.",
        "Please insert the second disc of %s (%d).",
        "%s (%d) could not start the window system. Check that a display is available.",
        "%s (%d) could not reserve the memory it needs.",
        "The graphics device cannot run %s (%d).",
        "",
        "%s (%d) needs OpenGL 3.3. Please install or update the graphics drivers.",
    };
    if (index < 0 || index > 6) index = 0;
    std::snprintf(text, sizeof text, kTexts[index], kProductTitle, kProductYear);
    return text;
}

void APP_resetForTests() {
    using namespace app_shell_detail;
    SYNCTASK_remove(&focusWatch);
    gInitialised = gShutdownRequested = gForward = gFocusLost = false;
    gCursorShown = true;
    gFactsFaked = false;
    gUserDirectory.clear();
    for (AppFocusCallback& c : gFocusCallbacks)
        c = nullptr;
    gWindow = nullptr;
    gMainThread = std::this_thread::get_id();
}
