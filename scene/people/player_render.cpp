#include "scene/people/player_render.h"

#include "image/shape.h"
#include "match/event_bus.h"
#include "platform/error.h"
#include "port/font/font.h"
#include "scene/core/rm_config.h"
#include "scene/overlay/overlay_layers.h"
#include "scene/people/bone_parts.h"
#include "scene/people/face_textures.h"
#include "scene/people/hair_styles.h"
#include "scene/people/kit_colours.h"
#include "scene/people/player_numbers.h"
#include "scene/people/player_overlay.h"
#include "scene/people/shadow_settings.h"
#include "scene/sgr/sgr.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/stadium/light_man.h"
#include "scene/stadium/stadium_hooks.h"
#include "scene/system/pres_fonts.h"
#include "scene/system/texture_pages.h"
#include "scene/world/match_setup.h"
#include "scene/world/person_appearance.h"
#include "scene/world/world_view.h"
#include "system/data_paths.h"
#include "system/game_random.h"
#include "system/settings_database.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace player_render_detail {

constexpr int kBodyGroup = 0, kHeadGroup = 1;
constexpr int kFullBones = 51, kOpenPlayBones = 26;
constexpr float kNearBallPixelsPerWidth = 0.0015625f * 250.0f;
constexpr float kMarginFraction = 0.1f;
constexpr float kFastSpeed = 4.0f;
constexpr float kOfficialSpeed = 5.0f;
constexpr int kEventLodScaleUp = 175, kEventLodScaleBack = 92;
constexpr float kRaisedLodScale = 3.0f;
constexpr uint32_t kBlankPageId = 0x626C6E6Bu; // 'blnk'
constexpr uint32_t kKitPageId = 0x6B697463u;   // 'kitc'
constexpr uint32_t kUniqPageId = 0x756E6971u;  // 'uniq'
constexpr int kNameColour = 4; // the kit's colour ids: three shirt colours, number, name, ...
// The six name and number slots of a model.
constexpr uint32_t kNameNumberSlots[6] = {kOverlayNameTop,     kOverlayNameBottom,
                                          kOverlayBackNumber,  kOverlayFrontNumber,
                                          kOverlayShortsRight, kOverlayShortsLeft};
// The eight dirt slots of a player model, in kit word order.
constexpr uint32_t kDirtSlots[8] = {0x646C6273u, 0x646C666Au, 0x646C666Bu, 0x6472626Bu,
                                    0x64726273u, 0x6472666Au, 0x6472666Bu, 0x64726673u};

struct State {
    SGRObject* models[kWVPersonCount];
    TexturePage* blankPages[kWVPersonCount];
    TexturePage* uniqPages[kWVPersonCount];
    TexturePage* namePage;
    int bodyLod[kWVPersonCount][4];
    int headLod[kWVPersonCount][3];
    float screenPos[kWVPersonCount][2];
    float halfWidth, halfHeight;
    PlayerPoseCounters counters;
    float savedLodScale;
    TexturePage* kitPages[WV_KIT_COUNT];
    TexturePage* dressedWith[kWVPersonCount];
    int dressedParts[kWVPersonCount];
    // The cards each person's model shows (bits: red left, red right, yellow left, yellow right;
    // -1 before the first frame), and the parts it was shown on.
    int cardsShown[kWVPersonCount];
    int cardParts[kWVPersonCount];
    // The hair style each person's model shows (-1 before the first frame), and on how many parts.
    int hairShown[kWVPersonCount];
    int hairParts[kWVPersonCount];
    uint32_t kitPageColours[WV_KIT_COUNT][3];
    bool lodBound;
};

// Model lighting kept per person and view: a block is used for one frame more before it is
// worked out again, and every view's blocks go stale when the camera changes scheme or event.
constexpr int kLightViews = 4, kLightBlockFloats = 40;
struct LightEntry {
    const WVPlayer* record;
    float block[kLightViews][kLightBlockFloats];
    bool fresh[kLightViews];
};
struct LightCache {
    LightEntry entries[kWVPersonCount];
    int count;
    int scheme, lastEvent;
};
LightCache gPeopleLights{};

// The kit dirt draws its numbers from a stream of its own, started from the simulation's at
// match enter: a match that is drawn and one that is not (a headless peer, a check run) must
// take the same numbers from the simulation's generator.
GameRandomState gDirtRandom{};
class DirtRandomScope {
  public:
    DirtRandomScope() : simulation_(*GAMERAND_state()) { *GAMERAND_state() = gDirtRandom; }
    ~DirtRandomScope() {
        gDirtRandom = *GAMERAND_state();
        *GAMERAND_state() = simulation_;
    }
    DirtRandomScope(const DirtRandomScope&) = delete;
    DirtRandomScope& operator=(const DirtRandomScope&) = delete;

  private:
    GameRandomState simulation_;
};

constexpr int kDirtEvents68[] = {84, 28, 134, 78, 124};
constexpr int kDirtEventFlagged = 120;

// The payloads carry the player as side x 11 + slot in their first word (-1 none); event 120
// names nobody when its flag word (byte 32) is set.
void onDirtEvent(int id, const void* payload) {
    int32_t words[9] = {-1, 0, 0, 0, 0, 0, 0, 0, 0};
    if (payload) std::memcpy(words, payload, sizeof words);
    const int person = id == kDirtEventFlagged && words[8] != 0 ? -1 : words[0];
    RMPLAYER_dirtEvent(id, person);
}

State gPeople{};
PlayerRenderHooks gPeopleHooks{};

bool hookSays(bool (*hook)()) {
    return hook && hook();
}

int indexOf(const WVPlayer* record) {
    if (!record) return -1;
    const ptrdiff_t i = record - gWVWorld.player;
    return i >= 0 && i < kWVPersonCount ? int(i) : -1;
}

void clearTables() {
    for (int i = 0; i < kWVPersonCount; ++i) {
        gPeople.models[i] = nullptr;
        gPeople.blankPages[i] = nullptr;
        if (gPeople.uniqPages[i]) SGSM_releaseTexturePage(gPeople.uniqPages[i]);
        gPeople.uniqPages[i] = nullptr;
        for (int& l : gPeople.bodyLod[i])
            l = -1;
        for (int& l : gPeople.headLod[i])
            l = -1;
        gPeople.screenPos[i][0] = gPeople.screenPos[i][1] = 0.0f;
        gPeople.dressedWith[i] = nullptr;
        gPeople.dressedParts[i] = 0;
        gPeople.cardsShown[i] = -1;
        gPeople.cardParts[i] = 0;
        gPeople.hairShown[i] = -1;
        gPeople.hairParts[i] = 0;
    }
    if (gPeople.namePage) SGSM_releaseTexturePage(gPeople.namePage);
    gPeople.namePage = nullptr;
    gPeopleLights.count = 0;
    gPeopleLights.scheme = gPeopleLights.lastEvent = 0;
    for (int k = 0; k < WV_KIT_COUNT; ++k) {
        gPeople.kitPages[k] = nullptr;
        std::memset(gPeople.kitPageColours[k], 0, sizeof gPeople.kitPageColours[k]);
    }
}

bool projectToScreen(const Vector3& p, float out[2]) {
    if (RMPLAYER_projectPoint(p.x, p.y, p.z, out)) return true;
    out[0] = out[1] = -1.0e6f;
    return false;
}

void onLodScaleEvent(int eventId, const void*) {
    if (eventId == kEventLodScaleUp) {
        // A scale already raised is not saved, so the earlier value comes back.
        if (SGR_getLodScale() != kRaisedLodScale) gPeople.savedLodScale = SGR_getLodScale();
        SGR_setLodScale(kRaisedLodScale);
    } else if (eventId == kEventLodScaleBack) {
        SGR_setLodScale(gPeople.savedLodScale);
    }
}

void bindLodKeys() {
    WVAllPlayers& a = gWVWorld.allplayers;
    const struct {
        const char* key;
        float* field;
    } keys[] = {
        {"RMCONFIG_DATA/PLAYER_LOD_HIGH_NEAR", &a.high.fNear},
        {"RMCONFIG_DATA/PLAYER_LOD_HIGH_FAR", &a.high.fFar},
        {"RMCONFIG_DATA/PLAYER_LOD_MED_NEAR", &a.medium.fNear},
        {"RMCONFIG_DATA/PLAYER_LOD_MED_FAR", &a.medium.fFar},
        {"RMCONFIG_DATA/PLAYER_LOD_LOW_NEAR", &a.low.fNear},
        {"RMCONFIG_DATA/PLAYER_LOD_LOW_FAR", &a.low.fFar},
        {"RMCONFIG_DATA/PLAYER_LOD_SLOW_NEAR", &a.superLow.fNear},
        {"RMCONFIG_DATA/PLAYER_LOD_SLOW_FAR", &a.superLow.fFar},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_NEAR", &a.headHigh.fNear},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_HIGH_FAR", &a.headHigh.fFar},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_NEAR", &a.headMedium.fNear},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_MED_FAR", &a.headMedium.fFar},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_NEAR", &a.headLow.fNear},
        {"RMCONFIG_DATA/PLAYERHEAD_LOD_LOW_FAR", &a.headLow.fFar},
        {"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_NEAR", &a.shadowHigh.fNear},
        {"RMCONFIG_DATA/PLAYERSHADOW_LOD_HIGH_FAR", &a.shadowHigh.fFar},
        {"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_NEAR", &a.shadowLow.fNear},
        {"RMCONFIG_DATA/PLAYERSHADOW_LOD_LOW_FAR", &a.shadowLow.fFar},
    };
    SettingsDatabase& db = SettingsDatabase::Instance();
    for (const auto& k : keys)
        db.BindFloat(k.key, k.field);
}

// The kit texture of kit k, made once per match and remade when the kit's colours change.
TexturePage* kitPage(int k) {
    if (k < 0 || k >= WV_KIT_COUNT) return nullptr;
    const PeopleKitColours c = PEOPLE_worldKitColours(k);
    const uint32_t want[3] = {c.shirt, c.shorts, c.socks};
    TexturePage*& page = gPeople.kitPages[k];
    if (!page) page = SGSM_createFontPage(nullptr, 4, 4, 0xFFFFFFu, SHAPE_8888, 0, 0x706C7220u);
    if (!page || !page->shape) return nullptr;
    if (std::memcmp(want, gPeople.kitPageColours[k], sizeof want) != 0) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                SHAPE_setPixel(page->shape, x, y, 0, y < 3 ? want[y] : 0xFFFFFFFFu);
        std::memcpy(gPeople.kitPageColours[k], want, sizeof want);
        page->pageId = kKitPageId;
        if (page->texture) SGSM_detachAllTextures(), SGSM_rebindAllTextures();
    }
    return page;
}

bool modelNameWantsFullSkeleton(const char* name) {
    for (const char* n :
         {"Player____model60", "Player__HiBody4", "Manager____model", "PlayerFE", "ManagerFE"})
        if (name && std::strstr(name, n)) return true;
    return false;
}

bool poseFrom(int i, WVPlayer& r, bool full) {
    if (!gPeopleHooks.poseCharacter) return false;
    const int bones = full ? kFullBones : kOpenPlayBones;
    // Bones the source does not fill stay at the identity.
    float matrices[kFullBones * 12];
    for (int b = 0; b < kFullBones; ++b)
        for (int k = 0; k < 12; ++k)
            matrices[b * 12 + k] = k == 0 || k == 4 || k == 8 ? 1.0f : 0.0f;
    if (!gPeopleHooks.poseCharacter(i, matrices, bones)) return false;
    for (int b = 0; b < bones; ++b) {
        Matrix44& m = r.pose[b];
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 3; ++col)
                m.m[row][col] = matrices[b * 12 + row * 3 + col];
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
        m.m[3][3] = 1.0f;
    }
    if (!hookSays(gPeopleHooks.sequenceOnScreen))
        r.bRedCardLeft = r.bRedCardRight = r.bYellowCardLeft = r.bYellowCardRight = 0;
    return true;
}

// The card a person holds up (the referee in a scripted scene): the model's card pieces, shown
// as the record's four card switches say; the linesmen's flags and the manager's trousers.
void showCards(SGRObject* model, const WVPlayer& r, int i) {
    const int want = (r.bRedCardLeft ? 1 : 0) | (r.bRedCardRight ? 2 : 0) |
                     (r.bYellowCardLeft ? 4 : 0) | (r.bYellowCardRight ? 8 : 0);
    if (!model || (want == gPeople.cardsShown[i] && model->partCount == gPeople.cardParts[i]))
        return;
    static const char* const kCards[4] = {"CardRedLeft", "CardRedRight", "CardYellowLeft",
                                          "CardYellowRight"};
    // The linesmen (records 23 and 24) carry their flags; the manager wears trousers.
    const bool linesman = i == 23 || i == 24, manager = i == kPeopleManagerIndex;
    static const char* const kTrousers[4] = {"TrousersThighL", "TrousersThighR", "TrousersShinL",
                                             "TrousersShinR"};
    for (int p = 0; p < model->partCount; ++p) {
        for (int c = 0; c < 4; ++c)
            SGR_setPartEnabled(model->parts[p], kCards[c], (want >> c) & 1);
        SGR_setPartEnabled(model->parts[p], "LinesmanFlag", linesman);
        for (const char* leg : kTrousers)
            SGR_setPartEnabled(model->parts[p], leg, manager);
    }
    gPeople.cardsShown[i] = want;
    gPeople.cardParts[i] = model->partCount;
}

// The hair style the record's hair-geometry switches choose (in either skin tone's row), 0 when
// none is on.
int hairStyleOf(const WVPlayer& r) {
    for (int style = 0; style < kHairStyleCount; ++style)
        for (const auto& tone : r.headMorphInfo.bEnableHairGeo)
            if (tone[style]) return style;
    return 0;
}

// The model's hair piece of the person's style, the others hidden.
void showHair(SGRObject* model, const WVPlayer& r, int i) {
    const int want = hairStyleOf(r);
    if (!model || (want == gPeople.hairShown[i] && model->partCount == gPeople.hairParts[i]))
        return;
    for (int p = 0; p < model->partCount; ++p)
        for (int style = 0; style < kHairStyleCount; ++style)
            SGR_setPartEnabled(model->parts[p], HAIR_partName(style).c_str(), style == want);
    gPeople.hairShown[i] = want;
    gPeople.hairParts[i] = model->partCount;
}

// The body's size: taller by the height scale, broader and deeper by the weight's (the
// transform's first and third rows, which the pose has turned the way the person faces).
void scaleBody(WVPlayer& r) {
    const float vertical = r.fVerticalScale > 0.0f ? r.fVerticalScale : 1.0f;
    const float horizontal = r.fHorizontalScale > 0.0f ? r.fHorizontalScale : 1.0f;
    r.transform.m[1][1] *= vertical;
    for (int row : {0, 2})
        for (int col = 0; col < 3; ++col)
            r.transform.m[row][col] *= horizontal;
}

void preRenderPerson(SGRObject* model, WVPlayer& r, int i) {
    RMPLAYER_dressModel(model, &r);
    if (!SGR_isSphereVisible(model)) {
        r.bDrawn = 0;
        r.bPoseUpdated = 0;
        return;
    }
    ++gPeople.counters.drawn;
    const int body = SGR_getLodCurrent(model, kBodyGroup);
    const int head = SGR_getLodCurrent(model, kHeadGroup);
    const bool frontEnd = hookSays(gPeopleHooks.frontEnd);
    const bool high = (gPeople.bodyLod[i][0] >= 0 && body == gPeople.bodyLod[i][0]) ||
                      (gPeople.headLod[i][0] >= 0 && head == gPeople.headLod[i][0]);
    const int bones = high || frontEnd ? kFullBones : kOpenPlayBones;
    r.bDrawn = 1;
    for (int k = 0; k < 4; ++k)
        if (r.bDrawShadow[k]) MATCHSETUP_buildShadowMatrix(k, &r, &r.shadowTransform[k]);
    projectToScreen(r.position, gPeople.screenPos[i]);
    const bool team = i < 22;
    const float speed = team && gPeopleHooks.speedOf ? gPeopleHooks.speedOf(i) : kOfficialSpeed;
    if (RMPLAYER_decidePose(i, body, speed, RMPLAYER_isNearAction(gPeople.screenPos[i]))) {
        r.bPoseUpdated = 1;
        const bool full = bones == kFullBones && !(hookSays(gPeopleHooks.ballInPlay) &&
                                                   !hookSays(gPeopleHooks.sequenceOnScreen));
        if (poseFrom(i, r, full)) RMBONES_pose(i, model, r.pose);
    } else {
        r.bPoseUpdated = 0;
    }
    showCards(model, r, i);
    showHair(model, r, i);
    // The transform arrives holding the place alone; the last pose turns it the way the person
    // faces (a skipped pose keeps the turn of the one before).
    RMBONES_turnTransform(i, r.pose, &r.transform);
    scaleBody(r);
    if (gWVWorld.lighting.bBonePoints) {
        // The feet: bones 21 and 25 where the model draws them, placed by the person's
        // transform; a pose that is not there puts both at the person's position.
        for (int f = 0; f < 2; ++f) {
            float local[3] = {0.0f, 0.0f, 0.0f};
            RMBONES_modelPoint(i, r.pose, f == 0 ? 21 : 25, local);
            float world[3];
            for (int j = 0; j < 3; ++j)
                world[j] = local[0] * r.transform.m[0][j] + local[1] * r.transform.m[1][j] +
                           local[2] * r.transform.m[2][j] + r.transform.m[3][j];
            r.bonePoint[f] = {world[0], world[1], world[2]};
        }
    }
    RMPLAYER_lightPerson(model, r);
}

// The model's blank page and, for a team player, the shared canvas and his own overlay page.
// The texture set arrives with the scene's files, so this runs at the model's set-up and again
// when the overlays are built.
void bindOverlayPages(SGRObject* model, const WVPlayer& r, int i) {
    TextureGroup* set = SGR_findTextureSetWithPage(model, kBlankPageId);
    if (!set) return;
    gPeople.blankPages[i] = SGSM_findPageById(set, kBlankPageId);
    if (i >= kPeopleManagerIndex || (r.iTeam != 0 && r.iTeam != 1)) return;
    TexturePage* canvas = SGSM_findPageById(set, kUniqPageId);
    if (!canvas || !canvas->shape) return;
    PLAYERTEX_setCanvas(canvas->shape);
    if (!gPeople.namePage) gPeople.namePage = PLAYERTEX_createNamePage();
    if (!gPeople.uniqPages[i]) gPeople.uniqPages[i] = PLAYERTEX_createOverlayPage();
}

// The outline font names are written in: one given by the caller, or the data set's UI font,
// read once a match.
struct NameFont {
    const void* data = nullptr; // the file read once with the HUD's, which uses the same font
    port::font::Face* face = nullptr;
    bool tried = false, given = false;
};
NameFont gPeopleNameFont;

port::font::Face* nameFont() {
    NameFont& f = gPeopleNameFont;
    if (f.face || f.tried) return f.face;
    f.tried = true;
    size_t size = 0;
    f.data = DATAFILE_loadShared("SGSM::PlayerNames", "data/gui/font.ttf", &size);
    if (f.data) f.face = port::font::load(f.data, size);
    if (!f.face)
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "RMPLAYER - no font for the players' names (data/gui/font.ttf): the shirts "
                      "show numbers only.\n");
    return f.face;
}

void releaseNameFont() {
    NameFont& f = gPeopleNameFont;
    if (f.face && !f.given) port::font::release(f.face);
    if (f.data) DATAFILE_releaseShared(f.data);
    f = NameFont{};
}

// The shirt name in capitals: a "TOUPPER/%04X" setting names a character's capital, else the C
// library's for the first 256 characters.
void upperCaseName(const char* name, uint16_t* out, size_t size) {
    SettingsDatabase& db = SettingsDatabase::Instance();
    size_t n = 0;
    for (; name && name[n] && n + 1 < size; ++n) {
        const unsigned c = static_cast<unsigned char>(name[n]);
        char key[16];
        std::snprintf(key, sizeof key, "TOUPPER/%04X", c);
        if (db.Exists(key)) {
            const char* v = db.GetString(key);
            out[n] = uint16_t(v && v[0] ? static_cast<unsigned char>(v[0]) : c);
        } else {
            out[n] = uint16_t(std::toupper(int(c)));
        }
    }
    out[n] = 0;
}

} // namespace player_render_detail

using namespace player_render_detail;

void RMPLAYER_setHooks(const PlayerRenderHooks* hooks) {
    gPeopleHooks = hooks ? *hooks : PlayerRenderHooks{};
}

const PlayerRenderHooks& RMPLAYER_hooks() {
    return gPeopleHooks;
}

void RMPLAYER_registerModel(SGRObject* model, WVPlayer* record) {
    const int i = indexOf(record);
    if (i >= 0) gPeople.models[i] = model;
}

void RMPLAYER_identifyLods(int i, const SGRObject* model) {
    if (i < 0 || i >= kWVPersonCount) return;
    const WVAllPlayers& a = gWVWorld.allplayers;
    const auto find = [&](const WVRange& range, int group) {
        return SGR_findLod(model, range.fNear, range.fFar, group);
    };
    for (int& l : gPeople.bodyLod[i])
        l = -1;
    for (int& l : gPeople.headLod[i])
        l = -1;
    if (i < kPeopleManagerIndex) {
        const WVRange* body[4] = {&a.high, &a.medium, &a.low, &a.superLow};
        const WVRange* head[3] = {&a.headHigh, &a.headMedium, &a.headLow};
        for (int k = 0; k < 4; ++k)
            gPeople.bodyLod[i][k] = find(*body[k], kBodyGroup);
        for (int k = 0; k < 3; ++k)
            gPeople.headLod[i][k] = find(*head[k], kHeadGroup);
    } else {
        gPeople.bodyLod[i][0] = find(a.high, kBodyGroup);
        gPeople.bodyLod[i][1] = find({a.medium.fNear, a.superLow.fFar}, kBodyGroup);
        gPeople.headLod[i][0] = find({a.headHigh.fNear, a.headLow.fFar}, kHeadGroup);
    }
}

const int* RMPLAYER_bodyLods(int i) {
    static const int kNone[4] = {-1, -1, -1, -1};
    return i >= 0 && i < kWVPersonCount ? gPeople.bodyLod[i] : kNone;
}

const int* RMPLAYER_headLods(int i) {
    static const int kNone[3] = {-1, -1, -1};
    return i >= 0 && i < kWVPersonCount ? gPeople.headLod[i] : kNone;
}

void RMPLAYER_init(SGRObject* model, void* user) {
    auto* record = static_cast<WVPlayer*>(user);
    const int i = indexOf(record);
    if (!model || i < 0) return;
    gPeople.models[i] = model;
    for (int p = 0; p < model->partCount; ++p) {
        SGRPart* part = model->parts[p];
        if (!part) continue;
        part->boneCount =
            modelNameWantsFullSkeleton(SGR_getModelName(part)) ? kFullBones : kOpenPlayBones;
    }
    const bool frontEnd = hookSays(gPeopleHooks.frontEnd);
    if (!frontEnd) RMPLAYER_identifyLods(i, model);
    bindOverlayPages(model, *record, i);
    RMPLAYER_setPlayerJerseyTexturesToBlank(record, i);
    // Every model's dirt slots start clean, the manager's and those of a game without kit dirt
    // too: a slot given nothing would show the graphics library's stand-in image.
    if (TexturePage* blank = gPeople.blankPages[i])
        for (const uint32_t slot : kDirtSlots)
            SGR_replaceTexture(model, slot, blank);
    if ((!frontEnd && i < kPeopleManagerIndex) || (frontEnd && record->nSlot != 3)) {
        for (int32_t& w : record->kitTextures)
            w = 0;
        RMPLAYER_applyKitTextures(record, i);
    }
    RMPLAYER_dressModel(model, record);
    RMPLAYER_applyFaceTextures(record, i);
}

void RMPLAYER_dressModel(SGRObject* model, const WVPlayer* record) {
    const int i = indexOf(record);
    if (!model || i < 0) return;
    // The models arrive after the node's init: the kit goes on again once more parts are in,
    // or when the record changed kit.
    TexturePage* page = kitPage(record->nKitIndex);
    if (!page || (page == gPeople.dressedWith[i] && model->partCount == gPeople.dressedParts[i]))
        return;
    SGR_replaceTexture(model, kKitPageId, page);
    gPeople.dressedWith[i] = page;
    gPeople.dressedParts[i] = model->partCount;
}

void RMPLAYER_enterMatch() {
    clearTables();
    gPeople.counters = PlayerPoseCounters{};
    gPeople.savedLodScale = 1.0f;
    RMCONFIG_registerRefresh(&SHADOW_applySettings);
    SHADOW_applySettings();
    bindLodKeys();
    RMPLAYER_enterNumbersAndFaces();
    // The bus keeps one entry per handler, so a second match enter adds nothing.
    MatchEventBus::Subscribe(kEventLodScaleUp, 0, &onLodScaleEvent);
    MatchEventBus::Subscribe(kEventLodScaleBack, 0, &onLodScaleEvent);
}

bool RMPLAYER_projectPoint(float x, float y, float z, float out[2]) {
    // Points are row vectors through the view; view space looks down -z, and the perspective's
    // field of view runs across the picture.
    Matrix44 view;
    SGR_getViewMatrix(&view);
    float fov = 0.0f, nearPlane = 0.0f, farPlane = 0.0f;
    SGR_getProjection(&fov, &nearPlane, &farPlane);
    float v[3];
    for (int j = 0; j < 3; ++j)
        v[j] = x * view.m[0][j] + y * view.m[1][j] + z * view.m[2][j] + view.m[3][j];
    if (!(v[2] < -1e-3f) || !(fov > 0.0f)) return false;
    const float focal = 1.0f / std::tan(fov * 3.14159265f / 360.0f);
    out[0] = (focal * v[0] / -v[2] + 1.0f) * SGR_getScreenWidth() * 0.5f;
    out[1] = (1.0f - focal * SGR_getAspect() * v[1] / -v[2]) * SGR_getScreenHeight() * 0.5f;
    return true;
}

void RMPLAYER_queryAssets(const SGSMScene* scene) {
    for (int i = 0; i < kPeopleManagerIndex; ++i) {
        WVPlayer& r = gWVWorld.player[i];
        if (r.bPortraFace) continue;
        SGSMVarList list;
        SGSM_varListClear(&list);
        SGSM_varListAdd(&list, &r.nHeadTypeID);
        SGSM_varListAdd(&list, &r.nHairTypeHiDetID);
        SGSM_varListAdd(&list, &gWVWorld.allplayers.nHighLOD);
        if (!r.bUseFallbackHead && scene && SGSM_fileExistsFor(scene, &list)) continue;
        // No head model of the person's own: the fallback head, hair, hair texture and colour,
        // and facial hair.
        int32_t* const head[6] = {&r.nHeadTypeID,    &r.nHairTypeHiDetID, &r.nHairTypeID,
                                  &r.nHairTextureID, &r.nHairColourID,    &r.nFacialHairStyleID};
        for (int k = 0; k < 6; ++k)
            *head[k] = r.fallbackHead[k];
    }
}

void RMPLAYER_beginFrame() {
    gPeople.halfWidth = SGR_getScreenWidth() * 0.5f;
    gPeople.halfHeight = SGR_getScreenHeight() * 0.5f;
    projectToScreen(gWVWorld.ball.position, gWVWorld.ball.screenPos);
    gPeople.counters.lastCandidates = gPeople.counters.candidates;
    gPeople.counters.candidates = gPeople.counters.skipped = gPeople.counters.updated = 0;
    gPeople.counters.drawn = 0;
}

void RMPLAYER_clearModelList() {
    clearTables();
    RMBONES_clear();
}

void RMPLAYER_enterNumbersAndFaces() {
    // The number layouts are asked for with the scene; a kit's digits are cut when its models
    // carry a number page.
    NUMBERS_create();
    NUMBERS_prepareLayouts();
    // The face files are asked for before the scene's models, so that the loader, which
    // completes requests in order, has composed every face by the time a model is set up.
    PORTRATEX_create();
    PORTRATEX_requestAll();
}

void RMPLAYER_setNameFont(port::font::Face* face) {
    releaseNameFont();
    gPeopleNameFont.face = face;
    gPeopleNameFont.given = face != nullptr;
}

void RMPLAYER_leaveNumbersAndFaces() {
    NUMBERS_destroy();
    PORTRATEX_destroy();
    releaseNameFont();
}

void RMPLAYER_applyFaceTextures(WVPlayer* record, int index) {
    if (!record || index < 0 || index >= kWVPersonCount) return;
    PORTRATEX_apply(gPeople.models[index], *record, index);
}

SGRObject* RMPLAYER_getModel(int i) {
    return i >= 0 && i < kWVPersonCount ? gPeople.models[i] : nullptr;
}

int RMPLAYER_getBodyLodLevel(int i) {
    if (i < 0 || i >= kWVPersonCount) return 3;
    const int current = SGR_getLodCurrent(gPeople.models[i], kBodyGroup);
    if (current < 0) return 3;
    for (int k = 0; k < 4; ++k)
        if (gPeople.bodyLod[i][k] == current) return k;
    return 3;
}

const PlayerPoseCounters& RMPLAYER_poseCounters() {
    return gPeople.counters;
}

bool RMPLAYER_isNearAction(const float screen[2]) {
    const float width = gPeople.halfWidth * 2.0f, height = gPeople.halfHeight * 2.0f;
    const float radius = width * kNearBallPixelsPerWidth;
    const float dx = screen[0] - gWVWorld.ball.screenPos[0];
    const float dy = screen[1] - gWVWorld.ball.screenPos[1];
    const bool inside =
        screen[0] >= width * kMarginFraction && screen[0] <= width * (1.0f - kMarginFraction) &&
        screen[1] >= height * kMarginFraction && screen[1] <= height * (1.0f - kMarginFraction);
    return inside && dx * dx + dy * dy <= radius * radius;
}

namespace player_render_detail {
bool poseWanted(int i, int currentBodyLod, float speed, bool nearAction) {
    if (hookSays(gPeopleHooks.networkGame) || hookSays(gPeopleHooks.frontEnd)) return true;
    // The manager has no super-low level of his own: the third entry, which is never set.
    const int superLow = i == kPeopleManagerIndex ? gPeople.bodyLod[i][2] : gPeople.bodyLod[i][3];
    if (superLow < 0 || currentBodyLod != superLow) return true;
    if (nearAction && speed > kFastSpeed) return true;
    PlayerPoseCounters& c = gPeople.counters;
    ++c.candidates;
    if (!gWVWorld.player[i].bPoseUpdated) return true;
    return c.skipped >= int(std::lround(float(c.lastCandidates) * 0.5f));
}
} // namespace player_render_detail

bool RMPLAYER_decidePose(int i, int currentBodyLod, float speed, bool nearAction) {
    const bool update = poseWanted(i, currentBodyLod, speed, nearAction);
    ++(update ? gPeople.counters.updated : gPeople.counters.skipped);
    return update;
}

void RMPLAYER_preRender(SGRObject* model, void* user) {
    auto* record = static_cast<WVPlayer*>(user);
    const int i = indexOf(record);
    if (!model || i < 0) return;
    preRenderPerson(model, *record, i);
}

void RMMANAGER_preRender(SGRObject* model, void* user) {
    auto* record = static_cast<WVPlayer*>(user);
    const int i = indexOf(record);
    if (!model || i < 0) return;
    preRenderPerson(model, *record, i);
}

uint32_t RMPLAYER_dirtPageId(int32_t word) {
    const int variant = word & 3, level = (word >> 2) & 3;
    if (level == 0) return 0;
    return 0x44540000u | uint32_t('1' + variant) << 8 | uint32_t('0' + level);
}

void RMPLAYER_makeDirtier(WVPlayer* record) {
    if (!record) return;
    const uint32_t r1 = GAMERAND_next(), r2 = GAMERAND_next();
    int32_t& w = record->kitTextures[r1 & 7];
    if (w == 0) w = int32_t(r2 % 3);
    const int level = (w >> 2) & 3;
    if (level < 2) w = (w & 3) | (level + 1) << 2;
}

void RMPLAYER_subscribeDirt() {
    gDirtRandom = *GAMERAND_state();
    if (SettingsDatabase::Instance().GetInt("USER_DEFINED_PLAYERS_OFF") == 1) return;
    for (const int id : kDirtEvents68)
        MatchEventBus::Subscribe(id, 68, &onDirtEvent);
    MatchEventBus::Subscribe(kDirtEventFlagged, 64, &onDirtEvent);
}

void RMPLAYER_dirtEvent(int eventId, int personIndex) {
    const DirtRandomScope stream;
    float factor = eventId == 84 || eventId == 78    ? 0.5f
                   : eventId == 28 || eventId == 124 ? 0.8f
                                                     : 1.0f;
    if (SettingsDatabase::Instance().GetInt("OPTIONS/WEATHER") == 1) factor *= 2.0f;
    const uint32_t r = GAMERAND_next();
    if (50.0f * factor > float(r % 100) && personIndex >= 0 && personIndex < 22) {
        WVPlayer& p = gWVWorld.player[personIndex];
        RMPLAYER_makeDirtier(&p);
        RMPLAYER_applyKitTextures(&p, personIndex);
    }
    GAMERAND_next();
}

void RMPLAYER_applyKitTextures(WVPlayer* record, int index) {
    if (!record || index < 0 || index >= kPeopleManagerIndex) return;
    SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.Exists("USER_DEFINED_SCENE") && !gPeople.models[index]) return;
    if (db.GetInt("USER_DEFINED_PLAYERS_OFF") == 1) return;
    SGRObject* model = gPeople.models[index];
    TexturePage* blank = gPeople.blankPages[index];
    if (!model || !blank) return;
    TextureGroup* set = SGR_findTextureSetWithPage(model, kBlankPageId);
    for (int k = 0; k < 8; ++k) {
        const uint32_t id = RMPLAYER_dirtPageId(record->kitTextures[k]);
        TexturePage* page = id ? SGSM_findPageById(set, id) : nullptr;
        SGR_replaceTexture(model, kDirtSlots[k], page ? page : blank);
    }
}

void RMPLAYER_resetAllKitTextures() {
    for (int i = 0; i < kWVPersonCount; ++i) {
        for (int32_t& w : gWVWorld.player[i].kitTextures)
            w = 0;
        RMPLAYER_applyKitTextures(&gWVWorld.player[i], i);
    }
}

void RMPLAYER_copyKitTextureSet(int32_t* destination, const int32_t* source) {
    if (destination && source) std::memcpy(destination, source, 8 * sizeof(int32_t));
}

void RMPLAYER_setPlayerJerseyTexturesToBlank(WVPlayer*, int index) {
    if (index < 0 || index >= kPeopleManagerIndex) return;
    SGRObject* model = gPeople.models[index];
    TexturePage* blank = gPeople.blankPages[index];
    if (!model || !blank) return;
    for (const uint32_t slot : kNameNumberSlots)
        SGR_replaceTexture(model, slot, blank);
}

TexturePage* RMPLAYER_getUniqPage(int index) {
    return index >= 0 && index < kWVPersonCount ? gPeople.uniqPages[index] : nullptr;
}

void RMPLAYER_updatePlayerNameTexture(WVPlayer* record, int index, int) {
    if (!record || index < 0 || index >= kPeopleManagerIndex) return;
    SGRObject* model = gPeople.models[index];
    if (!model) return;
    if (index >= 22) {
        // Officials wear no names or numbers: every slot shows the blank.
        if (TexturePage* blank = gPeople.blankPages[index]) {
            RMPLAYER_setPlayerJerseyTexturesToBlank(record, index);
            SGR_replaceTexture(model, kUniqPageId, blank);
        }
        return;
    }
    bindOverlayPages(model, *record, index);
    TexturePage* page = gPeople.uniqPages[index];
    if (!page || !PLAYERTEX_canvas()) return;
    const int k = record->nKitIndex;
    if (k < 0 || k >= WV_KIT_COUNT) return;
    const WVKit& kit = gWVWorld.kit[k];
    // One canvas serves every player: a full clear keeps the last player's marks off this one.
    PLAYERTEX_clearCanvas();
    TexturePage* name = gPeople.namePage;
    port::font::Face* face = name && name->shape ? nameFont() : nullptr;
    if (face) {
        uint16_t text[sizeof record->szJerseyName + 1];
        upperCaseName(record->szJerseyName, text, sizeof text / sizeof text[0]);
        const uint32_t colour = MATCHSETUP_getColourRGB(kit.colourIds[kNameColour]);
        if (SGSM_renderTextToShape(name->shape, face, SHAPE_width(name->shape) * 25 / 128, -1, -1,
                                   0, -8, -2, text, colour ? colour : 0xFFFFFFu, 1))
            PLAYERTEX_drawName(name->shape);
    }
    if (kit.jerseyNumberColorID != 0) {
        NUMBERS_prepareDigits(model, record, NUMBER_JERSEY);
        NUMBERS_draw(NUMBER_JERSEY, record);
        NUMBERS_releaseDigits(record, NUMBER_JERSEY);
    }
    if (kit.shortsNumberColorID != 0 && kit.nShortsNumberHotspot != 0) {
        NUMBERS_prepareDigits(model, record, NUMBER_SHORTS);
        NUMBERS_draw(NUMBER_SHORTS, record);
        NUMBERS_releaseDigits(record, NUMBER_SHORTS);
    }
    const struct {
        uint32_t key;
        int32_t shown;
    } regions[] = {{kOverlayNameTop, record->bNameTop},
                   {kOverlayNameBottom, record->bNameBottom},
                   {kOverlayBackNumber, record->bNumberBack},
                   {kOverlayFrontNumber, record->bNumberFront},
                   {kOverlayShortsRight, record->bShortsNumberRight},
                   {kOverlayShortsLeft, record->bShortsNumberLeft}};
    for (const auto& r : regions)
        if (!r.shown) PLAYERTEX_clearRegion(r.key);
    // The page is filled first: giving a model a shape uploads what the shape holds then.
    PLAYERTEX_reduceInto(page);
    SGR_replaceTexture(model, kUniqPageId, page);
}

void RMPLAYER_buildAllNameTextures() {
    if (SettingsDatabase::Instance().Exists("USER_DEFINED_SCENE") && !gPeople.models[0]) return;
    for (int i = 0; i < kWVPersonCount; ++i) {
        SGRObject* model = gPeople.models[i];
        WVPlayer& r = gWVWorld.player[i];
        if (!model || r.nKitIndex < 0 || r.nKitIndex >= WV_KIT_COUNT) continue;
        const WVKit& kit = gWVWorld.kit[r.nKitIndex];
        if (kit.jerseyNumberColorID != 0) NUMBERS_prepareDigits(model, &r, NUMBER_JERSEY);
        if (kit.shortsNumberColorID != 0 && kit.nShortsNumberHotspot >= 1)
            NUMBERS_prepareDigits(model, &r, NUMBER_SHORTS);
    }
    for (int i = 0; i < kWVPersonCount; ++i)
        if (gPeople.models[i]) {
            RMPLAYER_updatePlayerNameTexture(&gWVWorld.player[i], i, -1);
            // A face composed after its model was set up goes on now.
            RMPLAYER_applyFaceTextures(&gWVWorld.player[i], i);
        }
    for (int i = 0; i < kWVPersonCount; ++i) {
        NUMBERS_releaseDigits(&gWVWorld.player[i], NUMBER_JERSEY);
        NUMBERS_releaseDigits(&gWVWorld.player[i], NUMBER_SHORTS);
    }
}

void RMPLAYER_lightPerson(SGRObject* model, const WVPlayer& record) {
    if (!model) return;
    const int view = OVERLAY_getCurrentView();
    const int v = view >= 0 && view < kLightViews ? view : 0;
    const StadiumHooks& camera = STADIUM_hooks();
    const int scheme = camera.cameraScheme ? camera.cameraScheme() : 0;
    const int lastEvent = camera.cameraLastEvent ? camera.cameraLastEvent() : 0;
    LightCache& c = gPeopleLights;
    if (scheme != c.scheme || lastEvent != c.lastEvent) {
        for (int i = 0; i < c.count; ++i)
            c.entries[i].fresh[v] = false;
        c.scheme = scheme;
        c.lastEvent = lastEvent;
    }
    LightEntry* e = nullptr;
    for (int i = 0; i < c.count && !e; ++i)
        if (c.entries[i].record == &record) e = &c.entries[i];
    const float* block = nullptr;
    if (e && e->fresh[v]) {
        e->fresh[v] = false;
        block = e->block[v];
    } else {
        block = RMLIGHT_lightModel(record.position, -1.0f, 1);
        if (!block) return;
        if (!e && c.count < kWVPersonCount) {
            e = &c.entries[c.count++];
            *e = LightEntry{};
            e->record = &record;
        }
        if (e) {
            std::memcpy(e->block[v], block, sizeof e->block[v]);
            e->fresh[v] = true;
            block = e->block[v];
        }
    }
    SGR_setObjectLights(model, block, RMLIGHT_getLevel(), -1);
}
