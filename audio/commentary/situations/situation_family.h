// The families of match situations the commentary speaks about. Each situation analyser belongs
// to one, so a trace of the commentary can tell what kind of moment asked for a line.
#pragma once
#include <cstdint>

enum class SituationFamily : uint8_t {
    None,
    Kick,
    Pass,
    Save,
    Goal,
    Foul,
    Period,
    OffTarget,
    Restart
};

// The family's lower-case name ("kick", "pass", ..., "none" for None and unknown values).
const char* SituationFamily_name(SituationFamily family);
