// The commentary clip archives of one match: the event bank of the language, the generic clip
// headers and the name clips of the match's players and teams registered with the speech library,
// and for each clip where its sound lies in the data archive, which is streamed at play time.
#include "audio/commentary/commentary.h"
#include "audio/commentary/commentary_state.h"

#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"
#include "platform/big_archive.h"
#include "platform/error.h"
#include "platform/file_device.h"
#include "platform/mem/mem.h"
#include "sound/speech/spch.h"
#include "sound/speech/spch_bank.h"
#include "system/data_paths.h"
#include "port/os/file_lookup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

using commentary::speech;

// A file of the audio data: tried in data/audio first, then as named. Null when missing.
void* loadAudioFile(const char* name, int memtype, size_t* size) {
    char path[300];
    std::snprintf(path, sizeof path, "data/audio/%s", name);
    *size = 0;
    void* block = DATAFILE_loadWithSize("Audio::Speech", path, memtype, size, false);
    if (!block) block = DATAFILE_loadWithSize("Audio::Speech", name, memtype, size, false);
    return block;
}

// The event bank of a language, checked whole before the library sees it; null when missing or
// damaged.
void* loadBank(const char* code) {
    char name[32];
    std::snprintf(name, sizeof name, "pbp_%s.evt", code);
    size_t size = 0;
    void* bank = loadAudioFile(name, 0x400, &size);
    if (!bank) return nullptr;
    const char* why = "";
    if (!SPCH_checkBank(bank, size, &why)) {
        PRINT_printf("Commentary: %s is damaged (%s): not used\n", name, why);
        DATAFILE_free(bank);
        return nullptr;
    }
    return bank;
}

void dropBank() {
    commentary::Speech& sp = speech();
    if (!sp.bank) return;
    SPCH_removeBank(sp.bank, 0);
    DATAFILE_free(sp.bank);
    sp.bank = nullptr;
}

struct Assembly {
    BigArchive headers, data;
    int next = 0;     // the next clip table entry
    int poolUsed = 0; // bytes of the header pool
    int handled[2 * TEAMSHEET_SLOTS + 4];
    int handledCount = 0;

    // Copies the header into the pool and registers it; false when it does not fit or is not a
    // clip header.
    bool add(const BigArchiveEntry& e, int32_t dataOffset, const char* name) {
        commentary::Speech& sp = speech();
        const unsigned char* bytes = headers.Data(e);
        const int size = int(e.size), rounded = (size + 3) & ~3;
        if (!bytes || next >= commentary::kClipTableEntries ||
            poolUsed + rounded > commentary::kHeaderPoolBytes)
            return false;
        const char* why = "";
        if (!SPCH_checkClipHeader(bytes, e.size, &why)) {
            PRINT_printf("Commentary: clip header %s is damaged (%s): not used\n", name, why);
            return false;
        }
        uint8_t* copy = sp.headerPool + poolUsed;
        std::memcpy(copy, bytes, e.size);
        const int32_t key = SPCH_addClip(copy);
        if (key < 0) return false;
        poolUsed += rounded;
        sp.clips[next++] = {key, dataOffset};
        return true;
    }

    // A name clip ("folder/id.hdr") with the data offset of its ".dat" twin (0 without one).
    void addNamed(const char* folder, const char* format, int id) {
        char name[64], twin[64];
        std::snprintf(name, sizeof name, format, folder, id, "hdr");
        std::snprintf(twin, sizeof twin, format, folder, id, "dat");
        BigArchiveEntry e, d;
        if (!headers.Find(name, &e)) return;
        add(e, data.Find(twin, &d) ? int32_t(d.offset) : 0, name);
    }
};

} // namespace

void AUDIO_loadCommentaryClips() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0) return;
    // A match loaded without the last one's unload: its clips and bank go first.
    if (sp.bank || sp.table || sp.headerPool) AUDIO_releaseCommentaryClips();
    for (commentary::ClipEntry& c : sp.clips)
        c = {-1, 0};
    sp.silenceOffset = 0;
    sp.stream.close();
    sp.stream.open("PBP Stream", 64, 300, 204800, 0);

    const char* code = LanguageManager::getLanguage();
    if (!code || !LANG_isLanguageAvailable(code)) code = LANG_getDefaultLanguageCode();
    // The language asked for names the bank a user looks for when none can be had.
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "%s", code ? code : "eng");
    void* bank = code ? loadBank(code) : nullptr;
    for (const char* c = LANG_getFirstLanguageCode(); !bank && c && *c;
         c = LANG_getNextLanguageCode()) {
        code = c;
        bank = loadBank(code);
    }
    if (!bank) {
        PRINT_printf("Commentary: no event bank for any language (data/audio/pbp_%s.evt is "
                     "missing or damaged): the match has no commentary\n",
                     wanted);
        return;
    }
    std::snprintf(sp.language, sizeof sp.language, "%s", code);
    sp.bank = bank;
    if (SPCH_addBank(bank, 0) != 1) {
        DATAFILE_free(bank);
        sp.bank = nullptr;
        return;
    }
    sp.table = static_cast<SpeechClipEntry*>(MEM_alloc(
        "Audio::Speech Bank Ptrs", SPCH_getClipTableBytes(commentary::kClipTableEntries), 0x400));
    sp.headerPool = static_cast<uint8_t*>(
        MEM_alloc("Audio::Speech Header Pool", commentary::kHeaderPoolBytes, 0x400));
    if (!sp.table || !sp.headerPool) {
        PRINT_printf("Commentary: no memory for the clip tables: no commentary\n");
        AUDIO_releaseCommentaryClips();
        return;
    }
    SPCH_setClipTable(commentary::kClipTableEntries, sp.table);

    char name[32];
    std::snprintf(name, sizeof name, "hdr_%s.big", sp.language);
    size_t headerBytes = 0;
    void* headerArchive = loadAudioFile(name, 0x100, &headerBytes);
    Assembly a;
    if (!headerArchive || a.headers.Open(headerArchive, headerBytes) != BIGARCHIVE_OK) {
        PRINT_printf("Commentary: %s is missing or damaged: no commentary\n", name);
        if (headerArchive) DATAFILE_free(headerArchive);
        dropBank();
        return;
    }
    std::snprintf(sp.dataPath, sizeof sp.dataPath, "data\\audio\\dat_%s.big", sp.language);
    void* directory =
        DATAFILE_exists(sp.dataPath) ? DATAFILE_loadBigHeader(sp.dataPath, 0x100) : nullptr;
    if (!directory || a.data.Open(directory, BIGFILE_headersize(directory),
                                  size_t(DATAFILE_size(sp.dataPath))) != BIGARCHIVE_OK) {
        std::string shown = port::shownPath(sp.dataPath);
        PRINT_printf("Commentary: %s is missing or damaged: no commentary\n", shown.c_str());
        if (directory) FILESYS_free(directory);
        DATAFILE_free(headerArchive);
        dropBank();
        return;
    }

    // Generic clips: entry i of the data archive holds the sound of header entry i.
    BigArchiveEntry e;
    for (int i = 0; a.headers.Entry(i, &e) && !AUDIO_isPlayerNameClip(e.name); ++i) {
        BigArchiveEntry d{};
        const bool hasData = a.data.Entry(i, &d);
        a.add(e, hasData ? int32_t(d.offset) : 0, e.name);
        if (hasData && strcasecmp(d.name, "SILENCE.dat") == 0) sp.silenceOffset = int32_t(d.offset);
    }

    // Name clips of this match's players and teams, each once.
    TeamSheet* sheet = TEAMSHEET_get();
    for (int t = 0; t < 2 && sheet; ++t) {
        const TeamSheetTeam& team = sheet->teams[t];
        for (int s = 0; s < TEAMSHEET_SLOTS; ++s) {
            const int id = team.players[s].playerId;
            if (id == 0) continue;
            bool seen = false;
            for (int k = 0; k < a.handledCount && !seen; ++k)
                seen = a.handled[k] == id;
            if (seen) continue;
            a.handled[a.handledCount++] = id;
            a.addNamed("players", "%s/%05d.%s", id);
        }
        if (t == 1 && team.teamId == sheet->teams[0].teamId) break;
        a.addNamed("m_team_score", "%s/%06d.%s", team.teamId);
        a.addNamed("col_h_team_poss", "%s/%06d.%s", team.teamId);
    }

    DATAFILE_free(headerArchive);
    FILESYS_free(directory); // the file system's block, as it was read
    sp.earlyWindow = 0;
    sp.lastType = -1;
    sp.lastFirstArgument = -1;
    // Progress, not a warning: every spoken match says it once.
    PRINT_channel(PRINT_CHANNEL_PROGRESS, "Commentary: %s, %d clips\n", sp.language, a.next);
}

void AUDIO_releaseCommentaryClips() {
    commentary::Speech& sp = speech();
    if (sp.speechSwitch == 0) return;
    for (commentary::ClipEntry& c : sp.clips) {
        if (c.key != -1) SPCH_removeClip(c.key);
        c = {-1, 0};
    }
    MEM_free(sp.table);
    sp.table = nullptr;
    MEM_free(sp.headerPool);
    sp.headerPool = nullptr;
    dropBank();
    sp.stream.close();
}

void AUDIO_resetCommentaryForTests() {
    commentary::Speech& sp = speech();
    if (SPCH_isInitialised()) {
        SPCH_stopAll();
        SPCH_shutdown();
    }
    sp.stream.close();
    MEM_free(sp.table);
    MEM_free(sp.headerPool);
    if (sp.bank) DATAFILE_free(sp.bank);
    const int speechSwitch = sp.speechSwitch; // bound to "SPEECH": stays where it is
    sp = commentary::Speech();
    sp.speechSwitch = speechSwitch;
    AiAUDIO_state() = AiAudioState{};
    AiAUDIO_resetSpeechUsage();
}
