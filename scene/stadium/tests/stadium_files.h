// Files served from memory through the scene's file source, for the stadium managers' loads.
#pragma once
#include "scene/sgsm/scene_runner.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace stadium_test {

struct StadiumFiles {
    std::map<std::string, std::string> files;
    std::vector<std::string> requested;
    int live = 0; // copies handed out and not yet released

    static StadiumFiles& get() {
        static StadiumFiles f;
        return f;
    }
    // Requests complete at once, as a pumped loader would.
    static int request(const char*, const char* name, int, SGSMLoadDone done, void* user) {
        StadiumFiles& f = get();
        f.requested.push_back(name);
        auto it = f.files.find(name);
        if (it == f.files.end()) {
            done(nullptr, 0, 0, user);
        } else {
            void* copy = std::malloc(it->second.size() + 1);
            std::memcpy(copy, it->second.data(), it->second.size());
            ++f.live;
            done(copy, int(it->second.size()), 0, user);
        }
        return int(f.requested.size());
    }
    static int requestInto(const char*, void*, int, SGSMLoadDone, void*) { return 0; }
    static int exists(const char* name) { return get().files.count(name) ? 1 : 0; }
    static int fileSize(const char* name) {
        auto it = get().files.find(name);
        return it == get().files.end() ? 0 : int(it->second.size());
    }
    static void release(void* data) {
        if (!data) return;
        --get().live;
        std::free(data);
    }
    // Installs a fresh set of files as the scene's file source.
    static StadiumFiles& install() {
        get() = StadiumFiles{};
        static const SGSMFileSource source = {request, requestInto, exists, fileSize, release};
        SGSM_setFileSource(&source);
        return get();
    }
    static void uninstall() { SGSM_setFileSource(nullptr); }
};

} // namespace stadium_test
