// The natives through which the menus set up a situation match: a match that starts from a
// given moment (score, half, time left, possession, goals scored and cards shown). Each writes
// "SITUATION/" settings keys, which the match reads as it starts.
#pragma once

void GuiSituationSetScore(int home, int away);
void GuiSituationSetStartingHalf(int half);
void GuiSituationSetTimeRemainingInHalf(int minutesPlayed);
void GuiSituationSetPossession(int value);
void GuiSituationSetBallPosition(int value);
void GuiSituationSetSide(int value);
void GuiSituationSetStartPoint(int value);
void GuiSituationSetETFormat(int value);
void GuiSituationSetNumCards(int count);
void GuiSetSituationGoal(int n, int team, int position, int skill, int time);
void GuiSituationSetCard(int n, int colour, int team, int position, int skill, int time);
// Minutes of the match already played when the situation starts (0 for an unknown half).
int GuiSituationGetTimeAlreadyPlayed();
