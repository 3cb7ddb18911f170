// The career screens: the user's club playing a season as a tournament. Whether games are left or
// fixtures are needed, the user's team, the next game and the last one with the season's record,
// and the weather of the next game.
#pragma once

class GuiResultHandle;

namespace Tournaments {
class Tournament;
}

bool GuiCareerAreGamesLeftInSeason();
bool GuiCareerNeedsScheduling();
// 0 when no club is managed.
int GuiCareerGetTeamId();
void GuiCareerGetCurrentGameInfo(GuiResultHandle& result);
void GuiCareerGetPrevGameInfo(GuiResultHandle& result);
void GuiCareerSetRandomWeather(int stadiumId);

// The description of the tournament's current game (teams, date, standings or first-leg record,
// stadium, competition); nothing while it has no game.
void TOURN_buildCurrentGameInfo(Tournaments::Tournament& tournament, GuiResultHandle& result);
