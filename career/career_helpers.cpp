/*
 * Keeps a team's match-facts log, builds localized career texts and projects league places. The
 * log writers share one path: they claim the next free entry, fill in their fields and set the
 * kind that tells readers which event it is. The text functions fetch their wording from the
 * language manager by id. The projection works on copies of the table, so the caller's rows stay
 * as they were.
 */
#include "career/career_helpers.h"

#include "career/career_state.h"
#include "gamedb/language_services.h"
#include "gamedb/team_sheet.h"

namespace career_helpers_detail {

// Claims the entry by raising the count at once, so the caller must fill it in. With 16 entries, a
// count of 15 yields the last one and the next call gets null.
TeamSheetEvent* nextEntry(TeamSheetTeam* team) {
    if (!team || team->eventCount < 0 || team->eventCount >= TEAMSHEET_EVENTS) return nullptr;
    return &team->events[team->eventCount++];
}

int indexOf(const std::vector<IntPair>& rows, int teamId) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].key == teamId) return int(i);
    return -1;
}

} // namespace career_helpers_detail

namespace chd = career_helpers_detail;

bool FACTLOG_addSubstitution(TeamSheetTeam* team, int time, int playerOff, int playerOn,
                             int injury) {
    TeamSheetEvent* e = chd::nextEntry(team);
    if (!e) return false;
    e->time = time;
    e->playerId = playerOff;
    e->secondPlayerId = playerOn;
    e->injurySubstitution = uint8_t(injury != 0);
    e->kind = TEAMSHEET_EVENT_SUBSTITUTION;
    return true;
}

bool FACTLOG_addGoal(TeamSheetTeam* team, int time, int scorer, int penalty) {
    TeamSheetEvent* e = chd::nextEntry(team);
    if (!e) return false;
    e->time = time;
    e->playerId = scorer;
    e->goalFlag = uint8_t(penalty != 0);
    e->kind = TEAMSHEET_EVENT_GOAL;
    return true;
}

bool FACTLOG_addCard(TeamSheetTeam* team, int time, int player, int red) {
    TeamSheetEvent* e = chd::nextEntry(team);
    if (!e) return false;
    e->time = time;
    e->playerId = player;
    e->redCard = red;
    e->kind = TEAMSHEET_EVENT_BOOKING;
    return true;
}

const TeamSheetEvent* FACTLOG_getEntry(const TeamSheetTeam& team, int i) {
    // The count is checked against the array size too, so an oversized count cannot lead past the
    // end.
    if (i < 0 || i >= team.eventCount || i >= TEAMSHEET_EVENTS) return nullptr;
    return &team.events[i];
}

SYSTEM::STRING STORY_getManagerName() {
    const ManagerProfile profile = STORY_getManagerProfile();
    SYSTEM::STRING name(profile.firstName);
    name.Append(SYSTEM::STRING(" "));
    name.Append(profile.surname);
    return name;
}

void STORY_formatNumberedText(int textId, int number, SYSTEM::STRING* texts, int index) {
    // Only the lower bound can be checked; the caller must pass an array longer than `index`.
    if (!texts || index < 0) return;
    LanguageManager* lang = LANG_getManager();
    if (number != 0) {
        SYSTEM::STRING text = lang->getText(textId);
        texts[index] = text.Append(SYSTEM::STRING(number));
    } else {
        texts[index].ConcatTextString("  ", lang->getText(11032));
    }
}

SYSTEM::STRING SYSTEM::FormatTextWithThreeStrings(int textId, const STRING& a, const STRING& b,
                                                  const STRING& c) {
    return FormatWithThreeStrings(LANG_getManager()->getText(textId), a, b, c);
}

void PAIRSORT_sortByValueDescending(IntPair* first, IntPair* last) {
    SortPairsByValue(first, last);
}

void CAREER_projectStandings(const std::vector<IntPair>& ranked, int teamId, int gamesLeft,
                             int points, int* worstPlace, int* bestPlace) {
    // Every row of the league takes part, however many there are.
    std::vector<IntPair> worst = ranked, best = ranked;
    // `points` is added in the first round, so that game is one of `gamesLeft`. For a team on 10
    // with a rival on 9, two rounds and 1 point, the worst table ends 11 against 15 (place 1), the
    // best 14 against 9 (place 0). With no rounds nothing is sorted, and the incoming order
    // stands.
    for (int j = 0; j < gamesLeft; ++j) {
        for (IntPair& row : worst)
            row.value += row.key == teamId ? (j == 0 ? points : 0) : 3;
        for (IntPair& row : best)
            if (row.key == teamId) row.value += j == 0 ? points : 3;
        PAIRSORT_sortByValueDescending(worst.data(), worst.data() + worst.size());
        PAIRSORT_sortByValueDescending(best.data(), best.data() + best.size());
    }
    int w = chd::indexOf(worst, teamId);
    int b = chd::indexOf(best, teamId);
    if (w >= 0) {
        const int own = worst[size_t(w)].value;
        // Equal points sort in no set order, so the worst case takes the last row of a tie: with
        // 12, 9, 9, 9 and the team at index 1, the place is 3.
        for (int k = int(worst.size()) - 1; k > w; --k)
            if (worst[size_t(k)].value >= own) {
                w = k;
                break;
            }
    }
    if (b >= 0) {
        const int own = best[size_t(b)].value;
        // The best case takes the first row of the tie instead: in that same table, index 3
        // becomes 1.
        for (int k = 0; k < b; ++k)
            if (best[size_t(k)].value <= own) {
                b = k;
                break;
            }
    }
    if (worstPlace) *worstPlace = w;
    if (bestPlace) *bestPlace = b;
}
