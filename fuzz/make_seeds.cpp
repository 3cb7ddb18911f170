// Writes a small seed corpus for every fuzz target, made with the project's own writers and the
// data sources: fuzz_seeds <data source folder> <output folder>. Each target's seeds go to
// <output folder>/<target name>/.
#include "platform/big_archive.h"
#include "platform/disk_cache.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "port/os/file_lookup.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/controller_config_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/db_writer.h"
#include "tools/lib/file_table_writer.h"
#include "tools/lib/packer.h"
#include "tools/lib/vex_action_asm.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path gOut;

void seed(const char* target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = gOut / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void archives() {
    std::vector<Tools::BigMember> members = {
        {"a.bin", textBytes("first member")}, {"dir\\b.txt", Bytes(40, 7)}, {"c", {}}};
    const Tools::BigForm forms[] = {Tools::BigForm::BigF, Tools::BigForm::Short,
                                    Tools::BigForm::Width};
    int n = 0;
    for (Tools::BigForm form : forms)
        for (bool trailer : {true, false}) {
            Tools::BigWriteOptions options;
            options.form = form;
            options.width = 3;
            options.trailer = trailer;
            Bytes image;
            std::string error;
            if (Tools::buildBigArchive(members, options, &image, &error))
                seed("big_archive_fuzz", "archive" + std::to_string(n++), image);
        }
}

void packed() {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "KEY_" + std::to_string(i % 17) + " = " + std::to_string(i * 7 % 31) + "\n";
    Bytes runs;
    for (int i = 1; i < 12; ++i)
        runs.insert(runs.end(), size_t(i * 9), uint8_t(i));
    Tools::PackOptions wide;
    wide.wideSizes = wide.extraField = true;
    seed("packed_data_fuzz", "text", Tools::packData(text.data(), text.size()));
    seed("packed_data_fuzz", "runs", Tools::packData(runs.data(), runs.size()));
    seed("packed_data_fuzz", "wide", Tools::packData(text.data(), text.size(), wide));
}

void fileTables(const fs::path& scratch) {
    const std::string table = (scratch / "koru.fat").string();
    if (Tools::writeFileTable(table, {"cmn/a.big", "gui/b.big"},
                              {{"a.bin", 0, 0, 100, false}, {"gui/b.bin", 1, 3, 2000, true}}))
        seed("file_table_fuzz", "table", readFile(table));
    const std::string header = (scratch / "x.bh").string();
    if (Tools::writeArchiveHeader(header, {{16, 10}, {26, 20}, {46, 0}}))
        seed("archive_header_fuzz", "header", readFile(header));
}

void databases() {
    Tools::DbWriter writer;
    auto& teams = writer.table("teams");
    teams.addInt("teamid").addFloat("speed").addString("teamname").addPacked("rating", 0, 99);
    teams.addRow()
        .set("teamid", 1)
        .setFloat("speed", 1.5f)
        .setText("teamname", "A")
        .set("rating", 50);
    teams.addRow().set("teamid", 2).setText("teamname", "Beta").set("rating", 60);
    writer.table("players").addInt("playerid").addInt("teamid").addRow().set("playerid", 3);
    Bytes image;
    std::string error;
    if (writer.build(&image, &error)) {
        seed("record_database_fuzz", "two_tables", image);
        std::memset(image.data(), 0, 12); // the same without the project's stamp
        seed("record_database_fuzz", "unstamped", image);
    }
}

void streams() {
    Bytes stream;
    put32(stream, 0x444E4521); // the end key
    for (uint32_t id : {0x45444956u, 0x41554441u, 0x45444956u}) {
        put32(stream, id);
        put32(stream, 8 + 24);
        stream.insert(stream.end(), 24, uint8_t(id));
    }
    put32(stream, 0x444E4521);
    put32(stream, 8);
    seed("stream_buffer_fuzz", "packets", stream);
}

void texts(const fs::path& source) {
    for (const auto& entry : fs::directory_iterator(source / "ini"))
        seed("settings_text_fuzz", entry.path().filename().string(), readFile(entry.path()));
    seed("situation_fuzz", "situation.ini", readFile(source / "settings" / "situation.ini"));
    seed("registry_fuzz", "registry.ini", readFile(source / "registry.ini"));
    seed("controller_config_fuzz", "config.dat",
         textBytes(Tools::controllerConfigText(Tools::defaultControllerLayouts())));
}

void ballTables(const fs::path& source, const fs::path& scratch) {
    if (!Tools::buildBallTables(source.string().c_str(), scratch.string().c_str())) return;
    const Bytes image = readFile(scratch / "data" / "cmn" / "ai.big");
    BigArchive archive;
    if (archive.Open(image.data(), image.size()) != BIGARCHIVE_OK) return;
    BigArchiveEntry entry;
    for (uint32_t cursor = 0; archive.Next(&cursor, &entry);)
        if (const unsigned char* data = archive.Data(entry))
            seed("ball_tables_fuzz", entry.name, Bytes(data, data + entry.size));
}

// The files the game writes itself: the cache database and the controller mappings.
void userFiles(const fs::path& scratch) {
    const fs::path cache = scratch / "cache";
    fs::create_directories(cache / "data");
    std::ofstream(cache / "data" / "a.bin") << "cached";
    const std::string root = cache.string() + "/";
    FileSysConfig config{};
    config.size = FILESYS_CONFIG_SIZE;
    FILESYS_getconfig(&config);
    config.cacheRoot = root.c_str();
    config.sourceRoot = root.c_str();
    config.cacheLimit = 1 << 20;
    config.freeSpaceBound = -1;
    FILESYS_setconfig(&config);
    FCACHE_init();
    FCACHE_registerfile("data\\a.bin");
    FCACHE_shutdown();
    seed("disk_cache_fuzz", "cache.dat", readFile(cache / "cache.dat"));
    seed("disk_cache_fuzz", "list", textBytes("x,2,data\\a.bin\r\ny,3,data\\b.bin\r\n"));

    DATAPATH_setUserFolder(scratch.string().c_str());
    DATAPATH_init();
    MAP_init();
    const std::string mappings = port::normaliseSeparators(MAP_getMappingsPath());
    port::makeFolders(mappings.substr(0, mappings.find_last_of('/')));
    if (MAP_saveMappings()) seed("controller_mappings_fuzz", "mappings.dat", readFile(mappings));
}

} // namespace

void actionLists() {
    const char* sources[] = {
        "PushZero\nloop:\nIncrement\nPushDuplicate\nPushShort 100\nLess2\nIf loop\nPop\nEnd\n",
        ("PushFloat 0.5\nBranchIfFalse out\nPushByte 1\nout:\nPushOne\nPushTrue\nAdd2\n"
         "StoreRegister 1\nPop\nEnd\n"),
        "PushStringThis\nPushByte 2\nPushByte 1\nStringExtract\nTypeOf\nReturn\n",
        ("ConstantPool \"a\" 2\nPush \"b\" 1.5 true undefined reg:1 pool:0 item:9:0\n"
         "PushString \"c\"\nSetVariableString \"d\"\nGetNamedVariable \"d\"\nPushThis\n"
         "GetNamedMember \"d\"\nWith e\nGetNamedVariable \"a\"\ne:\nGetURL \"u\" 0\n"
         "DefineFunction \"f\" \"p\" g\nPush \"q\"\ng:\nEnd\n"),
        ("DefineFunction \"f\" \"a\" e\nPushThis\nPushString \"s\"\nGetNamedVariable \"a\"\n"
         "SetMember\nPushString \"a\"\nDefineLocal2\ne:\nPushByte 5\nPushThis\nPushByte 2\n"
         "GetNamedVariable \"f\"\nPushString \"call\"\nCallMethod\nPushString \"m\"\n"
         "PushByte 5\nPushOne\nPushString \"f\"\nNewObject\nSetVariable\nEnd\n"),
    };
    int n = 0;
    for (const char* source : sources) {
        Bytes code;
        if (!VexAssembleActions(source, &code, nullptr)) continue;
        code.insert(code.begin(), 0); // raw bytes
        seed("action_list_fuzz", "list" + std::to_string(n), code);
        Bytes text = textBytes(source);
        text.insert(text.begin(), 1); // assembler text
        seed("action_list_fuzz", "text" + std::to_string(n++), text);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <data source folder> <output folder>\n");
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    gOut = fs::absolute(argv[2]);
    char name[] = "/tmp/pitchside_seeds_XXXXXX";
    if (!mkdtemp(name) || MEM_initmalloc(16 << 20) <= 0 || FILESYS_start(8, 0, 64) != 1) {
        std::fprintf(stderr, "fuzz_seeds: cannot set up\n");
        return 1;
    }
    const fs::path scratch = name;
    archives();
    packed();
    fileTables(scratch);
    databases();
    streams();
    texts(source);
    ballTables(source, scratch);
    userFiles(scratch);
    actionLists();
    FILESYS_shutdown();
    fs::remove_all(scratch);
    std::printf("seeds written to %s\n", gOut.string().c_str());
    return 0;
}
