// What the game database's services, the commentary and the presentation ask of the game's modes
// and of the folders that run them: the front end's game-mode state, the career's tournament and
// season story and the outer flow's home-and-away tie. Each of those folders fills in its own
// entries at start-up (its installHooks function); until then every entry gives the neutral
// answer noted beside it. The match context's inputs are gathered by the flow itself and passed
// in (flow/match_context_inputs.h).
#pragma once

struct StoryRecord;

// What the team sheet's fixture set-up learns of the active tournament's current game.
struct TournamentFixtureFacts {
    int code = -1;   // the game's "rtsg" group
    int legs = 1;    // the group's "num_games_per_team"
    int assetId = 0; // the competition's asset number (its name)
    int leg = 0;     // 0 a single game, 1 the first game of a tie, 2 the second meeting
    int homeEarlierGoals = -1, awayEarlierGoals = -1; // the pair's earlier meeting; -1 none
    bool finalGame = false;
    bool victorsLeagueFinal = false;
    bool largeKnockoutStage = false;
    bool international = false;
    // Neither team played an earlier game of the tournament's block before this one.
    bool homeFirstGameOfStage = true, awayFirstGameOfStage = true;
    // 1 plus the earlier games of these two teams in this group.
    int meetingNumber = 1;
};

struct GameModeHooks {
    // The front end.
    int (*gameMode)();                    // "OPTIONS/GAMEMODE": 0 none
    int (*benchSize)();                   // 7
    bool (*inSeasonMode)();               // false
    bool (*currentGameIsInternational)(); // false
    // Career, tournaments and the season story.
    bool (*careerActive)();         // false
    int (*tournamentCurrentGame)(); // 0
    // The current game of the active tournament when it is between these two teams.
    bool (*tournamentFixtureFacts)(int homeTeam, int awayTeam,
                                   TournamentFixtureFacts* out); // false
    int (*storyEventGameType)();                                 // 0
    int (*storyCurrentEventType)();                              // 0
    void (*storyLegScores)(int* first, int* second);             // -1, -1
    const StoryRecord* (*storyRecord)();                         // null: no story match is set up
    // The outer flow: the second leg of a home-and-away tie is due.
    bool (*homeAwaySecondLegDue)(); // false
};

// The table the folders above fill in (each only its own entries).
GameModeHooks& GAMEDB_modeHooks();
// Every entry back to its neutral answer (tests, shut-down).
void GAMEDB_resetModeHooks();
