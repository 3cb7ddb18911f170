// The highlight marker: the last 20 notable happenings of the match (kicks, tackles, saves,
// restarts), each with a bit mask of what kinds of thing happened, when, by whom, against whom
// and in which of 32 pitch zones, and a score that fades with age. Commentary asks it what just
// happened, the highlight store copies its recent entries into every highlight, and the replay
// director reads them to find the moments to show.
#pragma once
#include <cstdint>

namespace PRES {

constexpr int kMarkerEntries = 20;
constexpr int kMarkerKinds = 26;

struct MarkerEntry {
    uint32_t kinds;
    int32_t score;
    uint32_t zones;
    int32_t tick;
    int32_t side;
    int32_t mainId;
    int32_t otherId;
    float mainPosition[3];
    float ballPosition[3];
    int32_t next;
    int32_t previous;
};
static_assert(sizeof(MarkerEntry) == 60);

struct HighlightMarker {
    MarkerEntry entries[kMarkerEntries];
    int32_t oldest;
    int32_t newest;
    int32_t count;

    void Reset();
    MarkerEntry* Add(const MarkerEntry& entry);
    static void AddKind(MarkerEntry* entry, int kind);
    const MarkerEntry* Oldest() const;
    const MarkerEntry* Newest() const;
    MarkerEntry* Newest();
    const MarkerEntry* Previous(const MarkerEntry* entry) const;
    const MarkerEntry* Next(const MarkerEntry* entry) const;
    const MarkerEntry* FindFirst(uint32_t mask) const;
    const MarkerEntry* FindLast(uint32_t mask) const;
    const MarkerEntry* FindNext(uint32_t mask, const MarkerEntry* entry) const;
    const MarkerEntry* FindPrevious(uint32_t mask, const MarkerEntry* entry) const;
    // The newest entry with a bit in the mask exists and is still alive at the tick.
    bool IsRecent(uint32_t mask, int32_t now) const;
    // Entries leading to `until` for a side (2: every side), into a fresh record.
    void CopyForSide(int side, bool flag, HighlightMarker* destination, int32_t until,
                     int32_t now) const;
};

int MARKER_kindScore(int kind);
// Sum of the scores of the kinds in both the mask and the entry.
int MARKER_score(const MarkerEntry& entry, uint32_t mask);
// Zones (mirrored when direction is 0: row r with row 7 - r) ANDed with the entry's.
uint32_t MARKER_zoneTest(const MarkerEntry& entry, uint32_t zones, int direction);
uint32_t MARKER_mirrorZones(uint32_t zones);
// Each entry fades by 0.3 a tick of age.
bool MARKER_isAlive(const MarkerEntry& entry, int32_t now);

// The zone grid of a pitch (half width and half length), and the zones holding a point.
void MARKER_setPitch(float halfWidth, float halfLength);
uint32_t MARKER_zonesOf(float x, float z);

// The one marker of the match: reset with its grid rebuilt at match enter, fed by the match
// event bus once subscribed.
HighlightMarker& MARKER_get();
void MARKER_resetForMatch();
void MARKER_subscribeEvents();

// The goal rating of a side's score plus an addition (a goal being scored now), with the
// bonuses of the happenings that led to it.
int PRES_getGoalRating(int side, int addition);

} // namespace PRES

// The current set piece as the match phase describes it (the phase before an end of period
// counts): a corner is kind 3, a goal kick and open play kind 2, the stoppage phases 10, 11 and 13
// kinds 0, 1 and 5, a shoot-out kick kind 6; the side it concerns and its taker's player id (0
// for none).
void HIGHLIGHT_getSetPieceInfo(int* side, int* value, int* kind);
