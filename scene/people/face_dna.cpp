/*
 * Turns sliders and face parts, or a packed appearance code, into the fields of a person record,
 * and dresses stored players and the manager. A code is decoded, its sliders are split into
 * half-weights, and FACE_setLook writes the weights, the age slot and then the parts.
 * FACE_applyLook and FACE_applyDnaString also refresh the shown face. The player and manager looks
 * cover kit, body and accessories, leave the face fields alone and do not refresh.
 */
#include "scene/people/face_dna.h"

#include "gamedb/created_players.h"
#include "scene/people/dna_code.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/people/hair_styles.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/settings_database.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace face_dna_detail {

// The down and up half-weights of each slider.
constexpr uint8_t kSliderHalves[kDnaSliders][2] = {
    {11, 10}, {20, 18}, {19, 21}, {13, 16}, {12, 14}, {15, 17}, {30, 31}, {2, 8},   {0, 1},
    {5, 3},   {7, 6},   {4, 9},   {22, 28}, {26, 23}, {27, 25}, {24, 29}, {37, 44}, {32, 38},
    {39, 45}, {40, 41}, {33, 36}, {43, 42}, {35, 34}, {47, 46}, {53, 57}, {49, 50}, {59, 60},
    {52, 48}, {61, 63}, {55, 56}, {62, 64}, {58, 54}, {51, 65}};

// Slots 0 to 8 are morph choices, 9 and 10 the two colours. No part leads to slot 5, which holds
// the age.
constexpr int kFeatureSlots[FACEPART_COUNT] = {-1, 6,  10, 1, 4, 8,  0,  2,
                                               -1, -1, 7,  9, 3, -1, -1, -1};
constexpr int kAgeSlot = 5;
constexpr int kManagerKitEntry = WV_KIT_MANAGER;
constexpr int kManagerClothing = 20;

int32_t* featureSlot(WVPlayer* r, int slot) {
    return slot < 9 ? &r->morphChoice[slot] : &r->faceChoice[slot - 9];
}

// Exactly one hair flag: the style's, for the record's skin tone; none when the style or tone is
// one the models do not have.
void placeHairFlag(WVPlayer* r, int style) {
    WVHeadMorphInfo& m = r->headMorphInfo;
    for (auto& tone : m.bEnableHairGeo)
        std::fill(std::begin(tone), std::end(tone), 0);
    if (m.skinToneMod >= 1 && m.skinToneMod <= 2 && style >= 0 && style < kHairStyleCount)
        m.bEnableHairGeo[m.skinToneMod - 1][style] = 1;
}

void clearAccessories(WVPlayer* r) {
    r->accessories = WVAccessories{};
    std::fill(std::begin(r->bAccsGlassesEnable), std::end(r->bAccsGlassesEnable), 0);
    r->nAccsGlassesColour = 0;
}

} // namespace face_dna_detail

using namespace face_dna_detail;

int FACE_featureSlot(int part) {
    return part >= 0 && part < FACEPART_COUNT ? kFeatureSlots[part] : -1;
}

int FACE_raceCode(int race) {
    constexpr int kCodes[4] = {1, 3, 0, 2};
    return race >= 0 && race < 4 ? kCodes[race] : -1;
}

// Only a remainder of 1 gives tone 2: race 0 has code 1 and gets tone 2, while races 1 to 3 have
// codes 3, 0 and 2 and get tone 1.
int FACE_skinTone(int raceCode) {
    return (((raceCode % 3) + 3) % 3) % 2 == 1 ? 2 : 1;
}

int FACE_ageFromHalves(int down, int up) {
    if (down > 0) return 7 - down;
    if (up > 0) return 7 + up;
    return 7;
}

void FACE_setPart(int part, int value, WVPlayer* r) {
    if (!r) return;
    if (const int slot = FACE_featureSlot(part); slot >= 0) {
        *featureSlot(r, slot) = value;
        return;
    }
    switch (part) {
    case FACEPART_HAIR:
        // Texture ids count from 1 and styles from 0; the race case takes the 1 off again.
        r->nHairTextureID = value + 1;
        placeHairFlag(r, value);
        break;
    case FACEPART_HAIR_COLOUR:
        r->nHairColourID = value + 1;
        break;
    case FACEPART_RACE:
        r->nFaceVariant = FACE_raceCode(value);
        r->headMorphInfo.skinToneMod = FACE_skinTone(r->nFaceVariant);
        // The tone just written selects the row of flags, so the hair already chosen must be
        // flagged again under it.
        placeHairFlag(r, r->nHairTextureID - 1);
        break;
    case FACEPART_SKIN:
        r->nSkinShade = value;
        break;
    default:
        break;
    }
}

void FACE_refresh(WVPlayer* r) {
    if (!r) return;
    FEPLAYER_updatePlayerFace(r, r == &gWVWorld.player[1] ? 1 : 0);
    FEPLAYER_reloadPlayerTextures();
}

void FACE_setLook(const int halves[kFaceHalfWeights], int weights, const int parts[FACEPART_COUNT],
                  WVPlayer* r) {
    if (!r) return;
    // Weight 51 is the age slider's low half, not a morph. The age pair is read separately below,
    // so halves needs all 66 entries even when weights is small.
    for (int i = 0; i < std::min(weights, kWVHeadMorphWeights); ++i)
        if (i != kFaceAgeDown) r->headMorphInfo.aHeadMorphWeights[i] = float(halves[i]);
    r->morphChoice[kAgeSlot] = FACE_ageFromHalves(halves[kFaceAgeDown], halves[kFaceAgeUp]);
    r->headMorphInfo.skinToneMod = 1;
    r->nHairTextureID = 1;
    // Hair (8) comes before race (14): its flag is first placed for tone 1, then moved to the
    // race's tone.
    for (int p = 0; p < FACEPART_COUNT; ++p)
        FACE_setPart(p, parts[p], r);
}

void FACE_applyLook(const int halves[kFaceHalfWeights], int weights,
                    const int parts[FACEPART_COUNT], WVPlayer* r) {
    FACE_setLook(halves, weights, parts, r);
    FACE_refresh(r);
}

void FACE_setDnaLook(const char* dna, WVPlayer* r) {
    uint8_t v[kDnaFields];
    DNA_decode(dna, v);
    int halves[kFaceHalfWeights] = {};
    for (int s = 0; s < kDnaSliders; ++s) {
        // A slider at 3 gives down 4 and up 0, one at 10 gives down 0 and up 3. No index appears
        // twice in the pairs, so sliders never overwrite each other. For the last slider the age
        // comes out as the slider's own value: 7 - 4 = 3.
        halves[kSliderHalves[s][0]] = v[s] < 7 ? 7 - v[s] : 0;
        halves[kSliderHalves[s][1]] = v[s] > 7 ? v[s] - 7 : 0;
    }
    int parts[FACEPART_COUNT];
    // Relies on the FacePart order matching the code's fields after the sliders.
    for (int p = 0; p < FACEPART_COUNT; ++p)
        parts[p] = v[kDnaSliders + p];
    FACE_setLook(halves, kWVHeadMorphWeights, parts, r);
}

void FACE_applyDnaString(const char* dna, WVPlayer* r) {
    FACE_setDnaLook(dna, r);
    FACE_refresh(r);
}

bool FACE_applyPlayerLook(int playerId, WVPlayer* r, WVKit* kits, int* team) {
    if (!r) return false;
    CreatedPlayerRecord p{};
    p.playerId = playerId;
    // Loaded before the record is touched, so a failure leaves it as it was.
    if (!CREATEDPLAYER_load(&p)) return false;
    clearAccessories(r);
    // Position 0 is the goalkeeper, who gets gloves, kit index 1 and rendering kit 2; the others
    // get 0 for all of these.
    const int g = p.preferredPosition == 0 ? 1 : 0;
    r->bGlovesEnabled = r->bGoalkeeper = r->nKitIndex = g;
    r->iRenderingKit = 2 * g;
    r->iCleatID = p.shoeColour;
    if (team) *team = p.teamId;
    FEPLAYER_selectTeamKit(g != 0, p.teamId, kits);
    for (int a = 0; a < CREATEDPLAYER_ACCESSORIES; ++a)
        MATCHSETUP_setAccessory(r, p.accessoryId[a], p.accessoryColour[a]);
    if (kits && r->nKitIndex >= 0 && r->nKitIndex < WV_KIT_COUNT)
        MATCHSETUP_setCollar(r, kits[r->nKitIndex].nCollarType);
    MATCHSETUP_setSocks(r, p.legTypeId);
    MATCHSETUP_setSleeves(r, p.sleeveLength);
    std::snprintf(r->szJerseyName, sizeof r->szJerseyName, "%s", p.surname.c_str());
    r->nJerseyNumber = p.jerseyNumber;
    return true;
}

void FACE_applyManagerLook(WVPlayer* r, const int profile[4]) {
    if (!r || !profile) return;
    clearAccessories(r);
    if (profile[0] >= 0 && profile[0] < 5) r->bAccsGlassesEnable[profile[0]] = 1;
    r->nAccsGlassesColour = profile[1];
    // This entry belongs to the shared world, so the change reaches beyond the record passed in.
    WVKit& entry = gWVWorld.kit[kManagerKitEntry];
    entry.nRenderKit = MATCHSETUP_findKit(&entry, nullptr, profile[3], kManagerClothing);
    const SettingsDatabase& settings = SettingsDatabase::Instance();
    // The MANAGER_BODY setting, when present, wins over the profile's body; body 2 gives rendering
    // kit 22.
    r->iRenderingKit =
        kManagerClothing +
        (settings.Exists("MANAGER_BODY") ? settings.GetInt("MANAGER_BODY") : profile[2]);
    r->nKitIndex = kManagerKitEntry;
}
