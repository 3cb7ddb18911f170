// One frame of the UI host on a generated menu screen at 1280 x 720 on the OpenGL device through
// EGL (Mesa llvmpipe on 2 threads, no display): the host's update (input, loads, the runtime's step
// of 16 ms with its scripts) and its drawing of the stage (a title, eight buttons with labels, a
// blinking prompt and a counter field whose text changes every other frame), the finished frame
// read back. Beside it a plain frame (clear, present and read-back only). Prints both medians in
// milliseconds of processor time over all the process's threads (the rasteriser's too), their
// difference, and the share of a 60 Hz frame (16.7 ms) the menu frame and the host's own work take.
#include "bench/median_reporter.h"
#include "bench/offscreen_frame.h"
#include "frontend/host/gui_host_frame.h"
#include "frontend/host/gui_host_resources.h"
#include "frontend/match_ui_services.h"
#include "frontend/gui_host.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/tests/offscreen_context.h"
#include "gfx/device/viewport.h"
#include "gfx/render/render_layer.h"
#include "platform/async_file.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/frame_shot.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/screen_archive_writer.h"
#include "tools/lib/vex_movie_writer.h"
#include "ui/runtime/vex_api.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace menu_frame_bench {

constexpr uint32_t kWidth = 1280, kHeight = 720;

QVGL::PCDisplay* gDisplay = nullptr;
QVGL::ViewPort* gViewport = nullptr;
std::vector<uint32_t> gPixels(size_t(kWidth) * kHeight);

// The menu: a title, eight labelled buttons in a column on a grid, a prompt that blinks and a
// counter field that counts the passes of its two-frame loop (its text is made again each time).
std::string menuText() {
    std::string text = "movie period 16 width 854 height 480\n"
                       "shape 1 bounds 0 0 300 36\n"
                       "edittext 2 bounds 0 0 854 60 colour 0xFFFFFFFF height 40 text "
                       "\"Pitchside\"\n"
                       "edittext 3 bounds 0 0 300 40 colour 0xFFFFE080 height 18 text \"Press "
                       "start\"\n"
                       "edittext 4 bounds 0 0 200 30 colour 0xFFFFFFFF height 16 text \"0\"\n";
    const char* labels[8] = {"Play match", "Career",   "Tournament", "Online",
                             "Options",    "Controls", "Extras",     "Quit"};
    for (int i = 0; i < 8; ++i) {
        text += "edittext " + std::to_string(10 + i) +
                " bounds 0 0 300 36 colour 0xFFFFFFFF height 20 text \"" + labels[i] + "\"\n";
        text += "button " + std::to_string(20 + i) +
                " bounds 0 0 300 36\n  record up+over+down+hit 1\n  hit 0 0 300 0 300 36 0 36\n"
                "  triangles 0 1 2 0 2 3\nend\n";
    }
    text += "frame\n  label \"start\"\n  background 0xFF0B3D0B\n"
            "  place 1 char 2 name \"title\" matrix 1 0 0 1 0 20\n"
            "  place 2 char 3 name \"prompt\" matrix 1 0 0 1 280 420\n"
            "  place 3 char 4 name \"clock\" matrix 1 0 0 1 20 440\n";
    for (int i = 0; i < 8; ++i) {
        const int y = 90 + i * 40;
        text += "  place " + std::to_string(10 + i) + " char " + std::to_string(20 + i) +
                " name \"btn0_" + std::to_string(i) + "\" matrix 1 0 0 1 277 " + std::to_string(y) +
                "\n";
        text += "  place " + std::to_string(30 + i) + " char " + std::to_string(10 + i) +
                " name \"label" + std::to_string(i) + "\" matrix 1 0 0 1 287 " +
                std::to_string(y + 4) + "\n";
    }
    text += "  actions\n    Push \"count\" 0\n    SetVariable\n    End\n  .end\n"
            "frame\n  label \"tick\"\n  actions\n"
            "    Push \"count\" \"count\"\n    GetVariable\n    Increment\n    SetVariable\n"
            "    Push \"clock.text\" \"count\"\n    GetVariable\n    SetVariable\n"
            "    Push \"prompt\" 7 \"count\"\n    GetVariable\n    Push 30\n    Modulo\n"
            "    Push 15\n    Less2\n    SetProperty\n    End\n  .end\n"
            "frame\n  actions\n    PushString \"tick\"\n    GotoFrame2 1\n    End\n  .end\n";
    return text;
}

void clearTarget() {
    offscreen_frame::clearTarget();
}
void finishFrame() {
    offscreen_frame::finishFrame(gDisplay, &gPixels, kWidth, kHeight);
}

void MenuFrame(benchmark::State& state) {
    for (auto _ : state) {
        gViewport->Begin();
        clearTarget();
        GUI::update(16);
        GUI::render(0);
        gViewport->End();
        finishFrame();
    }
}

void PlainFrame(benchmark::State& state) {
    for (auto _ : state)
        offscreen_frame::plainFrame(gDisplay, gViewport, &gPixels, kWidth, kHeight);
}

BENCHMARK(MenuFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK(PlainFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(5);

} // namespace menu_frame_bench

int main(int argc, char** argv) {
    using namespace menu_frame_bench;
    benchmark::Initialize(&argc, argv);
    // llvmpipe on 2 threads, as the match render benchmark draws (unless the caller says).
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    Tools::ShapeHeapScope heap;
    MEM_initmalloc(64 << 20);
    QVGL::InstallRenderLayer();
    gfx_test::OffscreenContext offscreen;
    int32_t created = -1;
    if (!offscreen.Open(kWidth, kHeight, &created) || created != 0) {
        std::printf("no OpenGL 3.3 display through EGL on this machine\n");
        return 1;
    }
    gDisplay = offscreen.display;
    gViewport = gDisplay->CreateViewPort();
    gViewport->SetViewport(0.0f, 0.0f, float(kWidth), float(kHeight), 0.0f, 1.0f);

    // The screen's archive in a data root of its own, read synchronously.
    char root[] = "/tmp/menu_frame_bench_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::filesystem::create_directories(std::string(root) + "/data/gui");
    std::vector<uint8_t> archive;
    std::string error;
    if (!VexBuildScreenArchiveFromText("menu", menuText(), &archive, &error)) {
        std::printf("the menu screen cannot be written: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(std::string(root) + "/data/gui/menu.big", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.ResetForTests();
    db.SetString("DATA_ROOT", root);
    db.SetInt("DISABLE_ASYNC", 1);
    db.SetInt("OPTIONS/WIDESCREEN", 1);
    DATAPATH_reset();
    DATAPATH_init();
    FILESYS_start(0, 0, 0);
    ASYNCFILE_init(48, 0);
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<char> font((std::istreambuf_iterator<char>(in)), {});
    if (font.empty()) {
        std::printf("no DejaVu Sans font on this machine\n");
        return 1;
    }
    GUI::registerFontFile(font.data(), font.size());
    GUI::setScreenSizeForTests(float(kWidth), float(kHeight));
    GUI::init(0);
    VEX_loadMovie("menu", "_level0");
    for (int i = 0; i < 3; ++i)
        GUI::update(16);
    int stageWidth = 0, stageHeight = 0;
    VEX_getStageSize(&stageWidth, &stageHeight);
    if (stageWidth != 854) {
        std::printf("the menu screen was not shown\n");
        return 1;
    }

    // MENU_FRAME_PNG=FILE writes one frame of the screen as the benchmark draws it.
    if (const char* png = std::getenv("MENU_FRAME_PNG")) {
        gViewport->Begin();
        clearTarget();
        GUI::update(16);
        GUI::render(0);
        gViewport->End();
        finishFrame();
        Tools::FrameShot::Image image;
        image.width = int(kWidth);
        image.height = int(kHeight);
        image.argb.resize(gPixels.size());
        for (size_t i = 0; i < gPixels.size(); ++i)
            image.argb[i] = 0xFF000000u | gPixels[i];
        if (!Tools::FrameShot::writePng(png, image, &error))
            std::printf("the frame was not written: %s\n", error.c_str());
    }
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double menu = 0, plain = 0;
    if (reporter.medianSeconds("MenuFrame", &menu) &&
        reporter.medianSeconds("PlainFrame", &plain)) {
        const double frame = 1000.0 / 60.0;
        std::printf("One host frame of a menu screen at %ux%u on EGL: %.2f ms of CPU over all "
                    "threads (%.0f%% of a 60 Hz frame); a plain frame %.2f ms; the host's update "
                    "and drawing add %.2f ms "
                    "(%.0f%% of the frame, %.1f times the plain frame)\n",
                    kWidth, kHeight, menu * 1e3, menu * 1e3 / frame * 100.0, plain * 1e3,
                    (menu - plain) * 1e3, (menu - plain) * 1e3 / frame * 100.0, menu / plain);
    }
    GUI::resetHostFrame();
    GUI::unregisterFontFile(0);
    GUI::resetResources();
    ASYNCFILE_shutdown();
    FILESYS_shutdown();
    std::filesystem::remove_all(root);
    gDisplay->DestroyViewPort(gViewport);
    offscreen.Close();
    benchmark::Shutdown();
    return 0;
}
