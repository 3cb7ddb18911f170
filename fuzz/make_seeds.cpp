// Writes a small seed corpus for every fuzz target, made with the project's own writers and the
// data sources: fuzz_seeds <data source folder> <output folder>. Each target's seeds go to
// <output folder>/<target name>/.
#include "platform/big_archive.h"
#include "platform/disk_cache.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "port/os/file_lookup.h"
#include "port/sound/mp3_file.h"
#include "system/controller_mapping.h"
#include "system/data_paths.h"
#include "tools/lib/audio_module_writer.h"
#include "tools/lib/audio_project_writer.h"
#include "fuzz/ebo_types.h"
#include "gfx/core/object_registry.h"
#include "gfx/core/type_registry.h"
#include "tools/lib/anim_bank_writer.h"
#include "tools/lib/anim_catalogue.h"
#include "sound/dsp/environment.h"
#include "net/comm_layer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/environment_writer.h"
#include "tools/lib/speech_bank_writer.h"
#include "tools/lib/coll_writer.h"
#include "tools/lib/controller_config_writer.h"
#include "tools/lib/data_set.h"
#include "tools/lib/db_writer.h"
#include "tools/lib/ebo_writer.h"
#include "tools/lib/file_table_writer.h"
#include "tools/lib/fntf_writer.h"
#include "tools/lib/camera_path_writer.h"
#include "tools/lib/chant_table_writer.h"
#include "tools/lib/song_list_writer.h"
#include "tools/lib/mancam_writer.h"
#include "tools/lib/formation_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/intensity_writer.h"
#include "tools/lib/keeper_save_writer.h"
#include "tools/lib/packer.h"
#include "tools/lib/sound_bank_writer.h"
#include "tools/lib/vex_action_asm.h"
#include "tools/lib/render_object_writer.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/setplay_writer.h"
#include "tools/lib/qvxa_encoder.h"
#include "tools/lib/mad_encoder.h"
#include "tools/lib/movie_writer.h"
#include "tools/lib/replayz_writer.h"
#include "tools/lib/script_writer.h"
#include "tools/lib/clip_archive_writer.h"
#include "pres/replay_pack.h"
#include "tools/lib/speech_writer.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/vex_movie_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Root folder of the corpus. main sets it before the first seed is written, and
// stadiumAndPresentation reads the font seeds back from below it.
fs::path gOut;

// Writes one file at gOut/target/name and makes the folder on first use. A file of the same name
// is replaced, so names must differ within a target; the builders do this with fixed names or a
// running number.
void seed(const char* target, const std::string& name, const Bytes& bytes) {
    const fs::path folder = gOut / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty vector rather than
// an error, so a caller that must tell the two apart has to test for empty, as the outline font
// does.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the characters alone; no terminating zero is added.
Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Appends v low byte first on any host, by shifting instead of copying memory: 0x444E4521 goes out
// as 21 45 4E 44.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void archives() {
    // The members differ on purpose: a plain name, a name with a folder and a backslash, and a
    // member of no bytes at all.
    std::vector<Tools::BigMember> members = {
        {"a.bin", textBytes("first member")}, {"dir\\b.txt", Bytes(40, 7)}, {"c", {}}};
    const Tools::BigForm forms[] = {Tools::BigForm::BigF, Tools::BigForm::Short,
                                    Tools::BigForm::Width};
    int n = 0;
    // Three forms, with and without the trailer, make up to six images. The number in the seed's
    // name advances inside the call, so a form that fails to build leaves no gap in the numbering.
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
    // Runs of one repeated byte that grow by 9: nine 1s, eighteen 2s, up to ninety-nine 11s, 594
    // bytes in all.
    for (int i = 1; i < 12; ++i)
        runs.insert(runs.end(), size_t(i * 9), uint8_t(i));
    Tools::PackOptions wide;
    // Both options are set together, so the "wide" seed holds the same text as "text" and differs
    // in its header options alone.
    wide.wideSizes = wide.extraField = true;
    seed("packed_data_fuzz", "text", Tools::packData(text.data(), text.size()));
    seed("packed_data_fuzz", "runs", Tools::packData(runs.data(), runs.size()));
    seed("packed_data_fuzz", "wide", Tools::packData(text.data(), text.size(), wide));
}

void fileTables(const fs::path& scratch) {
    const std::string table = (scratch / "koru.fat").string();
    // The two members differ in all their fields, the flag included. The writer takes a path and
    // not a buffer, so the table goes through a scratch file and is read back.
    if (Tools::writeFileTable(table, {"cmn/a.big", "gui/b.big"},
                              {{"a.bin", 0, 0, 100, false}, {"gui/b.bin", 1, 3, 2000, true}}))
        seed("file_table_fuzz", "table", readFile(table));
    const std::string header = (scratch / "x.bh").string();
    // The pairs follow on from one another: 16 + 10 = 26 and 26 + 20 = 46, where the last one has
    // size 0.
    if (Tools::writeArchiveHeader(header, {{16, 10}, {26, 20}, {46, 0}}))
        seed("archive_header_fuzz", "header", readFile(header));
}

void databases() {
    Tools::DbWriter writer;
    auto& teams = writer.table("teams");
    // One column of each kind the writer is given here: integer, float, string, and an integer
    // packed for the range 0 to 99. The ratings set below, 50 and 60, lie inside that range.
    teams.addInt("teamid").addFloat("speed").addString("teamname").addPacked("rating", 0, 99);
    teams.addRow()
        .set("teamid", 1)
        .setFloat("speed", 1.5f)
        .setText("teamname", "A")
        .set("rating", 50);
    // This row sets no speed, and the row of "players" sets no teamid, so the image also holds
    // fields that were never given a value.
    teams.addRow().set("teamid", 2).setText("teamname", "Beta").set("rating", 60);
    writer.table("players").addInt("playerid").addInt("teamid").addRow().set("playerid", 3);
    Bytes image;
    std::string error;
    if (writer.build(&image, &error)) {
        seed("record_database_fuzz", "two_tables", image);
        // Changes the image in place, so it has to come after the first seed is written.
        std::memset(image.data(), 0, 12); // the same without the project's stamp
        seed("record_database_fuzz", "unstamped", image);
    }
}

void streams() {
    Bytes stream;
    put32(stream, 0x444E4521); // the end key
    for (uint32_t id : {0x45444956u, 0x41554441u, 0x45444956u}) {
        put32(stream, id);
        // The size counts the packet's own 8-byte header: 8 + 24 = 32 for 24 bytes of payload.
        put32(stream, 8 + 24);
        // The payload repeats the low byte of the id, so 0x45444956 is followed by 24 bytes of
        // 0x56 and 0x41554441 by 24 of 0x41.
        stream.insert(stream.end(), 24, uint8_t(id));
    }
    // Here the key is followed by a size of 8, a packet with a header and no payload. The one at
    // the start of the stream has no size after it.
    put32(stream, 0x444E4521);
    put32(stream, 8);
    seed("stream_buffer_fuzz", "packets", stream);
}

// Sound codecs: a tone and a noise burst as qvxa blocks (coded and raw), and speech frames in
// each form the decoder reads.
void codecs() {
    // 560 samples: the first 280 are the tone, the other 280 the noise.
    std::vector<int16_t> pcm(560);
    uint32_t noise = 1;
    for (size_t i = 0; i < pcm.size(); ++i) {
        // A linear congruential generator with a fixed start, so the noise is the same on each
        // run. The 32-bit product wraps by design, and the sample below takes the upper 16 bits,
        // as the low bits of such a generator repeat quickly.
        noise = noise * 1103515245u + 12345u;
        pcm[i] = i < 280 ? int16_t(9000 * std::sin(double(i) * 0.2)) : int16_t(noise >> 16);
    }
    const Bytes blocks = Tools::encodeQvxa(pcm.data(), pcm.size());
    // Three bytes go in front of the blocks. The first two are the sample count divided by 4, low
    // byte first: 560 / 4 = 140 gives 8C 00.
    Bytes qvxa = {uint8_t(pcm.size() / 4), uint8_t(pcm.size() / 4 >> 8), 27};
    qvxa.insert(qvxa.end(), blocks.begin(), blocks.end());
    seed("qvxa_blocks_fuzz", "tone_and_noise", qvxa);

    // Three frames with different features filled in: values in the first, values with a lag, a
    // gain and a patch in the second, and one changed coefficient in the third. What is not set
    // keeps the default of SpeechFrame.
    std::vector<Tools::SpeechFrame> frames(3);
    frames[0].k[0] = 0;
    frames[0].sub[0].values = {1, -2, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 3};
    frames[1].sub[1].values = {2, 0, -2};
    frames[1].sub[2].lag = 40;
    frames[1].sub[2].pitchGain = 9;
    frames[1].patchStart = 10;
    frames[1].patch = {1000, -1000};
    frames[2].k[1] = 20;
    // Bit 1 (value 2) asks for the header and bit 0 (value 1) for marked frames; 3 asks for both
    // and also turns on the half rate. The flags lead the seed as its first byte, so the form
    // travels with the data.
    for (uint8_t flags : {0, 2, 3}) {
        Tools::SpeechHeader header;
        header.halfRate = flags == 3;
        header.b = 3;
        header.s = 20;
        // Cuts value lists to 54 entries at most; shorter ones, such as the 13 and 3 values set
        // above, stay as they are. The frames are shared by the three passes, so a cut made in the
        // first pass holds for the later ones.
        for (auto& f : frames)
            for (auto& sub : f.sub)
                if (sub.values.size() > 54) sub.values.resize(54);
        const Bytes body = Tools::writeSpeech(
            header, frames, {.header = (flags & 2) != 0, .marked = (flags & 1) != 0});
        // 3 * 432 = 1296 is 0x0510, stored low byte first as 10 05 after the flags byte.
        const uint32_t samples = 3 * 432;
        Bytes speech = {flags, uint8_t(samples), uint8_t(samples >> 8), 100};
        speech.insert(speech.end(), body.begin(), body.end());
        seed("speech_frames_fuzz", "frames_" + std::to_string(flags), speech);
    }

    Tools::StreamFileHeader header;
    header.channels = 2;
    header.totalSamples = 280;
    // One list for each of the two channels: the first channel has stretch data, the second an
    // empty list.
    header.stretch = {{0, 40, 0, 0, 0, 200, 10, 20}, {}};
    Tools::StreamDataChunk chunk;
    chunk.samples = 280;
    chunk.channels = {blocks, blocks};
    seed("stream_chunks_fuzz", "two_channels", Tools::writeStreamFile(header, {chunk, chunk}));
    // The voices' speaker levels and an effect id, in both header forms.
    header.speakerLevels.assign(12, 64);
    // The same header is changed step by step, so this seed still carries the stretch lists and
    // speaker levels set above, and the tagged seed below carries all of them. Moving a step
    // changes the seeds after it.
    header.effect = 3;
    seed("stream_chunks_fuzz", "levels_and_effect", Tools::writeStreamFile(header, {chunk}));
    header.tagged = true;
    seed("stream_chunks_fuzz", "tagged_levels_and_effect", Tools::writeStreamFile(header, {chunk}));
}

void texts(const fs::path& source) {
    // Takes the files directly in "ini"; the folder "aicpu" below it is skipped here and handled
    // by gameData. The iterator throws when the folder is missing, and nothing catches it, so a
    // wrong source folder ends the run.
    for (const auto& entry : fs::directory_iterator(source / "ini"))
        if (entry.is_regular_file())
            seed("settings_text_fuzz", entry.path().filename().string(), readFile(entry.path()));
    seed("situation_fuzz", "situation.ini", readFile(source / "settings" / "situation.ini"));
    seed("registry_fuzz", "registry.ini", readFile(source / "registry.ini"));
    // Request texts of the menus' natives: arguments, escapes, lists and a missing "=".
    {
        // The texts cover the escapes in particular: "%26%3D%25" stands for "&=%", "%zz" has no
        // hex digits and "%4" is cut short. "x,y,,z" has an empty element, and the last text has
        // no pairs at all.
        const char* const requests[] = {"key=OPTIONS/TEXT_LANGUAGE&v=1",
                                        "a=12&b=%26%3D%25&c=x,y,,z&d=-7&", "a=1.25&b&c=?=&d=%zz%4",
                                        "GuiFoo.txt"};
        int n = 0;
        for (const char* r : requests)
            seed("native_protocol_fuzz", "request" + std::to_string(n++),
                 Bytes(r, r + std::strlen(r)));
    }
    seed("controller_config_fuzz", "config.dat",
         textBytes(Tools::controllerConfigText(Tools::defaultControllerLayouts())));
}

void ballTables(const fs::path& source, const fs::path& scratch) {
    // The tables are built below scratch and then read back out of the archive, so the seeds are
    // the members themselves and not the archive around them.
    if (!Tools::buildBallTables(source.string().c_str(), scratch.string().c_str())) return;
    const Bytes image = readFile(scratch / "data" / "cmn" / "ai.big");
    BigArchive archive;
    if (archive.Open(image.data(), image.size()) != BIGARCHIVE_OK) return;
    BigArchiveEntry entry;
    // Next moves the cursor and fills entry until no member is left. A member for which Data gives
    // null is skipped; the others become seeds under their own names.
    for (uint32_t cursor = 0; archive.Next(&cursor, &entry);)
        if (const unsigned char* data = archive.Data(entry))
            seed("ball_tables_fuzz", entry.name, Bytes(data, data + entry.size));
}

// The files the game writes itself: the cache database and the controller mappings.
void userFiles(const fs::path& scratch) {
    const fs::path cache = scratch / "cache";
    fs::create_directories(cache / "data");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the cache is told about it.
    std::ofstream(cache / "data" / "a.bin") << "cached";
    const std::string root = cache.string() + "/";
    FileSysConfig config{};
    // The size is filled in before the struct is handed over. The current settings are then
    // fetched first, so the fields not changed below keep their values when the struct is set
    // again.
    config.size = FILESYS_CONFIG_SIZE;
    FILESYS_getconfig(&config);
    // The struct holds plain pointers into root, so root must stay alive and unchanged while they
    // are in use. It ends in "/" as it serves as a prefix for file names.
    config.cacheRoot = root.c_str();
    config.sourceRoot = root.c_str();
    config.cacheLimit = 1 << 20;
    config.freeSpaceBound = -1;
    FILESYS_setconfig(&config);
    FCACHE_init();
    FCACHE_registerfile("data\\a.bin");
    FCACHE_shutdown();
    // Read after the cache has shut down, so whatever the cache writes up to that point is in the
    // seed.
    seed("disk_cache_fuzz", "cache.dat", readFile(cache / "cache.dat"));
    // A second seed written by hand: two lines with CR LF ends, the form of a plain text list
    // instead of the file the cache made.
    seed("disk_cache_fuzz", "list", textBytes("x,2,data\\a.bin\r\ny,3,data\\b.bin\r\n"));

    // The order matters: the user folder is set before the data paths and the mappings are
    // initialised and before the mappings path is asked for.
    DATAPATH_setUserFolder(scratch.string().c_str());
    DATAPATH_init();
    MAP_init();
    // The separators are made uniform so that the search for the last "/" below finds the folder
    // part. With backslashes left in, find_last_of would find nothing, substr would return the
    // whole path, and a folder would be made in the file's place.
    const std::string mappings = port::normaliseSeparators(MAP_getMappingsPath());
    port::makeFolders(mappings.substr(0, mappings.find_last_of('/')));
    // The file is read back only if the save succeeded; the folder for it was made just above.
    if (MAP_saveMappings()) seed("controller_mappings_fuzz", "mappings.dat", readFile(mappings));
}

void soundBanks() {
    std::vector<int16_t> tone(64);
    // A sawtooth with a period of 16 samples, from -8000 up to 7000 in steps of 1000, four times
    // over. The arithmetic is done in unsigned size_t and wraps below zero; the cast to int16_t
    // brings the negative value back, so i = 0 gives -8000.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i % 16) * 1000 - 8000);
    seed("sound_bank_fuzz", "tone.bnk", Tools::buildToneBank(tone, 22050, true));
    Tools::SoundBankWriter w;
    // Samples, curves and envelopes are added first, because the zones below refer to them by the
    // numbers these calls return.
    const int samples = w.addSamples(tone);
    const int curve = w.addData(Bytes(128, 100));
    const int envelope = w.addEnvelope({{5, 127}, {10, 60}, {-1, 60}});
    const int vibrato = w.addData({64, 80, 64, 48});
    // Three sounds are declared, but zones are added for sounds 0 and 2 alone, so sound 1 stays
    // empty. Sound 0 gets two zones.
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
    // The second zone of sound 0 adds what the first lacks: an envelope, a vibrato table and a raw
    // value of 300 bytes, a length that does not fit in one byte.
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
    // A zone with two plain values and no samples, one of the values negative.
    w.addZone(2).value(7, 72).value(6, -1);
    seed("sound_bank_fuzz", "zones.bnk", w.image());
}

void audioProjects() {
    // No error text is asked for here: a build that fails just leaves its seed out, and the rest
    // of the function goes on.
    Bytes image;
    if (Tools::buildAudioProject("module 2633\nsignal CROWD_SWELL\nevent GOAL\nevent KICK\n"
                                 "parameter CROWD_LEVEL 100\n",
                                 &image, nullptr))
        seed("audio_project_fuzz", "project.csi", image);
    Bytes map;
    if (Tools::buildParameterMap("watch GOAL start=START args=ARGS end=END\n", &map, nullptr))
        seed("parameter_map_fuzz", "map.a1c", map);
    // A module whose handler plays a bank sound until its event is released.
    Tools::AudioModuleWriter w;
    w.addChoices({{0, 0, 0, 0}});
    // The event, parameter and signal names are those declared in the project text above, so the
    // module and the project seeds speak of the same things.
    Tools::AudioModuleWriter::Handler h;
    h.event = "GOAL";
    h.watchRelease = true;
    h.parameters = {"CROWD_LEVEL"};
    h.signals = {{"CROWD_SWELL", 2}};
    h.players = {0};
    h.words = {{0x04, 0, 4, 0}, {0x18, 1}};
    // The program has two ends. When call 0 gives zero, "jz play" goes to the label and the sound
    // is started there; otherwise the code falls through to the release steps, whose own "end"
    // keeps them from running on into the play part.
    h.program = "call 0 release\n jz play\n const 0\n store 0x18\n call 27 0\n const 1\n"
                "store backref+12\n call 4 backref\n end\n play:\n call 27 0\n call 8 0x40\n"
                "call 16 0x60\n end\n";
    w.addHandler(h);
    std::vector<int16_t> tone(64, 1000);
    w.setBank(0, Tools::buildToneBank(tone, 22050, true));
    Bytes module;
    if (w.image(&module, nullptr)) seed("audio_module_fuzz", "module.abk", module);
}

// The default pitch of the data sources (the generator reads it from ball.ini).
constexpr float kPitchWidth = 3570.0f, kPitchLength = 5512.0f;

// Keeps the bytes as they are, with no change of line ends. A missing file gives an empty string,
// and it is then up to the parser to refuse it.
std::string textOfFile(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The animation data made from the catalogue: the bank stream, the procedural sources and the
// goalkeeper save database; the catalogue, formation and set-play texts as the generator's
// sources; the formation archive, set plays and collision files made from them.
void gameData(const fs::path& source) {
    const fs::path catalogueText = source / "anim" / "catalogue.txt";
    // The raw texts are seeded before anything is parsed, so the data_sources_fuzz seeds are
    // written even when a build further down fails.
    for (const fs::path& text : {catalogueText, source / "formations" / "formations.txt",
                                 source / "setplays" / "setplays.txt"})
        seed("data_sources_fuzz", text.filename().string(), readFile(text));
    Tools::AnimCatalogue catalogue;
    std::string error;
    if (Tools::loadAnimCatalogue(catalogueText.string(), &catalogue, &error)) {
        // One buffer serves the three builds, so each result has to be seeded before the next
        // build uses it again.
        Bytes bytes;
        if (Tools::buildAnimBank(catalogue.bank, &bytes, nullptr, &error))
            seed("anim_bank_fuzz", "animlist.bin", bytes);
        Tools::buildMotionSources(catalogue.motions, &bytes);
        seed("motion_sources_fuzz", "anmsrc.bin", bytes);
        if (Tools::buildKeeperSaveDatabase(catalogue, &bytes, &error))
            seed("keeper_saves_fuzz", "keepsave.bin", bytes);
    }
    Tools::FormationSet formations;
    Bytes archive;
    // The load must come first: && stops before the archive is built if the formation set could
    // not be read.
    if (Tools::loadFormationSet(source.string().c_str(), &formations, &error) &&
        Tools::buildFormationArchive(formations, kPitchWidth, kPitchLength, &archive, &error))
        seed("formation_fuzz", "formdata.big", archive);
    std::vector<Tools::SetPlayEntry> plays;
    if (Tools::buildSetPlaysFromText(textOfFile(source / "setplays" / "setplays.txt"), kPitchWidth,
                                     kPitchLength, &plays, &error)) {
        // At most four plays become seeds of their own, which keeps the corpus small; the index
        // below is built from the whole list.
        for (size_t i = 0; i < plays.size() && i < 4; ++i)
            seed("set_play_fuzz", "play" + std::to_string(i), Tools::encodeFks(plays[i].play));
        Bytes index;
        // The build also fills archive, used here as a place to put the second result; the index
        // alone is seeded.
        if (Tools::buildSetPlayLibrary(plays, &index, &archive, &error))
            seed("set_play_fuzz", "index", index);
    }
    std::vector<Tools::CameraPathEntry> camera, replay;
    // One source text fills two lists, and each becomes a file of its own for the same target.
    if (Tools::loadCameraPathSource((source / "camera" / "paths.txt").string(), &camera, &replay,
                                    &error)) {
        seed("camera_path_fuzz", "camera.dat", Tools::buildCameraPathFile(camera));
        seed("camera_path_fuzz", "replay.dat", Tools::buildCameraPathFile(replay, 24));
    }
    std::vector<PipCamSetting> pipSettings;
    Bytes pipArchive;
    const std::string pipSource = textOfFile(source / "pres" / "mancam.txt");
    if (Tools::parseManCamSource(pipSource, &pipSettings, &error) &&
        Tools::buildManCamArchive(pipSettings, &pipArchive, &error))
        seed("mancam_fuzz", "mancam.big", pipArchive);
    // Both values of the stadium argument are built, as the object list is made from it.
    for (int stadium : {0, 1}) {
        Bytes file;
        if (Tools::buildCollisionFile(
                Tools::defaultStadiumObjects(kPitchWidth, kPitchLength, stadium), &file, &error))
            seed("collision_fuzz", "coll" + std::to_string(stadium) + ".bin", file);
    }
    // The counterpart of the loop in texts, which skips this folder because it is not a regular
    // file.
    for (const auto& entry : fs::directory_iterator(source / "ini" / "aicpu"))
        if (entry.is_regular_file())
            seed("cpu_tuning_fuzz", entry.path().filename().string(), readFile(entry.path()));
}

// A shape file with the default image and a small font, both by their writers.
void picturesAndFonts() {
    Bytes bytes;
    std::string error;
    if (Tools::buildDefaultImage(&bytes, &error)) seed("shape_file_fuzz", "default.fsh", bytes);
    Tools::FntfFont font;
    font.imageWidth = 16;
    font.imageHeight = 8;
    // One coverage value for each pixel of the sheet, 16 * 8 = 128. The size has to follow
    // imageWidth and imageHeight.
    font.coverage.assign(16 * 8, 9);
    for (int code : {'A', 'V', 'o', 'y'}) {
        Tools::FntfGlyph g;
        g.code = code;
        g.width = 4;
        g.height = 6;
        // The column comes from the code: 65, 86, 111 and 121 modulo 4 are 1, 2, 3 and 1, so x is
        // 4, 8, 12 and 4. "A" and "y" share a cell, and the rightmost glyph ends at 12 + 4 = 16,
        // the sheet's edge.
        g.x = (code % 4) * 4;
        g.advance = 5;
        // The one kerning pair names "A", a glyph that is in the same font.
        if (code == 'V') g.kerning.push_back({'A', -1});
        font.glyphs.push_back(g);
    }
    if (Tools::buildFntf(font, &bytes, &error)) seed("font_fuzz", "small.fnt", bytes);
    // The same font is written a second time with the other record form, so the two seeds differ
    // in layout and not in content.
    font.wideRecords = true;
    if (Tools::buildFntf(font, &bytes, &error)) seed("font_fuzz", "wide.fnt", bytes);
}

// The default render-method object and a model object that draws with its methods.
void renderObjects() {
    seed("render_object_fuzz", "qvglrm.o", Tools::buildRenderMethodObject());
    Tools::ModelSource model;
    model.name = "Flag";
    Tools::ModelMesh mesh;
    mesh.vertices = {{-1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 0, 1},
                     {1, -1, 0, 0, 0, 1, 0xFFFFFFFF, 1, 1},
                     {0, 1, 0, 0, 0, 1, 0xFFFFFFFF, 0.5f, 0}};
    // Indices into the three vertices above: a single triangle, the least a mesh can draw.
    mesh.indices = {0, 1, 2};
    model.parts = {{"Pole", true, {mesh}}};
    seed("render_object_fuzz", "model.o", Tools::buildModelObject({model}));
}

// The default match scene and a small one with texture sets, swaps and exports.
void compiledScenes(const fs::path& source) {
    const Bytes text = readFile(source / "scene" / "match.scene");
    Tools::SceneSource scene;
    std::string error;
    // The scene is compiled only if its text parses. The small scene below is built in code, so it
    // is written whatever happens here.
    if (Tools::parseSceneText(std::string(text.begin(), text.end()), &scene, &error))
        seed("compiled_scene_fuzz", "match.cs", Tools::buildCompiledScene(scene));
    Tools::SceneSource small;
    small.passNames = {"MPre0"};
    // Has to agree with the number of names in passNames.
    small.passCount = 1;
    Tools::SceneNodeSource node;
    node.tag = "plr";
    node.group = "_plr";
    // The file name is a format whose "%d" takes its number from the expression listed beside it.
    // The swap after it pairs the value 1 with another name.
    node.textureSets = {{"kit", {{"kit%d.fsh", {"player[0].iRenderingKit"}}}, {{1, "zero"}}}};
    Tools::SceneModelSource model;
    // Again a format: it holds one "%02d", so arguments below must list one expression. A value of
    // 5 would give "head05.o".
    model.name = "head%02d.o";
    model.arguments = {"player[0].nHeadTypeID"};
    model.partSwitches = {{"Hair", "player[0].bSCollar"}};
    model.exports = {{"Light", "one"}};
    node.models = {model};
    small.nodes = {node};
    // Two steps that differ in all fields but the number: one names a callback, the other has an
    // empty name.
    small.steps = {{true, 0, "LOADCB_initscene"}, {false, 0, ""}};
    small.stringPadding = 2;
    seed("compiled_scene_fuzz", "small.cs", Tools::buildCompiledScene(small));
}

// Record-type texts and an object of linked records.
void objects() {
    seed("record_types_fuzz", "linked", textBytes(fuzz_ebo::kTypes));
    seed("record_types_fuzz", "paths",
         textBytes("H { i16 c; i16 pad; } N { H h; i32 v[h.c]; }\nP8, 8 { i8 a; i32 b; }\n"
                   "// a comment\n/* and another */ E, 4 { i16 a; i16 b[2]; } F { E e; }\n"));
    // Returns before Shutdown is reached, so Shutdown is called only after a successful Init.
    if (QvglCore::Init() != 1) return;
    QvglCore::QvglTypeRegistry* types = QvglCore::GetTypeRegistry();
    // The types must be parsed before the writer is used, since AddInstance looks for "Node",
    // "Counted" and "Slot" by name.
    if (types->ParseTypesText(fuzz_ebo::kTypes) == 1) {
        Tools::EboWriter w(types);
        const int block = w.AddBlock(7, 9);
        Tools::EboPlace first, second, counted, slot;
        // 16 bytes in four words. The 41 stays; the words at offsets 4, 8 and 12 are zero here and
        // are filled in through the Set calls below.
        const int32_t node[4] = {41, 0, 0, 0};
        // Read low byte first, these ten bytes are a 32-bit 3 followed by three 16-bit values: 1,
        // 258 and 32767.
        const uint8_t values[10] = {3, 0, 0, 0, 1, 0, 2, 1, 0xFF, 0x7F};
        const uint32_t target = 0;
        // The four instances are placed before any link is made, because the links below need the
        // places returned here. If one fails, no object is written.
        if (w.AddInstance(block, "Node", node, 0, &first) == 1 &&
            w.AddInstance(block, "Node", node, 0, &second) == 1 &&
            w.AddInstance(block, "Counted", values, sizeof values, &counted) == 1 &&
            w.AddInstance(block, "Slot", &target, 0, &slot) == 1) {
            // Links the first node to the second. The second gets no pointer of its own, so the
            // chain ends there.
            w.SetPointer(first, 4, second);
            w.SetString(first, 8, "first");
            w.SetNumericName(first, 12, 0xB);
            w.SetString(second, 12, "Tag");
            w.AddExport("Head", {"Node", 0}, first);
            w.AddImport("Elsewhere", {"Node", 0}, slot, 0);
            Bytes file;
            if (w.Write(&file) == 1) seed("ebo_object_fuzz", "linked.ebo", file);
            // The same objects once more with the writer's second argument set, so the two files
            // hold equal content in different forms.
            if (w.Write(&file, true) == 1) seed("ebo_object_fuzz", "swapped.ebo", file);
        }
    }
    // The writer and its type pointer went out of scope or use above, so nothing refers to the
    // registry when it goes away.
    QvglCore::Shutdown();
}

// Packets into a connected comm layer: session byte, then packets and actions.
void commPackets() {
    // Appends one packet as the target reads it: the link number, the packet's length as 16 bits
    // low byte first, then the packet. One of 15 bytes from link 1 starts 01 0F 00.
    auto packetOp = [](Bytes& out, int link, const Bytes& packet) {
        out.push_back(uint8_t(link));
        out.push_back(uint8_t(packet.size()));
        out.push_back(uint8_t(packet.size() >> 8));
        out.insert(out.end(), packet.begin(), packet.end());
    };
    // Makes the 8-byte packet header. The length covers the payload alone and is split: low byte
    // at 4, high byte at 6. A length of 300 (0x012C) puts 2C at 4 and 01 at 6; the other bytes
    // except the first stay zero.
    auto header = [](int id, int kind, int slot, int length) {
        Bytes p(8, 0);
        p[0] = Comm::headerByte(id, kind, slot);
        p[4] = uint8_t(length);
        p[6] = uint8_t(length >> 8);
        return p;
    };
    for (int session = 0; session < 4; ++session) {
        Bytes out{uint8_t(session)};
        // Bit 0 of the session number picks the record size, and the packets below are built to
        // match. Bit 1 has no effect here beyond being part of the session byte.
        const int recordBytes = (session & 1) ? Comm::kOnlineRecordBytes : Comm::kLanRecordBytes;
        // An input record from each remote machine, then service ticks that merge them.
        for (int link = 1; link <= 3; ++link) {
            // The link number serves as machine id and as filler for the record, so the data of
            // the three machines can be told apart.
            Bytes p = header(link, Comm::PACKET_INPUT, 0, recordBytes);
            p.resize(8 + size_t(recordBytes), uint8_t(link));
            packetOp(out, link, p);
        }
        Bytes own = {0xF7, uint8_t(recordBytes)};
        out.insert(out.end(), own.begin(), own.end());
        // Actions begin with bytes from 0xF0 up and so cannot be mistaken for a packet, which
        // begins with a link number from 1 to 3.
        out.insert(out.end(), {0xF0, 0xF0, 0xF1, 0xF5});
        // Controls: machine id, checkpoint, barrier, echo, trouble, lag.
        for (int code = 1; code <= 7; ++code) {
            Bytes p = header(1, Comm::PACKET_CONTROL, 0, 7);
            // Seven bytes of payload, the length given to header above: the code twice, then five
            // zeros.
            p.insert(p.end(), {uint8_t(code), uint8_t(code), 0, 0, 0, 0, 0});
            packetOp(out, 1, p);
        }
        // A block of 600 bytes: first packet with CRC and length, then two continuations.
        Bytes block(600);
        // The product is cut to a byte, so the pattern wraps: i = 100 gives 300, stored as 44.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = uint8_t(i * 3);
        // Taken over the whole block before it is split, as the first packet already carries it.
        const uint16_t crc = Comm::blockCrc(block.data(), block.size());
        Bytes first = header(1, Comm::PACKET_BLOCK_NOW, 0, 7);
        // Seven bytes: a zero, the CRC low byte first, then the block's length as 58 02 00 00,
        // which is 0x258 = 600. A change to the size of block must be made here too.
        first.insert(first.end(), {0, uint8_t(crc), uint8_t(crc >> 8), 0x58, 0x02, 0, 0});
        packetOp(out, 1, first);
        Bytes part = header(1, Comm::PACKET_BLOCK_NOW, 1, Comm::kDataBytes);
        part.insert(part.end(), block.begin(), block.begin() + Comm::kDataBytes);
        packetOp(out, 1, part);
        // 96 is what remains of the 600 bytes after one full packet, which holds for a kDataBytes
        // of 504. The range inserted below follows kDataBytes by itself, but this number does not.
        Bytes last = header(1, Comm::PACKET_BLOCK_NOW, 2, 96);
        last.insert(last.end(), block.begin() + Comm::kDataBytes, block.end());
        packetOp(out, 1, last);
        // A 300-byte single-packet block of the queued kind.
        Bytes single = header(2, Comm::PACKET_BLOCK_QUEUED, 3, 300);
        // 8 bytes of header and 300 of filler; resize keeps the header and fills only what it
        // adds.
        single.resize(8 + 300, 0x5A);
        packetOp(out, 2, single);
        out.insert(out.end(), {0xF2, 0x20, 0xF4, 0x10, 0xF6, 0x07, 0xF8, 0xF9, 0x01, 0xFA, 0x01});
        seed("comm_packets_fuzz", "session" + std::to_string(session), out);
    }
}

} // namespace

void actionLists() {
    // The first list counts in a loop: it goes back while the value is less than 100, so the body
    // runs 100 times and leaves when 100 < 100 fails. The others cover branches, string steps, the
    // constant pool, a "With" block, functions and method calls.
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
        // A source that does not assemble yields neither of its two seeds, and n is not advanced.
        if (!VexAssembleActions(source, &code, nullptr)) continue;
        code.insert(code.begin(), 0); // raw bytes
        seed("action_list_fuzz", "list" + std::to_string(n), code);
        Bytes text = textBytes(source);
        text.insert(text.begin(), 1); // assembler text
        // The number advances here and not at the code seed, so "list" and "text" with the same
        // number come from the same source.
        seed("action_list_fuzz", "text" + std::to_string(n++), text);
    }
}

// The target's input: the image size, the image, then the constant table.
void uiMovieSeed(const VexMovieFiles& files, int n) {
    Bytes bytes(4);
    const uint32_t imageSize = static_cast<uint32_t>(files.image.size());
    // Copied in the host's own byte order, unlike put32: on a little-endian machine an image of
    // 300 bytes starts 2C 01 00 00. The constant table takes the rest of the seed and so needs no
    // size.
    std::memcpy(bytes.data(), &imageSize, 4);
    bytes.insert(bytes.end(), files.image.begin(), files.image.end());
    bytes.insert(bytes.end(), files.constants.begin(), files.constants.end());
    seed("ui_movie_fuzz", "movie" + std::to_string(n), bytes);
}

void uiMovies() {
    VexMovieSource movie;
    movie.framePeriodMs = 100;
    movie.frames.push_back({"start", "PushString \"one\"\nTrace\nEnd\n"});
    // Arguments are pushed last first: 100, then the function, then the count 2 and the name,
    // which makes the call setInterval(f, 100). The frame then builds an array of two values and
    // traces it.
    movie.frames.push_back({"", ("DefineFunction \"f\" \"a\" e\nGetNamedVariable \"a\"\nTrace\n"
                                 "e:\nPushByte 100\nGetNamedVariable \"f\"\nPushByte 2\n"
                                 "PushString \"setInterval\"\nCallFunctionPop\nPush \"x\" 1.5\n"
                                 "PushByte 2\nInitArray\nTrace\nEnd\n")});
    movie.frames.push_back(
        {"last", "PushString \"start\"\nGotoFrame2 1\nGetURL \"m.swf\" \"_level1\"\nEnd\n"});
    // Copied after the frames are complete, so this movie differs from the first by its import
    // alone.
    VexMovieSource importing = movie;
    importing.imports = {"lib"};
    // Counts across both loops, so the movies made from text carry on the numbering. A movie that
    // cannot be written uses up no number.
    int n = 0;
    for (const VexMovieSource* source : {&movie, &importing}) {
        VexMovieFiles files;
        if (!VexWriteMovie(*source, &files, nullptr)) continue;
        uiMovieSeed(files, n++);
    }
    // Whole movies from the text form: every character kind, sprites, buttons, places with clip
    // actions, init actions, imports and exports.
    const char* const texts[] = {
        R"(movie period 50
export "logo" 1
shape 1 bounds 0 0 10 10
sound 2
bitmap 3
morph 4 1 1
font 5 "Sans" glyphs 1
edittext 6 bounds 0 0 100 20 font 5 text "hi" variable "v"
statictext 7 bounds 0 0 50 10
  text 5 1 2 12 glyphs 0:100
end
button 8 bounds 0 0 100 20
  record up+over+hit 1
  hit 0 0 100 0 100 20 0 20
  triangles 0 1 2 0 2 3
  sounds 2 0 0 0
  on 8
    PushString "pressed"
    Trace
    End
  .end
end
sprite 9
  frame
    label "spin"
    actions
      PushString "sprite"
      Trace
      End
    .end
end
frame
  label "start"
  place 1 char 9 name "clip" matrix 1 0 0 1 10 10 colour 0xFFFFFFFF 0
  clipaction 4 0
    End
  .end
  init 9
    PushString "init"
    Trace
    End
  .end
  actions
    Push "n" 1
    SetVariable
    End
  .end
frame
  remove 1
  background 0xFF000000
  startsound 2
  actions
    PushString "start"
    GotoFrame2 1
    End
  .end
)",
        R"(import "lib" "ball" 2
shape 1
frame
  place 1 char 2
  place 2 char 1
  actions
    Stop
    End
  .end
)"};
    for (const char* text : texts) {
        VexMovieFiles files;
        if (!VexWriteMovieText(text, &files, nullptr)) continue;
        uiMovieSeed(files, n++);
    }
}

// The replay director's scripts of the data set, and delta records between replay frames.
void replays(const fs::path& source) {
    Tools::ReplayScriptFile file;
    std::string error;
    Bytes image;
    if (Tools::loadReplayScriptText((source / "replay" / "replayz.txt").string(), &file, &error) &&
        Tools::buildReplayScripts(file, &image, &error))
        seed("replay_scripts_fuzz", "replayz.bin", image);
    PRES::ReplayFrame a, b;
    // Both frames start from zero bytes, so b differs from a in just the four fields set below.
    std::memset(&a, 0, sizeof a);
    b = a;
    b.tick = 7;
    b.ball[0] = 300.0f;
    b.position[4][2] = -1200.0f;
    b.state[9][20] = 0x80;
    // The encoder gets a bare pointer and no size, so the buffer must have room for the largest
    // record beforehand. It is then cut to the length the encoder returns; the call is finished
    // before resize begins.
    Bytes record(PRES::kMaxDeltaRecord);
    record.resize(size_t(PRES::REPLAYPACK_encode(a, b, record.data())));
    seed("replay_record_fuzz", "changes", record);
    // The buffer was cut to the first record's length, so it must grow to full size again before
    // the next call writes into it.
    record.resize(PRES::kMaxDeltaRecord);
    // A frame encoded against itself: the record for no change at all.
    record.resize(size_t(PRES::REPLAYPACK_encode(a, a, record.data())));
    seed("replay_record_fuzz", "same", record);
}

// A speech bank with conditions, masks, signatures, a follow-up list and a listener, and clip
// headers with attributes, history, use-once parts and variants.
void speechBanks() {
    Tools::SpeechEventDesc e;
    e.index = 16;
    e.argCount = 2;
    e.conditions = {{1, 1, 0}, {2, 0, 3}};
    e.maskArguments = {2};
    e.flags = 0x08 | 0x10;
    e.presence = 0x5;
    // 16 is this event's own index, so the list names the event itself as well as another one.
    e.followUps = {16, 83};
    e.listener = "SAY_GOAL";
    Tools::SpeechPhraseDesc p;
    p.variables = 1;
    p.requiredMasks = {0x10};
    p.careMask = 0x80000000u;
    p.slots = {Tools::SpeechSlotDesc{1, 1, 1, {{0xFF, 2, 0, 0}, {0xFF, 254, 255, 0x80}}},
               Tools::SpeechSlotDesc{2, 2, 2, {{0xFF, 255, 1, 0x80}}}};
    // The second phrase is close to bare, with no masks and a single slot with no entries, beside
    // the full one.
    e.phrases = {p, Tools::SpeechPhraseDesc{0, 0, 100, 0, 0, {}, 0, 0, 0, {{3, 0, 0, {}}}}};
    Bytes bank;
    if (Tools::writeSpeechBank({1, 0, 2, 100, 10, {e}}, &bank, nullptr))
        seed("speech_bank_fuzz", "bank.evt", bank);
    Tools::SpeechClipDesc c;
    c.id = 1;
    c.attributes = 2;
    c.useOnce = true;
    c.partitions = 2;
    c.available = {true, true, true};
    c.history = 2;
    c.variants = 2;
    c.presence = {true, false, true, true, true, false};
    c.samples = {{0, {1, 2}}, {2, {3, 4}}, {3, {5, 31}}};
    c.end = 5;
    Bytes header;
    // As with the bank above, no error text is asked for; a description the writer refuses leaves
    // the seed out.
    if (Tools::writeClipHeader(c, &header, nullptr)) seed("speech_clip_fuzz", "clip.hdr", header);
}

// The user's WAV files for the jukebox's import: stereo at 44.1 kHz, mono at the game's rate.
void userTunes() {
    auto wav = [](int rate, int channels, int frames) {
        Bytes b;
        // Appends the low n bytes of v, low byte first, as WAV files need for their 2-byte and
        // 4-byte fields.
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        const uint32_t data = uint32_t(frames * channels * 2);
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size leaves out the first 8 bytes of the 44-byte header, hence 36 + data. The
        // stereo file has 300 * 2 * 2 = 1200 bytes of samples, so the field is 1236.
        put(36 + data, 4);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        // The format chunk: 16 bytes long, type 1 for PCM, channels and rate, then bytes per
        // second, bytes per frame and 16 bits per sample. For stereo at 44100 these are 176400 and
        // 4.
        put(16, 4), put(1, 2), put(uint32_t(channels), 2), put(uint32_t(rate), 4);
        put(uint32_t(rate * channels * 2), 4), put(uint32_t(channels * 2), 2), put(16, 2);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put(data, 4);
        // Runs over single samples, not frames, so in the stereo file the two channels take
        // alternate points of one sine.
        for (int i = 0; i < frames * channels; ++i)
            put(uint32_t(int16_t(8000.0 * std::sin(i * 0.07))), 2);
        return b;
    };
    seed("wav_tune_fuzz", "stereo.wav", wav(44100, 2, 300));
    seed("wav_tune_fuzz", "mono.wav", wav(22050, 1, 200));
    port::sound::WavData pcm{22050, 1, std::vector<int16_t>(2000)};
    for (size_t i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = int16_t(8000.0 * std::sin(double(i) * 0.1));
    Bytes mp3;
    if (port::sound::encodeMp3(pcm, 64000, &mp3, nullptr)) seed("mp3_tune_fuzz", "tone.mp3", mp3);
}

// Reverberation networks: a fan-out through a tee, filters and a two-input sum.
void environmentImages() {
    // Six graphs, of which the first image fills just number 1; the rest stay empty.
    Tools::EnvImageGraph graphs[6];
    graphs[1].nodes = {{SND_ENV_INPUT, 0, {}},
                       {SND_ENV_TEE, 0, {}},
                       {SND_ENV_ONE_POLE, 1, {2000, 200}},
                       {SND_ENV_ALL_PASS, 0, {127, 30}},
                       {SND_ENV_RESONATOR, 0, {800, 100, 256}},
                       {SND_ENV_SUM, 2, {}}};
    // Nodes are named by their place in the list above. The input feeds the tee, which splits to
    // nodes 2 and 3; one path goes through 3 and 4, the other straight from 2, and both meet in
    // the sum, node 5.
    graphs[1].edges = {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1},
                       {3, 4, 1, 1}, {4, 5, 1, 1}, {2, 5, 2, 2}};
    seed("environment_image_fuzz", "reverb", Tools::writeEnvironmentImage(graphs));
    // Graph 1 is still in place from the image above, so this image holds two graphs.
    graphs[0].nodes = {{SND_ENV_INPUT, 1, {}}};
    seed("environment_image_fuzz", "two_graphs", Tools::writeEnvironmentImage(graphs, 11));
}

// The scripted sequences' library of the data set, and setting members of every kind.
void sequences(const fs::path& source) {
    // A file that cannot be opened leaves the text empty, and the parser then decides what that
    // means.
    std::ifstream in(source / "sequences" / "script.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Tools::ScriptDesc> scripts;
    std::string error;
    Bytes image;
    if (Tools::parseScriptText(text.str(), &scripts, &error) &&
        Tools::buildScriptBin(scripts, &image, &error))
        seed("script_library_fuzz", "script.bin", image);
    // The first byte picks the kind (see the target): dof, lum, kval, pline, nl, ol12, dl.
    const char* members[] = {"\0"
                             "0.1 0.2 0.3 0.4 0.9",
                             "\1"
                             "3 40; 5 20",
                             "\2"
                             "-120",
                             "\3"
                             "-15000 5000 100 0.6",
                             "\4"
                             "1 2 3 4 5 6 7 8 9 10"};
    // The literals above are split after their first byte because an octal escape takes up to
    // three digits: written as one, "\13 40" would start with the byte 0x0B instead of 1 and the
    // digit 3.
    int n = 0;
    // The length is counted from the second byte, since the first member begins with a zero byte
    // and strlen would stop at once. "\2" with "-120" gives 1 + 4 = 5 bytes.
    for (const char* m : members)
        seed("set_file_fuzz", "member" + std::to_string(n++), Bytes(m, m + 1 + std::strlen(m + 1)));
    Tools::ClipArchiveDesc clip;
    clip.clip = "CELEB";
    clip.bank = {1, 2, 3, 4};
    clip.settings = {{"dof", "0.1 0.2 0.3 0.4"}, {"nl12", "1 2 3"}, {"pline", "1 2 3 4"}};
    Bytes archive;
    if (Tools::buildClipArchive(clip, &archive, &error)) {
        // The byte in front lies outside the kinds 0 to 4 used for the single members.
        archive.insert(archive.begin(), 0x80);
        seed("set_file_fuzz", "archive", archive);
    }
}

// Movies: a short MAD movie with a sound track, and a VP6 stream header with frames.
void movies() {
    Tools::MadEncoder enc(32, 16, 25.0f, 2);
    std::vector<Bytes> video;
    for (int i = 0; i < 4; ++i) {
        // One byte of brightness for each of the 32 * 16 = 512 pixels, then two colour planes of a
        // quarter of that size, 768 bytes in all. The colour stays at 128, which is neutral.
        Bytes picture(32 * 16 * 3 / 2, 128);
        // Fills the brightness plane alone, with a ramp that shifts by 20 from picture to picture
        // so that successive frames differ.
        for (int p = 0; p < 32 * 16; ++p)
            picture[size_t(p)] = uint8_t(p * 3 + i * 20);
        // The order is key, forward, extra, forward. One encoder makes them all, so the pictures
        // must be passed in playing order, with the key picture first to give the later ones
        // something to refer to.
        video.push_back(i == 0   ? enc.key(picture.data())
                        : i == 2 ? enc.extra(picture.data())
                                 : enc.forward(picture.data()));
    }
    Tools::StreamFileHeader header;
    Tools::StreamDataChunk chunk;
    chunk.samples = 2205;
    chunk.channels.push_back(Bytes(32, 7));
    const std::vector<Bytes> sound = {Tools::streamHeaderChunk(header),
                                      Tools::streamDataChunk(chunk), Tools::streamEndChunk()};
    // The three counts run parallel to the chunks in sound: none for the header, 2205 for the
    // data, none for the end. At 22050 samples a second that is a tenth of a second.
    seed("movie_fuzz", "mad_with_sound",
         Tools::writeMovie(video, 25.0, Tools::movieSoundChunks(sound, {0, 2205, 0}, 22050)));
    // The second record leaves X, Y and the last column empty, writes the alignment in lower case,
    // and ends in LF alone where the lines before it end in CR LF.
    const std::string captions =
        "FRAME\tSTRINGID\tX\tY\tJUSTIFY_X\tR\r\n0\t5\t10\t20\tLEFT\t200\r\n"
        "50\t6\t\t\tmiddle\t\n";
    seed("movie_captions_fuzz", "two_records", Bytes(captions.begin(), captions.end()));
    seed("movie_fuzz", "vp6_frames",
         Tools::writeMovie({Tools::vp6HeaderChunk(32, 16, 25, 1),
                            Tools::vp6FrameChunk(true, Bytes(24, 5)),
                            Tools::vp6FrameChunk(false, Bytes(12, 9))},
                           25.0, {}));
}

// The readers of the stadium, presentation and music files, from the data set's own builders and
// writers. Targets whose first byte chooses something get that byte in front.
Bytes withChoice(uint8_t choice, const Bytes& bytes) {
    // The braces make a vector that holds the one byte; round brackets would make a vector of that
    // many zeros.
    Bytes out{choice};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void stadiumAndPresentation(const fs::path& source, const fs::path& scratch) {
    // The generators write into a folder of their own below scratch, away from what the earlier
    // steps left there.
    const fs::path built = scratch / "built";
    const std::string src = source.string(), out = built.string();
    std::string error;
    // Texture pages: the player models' texture set, and a DXT page; plain and with every
    // conversion asked for.
    Bytes players;
    if (Tools::buildPlayerTextureSet(&players, &error)) {
        seed("texture_pages_fuzz", "players_plain", withChoice(0x00, players));
        seed("texture_pages_fuzz", "players_converted", withChoice(0x1F, players));
    }
    {
        // Held to the end of this block, over the image and shape file builds that follow.
        Tools::ShapeHeapScope heap;
        Tools::FshImage dxt;
        dxt.name = "dxtp";
        dxt.type = 96;
        dxt.width = dxt.height = 8;
        // 8 by 8 pixels at half a byte each are 32 bytes, or four DXT blocks of 8. These pixels
        // are given directly, while the atlas below has its own made from colours.
        dxt.pixels = Bytes(32, 0x5A);
        dxt.text = "TXLY,dxtp,1,0,0,0,1,0";
        Tools::FshImage atlas;
        atlas.name = "atls";
        atlas.width = atlas.height = 4;
        atlas.text = "TXLY,logo,0,1,16,16,0x11,0";
        atlas.regions = {{{'a', 'b', 'c', 'd'}, 0, 0, 4, 4}};
        Bytes page;
        // 16 opaque colours, one for each pixel of the 4 by 4 image. The pixels have to be set
        // before the image goes into the shape file.
        if (Tools::setPixelsFromArgb(&atlas, std::vector<uint32_t>(16, 0xFF336699u), &error) &&
            Tools::buildFsh({dxt, atlas}, &page, &error)) {
            // 0x17 has four of the five bits of 0x1F used above; bit 3 (0x08) is clear.
            seed("texture_pages_fuzz", "dxt_and_atlas", withChoice(0x17, page));
            seed("texture_pages_fuzz", "dxt_and_atlas_plain", withChoice(0x00, page));
        }
        Tools::FshImage frame;
        frame.width = 8;
        frame.height = 4;
        Bytes logo;
        std::vector<Tools::FshImage> frames;
        for (int f = 0; f < 3; ++f) {
            // The frames are named f100, f101 and f102. The same object is filled again for each,
            // and push_back keeps a copy; the colour drops by one from frame to frame, so they
            // differ.
            frame.name = "f10" + std::to_string(f);
            if (Tools::setPixelsFromArgb(&frame, std::vector<uint32_t>(32, 0xFFFFFFFFu - f),
                                         &error))
                frames.push_back(frame);
        }
        if (Tools::buildFsh(frames, &logo, &error)) seed("loading_logo_fuzz", "logo.fsh", logo);
    }
    // The stadium's effect archive, floodlights and sideline flags, and its lighting files.
    if (Tools::buildEffectsFiles(src.c_str(), out.c_str(), {7})) {
        // The same archive is seeded twice, and the choice byte alone tells the dry seed from the
        // rainy one.
        seed("particle_archive_fuzz", "fx07_dry",
             withChoice(0x00, readFile(built / "data" / "fx07.big")));
        seed("particle_archive_fuzz", "fx07_rain",
             withChoice(0x02, readFile(built / "data" / "fx07.big")));
        seed("particle_archive_fuzz", "flr07",
             withChoice(0x01, readFile(built / "data" / "flr07.loc")));
        seed("sideline_flags_fuzz", "sle7.loc", readFile(built / "data" / "sle7.loc"));
    }
    if (Tools::buildStadiumEnvData(src.c_str(), out.c_str())) {
        // The first byte: which file (0 coverage, 1 lights, 2 irradiance, 3 screen effects,
        // 4 sub-surface) plus the lighting kind times 8.
        struct Pick {
            const char* prefix;
            const char* suffix;
            int which;
        } picks[] = {{"covmap", ".fsh", 0},
                     {"direct_", ".ini", 1},
                     {"i_", ".irr", 2},
                     {"scfx", ".txt", 3},
                     {"s_", ".skn", 4}};
        for (const Pick& pick : picks) {
            for (const auto& entry : fs::directory_iterator(built / "data")) {
                const std::string name = entry.path().filename().string();
                // rfind with position 0 can match at the start of the name only, so this is a
                // "starts with" test.
                if (name.rfind(pick.prefix, 0) != 0 || entry.path().extension() != pick.suffix)
                    continue;
                // The byte is the file's number with no lighting kind added, so these seeds all
                // use kind 0.
                seed("stadium_lighting_fuzz", name,
                     withChoice(uint8_t(pick.which), readFile(entry.path())));
                // One file for each pick is enough. Directory order is not fixed, so which of
                // several matching files is taken may vary.
                break;
            }
        }
    }
    // The intensity table, the song list and the chant table from their sources.
    {
        std::ifstream in(source / "pres" / "intensity.txt");
        std::stringstream text;
        text << in.rdbuf();
        Tools::IntensityTable table;
        std::string written;
        // The source goes through parser and writer, so the seed has the form the game reads and
        // not that of the source.
        if (Tools::parseIntensitySource(text.str(), &table, &error) &&
            Tools::writeIntensityText(table, &written, &error))
            seed("intensity_fuzz", "intensty.txt", textBytes(written));
    }
    {
        std::ifstream in(source / "audio" / "music" / "songs.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Tools::SongListRecord> songs;
        Bytes list;
        if (Tools::parseSongListText(text.str(), &songs, &error) &&
            Tools::buildSongList(songs, &list, &error))
            seed("song_list_fuzz", "songlist.bin", list);
    }
    {
        std::ifstream in(source / "audio" / "chants.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Tools::ChantTableRecord> records;
        Bytes table;
        if (Tools::parseChantTableText(text.str(), &records, &error) &&
            Tools::buildChantTable(records, &table, &error))
            seed("chant_table_fuzz", "chants.bin", table);
    }
    // Stretch data: segments of 100 samples over the test tone, and one of a single segment.
    Bytes stretch = {0, 50, 0, 0, 0x08, 0x9D};
    // The header above ends in 0x089D, high byte first, which is 2205. That holds 22 whole
    // segments of 100, hence 22 bytes here.
    stretch.insert(stretch.end(), 22, 50);
    seed("stretch_data_fuzz", "segments", withChoice(64, stretch));
    seed("stretch_data_fuzz", "one_segment", withChoice(0, Bytes{0, 10, 0, 0, 0, 20, 7}));
    // Fonts: the small bitmap font as a ".ffn", and the outline font the data set ships.
    for (const auto& entry : fs::directory_iterator(gOut / "font_fuzz"))
        seed("pres_font_fuzz", entry.path().filename().string(), readFile(entry.path()));
    // The path is fixed when the program is built. A font that is not there reads as empty, and no
    // seed is written for it.
    const Bytes outline = readFile(PITCHSIDE_OUTLINE_FONT);
    if (!outline.empty()) seed("outline_font_fuzz", "font.ttf", outline);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <data source folder> <output folder>\n");
        return 2;
    }
    // Made absolute so that they keep their meaning if the working directory changes.
    const fs::path source = fs::absolute(argv[1]);
    gOut = fs::absolute(argv[2]);
    // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
    // characters in place. Afterwards it holds the folder's real name.
    char name[] = "/tmp/pitchside_seeds_XXXXXX";
    // Runs left to right and stops at the first failure: the scratch folder, then the memory pool
    // of 16 MiB, then the file system. The builders below need all three.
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
    audioProjects();
    speechBanks();
    environmentImages();
    userTunes();
    codecs();
    movies();
    texts(source);
    ballTables(source, scratch);
    userFiles(scratch);
    actionLists();
    uiMovies();
    gameData(source);
    // Must come before stadiumAndPresentation, which copies the files in the font_fuzz folder;
    // without that folder its directory iterator would throw.
    picturesAndFonts();
    objects();
    renderObjects();
    replays(source);
    sequences(source);
    compiledScenes(source);
    stadiumAndPresentation(source, scratch);
    commPackets();
    // The file system was pointed at a cache folder below scratch by userFiles, so it is stopped
    // before the folder is deleted.
    FILESYS_shutdown();
    fs::remove_all(scratch);
    std::printf("seeds written to %s\n", gOut.string().c_str());
    return 0;
}
