// The match scene's set-up: at match enter the scene world record is filled from the settings,
// the record databases and the team sheets (kits, stadium, weather, lighting, pitch, banners,
// crowd, nets, trophy, detail ranges and the 26 person records). The same kit look-up dresses
// the front end's viewer people.
#pragma once
#include <cstdint>

struct WVKit;

// One "teamkits" row.
struct MatchSetupKitRow {
    int32_t kittype, teamid;
    int32_t colours[11]; // jersey 1-3, number, name, shorts 1-3, shorts number, socks 1-2
    int32_t wetkit, collargeometry;
    int32_t numberplacementback, numberplacementfront, nameplacement, shortnumberplacement;
    int32_t jerseynumbercolorid, shortsnumbercolorid, shortsnumberhotspotid;
};

// The record tables the set-up reads; the program's answer reads the game databases, tests give
// their own. Every lookup answers -1 where there is no row (or no value).
struct MatchSetupTables {
    int (*teamAssetId)(int teamId);
    int (*teamLeagueId)(int teamId);
    // The "teamkits" rows of a team and kit type (at most max copied); the number of rows.
    int (*kitRows)(int teamId, int kitType, MatchSetupKitRow* rows, int max);
    // An int column of a row of a meta table found by its "id".
    int (*metaInt)(const char* table, const char* field, int id);
    // The "id" of the first "stadiummodelmap" row whose column holds value, or -1.
    int (*stadiumForModel)(const char* column, int value);
    // Whether an "aigenericbannerids" row pairs primary p with secondary s.
    int (*bannerPairExists)(int primary, int secondary);
    // Red, green and blue of a colour id; false when there is no row.
    bool (*colourRGB)(int colourId, int rgb[3]);
    // The stadium's localized name into out (size bytes, terminated).
    void (*stadiumName)(int stadium, char* out, int size);
};
void MATCHSETUP_setTables(const MatchSetupTables* tables); // null: the game databases
const MatchSetupTables* MATCHSETUP_databaseTables();
const MatchSetupTables& MATCHSETUP_tables();

void MATCHSETUP_initWorldKits();
void MATCHSETUP_initWorld();

int MATCHSETUP_findKit(WVKit* kit, const WVKit* fallback, int owner, int type);
void MATCHSETUP_readKitRow(const MatchSetupKitRow& row, WVKit* kit, int owner);
int MATCHSETUP_findStadiumModelRow();
// Rain: 1.
int MATCHSETUP_initWeather(int32_t* stadiumModel, int32_t* weather, int32_t* lightingType);
void MATCHSETUP_buildColourTable();
uint32_t MATCHSETUP_getColourRGB(int colourId);
int MATCHSETUP_crowdKitId(int assetId);
int MATCHSETUP_refereeKitForLeague(int leagueId);
// The colour ids (11, in the kit record's order) of the "teamkits" row of a kit the world record
// names by its id and type alone (the referee's, the manager's), read by the kit set-up; null
// when that kit has no such row.
const int32_t* MATCHSETUP_namedKitColours(int kitIndex);
// The pitch wear and the pitch (mowing and lighting) of the world's stadium and weather.
void MATCHSETUP_setupPitch(int32_t stadiumModel);
// Banner colours of a team with jersey colour ids a and b (two colour ids out).
void MATCHSETUP_genericBannerColours(int jersey1, int jersey2, int32_t out[2]);
// Match event handlers: 184 (the wet kits), 147 (the crowd's mood).
void MATCHSETUP_onWetKitEvent(int id, const void* payload);
void MATCHSETUP_onCrowdState(int id, const void* payload);
// 1 while a crowd group plays the lively animation set (word 0 of event 147), 0 on the calm one.
int MATCHSETUP_crowdSetIsLively(int group);
// Whether the set-up has filled the world (the world update hides every person while not).
bool MATCHSETUP_isWorldActive();
void MATCHSETUP_resetForTests();
