// The story's transfer market: the "TRANSFER/" tuning keys and their defaults, an event's budget
// and skill target, player prices, the checks that let a club or a player refuse a move, the club
// that buys a player the user sells, the execution of a transfer (the story's record, the move of
// the player's link and both clubs' new line-ups) and the undo of transfers when the story is
// rewound. Prices are in millions, rounded to one decimal.
#pragma once
#include <vector>

#include "career/transfer/transfer_lists.h"

// One transfer of a story transfer list.
struct TransferRecord {
    int playerId;
    int playerClass; // TRANSFER_getPlayerClass
    int oldTeamId;
    int newTeamId;
    int side; // TRANSFER_SOLD (1) or TRANSFER_BOUGHT (0)
};

// Answers of the availability checks.
enum TransferCheckResult : int {
    TRANSFER_OK = 0,
    TRANSFER_RIVAL_REFUSES = 1,
    TRANSFER_PLAYER_REFUSES = 2,
    TRANSFER_ALREADY_BOUGHT = 4,
    TRANSFER_ALREADY_SOLD = 5,
    TRANSFER_SQUAD_TOO_SMALL = 6,
    TRANSFER_TOO_FEW_OUTFIELD = 7,
    TRANSFER_TOO_FEW_KEEPERS = 8,
};

// Writes every key of the section with its default when "TRANSFER/SELLING_SKILL_VALUE" does not
// exist; writes nothing when it does.
void TRANSFER_registerDefaults();

// The current event's skill target and budget (millions, one decimal, weighed by the user club's
// budget factor). A missing key gives 0.
void TRANSFER_getEventTargets(int* skillTarget, float* budget);

// 0 goalkeeper, 1 defender, 2 midfielder, 3 attacker, from "preferredposition1".
int TRANSFER_getPositionClass(int preferredPosition);
int TRANSFER_getPlayerClass(int playerId);

float TRANSFER_getAgeFactor(int age);
float TRANSFER_getBudgetFactor(int teamId);
// 0.50 .. 0.99 for a club band (clamped to 5..9), with a new draw on every call.
float TRANSFER_getClubPriceFactor(int band);

float TRANSFER_getBuyingPrice(int overall, int age, int playerClass);
// otherTeam -1: no particular club (no club factor).
float TRANSFER_getSellingPrice(int overall, int age, int playerClass, int otherTeam);
// The player's own rating, age and class. A selling price offered to a club keeps its club factor
// for the rest of the current event, so the price shown is the price the same offer charges.
float TRANSFER_getPlayerValue(int playerId, bool selling, int otherTeam);

// The refusal value (percent) of the current event for a player of the skill.
int TRANSFER_getRefusalChance(int skill);
int TRANSFER_getHappyValue(const char* prefix, int skill);

// The checks. ids: the players about to leave the team in the same deal, the player concerned
// included (count of them).
int TRANSFER_checkBuy(int playerId, int sellingTeam, int skill, int count, const int* ids);
int TRANSFER_checkSell(int playerId, int buyingTeam, int count, const int* ids);
int TRANSFER_checkSquadAfterTransfer(int teamId, int count, const int* ids);

// The club that buys a player the user sells; 0 when no club can be found.
int TRANSFER_pickBuyingTeam(int playerId);
// A club of the league (not the user's) for a player of the band; 0 when the league has none.
int TRANSFER_pickTeamInLeague(int band, int leagueId);

// Executes a transfer: the player's link moves from the old club to the new one, both clubs'
// squads are chosen again and the story records the transfer under the current event's block.
// False, with the reason on the standard error and nothing changed, when the player cannot move
// (no link in the old club, the new club cannot take him) or the price is not 0 .. 1023.9.
bool TRANSFER_record(int playerId, int oldTeam, int newTeam, float price, int objectiveType);
// Moves the player's "teamplayerlinks" row (jersey number and position kept); false when he has
// no row in the old club or the new row cannot be written (he stays where he was).
bool TRANSFER_movePlayerLink(int playerId, int oldTeam, int newTeam);
// Set-piece takers, captain, line-up and jersey numbers of the club, in that order.
void TRANSFER_rechooseSquad(int teamId);
// Lines a sold player up in a position of the objective class when the story will name him as an
// opponent of it.
void TRANSFER_placeSoldPlayer(int objectiveClass, int block, int playerId, int newTeam);

// The story transfers of the event's block and side, appended to the list.
void TRANSFER_getEventTransfers(int eventId, int side, std::vector<TransferRecord>* entries);
// The transfers of exactly that event id made for objectives of the class (the list is replaced).
void TRANSFER_getEventTransfersByPosition(int eventId, int side, int position,
                                          std::vector<TransferRecord>* entries);

// Moves back every transfer filed under the event's block and later blocks (newest first),
// chooses the squads involved again and deletes those records.
void TRANSFER_undoFromEvent(int eventId);

// Forgets the club factors drawn for offers (a new event, tests).
void TRANSFER_resetOffers();
