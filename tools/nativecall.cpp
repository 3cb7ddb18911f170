// Sends request texts to the natives of a started game and prints each reply on a line of its
// own, for tests and for people debugging menu screens:
//
//   nativecall [-KEY=VALUE ...] [REQUEST ...]
//   nativecall "GuiGetLanguageString?id=147&args=12,May,2026" "GuiGetInt?key=HALF_SECONDS"
//
// The game starts as it does for a match (its settings files, the command line's settings, the
// record databases and the text language), headless. Without requests on the command line they
// are read from the standard input, one a line. A request that names no native or that its
// native refuses, or a reply that asks for a text the language database lacks, is said on the
// standard error and the run ends with status 1.
#include "flow/front_end.h"
#include "flow/game_main.h"
#include "flow/layer_hooks.h"
#include "flow/system_init.h"
#include "frontend/native_table.h"
#include "gamedb/language_services.h"
#include "platform/error.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: nativecall [-KEY=VALUE ...] [REQUEST ...]\n"
                         "  prints the reply of each request (from the standard input when none "
                         "is given)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> settings{argv[0], const_cast<char*>("-HEADLESS=1")};
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage();
        if (argv[i][0] == '-')
            settings.push_back(argv[i]);
        else
            requests.push_back(argv[i]);
    }
    settings.push_back(nullptr);
    // Errors and warnings to the standard error as the game prints them; the standard output
    // carries the replies alone.
    Flow_setUpOutput();
    PRINT_setchannel(FLOW_PROGRESS_CHANNEL, false);
    // The hooks the game installs before its start-up: the natives reach the game flow, the
    // story engine and the tournament through them, as they do in the game.
    FLOW_installLayerHooks();
    SystemInit(int(settings.size()) - 1, settings.data());
    // The resident data (the formations among them) are in by the time a screen asks.
    LoadResidentData();
    WaitResidentData();
    // The requests come as the menus send them: from the front end.
    FE_setActive(true);
    if (requests.empty()) {
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) requests.push_back(line);
    }
    // A request that names no native, or that its native refuses, is answered with an empty
    // line as the screens get it, said on the standard error, and ends the run with status 1.
    bool failed = false;
    for (const std::string& request : requests) {
        SYSTEM::STRING name;
        if (!GUI::namesNative(request.c_str(), &name)) {
            std::fprintf(stderr, "nativecall: \"%s\" names no native (\"%s\" is not one)\n",
                         request.c_str(), name.c_str());
            std::printf("\n");
            failed = true;
            continue;
        }
        const int refusedBefore = GUI::refusedRequests();
        std::printf("%s\n", GUI::callNative(request.c_str()).c_str());
        failed = failed || GUI::refusedRequests() != refusedBefore;
    }
    std::fflush(stdout);
    // Texts the replies asked the language database for and it does not hold.
    int ids[64];
    const int missing = LANG_missingTextIds(ids, 64);
    if (missing > 0) {
        std::string line = "nativecall: texts not in the language database:";
        for (int i = 0; i < missing && i < 64; ++i) {
            line += ' ';
            line += std::to_string(ids[i]);
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        failed = true;
    }
    return failed ? 1 : 0;
}
