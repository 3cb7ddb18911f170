/*
 * Builds one table of names and addresses from the global world record and the render-manager
 * functions, and answers name lookups from a hash of it. buildTable() fills the rows the first
 * time they are asked for, and they then stay unchanged; SCENEBIND_build() enters them into gHash,
 * which has to exist before the resolvers can find a name. SCENEBIND_resolve() accepts whatever
 * row it finds, while the function and callback resolvers call it first and then compare the
 * address with the ones they allow. Destroying the hash leaves the rows in place for the next
 * build.
 */
#include "scene/sgsm/scene_bind.h"

#include "scene/rm/rm_entry_points.h"
#include "scene/sgsm/scene_trace.h"
#include "scene/world/world_view.h"
#include "system/hash_table.h"

#include <deque>
#include <string>
#include <vector>

namespace {

// Function addresses share the table with data addresses; the runner converts each back to the
// kind of the field that names it.
template <class F> void* functionAddress(F* f) {
    return reinterpret_cast<void*>(f);
}

// Rows point at the text held in names, so a string must never move once added. A deque keeps its
// elements in place on push_back; a vector would relocate them when it grows, and short strings,
// whose characters commonly live inside the string object, would leave the rows dangling.
struct Table {
    std::deque<std::string> names; // stable text for the rows
    std::vector<SceneBindRow> rows;
    // A second list next to the rows, because a row does not say what kind of address it holds.
    // SCENEBIND_resolveFunction() accepts an address only when it is in here.
    std::vector<void*> functions; // the addresses of the function rows

    void add(const std::string& name, void* address) {
        names.push_back(name);
        rows.push_back({names.back().c_str(), address});
    }
    // Adds N + 1 rows: the bare name and the indexed ones. An array of three called "x" gives "x",
    // "x[0]", "x[1]" and "x[2]", where the first two share an address. The parameter is a
    // reference to an array, so N comes from the type and a plain pointer does not compile.
    template <class T, size_t N> void addArray(const std::string& name, T (&a)[N]) {
        add(name, &a[0]);
        for (size_t i = 0; i < N; ++i)
            add(name + "[" + std::to_string(i) + "]", &a[i]);
    }
    // A range has no row of its own: "ball.high" can be bound only as "ball.high.fNear" and
    // "ball.high.fFar".
    void addRange(const std::string& name, WVRange& r) {
        add(name + ".fNear", &r.fNear);
        add(name + ".fFar", &r.fFar);
    }
};

// Names the fields of one person record; for i = 3 they begin with "player[3].". A name need not
// follow the member path but must match what the scenes ask for: the accessory fields are named
// without their accessories member, as in "player[3].nAccsHeadbandColourAndEnable".
void addPlayer(Table& t, int i) {
    WVPlayer& p = gWVWorld.player[i];
    const std::string b = "player[" + std::to_string(i) + "].";
    t.add("player[" + std::to_string(i) + "]", &p); // a node's user: the whole person record
    t.add(b + "position", &p.position);
    t.add(b + "transform", &p.transform);
    t.add(b + "pose", &p.pose[0]);
    t.addArray(b + "shadowTransform", p.shadowTransform);
    t.add(b + "bPoseUpdated", &p.bPoseUpdated);
    t.addArray(b + "bDrawShadow", p.bDrawShadow);
    t.add(b + "fRandom", &p.fRandom);
// The macro turns the member's identifier into the bound name, so renaming a member also renames
// what scenes can bind. The row stores a bare address: the field's type is not recorded, and the
// reader has to know it.
#define PLAYER_INT(f) t.add(b + #f, &p.f);
    PLAYER_INT(bGlovesEnabled)
    PLAYER_INT(bHandsEnabled)
    PLAYER_INT(bSleeveShortCaptain) PLAYER_INT(bSleeveShortLeft) PLAYER_INT(bSleeveShortRight) PLAYER_INT(
        bSleeveLongCaptain) PLAYER_INT(bSleeveLongLeft) PLAYER_INT(bSleeveLongRight) PLAYER_INT(bNumberBack)
        PLAYER_INT(bNumberFront) PLAYER_INT(bShortsNumberLeft) PLAYER_INT(bShortsNumberRight) PLAYER_INT(
            bNameTop) PLAYER_INT(bNameBottom) PLAYER_INT(bRedCardLeft) PLAYER_INT(bRedCardRight)
            PLAYER_INT(bYellowCardLeft) PLAYER_INT(bYellowCardRight) PLAYER_INT(nCollarType) PLAYER_INT(
                bVCollar) PLAYER_INT(bPCollar) PLAYER_INT(bSCollar) PLAYER_INT(bSCollar2) PLAYER_INT(bRCollar)
                PLAYER_INT(bSRCollar) PLAYER_INT(bSRCollar2) PLAYER_INT(nSockType) PLAYER_INT(
                    bSSocks) PLAYER_INT(bHiSocks) PLAYER_INT(bLoSocks) PLAYER_INT(bSSocks_Slim)
                    PLAYER_INT(bHSocks_Slim) PLAYER_INT(bLoSocks_Slim) PLAYER_INT(nAccsGlassesColour) PLAYER_INT(
                        bFlagLeft) PLAYER_INT(bFlagRight) PLAYER_INT(iRenderingKit) PLAYER_INT(iCrowdKit)
                        PLAYER_INT(iCleatID) PLAYER_INT(bOnField) PLAYER_INT(nJerseyNumber) PLAYER_INT(
                            nPlayerId) PLAYER_INT(bGoalkeeper) PLAYER_INT(nHeadTypeID)
                            PLAYER_INT(nHairTypeHiDetID) PLAYER_INT(nHairTypeID) PLAYER_INT(
                                nHairLength) PLAYER_INT(nHairTextureID) PLAYER_INT(nHairColourID)
                                PLAYER_INT(nFacialHairStyleID) PLAYER_INT(nFaceVariant) PLAYER_INT(
                                    nSkinShade) PLAYER_INT(fVerticalScale) PLAYER_INT(fHorizontalScale)
                                    PLAYER_INT(nHeightCm) PLAYER_INT(nWeightKg) PLAYER_INT(
                                        iTeam) PLAYER_INT(nSlot) PLAYER_INT(nKitIndex) PLAYER_INT(bDrawn)
#undef PLAYER_INT
#define PLAYER_ACCESSORY(f) t.add(b + #f, &p.accessories.f);
                                        PLAYER_ACCESSORY(nAccsBraceletLColourAndEnable) PLAYER_ACCESSORY(
                                            nAccsBraceletRColourAndEnable)
                                            PLAYER_ACCESSORY(nAccsEarringLColourAndEnable) PLAYER_ACCESSORY(
                                                nAccsEarringRColourAndEnable)
                                                PLAYER_ACCESSORY(nAccsFingertapeLColourAndEnable) PLAYER_ACCESSORY(
                                                    nAccsFingertapeRColourAndEnable)
                                                    PLAYER_ACCESSORY(nAccsGogglesColourAndEnable) PLAYER_ACCESSORY(
                                                        nAccsHeadbandColourAndEnable)
                                                        PLAYER_ACCESSORY(
                                                            nAccsKneesockLColourAndEnable)
                                                            PLAYER_ACCESSORY(
                                                                nAccsKneesockRColourAndEnable)
                                                                PLAYER_ACCESSORY(
                                                                    nAccsNecklaceColourAndEnable)
                                                                    PLAYER_ACCESSORY(
                                                                        nAccsWristtapeLColourAndEnable)
                                                                        PLAYER_ACCESSORY(
                                                                            nAccsWristtapeRColourAndEnable)
                                                                            PLAYER_ACCESSORY(
                                                                                nAccsAnklesockColourAndEnable)
#undef PLAYER_ACCESSORY
                                                                                t.addArray(
                                                                                    b + "bAccsG"
                                                                                        "lasses"
                                                                                        "Enabl"
                                                                                        "e",
                                                                                    p.bAccsGlassesEnable);
    t.addArray(b + "kitTextures", p.kitTextures);
    t.add(b + "szJerseyName", &p.szJerseyName);
    t.addArray(b + "fallbackHead", p.fallbackHead);
    t.add(b + "bUseFallbackHead", &p.bUseFallbackHead);
    t.add(b + "bPortraFace", &p.bPortraFace);
    // The name gives the first weight. The runner reads a model's weights as consecutive floats
    // from the bound address, so the array has to stay contiguous.
    t.add(b + "headMorphInfo.aHeadMorphWeights", &p.headMorphInfo.aHeadMorphWeights[0]);
    t.add(b + "headMorphInfo.nNumHeadMorphWeights", &p.headMorphInfo.nNumHeadMorphWeights);
    t.addArray(b + "headMorphInfo.bEnableLowMedHairGeo", p.headMorphInfo.bEnableLowMedHairGeo);
    // Two by fifteen gives 30 rows, from "[0][0]" to "[1][14]". Unlike addArray(), this adds no
    // row for the bare name.
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 15; ++h)
            t.add(b + "headMorphInfo.bEnableHairGeo[" + std::to_string(s) + "][" +
                      std::to_string(h) + "]",
                  &p.headMorphInfo.bEnableHairGeo[s][h]);
    t.add(b + "headMorphInfo.skinToneMod", &p.headMorphInfo.skinToneMod);
    t.addArray(b + "morphChoice", p.morphChoice);
    t.addArray(b + "faceChoice", p.faceChoice);
}

// The index is text: the brackets hold the constant's name, as in "kit[WV_KIT_HOME].kitID", and
// not its number.
void addKit(Table& t, const char* index, WVKit& k) {
    const std::string b = std::string("kit[") + index + "].";
    t.add(b + "colourIds", &k.colourIds[0]);
    t.add(b + "kitID", &k.kitID);
    t.add(b + "nKitType", &k.nKitType);
    t.add(b + "transitionId", &k.transitionId);
    t.add(b + "nRenderKit", &k.nRenderKit);
    t.add(b + "nDryWet", &k.nDryWet);
}

// Takes addresses and reads no values, so it may run before the world record is filled in; the
// record must then stay where it is, because the addresses are taken once. The order of the calls
// here is the row order SCENEBIND_rows() gives out.
Table buildTable() {
    Table t;
    WVWorld& w = gWVWorld;
    for (int i = 0; i < kWVPersonCount; ++i)
        addPlayer(t, i);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 15; ++i) {
            const std::string b =
                "smallFlags.aFlag[" + std::to_string(side) + "][" + std::to_string(i) + "].";
            t.add(b + "nWhichFlag", &w.smallFlags.aFlag[side][i].nWhichFlag);
            t.add(b + "transform", &w.smallFlags.aFlag[side][i].transform);
        }
    t.add("smallFlags.renderFlags", &w.smallFlags.renderFlags);
    // kitNames and kitIndex run in parallel: entry i of both has to mean the same kit, or a scene
    // would silently bind another kit's fields.
    const char* kitNames[] = {"WV_KIT_HOME",       "WV_KIT_HOMEGOALIE", "WV_KIT_AWAY",
                              "WV_KIT_AWAYGOALIE", "WV_KIT_REF",        "WV_KIT_LINESMEN",
                              "WV_KIT_MANAGER"};
    const int kitIndex[] = {WV_KIT_HOME, WV_KIT_HOMEGOALIE, WV_KIT_AWAY,   WV_KIT_AWAYGOALIE,
                            WV_KIT_REF,  WV_KIT_LINESMEN,   WV_KIT_MANAGER};
    for (int i = 0; i < 7; ++i)
        addKit(t, kitNames[i], w.kit[kitIndex[i]]);

    WVStadium& s = w.stadium;
    t.add("stadium.skytransform", &s.skytransform);
#define STADIUM(f) t.add("stadium." #f, &s.f);
    STADIUM(nSkyEnable)
    STADIUM(nSkyBelowEnable)
    STADIUM(nPitchDetailEnable)
    STADIUM(nPitchShadowEnable) STADIUM(nTrackEnable) STADIUM(nCrowdNetsEnable)
        STADIUM(nCrowdEnable) STADIUM(nSLEEnable) STADIUM(nWhichStadium) STADIUM(nWhichBigFile)
            STADIUM(fLightInterpolation0) STADIUM(fLightInterpolation1) STADIUM(nPS2KValue)
                STADIUM(bPitchLineEnable) STADIUM(bCornerFlagsEnable) STADIUM(nNettingColor)
#undef STADIUM
                    const char* teams[] = {"WV_TEAM_HOME", "WV_TEAM_AWAY"};
    // The loop below uses k as the index into both these texts and nBannerAssignment, so the texts
    // follow the values of the banner constants and must number at least WV_BANNER_COUNT.
    const char* slots[] = {"WV_BANNER_BANNERA", "WV_BANNER_BANNERB", "WV_BANNER_BANNERC",
                           "WV_BANNER_FLAGA",   "WV_BANNER_FLAGB",   "WV_BANNER_FLAGC",
                           "WV_BANNER_LOGOA",   "WV_BANNER_LOGOB"};
    for (int team = 0; team < 2; ++team) {
        t.add(std::string("stadium.nBanner[") + teams[team] + "]", &s.nBanner[team]);
        for (int c = 0; c < 2; ++c)
            t.add(std::string("stadium.nBannerColour[") + teams[team] + "][" + std::to_string(c) +
                      "]",
                  &s.nBannerColour[team][c]);
        for (int k = 0; k < WV_BANNER_COUNT; ++k)
            t.add(std::string("stadium.nBannerAssignment[") + teams[team] + "][" + slots[k] + "]",
                  &s.nBannerAssignment[team][k]);
    }

    // The adboard manager's texture offsets are its own; the scene only reads them.
    static int32_t rmadOffsets[22];
    // The array is static because the rows keep these addresses long after buildTable() has
    // returned.
    for (int i = 0; i < 22; ++i)
        t.add("rmad.nTextureOffset[" + std::to_string(i) + "]", &rmadOffsets[i]);

    WVAllPlayers& a = w.allplayers;
    t.addRange("allplayers.high", a.high);
    t.addRange("allplayers.medium", a.medium);
    t.addRange("allplayers.low", a.low);
    t.addRange("allplayers.superLow", a.superLow);
    t.addRange("allplayers.shadowHigh", a.shadowHigh);
    t.addRange("allplayers.shadowLow", a.shadowLow);
    t.addRange("allplayers.headHigh", a.headHigh);
    t.addRange("allplayers.headMedium", a.headMedium);
    t.addRange("allplayers.headLow", a.headLow);
    t.add("allplayers.nHighLOD", &a.nHighLOD);
    t.add("allplayers.nPS2KValue", &a.nPS2KValue);

    const char* crowd[] = {"WV_CROWD_EMPTY", "WV_CROWD_PARTIAL", "WV_CROWD_FULL"};
    for (int g = 0; g < 3; ++g)
        for (int f = 0; f < 4; ++f)
            t.add(std::string("crowd.group[") + crowd[g] + "].nAnimationFrame[" +
                      std::to_string(f) + "]",
                  &w.crowd.group[g].nAnimationFrame[f]);
    // The nets reuse the team texts, so net 0 is bound as "net[WV_TEAM_HOME]." and net 1 as
    // "net[WV_TEAM_AWAY].".
    for (int n = 0; n < 2; ++n) {
        const std::string b = std::string("net[") + teams[n] + "].";
        t.add(b + "transform", &w.net[n].transform);
        t.add(b + "bEnable", &w.net[n].bEnable);
        t.add(b + "nLightType", &w.net[n].nLightType);
        t.add(b + "nShadowType", &w.net[n].nShadowType);
        t.add(b + "k", &w.net[n].k);
    }
    t.add("ball.transform", &w.ball.transform);
    t.add("ball.shadowTransform", &w.ball.shadowTransform[0]);
    t.add("ball.bDrawShadow", &w.ball.bDrawShadow[0]);
    t.add("ball.nWhichBall", &w.ball.nWhichBall);
    t.addRange("ball.high", w.ball.high);
    t.addRange("ball.low", w.ball.low);
    t.add("ball.bRender", &w.ball.bRender);

    // Two rows name the same fields twice, as in the table the scenes were made against.
    t.addArray("lighting.shadowColour", w.lighting.shadowColour);
    t.add("lighting.lightTuneSphere.transform", &w.lighting.lightTuneSphere.transform);
    t.add("lighting.lightTuneSphere.bActive", &w.lighting.lightTuneSphere.bActive);
    for (int i = 0; i < 4; ++i) {
        const std::string b = "cornerFlags[" + std::to_string(i) + "].";
        t.add(b + "transform", &w.cornerFlags[i].transform);
        t.add(b + "nAnimationFrame", &w.cornerFlags[i].nAnimationFrame);
    }
#define PITCH(f) t.add("pitch." #f, &w.pitch.f);
    PITCH(nMowPattern)
    PITCH(nDryWet)
    PITCH(nLightType) PITCH(nMowPatternLightType) PITCH(nLevelOfWear) PITCH(nPS2KValue)
        PITCH(detailtransform)
#undef PITCH
            t.add("trophy.bRender", &w.trophy.bRender);
    t.add("trophy.transform", &w.trophy.transform);
    t.add("trophy.nWhichTrophy", &w.trophy.nWhichTrophy);
    t.add("hud.bShowRadar", &w.hud.bShowRadar);
    t.add("hud.bOnFieldIndicators", &w.hud.bOnFieldIndicators);
    t.add("general.nProductID", &w.general.nProductID);
    t.add("general.nLightingType", &w.general.nLightingType);
    t.add("sle.nTextures", &w.sle.nTextures);
    t.add("dressing.nTextures", &w.dressing.nTextures);
    t.add("adboard.nTextures", &w.adboard.nTextures);
    t.add("zero", &w.zero);
    t.add("one", &w.one);

// Adds the function under its own identifier and also lists it as callable. With the first step
// alone, SCENEBIND_resolve() would find the name but SCENEBIND_resolveFunction() would turn it
// down, unless the address were listed elsewhere.
#define RM_ROW(name)                                                                               \
    t.add(#name, functionAddress(&name));                                                          \
    t.functions.push_back(functionAddress(&name));
    RM_NODE_ENTRY_POINTS(RM_ROW)
#undef RM_ROW
#define RM_EMPTY_ROW(name) t.add(#name, functionAddress(&RM_emptyEntry));
    RM_SHARED_EMPTY_ENTRY_POINTS(RM_EMPTY_ROW)
#undef RM_EMPTY_ROW
    t.functions.push_back(functionAddress(&RM_emptyEntry));
    t.add("RMLINE_render", functionAddress(&RMLINE_init));
// The scene's name and the function differ here: a name X is bound to RMnode_X, so a scene that
// asks for X reaches the adapter.
#define RM_ADAPTER_ROW(name)                                                                       \
    t.add(#name, functionAddress(&RMnode_##name));                                                 \
    t.functions.push_back(functionAddress(&RMnode_##name));
    RM_BUILT_ENTRY_POINTS(RM_ADAPTER_ROW)
#undef RM_ADAPTER_ROW
#define LOADCB_ROW(name) t.add(#name, functionAddress(&LOADCB_empty));
    RM_LOAD_CALLBACKS(LOADCB_ROW)
#undef LOADCB_ROW
    for (const char* group : {"_stad", "_env", "_plr", "_sfx"})
        t.add(group, nullptr);
    // Returned by move or built in place, either of which leaves the strings where they are. A
    // copied Table would hold rows that still point into the original's names.
    return t;
}

const Table& table() {
    // A function-local static is built on the first call and, by the language rules, once even if
    // threads race for it. Nothing rebuilds it, so row pointers given out stay valid.
    static const Table t = buildTable();
    return t;
}

System::HASHTABLE* gHash = nullptr;

} // namespace

const SceneBindRow* SCENEBIND_rows(size_t* count) {
    const Table& t = table();
    if (count) *count = t.rows.size();
    return t.rows.data();
}

bool SCENEBIND_build() {
    SCENEBIND_destroy();
    const Table& t = table();
    const int entries = int(t.rows.size()) > 5966 ? int(t.rows.size()) : 5966;
    gHash = System::HASHTABLE::Create(entries, 0);
    if (!gHash) return false;
    // A hash that fills up is thrown away whole, so callers find either the complete table or
    // nothing. Results of Insert other than INSERT_FULL do not stop the build.
    for (const SceneBindRow& row : t.rows)
        if (System::HASHTABLE::Insert(gHash, row.name, row.address) ==
            System::HASHTABLE::INSERT_FULL) {
            SCENEBIND_destroy();
            return false;
        }
    return true;
}

void SCENEBIND_destroy() {
    if (gHash) System::HASHTABLE::Destroy(gHash);
    gHash = nullptr;
}

bool SCENEBIND_isBuilt() {
    return gHash != nullptr;
}

void* SCENEBIND_resolve(const char* name) {
    // A missing hash, a null name, an unknown name and a row with a null address, such as "_stad",
    // all end in the same null and the same message.
    void* address = gHash && name ? System::HASHTABLE::Find(gHash, name) : nullptr;
    if (!address) SGSM_trace("WARNING: couldn't bind '%s' to a variable!\n", name ? name : "");
    return address;
}

void* SCENEBIND_resolveFunction(const char* name) {
    void* address = SCENEBIND_resolve(name);
    if (!address) return nullptr;
    // The test is on the address, not the name: the names bound to RM_emptyEntry all pass through
    // its one entry in the list.
    for (void* f : table().functions)
        if (f == address) return address;
    SGSM_trace("WARNING: '%s' is not a render-manager function!\n", name);
    return nullptr;
}

void* SCENEBIND_resolveCallback(const char* name) {
    void* address = SCENEBIND_resolve(name);
    if (!address) return nullptr;
    // The load callback rows all carry the address of LOADCB_empty, so one comparison covers them.
    // A callback with a function of its own would also have to be accepted here, or it would be
    // reported and bound to null.
    if (address == functionAddress(&LOADCB_empty)) return address;
    SGSM_trace("WARNING: '%s' is not a load callback!\n", name);
    return nullptr;
}
