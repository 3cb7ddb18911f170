/*
 * Turns tuning text into integer tables and hands out the record that fits the moment. Text from
 * the archive and from loose files goes into the shared SettingsDatabase, and the records and
 * option values are then read back out of it, so each parse has to come before the reads that
 * depend on it. All results live in one global table block, whose two "current" pointers refer to
 * entries of that same block. The expected order is archive installation, reset, loading of each
 * side, then a selection before each decision reads the current tuning.
 */
#include "teamai/cpu/cpu_tuning.h"

#include <cstdio>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "platform/big_archive.h"
#include "platform/file.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "teamai/cpu/cpu_decision.h"
#include "teamai/cpu/cpu_survey.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/cpu/keeper/save_decision.h"
#include "teamai/cpu/shot/cpu_shot.h"
#include "teamai/pass/pass_targets.h"
#include "teamai/cpu_team.h"
#include "teamai/team_records.h"
#include "teamai/team_services.h"

namespace cpu_tuning_detail {

// The index is the attitude number, so the order must match the clamped mentality used in
// CPU_selectTuning. Attitude 2 reads keys such as "NORMAL/CPU_SHOT_DIST".
const char* const kPrefixes[AI::CPU_ATTITUDES] = {"SAFE", "CONTAIN", "NORMAL", "ATTACK",
                                                  "DESPERATE"};

// Keys in slot order; the two unused slots have none.
const char* const kOptionKeys[AI::CPU_OPTION_SLOTS] = {
    "MAX_OPTION_VALUE",
    "OPTION_VALUE_SHOT_DIST",
    "OPTION_VALUE_SHOT_ANGLE",
    "OPTION_VALUE_SHOT_NUMDEF",
    "OPTION_VALUE_CLEARRANCE",
    "OPTION_VALUE_CROSS",
    "OPTION_VALUE_DRIBBLE_FORWARD",
    "OPTION_VALUE_DRIBBLE_SAFE",
    "OPTION_VALUE_DRIBBLE",
    "OPTION_VALUE_DRIBBLE_BREAKAWAY",
    "OPTION_VALUE_DRIBBLE_MOMENTUM",
    nullptr,
    nullptr,
    "OPTION_VALUE_SPRINTDRIBBLE",
    "OPTION_VALUE_SPRINTDRIBBLE_NETDIST",
    "OPTION_VALUE_SPRINTDRIBBLE_SAFE",
    "OPTION_VALUE_45DEGREE_CROSS",
    "OPTION_VALUE_LONGPASS_KILLTIME",
    "OPTION_VALUE_LOB_PASS_FORWARD",
    "OPTION_VALUE_LOB_RECV_SAFE",
    "OPTION_VALUE_MIN_LOB_PASS_DIST",
    "OPTION_VALUE_MAX_LOB_PASS_DIST",
    "OPTION_VALUE_PASS_FORWARD",
    "OPTION_VALUE_PASS_SAFE",
    "OPTION_VALUE_RECV_SAFE",
    "OPTION_VALUE_MIN_PASS_DIST",
    "OPTION_VALUE_MAX_GROUND_PASS_DIST",
    "OPTION_VALUE_MAX_PASS_DIST",
    "OPTION_VALUE_THROUGH_PASS_FORWARD",
    "OPTION_VALUE_THROUGH_PASS_SAFE",
    "OPTION_VALUE_MIN_THROUGH_PASS_DIST",
    "OPTION_VALUE_MAX_THROUGH_PASS_DIST",
    "OPTION_VALUE_WALLPASS",
};

constexpr int kSlots = AI::TEAM_MAX_PLAYERS;

// Must stay plain data, because CPU_resetDecisionState clears it with memset. The player array is
// flat and is indexed through playerRecord.
struct Tables {
    AI::CpuTuning team[2][AI::CPU_ATTITUDES];
    AI::CpuTuning player[kSlots * 2 * AI::CPU_ATTITUDES];
    AI::CpuOptionValues options[2];
    // Both pointers refer to entries of this struct and own nothing; clearing the struct makes
    // them null.
    const AI::CpuOptionValues* currentOptions;
    const AI::CpuTuning* currentTuning;
    int loadMarker[2];
};
Tables g_tables;

struct Archive {
    const void* image = nullptr;
    int size = 0;
};
Archive g_archive;

// A view with an explicit length that owns nothing. The archive image or the loaded block behind
// it must outlive its use.
struct Text {
    const char* data = nullptr;
    int size = 0;
};

// A member of the tuning archive; empty when the archive or the member is missing.
Text archiveMember(const char* name) {
    // The archive is opened afresh on each call, and every failure returns the same empty view,
    // which parse skips. The view outlives the local BigArchive, so the installed image has to
    // stay in memory while the text is in use.
    Text t;
    if (!g_archive.image || g_archive.size <= 0) return t;
    BigArchive big;
    if (big.Open(g_archive.image, size_t(g_archive.size)) != BIGARCHIVE_OK) return t;
    BigArchiveEntry entry;
    if (!big.Find(name, &entry)) return t;
    const unsigned char* data = big.Data(entry);
    if (!data) return t;
    t.data = reinterpret_cast<const char*>(data);
    t.size = int(entry.size);
    return t;
}

// A loose file on the data search path, loaded whole (packed data unpacked); null when absent.
void* loadLoose(const char* name, int* size) {
    // The caller owns the returned block and releases it with FILE_free. A size of 0 goes with
    // every null result.
    char path[512];
    *size = 0;
    if (!DATAFILE_searchPath(path, sizeof path, name)) return nullptr;
    void* block = FILE_loadsizequiet(path, size, 0);
    if (!block) *size = 0;
    return block;
}

void parse(const Text& text) {
    // Absent files end here without an error, so the settings keep what the earlier texts gave
    // them.
    if (text.data && text.size > 0)
        SettingsDatabase::Instance().LoadText(text.data, size_t(text.size), "");
}

void parse(const void* block, int size) {
    parse(Text{static_cast<const char*>(block), size});
}

// A style outside 0..2 has no file, and the side is then built from the base and team files alone.
const char* styleFile(int style) {
    switch (style) {
    case 0:
        return "dribble.ini";
    case 1:
        return "longball.ini";
    case 2:
        return "pass.ini";
    default:
        return nullptr;
    }
}

AI::CpuTuning& playerRecord(int slot, int side, int attitude) {
    // Ordered by slot, then side, then attitude: slot 3, side 1, attitude 2 gives (3 * 2 + 1) * 5
    // + 2 = 37. There is no range check here, so callers check or clamp their indices first.
    return g_tables.player[(slot * 2 + side) * AI::CPU_ATTITUDES + attitude];
}

} // namespace cpu_tuning_detail

namespace AI {

namespace tund = cpu_tuning_detail;

const char* CPU_optionKey(int slot) {
    return slot >= 0 && slot < CPU_OPTION_SLOTS ? tund::kOptionKeys[slot] : nullptr;
}

const char* CPU_attitudePrefix(int attitude) {
    return attitude >= 0 && attitude < CPU_ATTITUDES ? tund::kPrefixes[attitude] : nullptr;
}

void CPU_setTuningArchive(const void* image, int size) {
    // Only the pointer is kept, so the image must remain valid for later loads. It lies outside
    // g_tables and therefore survives CPU_resetDecisionState.
    tund::g_archive.image = image;
    tund::g_archive.size = image ? size : 0;
}

void CPU_resetDecisionState() {
    // Also nulls the current pointers, so CPU_option returns 0 until a side is loaded or selected.
    std::memset(&tund::g_tables, 0, sizeof(tund::g_tables));
    CPU_resetHubState();
    CPU_resetSurveyState();
    CPU_resetTacticalFoul();
    CPU_resetClearanceCount();
    KEEPER_resetShotLine();
    PassHistory::reset();
}

// Reads whatever the settings hold at the time of the call, so the owner's files must have been
// parsed just before. An unknown attitude or a null record leaves everything untouched.
void CPU_readTuningRecord(CpuTuning* r, int ownerId, int attitude) {
    const char* prefix = CPU_attitudePrefix(attitude);
    if (!r || !prefix) return;
    const SettingsDatabase& db = SettingsDatabase::Instance();
    auto key = [&](const char* name) {
        char full[96];
        std::snprintf(full, sizeof full, "%s/%s", prefix, name);
        return db.GetInt(full);
    };
    // Percentages come from the user's files: held to 0..100 before the complements are taken,
    // so that no value (however extreme) overflows them.
    auto percent = [&](const char* name) {
        const int v = key(name);
        return v < 0 ? 0 : v > 100 ? 100 : v;
    };
    r->ownerId = ownerId;
    r->dribblePercent = percent("CPU_DRIBBLE_PERCENT");
    r->passPercent = percent("CPU_PASS_PERCENT");
    r->sprintDribblePercent = percent("CPU_SPRINTDRIBBLE_PERCENT");
    r->safeDribblePercent = percent("CPU_DRIBBLE_SAFE_PERCENT");
    // Shot distance and angle are not percentages and are stored exactly as read, without the
    // clamp.
    r->shotDistance = key("CPU_SHOT_DIST");
    r->shotAngle = key("CPU_SHOT_ANGLE");
    r->lobPassPercent = percent("CPU_LOBPASS_PERCENT");
    r->throughPassPercent = percent("CPU_THROUGHPASS_PERCENT");
    r->clearancePercent = percent("CPU_CLEARANCE_PERCENT");
    r->safeGroundPassPercent = percent("CPU_GROUNDPASS_SAFE_PERCENT");
    // The complements are derived, not read. Dribble 45 and pass 40 leave 15; a pair that adds up
    // to more than 100 gives a negative remainder.
    r->remainingPercent = 100 - r->dribblePercent - r->passPercent;
    r->plainDribblePercent = 100 - r->sprintDribblePercent;
    r->forwardDribblePercent = 100 - r->safeDribblePercent;
    // Three shares are taken off here: lob 20, through 10 and clearance 5 leave 65 for ground
    // passes. With large shares the result can go down to -200.
    r->groundPassPercent = 100 - r->lobPassPercent - r->throughPassPercent - r->clearancePercent;
    r->forwardGroundPassPercent = 100 - r->safeGroundPassPercent;
}

void CPU_loadTuningFiles(int side, int teamId) {
    if (side != 0 && side != 1) return;
    const tund::Text base = tund::archiveMember("default.ini");
    const int style = TEAMSHEET_get()->teams[side].tactics[1];
    const char* styleName = tund::styleFile(style);
    const tund::Text styleText = styleName ? tund::archiveMember(styleName) : tund::Text{};
    // Order matters: the base comes first, then the style, then the team file, so that the more
    // specific text is applied last.
    tund::parse(base);
    tund::parse(styleText);

    char name[32];
    std::snprintf(name, sizeof name, "tm%d.ini", teamId);
    int teamSize = 0;
    void* teamFile = tund::loadLoose(name, &teamSize);
    tund::parse(teamFile, teamSize);

    // The team records are read before any player file is parsed, so no player's values can get
    // into them.
    for (int a = 0; a < CPU_ATTITUDES; ++a)
        CPU_readTuningRecord(&tund::g_tables.team[side][a], teamId, a);

    const TeamRecord& team = MATCH_team(side);
    for (int slot = 0; slot < team.count && slot < TEAM_MAX_PLAYERS; ++slot) {
        const MatchPlayer* p = team.players[slot];
        // An empty slot keeps its old records; CPU_selectTuning compares ownerId before it trusts
        // one.
        if (!p) continue;
        std::snprintf(name, sizeof name, "pl%d.ini", p->playerId);
        int playerSize = 0;
        void* playerFile = tund::loadLoose(name, &playerSize);
        // Each player starts again from the base, style and team files, so that his own file
        // reaches only his records.
        tund::parse(base);
        tund::parse(styleText);
        tund::parse(teamFile, teamSize);
        tund::parse(playerFile, playerSize);
        if (playerFile) FILE_free(playerFile);
        for (int a = 0; a < CPU_ATTITUDES; ++a)
            CPU_readTuningRecord(&tund::playerRecord(slot, side, a), p->playerId, a);
    }
    // Held until now because the loop parses the team file again for each player.
    if (teamFile) FILE_free(teamFile);
}

void CPU_loadTeamTuning(int side) {
    if (side != 0 && side != 1) return;
    // Must run first, since the option values below are read from the settings it fills. Option
    // keys carry no attitude prefix, so a side has one table for all five attitudes.
    CPU_loadTuningFiles(side, TEAMSHEET_get()->teams[side].teamId);
    CpuOptionValues& options = tund::g_tables.options[side];
    const SettingsDatabase& db = SettingsDatabase::Instance();
    for (int slot = 0; slot < CPU_OPTION_SLOTS; ++slot)
        options.value[slot] = tund::kOptionKeys[slot] ? db.GetInt(tund::kOptionKeys[slot]) : 0;
    tund::g_tables.currentOptions = &options;
    CPUTEAM_init(side);
    // CPU_isWingRunner receives this marker, and the value 3 satisfies its test for both lane 0
    // and lane 4.
    tund::g_tables.loadMarker[side] = 3;
    PASS_endSniperMode();
}

int CPU_selectTuning(const MatchPlayer* player, int side) {
    if (side != 0 && side != 1) side = 0;
    int attitude = CPUTEAM_getMentality(side);
    // Out-of-range mentalities go to the nearest end: -1 becomes 0 and 7 becomes 4.
    if (attitude < 0 || attitude >= CPU_ATTITUDES) attitude = attitude < 0 ? 0 : CPU_ATTITUDES - 1;
    tund::g_tables.currentOptions = &tund::g_tables.options[side];
    int slot = player ? player->rosterIndex : 0;
    if (slot < 0 || slot >= TEAM_MAX_PLAYERS) slot = 0;
    CpuTuning& r = tund::playerRecord(slot, side, attitude);
    // Covers a slot now held by someone other than the player it was loaded for. The copy brings
    // the team's ownerId with it, so the mismatch normally remains and the next selection copies
    // the team record again, picking up any change made to it.
    if (!player || r.ownerId != player->playerId) r = tund::g_tables.team[side][attitude];
    tund::g_tables.currentTuning = &r;
    return attitude;
}

CpuTuning* CPU_teamTuning(int side, int attitude) {
    if (side < 0 || side > 1 || attitude < 0 || attitude >= CPU_ATTITUDES) return nullptr;
    // The pointer is writable and leads into the live table, so an edit takes effect at once for
    // whoever reads that record.
    return &tund::g_tables.team[side][attitude];
}

CpuTuning* CPU_playerTuning(int slot, int side, int attitude) {
    if (slot < 0 || slot >= TEAM_MAX_PLAYERS || side < 0 || side > 1 || attitude < 0 ||
        attitude >= CPU_ATTITUDES)
        return nullptr;
    return &tund::playerRecord(slot, side, attitude);
}

CpuOptionValues* CPU_sideOptions(int side) {
    return side == 0 || side == 1 ? &tund::g_tables.options[side] : nullptr;
}

const CpuTuning* CPU_currentTuning() {
    return tund::g_tables.currentTuning;
}

const CpuOptionValues* CPU_currentOptions() {
    return tund::g_tables.currentOptions;
}

int CPU_option(int slot) {
    const CpuOptionValues* options = tund::g_tables.currentOptions;
    // The scorers multiply by these values, so a missing table or a bad slot turns the term off
    // instead of failing.
    return options && slot >= 0 && slot < CPU_OPTION_SLOTS ? options->value[slot] : 0;
}

int CPU_loadMarker(int side) {
    return side == 0 || side == 1 ? tund::g_tables.loadMarker[side] : 0;
}

} // namespace AI
