#include "teamai/human_control_services.h"

// Least form until team AI is built: the function is kept for the human-control layer.
namespace human_control_services_detail {
AI::RumbleFunction gRumble = nullptr;
}

namespace AI {
void HUMAN_setRumbleFunction(RumbleFunction function) {
    human_control_services_detail::gRumble = function;
}
} // namespace AI
