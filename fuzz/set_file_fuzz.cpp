// A clip archive's setting member (".set"): the first byte picks the member's kind, the rest is
// its text; or, with the first byte's top bit set, a whole clip archive whose members apply.
#include "pres/sequence/clip_events.h"

#include <cstddef>
#include <cstdint>

namespace {
void ignoreParam(int, float) {}
void ignoreInt(int) {}
void ignoreColour(int, int, int, int) {}
void ignoreLight(const float*, int) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"a.dof.set", "a.lum.set",  "a.kval.set", "a.pline.set",
                                         "a.nl.set",  "a.ol12.set", "a.dl.set",   "a.fog.set"};
    PRES::SequenceEffects& fx = PRES::SEQ_effects();
    fx.screenFxParam = &ignoreParam;
    fx.renderFloat = &ignoreParam;
    fx.pitchDetail = &ignoreInt;
    fx.colourQuadEnabled = &ignoreInt;
    fx.colourQuadColour = &ignoreColour;
    fx.sequenceLight = &ignoreLight;
    PRES::SetFileState state;
    state.night = (data[0] & 8) != 0;
    state.stadium = 12;
    state.smoke = true;
    char error[160];
    // With the top bit set the rest is a whole clip archive.
    if (data[0] & 0x80) {
        PRES::SEQ_applyArchiveSettings(data + 1, size - 1, &state, error, sizeof error);
        return 0;
    }
    PRES::SEQ_applySetMember(kNames[data[0] & 7], reinterpret_cast<const char*>(data + 1), size - 1,
                             &state, error, sizeof error);
    return 0;
}
