#include "frontend/front_end_services.h"

#include "frontend/host/gui_host_resources.h"

namespace front_end_services_detail {
// The host's font slot each of the flow's two fonts took (-1: none).
int gFlowFontSlot[2] = {-1, -1};
} // namespace front_end_services_detail

namespace GUI {
// The fonts take the host's slots in the order they come, so the first font that could be read
// is font 0, which texts fall back to.
bool registerFont(int slot, void* data, size_t size) {
    using front_end_services_detail::gFlowFontSlot;
    if (slot < 0 || slot > 1 || !data || size == 0 || gFlowFontSlot[slot] >= 0) return false;
    gFlowFontSlot[slot] = registerFontFile(data, size);
    return gFlowFontSlot[slot] >= 0;
}
void unregisterFont(int slot) {
    using front_end_services_detail::gFlowFontSlot;
    if (slot < 0 || slot > 1 || gFlowFontSlot[slot] < 0) return;
    unregisterFontFile(gFlowFontSlot[slot]);
    gFlowFontSlot[slot] = -1;
}
// No screen is waiting to be shown and no online waiting message exists yet: the front end's
// screens ask for both (their natives are not built).
void clearPendingScreen() {}
void showWaitingMessage(int) {}
} // namespace GUI
