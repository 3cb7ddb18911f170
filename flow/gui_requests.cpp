/*
 * Loads a text script of native calls once into a static record, which the hook functions then
 * scan in file order at set points of a run. The front-end and match-start hooks load it; the step
 * hook looks only at what is already loaded, so one of the others has to come first. An unreadable
 * script, a bad line or a refused call reports failure through SYS_setfailure, and the run carries
 * on.
 */
#include "flow/gui_requests.h"

#include "flow/front_end.h"
#include "frontend/native_table.h"
#include "platform/error.h"
#include "platform/exit_list.h"
#include "system/settings_database.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace gui_requests_detail {

struct Request {
    int step; // -1: when the front end is entered
    std::string text;
};

struct Script {
    // Set before the file is opened, so a missing setting or unreadable file is dealt with once
    // and not retried until a reset.
    bool read = false;
    std::vector<Request> requests;
    int step = 0;
};
Script gScript;

void readScript() {
    Script& s = gScript;
    if (s.read) return;
    s.read = true;
    const char* path = SettingsDatabase::Instance().GetStringDefault("GUI_REQUESTS_FILE", "");
    if (!path || !*path) return;
    std::ifstream in(path);
    if (!in) {
        PRINT_printf("GUIREQUEST - \"GUI_REQUESTS_FILE\" %s cannot be read; no requests are "
                     "answered.\n",
                     path);
        SYS_setfailure(1); // what was asked for is not done
        return;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string when = line.substr(0, space);
        const std::string request = space == std::string::npos ? "" : line.substr(space + 1);
        char* end = nullptr;
        errno = 0;
        const long step = std::strtol(when.c_str(), &end, 10);
        // The whole word must be a number: "40x" stops at the x and fails. "-1" fails too, so a
        // numbered line cannot pass for a front-end request, which is stored as -1. The upper
        // bound keeps the cast to int exact.
        const bool isStep =
            !when.empty() && end && *end == '\0' && errno == 0 && step >= 0 && step < 1000000;
        if (request.empty() || (when != "fe" && !isStep)) {
            PRINT_printf("GUIREQUEST - %s line %d is neither \"fe <request>\" nor \"<step> "
                         "<request>\"; left out.\n",
                         path, number);
            SYS_setfailure(1);
            continue;
        }
        SYSTEM::STRING name;
        if (!GUI::namesNative(request.c_str(), &name)) {
            PRINT_printf("GUIREQUEST - %s line %d: \"%s\" is no native; left out.\n", path, number,
                         name.c_str());
            SYS_setfailure(1);
            continue;
        }
        s.requests.push_back({when == "fe" ? -1 : int(step), request});
    }
}

void answer(const std::string& request) {
    // The reply text does not decide failure; a change in the refusal count across the call does.
    const int refusedBefore = GUI::refusedRequests();
    const SYSTEM::STRING reply = GUI::callNative(request.c_str());
    PRINT_printf("GUIREQUEST - %s -> %s\n", request.c_str(), reply.c_str());
    // Its native refused it (and said why): what was asked for is not done.
    if (GUI::refusedRequests() != refusedBefore) SYS_setfailure(1);
}

} // namespace gui_requests_detail

namespace grd = gui_requests_detail;

void GUIREQUESTS_frontEnd() {
    grd::readScript();
    bool any = false;
    for (const grd::Request& r : grd::gScript.requests)
        any = any || r.step < 0;
    if (!any) return;
    // The requests stand for the screens: they are answered as the front end answers them.
    const bool wasActive = FE_setActive(true);
    for (const grd::Request& r : grd::gScript.requests)
        if (r.step < 0) grd::answer(r.text);
    FE_setActive(wasActive);
}

void GUIREQUESTS_matchEnter() {
    grd::readScript();
    grd::gScript.step = 0;
}

void GUIREQUESTS_afterStep() {
    grd::Script& s = grd::gScript;
    if (s.requests.empty()) return;
    // Counted before comparing, so a request for step 1 is answered after the first step of the
    // match.
    ++s.step;
    for (const grd::Request& r : s.requests)
        if (r.step == s.step) grd::answer(r.text);
}

void GUIREQUESTS_reset() {
    grd::gScript = grd::Script{};
}
