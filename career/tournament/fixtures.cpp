/*
 * Turns a tournament's groups into dated, numbered fixture rows. Each group's calendar window is
 * split into legs, and a FixtureScheduler per leg places the pairings on numbered playable days,
 * called slots, by a backtracking search or a round robin. The finished tables are then walked day
 * by day again to give each game a number, a home side and a row in the shared fixture table,
 * which must stay sorted by game number. A scheduler needs a successful init before it is run,
 * with days blocked in between. A refusal returns a message and leaves the fixture table as it
 * was.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "career/tournament/tournament.h"

namespace Tournaments {

namespace {
ScheduleResult refuse(const char* format, int a, int b = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return {false, text};
}

int playableWeekdays(const int priorities[7]) {
    int p = 0;
    for (int i = 0; i < 7; ++i)
        p += priorities[i] > 0;
    return p;
}
} // namespace

// A window edge is the first Monday (weekday 0) on or after the 1st of the month, moved on by
// whole weeks. With a base day of 10 March 2005, month 1 and 2 weeks, 1 January 2005 is already
// past, so 2006 is taken; 1 January 2006 is a Sunday, so the count starts on the 2nd and gives 16
// January.
int TOURNAMENT_getWindowBoundary(int baseDay, int month, int weeks, int nextYear) {
    int y, m, d;
    dayToYMD(baseDay, &y, &m, &d);
    int day = dayFromYMD(y + (nextYear ? 1 : 0), month, 1);
    if (day < baseDay) day = dayFromYMD(y + 1, month, 1);
    while (weekdayOf(day) != 0)
        ++day;
    return day + 7 * weeks;
}

// ---- FixtureScheduler ----

void FixtureScheduler::clearTable() {
    // In pairing, -1 means no game in that slot; in home, it leaves the ground for
    // generateGroupFixtures to choose. A 0 would name team 0 or an away game.
    for (auto& row : pairing)
        for (auto& entry : row)
            entry = -1;
    for (auto& row : home)
        for (auto& entry : row)
            entry = -1;
}

// Teams are positions within the group, not club ids. An odd count gains a phantom team with the
// highest number, so 5 teams are scheduled as 6 and whoever meets number 5 rests. The size limit
// is tested after this rounding: 23 teams fit a limit of 24, while 25 become 26 and are refused.
ScheduleResult FixtureScheduler::init(int teams, int slots, const int priorities[7], int startDay) {
    byeFlag = false;
    slotsUsed = -1;
    stepCount = 0;
    for (auto& words : availability)
        words[0] = words[1] = words[2] = 0;
    if (teams < 2) return refuse("a group of %d teams has no games to schedule", teams);
    if (teams % 2) {
        ++teams;
        byeFlag = true;
    }
    if (teams > MAX_TEAMS)
        return refuse("a group of %d teams is more than the %d a schedule holds", teams - byeFlag,
                      MAX_TEAMS);
    if (playableWeekdays(priorities) == 0) return refuse("the group has no playable weekday%s", 0);
    teamCount = teams;
    slotCount = std::clamp(slots, 0, MAX_SLOTS);
    reset();
    computeRestWindows(priorities, startDay);
    return {};
}

void FixtureScheduler::reset() {
    stepCount = 0;
    slotsUsed = -1;
    for (int t = 0; t < MAX_TEAMS; ++t) {
        for (int w = 0; w < 3; ++w)
            availability[t][w] = 0;
        // One bit per slot, 32 to a word: slot 37 is bit 5 of word 1.
        for (int s = 0; s < slotCount; ++s)
            availability[t][s >> 5] |= 1u << (s & 31);
        teamOrder[t] = t;
    }
    clearTable();
}

// Numbers the playable days from startDay as slots 0, 1, 2 and so on, then finds for each slot the
// run of slots within two days either side. A team given a game is closed for that whole run. With
// all weekdays playable, slot 5 has the run 3 to 7, stored as firstBlocked 3 and endBlocked 8;
// with just Wednesdays and Saturdays, the run is the slot itself.
void FixtureScheduler::computeRestWindows(const int priorities[7], int startDay) {
    if (playableWeekdays(priorities) == 0) return; // no slots to walk to
    int dayOf[MAX_SLOTS];
    int s = 0;
    for (int day = startDay; s < slotCount; ++day) {
        int p = priorities[weekdayOf(day)];
        if (p > 0) {
            dayOf[s] = day;
            priority[s] = p;
            ++s;
        }
    }
    for (s = 0; s < slotCount; ++s) {
        int lo = s, hi = s;
        while (lo > 0 && dayOf[s] - dayOf[lo - 1] <= 2)
            --lo;
        while (hi + 1 < slotCount && dayOf[hi + 1] - dayOf[s] <= 2)
            ++hi;
        firstBlocked[s] = lo;
        endBlocked[s] = hi + 1;
    }
}

// Builds a leg by the circle method: the last team is held while the others turn round it. In
// round r it meets team r, and the rest pair up as r + k against r - k, modulo n - 1. With six
// teams, round 1 gives 5 v 1, 2 v 0 and 4 v 3, home side first. Availability is not consulted, so
// blocked days have no effect here.
void FixtureScheduler::roundRobin(int leg) {
    const int n = teamCount;
    const int rounds = n - 1;
    clearTable();
    // The rounds go to the days of the highest priority when there are enough of them (a league's
    // Saturdays rather than its midweek days), else to every playable day in turn.
    int best = 0;
    for (int s = 0; s < slotCount; ++s)
        best = std::max(best, priority[s]);
    int bestDays = 0;
    for (int s = 0; s < slotCount; ++s)
        bestDays += priority[s] == best;
    std::vector<int> slotOfRound;
    // For 11 rounds and 15 Saturdays of the best priority, the earliest 11 are used and midweek
    // slots between them stay empty; with 10 Saturdays, slots are taken in turn from 0.
    for (int s = 0; s < slotCount && int(slotOfRound.size()) < rounds; ++s)
        if (bestDays < rounds || priority[s] == best) slotOfRound.push_back(s);
    // Too few days: the rounds left over take the rows after the last day, which the fixture
    // writer refuses as a schedule that does not fit.
    for (int s = slotCount; int(slotOfRound.size()) < rounds; ++s)
        slotOfRound.push_back(s);
    const int held = n - 1;
    for (int i = 0; i < rounds; ++i) {
        // An odd leg starts from the last round, so a team's last game of one leg and first of
        // the next (with venues reversed) are at different grounds.
        const int r = leg % 2 == 0 ? i : (i + rounds - 1) % rounds;
        const int s = slotOfRound[size_t(i)];
        auto place = [&](int homeTeam, int awayTeam) {
            pairing[s][homeTeam] = int8_t(awayTeam);
            pairing[s][awayTeam] = int8_t(homeTeam);
            home[s][homeTeam] = 1;
            home[s][awayTeam] = 0;
        };
        if (r % 2 == 0)
            place(r, held);
        else
            place(held, r);
        for (int k = 1; k < n / 2; ++k) {
            const int x = (r + k) % rounds, y = (r - k + rounds) % rounds;
            if (k % 2 == 1)
                place(x, y);
            else
                place(y, x);
        }
    }
    slotsUsed = slotOfRound.back() + 1;
}

// Turns places 1 to n - 1 by one and leaves place 0 alone: forward takes 0 1 2 3 to 0 2 3 1.
// Backward must stay its exact inverse, since search uses it to back out of a round.
void FixtureScheduler::rotateOrder(bool forward) {
    int n = teamCount;
    if (forward) {
        int first = teamOrder[1];
        for (int i = 1; i < n - 1; ++i)
            teamOrder[i] = teamOrder[i + 1];
        teamOrder[n - 1] = first;
    } else {
        int last = teamOrder[n - 1];
        for (int i = n - 1; i > 1; --i)
            teamOrder[i] = teamOrder[i - 1];
        teamOrder[1] = last;
    }
}

// Gives each pair of each round a slot, backtracking when one cannot be placed. Place 0 of
// teamOrder meets place 1, and pair p joins place p + 1 with place n - p: with six teams 0 v 1, 2
// v 5 and 3 v 4. The games of a round may land on different days. False means that no slot fitted
// or the step budget ran out, with the failed branch's pairings taken back.
bool FixtureScheduler::search(int round, int pair) {
    int n = teamCount;
    if (++stepCount >= stepBudget()) return false;
    if (pair >= n / 2) {
        if (round + 1 >= n - 1) return true;
        rotateOrder(true);
        if (search(round + 1, 0)) return true;
        // Without this, a caller that goes on to another slot would build its remaining pairs from
        // the wrong order.
        rotateOrder(false);
        return false;
    }
    int c = pair == 0 ? teamOrder[0] : teamOrder[pair + 1];
    int d = pair == 0 ? teamOrder[1] : teamOrder[n - pair];
    uint32_t any = 0;
    for (int w = 0; w < 3; ++w)
        any |= availability[c][w] & availability[d][w];
    if (!any) return false;
    for (int p = 7; p >= 1; --p) {
        for (int m = 0; m < slotCount; ++m) {
            // Slots are tried from both ends inwards: six slots go 0, 5, 1, 4, 2, 3.
            int s = m % 2 == 0 ? m / 2 : slotCount - 1 - m / 2;
            if (priority[s] != p || !isFree(c, s) || !isFree(d, s)) continue;
            SlotAssignment a;
            a.assign(this, s, c, d);
            if (search(round, pair + 1)) {
                slotsUsed = std::max(slotsUsed, s + 1);
                return true;
            }
            a.undo();
            if (stepCount >= stepBudget()) return false;
        }
    }
    return false;
}

bool FixtureScheduler::run(bool searchFlag, int leg) {
    bool ok = false;
    if (searchFlag) {
        ok = search(0, 0);
        if (!ok) {
            // The second try counts its steps from zero and has the days closed by blockTeamSlot
            // open again, so blocked days are given up before the search is.
            reset();
            ok = search(0, 0);
        }
        if (!ok) roundRobin(leg);
    } else {
        roundRobin(leg);
    }
    if (byeFlag) {
        int rows = std::min(std::max(slotsUsed, slotCount), MAX_SLOTS);
        for (int s = 0; s < rows; ++s)
            for (int t = 0; t < teamCount; ++t)
                if (pairing[s][t] == teamCount - 1) pairing[s][t] = -1;
    }
    return ok;
}

// Closes the slot and its neighbours within two days for one team. Call it after init, whose reset
// opens the slots, and before run.
void FixtureScheduler::blockTeamSlot(int team, int slot) {
    for (int s = firstBlocked[slot]; s < endBlocked[slot]; ++s)
        availability[team][s >> 5] &= ~(1u << (s & 31));
}

void FixtureScheduler::applyFourTeamPattern(int leg) {
    static const int8_t first[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    static const int8_t later[3][4] = {{3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}};
    // The first leg's grounds: 0 H A H, 1 A H H, 2 A H A, 3 H A A (the two repeats three
    // rounds of four must have); later legs reverse each pairing's ground.
    static const int8_t firstHome[3][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 0, 0}};
    const auto& rows = leg == 0 ? first : later;
    // The pattern is the whole leg: whatever the schedule placed elsewhere would play a pair twice.
    clearTable();
    slotsUsed = 3;
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < 4; ++t) {
            pairing[r][t] = rows[r][t];
            // An open ground in a later leg lets pairFlag in generateGroupFixtures reverse the
            // pair's last meeting.
            home[r][t] = leg == 0 ? firstHome[r][t] : -1;
        }
}

// Puts c against d and closes the slot's rest window for both. The cleared masks note which bits
// were open before, counted from the window's first slot, because a slot already shut by another
// game must stay shut on undo. For a window 3 to 7 with slot 3 shut for c, clearedC gets bits 1 to
// 4.
void SlotAssignment::assign(FixtureScheduler* owner, int s, int c, int d) {
    scheduler = owner;
    slot = s;
    teamC = c;
    teamD = d;
    clearedC = clearedD = 0;
    int lo = owner->firstBlocked[s];
    for (int t = lo; t < owner->endBlocked[s]; ++t) {
        uint32_t bit = 1u << (t & 31);
        if (owner->availability[c][t >> 5] & bit) {
            owner->availability[c][t >> 5] &= ~bit;
            clearedC |= 1u << (t - lo);
        }
        if (owner->availability[d][t >> 5] & bit) {
            owner->availability[d][t >> 5] &= ~bit;
            clearedD |= 1u << (t - lo);
        }
    }
    owner->pairing[s][c] = int8_t(d);
    owner->pairing[s][d] = int8_t(c);
}

// Assignments must be undone in reverse order, as search does; undoing an earlier one first would
// reopen slots that a later one found shut and still needs shut.
void SlotAssignment::undo() {
    int lo = scheduler->firstBlocked[slot];
    for (int t = lo; t < scheduler->endBlocked[slot]; ++t) {
        uint32_t bit = 1u << (t & 31);
        if (clearedC & (1u << (t - lo))) scheduler->availability[teamC][t >> 5] |= bit;
        if (clearedD & (1u << (t - lo))) scheduler->availability[teamD][t >> 5] |= bit;
    }
    scheduler->pairing[slot][teamC] = -1;
    scheduler->pairing[slot][teamD] = -1;
}

// ---- Generation ----

ScheduleResult Tournament::generateStageFixtures(int groupId) {
    // Kept for the whole stage, so a refusal in a later group also takes back the groups already
    // written.
    std::vector<FixtureRow> before = tables_->fixtures;
    IdRange range{groupId, tournamentBlock(groupId).end};
    std::vector<GroupRow> groups;
    for (int i : tables_->groupsIn(range))
        groups.push_back(tables_->groups[i]);
    for (const GroupRow& g : groups) {
        ScheduleResult r = generateGroupFixtures(g, -1);
        if (!r.ok) {
            tables_->fixtures = std::move(before);
            char prefix[40];
            std::snprintf(prefix, sizeof prefix, "group %08X: ", unsigned(g.rtsg));
            r.message = prefix + r.message;
            return r;
        }
    }
    return {};
}

// Appends the teams that may stand in a slot. A filled slot gives its one team; an open one gives
// those of the group that feeds it, traced back group by group. The list can name teams that will
// not come through, and can hold duplicates. The depth limit ends chains that loop.
void Tournament::collectGroupTeams(int slotId, std::vector<int>* teams, int depth) {
    const SlotRow* slot = tables_->findSlot(slotId);
    if (!slot) return;
    if (slot->teamId > 0) {
        teams->push_back(slot->teamId);
        return;
    }
    int source = slot->moveFromRtsgt == slotId ? slot->qualifyFromRtsgt : slot->moveFromRtsgt;
    if (source < 0 || depth >= 8) return;
    for (int i : tables_->slotsIn(groupSlots(source)))
        collectGroupTeams(tables_->slots[size_t(i)].rtsgt, teams, depth + 1);
}

// Finds teams with a game in another tournament within two days of the given day. The binary
// search needs fixtures sorted by game number, and the end is exclusive: day 100 takes in days 98
// to 102.
std::vector<int> Tournament::collectBusyTeams(int day, int groupId) {
    std::vector<int> teams;
    IdRange own = tournamentBlock(groupId);
    auto from = std::lower_bound(tables_->fixtures.begin(), tables_->fixtures.end(),
                                 GameNumber::make(day - 2, 0),
                                 [](const FixtureRow& r, int v) { return r.gameNumber < v; });
    int end = GameNumber::make(day + 3, 0);
    for (auto it = from; it != tables_->fixtures.end() && it->gameNumber < end; ++it) {
        if (own.contains(it->rtsg)) continue;
        // A played game names its clubs; for one still to come, each team that could fill its
        // slots counts as busy.
        if (it->homeScore >= 0) {
            teams.push_back(it->homeId);
            teams.push_back(it->awayId);
        } else {
            collectGroupTeams(it->rtsg | it->home, &teams);
            collectGroupTeams(it->rtsg | it->away, &teams);
        }
    }
    return teams;
}

// Counts slots from the same start day and priorities as computeRestWindows, so j is the
// scheduler's own slot number. The result of run is not needed, since a failed search falls back
// to the round robin. A negative protectedTeam turns blocking off.
ScheduleResult Tournament::scheduleLeg(int teamCount, int startDay, int dayCount,
                                       const int priorities[7], int groupId, int protectedTeam,
                                       FixtureScheduler* out, int leg) {
    int playable = 0;
    for (int d = 0; d < dayCount; ++d)
        playable += priorities[weekdayOf(startDay + d)] > 0;
    ScheduleResult r = out->init(teamCount, playable, priorities, startDay);
    if (!r.ok) return r;
    if (protectedTeam >= 0) {
        // Keep the protected team's days around its games elsewhere free of this group's games.
        std::vector<int> rows = tables_->slotsIn(groupSlots(groupId));
        int j = 0;
        for (int d = 0; d < dayCount && j < out->slotCount; ++d) {
            int day = startDay + d;
            if (priorities[weekdayOf(day)] <= 0) continue;
            std::vector<int> busy = collectBusyTeams(day, groupId);
            if (std::find(busy.begin(), busy.end(), protectedTeam) != busy.end()) {
                for (size_t row = 0; row < rows.size(); ++row) {
                    std::vector<int> teams;
                    collectGroupTeams(tables_->slots[size_t(rows[row])].rtsgt, &teams);
                    if (std::find(teams.begin(), teams.end(), protectedTeam) != teams.end())
                        out->blockTeamSlot(int(row), j);
                }
            }
            ++j;
        }
    }
    out->run(searchFlag, leg);
    return {};
}

ScheduleResult Tournament::generateGroupFixtures(const GroupRow& group, int protectedTeam) {
    if (playableWeekdays(group.weekdayPriority) == 0)
        return refuse("the group has no playable weekday%s", 0);
    int legs = group.numGamesPerTeam;
    if (legs < 1) return refuse("the group plays %d legs", legs);
    int base = GameNumber::dayOf(game_.gameNumber);
    int first =
        TOURNAMENT_getWindowBoundary(base, group.startMonth, group.startWeek, group.startNextYear);
    int last = TOURNAMENT_getWindowBoundary(base, group.endMonth, group.endWeek, group.endNextYear);
    if (last < first) {
        int y, m, d;
        dayToYMD(last, &y, &m, &d);
        last = dayFromYMD(y + 1, m, d);
    }
    int p = playableWeekdays(group.weekdayPriority);
    // Stretches a very short window: two legs on one playable weekday get 14 days. That may still
    // be too few for the rounds, which the slotsUsed test below decides.
    if (first + legs * 7 / p > last) last = first + legs * 7 / p;
    std::vector<int> rows = tables_->slotsIn(groupSlots(group.rtsg));
    int n = int(rows.size());
    if (n < 2) return refuse("the group has %d teams", n);
    // Two legs of 5 teams make 2 * 5 * 4 / 2 = 20 games; the first row written carries 20 and the
    // last 1.
    int gamesLeft = legs * n * (n - 1) / 2;
    int legLength = (last - first) / legs;
    int base2 = victorsLeagueBase();
    bool fourTeamPattern = base2 != -1 && tournamentBlock(base2).contains(group.rtsg) &&
                           group.stageTournamentIndex == 5 && n == 4;

    // Schedule every leg before writing anything, so that a refused group writes nothing.
    std::vector<FixtureScheduler> schedules(static_cast<size_t>(legs));
    for (int w = 0; w < legs; ++w) {
        FixtureScheduler& sch = schedules[size_t(w)];
        // The extra day takes in the window's closing day, which is also the next leg's first. The
        // writing loop must walk the same span, or slot numbers would point at other days.
        ScheduleResult r = scheduleLeg(n, first + w * legLength, legLength + 1,
                                       group.weekdayPriority, group.rtsg, protectedTeam, &sch, w);
        if (!r.ok) return r;
        if (fourTeamPattern) sch.applyFourTeamPattern(w);
        if (sch.slotCount < sch.slotsUsed)
            return refuse("a leg needs %d playable days and its window has %d", sch.slotsUsed,
                          sch.slotCount);
    }

    // Both arrays hold the m to use next, for a team and for an ordered pair; m = 0 puts team j at
    // home.
    std::vector<uint8_t> homeFlag(size_t(n), 0);
    std::vector<uint8_t> pairFlag(size_t(n * n), 0);
    // A day that runs out of game numbers refuses the group and takes back what it wrote.
    std::vector<FixtureRow> before = tables_->fixtures;
    for (int w = 0; w < legs; ++w) {
        const FixtureScheduler& sch = schedules[size_t(w)];
        int start = first + w * legLength;
        int s = 0;
        for (int day = start; day <= start + legLength && s < sch.slotCount; ++day) {
            if (group.weekdayPriority[weekdayOf(day)] <= 0) continue;
            std::vector<uint8_t> placed(size_t(n), 0);
            for (int j = 0; j < n; ++j) {
                int f = sch.pairing[s][j];
                // The table holds each game under both teams, so placed keeps it from being
                // written twice.
                if (placed[size_t(j)] || f < 0 || f >= n) continue;
                placed[size_t(j)] = placed[size_t(f)] = 1;
                int g = GameNumber::make(day, 0);
                int next = GameNumber::firstOfNextDay(g);
                auto it =
                    std::lower_bound(tables_->fixtures.begin(), tables_->fixtures.end(), next,
                                     [](const FixtureRow& r, int v) { return r.gameNumber < v; });
                // Numbering follows on from the day's last game, whichever group or tournament
                // that belongs to.
                if (it != tables_->fixtures.begin() && (it - 1)->gameNumber >= g)
                    g = (it - 1)->gameNumber + 1;
                if (g >= next) {
                    tables_->fixtures = std::move(before);
                    return refuse("day %d already holds %d games", day, GameNumber::SEQUENCE_LIMIT);
                }
                // The first leg takes the schedule's grounds where it set them; every later
                // meeting of a pair reverses the one before.
                uint8_t m = w == 0 ? homeFlag[size_t(j)] : pairFlag[size_t(j * n + f)];
                if (w == 0 && sch.home[s][j] >= 0) m = sch.home[s][j] ? 0 : 1;
                // If 0 has just met 3 at home, m was 0, so the entry for 0 v 3 becomes 1 and that
                // for 3 v 0 becomes 0: next leg, 3 is at home.
                homeFlag[size_t(j)] = !m;
                pairFlag[size_t(j * n + f)] = !m;
                pairFlag[size_t(f * n + j)] = m;
                FixtureRow row;
                row.gameNumber = g;
                row.rtsg = group.rtsg;
                row.home = m == 0 ? j : f;
                row.away = m == 0 ? f : j;
                row.numGamesLeftInGroup = gamesLeft--;
                tables_->insertFixture(row);
            }
            if (++s >= sch.slotsUsed) break;
        }
    }
    return {};
}

} // namespace Tournaments
