#include "teamai/human_control_services.h"

// The pad rumble the match installs for the human-control layer (the controller layouts' own).
namespace human_control_services_detail {
AI::RumbleFunction gRumble = nullptr;
}

namespace AI {
void HUMAN_setRumbleFunction(RumbleFunction function) {
    if (function) human_control_services_detail::gRumble = function;
}
RumbleFunction HUMAN_rumbleFunction() {
    return human_control_services_detail::gRumble;
}
} // namespace AI
