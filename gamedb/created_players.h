// Created players: players the user makes and edits, stored as ordinary rows of the game
// database ("players", "playerwrite", "teamplayerlinks") with ids from 200000 to 200484.
#pragma once

#include "system/string.h"

enum : int {
    CREATEDPLAYER_FIRST_ID = 200000,
    CREATEDPLAYER_LAST_ID = 200484,
    CREATEDPLAYER_ACCESSORIES = 5,
};

struct CreatedPlayerRecord {
    int playerId;
    int teamId;
    int jerseyNumber;
    int position;
    SYSTEM::STRING firstName;
    SYSTEM::STRING surname;
    int unusedA[4];
    int height;
    int weight;
    int unusedB[4];
    int birthDate; // GameDate day number
    int preferredPosition;
    int preferredFoot;
    int faceTypeId;
    int hairColourId;
    int hairTypeId;
    int facialHairStyleId;
    int specificFaceId;
    int legTypeId;
    int sleeveLength;
    int accessoryId[CREATEDPLAYER_ACCESSORIES];
    int accessoryColour[CREATEDPLAYER_ACCESSORIES];
    int shoeColour;
    int injuryProne;
    int acceleration, aggression, pace, stamina, strength, balance, marking, tackling;
    int ballControl, dribbling, crossing, heading, passing, longBalls, shotAccuracy, shotPower;
    int anticipation, reflexes, rushing, handling;
    int unusedC;
    int gkPositioning, creativity, composure;
};

// The small holder the front end builds before it works on a created player.
struct PlayerEditRecord {
    int values[3] = {0, 0, 0};
    SYSTEM::STRING name{"AGE"};
};

// Fills the record from the player's rows; false unless his "players", "playerwrite" and
// "teamplayerlinks" rows all exist.
bool CREATEDPLAYER_load(CreatedPlayerRecord* record);
// Writes the record back (and moves or renumbers his team link, repairing the teams). On a
// failure nothing of the save is kept: the rows are as they were before the call.
bool CREATEDPLAYER_save(const CreatedPlayerRecord* record);
// A new player with a free id in the team; the record receives the id and team. False (and no
// rows left behind) when there is no free id or a write fails.
bool CREATEDPLAYER_create(int teamId, CreatedPlayerRecord* record);
// Deletes the player's rows; false when he has no "players" row.
bool CREATEDPLAYER_delete(int playerId);
// Appends the player's link to a team ("teamplayerlinks", keyed by its "teamid" and "playerid")
// with his jersey number and position; false when the table refused the row.
bool GAMEDB_insertTeamLink(int teamId, int playerId, int jersey, int position);
// A free id in 200000-200484, or -1.
int CREATEDPLAYER_findFreeId();
bool CREATEDPLAYER_canCreate();
