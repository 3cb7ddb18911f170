// The stadium managers' files served from memory through the scene's file source; requests
// complete when the test pumps them, as the loader's pump completes them in the game.
#pragma once
#include "scene/sgsm/tests/scene_fixture.h"

#include <string>

namespace stadium_test {

using scene_test::MemoryFiles;

// A fresh, empty set of files as the scene's file source.
inline MemoryFiles& installStadiumFiles() {
    MemoryFiles::get() = MemoryFiles{};
    static const SGSMFileSource source = {MemoryFiles::request, MemoryFiles::requestInto,
                                          MemoryFiles::exists, MemoryFiles::fileSize,
                                          MemoryFiles::release};
    SGSM_setFileSource(&source);
    return MemoryFiles::get();
}

inline void putStadiumFile(const std::string& name, const std::string& bytes) {
    MemoryFiles::get().files[name] = std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace stadium_test
