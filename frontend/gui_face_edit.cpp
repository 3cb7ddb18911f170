/*
 * Converts the face editor's values to an appearance code and back, and applies faces to the
 * person in the player viewer. The code's fields are the slider values followed by one value per
 * face part. Edits write straight into the viewer's person and then ask for a face update or a
 * texture reload; while the viewer is not loaded, GuiViewDNAString writes to its saved person and
 * requests a restore instead. The viewer's manager state decides which body look goes with a face,
 * and the number of choices depends on the skin tone worked out from the race.
 */
#include "frontend/gui_face_edit.h"

#include "career/manager_profile.h"
#include "frontend/gui_player_viewer.h"
#include "frontend/native_table.h"
#include "gamedb/created_players.h"
#include "gamedb/db_database.h"
#include "gamedb/db_engine.h"
#include "gamedb/game_database.h"
#include "gamedb/query.h"
#include "gamedb/record_helpers.h"
#include "platform/error.h"
#include "scene/people/dna_code.h"
#include "scene/people/face_dna.h"
#include "scene/people/fe_player_viewer.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"

namespace gui_face_edit_detail {

// Entry p names decoded value kDnaSliders + p, so the order must follow the part indices. The
// spellings are the field names in the result, so changing one changes what its reader has to ask
// for.
constexpr const char* kFacePartNames[FACEPART_COUNT] = {
    "base", "brow",       "browColour", "cheeks",       "ears",    "eyes",  "mouth", "nose",
    "hair", "hairColour", "facialHair", "facialColour", "forhead", "teeth", "race",  "skin"};
// The feature index of the hair rows in the piece-count table, used when FACE_featureSlot gives
// hair no slot.
constexpr int kHairFeature = 9;

// The choices of a feature for a skin tone; -1 when the count is negative or not listed.
int pieceCount(int feature, int tone, bool manager) {
    REDUX::Database* meta = GAMEDB_getMetaDatabase();
    DB::Interface* db = meta ? meta->getInterface() : nullptr;
    if (!db) return -1;
    DB::Query q = db->table("facialpiecescount");
    q.where(DB::And(DB::FieldEquals("featureindex", feature), DB::FieldEquals("skintone", tone)));
    DB::ResultSet* rs = q.execute();
    int n = -1;
    if (rs && rs->count() > 0) n = rs->row(0).getInt(manager ? "managercount" : "playercount");
    // The count has been copied out by now; the row came from this result set and is not touched
    // after the release.
    if (rs) rs->release();
    q.release();
    return n < 0 ? -1 : n;
}

// The colour parts are tested first, so their fixed count holds whatever slot they have. A failed
// lookup reaches the result as -1, which a reader can tell from a real count of 0.
void faceCounts(GuiResultHandle& result, int race, bool manager) {
    const int tone = FACE_skinTone(FACE_raceCode(race));
    for (int part = 0; part < FACEPART_COUNT; ++part) {
        int n;
        const int slot = FACE_featureSlot(part);
        if (part == FACEPART_BROW_COLOUR || part == FACEPART_HAIR_COLOUR ||
            part == FACEPART_FACIAL_COLOUR)
            n = manager ? 6 : 4;
        else if (slot >= 0)
            n = pieceCount(slot, tone, manager);
        else if (part == FACEPART_HAIR)
            n = pieceCount(kHairFeature, tone, manager);
        else if (part == FACEPART_SKIN)
            n = 16;
        else
            n = 1;
        result.Field("number", part).SetInt(n);
    }
}

// The manager's look comes from the story and not from the code, so callers apply it after the
// code's face.
void managerLook(WVPlayer* r) {
    int profile[4];
    STORY_getManagerLook(profile);
    FACE_applyManagerLook(r, profile);
}

} // namespace gui_face_edit_detail

using namespace gui_face_edit_detail;

SYSTEM::STRING GuiGetDNAString(const GuiCommaList& values) {
    // The code holds every one of the fields: a list with more or fewer would make the code of
    // another face (the missing ones read as 0), so it gets no code.
    if (values.count() != kDnaFields) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "GUI - GuiGetDNAString: %d values where the appearance code takes %d; no "
                      "code is made\n",
                      values.count(), kDnaFields);
        return SYSTEM::STRING();
    }
    uint8_t v[kDnaFields];
    // Out-of-range items wrap instead of being refused: 256 is stored as 0 and -1 as 255.
    for (int i = 0; i < kDnaFields; ++i)
        v[i] = uint8_t(values.intItem(i) & 0xFF);
    char text[kDnaTextSize];
    DNA_encode(v, text);
    return SYSTEM::STRING(text);
}

void GuiSetDNAString(GuiResultHandle& result, SYSTEM::STRING dna) {
    uint8_t v[kDnaFields];
    DNA_decode(dna.c_str(), v);
    for (int s = 0; s < kDnaSliders; ++s)
        result.Field("aSliders", s).SetInt(v[s]);
    for (int p = 0; p < FACEPART_COUNT; ++p)
        result.Field(kFacePartNames[p]).SetInt(v[kDnaSliders + p]);
}

void GuiViewDNAString(SYSTEM::STRING dna, int playerId) {
    const bool manager = GUIPLAYERVIEWER_isManager();
    if (FEPLAYER_isLoaded()) {
        WVPlayer* r = GUIPLAYERVIEWER_currentPerson();
        FACE_applyDnaString(dna.c_str(), r);
        if (manager) {
            managerLook(r);
        } else {
            CreatedPlayerRecord p{};
            p.playerId = playerId;
            // A player without his rows keeps the body he has; the face is still shown.
            if (CREATEDPLAYER_load(&p)) {
                // The scale function is handed only the person, so the loaded height and weight
                // must be in the record before the call.
                r->nHeightCm = p.height;
                r->nWeightKg = p.weight;
                PLAYERSCALE_computeBodyScale(r);
                // The team is passed by pointer and may come back changed, so it is handed back to
                // the viewer after the call.
                int team = GUIPLAYERVIEWER_team();
                FACE_applyPlayerLook(playerId, r, gWVWorld.kit, &team);
                GUIPLAYERVIEWER_setTeam(team);
            }
        }
        FACE_refresh(r);
        return;
    }
    // Here the player's height and weight are not loaded and the face is not refreshed; the saved
    // person gets the face and look, and the restore request does the rest.
    WVPlayer* saved = FEPLAYER_getSavedPlayer();
    FACE_applyDnaString(dna.c_str(), saved);
    if (manager)
        managerLook(saved);
    else
        FACE_applyPlayerLook(playerId, saved, FEPLAYER_getSavedKits());
    FEPLAYER_requestRestore();
}

void GuiSetFaceParam(int downIndex, int downWeight, int upIndex, int upWeight) {
    WVPlayer* r = GUIPLAYERVIEWER_currentPerson();
    // The up index alone marks the age slider, and downIndex is then ignored. Both halves become
    // one age choice, which needs a face update that the plain morph weights do not ask for.
    if (upIndex == kFaceAgeUp) {
        r->morphChoice[5] = FACE_ageFromHalves(downWeight, upWeight);
        FEPLAYER_updatePlayerFace(r, GUIPLAYERVIEWER_isManager() ? 1 : 0);
    } else {
        // The morph weights hold the half-weights below the last slider's; other indices are
        // not the screens' and write nothing.
        float* w = r->headMorphInfo.aHeadMorphWeights;
        // Each index is checked by itself, so one valid half is written even when the other lies
        // outside the weights.
        if (downIndex >= 0 && downIndex < kWVHeadMorphWeights) w[downIndex] = float(downWeight);
        if (upIndex >= 0 && upIndex < kWVHeadMorphWeights) w[upIndex] = float(upWeight);
    }
    FEPLAYER_reloadPlayerTextures();
}

void GuiSetPortraBulk(const GuiCommaList& weights, const GuiCommaList& parts) {
    int halves[kFaceHalfWeights];
    for (int i = 0; i < kFaceHalfWeights; ++i)
        halves[i] = weights.intItem(i);
    int values[FACEPART_COUNT];
    for (int p = 0; p < FACEPART_COUNT; ++p)
        values[p] = parts.intItem(p);
    // The second argument is the index of the last weight item, so an empty list passes -1.
    FACE_applyLook(halves, weights.count() - 1, values, GUIPLAYERVIEWER_currentPerson());
}

void GuiSetFaceTexture(int part, int value) {
    WVPlayer* r = GUIPLAYERVIEWER_currentPerson();
    FACE_setPart(part, value, r);
    FEPLAYER_updatePlayerFace(r, GUIPLAYERVIEWER_isManager() ? 1 : 0);
    if (part == FACEPART_HAIR || part == FACEPART_HAIR_COLOUR) FEPLAYER_reloadPlayerTextures();
}

void GuiGetNumFaceTextures(GuiResultHandle& result, int race) {
    faceCounts(result, race, false);
}

void GuiGetNumManagerFaceTextures(GuiResultHandle& result, int race) {
    faceCounts(result, race, true);
}

void GuiGetHairStylesToExcludeForManager(GuiResultHandle& result, int race) {
    result.Field("hairStylesToExclude", 0).SetInt(4);
    // The second excluded style follows the skin tone, so races that share a tone get the same
    // pair.
    result.Field("hairStylesToExclude", 1).SetInt(FACE_skinTone(FACE_raceCode(race)) == 2 ? 8 : 9);
}
