// The natives of the screens after a match and of the in-match menu: the statistics panel, the
// bookings and the scorers of the live match; and those of the option screens' music player (the
// song list, songs on and off, play and stop) and of the menus' interface sounds.
#pragma once
#include "system/string.h"

class GuiCommaList;
class GuiResultHandle;

void GuiGetMatchFacts(GuiResultHandle& result);
void GuiGetBooking(GuiResultHandle& result);
// The scorers in the order of their goals' times; the match's own goal list stays as it is.
void GuiGetScoring(GuiResultHandle& result);
void GuiGetSongList(GuiResultHandle& result);
void GuiSetGameSongList(const GuiCommaList& values, const GuiCommaList& songs);
void GuiPlaySong(int index);
void GuiStopMusic();
void GuiPlaySound(SYSTEM::STRING name);

// "home_goals", "away_goals" (the shown goals) and "home_name", "away_name": what heads every
// reply of the screens after a match.
void GUI_writeNameAndScore(GuiResultHandle& result);
// The goals shown for a side: the score, and with "TIEMODE" 0 one more for the side that won the
// shoot-out.
int GUI_shownGoals(int side);
// A goal's or booking's time: minutes (two digits at least, three at most) ":" two of seconds;
// empty from 1000 minutes.
SYSTEM::STRING GUI_matchTimeText(int seconds);
// The interface sound a name plays, in the front end or in a match; -1 none.
int GUI_interfaceSoundId(const char* name, bool frontEnd);
