/*
 * Fills the global world record gWVWorld for a match out of settings, table lookups and the two
 * team sheets. The work comes in two steps with a fixed order: MATCHSETUP_initWorldKits wipes the
 * record and resolves the kits and stadium, then MATCHSETUP_initWorld adds weather, pitch, nets,
 * banners, persons and display values on top, reading what the first step left in the record and
 * in the settings. Table lookups go through msTables(), so a caller can swap the databases for its
 * own functions. Two event handlers subscribed by the second step change the kits' wetness and the
 * crowd state later on. The packed colour table and the referee's and manager's colours are kept
 * beside the record and read through getters.
 */
#include "scene/world/match_setup.h"

#include "gamedb/team_sheet.h"
#include "match/event_bus.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "platform/error.h"
#include "scene/core/match_render.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace match_setup_detail {

// Asset ids that keep their own id as crowd kit; MATCHSETUP_crowdKitId turns an id not listed here
// into kDefaultCrowdKit.
constexpr int kCrowdKits[] = {47, 64,  1474, 219, 11, 1,  2,  77, 3,  5,    240, 241, 243,
                              229, 9, 22, 461, 52, 28, 44, 45, 5045, 21, 32, 66};
constexpr int kDefaultCrowdKit = 47;

// Pairs a league id with the kit id its referee wears; a league without a pair gets
// kDefaultRefereeKit.
struct LeagueKit {
    int league, kit;
};
constexpr LeagueKit kRefereeKits[] = {{13, 6003}, {16, 6001}, {17, 6007}, {19, 6005},
                                      {20, 6008}, {31, 6000}, {32, 6700}, {53, 6006},
                                      {54, 6100}, {60, 6069}};
constexpr int kDefaultRefereeKit = 6077;
constexpr int kGenericGoalkeeperTeam = 5001;
// Indexed by the LIGHTING setting, so the order matters: code below writes a found index straight
// back into LIGHTING, and index 2 is what counts as night.
constexpr const char* kLightingColumns[3] = {"clearday", "overcastday", "clearnight"};
// For these models setupWear reaches the worn levels sooner: at tournament progress 45 they get
// wear 1 where other models still get 0.
constexpr int kHeavyWearModels[] = {53, 55, 56, 58};
constexpr int kConcreteModel = 190;
constexpr float kGoalLineHalfWidth = 4.8f;
constexpr uint32_t kBannerSlots[WV_BANNER_COUNT] = {0x5F626E61, 0x5F626E62, 0x5F626E63,
                                                     0x5F666C61, 0x5F666C62, 0x5F666C63,
                                                     0x5F6C6761, 0x5F6C6762};
constexpr int32_t kCrowdStartFrames[4] = {0x6C6F3030, 0x6C6F3031, 0x6C6F3032, 0x6C6F3033};

// Packed as alpha, red, green, blue from the top byte down. Entries are 0 until
// MATCHSETUP_buildColourTable has run.
uint32_t gColourTable[64];
// The colour ids of the kits the world record names by their id alone (the referee's, the
// manager's), read with the other kits while the databases are at hand.
int32_t gNamedKitColours[WV_KIT_COUNT][11];
// Set by MATCHSETUP_initWorld even when it returns early for saved highlights.
bool gWorldActive = false;
// Latch that lets the wet kit event act once per set-up; MATCHSETUP_initWorld opens it again.
bool gWetKitDone = false;
int gCrowdLively[3] = {1, 1, 1};
// A copy of the caller's function pointers, meaningful while gMsTablesGiven is true.
MatchSetupTables gMsTables = {};
bool gMsTablesGiven = false;

SettingsDatabase& msSettings() {
    return SettingsDatabase::Instance();
}
int msSetting(const char* key) {
    return msSettings().GetInt(key);
}
bool msExists(const char* key) {
    return msSettings().Exists(key);
}

// Chosen anew at every call, so a change made by MATCHSETUP_setTables counts from the next lookup
// on.
const MatchSetupTables& msTables() {
    return gMsTablesGiven ? gMsTables : *MATCHSETUP_databaseTables();
}

bool isHeavyWear(int model) {
    for (int m : kHeavyWearModels)
        if (m == model) return true;
    return false;
}

// Blanks colours and wetness and nothing more: kitID, collar and placements keep their old values,
// so callers set those themselves.
void clearKitValues(WVKit* kit) {
    for (int32_t& c : kit->colourIds)
        c = 0;
    kit->bHasWetKit = 0;
    kit->nDryWet = 0;
}

// The generic goalkeeper kit, worn when a team has none of its own.
void genericGoalkeeperKit(WVKit* kit, const WVKit* fallback) {
    // The result is dropped, so the call matters purely for its effect on the generator. Removing
    // it could change what later draws return.
    GAMERAND_next();
    kit->kitID = msExists("GENERIC_GOALIE_KIT_OVERRIDE") ? msSetting("GENERIC_GOALIE_KIT_OVERRIDE")
                                                       : kGenericGoalkeeperTeam;
    // Room for two rows lets the test tell one row from several: exactly one is accepted, while
    // none or more than one leads to the fallback. kitID keeps the generic id in either case.
    MatchSetupKitRow rows[2];
    if (msTables().kitRows(kit->kitID, 2, rows, 2) == 1) {
        MATCHSETUP_readKitRow(rows[0], kit, kit->kitID);
        return;
    }
    // With an outfield kit at hand the goalkeeper borrows its colours and number layout. Without
    // one, fixed layout values are set and the colours stay as the caller left them.
    if (fallback) {
        std::memcpy(kit->colourIds, fallback->colourIds, sizeof kit->colourIds);
        // Number, name and shorts number in colour 1, so they show on the outfield colours.
        kit->colourIds[3] = kit->colourIds[4] = kit->colourIds[8] = 1;
        kit->nCollarType = fallback->nCollarType;
        kit->nNumberPlacementFront = fallback->nNumberPlacementFront;
        kit->nNumberPlacementBack = fallback->nNumberPlacementBack;
        kit->nNamePlacement = fallback->nNamePlacement;
        kit->nShortsNumberPlacement = fallback->nShortsNumberPlacement;
        kit->jerseyNumberColorID = fallback->jerseyNumberColorID;
        kit->shortsNumberColorID = fallback->shortsNumberColorID;
        kit->nShortsNumberHotspot = fallback->nShortsNumberHotspot;
    } else {
        kit->nCollarType = 1;
        kit->nNumberPlacementFront = kit->nNumberPlacementBack = kit->nNamePlacement = 0;
        kit->nShortsNumberPlacement = kit->jerseyNumberColorID = kit->shortsNumberColorID = 0;
        kit->nShortsNumberHotspot = 0;
    }
}

int matchKind() {
    return msSetting("MATCH_KIND");
}

// Starts from the player's setting and lets the game mode override it. Modes 0, 1, 4, 6 and 7
// force a fixed level, mode 2 follows the story, modes 3 and 5 follow tournament progress, and
// other modes keep the setting.
void setupWear(int model) {
    int wear = msExists("OPTIONS/LEVEL_OF_PITCHWEAR") ? msSetting("OPTIONS/LEVEL_OF_PITCHWEAR")
                                                    : msSetting("OPTIONS/PITCHWEAR");
    const int mode = msSetting("CURRENT_GAME_MODE");
    const bool heavy = isHeavyWear(model);
    if (mode == 0) wear = 1;
    if (mode == 1) wear = 2;
    if (mode == 2) {
        if (msSetting("STORY/STORY_GAME_TYPE") == 3) wear = 2;
        const int chapter = msSetting("STORY/STORY_CHAPTER");
        // A chapter other than 0 also overrides the level that game type 3 just set. In chapter 2,
        // for example, a heavy wear model gets 1 and another model gets 0; from chapter 4 on they
        // get 2 and 1.
        if (chapter != 0) {
            if (heavy)
                wear = chapter == 1 ? 0 : (chapter == 2 || chapter == 3) ? 1 : 2;
            else
                wear = chapter >= 1 && chapter <= 3 ? 0 : 1;
        }
    }
    if (mode == 3 || mode == 5) {
        // Progress 19 gives a heavy wear model level 0, 20 gives 1 and 60 gives 2; other models go
        // from 0 to 1 at 60.
        const int p = msSetting("TOURNAMENT_LEAGUE_PROGRESS");
        if (heavy)
            wear = p < 20 ? 0 : p < 60 ? 1 : 2;
        else
            wear = p < 60 ? 0 : 1;
    }
    if (mode == 4 || mode == 6 || mode == 7) wear = 0;
    gWVWorld.pitch.nLevelOfWear = wear;
}

// Reads the weather and night flag from the world record, so both must be set before. It can force
// the wear back to 0, which is why it has to run after setupWear.
void setupPitchLook(int model) {
    WVPitch& pitch = gWVWorld.pitch;
    const int lighting = msTables().metaInt("stadiumdata", "lighting", model);
    pitch.nMowPattern = msTables().metaInt("stadiumdata", "mowpatterns", model);
    // A missing row answers -1, which is turned into pattern 0 here and light type 0 below.
    if (pitch.nMowPattern < 0) pitch.nMowPattern = 0;
    pitch.nDryWet = gWVWorld.general.nWeather != 0;
    pitch.nLightType = pitch.nMowPatternLightType = lighting < 0 ? 0 : lighting;
    const bool rain = gWVWorld.general.nWeather != 0;
    if (gWVWorld.general.bNightLighting == 1) {
        // Rain at night changes the light type of the mowing pattern alone; the pitch's own light
        // type keeps the table's value at this point.
        if (rain) pitch.nMowPatternLightType = 5;
        const int mode = msSetting("CURRENT_GAME_MODE");
        const int story = msSetting("STORY/STORY_GAME_TYPE");
        if (mode == 0 || mode == 6 || mode == 7 || story == 1 || story == 2 ||
            msSetting("TOURNAMENT/TYPE") == 2) {
            // Shifts patterns 0 to 5 up to 8 to 13, so pattern 3 becomes 11. Patterns outside that
            // range are left alone.
            if (pitch.nMowPattern >= 0 && pitch.nMowPattern <= 5) pitch.nMowPattern += 8;
            if (pitch.nMowPatternLightType != 3 && pitch.nMowPatternLightType != 5)
                pitch.nLightType = pitch.nMowPatternLightType = rain ? 5 : 3;
            pitch.nLevelOfWear = 0;
            // Comes after the shift, so for story type 2 the result is 6 whatever the table held.
            if (story == 2) pitch.nMowPattern = 6;
        }
    }
    // Stands last so that it wins over the stadium's table values, the night rules and the wear
    // chosen earlier.
    if (msSetting("AI_UNLOCK/CONCRETE_PITCH") == 1) {
        pitch.nMowPattern = 7;
        pitch.nLightType = pitch.nMowPatternLightType = 3;
        pitch.nLevelOfWear = 0;
    }
}

// Needs nLightingType in the world record, so it runs after MATCHSETUP_initWeather. The two nets
// get mirrored places on the z axis, net 0 on the positive side.
void setupNets(int model) {
    const float z = AI::FIELD_get().halfLength - kGoalLineHalfWidth;
    int lightType;
    if (model == 13 || model == 23) {
        lightType = 3;
    } else {
        // Maps the world's lighting type to a net light type: 3 gives 1 and 4 gives 0, for
        // example. Values outside 0 to 5 also give 0, which keeps the index inside the table.
        static const int kByLighting[6] = {2, 0, 2, 1, 0, 1};
        const int l = gWVWorld.general.nLightingType;
        lightType = l >= 0 && l < 6 ? kByLighting[l] : 0;
    }
    for (int n = 0; n < 2; ++n) {
        WVNet& net = gWVWorld.net[n];
        MATRIX_identity(&net.transform);
        net.transform.m[3][2] = n == 0 ? z : -z;
        net.k = -124;
        net.bEnable = 1;
        net.nLightType = lightType;
        net.nShadowType = 0;
    }
    // Net shadows are looked up for lighting type 1 alone; otherwise the 0 set in the loop stands.
    // std::max turns the -1 of a missing row into 0.
    if (gWVWorld.general.nLightingType == 1) {
        gWVWorld.net[0].nShadowType = std::max(0, msTables().metaInt("stadiumdata", "shadowright", model));
        gWVWorld.net[1].nShadowType = std::max(0, msTables().metaInt("stadiumdata", "shadowleft", model));
    }
    gWVWorld.stadium.nNettingColor = std::max(0, msTables().metaInt("goalpostdata", "netcolor", model));
}

// Uses the first two colours of the home and away kits, so the kits must be resolved before.
void setupBanners() {
    const TeamSheet* sheet = TEAMSHEET_get();
    for (int t = 0; t < 2; ++t) {
        gWVWorld.stadium.nBanner[t] = 0;
        gWVWorld.stadium.nBannerColour[t][0] = gWVWorld.stadium.nBannerColour[t][1] = 0;
        for (int s = 0; s < WV_BANNER_COUNT; ++s)
            gWVWorld.stadium.nBannerAssignment[t][s] = int32_t(kBannerSlots[s]);
        const TeamSheetTeam* team = sheet ? &sheet->teams[t] : nullptr;
        // A team with its own banner is marked by its team id, with both colours left at 0. Other
        // teams, and both teams when there is no sheet, keep banner 0 and get a generic colour
        // pair.
        if (team && team->ownBanner) {
            gWVWorld.stadium.nBanner[t] = team->teamId;
            continue;
        }
        const WVKit& kit = gWVWorld.kit[t == 0 ? WV_KIT_HOME : WV_KIT_AWAY];
        MATCHSETUP_genericBannerColours(kit.colourIds[0], kit.colourIds[1],
                                        gWVWorld.stadium.nBannerColour[t]);
    }
}

} // namespace match_setup_detail

using namespace match_setup_detail;

// The struct is copied, so the caller's need not outlive the call, though the functions it points
// to must. Null merely clears the flag and leaves the old copy unused.
void MATCHSETUP_setTables(const MatchSetupTables* given) {
    gMsTablesGiven = given != nullptr;
    if (given) gMsTables = *given;
}

const MatchSetupTables& MATCHSETUP_tables() {
    return msTables();
}

bool MATCHSETUP_isWorldActive() {
    return gWorldActive;
}

// Puts lookups back on the databases and empties both colour stores; the world record itself is
// not touched.
void MATCHSETUP_resetForTests() {
    gWorldActive = false;
    gWetKitDone = false;
    gMsTablesGiven = false;
    std::memset(gColourTable, 0, sizeof gColourTable);
    std::memset(gNamedKitColours, 0, sizeof gNamedKitColours);
}

// A kit counts as having no row when its 11 ids are all 0, so a row made up of zeros also gives
// null. Only the referee and manager entries are filled. The pointer leads into shared storage
// that the next MATCHSETUP_initWorldKits overwrites.
const int32_t* MATCHSETUP_namedKitColours(int kitIndex) {
    if (kitIndex < 0 || kitIndex >= WV_KIT_COUNT) return nullptr;
    for (int32_t id : gNamedKitColours[kitIndex])
        if (id != 0) return gNamedKitColours[kitIndex];
    return nullptr;
}

int MATCHSETUP_crowdKitId(int assetId) {
    for (int k : kCrowdKits)
        if (k == assetId) return assetId;
    return kDefaultCrowdKit;
}

int MATCHSETUP_refereeKitForLeague(int leagueId) {
    for (const LeagueKit& k : kRefereeKits)
        if (k.league == leagueId) return k.kit;
    return kDefaultRefereeKit;
}

// The kit takes its id from owner, not from the row's teamid. It starts dry even if the row has a
// wet kit, since the wet kit event switches that later. isHome, crowdKitID and nRenderKit are left
// for the caller.
void MATCHSETUP_readKitRow(const MatchSetupKitRow& row, WVKit* kit, int owner) {
    kit->kitID = owner;
    // Copies the bytes as they are, so both arrays must keep the same length and the same order of
    // colours.
    std::memcpy(kit->colourIds, row.colours, sizeof kit->colourIds);
    kit->bHasWetKit = row.wetkit;
    kit->nDryWet = 0;
    kit->nKitType = row.kittype;
    kit->nCollarType = row.collargeometry;
    kit->nNumberPlacementBack = row.numberplacementback;
    kit->nNumberPlacementFront = row.numberplacementfront;
    kit->nNamePlacement = row.nameplacement;
    kit->nShortsNumberPlacement = row.shortnumberplacement;
    kit->jerseyNumberColorID = row.jerseynumbercolorid;
    kit->shortsNumberColorID = row.shortsnumbercolorid;
    kit->nShortsNumberHotspot = row.shortsnumberhotspotid;
}

// Fills the kit and returns the type to render, which can differ from the type asked for. Callers
// that keep nRenderKit must store the result.
int MATCHSETUP_findKit(WVKit* kit, const WVKit* fallback, int owner, int type) {
    // Types from 20 up skip the tables and leave the kit with its id alone. The result is 20 plus
    // the body setting: MANAGER_BODY 3 gives 23.
    if (type > 19) {
        kit->kitID = owner;
        return 20 + (msExists("MANAGER_BODY") ? msSetting("MANAGER_BODY") : 0);
    }
    MatchSetupKitRow rows[1];
    if (msTables().kitRows(owner, type, rows, 1) > 0) {
        MATCHSETUP_readKitRow(rows[0], kit, owner);
        return type;
    }
    // No row was found, so each type falls back in its own way. The colours are blanked for type 6
    // and the default case, while the goalkeeper types look for a substitute.
    switch (type) {
    case 2: genericGoalkeeperKit(kit, fallback); return 2;
    // Type 4 borrows the owner's type 2 row before going to the generic goalkeeper kit, yet it is
    // still reported as 4.
    case 4:
        if (msTables().kitRows(owner, 2, rows, 1) > 0)
            MATCHSETUP_readKitRow(rows[0], kit, owner);
        else
            genericGoalkeeperKit(kit, fallback);
        return 4;
    case 6:
        // kitID is not written on this path, so the caller's value stays.
        clearKitValues(kit);
        kit->nCollarType = 1;
        kit->nNumberPlacementBack = 1;
        kit->nNumberPlacementFront = kit->nNamePlacement = kit->nShortsNumberPlacement = 0;
        kit->jerseyNumberColorID = kit->shortsNumberColorID = kit->nShortsNumberHotspot = 0;
        return 6;
    default:
        kit->kitID = owner;
        clearKitValues(kit);
        kit->nCollarType = 1;
        kit->nNumberPlacementBack = kit->nNumberPlacementFront = 1;
        kit->nNamePlacement = kit->nShortsNumberPlacement = 1;
        kit->jerseyNumberColorID = kit->shortsNumberColorID = kit->nShortsNumberHotspot = 0;
        // Tells the caller that a blank kit stands in: type 0 becomes 10, and other types reaching
        // this case, such as 1, become 11.
        return type == 0 ? 10 : 11;
    }
}

// Answers the model for the current stadium and lighting, and may change the LIGHTING setting on
// the way. Code that reads LIGHTING for the match should therefore do so after this call.
int MATCHSETUP_findStadiumModelRow() {
    const int stadium = msSetting("STADIUM");
    const int lighting = msSetting("LIGHTING");
    // Lighting 3 shares the night column with 2; values outside 0 to 3 use column 0.
    const int column = lighting == 3 ? 2 : (lighting >= 0 && lighting < 3 ? lighting : 0);
    const int model = msTables().metaInt("stadiummodelmap", kLightingColumns[column], stadium);
    if (model >= 0) return model;
    // The wanted lighting has no model, so the first column with one is taken and LIGHTING is
    // moved to match. If LIGHTING is 2 and column 1 is the first with a model, it becomes 1 and
    // the match is no longer a night one.
    for (int c = 0; c < 3; ++c) {
        const int value = msTables().metaInt("stadiummodelmap", kLightingColumns[c], stadium);
        if (value >= 0) {
            msSettings().SetInt("LIGHTING", c);
            return value;
        }
    }
    // No lighting of the stadium has a model: the first model rather than lookups by -1.
    PRINT_channel(PRINT_CHANNEL_ALERT,
                  "MATCHSETUP - stadium %d has no stadium model: model 0 is used.\n", stadium);
    return 0;
}

// Settles model, weather and lighting together, because the rain rule needs the model's lighting.
// Each output pointer may be null. Besides its results it writes OPTIONS/WEATHER, and LIGHTING
// through the model lookup.
int MATCHSETUP_initWeather(int32_t* stadiumModel, int32_t* weather, int32_t* lightingType) {
    const int model = MATCHSETUP_findStadiumModelRow();
    int w;
    // WV_WEATHER takes precedence when it exists, and a value of 0 or 1 is copied into the option
    // so that later readers agree.
    if (msExists("WV_WEATHER")) {
        w = msSetting("WV_WEATHER");
        if (w == 0 || w == 1) msSettings().SetInt("OPTIONS/WEATHER", w);
    } else {
        w = msSetting("OPTIONS/WEATHER");
        if (w != 0 && w != 1) {
            w = 0;
            msSettings().SetInt("OPTIONS/WEATHER", 0);
        }
    }
    const bool rain = w == 1;
    int lighting = msTables().metaInt("stadiumdata", "lighting", model);
    if (lighting < 0) lighting = 0;
    // Rain moves lighting 0 to 2 and 3 to 5; other types, such as 1, stay as they are.
    if (rain) {
        if (lighting == 0) lighting = 2;
        if (lighting == 3) lighting = 5;
    } else {
        msSettings().SetInt("OPTIONS/WEATHER", 0);
    }
    if (stadiumModel) *stadiumModel = model;
    if (weather) *weather = w;
    if (lightingType) *lightingType = lighting;
    return rain ? 1 : 0;
}

// Must run before MATCHSETUP_getColourRGB can give real colours. Id 0 stays fully transparent,
// while ids 1 to 63 get full alpha.
void MATCHSETUP_buildColourTable() {
    gColourTable[0] = 0;
    for (int i = 1; i < 64; ++i) {
        // Starting from zeros means that a lookup which writes nothing leaves opaque black.
        int rgb[3] = {0, 0, 0};
        msTables().colourRGB(i, rgb);
        // Red 255, green 128 and blue 0 pack to 0xFFFF8000. The masks keep an oversized component
        // from spilling into its neighbour.
        gColourTable[i] = 0xFF000000u | uint32_t(rgb[0] & 0xFF) << 16 |
                          uint32_t(rgb[1] & 0xFF) << 8 | uint32_t(rgb[2] & 0xFF);
    }
}

uint32_t MATCHSETUP_getColourRGB(int colourId) {
    // An id out of range gives 0, the same answer as colour 0.
    return colourId >= 0 && colourId < 64 ? gColourTable[colourId] : 0u;
}

// Maps both jersey colours to banner colours, then takes the first pair the table knows. With a =
// 4 and b = 7 the order is 4/7, 7/4, 0/4, 0/7, so both team colours are preferred over a pair with
// 0. If no pair exists, both outputs are 0.
void MATCHSETUP_genericBannerColours(int jersey1, int jersey2, int32_t out[2]) {
    const int a = msTables().metaInt("stadiumcolours", "aigenericbannercolours", jersey1);
    const int b = msTables().metaInt("stadiumcolours", "aigenericbannercolours", jersey2);
    const int pairs[4][2] = {{a, b}, {b, a}, {0, a}, {0, b}};
    for (const auto& p : pairs)
        if (msTables().bannerPairExists(p[0], p[1])) {
            out[0] = p[0];
            out[1] = p[1];
            return;
        }
    out[0] = out[1] = 0;
}

// The order counts: the second call may reset the wear chosen by the first.
void MATCHSETUP_setupPitch(int32_t stadiumModel) {
    setupWear(stadiumModel);
    setupPitchLook(stadiumModel);
}

void MATCHSETUP_initWorldKits() {
    const TeamSheet* sheet = TEAMSHEET_get();
    const int homeTeam = sheet ? sheet->teams[0].teamId : 0;
    const int awayTeam = sheet ? sheet->teams[1].teamId : 0;
    const int homeAsset = msTables().teamAssetId(homeTeam);
    const int awayAsset = msTables().teamAssetId(awayTeam);
    const int managerKit = msExists("MANAGER_KIT") ? msSetting("MANAGER_KIT") : 0;
    // Everything in the record is lost here, so whatever must survive has to be written after this
    // line.
    gWVWorld = WVWorld{};
    WVKit* kit = gWVWorld.kit;
    kit[WV_KIT_HOME].kitID = kit[WV_KIT_HOMEGOALIE].kitID = homeAsset;
    kit[WV_KIT_AWAY].kitID = kit[WV_KIT_AWAYGOALIE].kitID = awayAsset;
    kit[WV_KIT_HOME].isHome = 1;
    kit[WV_KIT_AWAY].isHome = 0;
    GAMERAND_next();
    int referee = kDefaultRefereeKit;
    const int story = msSetting("STORY/STORY_GAME_TYPE");
    // Story types 1 and 2 and tournament type 2 keep the default referee kit; elsewhere the home
    // team's league decides. REF_KIT_OVERRIDE beats both.
    if (story != 1 && story != 2 && msSetting("TOURNAMENT/TYPE") != 2) {
        const int league = sheet ? sheet->teams[0].leagueId : msTables().teamLeagueId(homeTeam);
        referee = MATCHSETUP_refereeKitForLeague(league);
    }
    if (msExists("REF_KIT_OVERRIDE")) referee = msSetting("REF_KIT_OVERRIDE");
    kit[WV_KIT_REF].kitID = referee;
    kit[WV_KIT_MANAGER].kitID = managerKit;
    kit[WV_KIT_HOME].crowdKitID = kit[WV_KIT_HOMEGOALIE].crowdKitID =
        MATCHSETUP_crowdKitId(homeAsset);
    kit[WV_KIT_AWAY].crowdKitID = kit[WV_KIT_AWAYGOALIE].crowdKitID =
        MATCHSETUP_crowdKitId(awayAsset);
    kit[WV_KIT_HOME].nRenderKit = msSetting("HOME_TEAM_KIT");
    kit[WV_KIT_AWAY].nRenderKit = msSetting("AWAY_TEAM_KIT");
    kit[WV_KIT_HOMEGOALIE].nRenderKit = kit[WV_KIT_AWAYGOALIE].nRenderKit = 2;
    kit[WV_KIT_REF].nRenderKit = 5;
    kit[WV_KIT_MANAGER].nRenderKit = 20;
    // The outfield kit must be resolved before its goalkeeper's, which may copy colours from it.
    // The returned type is stored because a missing kit changes it, for example from 0 to 10.
    kit[WV_KIT_HOME].nRenderKit =
        MATCHSETUP_findKit(&kit[WV_KIT_HOME], nullptr, homeAsset, kit[WV_KIT_HOME].nRenderKit);
    MATCHSETUP_findKit(&kit[WV_KIT_HOMEGOALIE], &kit[WV_KIT_HOME], homeAsset, 2);
    kit[WV_KIT_AWAY].nRenderKit =
        MATCHSETUP_findKit(&kit[WV_KIT_AWAY], nullptr, awayAsset, kit[WV_KIT_AWAY].nRenderKit);
    MATCHSETUP_findKit(&kit[WV_KIT_AWAYGOALIE], &kit[WV_KIT_AWAY], awayAsset, 2);
    kit[WV_KIT_MANAGER].nRenderKit =
        MATCHSETUP_findKit(&kit[WV_KIT_MANAGER], nullptr, managerKit, 20);
    // The referee's and the manager's kits stay as their id and type; the colours of that id's
    // row are kept beside them for the renderer, which dresses people in plain colours.
    std::memset(gNamedKitColours, 0, sizeof gNamedKitColours);
    for (const int k : {WV_KIT_REF, WV_KIT_MANAGER}) {
        MatchSetupKitRow row{};
        // The row is looked up by the final render type, 5 for the referee and 20 plus the body
        // setting for the manager. Without a row the zeros stay and the getter answers null.
        if (msTables().kitRows(kit[k].kitID, kit[k].nRenderKit, &row, 1) > 0)
            std::memcpy(gNamedKitColours[k], row.colours, sizeof gNamedKitColours[k]);
    }
    const bool normal = matchKind() == 0;
    kit[WV_KIT_HOME].transitionId = normal ? homeAsset : 0;
    kit[WV_KIT_AWAY].transitionId = normal ? awayAsset : 0;

    const bool concrete = msSetting("AI_UNLOCK/CONCRETE_PITCH") == 1;
    // Written in both cases, so a model left over from an earlier match with concrete pitch does
    // not carry over.
    msSettings().SetInt("STADIUM_MODEL", concrete ? kConcreteModel : 0);
    msSettings().SetInt("RMCONFIG_DATA/PITCH_DETAIL_RENDER", concrete ? 0 : 1);
    msSettings().SetInt("RMGRASS_ENABLED", concrete ? 0 : 1);
    const int model = msSetting("STADIUM_MODEL");
    // Works backwards from the model to a stadium and lighting and stores both, so that the model
    // lookup in MATCHSETUP_initWeather reaches the forced model. With model 0 the chosen stadium
    // stands.
    if (model >= 1) {
        bool found = false;
        for (int c = 0; c < 3 && !found; ++c) {
            const int stadium = msTables().stadiumForModel(kLightingColumns[c], model);
            if (stadium >= 0) {
                msSettings().SetInt("STADIUM", stadium);
                msSettings().SetInt("LIGHTING", c);
                found = true;
            }
        }
        if (!found)
            PRINT_channel(PRINT_CHANNEL_ALERT,
                          "MATCHSETUP - no stadium has model %d: the stadium stays %d.\n", model,
                          msSetting("STADIUM"));
    }
    // Read after the stadium may have been replaced, so the name belongs to the stadium really
    // used.
    msTables().stadiumName(msSetting("STADIUM"), gWVWorld.stadium.szName,
                         int(sizeof gWVWorld.stadium.szName));
    gWVWorld.stadium.szName[sizeof gWVWorld.stadium.szName - 1] = 0;
}

// Expects the kits and stadium from MATCHSETUP_initWorldKits to be in place, since it adds to the
// record without clearing it.
void MATCHSETUP_initWorld() {
    gWorldActive = true;
    gWVWorld.zero = 0;
    gWVWorld.one = 1;
    // For saved highlights the rest of the record stays as it is and no event handlers are
    // subscribed.
    if (msSetting("PLAYING_SAVED_HIGHLIGHTS") != 0) return;
    WVWorld& w = gWVWorld;
    w.allplayers.nHighLOD = 0;
    w.general.nNumPersons = kWVPersonCount;
    // Comes first because the model index, the night flag and the later pitch and net steps depend
    // on it. It may rewrite LIGHTING, which the night flag reads just below.
    MATCHSETUP_initWeather(&w.stadium.nWhichStadium, &w.general.nWeather, &w.general.nLightingType);
    w.stadium.nWhichBigFile = w.stadium.nWhichStadium;
    w.general.bNightLighting = msSetting("LIGHTING") == 2;
    w.stadium.bCornerFlagsEnable = msExists("OPTIONS/CORNERFLAGS") ? msSetting("OPTIONS/CORNERFLAGS") : 1;
    const int story = msSetting("STORY/STORY_GAME_TYPE");
    w.adboard.nTextures = 0;
    w.dressing.nTextures = w.sle.nTextures = story == 1 || story == 2 ? 0 : 1;
    // The three settings, where they exist, replace the values derived from the story type.
    if (msExists("ADBOARD_TEXTURES")) w.adboard.nTextures = msSetting("ADBOARD_TEXTURES");
    if (msExists("DRESSING_TEXTURES")) w.dressing.nTextures = msSetting("DRESSING_TEXTURES");
    if (msExists("SLE_TEXTURES")) w.sle.nTextures = msSetting("SLE_TEXTURES");
    MatchEventBus::Subscribe(184, 20, &MATCHSETUP_onWetKitEvent);
    gWetKitDone = false;

    // Records are assigned first because the loop below relies on bOnField to pick the persons to
    // fill.
    MATCHSETUP_assignPersonRecords();
    for (int i = 0; i < kWVPersonCount; ++i)
        if (w.player[i].bOnField) MATCHSETUP_fillPerson(&w.player[i]);
    w.general.nPersonsInGroup[2] = 4;

    WVAllPlayers& all = w.allplayers;
    // Neighbouring ranges overlap slightly: medium starts at 1.2 where high ends at 1.0, and low
    // starts at 0.6 where medium ends at 0.5. Changing one number means checking its neighbour to
    // keep that overlap.
    all.high = {-1.0f, 1.0f};
    all.medium = {1.2f, 0.5f};
    all.low = {0.6f, 0.25f};
    all.superLow = {0.3f, 0.0f};
    all.headHigh = {-1.0f, 0.7f};
    all.headMedium = {0.9f, 0.25f};
    all.headLow = {0.3f, 0.0f};
    all.shadowHigh = {-1.0f, -1.0f};
    all.shadowLow = {-0.8f, 0.0f};
    w.ball.high = {-1.0f, 4.5f};
    w.ball.low = {4.7f, 0.0f};
    w.ball.bRender = 1;
    // An unlocked ball wins over the mode. Otherwise mode 2 outside story types 1 and 2 uses ball
    // 1, and the remaining cases use 15.
    if (msSetting("BALL_UNLOCK/IS_BALL_UNLOCKED") == 1)
        w.ball.nWhichBall = msSetting("BALL_UNLOCK/UNLOCKED_BALL_ID");
    else if (msSetting("CURRENT_GAME_MODE") == 2)
        w.ball.nWhichBall = story == 1 || story == 2 ? 15 : 1;
    else
        w.ball.nWhichBall = 15;
    all.bShowPeople[1] = msSetting("FEATURE_INGAME_LINESMEN_ENABLED") != 0;
    all.bShowPeople[2] = msSetting("FEATURE_INGAME_REFEREE_ENABLED") != 0;
    all.nPS2KValue = -1000;

    setupNets(w.stadium.nWhichStadium);
    MATRIX_identity(&w.trophy.transform);
    w.trophy.transform.m[3][0] = 25.0f;
    w.trophy.transform.m[3][2] = -50.0f;
    w.trophy.nWhichTrophy = 200;
    w.stadium.nPS2KValue = -165;
    w.pitch.nPS2KValue = -130;
    MATRIX_identity(&w.pitch.detailtransform);
    w.stadium.nSkyBelowEnable = 1;
    // Depends on the weather and night flag set above; the banners after it depend on the kits.
    MATCHSETUP_setupPitch(w.stadium.nWhichStadium);
    setupBanners();

    for (WVCrowdGroupFrames& g : w.crowd.group)
        std::memcpy(g.nAnimationFrame, kCrowdStartFrames, sizeof kCrowdStartFrames);
    for (int& lively : gCrowdLively)
        lively = 1;
    RM_requestPlayerReload();
    MatchEventBus::Subscribe(147, 4, &MATCHSETUP_onCrowdState);

    w.pitch.fFieldWidth = AI::FIELD_get().width;
    w.pitch.fFieldLength = AI::FIELD_get().length;
    w.hud.bReplayPlaying = 0;
    w.hud.bPopups = 1;
    w.hud.bOnFieldIndicators = 1;
    all.bShowPeople[0] = 1;
    for (WVPlayer& p : w.player)
        p.fRandom = float(std::rand() % 101) * 0.01f;
}

// Acts on the first event whose leading word is 1. A null payload reads as 0 and is ignored;
// otherwise it must hold at least four bytes.
void MATCHSETUP_onWetKitEvent(int, const void* payload) {
    if (gWetKitDone) return;
    int32_t first = 0;
    if (payload) std::memcpy(&first, payload, sizeof first);
    if (first != 1) return;
    // Closed before the conditions are checked, so an event that arrives in dry weather or without
    // wet kits uses up the one chance of this set-up.
    gWetKitDone = true;
    const TeamSheet* sheet = TEAMSHEET_get();
    // Both teams must have a wet kit, otherwise neither changes, and the referee stays dry too.
    if (gWVWorld.general.nWeather != 1 || !sheet || !sheet->teams[0].wetKit ||
        !sheet->teams[1].wetKit)
        return;
    for (int k : {WV_KIT_HOME, WV_KIT_HOMEGOALIE, WV_KIT_AWAY, WV_KIT_AWAYGOALIE, WV_KIT_REF})
        gWVWorld.kit[k].nDryWet = 1;
    RM_requestPlayerReload();
}

// Word 0 makes the three groups lively and any other word makes them calm. A null payload counts
// as 0, hence lively.
void MATCHSETUP_onCrowdState(int, const void* payload) {
    int32_t word = 0;
    if (payload) std::memcpy(&word, payload, sizeof word);
    for (int& lively : gCrowdLively)
        lively = word == 0;
}

int MATCHSETUP_crowdSetIsLively(int group) {
    // A group outside 0 to 2 answers 0, the same as a calm one.
    return group >= 0 && group < 3 ? gCrowdLively[group] : 0;
}
