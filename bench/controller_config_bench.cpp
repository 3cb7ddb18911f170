// Controller registration: the layout records of the shipped and the user's config.dat matched
// to the attached devices and to every known controller model. Three pads and a keyboard on the
// scripted input devices. Measured against one whole parse of the shipped text (a search for a
// name it does not hold), and printed as a cost ratio of the medians:
//   RegisterFresh  registration after the texts or devices changed (the mapping layer reset);
//   RegisterAgain  a further registration with nothing changed (each display mode change, three
//                  times per match entry).
#include "bench/median_reporter.h"
#include "platform/input.h"
#include "port/input/input_device.h"
#include "system/controller_config.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/controller_config_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace controller_config_bench {

std::string gRoot;
std::string gDataText;

bool setUp() {
    char pattern[] = "/tmp/controller_config_bench_XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    gRoot = pattern;
    SettingsDatabase::Instance().ResetForTests();
    SettingsDatabase::Instance().SetString("DATA_ROOT", (gRoot + "/game").c_str());
    const auto shipped = Tools::defaultControllerLayouts();
    gDataText = Tools::controllerConfigText(shipped);
    if (!Tools::writeControllerConfig(gRoot + "/game/data/system/config.dat", shipped))
        return false;
    // The player's own file: a few records of their own.
    std::vector<Tools::ControllerLayoutRecord> mine(3);
    mine[0].name = "Acme Fourteen";
    mine[1].name = "Acme Twin Stick";
    mine[2].name = "Homebrew Arcade Panel";
    for (auto& r : mine)
        for (int i = 0; i < 12; ++i)
            r.values[i] = 12 - i;
    if (!Tools::writeControllerConfig(gRoot + "/user/user/config.dat", mine)) return false;
    DATAPATH_reset();
    DATAPATH_setUserFolder((gRoot + "/user/").c_str());
    DATAPATH_init();
    if (!port::input::open(true)) return false;
    port::input::script::addPad("Logitech Dual Action", false);
    port::input::script::addPad("Acme Fourteen", false);
    port::input::script::addPad("Gravis Mystery Pad", false);
    return INPUT_init() && (KEYBOARD_init(), true);
}

void tearDown() {
    MAP_reset();
    CONFIG_reset();
    KEYBOARD_shutdown();
    INPUT_shutdown();
    port::input::close();
    DATAPATH_reset();
    std::error_code ec;
    std::filesystem::remove_all(gRoot, ec);
}

void ParseOnce(benchmark::State& state) {
    ControllerLayoutInfo info{};
    int32_t values[CONFIG_LAYOUT_VALUES] = {};
    for (auto _ : state) {
        CONFIG_reset(); // nothing remembered of an earlier parse
        benchmark::DoNotOptimize(
            CONFIG_readLayoutText(gDataText.c_str(), "No Such Pad", &info, values));
    }
}

void RegisterFresh(benchmark::State& state) {
    for (auto _ : state) {
        MAP_reset();
        CONFIG_reset();
        CONFIG_registerDevices();
        benchmark::DoNotOptimize(MAP_deviceCount());
    }
}

void RegisterAgain(benchmark::State& state) {
    MAP_reset();
    CONFIG_reset();
    CONFIG_registerDevices();
    for (auto _ : state) {
        CONFIG_registerDevices();
        benchmark::DoNotOptimize(MAP_deviceCount());
    }
}

BENCHMARK(ParseOnce)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);
BENCHMARK(RegisterFresh)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);
BENCHMARK(RegisterAgain)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7);

} // namespace controller_config_bench

int main(int argc, char** argv) {
    using namespace controller_config_bench;
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "cannot set up the layout files and devices\n");
        return 1;
    }
    median_reporter::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tearDown();
    for (const char* name : {"RegisterFresh", "RegisterAgain"}) {
        double throughput = 0.0;
        if (reporter.throughputRatio(name, "ParseOnce", &throughput) && throughput > 0.0)
            std::printf("%s costs %.1f whole parses of the shipped text\n", name, 1.0 / throughput);
    }
    benchmark::Shutdown();
    return 0;
}
