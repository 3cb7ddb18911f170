// The transfer events of the season story: the owner's transfer objective kinds (501-514), an
// event's objectives with their texts, the transfer event that follows a story event (with a
// fallback of the same decade when the user's squad can no longer fulfil the chosen one) and the
// transfers that fulfil an event's objectives when the story skips the market.
#pragma once
#include <vector>

#include "system/string.h"

// What a transfer objective kind asks for.
struct TransferObjectiveKind {
    int objectiveClass; // stored with a transfer made for it
    bool sell;          // sell one of the user's players (else buy one)
    bool needsCandidate;
    bool firstTeamOnly; // "position" below 32
    bool namedPlayer;
    int low, high; // "preferredposition1" range, tested and fulfilled alike
};

// One objective of an event's list.
struct TransferObjective {
    int objectiveId;
    int playerId; // the player the objective names, 0 for none
    SYSTEM::STRING text;
};

TransferObjectiveKind TRANSFER_decodeObjective(int kind);
int TRANSFER_getObjectiveClass(int kind);
// The "position" range a class lines up in: 0: 0-35, 1: 0-0, 2: 1-8, 3: 9-25, 4: 21-31.
void TRANSFER_getPositionRange(int objectiveClass, int* low, int* high);

// The event's objectives in table order (the list is replaced).
void TRANSFER_getEventObjectives(int eventId, std::vector<TransferObjective>* entries);
void TRANSFER_getCurrentEventObjectives(std::vector<TransferObjective>* entries);

// "successfail" of the first "storydataobjectives" row of the event and objective is 1.
bool TRANSFER_isObjectiveMet(int eventId, int objectiveId);
// Every selling objective of the transfer event still has an untransferred candidate.
bool TRANSFER_canMeetObjectives(int transferEvent);
// 30 for 30-39, 63 for 60-69, 100 for 100-109, 283 for 280-289; any other event unchanged.
int TRANSFER_getFallbackEvent(int transferEvent);
// The transfer event that follows the story event (1 when none does). The choice, and the
// fallback when the choice cannot be met, are checked; when neither can be met another transfer
// event of the same decade that can is taken, else the fallback (said on the standard error).
int TRANSFER_getFollowUpEvent(int storyEvent);

// Makes, for every objective of the event in table order, the one transfer that fulfils it.
void TRANSFER_autoCompleteEvent(int eventId);
// True when a transfer was made.
bool TRANSFER_autoCompleteObjective(int kind);
