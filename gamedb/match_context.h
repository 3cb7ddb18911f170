// The match context: the competition setting of the coming match (kind of competition, stage,
// round, legs, places and what each result would mean), filled once before each match for
// commentary, crowd audio and presentation.
#pragma once
#include <cstdint>

struct TeamSheet;

enum : int { MATCHCONTEXT_UNKNOWN = 255 };

struct MatchContext {
    int32_t competitionKind; // 0 none, 1 league tournament, 2 tournament / cup
    int32_t stageKind;       // 0 none, 1 group game, 2 knockout game
    int32_t homeOpening;     // 1 first group game, 2 first game of the knockout stage
    int32_t awayOpening;
    int32_t round; // 6 final, 5-3 knockout rounds, 2 large knockout stage, 1 special stage
    int32_t legs;  // 0 unset, 1 single game or first leg, 2 second leg
    int32_t teamsInGroup;
    int32_t gamesPerTeam;
    int32_t homeGamesPlayed;
    int32_t awayGamesPlayed;
    int32_t homePlace; // 1-based (0-based in the linked tournament mode)
    int32_t awayPlace;
    int32_t homeEarlierGoals; // 255 when not known
    int32_t awayEarlierGoals;
    int32_t homeFirstLegGoals; // 255 when not known
    int32_t awayFirstLegGoals;
    // Reachable places, zero-based: [0] best, [1] worst; by result (win, draw, loss); by side.
    int32_t reachable[2][3][2];
    int32_t rivals;
    int32_t qualifyingAbove; // 255 when not counted
    int32_t qualifyingBelow;
    int32_t injured[2];
    int32_t suspended[2];
    int32_t teamId[2];
    int32_t strength[2];
    // How each side comes into a knockout match: its qualification status (0, 1, other) and the
    // way it qualified (0 none, 1, other); the tournament code fills them, 0 until it does.
    int32_t qualificationStatus[2];
    int32_t qualificationMode[2];
    // The group value of the user's side in a league-like stage (255 none).
    int32_t groupValue;
    int32_t groupGamesPerTeam;
    // One per worst-place field: (win, draw, loss) x (home, away); -1 or 0.
    int32_t outcome[3][2];
    int (*frontEndFlags)();
    // A mark the match's set-up may leave for the full-time commentary: after a defeat it says
    // the replay line (type 114) in place of the competition's outcome, and clears the mark.
    int32_t replayMark;
};

// What the fill reads from the game mode, the story, the tie and the active tournament.
struct MatchContextInputs {
    bool networkGame = false;
    int gameMode = 0;
    bool tandem = false; // "TANDEM_TOURNAMENT"
    bool storyInitialized = false;
    int storyEventType = 0;
    int storyFirstScore = -1;
    int storySecondScore = -1;
    bool secondLegDue = false; // home-and-away tie
    bool knockoutGame = false;
    bool groupGame = false;
    bool finalGame = false;
    bool largeKnockoutStage = false;
    int knockoutRoundValue = 0; // 2, 3 or 4
    int rtsgAssetId = 0;        // of the current "rtsg" row
    int rtsgStageIndex = -1;
    int qualifyingAbove = 0; // from the tournament's slots (game mode 2 group games)
    int qualifyingBelow = 0;
    int (*matchFlags)() = nullptr;
};

MatchContext* MATCHCONTEXT_get();
void MATCHCONTEXT_reset();
// The whole fill: the online fill in a network game, else the offline fill, from the game's
// current state as the flow gathers it (flow/match_context_inputs.h).
void MATCHCONTEXT_fillNow(const MatchContextInputs& in);
void MATCHCONTEXT_fillOnline(const TeamSheet& sheet, MatchContext* context);
void MATCHCONTEXT_fillOffline(const MatchContextInputs& in, const TeamSheet& sheet,
                              MatchContext* context);
void MATCHCONTEXT_fillTandem(const TeamSheet& sheet, MatchContext* context);
// ((code AND 0xFF00FF00) + 256) OR (code AND 0x00FF0000): the bound of a code's group.
uint32_t RTSG_nextGroupCode(uint32_t code);
