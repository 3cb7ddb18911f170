// The supporters' songs: the chant table "data/audio/chants.bin" (20-byte records tying a
// streamed song to a team, a chant type shared by many teams, or a player), the per-match lists
// by side and category, the two streams they are sung on (the home side on its own stream, the
// away side on the music player's shared stream while no music plays) and the state machine that
// decides when a side sings.
#pragma once
#include <cstdint>

constexpr int CHANT_CATEGORIES = 17;
constexpr int CHANT_LIST_SIZE = 42;
constexpr int CHANT_RECORD_BYTES = 20;

// One record of the table, read into a native record with its name terminated.
struct ChantRecord {
    int32_t key;       // team id, chant type or player id, by kind
    uint16_t kind;     // 1 team, 2 chant type, 3 the first record of the player section
    uint16_t category; // 0-16
    char name[13];     // the stream file without ".asf"
};

enum ChantCategory : int {
    CHANT_GENERAL = 0,
    CHANT_OPENING = 1,
    CHANT_MOTIVATIONAL = 2,
    CHANT_ONE_NIL = 3,
    CHANT_ANTHEM = 6,
    CHANT_NARROW_LEAD = 7,
    CHANT_BIG_LEAD = 8,
    CHANT_DERBY = 9,
    CHANT_SPECIAL = 10,
    CHANT_REFEREE = 11,
    CHANT_PLAYER_REQUEST = 12,
    CHANT_PLAYER = 13,
    CHANT_ALTERNATIVE = 15,
    CHANT_SCRIPTED = 16,
};

struct ChantSet {
    ChantRecord* table;
    int32_t recordCount;
    int32_t mount;
    int32_t enabled; // "CHANTS"
    int32_t homeVolume, awayVolume;
    int32_t homePercentage, motivPercentage, fadeOutMs, motivationalSpread, drownsAwayPercentage;
    int16_t lists[2][CHANT_CATEGORIES][CHANT_LIST_SIZE];
    int32_t counts[2][CHANT_CATEGORIES];
    int32_t streamState; // 0 normal, 2 both fading, 3 home stopping, 4 shared fading
    int32_t framesSinceChant;
    int32_t quietTime;
    int32_t framesSinceAway;
    uint8_t drownOutDone;
    int32_t alternationMark; // 0 or 15
    int32_t homeLevel, awayLevel, scriptedLevel;
    uint8_t held, fadeHold, chantHold, periodStartPending, restartPending, offForMatch;
    uint8_t awayNation;
    int32_t country[2]; // the two teams' country ids
    int32_t playerSongId, playerSongSide;
    uint8_t playerSongPending;
    int32_t motivationalSide;
    uint8_t firstSpecialDone, lateLeadDone;
    int32_t periodTicks;
    int32_t framesSincePeriodStart;
    int32_t triggers[5]; // A-E: 0 idle, 1 pending, 2 used
    int32_t longQuiet, shortQuiet;
    // The last song started on each side (a record index, -1 none) and how many were started.
    int32_t lastSong[2];
    int32_t songsStarted;
};

ChantSet& CHANTS_get();

void CHANTS_init();
void CHANTS_setupMatch(int homeTeam, int awayTeam, int homeChantType, int awayChantType,
                       int homeCountry, int awayCountry);
void CHANTS_reset();
void CHANTS_resetMatch();
void CHANTS_releaseMatch();
void CHANTS_shutdown();
void CHANTS_setLevel(int level, int rampMs);
void CHANTS_setHomeLevel(int level, int rampMs);
void CHANTS_setAwayLevel(int level, int rampMs);
void CHANTS_hold();
void CHANTS_clearHold();
void CHANTS_fade();
void CHANTS_fadeOut();
void CHANTS_fadeOnReaction(int force);
void CHANTS_fadeShared();
// Once per frame of the match.
void CHANTS_update();
void CHANTS_onMatchEvent(int id, const void* payload);

// The primitives of the state machine.
void CHANTS_startSong(int record, int side, bool scripted);
bool CHANTS_playCategory(int category, int side, bool force);
bool CHANTS_playGeneral(int side, bool force);
void CHANTS_playOpening(int side);
void CHANTS_playStartSequence();
void CHANTS_playPlayerSong();

// The quiet times for a period length in seconds: long and short, in frames.
void CHANTS_quietTimes(int periodSeconds, int32_t* longFrames, int32_t* shortFrames);
// Reads a table image into native records; false (and no records) when the size is not a whole
// number of records. The caller frees *out with delete[].
bool CHANTS_parseTable(const void* data, int size, ChantRecord** out, int* count);
