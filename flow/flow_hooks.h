// Flow hooks: the mode the player chose (single match, tournament, career, home-and-away tie,
// match summary) reacts to the game flow through the current hook object.
#pragma once

class FlowHooks {
  public:
    virtual ~FlowHooks() = default;
    // Front-end leave, just before the match part of a pass.
    virtual void BeforeMatch();
    // The mode's fixture is over (played 1, or 0 when decided without playing).
    virtual void FixtureFinished(int played);
    virtual void SetResult(int homeGoals, int awayGoals);
    // Front-end enter, at the start of every pass (also before the first match).
    virtual void AfterMatch();

    static FlowHooks* Current();
    static void SetCurrent(FlowHooks* hook);
    static void ResetToDefault();
};

// The home-and-away tie.
bool HOMEAWAY_isActive();
bool HOMEAWAY_isSecondLegDue();
void HOMEAWAY_setupSecondLeg();
// Starts a tie (the menus do this when the player picks a home-and-away fixture): makes the
// tie's hook current with no leg recorded.
void HOMEAWAY_start();

// The tournament's hooks ("GuiStartTournament" makes them current): each match's result goes
// into the active tournament.
FlowHooks* FLOW_tournamentHooks();
