// Whole-file reads that unpack packed data.
#include "system/data_paths.h"

#include "port/os/file_lookup.h"
#include "system/settings_database.h"
#include "tools/lib/packer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace data_file_unpack_test {

// Gives a test its own temporary folder as the program folder. With the settings emptied before
// DATAPATH_init, a bare file name is looked up there.
class DataFileUnpack : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/data_file_unpack_XXXXXX";
        // mkdtemp writes the folder's final name over the X's, so the pattern must be a writable
        // array.
        root = ::mkdtemp(pattern);
        SettingsDatabase::Instance().ResetForTests();
        DATAPATH_reset();
        DATAPATH_setProgramFolder(root.c_str());
        DATAPATH_init();
        // 200 lines of 12 bytes with nine distinct texts make 2400 bytes, which repeat enough to
        // give the packer work.
        for (int i = 0; i < 200; ++i)
            text += "VALUE_" + std::to_string(i % 9) + " = 1\n";
        packed = Tools::packData(text.data(), text.size());
    }
    void TearDown() override {
        DATAPATH_reset();
        std::filesystem::remove_all(root);
    }
    void write(const std::string& name, const std::vector<uint8_t>& data) {
        ASSERT_TRUE(port::writeWholeFile(root + "/" + name, data.data(), data.size()));
    }
    std::string root;
    std::string text;
    std::vector<uint8_t> packed;
};

TEST_F(DataFileUnpack, UnpacksWhenAskedAndPassesPackedBytesOtherwise) {
    write("unpack_probe.ini", packed);
    size_t size = 0;
    // The file was written in lower case, so this read also depends on the lookup ignoring letter
    // case.
    char* data =
        static_cast<char*>(DATAFILE_loadWithSize("System", "UNPACK_PROBE.INI", 256, &size, true));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size), text);
    EXPECT_EQ(data[size], 0); // readable as a C string
    DATAFILE_free(data);

    data =
        static_cast<char*>(DATAFILE_loadWithSize("System", "unpack_probe.ini", 256, &size, false));
    ASSERT_NE(data, nullptr);
    // Here size counts the packed bytes, so the vectors must match in length as well as in
    // content.
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), packed);
    DATAFILE_free(data);
}

TEST_F(DataFileUnpack, DamagedPackedDataIsReportedNotReturned) {
    // The stream loses its last three bytes while its header still states the full size.
    std::vector<uint8_t> cut(packed.begin(), packed.end() - 3);
    std::vector<uint8_t> huge = packed;
    huge[0] = 0x90; // 4-byte sizes: the stated size becomes far larger than the stream can hold
    write("unpack_cut.ini", cut);
    write("unpack_huge.ini", huge);
    for (const char* name : {"unpack_cut.ini", "unpack_huge.ini"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        size_t size = 7;
        EXPECT_EQ(DATAFILE_loadWithSize("System", name, 256, &size, true), nullptr);
        std::string printed = testing::internal::GetCapturedStdout();
        // The message is checked for the cut file alone; for the other one a null result is
        // enough.
        if (std::string(name) == "unpack_cut.ini") {
            EXPECT_NE(printed.find("packed data cut short"), std::string::npos) << printed;
        }
    }
}

} // namespace data_file_unpack_test
