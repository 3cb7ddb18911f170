/*
 * Keeps the front end's current mode and the facts tied to it, in two places. The mode number
 * lives in the settings database and is read afresh on each query, while the tie flags, the last
 * tournament game and the flow's selectors are statics here. The natives further down answer from
 * these and from the tournament's current game, whose group id packs several fields into its bits.
 * The flow's selectors must be installed before GuiSetHomeAwayFlowHooks can switch hooks.
 */
#include "frontend/natives/game_mode_natives.h"

#include "frontend/native_table.h"
#include "frontend/natives/system_natives.h"

#include "career/tournament/tournament.h"
#include "career/tournament/tournament_service.h"
#include "gamedb/team_sheet.h"
#include "platform/error.h"
#include "system/settings_database.h"

#include <cstdlib>

namespace game_mode_detail {

struct ModeState {
    // Set while the mode is 3 (the after-match hook of the tie reads it).
    bool homeAway = false;
    bool firstLegRecorded = false;
    int previousGameNumber = -1;
};
ModeState gMode;
GuiFlowHookSelectors gSelectors;

SettingsDatabase& settings() {
    return SettingsDatabase::Instance();
}

Tournaments::TournamentGame& lastGame() {
    static Tournaments::TournamentGame game;
    return game;
}

} // namespace game_mode_detail

namespace gmd = game_mode_detail;

namespace GUI {

int getGameMode() {
    return gmd::settings().GetIntDefault("OPTIONS/GAMEMODE", 0);
}

// Setting 3 again during a tie clears the first-leg mark and so starts that tie over.
void setGameMode(int mode) {
    if (mode == 3) {
        gmd::gMode.firstLegRecorded = false;
        gmd::gMode.homeAway = true;
        gmd::settings().SetInt("HOMEAWAY_MODE", 1);
    } else {
        gmd::settings().SetInt("HOMEAWAY_MODE", 0);
        gmd::gMode.homeAway = false;
    }
    gmd::settings().SetInt("OPTIONS/GAMEMODE", mode);
}

Tournaments::TournamentGame& getLastTournamentGame() {
    return gmd::lastGame();
}

int getPreviousTournamentGameNumber() {
    return gmd::gMode.previousGameNumber;
}

void recordLastTournamentGame() {
    // The number must be saved before the next line overwrites the record: with game 4 held and
    // game 5 current, the previous number becomes 4 and the record holds 5.
    gmd::gMode.previousGameNumber = gmd::lastGame().gameNumber;
    gmd::lastGame() = GUI::getTournament()->currentGame();
}

bool isFirstLegRecorded() {
    return gmd::gMode.firstLegRecorded;
}

void setFirstLegRecorded(bool recorded) {
    gmd::gMode.firstLegRecorded = recorded;
}

bool isHomeAwayFlagSet() {
    return gmd::gMode.homeAway;
}

} // namespace GUI

void GUI_setFlowHookSelectors(const GuiFlowHookSelectors& selectors) {
    gmd::gSelectors = selectors;
}

const GuiFlowHookSelectors& GUI_flowHookSelectors() {
    return gmd::gSelectors;
}

int TOURN_getTieModeKind() {
    const int mode = gmd::settings().GetIntDefault("TIEMODE", 0);
    if (mode == 1 || mode == 2) return 1;
    if (mode == 4) return 0;
    return 2;
}

void TOURN_shuffleIds(int* first, int* last) {
    if (!first || last - first < 2) return;
    // The place last itself is outside the range. At k = 3 a random 10 gives j = 10 % 4 = 2, so
    // places 3 and 2 are exchanged; j can equal k, which leaves the id where it is.
    for (int k = 1; k < int(last - first); ++k) {
        const int j = (std::rand() & 0x7FFF) % (k + 1);
        const int t = first[k];
        first[k] = first[j];
        first[j] = t;
    }
}

void GUI_resetGameMode() {
    gmd::gMode = gmd::ModeState{};
    gmd::lastGame() = Tournaments::TournamentGame{};
    gmd::settings().SetInt("OPTIONS/GAMEMODE", 0);
}

bool GuiTournamentIsActive() {
    return GUI::getGameMode() == 1;
}

bool GuiVictorsLeagueIsActive() {
    return GUI::getGameMode() == 1 && gmd::settings().GetIntDefault("TOURNAMENT/TYPE", 0) == 2;
}

bool GuiHomeAwayIsActive() {
    return GUI::getGameMode() == 3;
}

void GuiSetHomeAwayGameMode() {
    GUI::setGameMode(3);
}

void GuiResetGameMode() {
    gmd::settings().SetInt("LEAGUEPLUSKNOCKOUT_TIEMODE", -1);
    GUI::setGameMode(0);
}

void GuiSetHomeAwayFlowHooks() {
    if (!gmd::gSelectors.homeAway) {
        PRINT_channel(PRINT_CHANNEL_ALERT, "GUI - the home-and-away hooks are not installed\n");
        return;
    }
    gmd::gSelectors.homeAway();
}

void GuiSetAwayGoalRule(int rule) {
    gmd::settings().SetInt("SITUATION/AWAY_GOAL_RULE", rule);
}

int GuiGetCurrentKnockoutStage() {
    // No game loaded (group -1): the first stage rather than the bits of -1.
    const int group = GUI::getTournament()->currentGame().groupId;
    // Bits 16 to 19 hold the stage: group 0x05230000 shifts to 0x523 and masks to 3.
    return group < 0 ? 0 : (group >> 16) & 0xF;
}

bool GuiInFinalVictorsLeagueGame() {
    Tournaments::Tournament& t = *GUI::getTournament();
    const int victorsLeague = t.victorsLeagueBase();
    if (victorsLeague < 0) return false;
    // Clearing the low 20 bits drops the stage too, so 0x05230000 matches a base of 0x05200000
    // whatever its stage.
    if ((t.currentGame().groupId & ~0xFFFFF) != (victorsLeague & ~0xFFFFF)) return false;
    return t.isFinalGame();
}

bool GuiCurrentGameIsInternational() {
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!GUI_isFrontEndActive() && sheet->state != TEAMSHEET_STATE_EMPTY)
        return sheet->international != 0;
    if (GUI::getGameMode() != 1) return false;
    // With no game loaded the group of -1 gives 0xFF here, not 5, so the answer is false.
    return ((unsigned(GUI::getTournament()->currentGame().groupId) >> 24) & 0xFF) == 5;
}
