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
#include "tools/lib/sound_bank_writer.h"
#include "tools/lib/qvxa_encoder.h"
#include "tools/lib/speech_writer.h"
#include "tools/lib/stream_file_writer.h"

#include <cmath>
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

// Sound codecs: a tone and a noise burst as qvxa blocks (coded and raw), and speech frames in
// each form the decoder reads.
void codecs() {
    std::vector<int16_t> pcm(560);
    uint32_t noise = 1;
    for (size_t i = 0; i < pcm.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        pcm[i] = i < 280 ? int16_t(9000 * std::sin(double(i) * 0.2)) : int16_t(noise >> 16);
    }
    const Bytes blocks = Tools::encodeQvxa(pcm.data(), pcm.size());
    Bytes qvxa = {uint8_t(pcm.size() / 4), uint8_t(pcm.size() / 4 >> 8), 27};
    qvxa.insert(qvxa.end(), blocks.begin(), blocks.end());
    seed("qvxa_blocks_fuzz", "tone_and_noise", qvxa);

    std::vector<Tools::SpeechFrame> frames(3);
    frames[0].k[0] = 0;
    frames[0].sub[0].values = {1, -2, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 3};
    frames[1].sub[1].values = {2, 0, -2};
    frames[1].sub[2].lag = 40;
    frames[1].sub[2].pitchGain = 9;
    frames[1].patchStart = 10;
    frames[1].patch = {1000, -1000};
    frames[2].k[1] = 20;
    for (uint8_t flags : {0, 2, 3}) {
        Tools::SpeechHeader header;
        header.halfRate = flags == 3;
        header.b = 3;
        header.s = 20;
        for (auto& f : frames)
            for (auto& sub : f.sub)
                if (sub.values.size() > 54) sub.values.resize(54);
        const Bytes body = Tools::writeSpeech(
            header, frames, {.header = (flags & 2) != 0, .marked = (flags & 1) != 0});
        const uint32_t samples = 3 * 432;
        Bytes speech = {flags, uint8_t(samples), uint8_t(samples >> 8), 100};
        speech.insert(speech.end(), body.begin(), body.end());
        seed("speech_frames_fuzz", "frames_" + std::to_string(flags), speech);
    }

    Tools::StreamFileHeader header;
    header.channels = 2;
    header.totalSamples = 280;
    header.stretch = {{0, 40, 0, 0, 0, 200, 10, 20}, {}};
    Tools::StreamDataChunk chunk;
    chunk.samples = 280;
    chunk.channels = {blocks, blocks};
    seed("stream_chunks_fuzz", "two_channels", Tools::writeStreamFile(header, {chunk, chunk}));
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

void soundBanks() {
    std::vector<int16_t> tone(64);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i % 16) * 1000 - 8000);
    seed("sound_bank_fuzz", "tone.bnk", Tools::buildToneBank(tone, 22050, true));
    Tools::SoundBankWriter w;
    const int samples = w.addSamples(tone);
    const int curve = w.addData(Bytes(128, 100));
    const int envelope = w.addEnvelope({{5, 127}, {10, 60}, {-1, 60}});
    const int vibrato = w.addData({64, 80, 64, 48});
    w.setSoundCount(3);
    w.addZone(0)
        .value(160, 8)
        .value(130, 2)
        .value(133, 64)
        .offset(136, samples)
        .offset(137, samples)
        .value(3, 0)
        .value(4, 59)
        .value(12, 20)
        .value(13, 10)
        .pointer(18, curve);
    w.addZone(0)
        .value(160, 9)
        .value(133, 64)
        .offset(136, samples)
        .value(3, 60)
        .value(9, 3)
        .pointer(25, envelope)
        .pointer(32, vibrato)
        .value(33, 4)
        .value(34, 50)
        .raw(50, Bytes(300, 1), true)
        .pad()
        .mark();
    w.addZone(2).value(7, 72).value(6, -1);
    seed("sound_bank_fuzz", "zones.bnk", w.image());
}

} // namespace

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
    soundBanks();
    codecs();
    texts(source);
    ballTables(source, scratch);
    userFiles(scratch);
    FILESYS_shutdown();
    fs::remove_all(scratch);
    std::printf("seeds written to %s\n", gOut.string().c_str());
    return 0;
}
