#include "frontend/match_ui_services.h"

#include "scene/core/loading_animation.h"

#include <cstdio>
#include <cstring>

// Least bodies until the UI host is built: nothing is drawn and no panel opens; the driver
// values and the logo state are kept so that callers can save and restore them.
namespace match_ui_services_detail {
int gDriverValue1 = 0;
int gDriverValue2 = 0;
bool gLoadingLogo = false;
// The data set's loading screen (data/gui/loading.big): it says when it is loaded.
const char kStandardLoadingScreen[] = "loading";
} // namespace match_ui_services_detail

namespace GUI {
void setLoadingLogo(bool on, int x, int y) {
    match_ui_services_detail::gLoadingLogo = on;
    LoadingAnimation_show(on ? 1 : 0, x, y);
}
bool isLoadingLogoOn() {
    return match_ui_services_detail::gLoadingLogo;
}
void getDefaultLoadingScreen(char* name, size_t size) {
    if (name && size)
        std::snprintf(name, size, "%s", match_ui_services_detail::kStandardLoadingScreen);
}
const char* getChosenLoadingScreen() {
    return nullptr;
}
bool isStandardLoadingScreen(const char* name) {
    return name && std::strcmp(name, match_ui_services_detail::kStandardLoadingScreen) == 0;
}
int showLoadingTip() {
    return 0;
}
int getDriverValue1() {
    return match_ui_services_detail::gDriverValue1;
}
int getDriverValue2() {
    return match_ui_services_detail::gDriverValue2;
}
void setDriverValue1(int value) {
    match_ui_services_detail::gDriverValue1 = value;
}
void setDriverValue2(int value) {
    match_ui_services_detail::gDriverValue2 = value;
}
} // namespace GUI

void FEB_buildMatchReport() {}
void FEB_endOnlineSession() {}
