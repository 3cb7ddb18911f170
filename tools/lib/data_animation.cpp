// The animation content of the default data set: the main bank "animlist.bin" and the
// procedural source animations "anmsrc.bin", both from data/anim/catalogue.txt, the character
// skeleton "skl.ebo", its skinned form "skin_skl.ebo" and the animations "ai.ebo", and the record
// types of the animation objects "anmstruc.txt", in the motion archive data/cmn/be/motion.big; the
// corner flag's object data/cmn/be/flag.ebo.
#include "gfx/anim/evaluator.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/keeper_save_writer.h"
#include "tools/lib/anim_object_writer.h"
#include "gfx/core/object_registry.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Tools {

// Builds all the content in memory and writes to the output folder only when each part has
// succeeded, so a bad catalogue or rule file leaves earlier output untouched. The steps from the
// skeleton to the flag need the graphics core and the evaluator library running.
bool buildAnimationData(const char* sourceFolder, const char* outputFolder) {
    namespace fs = std::filesystem;
    const fs::path catalogue = fs::path(sourceFolder) / "anim" / "catalogue.txt";
    AnimCatalogue parsed;
    std::string error;
    if (!loadAnimCatalogue(catalogue.string(), &parsed, &error)) {
        std::fprintf(stderr, "mkdata: %s\n", error.c_str());
        return false;
    }
    // Members are addressed by index or back() rather than through kept references, because the
    // later push_back calls may move them.
    std::vector<BigMember> members(4);
    members[0].name = "animlist.bin";
    if (!buildAnimBank(parsed.bank, &members[0].data, nullptr, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", catalogue.string().c_str(), error.c_str());
        return false;
    }
    members[1].name = "anmsrc.bin";
    buildMotionSources(parsed.motions, &members[1].data);
    members[2].name = "anmstruc.txt";
    const std::string structure = animStructureText();
    members[2].data.assign(structure.begin(), structure.end());
    // The objects are laid out with the types of the graphics core and the evaluator library.
    const bool started = QvglCore::GetTypeRegistry() == nullptr;
    // The core is started, and later shut down, only if no type registry existed on entry; a core
    // the caller already had running is left running.
    if (started && QvglCore::Init() != 1) {
        std::fprintf(stderr, "mkdata: the graphics core could not be started\n");
        return false;
    }
    const bool library = QvglAnim::GetEvaluatorRegistry() == nullptr;
    // From here until the library and core are released, failures are carried in ok instead of
    // returning early. Each later step is skipped once ok is false, so the first error message
    // survives.
    bool ok = !library || QvglAnim::GetEvaluatorLibrary()->Create(10) == 1;
    members[3].name = "skl.ebo";
    ok = ok && WriteRig(characterRig(), &members[3].data) == 1;
    // WriteRig takes no error string, so the message is set here; it also covers a library that
    // could not be created.
    if (!ok) error = "the character skeleton could not be laid out";
    members.push_back({});
    members[4].name = "ai.ebo";
    std::vector<ActionRule> rules;
    const fs::path actions = fs::path(sourceFolder) / "anim" / "actions.txt";
    ok = ok && loadActionRules(actions.string(), &rules, &error);
    LimbRules limbs;
    // limbs points at the parsed bank and at rules, so both must outlive the call that writes the
    // animations.
    limbs.bank = &parsed.bank;
    limbs.rules = &rules;
    for (const KeeperSaveDesc& k : parsed.keeperSaves)
        limbs.saveEnds.emplace_back(k.clip, k.getup);
    ok = ok && writeCharacterAnimations(parsed.motions, &members[4].data, &error, limbs);
    members.push_back({});
    members[5].name = "skin_skl.ebo";
    // Kept as a test of its own so that this message cannot replace that of an earlier failure.
    if (ok && WriteRig(skinRig(), &members[5].data) != 1) {
        ok = false;
        error = "the skinned models' skeleton could not be laid out";
    }
    // The goalkeeper's save database, from the same clips.
    members.push_back({});
    members.back().name = "keepsave.bin";
    ok = ok && buildKeeperSaveDatabase(parsed, &members.back().data, &error);
    std::vector<uint8_t> flag;
    // The flag is laid out while the core is still up, but it stays out of members because it
    // becomes a separate file beside the archive.
    ok = ok && writeFlagObject(defaultFlagModel(), &flag, &error);
    // Released in the reverse order of starting, and ahead of the check of ok so that a failed
    // build cleans up as well.
    if (library) QvglAnim::GetEvaluatorLibrary()->Destroy();
    if (started) QvglCore::Shutdown();
    if (!ok) {
        std::fprintf(stderr, "mkdata: %s\n", error.c_str());
        return false;
    }
    const fs::path archive = fs::path(outputFolder) / "data" / "cmn" / "be" / "motion.big";
    std::error_code ec;
    // The error code is not examined: a missing folder makes the archive writer fail, and that is
    // reported.
    fs::create_directories(archive.parent_path(), ec);
    if (!writeBigArchive(archive.string(), members, BigWriteOptions{}, &error)) {
        std::fprintf(stderr, "mkdata: %s: %s\n", archive.string().c_str(), error.c_str());
        return false;
    }
    const fs::path flagPath = archive.parent_path() / "flag.ebo";
    FILE* out = std::fopen(flagPath.string().c_str(), "wb");
    // A failed open and a short write both leave this false.
    const bool written = out && std::fwrite(flag.data(), 1, flag.size(), out) == flag.size();
    // Closing flushes what fwrite buffered, so a full disk may show up only at this point.
    if (out && std::fclose(out) != 0) return false;
    if (!written) {
        std::fprintf(stderr, "mkdata: %s: cannot be written\n", flagPath.string().c_str());
        return false;
    }
    return true;
}

} // namespace Tools
