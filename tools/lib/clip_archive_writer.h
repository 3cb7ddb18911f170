// Writes the clip archive of a scripted sequence ("<clip>.viv"): its animation objects (".ebo"),
// its sequence bank (".bnk") and its setting members (".set"), in that order, in the common
// archive format.
#pragma once
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct ClipArchiveDesc {
    std::string clip;               // the clip name (members are named after it)
    std::vector<BigMember> objects; // ".ebo" members, named as given
    std::vector<uint8_t> bank;      // the ".bnk" member; none when empty
    // Setting members: kind ("dof", "lum", "kval", "pline", "nl", "ol12", ...) and text.
    std::vector<std::pair<std::string, std::string>> settings;
};

bool buildClipArchive(const ClipArchiveDesc& desc, std::vector<uint8_t>* out, std::string* error);

} // namespace Tools
