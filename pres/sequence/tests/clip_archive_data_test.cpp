// The default data set's clip archives agree with its script library and its animations: every
// clip a script names has its archive, whose bank loads over the default animations, whose master
// sequence is there and whose actors say how they are cast.
#include "anim/bank/sequence.h"
#include "anim/bank/sequence_bank.h"
#include "anim/tests/default_anim_data.h"
#include "platform/big_archive.h"
#include "tools/lib/data_set.h"
#include "tools/lib/script_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Walks the node tree depth first, so clips nested at any level under a root are found. The set
// keeps one copy of a name that several nodes use, so each archive is checked once.
void clipNamesOf(const Tools::ScriptNodeDesc& node, std::set<std::string>* names) {
    if (node.type == Tools::ScriptNodeDesc::CLIP) names->insert(node.clipName);
    for (const Tools::ScriptNodeDesc& child : node.children)
        clipNamesOf(child, names);
}

// A path that cannot be opened gives an empty vector instead of an error, which is why the caller
// asserts that the image is not empty.
std::vector<uint8_t> readClipArchiveFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ClipArchiveData, EveryClipTheScriptsNameLoadsWithItsActors) {
    // The default animations have to be running before the first bank loads over them, and they
    // are stopped only after the loop has destroyed its banks.
    anim_data::DefaultAnimations animations;
    ASSERT_TRUE(animations.Start());
    // mkdtemp writes the unique suffix into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/clip_archives_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    ASSERT_TRUE(Tools::buildClipArchives(PITCHSIDE_SOURCE_DIR "/data", root.c_str()));

    std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/sequences/script.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Tools::ScriptDesc> scripts;
    std::string why;
    ASSERT_TRUE(Tools::parseScriptText(text.str(), &scripts, &why)) << why;
    std::set<std::string> names;
    for (const Tools::ScriptDesc& s : scripts)
        for (const Tools::ScriptNodeDesc& node : s.roots)
            clipNamesOf(node, &names);
    // Without this check an empty script would skip the loop below and the test would pass having
    // looked at nothing.
    ASSERT_FALSE(names.empty());

    for (const std::string& name : names) {
        const std::vector<uint8_t> image =
            readClipArchiveFile(root / "data" / "cmn" / "nis" / (name + ".viv"));
        ASSERT_FALSE(image.empty()) << name;
        BigArchive archive;
        ASSERT_EQ(archive.Open(image.data(), image.size()), BIGARCHIVE_OK) << name;
        uint32_t cursor = 0;
        BigArchiveEntry entry;
        const unsigned char* bankBytes = nullptr;
        size_t bankSize = 0;
        // Goes through the whole directory and keeps the last entry with .bnk in its name;
        // bankBytes stays null if none has it.
        while (archive.Next(&cursor, &entry))
            if (std::strstr(entry.name, ".bnk")) {
                bankBytes = archive.Data(entry);
                bankSize = entry.size;
            }
        ASSERT_NE(bankBytes, nullptr) << name;
        Animation::SequenceBank bank;
        ASSERT_EQ(bank.Load(bankBytes, bankSize, Animation::ContextBlock(), false),
                  Animation::BANK_OK)
            << name;
        const Animation::Sequence* master = bank.FindByName(name.c_str());
        ASSERT_NE(master, nullptr) << name;
        // Looking up the clip's name must give the same object as variant 0, so the loop below,
        // which starts at 0, covers the master as well as the other actors.
        EXPECT_EQ(master->GetVariant(0), master) << name << ": the first actor is the master";
        for (int v = 0; v < master->GetVariantCount(); ++v) {
            const Animation::ClipSequence* actor = master->GetVariant(v);
            ASSERT_NE(actor, nullptr) << name << " actor " << v;
            EXPECT_GT(actor->GetDuration(), 0.0f) << name << " actor " << v;
            // Tag 34 carries the text that says how the actor is cast, so it must be present, have
            // text and not be an empty string.
            const Animation::SequenceTag* cast = actor->FindTag(34);
            ASSERT_NE(cast, nullptr) << name << " actor " << v;
            ASSERT_NE(actor->TagText(cast), nullptr) << name << " actor " << v;
            EXPECT_GT(std::strlen(actor->TagText(cast)), 0u) << name << " actor " << v;
        }
        bank.Destroy();
    }
    animations.Stop();
    fs::remove_all(root);
}

} // namespace
