// The data step's file table: one name loads one member, the first archive (in name order) that
// holds it. The numbered archives of one family (a stadium's effects, fx01.big, fx02.big) hold
// members of the same names by design and say nothing of it; the same name in archives of two
// kinds is a clash the data's author hears of, naming both archives.
#include "system/file_table.h"

#include "platform/mem/mem.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/data_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(DataFileTable, OnlyAClashBetweenArchivesOfTwoKindsIsReported) {
    const fs::path root =
        fs::temp_directory_path() / ("data-file-table-" + std::to_string(getpid()));
    fs::remove_all(root);
    const auto archive = [&](const std::string& name, const std::vector<std::string>& members) {
        std::vector<Tools::BigMember> big;
        for (const std::string& m : members)
            big.push_back({m, std::vector<uint8_t>(16, uint8_t(m.size()))});
        fs::create_directories((root / "data" / name).parent_path());
        std::string error;
        ASSERT_TRUE(Tools::writeBigArchive((root / "data" / name).string(), big, {}, &error))
            << error;
    };
    archive("fx01.big", {"effect.txt", "smoke.fsh"});
    archive("fx02.big", {"effect.txt", "smoke.fsh"});
    archive("fx03.big", {"effect.txt"});
    archive("cmn/ai.big", {"shared.ini"});
    archive("gui/menu.big", {"shared.ini", "menu.txt"});

    testing::internal::CaptureStderr();
    const bool built = Tools::buildFileTable(nullptr, root.string().c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(built) << said;
    EXPECT_EQ(count(said, "buildFileTable"), 1u) << said;
    EXPECT_EQ(count(said, "shared.ini in gui/menu.big is listed from cmn/ai.big"), 1u) << said;
    EXPECT_EQ(said.find("fx0"), std::string::npos) << said;

    // Each name is listed once, from the first archive that holds it.
    std::ifstream in(root / "data" / "koru.fat", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MEM_reset();
    ASSERT_GT(MEM_initmalloc(8 << 20), 0);
    System::FAT fat;
    ASSERT_TRUE(fat.Parse(image.data(), image.size()));
    EXPECT_EQ(fat.ArchiveCount(), 5);
    for (const char* name : {"effect.txt", "smoke.fsh", "shared.ini", "menu.txt"}) {
        char lower[64];
        ASSERT_TRUE(System::FAT::NormaliseName(lower, sizeof lower, name));
        const System::FatEntry* entry = fat.Find(lower);
        ASSERT_NE(entry, nullptr) << name;
        const std::string from = fat.ArchiveName(int(entry->archive));
        EXPECT_EQ(from, std::string(name) == "menu.txt"     ? "gui/menu.big"
                        : std::string(name) == "shared.ini" ? "cmn/ai.big"
                                                            : "fx01.big")
            << name;
    }
    fat.Destroy();
    MEM_reset();
    fs::remove_all(root);
}

} // namespace
