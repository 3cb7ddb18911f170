/*
 * Gathers a clip's objects, bank and settings into one member list, in that order, and hands it to
 * the common archive writer.
 */
#include "tools/lib/clip_archive_writer.h"

namespace Tools {

bool buildClipArchive(const ClipArchiveDesc& desc, std::vector<uint8_t>* out, std::string* error) {
    // Dots separate the parts of a member name: clip "intro" with kind "dof" becomes
    // "intro.dof.set".
    if (desc.clip.empty() || desc.clip.find('.') != std::string::npos) {
        if (error) *error = "a clip name must be non-empty and hold no dot";
        return false;
    }
    std::vector<BigMember> members = desc.objects;
    if (!desc.bank.empty()) members.push_back({desc.clip + ".bnk", desc.bank});
    for (const auto& [kind, text] : desc.settings) {
        if (text.size() > 2047) {
            if (error) *error = "a setting member holds more than 2047 characters";
            return false;
        }
        members.push_back(
            {desc.clip + "." + kind + ".set", std::vector<uint8_t>(text.begin(), text.end())});
    }
    return buildBigArchive(members, BigWriteOptions{}, out, error);
}

} // namespace Tools
