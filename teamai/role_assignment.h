// Formation lists taken from the game database ("teamformationnames"), shapes and variants, and
// the assignment of the players to a formation's slots: by sorting at kick-off, by a minimum-cost
// assignment over role classes and skills whenever a formation is applied later.
#pragma once

namespace AI {

struct FormationRecord;

constexpr int FORMATION_LIST_CAPACITY = 60;
constexpr int FORMATION_SHAPE_CAPACITY = 20;
constexpr int FORMATION_NORMAL_CAPACITY = 35;
constexpr int FORMATION_NAME_CHARS = 11;

// Lists.
void FORMATION_buildLists();
// Forgets the lists (and the normal list): the next read builds them again from the database.
void FORMATION_resetLists();
void FORMATION_resetShapes();
int FORMATION_getListCount();
const char* FORMATION_getListName(int i);
FormationRecord* FORMATION_getByListIndex(int i);
int FORMATION_getListVariant(int i);
int FORMATION_getShapeCount();
const char* FORMATION_getShapeName(int j);
FormationRecord* FORMATION_getShapeRecord(int j, int variant);
int FORMATION_findListIndex(int j, int variant);
int FORMATION_getShapeIndex(int i);
int FORMATION_getListIndexOfRecord(const FormationRecord* record);
void FORMATION_buildNormalList();
void FORMATION_ensureNormalList();
int FORMATION_getNormalCount();
const char* FORMATION_getNormalName(int i);
bool FORMATION_normalHasNoAttackingVariant(int i);

// Role tables.
int ROLE_line(int role);
int ROLE_lane(int role);
int ROLE_class(int role, bool flagA, bool flagB, bool flagC);
bool ROLE_areInterchangeable(int a, int b);
int ROLE_group(int role);
int ROLE_groupDistance(int a, int b);
int ROLE_cost(int formationRole, int playerRole, int altRole, int base, bool flagA, bool flagB,
              bool flagC);

// Whether the front end is running (team management then only updates the team sheet). The front
// end installs its query at start-up; without one the formation is applied to the match.
using FrontEndQuery = bool (*)();
void ROLE_setFrontEndQuery(FrontEndQuery query);

// Assignment.
void ApplyFormationRoles(int side, FormationRecord* record);
void TEAM_applySheetFormation(int side);
void TEAM_assignInitialRoles(int side);

} // namespace AI
