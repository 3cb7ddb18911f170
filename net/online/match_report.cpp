/*
 * Writes the result of an online match as one text of quoted entries and hands it to the service.
 * FEB_formatMatchReport starts an empty text and adds entries through the REPORT_ functions, which
 * build on one another down to REPORT_appendText. Side 0 is the host throughout, so the ids, the
 * settings digest and the scores come in the same order on both machines. The report needs the
 * matchmaking status CONNECTED, so it must be built before the session ends and resets that
 * status.
 */
#include "net/online/match_report.h"

#include "match/match_setup.h"
#include "match/match_stats.h"
#include "net/comm.h"
#include "net/online/browser_host.h"
#include "net/online/matchmaking.h"
#include "net/online/md5.h"
#include "net/sys_comm.h"

#include <cstdio>
#include <string>
#include <cstring>

int REPORT_appendText(char* buffer, int capacity, const char* text) {
    if (!text) return 0;
    // The buffer must already hold a terminated text, since its end is found by measuring it on
    // each call.
    const size_t used = std::strlen(buffer);
    const size_t length = std::strlen(text);
    // The 1 is the terminator: with 490 characters in a buffer of 500, up to 9 more fit. On -1 the
    // buffer is unchanged.
    if (used + length + 1 > size_t(capacity)) return -1;
    std::memcpy(buffer + used, text, length + 1);
    return 0;
}

int REPORT_addText(char* buffer, int capacity, const char* key, const char* value) {
    if (!key || !value) return -2;
    // The entry is formed whole first, so that one that does not fit leaves nothing behind.
    std::string entry = key;
    entry += " '";
    for (const char* p = value; *p; ++p) {
        // The backslash is escaped as well, or a value ending in one would swallow the closing
        // quote. The value O'Neil is written as 'O\'Neil'.
        if (*p == '\'' || *p == '\\') entry += '\\';
        entry += *p;
    }
    entry += "' ";
    return REPORT_appendText(buffer, capacity, entry.c_str());
}

int REPORT_addInt(char* buffer, int capacity, const char* key, int value) {
    if (!key) return -2;
    // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return REPORT_addText(buffer, capacity, key, text);
}

int REPORT_addSideInt(char* buffer, int capacity, int side, const char* key, int value) {
    // With 29 characters of key, at most 11 of number and the terminator, the 48 bytes of sideKey
    // cannot overflow. A null key answers -1 here, not -2 as in REPORT_addInt.
    if (!key || std::strlen(key) > 29) return -1;
    char sideKey[48]; // the key, the side's digits and the terminator
    std::snprintf(sideKey, sizeof sideKey, "%s%d", key, side);
    return REPORT_addInt(buffer, capacity, sideKey, value);
}

void MM_buildSettingsDigest(char* buffer, size_t capacity) {
    const MMMatchSettings& s = MM_getMatchSettings();
    const bool host = MM_record().isHost != 0;
    // Each machine stores its own team as teamId, so the teams are put in host, guest order to get
    // equal texts. A host with 5 against 9 and a guest with 9 against 5 both begin with "5-9-".
    // Changing the order or the separators changes the digest, so both machines must agree on it.
    const int hostTeam = host ? s.teamId : s.opponentTeamId;
    const int guestTeam = host ? s.opponentTeamId : s.teamId;
    char text[128];
    std::snprintf(text, sizeof text, "%d-%d-%d-%d-%d-%d-%d-", hostTeam, guestTeam, s.halfLength,
                  s.skill, s.injuries, s.bookings, s.speed);
    Md5Context context;
    MD5_init(&context);
    MD5_update(&context, text, -1);
    MD5_final(&context, buffer, capacity);
}

namespace match_report_detail {

// The figures that have to be counted from the event lists and player rows.
struct SideFigures {
    int yellow = 0, red = 0, own = 0, tackleAttempts = 0, tackles = 0;
};

SideFigures figuresOf(int side) {
    SideFigures f;
    const AI::MatchStatsBlock& block = AI::STATS_get();
    // The count is limited to the length of the list, so the loop cannot run past its end.
    const int bookings =
        block.bookingCount < AI::STATS_BOOKING_LIST ? block.bookingCount : AI::STATS_BOOKING_LIST;
    for (int i = 0; i < bookings; ++i) {
        const uint8_t flags = block.bookingList[i].flags;
        // Bit 0 is the side and bit 1 marks a red card: flags 3 is a red for side 1, flags 0 a
        // yellow for side 0.
        if ((flags & 1) != side) continue;
        if (flags & 2)
            f.red += 1;
        else
            f.yellow += 1;
    }
    const int goals = block.goalCount < AI::STATS_GOAL_LIST ? block.goalCount : AI::STATS_GOAL_LIST;
    for (int i = 0; i < goals; ++i) {
        const uint8_t flags = block.goalList[i].flags;
        // The flag is turned into 0 or 1 first, as its own bit value need not equal the side
        // number.
        if ((flags & AI::STATSGOAL_SIDE1 ? 1 : 0) == side && (flags & AI::STATSGOAL_OWN_GOAL))
            f.own += 1;
    }
    for (const AI::MatchStatsPlayerRow& row : block.sides[side].rows) {
        f.tackleAttempts += row.tackleAttempts;
        f.tackles += row.tackles;
    }
    return f;
}

void addSide(char* report, int capacity, int side) {
    const AI::MatchStats& s = AI::STATS_get().sides[side];
    const SideFigures f = figuresOf(side);
    // Sides are 0 and 1 in the statistics but 1 and 2 in the keys, so side 0 writes "score1" and
    // "SHT1".
    const int n = side + 1;
    const struct {
        const char* key;
        int value;
    } entries[] = {
        {"score", AI::STATS_get().goals[side]},
        {"SHT", s.shotAttempts},
        {"PM", s.passesCompleted},
        {"PA", s.passAttempts},
        {"CRN", s.corners},
        {"OFF", s.offsides},
        {"TOP", AI::STATS_getPossessionPercent(side)},
        {"TKA", f.tackleAttempts},
        {"TKM", f.tackles},
        {"FL", s.fouls},
        {"YEL", f.yellow},
        {"RED", f.red},
        {"OWN", f.own},
    };
    for (const auto& e : entries)
        REPORT_addSideInt(report, capacity, n, e.key, e.value);
}

} // namespace match_report_detail

bool FEB_formatMatchReport(char* report, int capacity) {
    using namespace match_report_detail;
    const DisconnectReport& disconnect = DisconnectReport_get();
    // If both sides carry blame, side 0 is the one named.
    const int blamed = disconnect.blame[0] ? 0 : disconnect.blame[1] ? 1 : -1;
    // Checked before anything is written, so on false both the buffer and the record's
    // reportStatus are untouched.
    if (MM_getStatus() != MM_STATUS_CONNECTED || capacity <= 0) return false;
    char ids[2][64];
    MM_playerIdsByRole(ids[0], ids[1], int(sizeof ids[0]));
    // Status 2 means that a side is blamed for a disconnect; the report then names it and leaves
    // out the statistics.
    const int status = blamed >= 0 ? 2 : 0;
    MM_record().reportStatus = status;
    // The REPORT_ functions append to a terminated text, so the buffer must be made empty first.
    report[0] = 0;
    REPORT_addInt(report, capacity, "status", status);
    if (status == 2) REPORT_addText(report, capacity, "discID", ids[blamed]);
    REPORT_addInt(report, capacity, "discreason", disconnect.reason);
    REPORT_addInt(report, capacity, "ddphase", disconnect.probeStatus);
    for (int side = 0; side < 2; ++side) {
        REPORT_addText(report, capacity, side == 0 ? "playerId1" : "playerId2", ids[side]);
        if (status == 0) addSide(report, capacity, side);
    }
    // More than 32 bytes, which the digest needs to come out as hexadecimal text.
    char digest[128];
    MM_buildSettingsDigest(digest, sizeof digest);
    REPORT_addText(report, capacity, "atime", digest);
    return true;
}

void FEB_buildMatchReport() {
    char report[REPORT_CAPACITY];
    if (FEB_formatMatchReport(report, REPORT_CAPACITY)) FEB_submitReport(report);
}

void MM_submitInterimScore() {
    // The guest returns here, so one machine of the two submits the score.
    if (!MM_record().isHost) return;
    char ids[2][64];
    MM_playerIdsByRole(ids[0], ids[1], int(sizeof ids[0]));
    const AI::MatchStatsBlock& block = AI::STATS_get();
    // The host's id goes with goals[0] and the guest's with goals[1]. The period is sent counted
    // from 1, so index 0 goes out as 1.
    FEB_submitScore(ids[0], block.goals[0], ids[1], block.goals[1],
                    AI::MATCH_currentPeriodIndex() + 1);
}
