// The replay director's script file "replayz.bin": read, and every script it keeps valued
// against a marker with an entry of every kind.
#include "pres/highlight_marker.h"
#include "pres/replay_director.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<PRES::ReplayDirector> director;
    static PRES::HighlightMarker marker;
    if (!director) {
        director = std::make_unique<PRES::ReplayDirector>();
        marker.Reset();
        for (int k = 0; k < PRES::kMarkerKinds; ++k) {
            PRES::MarkerEntry e{};
            e.kinds = 1u << k;
            e.score = PRES::MARKER_kindScore(k);
            e.zones = 0xFFFFFFFFu;
            e.tick = k;
            marker.Add(e);
        }
    }
    if (director->LoadImage(data, size) != PRES::DIRECTOR_LOAD_OK) return 0;
    const PRES::DirectorScriptSet& set = director->Scripts();
    for (int s = 0; s < set.count; ++s)
        PRES::ReplayDirector::Value(set.scripts[s], marker, s & 1);
    return 0;
}
