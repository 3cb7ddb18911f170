/*
 * Keeps one global family: a scope saves the old value, sets its own and restores on exit, so
 * nested scopes unwind in order.
 */
#include "audio/commentary/situations/situation_tag.h"

namespace situation_tag {
SituationFamily gCurrent = SituationFamily::None;
} // namespace situation_tag

SituationFamily SITUATION_currentFamily() {
    return situation_tag::gCurrent;
}

SituationScope::SituationScope(SituationFamily family) : saved_(situation_tag::gCurrent) {
    situation_tag::gCurrent = family;
}

SituationScope::~SituationScope() {
    situation_tag::gCurrent = saved_;
}
