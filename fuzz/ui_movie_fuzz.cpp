// UI movies as the registry receives them from the host: the input is a 32-bit little-endian
// image size, the movie image and then its constant table. The runtime starts once; each input is
// loaded into level 0 through the registry, stepped and drawn for a few frames (its scripts
// bounded by an operation budget) and the runtime shut down again. A malformed movie must be
// refused with a trace line; a loaded one must give its image back byte for byte when it goes
// (apart from init actions that ran: their sprite index reads -1).
#include "gfx/core/cage.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_api.h"
#include "ui/runtime/vex_draw.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_runtime.h"
#include "ui/values/vex_host.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void quietTrace(const char*, ...) {}

// Drawing reads the records of every instance shown; nothing is kept.
class NullDrawHost : public VexDrawHost {
  public:
    void SetMatrix(const float*) override {}
    void SetColourTransform(const float*) override {}
    void DrawShape(void*, int) override {}
    void RenderCustomControl(const char*, const char*, void*, const char*) override {}
};

std::vector<VexMovieEntry*> g_uiMovieOpens;
void openMovie(const char*, VexMovieEntry* entry) {
    g_uiMovieOpens.push_back(entry);
}
// The host's buffer is the image; it must come back as it was given.
const std::vector<uint8_t>* g_uiMovieExpected = nullptr;
void freeMovieBuffer(void* buffer) {
    if (g_uiMovieExpected) {
        const auto* back = static_cast<const uint8_t*>(buffer);
        const std::vector<uint8_t>& given = *g_uiMovieExpected;
        for (size_t at = 0; at < given.size(); at += 4) {
            const size_t n = std::min<size_t>(4, given.size() - at);
            if (std::memcmp(back + at, given.data() + at, n) == 0) continue;
            uint32_t word = 0;
            std::memcpy(&word, back + at, n);
            if (n < 4 || word != 0xFFFFFFFFu) std::abort();
        }
    }
    CAGE_free(buffer);
}

void startRuntime() {
    static VexUserFunctions table = *VexHost_defaultTable();
    table.Trace = quietTrace;
    table.OpenMovie = openMovie;
    table.FreeMovieBuffer = freeMovieBuffer;
    VexHost_install(&table);
    VexRuntimeInit(nullptr);
    VexActionInterpreter::Get()->SetOperationBudget(100000);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t imageSize;
    std::memcpy(&imageSize, data, 4);
    if (imageSize == 0 || imageSize > size - 4) return 0;
    const std::vector<uint8_t> image(data + 4, data + 4 + imageSize);
    const std::vector<uint8_t> table(data + 4 + imageSize, data + size);
    auto* block = static_cast<uint8_t*>(CAGE_alloc(image.size()));
    if (!block) return 0;
    std::memcpy(block, image.data(), image.size());
    g_uiMovieExpected = &image;
    startRuntime();
    VEX_loadMovie("fuzz", "_level0");
    VexMovieRegistry::Update();
    bool served = false;
    if (!g_uiMovieOpens.empty()) {
        VexMovieEntry* entry = g_uiMovieOpens.front();
        g_uiMovieOpens.erase(g_uiMovieOpens.begin());
        VexMovieRegistry::OnLoaded(entry, block, imageSize, table.data(), table.size(), nullptr,
                                   block);
        served = true;
    }
    if (!served) CAGE_free(block);
    VexMovieRegistry::Update();
    // A few frames, one at a time whatever the movie's frame period.
    for (int frame = 0; frame < 4; ++frame) {
        VexCIH* level = VexLevel::Get(0);
        const VexMovieDef* running = level ? level->Movie() : nullptr;
        if (running) VexRuntimeAdvance(static_cast<float>(running->FramePeriodMs()));
        NullDrawHost host;
        if (VexPlayer* player = VexPlayer::Get()) player->Draw(&host);
    }
    // Every character slot and label of a loaded movie can be asked for.
    if (VexCIH* level = VexLevel::Get(0); level && level->Movie()) {
        const VexMovieDef* movie = level->Movie();
        for (int i = -1; i <= movie->CharacterCount(); ++i) {
            movie->CharacterForPlace(i);
            movie->HostObject(i);
            movie->FrameOfLabel(static_cast<uint32_t>(i), "start");
        }
        movie->FindExport("logo");
    }
    // Movies the scripts asked for are not there.
    while (!g_uiMovieOpens.empty()) {
        VexMovieEntry* entry = g_uiMovieOpens.back();
        g_uiMovieOpens.pop_back();
        VexMovieRegistry::OnLoaded(entry, nullptr, 0, nullptr, 0, nullptr, nullptr);
    }
    VexRuntimeShutdown();
    g_uiMovieExpected = nullptr;
    return 0;
}
