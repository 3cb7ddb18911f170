#include "frontend/match_ui_services.h"

#include "frontend/host/gui_host_resources.h"
#include "frontend/natives/frontend_misc_natives.h"
#include "scene/core/loading_animation.h"

#include <cstdio>
#include <cstring>

// Least bodies until the UI host is built: nothing is drawn and no panel opens; the driver
// values and the logo state are kept so that callers can save and restore them.
namespace match_ui_services_detail {
int gDriverValue1 = 0;
int gDriverValue2 = 0;
bool gLoadingLogo = false;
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
    GUI_loadingScreenName(name, size);
}
const char* getChosenLoadingScreen() {
    return nullptr;
}
bool isStandardLoadingScreen(const char* name) {
    return GUI_isLoadingScreenName(name);
}
// The hint goes to the loading screen's own script; the missing-screen stand-in has none.
int showLoadingTip() {
    if (lastOpen().fellBack) return 0;
    GUI_showRandomLoadingHint();
    return 1;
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
