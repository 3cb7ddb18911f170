// A league season played match after match in one run: with "SEASON_LEAGUE" naming a league, each
// match of the run is the next of that league's fixtures (in game-number order) and, once it is
// over, the career takes it in: after-match morale, then form, fatigue, injuries, awards, goals,
// appearances, cards and morale written into the game database, where the next match's teams are
// loaded from. The run plays in game mode 2, where teams' winning and losing runs count.
// "SEASON_TRACE_FILE" names a file that gets, after each match, every squad player's statistics
// row as written and his values as the team loader reads them back.
#pragma once

// Makes the season the flow's mode when "SEASON_LEAGUE" is set (start-up calls it); false when
// it is not set or the league has no fixtures.
bool SEASON_startFromSettings();
// True while a season is the flow's mode.
bool SEASON_isActive();
// Matches of the season taken in so far.
int SEASON_matchesPlayed();
