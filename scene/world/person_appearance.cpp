/*
 * Turns the line-up of the match into the person records of gWVWorld.
 * MATCHSETUP_assignPersonRecords gives each record its side and slot; MATCHSETUP_fillPerson reads
 * them to choose between an official and a team player, and both fills use the small setters for
 * collar, socks, sleeves, placements and body scale. Who stands on a slot comes through the
 * callbacks in gPaPeople, by default the AI's people joined with the team sheet. The kits and the
 * shadow light count in gWVWorld must be in place before a fill, because it copies from them.
 * Settings can override many of the results.
 */
#include "scene/world/person_appearance.h"

#include "gamedb/team_sheet.h"
#include "match/match_people.h"
#include "scene/core/match_render.h"
#include "scene/hud/hud.h"
#include "scene/people/face_dna.h"
#include "scene/world/world_view.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace person_appearance_detail {

constexpr uint32_t kRadarColours[12] = {0xFF000000, 0xFFFFFFFF, 0xFFFFCC00, 0xFF2F3986,
                                        0xFF00BB00, 0xFF85BD00, 0xFFA00000, 0xFFEE6F09,
                                        0xFF9C3484, 0xFF3399FF, 0xFFA0A0A0, 0xFF374D4B};
// The eight values differ and lie between 2 and 11, so 0, the answer for a controller out of
// range, is none of them.
constexpr int kControllerColours[8] = {6, 3, 2, 4, 11, 8, 9, 7};
// Head type of a player whose face is composed from morph weights or an appearance code, in place
// of a head id from the sheet.
constexpr int kPortraHead = -999999;
constexpr int kOfficialsFirst = 22;

SettingsDatabase& paSettings() {
    return SettingsDatabase::Instance();
}
int paSetting(const char* key) {
    return paSettings().GetInt(key);
}
bool paExists(const char* key) {
    return paSettings().Exists(key);
}
// The default applies only when the key is missing; a stored 0 is used as it is.
float paSettingOr(const char* key, float value) {
    return paExists(key) ? paSettings().GetFloat(key) : value;
}

// The team sheet's player with an id, or null.
const TeamSheetPlayer* sheetPlayer(int side, int playerId) {
    const TeamSheet* sheet = TEAMSHEET_get();
    // Id 0 stands for nobody, so it is refused before the search, where a sheet entry with id 0
    // would match.
    if (!sheet || playerId == 0 || side < 0 || side > 1) return nullptr;
    for (const TeamSheetPlayer& p : sheet->teams[side].players)
        if (p.playerId == playerId) return &p;
    return nullptr;
}

int matchPlayersOnPitch(int side) {
    return AI::PEOPLE_playersOnPitch(side);
}

// The team sheet's entry read as the fill needs it: the appearance words hold the five
// accessory pairs (words 0-9) and the sock style (word 10); the face is the head, the hair and
// its colour and facial hair are the generic head's; a player without a face of his own wears
// the generic head.
bool matchEntry(int side, int slot, MatchSetupPersonEntry* out) {
    // The slot is resolved to an id by the match and the id is then looked up on the sheet, so the
    // order of the sheet's players does not matter.
    const int id = AI::PEOPLE_idOf(AI::PEOPLE_playerAt(side, slot));
    const TeamSheetPlayer* p = sheetPlayer(side, id);
    if (!p) return false;
    *out = MatchSetupPersonEntry{};
    out->playerId = id;
    std::snprintf(out->name, sizeof out->name, "%s", p->surname.c_str());
    out->jerseyNumber = p->jerseyNumber;
    // A position of 33 or more is replaced by the preferred one; if the result is 0,
    // fillTeamPlayer treats the man as goalkeeper.
    out->position = p->position < 33 ? p->position : p->preferredPosition;
    for (int a = 0; a < 5; ++a) {
        out->accessories[a][0] = p->appearance[2 * a];
        out->accessories[a][1] = p->appearance[2 * a + 1];
    }
    out->sockStyle = p->appearance[10];
    out->boots = p->shoeColour;
    out->weightKg = p->weight;
    out->heightCm = p->height;
    out->headId = p->face;
    out->genericHead = p->face;
    out->genericHair = p->hair;
    out->genericHairColour = p->hairColour;
    out->genericFacialHair = p->facialHair;
    // headId and genericHead both hold the same face number; this flag ends up in
    // bUseFallbackHead, beside a fallback look that is stored either way.
    out->useGenericHead = p->hasSpecificFace ? 0 : 1;
    std::snprintf(out->dna, sizeof out->dna, "%s", p->dna.c_str());
    out->hairLength = p->lowDetailHair;
    return true;
}

int matchCaptain(int side) {
    const TeamSheet* sheet = TEAMSHEET_get();
    if (!sheet || side < 0 || side > 1 || !sheet->teams[side].captain) return 0;
    return sheet->teams[side].captain->playerId;
}

const MatchSetupPeople kPaMatchPeople = {matchPlayersOnPitch, matchEntry, matchCaptain};
// A copy, so the struct given to MATCHSETUP_setPeople may go away after the call, while the
// functions it names must stay valid.
MatchSetupPeople gPaPeople = kPaMatchPeople;
MatchSetupManagerFace gPaManagerFace = nullptr;

void clearCollar(WVPlayer* r) {
    r->bVCollar = r->bPCollar = r->bSCollar = r->bSCollar2 = r->bRCollar = r->bSRCollar =
        r->bSRCollar2 = 0;
}
void clearSocks(WVPlayer* r) {
    r->bSSocks = r->bHiSocks = r->bLoSocks = r->bSSocks_Slim = r->bHSocks_Slim =
        r->bLoSocks_Slim = 0;
}
void clearSleeves(WVPlayer* r) {
    r->bSleeveShortCaptain = r->bSleeveShortLeft = r->bSleeveShortRight = 0;
    r->bSleeveLongCaptain = r->bSleeveLongLeft = r->bSleeveLongRight = 0;
}

// Slot 0 is the referee, 1 and 2 the linesmen, the rest the manager. The switch sets what differs;
// the lines after it apply to all of them and so have the last word on sleeves, numbers and the
// fallback flag.
void fillOfficial(WVPlayer* r) {
    std::snprintf(r->szJerseyName, sizeof r->szJerseyName, "Ref");
    r->nJerseyNumber = -1;
    r->nKitIndex = WV_KIT_REF;
    r->iRenderingKit = 5;
    const float multiplier = paSettingOr("FORCE_ALL_PLAYERS_POR_TRA_RANDOM_MULTIPLIER", 1.0f);
    switch (r->nSlot) {
    case 0:
        // The result is dropped, but the call still takes a number from the game's random
        // sequence; removing it would shift the draws that follow, such as the linesmen's flag
        // hands.
        GAMERAND_next();
        r->nHeadTypeID = r->nHairTextureID =
            paExists("REF_HEAD_OVERRIDE") ? paSetting("REF_HEAD_OVERRIDE") : -1003;
        r->nHairTypeHiDetID = 0;
        r->nHairTypeID = 1;
        r->nHairColourID = 0;
        r->nFacialHairStyleID = 0;
        break;
    case 1:
    case 2:
        r->nFacialHairStyleID = 1;
        r->nHeadTypeID = -19;
        r->nHairTypeHiDetID = 1;
        r->nHairTextureID = -1;
        r->nHairColourID = 1;
        r->bFlagLeft = r->bFlagRight = 0;
        // One linesman in ten holds his flag left-handed.
        if (GAMERAND_next() % 10 == 0)
            r->bFlagLeft = 1;
        else
            r->bFlagRight = 1;
        break;
    default: {
        r->nJerseyNumber = 0;
        r->nKitIndex = WV_KIT_MANAGER;
        r->iRenderingKit = gWVWorld.kit[WV_KIT_MANAGER].nRenderKit;
        clearSleeves(r);
        // Gives -1 to -25. Generic heads are negative here, as in the fallback look of a team
        // player.
        r->nHeadTypeID = -1 - std::rand() % 25;
        r->nHairTypeHiDetID = std::rand() % 10 + 1;
        r->nHairColourID = std::rand() % 5 + 1;
        r->nFacialHairStyleID = std::rand() % 5 + 1;
        r->nHairTypeID = r->nHairTextureID = -r->nHairTypeHiDetID;
        // Saved before MATCHSETUP_randomOfficialFace overwrites the head and hair fields. The
        // order (head, detailed hair, hair, hair texture, hair colour, facial hair) is the same as
        // in fillTeamPlayer.
        const int32_t fallback[6] = {r->nHeadTypeID,   r->nHairTypeHiDetID, r->nHairTypeID,
                                     r->nHairTextureID, r->nHairColourID,   r->nFacialHairStyleID};
        std::memcpy(r->fallbackHead, fallback, sizeof fallback);
        // Must be set before the random face, which draws only as many weights as this count says.
        r->headMorphInfo.nNumHeadMorphWeights = kWVHeadMorphWeights;
        r->bPortraFace = 1;
        // The manager made on the screens wears the face of his code; any other gets a face made
        // up for him.
        MATCHSETUP_randomOfficialFace(r, multiplier);
        char dna[128];
        int look[4];
        // The buffer starts uninitialised, so it is looked at only after the source has returned
        // true; an empty code keeps the made-up face.
        if (gPaManagerFace && gPaManagerFace(dna, int(sizeof dna), look) && dna[0])
            FACE_setDnaLook(dna, r);
        break;
    }
    }
    r->bUseFallbackHead = 0;
    r->bSleeveShortLeft = r->bSleeveShortRight = 1;
    r->bHandsEnabled = 1;
    r->bNumberBack = r->bNumberFront = r->bShortsNumberLeft = r->bShortsNumberRight = 0;
    r->bNameTop = r->bNameBottom = 0;
    r->accessories.nAccsWristtapeLColourAndEnable = 2;
    r->accessories.nAccsWristtapeRColourAndEnable = 2;
    // 72 kg and 178 cm are the neutral build of PLAYERSCALE_computeBodyScale: both offsets come
    // out 0 and both scales 1.0 unless a setting interferes.
    r->nWeightKg = 72;
    r->nHeightCm = 178;
    PLAYERSCALE_computeBodyScale(r);
    r->iCleatID = -1;
    MATCHSETUP_setCollar(r, 1);
    MATCHSETUP_setSocks(r, 1);
}

// Asks for the entry of the record's side and slot, then dresses in dependent steps: the role
// picks the kit, the kit gives collar and placements, and the head is set last in rising priority,
// from sheet head to forced generic, forced random and finally his own appearance code.
void fillTeamPlayer(WVPlayer* r) {
    MatchSetupPersonEntry e{};
    if (!gPaPeople.entry || !gPaPeople.entry(r->iTeam, r->nSlot, &e)) {
        // Nobody on this slot: the record stays off the field.
        r->bOnField = 0;
        return;
    }
    r->bGoalkeeper = e.position == 0;
    // MATCHSETUP_setAccessory writes only the words of the types it is given, so without this the
    // previous wearer's accessories would stay on the record.
    r->accessories = WVAccessories{};
    for (int32_t& g : r->bAccsGlassesEnable)
        g = 0;
    for (const auto& a : e.accessories)
        MATCHSETUP_setAccessory(r, a[0], a[1]);
    if (paSetting("FORCE_SHOWACCS") == 1) {
        int32_t* words = &r->accessories.nAccsBraceletLColourAndEnable;
        for (int i = 0; i < 14; ++i)
            words[i] = 1;
    }
    // Relies on each goalkeeper kit following its side's outfield kit by exactly one.
    r->nKitIndex = (r->iTeam == 0 ? WV_KIT_HOME : WV_KIT_AWAY) + (r->bGoalkeeper ? 1 : 0);
    r->iRenderingKit = gWVWorld.kit[r->nKitIndex].nRenderKit;
    int collar = gWVWorld.kit[r->nKitIndex].nCollarType;
    int socks = e.sockStyle;
    const bool generic = paSetting("FORCE_ALL_PLAYERS_GENERIC") != 0;
    if (generic) {
        collar = 1;
        socks = std::rand() % 6 + 1;
    }
    // These two are read last, so they win over the sheet, the kit and the generic choice above.
    if (paExists("FORCE_SOCKTYPE")) socks = paSetting("FORCE_SOCKTYPE");
    if (paExists("FORCE_COLLARTYPE")) collar = paSetting("FORCE_COLLARTYPE");
    MATCHSETUP_setCollar(r, collar);
    MATCHSETUP_setSocks(r, socks);
    std::snprintf(r->szJerseyName, sizeof r->szJerseyName, "%s", e.name);
    r->nPlayerId = e.playerId;
    r->nJerseyNumber = e.jerseyNumber;
    // Needs nKitIndex, set above, because the placements are copied from that kit.
    MATCHSETUP_setPlacements(r);
    r->iCleatID = e.boots;
    r->nWeightKg = e.weightKg;
    r->nHeightCm = e.heightCm;
    PLAYERSCALE_computeBodyScale(r);

    r->nHeadTypeID = r->nHairTypeID = r->nHairTextureID = e.headId;
    r->nHairTypeHiDetID = r->nHairColourID = r->nFacialHairStyleID = 0;
    r->nHairLength = e.hairLength;
    // The head and two of the hair values are stored negated: generic head 12 with hair 5 gives
    // -12, 5, -5, -5, then colour and facial hair.
    const int32_t fallback[6] = {-e.genericHead, e.genericHair,       -e.genericHair,
                                 -e.genericHair, e.genericHairColour, e.genericFacialHair};
    std::memcpy(r->fallbackHead, fallback, sizeof fallback);
    r->bUseFallbackHead = uint8_t(e.useGenericHead != 0);
    if (generic) {
        r->nHeadTypeID = std::rand() % 25 + 1;
        r->nHairTypeHiDetID = std::rand() % 10 + 1;
        r->nHairColourID = std::rand() % 5 + 1;
        r->nHairTypeID = r->nHairTextureID = r->nHairTypeHiDetID;
        r->nFacialHairStyleID = std::rand() % 5 + 1;
    }
    const bool forceRandom = paSetting("FORCE_ALL_PLAYERS_POR_TRA_RANDOM") != 0;
    if (forceRandom) {
        r->bPortraFace = 1;
        r->headMorphInfo.nNumHeadMorphWeights = kWVHeadMorphWeights;
        MATCHSETUP_randomPortraFace(r, paSettingOr("FORCE_ALL_PLAYERS_POR_TRA_RANDOM_MULTIPLIER", 1.0f));
    }
    // Comes after the forced random face on purpose of order: a player with a code gets his own
    // look even when random faces are forced.
    if (e.dna[0]) {
        r->bPortraFace = 1;
        r->headMorphInfo.nNumHeadMorphWeights = kWVHeadMorphWeights;
        r->nHairTypeHiDetID = 0;
        r->nHeadTypeID = kPortraHead;
        r->nHairColourID = r->nFacialHairStyleID = r->nHairTextureID = 1;
        // His own face: the look his appearance code carries, composed with the others.
        FACE_setDnaLook(e.dna, r);
    } else if (!forceRandom) {
        // The record may have held a man with a composed face, so the morph count, skin tone and
        // hair pieces are taken back for one who has none.
        r->headMorphInfo.nNumHeadMorphWeights = 0;
        r->headMorphInfo.skinToneMod = 0;
        r->bPortraFace = 0;
        std::memset(r->headMorphInfo.bEnableHairGeo, 0, sizeof r->headMorphInfo.bEnableHairGeo);
    }
    for (int32_t& g : r->headMorphInfo.bEnableLowMedHairGeo)
        g = 0;
    // Lengths 0, 1, 2, 3 and 5 switch on exactly one piece; 4 and values outside 0 to 5 leave all
    // of them off.
    if (r->nHairLength >= 0 && r->nHairLength < 6 && r->nHairLength != 4)
        r->headMorphInfo.bEnableLowMedHairGeo[r->nHairLength] = 1;
    r->bGlovesEnabled = r->bGoalkeeper ? 1 : 0;
    r->bHandsEnabled = r->bGoalkeeper ? 0 : 1;
    // The test for id 0 matters because captainId also answers 0 for no captain; without it a man
    // with id 0 would wear the armband sleeve.
    const bool captain = gPaPeople.captainId && e.playerId != 0 &&
                         gPaPeople.captainId(r->iTeam) == e.playerId;
    MATCHSETUP_setSleeves(r, captain ? 2 : 0);
}

} // namespace person_appearance_detail

using namespace person_appearance_detail;

void MATCHSETUP_setPeople(const MatchSetupPeople* people) {
    gPaPeople = people ? *people : kPaMatchPeople;
}

const MatchSetupPeople& MATCHSETUP_people() {
    return gPaPeople;
}

void MATCHSETUP_setManagerFaceSource(MatchSetupManagerFace source) {
    gPaManagerFace = source;
}

void MATCHSETUP_assignPersonRecords() {
    for (int i = 0; i < kWVPersonCount; ++i) {
        WVPlayer& r = gWVWorld.player[i];
        if (i < kOfficialsFirst) {
            // Record 15 becomes side 1, slot 4.
            r.iTeam = i / 11;
            r.nSlot = i % 11;
            const int onPitch = gPaPeople.playersOnPitch ? gPaPeople.playersOnPitch(r.iTeam) : 0;
            // With nine men on the pitch, slots 9 and 10 go off the field.
            r.bOnField = r.nSlot < onPitch ? 1 : 0;
        } else {
            r.iTeam = 2;
            r.nSlot = i - kOfficialsFirst;
            r.bOnField = 1;
        }
    }
    // Capped at 11, the number of records a side has.
    for (int side = 0; side < 2; ++side)
        gWVWorld.general.nPersonsInGroup[side] =
            std::min(11, gPaPeople.playersOnPitch ? gPaPeople.playersOnPitch(side) : 0);
}

// Compares what each record was last dressed as with what the line-up says now, so it presumes the
// records have been filled before. Records that still agree are left alone, which avoids needless
// model reloads.
int MATCHSETUP_startMatchPlayers(void (*changed)(int person)) {
    int count = 0;
    for (int i = 0; i < 2 * 11; ++i) {
        WVPlayer& r = gWVWorld.player[i];
        // Side and slot are written before the lookup because the entry is asked for by them;
        // records off the field get them too.
        r.iTeam = i / 11;
        r.nSlot = i % 11;
        MatchSetupPersonEntry e{};
        if (!r.bOnField || !gPaPeople.entry || !gPaPeople.entry(r.iTeam, r.nSlot, &e)) continue;
        if (e.playerId == r.nPlayerId && int(e.position == 0) == r.bGoalkeeper) continue;
        MATCHSETUP_fillPerson(&r);
        ++count;
        // Called after the fill, so the callback sees the new look.
        if (changed) changed(i);
    }
    return count;
}

// Needs iTeam and nSlot already set. The record is put on the field first, and fillTeamPlayer
// takes it off again when its slot is empty.
void MATCHSETUP_fillPerson(WVPlayer* r) {
    if (!r) return;
    r->bDrawn = 0;
    r->bOnField = 1;
    RM_requestPlayerReload();
    for (int32_t& t : r->kitTextures)
        t = 0;
    // Everyone who is not on side 0 gets 8, the officials included.
    r->iCrowdKit = r->iTeam == 0 ? 7 : 8;
    if (r->iTeam == 2)
        fillOfficial(r);
    else
        fillTeamPlayer(r);
    // With two shadow lights, entries 0 and 1 become true, 2 and 3 false.
    for (int i = 0; i < 4; ++i)
        r->bDrawShadow[i] = i < gWVWorld.lighting.nNumShadowLights;
}

// Clearing first keeps at most one collar flag set. A type outside 1 to 5 leaves none, though
// nCollarType still records it.
void MATCHSETUP_setCollar(WVPlayer* r, int type) {
    clearCollar(r);
    r->nCollarType = type;
    switch (type) {
    case 1: r->bRCollar = 1; break;
    case 2: r->bSCollar = 1; break;
    case 3: r->bVCollar = 1; break;
    case 4: r->bSRCollar = 1; break;
    case 5: r->bPCollar = 1; break;
    default: break;
    }
}

// Types 4 to 6 repeat the flags of 1 to 3: type 5 sets bSSocks like type 2, and only nSockType
// tells them apart. The slim flags are just cleared.
void MATCHSETUP_setSocks(WVPlayer* r, int type) {
    clearSocks(r);
    r->nSockType = type;
    if (type == 1 || type == 4) r->bLoSocks = 1;
    if (type == 2 || type == 5) r->bSSocks = 1;
    if (type == 3 || type == 6) r->bHiSocks = 1;
}

// Styles 2 and 3 swap the left short sleeve for the captain's one; the long sleeves stay off in
// every style.
void MATCHSETUP_setSleeves(WVPlayer* r, int style) {
    clearSleeves(r);
    if (style == 0 || style == 1) r->bSleeveShortLeft = r->bSleeveShortRight = 1;
    if (style == 2 || style == 3) r->bSleeveShortCaptain = r->bSleeveShortRight = 1;
}

// Type 0, an unused pair, and anything above 14 are ignored, so the null at index 0 is not written
// through. When two pairs name the same type, the later colour stays.
void MATCHSETUP_setAccessory(WVPlayer* r, int type, int colour) {
    WVAccessories& a = r->accessories;
    int32_t* const words[15] = {nullptr,
                                &a.nAccsHeadbandColourAndEnable,
                                &a.nAccsNecklaceColourAndEnable,
                                &a.nAccsGogglesColourAndEnable,
                                &a.nAccsAnklesockColourAndEnable,
                                &a.nAccsKneesockLColourAndEnable,
                                &a.nAccsKneesockRColourAndEnable,
                                &a.nAccsWristtapeLColourAndEnable,
                                &a.nAccsWristtapeRColourAndEnable,
                                &a.nAccsFingertapeLColourAndEnable,
                                &a.nAccsFingertapeRColourAndEnable,
                                &a.nAccsEarringLColourAndEnable,
                                &a.nAccsEarringRColourAndEnable,
                                &a.nAccsBraceletLColourAndEnable,
                                &a.nAccsBraceletRColourAndEnable};
    if (type >= 1 && type <= 14) *words[type] = colour;
}

void MATCHSETUP_setPlacements(WVPlayer* r) {
    // A kit index out of range falls back on kit 0 instead of reading outside the array.
    const int index = r->nKitIndex >= 0 && r->nKitIndex < WV_KIT_COUNT ? r->nKitIndex : 0;
    const WVKit& kit = gWVWorld.kit[index];
    r->bNumberFront = kit.nNumberPlacementFront;
    r->bNumberBack = kit.nNumberPlacementBack;
    r->bShortsNumberLeft = kit.nShortsNumberPlacement == 1;
    r->bShortsNumberRight = kit.nShortsNumberPlacement == 2;
    r->bNameTop = kit.nNamePlacement == 1;
    r->bNameBottom = kit.nNamePlacement == 2;
    if (paSetting("FONTS_DEBUG_PLACEMENT") == 1)
        r->bNumberFront = r->bNumberBack = r->bShortsNumberLeft = r->bShortsNumberRight =
            r->bNameTop = r->bNameBottom = 1;
}

// Height is measured from 178 cm, weight from what that height calls for at the same proportion.
// With the default factors, 188 cm and 90 kg give v = 10 * 0.0064 = 0.064, so vertical 1.064; the
// expected weight is 76 kg, s = 14 * 0.001 = 0.014, so horizontal 1.078.
void PLAYERSCALE_computeBodyScale(WVPlayer* r) {
    int h = r->nHeightCm, w = r->nWeightKg;
    if (paSetting("PLAYER_SCALE_USE_EXTREMES") == 1) {
        const bool odd = r->nSlot % 2 != 0;
        h = odd ? 240 : 140;
        w = odd ? 150 : 40;
    }
    const float vPerCm = paSettingOr("PLAYERSCALE_VSCALE_PER_CM", 0.0064f);
    const float maxV = paSettingOr("PLAYERSCALE_MAX_VSCALE", 0.1f);
    const float hPerKg = paSettingOr("PLAYERSCALE_HSCALE_PER_KG", 0.001f);
    const float maxH = paSettingOr("PLAYERSCALE_MAX_HSCALE", 0.06f);
    // The range is lopsided: the floor of -0.02 is reached at 4 cm below 178, the default ceiling
    // of 0.1 at 16 cm above. The ceiling setting must not be below the floor, as std::clamp
    // requires.
    const float v = std::clamp(float(h - 178) * vPerCm, -0.02f, maxV);
    r->fVerticalScale = 1.0f + v;
    const int expected = int(float(h) * 0.0056179776f * 72.0f);
    const float s = std::clamp(float(w - expected) * hPerKg, -maxH, maxH);
    r->fHorizontalScale = r->fVerticalScale + s;
    // Applied after the horizontal scale is worked out, so the width still follows the real
    // height.
    if (paExists("PLAYER_VERTICAL_SCALE_OVERRIDE"))
        r->fVerticalScale = paSettings().GetFloat("PLAYER_VERTICAL_SCALE_OVERRIDE");
}

namespace person_appearance_detail {
// Face textures of a part and face variant: until the face textures are built each part has one.
int faceTextureCount(int, int) {
    // With one texture per part each remainder is 0, so randomFace gives every morphChoice 0 and
    // hair texture 1.
    return 1;
}
// Draws a face into the record. Officials differ from players in head type, in wearing glasses,
// and in having wider ranges for faceChoice and hair colour. The caller sets nNumHeadMorphWeights
// beforehand; at 0 no weight is drawn.
void randomFace(WVPlayer* r, float multiplier, bool official) {
    WVHeadMorphInfo& m = r->headMorphInfo;
    r->nFaceVariant = std::rand() % 4;
    r->nHairColourID = r->nFacialHairStyleID = r->nHairTextureID = 1;
    r->nHeadTypeID = official ? -1 : kPortraHead;
    r->nHairTypeHiDetID = 0;
    for (int32_t& g : r->bAccsGlassesEnable)
        g = 0;
    r->nAccsGlassesColour = 0;
    if (official) {
        r->bAccsGlassesEnable[std::rand() % 5] = 1;
        r->nAccsGlassesColour = std::rand() % 5;
    }
    const int weights = std::clamp(m.nNumHeadMorphWeights, 0, kWVHeadMorphWeights);
    // A draw of 37 with multiplier 2 gives a weight of 0.74; with multiplier 1 weights run from 0
    // to 0.99.
    for (int i = 0; i < weights; ++i)
        m.aHeadMorphWeights[i] = float(std::rand() % 100) * multiplier * 0.01f;
    for (int i = 0; i < 9; ++i)
        r->morphChoice[i] = std::rand() % faceTextureCount(i, r->nFaceVariant);
    for (int32_t& f : r->faceChoice)
        f = std::rand() % (official ? 6 : 4);
    r->nHairTextureID = std::rand() % faceTextureCount(9, r->nFaceVariant) + 1;
    r->nHairColourID = official ? std::rand() % 6 + 1 : std::rand() % 4 + 1;
    // Variants 0, 1, 2 and 3 give tones 1, 2, 1 and 1.
    m.skinToneMod = ((r->nFaceVariant % 3) & 1) + 1;
    // Tone and texture count from 1, the array from 0: tone 2 with texture 1 sets [1][0].
    if (r->nHairTextureID >= 1 && r->nHairTextureID <= 15)
        m.bEnableHairGeo[m.skinToneMod - 1][r->nHairTextureID - 1] = 1;
}
} // namespace person_appearance_detail

void MATCHSETUP_randomPortraFace(WVPlayer* r, float multiplier) {
    randomFace(r, multiplier, false);
}

void MATCHSETUP_randomOfficialFace(WVPlayer* r, float multiplier) {
    randomFace(r, multiplier, true);
}

// Searches the records, not the sheet, so it finds a man only once his record has been filled. The
// result is an index into gWVWorld.player.
int MATCHSETUP_findPersonByPlayerId(int side, int playerId) {
    if (side < 0 || side > 1) return -1;
    for (int slot = 0; slot < 11; ++slot)
        if (gWVWorld.player[side * 11 + slot].nPlayerId == playerId) return side * 11 + slot;
    return -1;
}

// Builds a matrix for row vectors that flattens a model standing at position onto the plane y = 0,
// sliding each point sideways by its height. By day the light entry is used as a direction: (1, 2,
// 0) gives sx = -0.5, so a point 2 up lands 1 lower in x. At night it is a place, and the slope is
// taken from there to position.
void MATCHSETUP_buildShadowMatrixAt(int light, const float position[3], Matrix44* M) {
    const int i = std::clamp(light, 0, 3);
    const float* L = gWVWorld.lighting.shadowLight[i];
    const float px = position[0], py = position[1], pz = position[2];
    float sx = 0.0f, sz = 0.0f;
    if (gWVWorld.general.bNightLighting == 1) {
        const float dy = L[1] - py;
        // A light level with the person has no slope to the ground; the shadow then falls straight
        // down, as it does for a day light without height.
        if (dy != 0.0f) {
            sx = -(L[0] - px) / dy;
            sz = -(L[2] - pz) / dy;
        }
    } else if (L[1] != 0.0f) {
        sx = -L[0] / L[1];
        sz = -L[2] / L[1];
    }
    // The last row adds sx * py and sz * py because model points are relative to position, while
    // the slide depends on height above the ground.
    const float rows[4][4] = {
        {1, 0, 0, 0}, {sx, 0, sz, 0}, {0, 0, 1, 0}, {px + sx * py, 0, pz + sz * py, 1}};
    std::memcpy(M->m, rows, sizeof rows);
}

void MATCHSETUP_buildShadowMatrix(int light, const WVPlayer* r, Matrix44* M) {
    const float position[3] = {r->position.x, r->position.y, r->position.z};
    MATCHSETUP_buildShadowMatrixAt(light, position, M);
}

uint32_t MATCHSETUP_getRadarColour(int index) {
    return index >= 0 && index < 12 ? kRadarColours[index] : 0xFF000000u;
}

int MATCHSETUP_getControllerColourIndex(int controller) {
    return controller >= 0 && controller < 8 ? kControllerColours[controller] : 0;
}

// Repeats the side and slot step of MATCHSETUP_assignPersonRecords for the team records, leaving
// bOnField and the officials as they are.
void MATCHSETUP_resetTeamSlots() {
    for (int i = 0; i < kOfficialsFirst; ++i) {
        gWVWorld.player[i].iTeam = i / 11;
        gWVWorld.player[i].nSlot = i % 11;
        HUD_refreshNameLabel(i);
    }
}
