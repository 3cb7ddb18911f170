#include "frontend/front_end_services.h"

// Least bodies until the UI host is built: fonts are accepted and nothing is shown.
namespace GUI {
bool registerFont(int, void* data, size_t size) {
    return data && size > 0;
}
void unregisterFont(int) {}
void clearPendingScreen() {}
void showWaitingMessage(int) {}
} // namespace GUI
