// The appearance of the match's people: one person record of the scene world dressed from the
// team sheet, the kits and the settings (kit, collar, socks, sleeves, accessories, gloves, number
// and name placement, head and hair, faces, body scale), and the small tables the render
// managers share (radar colours, planar shadows).
#pragma once
#include "platform/math_types.h"

#include <cstdint>

struct WVPlayer;

// What the fill reads of a team player.
struct MatchSetupPersonEntry {
    int playerId;
    char name[64];
    int jerseyNumber;
    int position; // the primary position below 33, else the secondary one; 0 is the goalkeeper
    int accessories[5][2]; // {type, colour}
    int sockStyle;
    int boots;
    int weightKg, heightCm;
    int headId;
    int genericHead, genericHair, genericHairColour, genericFacialHair;
    int useGenericHead;
    char dna[128]; // empty: no face of his own
    int hairLength;
};

// Who is on the pitch: the program reads the match and the team sheets; tests give their own.
struct MatchSetupPeople {
    int (*playersOnPitch)(int side);
    // The player on a side's on-pitch slot; false when there is none.
    bool (*entry)(int side, int slot, MatchSetupPersonEntry* out);
    // The player id of a side's captain (0 when none).
    int (*captainId)(int side);
};
void MATCHSETUP_setPeople(const MatchSetupPeople* people); // null: the match and team sheets
const MatchSetupPeople& MATCHSETUP_people();
// Where the manager on the bench takes a face of his own: his appearance code (written into the
// buffer of the size given) and his four look values; false when he has none and a face is made
// up for him. Installed by the game (the season story's manager); null: none.
using MatchSetupManagerFace = bool (*)(char* dna, int size, int look[4]);
void MATCHSETUP_setManagerFaceSource(MatchSetupManagerFace source);

// Every record its fixed place: 0-10 home slots, 11-21 away slots, 22-25 referee, linesmen,
// manager. A side with fewer players on the pitch leaves its later records off the field.
void MATCHSETUP_assignPersonRecords();
void MATCHSETUP_fillPerson(WVPlayer* record);
// At the start of the match loop: each team record (0-21) takes its side and slot again, and one
// on the field whose slot now holds another player, or the same player in another role (a
// goalkeeper's kit for an outfield one, or back), is dressed again: the kit change pending for it
// is applied and the players' models reloaded. Calls `changed` (may be null) with each record
// dressed again; the number of them.
int MATCHSETUP_startMatchPlayers(void (*changed)(int person));
void MATCHSETUP_setCollar(WVPlayer* record, int type);
void MATCHSETUP_setSocks(WVPlayer* record, int type);
void MATCHSETUP_setSleeves(WVPlayer* record, int style);
void MATCHSETUP_setAccessory(WVPlayer* record, int type, int colour);
void MATCHSETUP_setPlacements(WVPlayer* record);
void PLAYERSCALE_computeBodyScale(WVPlayer* record);
void MATCHSETUP_randomPortraFace(WVPlayer* record, float multiplier);
void MATCHSETUP_randomOfficialFace(WVPlayer* record, float multiplier);
int MATCHSETUP_findPersonByPlayerId(int side, int playerId);
void MATCHSETUP_buildShadowMatrix(int light, const WVPlayer* record, Matrix44* out);
void MATCHSETUP_buildShadowMatrixAt(int light, const float position[3], Matrix44* out);
uint32_t MATCHSETUP_getRadarColour(int index);
int MATCHSETUP_getControllerColourIndex(int controller);
void MATCHSETUP_resetTeamSlots();
