/*
 * Chooses and starts the crowd's songs for both sides of a match, from a table of song records
 * loaded by the init call. Match setup sorts the table into lists per side and category and
 * subscribes the event handler. Events mostly leave flags, triggers or fades in g_set; the
 * per-frame update acts on these and otherwise fills quiet spells with general songs. Side 0 sings
 * on a stream opened here and side 1 on the stream shared with the music, so no song starts while
 * the music holds that stream. Init must run before match setup, because setup and update do
 * nothing without a table.
 */
#include "audio/crowd/chants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio/audio.h"
#include "audio/crowd/crowd_excitement.h"
#include "audio/music/music_services.h"
#include "audio/stream_channel.h"
#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/event_bus.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "system/data_paths.h"
#include "system/settings_database.h"

namespace chants_detail {

// Shared by the event handler and the update. streamState is 0 in normal running, 2 while both
// streams fade and 4 while only the shared one does. A trigger is 0 when free, 1 when its song
// waits to start and 2 when it is spent.
ChantSet g_set = {};
AUDIO_StreamChannel g_home;

constexpr int kNearEndMs = 500;
constexpr int kPlayerSlots = 18;

uint32_t rnd() {
    return RAND_next();
}

// The "CHANTS" switch, and a table to sing from.
bool on() {
    return g_set.enabled && g_set.table;
}

bool musicHolds() {
    return MUSIC_holdsSharedStream();
}

AUDIO_StreamChannel& shared() {
    return MUSIC_sharedStream();
}

// The shared stream belongs to the music code, so this code stops it or changes its volume only
// after asking musicHolds(), and never closes it.
AUDIO_StreamChannel& streamOf(int side) {
    return side == 0 ? g_home : shared();
}

int periodIndex() {
    return AI::MATCH_state().period;
}

// The conditions every song start shares: the shared stream is ours, the period is one of play.
bool canSing(int side, int category) {
    return !musicHolds() && g_set.counts[side][category] > 0 && periodIndex() <= 3;
}

// The list must not be empty, since the count is the divisor here. Callers test the count first,
// through canSing or directly.
int randomEntry(int side, int category) {
    return g_set.lists[side][category][rnd() % uint32_t(g_set.counts[side][category])];
}

// Long when the draw is below 50, else short.
void quietFiftyFifty() {
    g_set.quietTime = rnd() % 100 < 50 ? g_set.longQuiet : g_set.shortQuiet;
}

void startRandom(int side, int category) {
    CHANTS_startSong(randomEntry(side, category), side, category == CHANT_SCRIPTED);
    // The quiet spell restarts even when CHANTS_startSong turns the song down.
    g_set.framesSinceChant = 0;
}

void stopShared() {
    if (!musicHolds()) shared().stop();
}

void stopBoth() {
    g_home.stop();
    stopShared();
    g_set.streamState = 0;
}

void fadeStreams(int ms) {
    // A second call during a fade must not restart the ramp. When neither stream is audible the
    // state stays as it is, so a song waiting for the fade can start on the next update.
    if (g_set.streamState == 2) return;
    if (g_home.isOpen() && g_home.getVolume() > 0) {
        g_home.setVolume(0, ms);
        g_set.streamState = 2;
    }
    if (!musicHolds() && shared().getVolume() > 0) {
        shared().setVolume(0, ms);
        g_set.streamState = 2;
    }
}

bool bothNearEnd() {
    return g_home.isNearEnd(kNearEndMs) && shared().isNearEnd(kNearEndMs);
}

int regularSeconds() {
    const AI::MatchState& ms = AI::MATCH_state();
    return ms.gameSeconds + ms.periodSeconds;
}

// The ball between the attacking-zone lines, where a crowd sings rather than holds its breath.
bool ballInMidfield() {
    const float z = AI::BALL_get().position.z;
    return (z < 0 ? -z : z) < AI::FIELD_get().penaltyAreaLine;
}

void addToList(int side, int category, int record) {
    int32_t& count = g_set.counts[side][category];
    // A full list drops further songs silently. Entries are 16-bit indices into the table, not
    // copies of the records.
    if (count < CHANT_LIST_SIZE) g_set.lists[side][category][count++] = int16_t(record);
}

void buildLists(int homeTeam, int awayTeam, int homeType, int awayType) {
    std::memset(g_set.lists, 0, sizeof g_set.lists);
    std::memset(g_set.counts, 0, sizeof g_set.counts);
    bool seen[2][CHANT_CATEGORIES] = {};
    const int team[2] = {homeTeam, awayTeam};
    const int type[2] = {homeType, awayType};
    int i = 0;
    // The table must hold its kind 1 and 2 records before the first kind 3 one: this loop stops
    // there, and the second loop takes every later record as a player's song, whatever its kind.
    for (; i < g_set.recordCount && g_set.table[i].kind != 3; ++i) {
        const ChantRecord& r = g_set.table[i];
        if (r.category >= CHANT_CATEGORIES) continue;
        for (int side = 0; side < 2; ++side) {
            const bool teamChant = r.kind == 1 && r.key == team[side];
            const bool typeChant = r.kind == 2 && r.key == type[side];
            if (!teamChant && !typeChant) continue;
            if (teamChant) seen[side][r.category] = true;
            // A club's own opening song and anthem replace its chant type's when they come
            // first in the table.
            if (typeChant && (r.category == 1 || r.category == 6) && seen[side][r.category])
                continue;
            addToList(side, r.category, i);
        }
    }
    const TeamSheet* sheet = TEAMSHEET_get();
    for (; i < g_set.recordCount; ++i) {
        for (int side = 0; side < 2 && sheet; ++side) {
            bool found = false;
            for (int slot = 0; slot < kPlayerSlots && !found; ++slot) {
                const int id =
                    const_cast<TeamSheetTeam&>(sheet->teams[side]).getPlayerSlot(slot)->playerId;
                // Id 0 marks a slot that can match no song, so a record with key 0 is not given to
                // a side through an empty slot.
                found = id != 0 && id == g_set.table[i].key;
            }
            if (found) {
                addToList(side, CHANT_PLAYER, i);
                // A player's song goes to one side only, and side 0 wins if both sheets hold the
                // id.
                break;
            }
        }
    }
    // The away side sings the home side's anthems at a restart. Its count is taken with the list,
    // so that no stale or empty entry of its own is ever chosen.
    std::memcpy(g_set.lists[1][CHANT_ANTHEM], g_set.lists[0][CHANT_ANTHEM],
                sizeof g_set.lists[0][CHANT_ANTHEM]);
    g_set.counts[1][CHANT_ANTHEM] = g_set.counts[0][CHANT_ANTHEM];
}

void bindSettings() {
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("CHANTS_HOME_PERCENTAGE", &g_set.homePercentage);
    db.BindInt("CHANTS_MOTIV_PERCENTAGE", &g_set.motivPercentage);
    db.BindInt("CHANT_STREAM_FADE_OUT", &g_set.fadeOutMs);
    db.BindInt("CHANTS_MOTIVATIONAL_SPREAD", &g_set.motivationalSpread);
    db.BindInt("CHANTS_HOME_DROWNS_AWAY_PERCENTAGE", &g_set.drownsAwayPercentage);
}

void setStreamLevels(int level, int rampMs) {
    // While the fade hold is on, no level change may bring the sound back. Level is a percentage
    // of the side's volume setting: volume 80 at level 50 gives 40.
    if (musicHolds() || g_set.fadeHold) return;
    g_home.setVolume(int(float(g_set.homeVolume) * float(level) * 0.01f), rampMs);
    shared().setVolume(int(float(level) * float(g_set.awayVolume) * 0.01f), rampMs);
}

} // namespace chants_detail

namespace chd = chants_detail;

ChantSet& CHANTS_get() {
    return chd::g_set;
}

void CHANTS_quietTimes(int periodSeconds, int32_t* longFrames, int32_t* shortFrames) {
    // The division drops the remainder, so the times move in steps of two minutes: 300 seconds
    // gives g = 8, hence 960 long and 480 short frames. Periods under 120 seconds (g = 0) or from
    // 720 seconds up (g = 24) fall back to 10, hence 1200 and 600.
    int g = 4 * (periodSeconds / 120);
    if (g < 4 || g > 20) g = 10;
    *longFrames = g * 120;
    *shortFrames = g * 60;
}

// On success the caller owns the array and must free it with delete[]. On failure out is null and
// count is 0, so a half-read table never gets out.
bool CHANTS_parseTable(const void* data, int size, ChantRecord** out, int* count) {
    *out = nullptr;
    *count = 0;
    // An empty block or one that ends inside a record is refused whole.
    if (!data || size <= 0 || size % CHANT_RECORD_BYTES != 0) return false;
    const int n = size / CHANT_RECORD_BYTES;
    ChantRecord* records = new ChantRecord[n]();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < n; ++i, p += CHANT_RECORD_BYTES) {
        ChantRecord& r = records[i];
        // The fields are put together byte by byte, low byte first, so neither the alignment of
        // the block nor the byte order of the machine matters.
        r.key = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                        uint32_t(p[3]) << 24);
        r.kind = uint16_t(p[4] | p[5] << 8);
        r.category = uint16_t(p[6] | p[7] << 8);
        // A name that fills all 12 bytes has no terminator in the file.
        std::memcpy(r.name, p + 8, 12);
        r.name[12] = '\0';
        // Every record is a song of a kind and category the crowd knows, with a name: anything
        // else (a zeroed or overwritten table) is damage, and the table is not used.
        bool named = r.name[0] != '\0';
        // Spaces, control characters and bytes outside ASCII all fail this test, whether char is
        // signed or not. The name later becomes part of a file path.
        for (const char* c = r.name; *c && named; ++c)
            named = *c > ' ' && *c < 0x7F;
        if (r.kind < 1 || r.kind > 3 || r.category > 16 || !named) {
            delete[] records;
            return false;
        }
    }
    *out = records;
    *count = n;
    return true;
}

void CHANTS_init() {
    using namespace chd;
    SettingsDatabase& db = SettingsDatabase::Instance();
    db.BindInt("CHANTS", &g_set.enabled);
    g_set.quietTime = 400;
    bindSettings();
    g_set.mount = DATAFILE_mountArchive("data/audio/chants.big", 0);
    if (!g_set.mount && g_set.enabled)
        std::fprintf(stderr, "CHANTS - data/audio/chants.big cannot be read: the chants are not "
                             "heard\n");
    // Frees the table of an earlier call, so init can run again. From here until a good parse the
    // table is null, which keeps on() false.
    delete[] g_set.table;
    g_set.table = nullptr;
    g_set.recordCount = 0;
    if (!g_set.enabled) return;
    g_set.streamState = 0;
    size_t size = 0;
    void* block = DATAFILE_exists("data/audio/chants.bin")
                      ? DATAFILE_loadWithSize("Audio", "data/audio/chants.bin", 0, &size, true)
                      : nullptr;
    if (!block || !CHANTS_parseTable(block, int(size), &g_set.table, &g_set.recordCount)) {
        std::fprintf(stderr, "CHANTS - data/audio/chants.bin is %s: no chants\n",
                     block ? "damaged" : "missing");
        // Without a table the chants stay off for the rest of the run, whatever the setting.
    }
    // The parsed records are copies, so the file block can go at once.
    if (block) DATAFILE_free(block);
    db.BindInt("CHANTS_HOME_VOLUME", &g_set.homeVolume);
    db.BindInt("CHANTS_AWAY_VOLUME", &g_set.awayVolume);
    g_set.homeLevel = g_set.awayLevel = g_set.scriptedLevel = 0;
    g_set.chantHold = 0;
}

void CHANTS_reset() {
    ChantSet& s = chd::g_set;
    s.framesSincePeriodStart = s.framesSinceChant = 0;
    s.held = s.chantHold = s.periodStartPending = s.restartPending = 0;
    // Counts as done until an away song starts and clears it, so the home side has nothing to
    // drown out at first.
    s.drownOutDone = 1;
    std::memset(s.triggers, 0, sizeof s.triggers);
    s.motivationalSide = 0;
    s.playerSongSide = 0;
    s.playerSongPending = 0;
    // With this mark CHANTS_playGeneral tries CHANT_GENERAL before CHANT_ALTERNATIVE.
    s.alternationMark = 15;
    s.streamState = 0;
    s.firstSpecialDone = s.lateLeadDone = 0;
    s.lastSong[0] = s.lastSong[1] = -1;
}

void CHANTS_setupMatch(int homeTeam, int awayTeam, int homeChantType, int awayChantType,
                       int homeCountry, int awayCountry) {
    using namespace chd;
    if (!on()) return;
    const int stadium = SettingsDatabase::Instance().GetInt("STADIUM_MODEL", 0);
    // With chants off for the match, the emptied lists also make canSing false, so a direct call
    // to start a category finds nothing to sing.
    g_set.offForMatch = stadium == 38 || stadium == 39 || AI::MATCH_state().practiceMode != 0;
    if (g_set.offForMatch) {
        std::memset(g_set.lists, 0, sizeof g_set.lists);
        std::memset(g_set.counts, 0, sizeof g_set.counts);
        return;
    }
    g_set.fadeHold = 0;
    g_set.awayNation = awayCountry == 78 && homeCountry != 78;
    g_set.country[0] = homeCountry;
    g_set.country[1] = awayCountry;
    if (!g_home.isOpen()) g_home.open("Home Chants Stream", 5, 75, 0x20000, 0);
    buildLists(homeTeam, awayTeam, homeChantType, awayChantType);
    CHANTS_reset();
    CHANTS_quietTimes(AI::MATCH_state().periodLength, &g_set.longQuiet, &g_set.shortQuiet);
    // Each pair is an event id and a size that covers every payload offset the handler reads:
    // event 114 reads the word at byte 60 and has 64, event 30 reads the word at byte 4 and has 8.
    static const int kEvents[][2] = {{151, 0}, {90, 4},  {30, 8},   {114, 64}, {2, 68},  {128, 24},
                                     {4, 16},  {186, 4}, {132, 68}, {198, 0},  {199, 0}, {3, 16}};
    for (const auto& e : kEvents)
        MatchEventBus::Subscribe(e[0], e[1], &CHANTS_onMatchEvent);
}

void CHANTS_resetMatch() {
    if (!chd::on()) return;
    chd::stopBoth();
    CHANTS_reset();
}

void CHANTS_releaseMatch() {
    using namespace chd;
    if (!on()) return;
    std::memset(g_set.lists, 0, sizeof g_set.lists);
    std::memset(g_set.counts, 0, sizeof g_set.counts);
    stopBoth();
    g_home.close();
}

void CHANTS_shutdown() {
    using namespace chd;
    // The streams are stopped before the table is freed, and on() must be asked while the table
    // still exists.
    if (on()) {
        stopBoth();
        g_home.close();
    }
    delete[] g_set.table;
    g_set.table = nullptr;
    g_set.recordCount = 0;
    if (g_set.mount) DATAFILE_unmountArchive(g_set.mount);
    g_set.mount = 0;
}

void CHANTS_setLevel(int level, int rampMs) {
    using namespace chd;
    if (g_set.chantHold || !on()) return;
    setStreamLevels(level, rampMs);
    // The level is remembered even when the streams could not take it just now, because
    // CHANTS_startSong sets the volume of the next song from it. The separate home and away calls
    // below change only the stream and leave this value alone.
    g_set.homeLevel = g_set.awayLevel = g_set.scriptedLevel = level;
}

void CHANTS_setHomeLevel(int level, int rampMs) {
    using namespace chd;
    if (!on() || musicHolds() || g_set.fadeHold) return;
    g_home.setVolume(int(float(g_set.homeVolume) * float(level) * 0.01f), rampMs);
}

void CHANTS_setAwayLevel(int level, int rampMs) {
    using namespace chd;
    if (!on() || musicHolds() || g_set.fadeHold) return;
    shared().setVolume(int(float(g_set.awayVolume) * float(level) * 0.01f), rampMs);
}

void CHANTS_hold() {
    // The flag stops ordinary songs and player songs in the update, but a pending restart anthem
    // or trigger song still goes ahead.
    chd::g_set.held = 1;
    CHANTS_fade();
}

void CHANTS_clearHold() {
    chd::g_set.held = 0;
}

void CHANTS_fade() {
    chd::fadeStreams(chd::g_set.fadeOutMs);
}

void CHANTS_fadeOut() {
    chd::fadeStreams(3 * chd::g_set.fadeOutMs);
}

void CHANTS_fadeOnReaction(int force) {
    // With the ball beyond the attacking-zone lines the songs fade anyway; in midfield they fade
    // only when force is 1.
    if (force != 1 && chd::ballInMidfield()) return;
    CHANTS_fadeOut();
    chd::g_set.framesSinceChant = 0;
}

void CHANTS_fadeShared() {
    using namespace chd;
    // Fades only the away side's stream and lets a home song run on.
    if (g_set.streamState == 4) return;
    if (!musicHolds() && shared().getVolume() > 0) {
        shared().setVolume(0, g_set.fadeOutMs);
        g_set.streamState = 4;
    }
}

void CHANTS_startSong(int record, int side, bool scripted) {
    using namespace chd;
    if (musicHolds() || record < 0 || record >= g_set.recordCount) return;
    char path[32];
    std::snprintf(path, sizeof path, "%s.asf", g_set.table[record].name);
    const int level = scripted    ? g_set.scriptedLevel
                      : side == 1 ? g_set.awayLevel
                                  : g_set.homeLevel;
    AUDIO_StreamChannel& stream = streamOf(side);
    const int volume = side == 1 ? g_set.awayVolume : g_set.homeVolume;
    // During a fade hold the song still starts, but at the volume the stream already has.
    if (!g_set.fadeHold) stream.setVolume(int(float(level) * float(volume) * 0.01f), 0);
    stream.play(path, 0);
    if (side == 1) {
        // Starts the wait after which the home side may drown this away song; the update makes
        // that choice once per away song.
        g_set.framesSinceAway = 0;
        g_set.drownOutDone = 0;
    }
    g_set.lastSong[side == 1 ? 1 : 0] = record;
    ++g_set.songsStarted;
}

// After a category-0 song the general song alternates between categories 0 and 15, unless the
// side has only one general song and the draw keeps it.
static void afterGeneralSong(int side, bool fromPlayCategory) {
    using namespace chd;
    // Mark 15 always turns to 0. Mark 0 turns to 15, except that a side with a single general song
    // keeps 0 in 66 draws of 100 (0 to 65). Both branches below give the same odds.
    const bool single = g_set.counts[side][CHANT_GENERAL] == 1;
    if (fromPlayCategory) {
        g_set.alternationMark =
            g_set.alternationMark == 15 || (single && rnd() % 100 <= 65) ? 0 : 15;
    } else if (g_set.alternationMark == 15) {
        g_set.alternationMark = 0;
    } else {
        g_set.alternationMark = single && rnd() % 100 < 66 ? 0 : 15;
    }
}

bool CHANTS_playCategory(int category, int side, bool force) {
    using namespace chd;
    if (musicHolds() || category < 0 || category >= CHANT_CATEGORIES) return false;
    if (g_set.counts[side][category] == 0 || periodIndex() > 3) return false;
    // Without force a song waits until both sides' streams are within kNearEndMs of their end, so
    // one side does not cut into the other's song.
    if (!force && !bothNearEnd()) return false;
    startRandom(side, category);
    if (category != CHANT_GENERAL && category != CHANT_ALTERNATIVE) {
        g_set.quietTime = rnd() % 100 > 49 ? g_set.shortQuiet : g_set.longQuiet;
    } else {
        quietFiftyFifty();
        afterGeneralSong(side, true);
    }
    return true;
}

bool CHANTS_playGeneral(int side, bool force) {
    using namespace chd;
    // The second category is the fallback for a side that has no songs of the first.
    const int first = g_set.alternationMark == 0 ? CHANT_ALTERNATIVE : CHANT_GENERAL;
    const int second = first == CHANT_GENERAL ? CHANT_ALTERNATIVE : CHANT_GENERAL;
    for (int category : {first, second}) {
        if (musicHolds() || g_set.counts[side][category] == 0 || periodIndex() > 3) continue;
        // The near-end test does not depend on the category, so there is no point in trying the
        // second one.
        if (!force && !bothNearEnd()) return false;
        startRandom(side, category);
        quietFiftyFifty();
        if (category == CHANT_GENERAL) afterGeneralSong(side, false);
        return true;
    }
    return false;
}

void CHANTS_playOpening(int side) {
    using namespace chd;
    if (canSing(side, CHANT_OPENING)) {
        startRandom(side, CHANT_OPENING);
        g_set.quietTime = rnd() % 100 > 49 ? g_set.shortQuiet : g_set.longQuiet;
        return;
    }
    CHANTS_playGeneral(side, true);
}

void CHANTS_playStartSequence() {
    // The calls are forced because the near-end test looks at both streams, and a song just
    // started on one would count against the other.
    CHANTS_playOpening(0);
    CHANTS_playGeneral(1, true);
    CHANTS_playGeneral(0, true);
    CHANTS_playGeneral(1, true);
}

void CHANTS_playPlayerSong() {
    using namespace chd;
    const int side = g_set.playerSongSide == 1 ? 1 : 0;
    int matches[CHANT_LIST_SIZE];
    int n = 0;
    // A player may have several songs, so the matching records are gathered first and one is drawn
    // from them.
    for (int i = 0; i < g_set.counts[side][CHANT_PLAYER]; ++i) {
        const int record = g_set.lists[side][CHANT_PLAYER][i];
        if (g_set.table[record].key == g_set.playerSongId) matches[n++] = record;
    }
    if (n > 0 && !musicHolds()) CHANTS_startSong(matches[rnd() % uint32_t(n)], side, false);
    g_set.framesSinceChant = 0;
    // The request is used up even when the player has no song.
    g_set.playerSongId = 0;
}

namespace chants_detail {

// The stream states that wait for a fade to finish. True while one of them holds the frame.
bool serviceFades() {
    switch (g_set.streamState) {
    case 2:
        // Both streams must be silent before they are stopped, but when the music has taken the
        // shared stream only the home one is waited for. The quiet spell then counts from the
        // silence, not from the start of the fade.
        if (g_home.getVolume() == 0 && (musicHolds() || shared().getVolume() == 0)) {
            stopBoth();
            g_set.framesSinceChant = 0;
        }
        return true;
    case 3:
        if (g_home.getVolume() == 0) {
            g_home.stop();
            g_set.streamState = 0;
        }
        return true;
    case 4:
        if (musicHolds() || shared().getVolume() == 0) {
            stopShared();
            g_set.streamState = 0;
        }
        return true;
    default:
        return false;
    }
}

constexpr int kTriggerCategory[5] = {CHANT_MOTIVATIONAL, CHANT_BIG_LEAD, CHANT_NARROW_LEAD,
                                     CHANT_DERBY, CHANT_REFEREE};

bool runPendingTrigger() {
    // At most one trigger is served per frame, the lowest index first.
    for (int t = 0; t < 5; ++t) {
        if (g_set.triggers[t] != 1) continue;
        const int side = g_set.motivationalSide;
        if (canSing(side, kTriggerCategory[t])) startRandom(side, kTriggerCategory[t]);
        quietFiftyFifty();
        // A trigger is spent even if its song could not be sung. The first four stay spent until
        // event 30 frees them; the referee trigger is freed at once and can come again in the same
        // period.
        g_set.triggers[t] = t == 4 ? 0 : 2;
        return true;
    }
    return false;
}

// Conditions of triggers A-D for a side (false for a trigger already used or with no songs).
void triggerConditions(int side, bool held[4]) {
    const AI::MatchState& ms = AI::MATCH_state();
    // Seen from the given side: at 1-3 side 0 has lead -2, which meets the first condition when
    // motivationalSpread is 2. The time tests multiply instead of dividing to keep whole seconds
    // exact: in a 300-second period the third condition opens at second 151 and the fourth at
    // second 76.
    const int lead = ms.goals[side] - ms.goals[1 - side];
    const int length = ms.periodLength > 0 ? ms.periodLength : 1;
    const bool conditions[4] = {
        -lead >= g_set.motivationalSpread,
        EXCITE_isLateSecondHalf() && lead > 2,
        ms.periodSeconds * 2 > length && lead >= 0 && lead <= 2,
        side == 1 && ms.periodSeconds * 4 > length && g_set.country[0] == g_set.country[1],
    };
    for (int t = 0; t < 4; ++t)
        held[t] =
            conditions[t] && g_set.triggers[t] != 2 && g_set.counts[side][kTriggerCategory[t]] > 0;
}

} // namespace chants_detail

void CHANTS_update() {
    using namespace chd;
    if (!on() || musicHolds() || g_set.offForMatch) return;
    ++g_set.framesSincePeriodStart;
    ++g_set.framesSinceChant;
    // No song may start from here during a fade, since it would raise the volume the fade waits to
    // see at zero. Pending flags keep until the fade is over.
    if (serviceFades()) return;

    // A chant hold lets the songs now playing run out before the start sequence. It takes the
    // place of the ordinary period start, which comes after 60 frames, so both flags are cleared
    // together.
    if (g_set.chantHold) {
        if (bothNearEnd()) {
            CHANTS_playStartSequence();
            g_set.chantHold = g_set.periodStartPending = 0;
        }
    } else if (g_set.periodStartPending && g_set.framesSincePeriodStart > 60) {
        CHANTS_playStartSequence();
        g_set.periodStartPending = 0;
    }

    if (g_set.restartPending) {
        if (canSing(1, CHANT_ANTHEM)) {
            startRandom(1, CHANT_ANTHEM);
            quietFiftyFifty();
        }
        g_set.restartPending = 0;
        // The flag is cleared even if no anthem could be sung, so the restart does not hold up
        // later frames.
        return;
    }
    if (runPendingTrigger()) return;
    if (g_set.held) return;

    if (g_set.playerSongPending) {
        const int side = g_set.playerSongSide == 1 ? 1 : 0;
        if (g_set.playerSongId != 0) CHANTS_playPlayerSong();
        if (canSing(side, CHANT_PLAYER_REQUEST)) {
            startRandom(side, CHANT_PLAYER_REQUEST);
            g_set.quietTime = rnd() % 100 > 49 ? g_set.shortQuiet : g_set.longQuiet;
        } else {
            CHANTS_playGeneral(side, true);
        }
        g_set.playerSongPending = 0;
        return;
    }

    const AI::MatchState& ms = AI::MATCH_state();
    if (ms.phase != AI::PHASE_IN_PLAY || !ballInMidfield()) return;
    // Only frames in play with the ball in midfield are counted, so the wait before a drown-out
    // stands still at other times.
    ++g_set.framesSinceAway;
    const int clock = regularSeconds();
    // The side is drawn anew each frame, so the trigger conditions are tested for one side at a
    // time.
    const int side = int(rnd() % 100) < g_set.homePercentage ? 0 : 1;
    bool held[4];
    triggerConditions(side, held);
    // framesSinceChant was raised above and is at least 1, so a quiet time of 0 lets the trigger
    // act in this same frame.
    if (held[0] || held[1] || held[2] || held[3]) g_set.quietTime = 0;

    if (g_set.framesSinceChant > g_set.quietTime) {
        // 5101 seconds is 85:01 on the clock. The chance is used up once the home side leads at
        // that time, even when the 75 in 100 draw fails.
        if (clock >= 5101 && !g_set.lateLeadDone && ms.goals[0] > ms.goals[1]) {
            g_set.lateLeadDone = 1;
            if (rnd() % 100 < 75 && canSing(0, CHANT_OPENING)) {
                startRandom(0, CHANT_OPENING);
                quietFiftyFifty();
            }
        } else if (held[0] || held[1] || held[2] || held[3]) {
            const int t = held[0] ? 0 : held[1] ? 1 : held[2] ? 2 : 3;
            // A motivational trigger that loses its draw goes straight to spent, so the side is
            // not drawn for it again on every later frame of the period.
            if (t == 0)
                g_set.triggers[0] = int(rnd() % 100) < g_set.motivPercentage ? 1 : 2;
            else
                g_set.triggers[t] = 1;
            g_set.motivationalSide = t == 3 ? 1 : side;
            // The trigger's song starts from runPendingTrigger on a later frame, once this fade
            // has ended.
            CHANTS_fade();
        } else if (!g_set.firstSpecialDone && rnd() % 100 < 50) {
            // Set before the song is tried, so the special song gets one attempt per match even if
            // it cannot be sung.
            g_set.firstSpecialDone = 1;
            if (canSing(side, CHANT_SPECIAL) && bothNearEnd()) {
                startRandom(side, CHANT_SPECIAL);
                quietFiftyFifty();
            }
        } else {
            CHANTS_playGeneral(side, false);
        }
    }

    if (!g_set.drownOutDone && g_set.framesSinceAway > 300) {
        if (int(rnd() % 100) < g_set.drownsAwayPercentage && canSing(0, CHANT_GENERAL)) {
            startRandom(0, CHANT_GENERAL);
            quietFiftyFifty();
            afterGeneralSong(0, false);
        }
        // Marked done whatever the draw gave; otherwise it would be repeated every frame until it
        // succeeded.
        g_set.drownOutDone = 1;
    }
}

namespace chants_detail {

int32_t payloadWord(const void* payload, int byteOffset) {
    int32_t w = 0;
    // Copied rather than read through a cast pointer, since the payload need not be aligned. A
    // null payload reads as 0, which for event 90 means the songs are sung and for event 3 means
    // nothing happens.
    if (payload) std::memcpy(&w, static_cast<const uint8_t*>(payload) + byteOffset, 4);
    return w;
}

uint8_t payloadByte(const void* payload, int byteOffset) {
    return payload ? static_cast<const uint8_t*>(payload)[byteOffset] : 0;
}

void anthemAfterGoal() {
    // Uses the side left by the last event 128, which the update keeps after the player's song.
    // Both anthem lists hold the home side's songs, so the branch decides which stream sings, not
    // whose anthem it is.
    if (g_set.playerSongSide != 0) {
        g_home.stop();
        if (canSing(0, CHANT_ANTHEM)) startRandom(0, CHANT_ANTHEM);
    } else {
        stopShared();
        if (canSing(1, CHANT_ANTHEM)) startRandom(1, CHANT_ANTHEM);
    }
    g_set.framesSinceChant = 0;
    quietFiftyFifty();
}

} // namespace chants_detail

void CHANTS_onMatchEvent(int id, const void* payload) {
    using namespace chd;
    // Any event that comes while the music holds the shared stream asks the music to stop. Only
    // event 30, or an event in phase 14, then goes on to the crowd's own handling.
    if (musicHolds()) {
        AUDIO_stopMusic();
        if (id != 30 && AI::MATCH_state().phase != 14) return;
    }
    if (g_set.offForMatch) return;
    switch (id) {
    case 3:
        if (payloadWord(payload, 12) == 0) break;
        [[fallthrough]];
    case 132:
        CHANTS_fadeShared();
        // The anthem itself is started by the update, after the away stream has faded out.
        g_set.restartPending = 1;
        break;
    case 4:
        CHANTS_fade();
        break;
    case 30: {
        // Asked again because the music may still hold the stream after the stop request.
        if (!musicHolds()) {
            shared().stop();
            g_set.streamState = 0;
        }
        const int32_t word4 = payloadWord(payload, 4);
        if ((word4 != 0 || !g_set.awayNation) && canSing(1, CHANT_ANTHEM)) {
            startRandom(1, CHANT_ANTHEM);
            quietFiftyFifty();
        }
        if (word4 == 0) g_set.periodStartPending = 1;
        // Frees the four per-period triggers. The referee trigger is left out, so one that is
        // still waiting is not lost.
        for (int t = 0; t < 4; ++t)
            g_set.triggers[t] = 0;
        g_set.framesSincePeriodStart = 0;
        g_set.periodTicks = AI::MATCH_state().periodLength * 60;
        break;
    }
    case 90: {
        if (payloadWord(payload, 0) != 0) break;
        const AI::MatchState& ms = AI::MATCH_state();
        if (ms.goals[1] == 0 && ms.goals[0] >= 1 && ms.goals[0] <= 3) {
            // Relies on three consecutive categories from CHANT_ONE_NIL on: 1-0 takes the first,
            // 2-0 the second and 3-0 the third. Other scores have no song of their own.
            const int category = CHANT_ONE_NIL + ms.goals[0] - 1;
            if (canSing(0, category)) startRandom(0, category);
        }
        anthemAfterGoal();
        break;
    }
    case 151:
        // Cuts the held songs short and begins the start sequence now, instead of waiting for them
        // to near their end.
        if (g_set.chantHold) {
            stopBoth();
            CHANTS_playStartSequence();
            g_set.chantHold = g_set.periodStartPending = 0;
        }
        break;
    case 114: {
        CHANTS_fadeOut();
        // Goes on for draws 0 to 24, one time in four; otherwise the event only fades the songs.
        if (rnd() % 100 > 24) break;
        const int side = payloadWord(payload, 60) != 0 ? 1 : 0;
        if (g_set.counts[side][CHANT_REFEREE] > 0) {
            g_set.motivationalSide = side;
            g_set.triggers[4] = 1;
        } else if (rnd() % 100 > 50) {
            CHANTS_playGeneral(side, true);
        }
        break;
    }
    case 128:
        CHANTS_fade();
        if (payloadByte(payload, 13) == 0) {
            // Only noted here: the update sings it once the fade has ended and no hold is set.
            g_set.playerSongPending = 1;
            g_set.playerSongId = payloadWord(payload, 8);
            g_set.playerSongSide = payloadByte(payload, 12) == 0 ? 1 : 0;
        }
        break;
    case 186:
        switch (payloadWord(payload, 0)) {
        case 55:
            if (g_set.awayNation) {
                if (canSing(0, CHANT_ANTHEM)) {
                    startRandom(0, CHANT_ANTHEM);
                    quietFiftyFifty();
                }
            } else {
                CHANTS_playCategory(CHANT_SCRIPTED, 0, true);
            }
            // From here CHANTS_setLevel is ignored and the start sequence waits, until the songs
            // near their end or event 151 comes.
            g_set.chantHold = 1;
            break;
        case 57:
            if (g_set.awayNation) CHANTS_playCategory(CHANT_SCRIPTED, 1, true);
            g_set.chantHold = 1;
            break;
        case 56:
        case 58:
            CHANTS_fade();
            break;
        default:
            break;
        }
        break;
    case 198:
        CHANTS_setHomeLevel(0, 1000);
        CHANTS_setAwayLevel(0, 1000);
        // Set after the two level calls, because they do nothing once the hold is on.
        g_set.fadeHold = 1;
        break;
    case 199:
        // Cleared first for the same reason: with the hold still on, the calls below could not
        // bring the sound back.
        g_set.fadeHold = 0;
        CHANTS_setHomeLevel(100, 1000);
        CHANTS_setAwayLevel(100, 1000);
        break;
    default:
        break;
    }
}
