/*
 * Turns a family into fixed lower-case text. The switch has no default, so a value outside the
 * enum falls past it to the same "none" that None reaches by its break.
 */
#include "audio/commentary/situations/situation_family.h"

const char* SituationFamily_name(SituationFamily family) {
    switch (family) {
    case SituationFamily::Kick:
        return "kick";
    case SituationFamily::Pass:
        return "pass";
    case SituationFamily::Save:
        return "save";
    case SituationFamily::Goal:
        return "goal";
    case SituationFamily::Foul:
        return "foul";
    case SituationFamily::Period:
        return "period";
    case SituationFamily::OffTarget:
        return "offtarget";
    case SituationFamily::Restart:
        return "restart";
    case SituationFamily::None:
        break;
    }
    return "none";
}
