// Small tournaments built straight into the tables, for the tournament tests.
#pragma once
#include <set>
#include <utility>

#include "career/tournament/tournament.h"

namespace Tournaments::TestSupport {

// A group row playable on Wednesdays and Saturdays from January to June of the next year.
inline GroupRow groupRow(int rtsg, int type, int kind, int legs) {
    GroupRow g;
    g.rtsg = rtsg;
    g.assetId = 401;
    g.tournamentType = type;
    g.stageTournamentIndex = kind;
    g.numGamesPerTeam = legs;
    g.startMonth = 1;
    g.endMonth = 6;
    g.endWeek = 3;
    g.startNextYear = g.endNextYear = 1;
    g.weekdayPriority[2] = g.weekdayPriority[5] = 7;
    return g;
}

inline SlotRow slotRow(int rtsgt, int team, int moveFrom = -1, int moveTo = -1) {
    SlotRow s;
    s.rtsgt = rtsgt;
    s.teamId = team;
    s.moveFromRtsgt = moveFrom;
    s.moveToRtsgt = moveTo < 0 ? rtsgt : moveTo;
    return s;
}

inline FixtureRow fixtureRow(int game, int rtsg, int home, int away, int left) {
    FixtureRow f;
    f.gameNumber = game;
    f.rtsg = rtsg;
    f.home = home;
    f.away = away;
    f.numGamesLeftInGroup = left;
    return f;
}

// Plays the tournament's current game with the given score and commits it.
inline void play(Tournament& t, int home, int away, int homePens = 0, int awayPens = 0) {
    t.advanceToNextGame();
    t.setScore(home, away);
    t.setPenaltyScore(homePens, awayPens);
    t.recordResult();
}

} // namespace Tournaments::TestSupport
