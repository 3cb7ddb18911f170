#include "teamai/pass/regions.h"

#include <cmath>
#include <cstring>

#include "match/pitch.h"
#include "platform/error.h"
#include "teamai/team_records.h"

namespace regions_detail {

using AI::MatchPlayer;
using AI::RegionDiagram;

constexpr uint8_t NO_SITE = AI::REGION_NONE;
constexpr int kPlayers = 2 * AI::TEAM_MAX_PLAYERS;

// Site-index fields of each player record: own outfield diagram (side 0, side 1), own all
// diagram (side 0, side 1), both outfield, all players, side-0 seed.
enum Field : int { OWN0, OWN1, ALL0, ALL1, BOTH, EVERY, SEED, FIELDS };

// What one rebuild of a group reads: the pitch, and each site in the order it goes in (its
// player and his place in whole units). A build starts from a reset or a copy and is a function
// of these alone, so when they are all as they were at the group's last build, the diagrams and
// site indices it would write are the ones already there. Players standing still (stoppages, set
// pieces, a walk back to position) then cost a comparison instead of a build.
struct BuildInput {
    struct Site {
        MatchPlayer* player;
        int32_t x, z;
    };
    int32_t width, length;
    uint32_t seedBuild;  // the side-0 build the combined group copies (0 for the side groups)
    uint32_t side1Build; // the side-1 build whose outfield sites the combined group takes
    int32_t count;
    int32_t overflow; // more sites than recorded: never taken as the same
    Site sites[kPlayers + 2];
};
// A side's players and its keeper, or side 1's outfield sites and two keepers, always fit: a
// group's input is never cut short, so a build put off can be made from it.
static_assert(kPlayers + 2 >= AI::TEAM_MAX_PLAYERS + 2);

// A combined rebuild asked for: its input (side 1's outfield sites, all of the build named,
// then the two keepers), the side-0 build its seed comes from and the side-1 build.
struct CombinedRequest {
    BuildInput input, seedInput, side1Input;
    int side1Held; // how many side 1's build held (-1 until known)
};
constexpr int kChain = 64;

struct State {
    RegionDiagram diagrams[AI::REGION_DIAGRAMS];
    int32_t siteIndex[kPlayers][FIELDS];
    int stepCount;
    bool rebuildRequested;
    int rebuildCounts[3];
    // The inputs of each group's last build (side 0, side 1, combined), and whether it may be
    // reused; the side-0 build count tells the combined group which seed it copied.
    BuildInput lastInput[3];
    bool inputKnown[3];
    uint32_t seedBuilds;
    // Work put off until something asks for a diagram or a site index: most builds are
    // replaced before anything reads them, since the match's queries come on few steps (in a
    // short match 336 of some 2,700 side-0 builds were made, 57 combined ones and 82 clips).
    // A build made later from the same input gives the same diagram. Side 0's group and the
    // combined group are built from their kept inputs when first asked for; a diagram built
    // is clipped to the pitch when first asked for (unsettled until then), and the builds copy
    // diagrams unclipped, as before. Side 0's outfield diagram is copied to the seed when it is
    // clipped: until then it is the seed byte for byte, and the combined group copies it in the
    // seed's place. The combined group keeps the input of the side-0 build it copies: when that
    // build is no longer in side 0's diagrams, its outfield diagram is built again in the
    // scratch diagram, whose pools have the same size. Side 1's group, when built, has its
    // outfield diagram clipped at once.
    bool unsettled[AI::REGION_DIAGRAMS];
    bool side0Pending, side1Pending, combinedPending;
    uint32_t side0Build; // the side-0 build that diagrams 0, 2 and 6 hold (0 none)
    BuildInput side0Input;
    // Side 1's group is put off too, although the combined group reads what its outfield
    // diagram holds: all of its sites, or after a failed insertion or clip only the ones
    // inserted before (none when the pool ran out). A combined request therefore takes side 1's
    // latest build by number with all its sites, and learns how many the build holds when the
    // combined group is built (building side 1's outfield diagram again in a scratch diagram
    // when it is no longer in diagram 1). side1Input is the latest side-1 build asked for,
    // pending or built; side1Held what diagram 1 held after it, when built.
    uint32_t side1Builds;
    BuildInput side1Input;
    int side1Held;
    CombinedRequest combined;
    // Combined requests replaced unbuilt by one of the same players, oldest first. A build
    // writes its players' site indices, and the one that replaces them writes the same players'
    // again, except side 1's sites a failed side-1 build dropped: when that happens the builds
    // of the chain are made first, in order, as if none had been put off. A full chain makes its
    // oldest request.
    CombinedRequest chain[kChain];
    int chainLength;
    RegionDiagram scratch, side1Scratch;
};
State g_state;

int recordOf(const MatchPlayer* p) {
    return AI::TEAM_recordNumber(p);
}

void setField(const MatchPlayer* p, int field, int value) {
    const int r = recordOf(p);
    if (r >= 0) g_state.siteIndex[r][field] = value;
}

int field(const MatchPlayer* p, int f) {
    const int r = recordOf(p);
    return r < 0 ? NO_SITE : g_state.siteIndex[r][f];
}

int truncate(float v) {
    return static_cast<int>(v);
}

void beginInput(BuildInput* in, uint32_t seedBuild) {
    // Zeroed whole, so that two inputs compare as bytes.
    std::memset(in, 0, sizeof *in);
    const AI::PitchGeometry& pitch = AI::FIELD_get();
    in->width = truncate(pitch.width);
    in->length = truncate(pitch.length);
    in->seedBuild = seedBuild;
}

void addSite(BuildInput* in, MatchPlayer* p, int x, int z) {
    if (in->count >= int(sizeof in->sites / sizeof in->sites[0])) {
        in->overflow = 1;
        return;
    }
    in->sites[in->count++] = BuildInput::Site{p, x, z};
}

void addPlayer(BuildInput* in, MatchPlayer* p) {
    if (p)
        addSite(in, p, truncate(p->body.position.x), truncate(p->body.position.z));
    else
        addSite(in, nullptr, 0, 0);
}

// True when the group's last build read the same input (nothing to build); otherwise keeps the
// input for next time.
bool sameAsLastBuild(int group, const BuildInput& in) {
    if (in.overflow) {
        g_state.inputKnown[group] = false;
        return false;
    }
    if (g_state.inputKnown[group] && std::memcmp(&g_state.lastInput[group], &in, sizeof in) == 0)
        return true;
    g_state.lastInput[group] = in;
    g_state.inputKnown[group] = true;
    return false;
}

void forgetBuilds() {
    for (bool& known : g_state.inputKnown)
        known = false;
}

// The same players in the same order: a build put off and then replaced by one of the same
// players writes no site index that the later build does not write again.
bool samePlayers(const BuildInput& a, const BuildInput& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i)
        if (a.sites[i].player != b.sites[i].player) return false;
    return true;
}

// Side 0's group or side 1's from its input: the outfield sites in order into the outfield
// diagram (a copy of which, before its clip, is the seed), then the keeper (the last site,
// no player for none) into a copy of it.
void buildSide(int side, const BuildInput& in) {
    RegionDiagram* own = &g_state.diagrams[side];
    RegionDiagram* all = &g_state.diagrams[2 + side];
    // What the last build put off is never seen now: this build replaces it.
    g_state.unsettled[side] = g_state.unsettled[2 + side] = false;
    AI::REGION_reset(own, in.width, in.length);
    const int outfield = in.count - 1;
    for (int i = 0; i < outfield; ++i) {
        MatchPlayer* p = in.sites[i].player;
        const int index = AI::VORONOI_insertSite(own, in.sites[i].x, in.sites[i].z, p);
        setField(p, side == 0 ? OWN0 : OWN1, index);
        setField(p, side == 0 ? ALL0 : ALL1, index);
        if (side == 0) setField(p, SEED, index);
    }
    AI::REGION_copy(own, all);
    const BuildInput::Site& keeper = in.sites[outfield];
    if (keeper.player)
        setField(keeper.player, side == 0 ? ALL0 : ALL1,
                 AI::VORONOI_insertSite(all, keeper.x, keeper.z, keeper.player));
    if (side == 0)
        g_state.unsettled[side] = true;
    else
        AI::REGION_advance(own);
    g_state.unsettled[2 + side] = true;
}

void buildSide0() {
    if (!g_state.side0Pending) return;
    g_state.side0Pending = false;
    buildSide(0, g_state.side0Input);
    g_state.side0Build = g_state.side0Input.seedBuild;
}

void buildSide1() {
    if (!g_state.side1Pending) return;
    g_state.side1Pending = false;
    buildSide(1, g_state.side1Input);
    g_state.side1Held = g_state.diagrams[AI::REGION_SIDE1_OUTFIELD].siteCount;
}

// How many of its outfield sites the side-1 build that the input names left in its outfield
// diagram (none before the first build).
int side1HeldBy(const BuildInput& side1) {
    if (side1.side1Build == 0) return 0;
    if (side1.side1Build == g_state.side1Input.side1Build) {
        buildSide1();
        return g_state.side1Held;
    }
    // The build's outfield diagram as buildSide leaves it: the keeper goes into a copy.
    RegionDiagram* d = &g_state.side1Scratch;
    AI::REGION_reset(d, side1.width, side1.length);
    for (int i = 0; i + 1 < side1.count; ++i)
        AI::VORONOI_insertSite(d, side1.sites[i].x, side1.sites[i].z, side1.sites[i].player);
    AI::REGION_advance(d);
    return d->siteCount;
}

// The player a site inserted for p names (REGION_siteOwner's answer): none when p has no record.
MatchPlayer* siteOwnerFor(MatchPlayer* p) {
    const int record = AI::TEAM_recordNumber(p);
    return record < 0
               ? nullptr
               : AI::TEAM_record(record / AI::TEAM_MAX_PLAYERS, record % AI::TEAM_MAX_PLAYERS);
}

// Side 0's outfield diagram, before its clip, as the side-0 build that the input names left it.
const RegionDiagram* seedOf(const BuildInput& seedInput) {
    if (g_state.side0Build == seedInput.seedBuild) {
        // Until side 0's build is settled its outfield diagram is the seed, copied or not.
        return &g_state.diagrams[g_state.unsettled[AI::REGION_SIDE0_OUTFIELD]
                                     ? AI::REGION_SIDE0_OUTFIELD
                                     : AI::REGION_SIDE0_SEED];
    }
    RegionDiagram* seed = &g_state.scratch;
    AI::REGION_reset(seed, seedInput.width, seedInput.length);
    for (int i = 0; i + 1 < seedInput.count; ++i)
        AI::VORONOI_insertSite(seed, seedInput.sites[i].x, seedInput.sites[i].z,
                               seedInput.sites[i].player);
    return seed;
}

// The combined group from its input: side 1's outfield sites, then the two keepers' sites, into
// a copy of the seed.
void buildCombined(const BuildInput& in, const RegionDiagram* seed) {
    RegionDiagram* both = &g_state.diagrams[AI::REGION_BOTH_OUTFIELD];
    RegionDiagram* every = &g_state.diagrams[AI::REGION_ALL_PLAYERS];
    g_state.unsettled[AI::REGION_BOTH_OUTFIELD] = g_state.unsettled[AI::REGION_ALL_PLAYERS] = false;
    // The copy writes every part of the diagram that a reset would.
    if (!AI::REGION_copy(seed, both)) {
        AI::REGION_reset(both, in.width, in.length);
        if (both->sites) both->state = AI::REGION_STATE_FAILED;
    }
    for (int s = 0; s < both->siteCount; ++s)
        if (MatchPlayer* p = AI::REGION_siteOwner(both, uint8_t(s))) {
            setField(p, BOTH, s);
            setField(p, EVERY, s);
        }
    const int side1 = in.count - 2;
    for (int s = 0; s < side1; ++s) {
        MatchPlayer* p = in.sites[s].player;
        const uint8_t index = AI::VORONOI_insertSite(both, in.sites[s].x, in.sites[s].z, p);
        setField(p, BOTH, index);
        setField(p, EVERY, index);
    }
    AI::REGION_copy(both, every);
    for (int k = side1; k < in.count; ++k)
        if (MatchPlayer* keeper = in.sites[k].player)
            setField(keeper, EVERY,
                     AI::VORONOI_insertSite(every, in.sites[k].x, in.sites[k].z, keeper));
    g_state.unsettled[AI::REGION_BOTH_OUTFIELD] = g_state.unsettled[AI::REGION_ALL_PLAYERS] = true;
}

bool holdsAllSide1Sites(CombinedRequest* r) {
    if (r->side1Held < 0) r->side1Held = side1HeldBy(r->side1Input);
    return r->side1Held == r->input.count - 2;
}

// Builds the combined group a request asked for, from the seed given or else its own: side 1's
// sites that its side-1 build held, then the keepers.
void buildRequest(CombinedRequest* r, const RegionDiagram* seed) {
    BuildInput in = r->input;
    if (!holdsAllSide1Sites(r)) {
        const int listed = in.count - 2;
        in.sites[r->side1Held] = in.sites[listed];
        in.sites[r->side1Held + 1] = in.sites[listed + 1];
        in.count = r->side1Held + 2;
    }
    buildCombined(in, seed ? seed : seedOf(r->seedInput));
}

// The pending request's build and, before it, those of the chain.
void flushCombined() {
    if (!g_state.combinedPending) return;
    g_state.combinedPending = false;
    for (int i = 0; i < g_state.chainLength; ++i)
        buildRequest(&g_state.chain[i], nullptr);
    g_state.chainLength = 0;
    buildRequest(&g_state.combined, nullptr);
}

void buildCombinedPending() {
    if (!g_state.combinedPending) return;
    // With all of side 1's sites it writes every site index the chain's builds would write.
    if (holdsAllSide1Sites(&g_state.combined)) g_state.chainLength = 0;
    flushCombined();
}

// Keeps a request replaced unbuilt by one of the same players.
void keepInChain(const CombinedRequest& r) {
    if (g_state.chainLength == kChain) {
        // The newest kept with all of side 1's sites stands for everything before it; else
        // the oldest is built now.
        CombinedRequest& newest = g_state.chain[kChain - 1];
        if (holdsAllSide1Sites(&newest)) {
            g_state.chain[0] = newest;
            g_state.chainLength = 1;
        } else {
            buildRequest(&g_state.chain[0], nullptr);
            std::memmove(&g_state.chain[0], &g_state.chain[1],
                         (kChain - 1) * sizeof g_state.chain[0]);
            --g_state.chainLength;
        }
    }
    g_state.chain[g_state.chainLength++] = r;
}

// Builds what a query of the diagram (or of its site indices) needs.
void buildFor(int id) {
    if (id == AI::REGION_SIDE0_OUTFIELD || id == AI::REGION_SIDE0_ALL ||
        id == AI::REGION_SIDE0_SEED)
        buildSide0();
    if (id == AI::REGION_SIDE1_OUTFIELD || id == AI::REGION_SIDE1_ALL) buildSide1();
    if (id == AI::REGION_BOTH_OUTFIELD || id == AI::REGION_ALL_PLAYERS) buildCombinedPending();
}

// Does what the diagram's last build put off (the seed diagram is settled with side 0's
// outfield diagram) and returns the diagram, ready to be read.
RegionDiagram* settled(int id) {
    buildFor(id);
    RegionDiagram* d = &g_state.diagrams[id];
    const int builder = id == AI::REGION_SIDE0_SEED ? AI::REGION_SIDE0_OUTFIELD : id;
    if (!g_state.unsettled[builder]) return d;
    g_state.unsettled[builder] = false;
    RegionDiagram* built = &g_state.diagrams[builder];
    if (builder == AI::REGION_SIDE0_OUTFIELD)
        AI::REGION_copy(built, &g_state.diagrams[AI::REGION_SIDE0_SEED]);
    AI::REGION_advance(built);
    return d;
}

void forgetUnsettled() {
    for (bool& u : g_state.unsettled)
        u = false;
    g_state.side0Pending = g_state.side1Pending = g_state.combinedPending = false;
    g_state.side0Build = 0;
    g_state.chainLength = 0;
    // No side-1 build: the combined group takes none of side 1's sites.
    std::memset(&g_state.side1Input, 0, sizeof g_state.side1Input);
}

void resetToPitch(RegionDiagram* d) {
    const AI::PitchGeometry& pitch = AI::FIELD_get();
    AI::REGION_reset(d, truncate(pitch.width), truncate(pitch.length));
}

MatchPlayer* rebuildSide(int side) {
    MatchPlayer* keeper = AI::REGION_sideKeeper(side);
    const AI::TeamRecord& team = AI::MATCH_team(side);
    ++g_state.rebuildCounts[side];
    BuildInput input;
    beginInput(&input, 0);
    for (int i = 0; i < team.count && i < AI::TEAM_MAX_PLAYERS; ++i)
        if (team.players[i] && team.players[i] != keeper) addPlayer(&input, team.players[i]);
    addPlayer(&input, keeper);
    if (sameAsLastBuild(side, input)) return keeper;
    // The build number travels in the input kept; side inputs compare with it zero.
    if (side == 1) {
        if (g_state.side1Pending && !samePlayers(g_state.side1Input, input)) buildSide1();
        g_state.side1Input = input;
        g_state.side1Input.side1Build = ++g_state.side1Builds;
        g_state.side1Pending = true;
        return keeper;
    }
    if (g_state.side0Pending && !samePlayers(g_state.side0Input, input)) buildSide0();
    g_state.side0Input = input;
    g_state.side0Input.seedBuild = ++g_state.seedBuilds;
    g_state.side0Pending = true;
    return keeper;
}

} // namespace regions_detail

namespace AI {

using namespace regions_detail;

void InitRegionPools() {
    REGION_freePools();
    bool made = true;
    for (int i = 0; i < REGION_DIAGRAMS; ++i) {
        RegionDiagram* d = &g_state.diagrams[i];
        if (i == REGION_BOTH_OUTFIELD || i == REGION_ALL_PLAYERS)
            made = REGION_createPools(d, 200, 250, 25) && made;
        else if (i >= REGION_LANE_0)
            made = REGION_createPools(d, 3, 3, 1) && made;
        else
            made = REGION_createPools(d, 110, 125, 14) && made;
        if (i < REGION_LANE_0) {
            resetToPitch(d);
            d->state = REGION_STATE_FAILED;
        }
    }
    made = REGION_createPools(&g_state.scratch, 110, 125, 14) && made;
    made = REGION_createPools(&g_state.side1Scratch, 110, 125, 14) && made;
    for (auto& row : g_state.siteIndex)
        for (int32_t& v : row)
            v = NO_SITE;
    g_state.stepCount = 0;
    g_state.rebuildRequested = true;
    for (int& c : g_state.rebuildCounts)
        c = 0;
    forgetBuilds();
    // A diagram without its pools answers every query with none; the match plays on.
    if (!made) PRINT_printf("InitRegionPools - no memory for the regions of control\n");
}

void REGION_freePools() {
    forgetBuilds();
    forgetUnsettled();
    for (RegionDiagram& d : g_state.diagrams)
        if (d.nodes || d.edges || d.sites) REGION_freeDiagramPools(&d);
    for (RegionDiagram* scratch : {&g_state.scratch, &g_state.side1Scratch})
        if (scratch->nodes || scratch->edges || scratch->sites) REGION_freeDiagramPools(scratch);
}

RegionDiagram* REGION_getDiagram(int id) {
    return id >= 0 && id < REGION_DIAGRAMS ? settled(id) : nullptr;
}

MatchPlayer* REGION_sideKeeper(int side) {
    if (side != 0 && side != 1) return nullptr;
    const TeamRecord& team = MATCH_team(side);
    for (int i = 0; i < team.count && i < TEAM_MAX_PLAYERS; ++i)
        if (team.players[i] && team.players[i]->role == 0) return team.players[i];
    return team.goalkeeper;
}

MatchPlayer* REGION_rebuildSide0() {
    return rebuildSide(0);
}

MatchPlayer* REGION_rebuildSide1() {
    return rebuildSide(1);
}

void REGION_rebuildCombined(MatchPlayer* const keepers[2]) {
    ++g_state.rebuildCounts[2];
    CombinedRequest request;
    BuildInput& input = request.input;
    const BuildInput& side1 = g_state.side1Input;
    beginInput(&input, g_state.seedBuilds);
    input.side1Build = side1.side1Build;
    // Each outfield site of side 1's latest build as its diagram holds it (16-bit places).
    for (int i = 0; i + 1 < side1.count; ++i)
        addSite(&input, siteOwnerFor(side1.sites[i].player), int16_t(side1.sites[i].x),
                int16_t(side1.sites[i].z));
    for (int k = 0; k < 2; ++k)
        addPlayer(&input, keepers[k]);
    if (sameAsLastBuild(2, input)) return;
    request.seedInput = g_state.side0Input;
    request.side1Input = side1;
    request.side1Held = -1;
    if (!g_state.inputKnown[0]) {
        // No side-0 build since the pools were made: the seed is as they were left.
        flushCombined();
        buildRequest(&request, &g_state.diagrams[REGION_SIDE0_SEED]);
        return;
    }
    if (g_state.combinedPending) {
        if (samePlayers(g_state.combined.input, input) &&
            samePlayers(g_state.combined.seedInput, g_state.side0Input))
            keepInChain(g_state.combined);
        else
            flushCombined();
    }
    g_state.combined = request;
    g_state.combinedPending = true;
}

void REGION_rebuildGroups() {
    MatchPlayer* keepers[2] = {REGION_rebuildSide0(), REGION_rebuildSide1()};
    REGION_rebuildCombined(keepers);
}

void REGION_stepUpdate(int phase) {
    const bool tracked = (phase >= 0 && phase <= 6) || (phase >= 8 && phase <= 11);
    if (!tracked) {
        g_state.rebuildRequested = true;
        return;
    }
    ++g_state.stepCount;
    if (g_state.rebuildRequested) {
        g_state.rebuildRequested = false;
        REGION_rebuildGroups();
        return;
    }
    switch (g_state.stepCount % 3) {
    case 0:
        REGION_rebuildSide0();
        break;
    case 1:
        REGION_rebuildSide1();
        break;
    default: {
        MatchPlayer* keepers[2] = {REGION_sideKeeper(0), REGION_sideKeeper(1)};
        REGION_rebuildCombined(keepers);
        break;
    }
    }
}

void REGION_requestFullRebuild() {
    g_state.rebuildRequested = true;
}

int REGION_stepCount() {
    return g_state.stepCount;
}

int REGION_rebuildCount(int group) {
    return group >= 0 && group < 3 ? g_state.rebuildCounts[group] : 0;
}

int REGION_siteIndexOf(const MatchPlayer* player, int diagram) {
    if (!player) return NO_SITE;
    buildFor(diagram);
    const int side = player->side;
    switch (diagram) {
    case REGION_SIDE0_OUTFIELD:
        return side == 0 ? field(player, OWN0) : NO_SITE;
    case REGION_SIDE1_OUTFIELD:
        return side == 1 ? field(player, OWN1) : NO_SITE;
    case REGION_SIDE0_ALL:
        return side == 0 ? field(player, ALL0) : NO_SITE;
    case REGION_SIDE1_ALL:
        return side == 1 ? field(player, ALL1) : NO_SITE;
    case REGION_BOTH_OUTFIELD:
        return field(player, BOTH);
    case REGION_ALL_PLAYERS:
        return field(player, EVERY);
    case REGION_SIDE0_SEED:
        return side == 0 ? field(player, SEED) : NO_SITE;
    default:
        return NO_SITE;
    }
}

bool SPACE_isInRegion(const Vector3& point, const RegionDiagram* d, uint8_t site) {
    if (!d || site == NO_SITE || d->state != REGION_STATE_READY || site >= d->siteCount)
        return false;
    const uint8_t first = d->sites[site].firstEdge;
    if (first == NO_SITE || first >= d->edgeCount) return false;
    const int64_t px = truncate(point.x), pz = truncate(point.z);
    bool inside = false;
    uint8_t e = first;
    for (int steps = 0; steps < d->edgeCount; ++steps) {
        if (e >= d->edgeCount) return false;
        const RegionEdge& edge = d->edges[e];
        const RegionNode& u = d->nodes[edge.from];
        const RegionNode& v = d->nodes[edge.to];
        const bool up = u.z <= pz && pz < v.z;
        const bool down = v.z <= pz && pz < u.z;
        if (up || down) {
            const int64_t cross =
                (int64_t(v.x) - u.x) * (pz - u.z) - (int64_t(v.z) - u.z) * (px - u.x);
            if ((up && cross > 0) || (down && cross < 0)) inside = !inside;
        }
        e = edge.next;
        if (e == first) break;
    }
    return inside;
}

uint8_t SPACE_findRegionAt(const Vector3& point, const RegionDiagram* d) {
    if (!d || d->state != REGION_STATE_READY) return NO_SITE;
    for (int s = 0; s < d->siteCount; ++s)
        if (SPACE_isInRegion(point, d, uint8_t(s))) return uint8_t(s);
    return NO_SITE;
}

MatchPlayer* SPACE_getRegionOwnerAt(const Vector3& point, int which) {
    const RegionDiagram* d = settled(which == 0   ? REGION_SIDE0_ALL
                                     : which == 1 ? REGION_SIDE1_ALL
                                                  : REGION_ALL_PLAYERS);
    const uint8_t site = SPACE_findRegionAt(point, d);
    return site == NO_SITE ? nullptr : REGION_siteOwner(d, site);
}

MatchPlayer* SPACE_findControllingOpponent(const MatchPlayer* player) {
    if (!player || (player->side != 0 && player->side != 1)) return nullptr;
    const int opponents = 1 - player->side;
    if (MatchPlayer* owner = SPACE_getRegionOwnerAt(player->body.position, opponents)) return owner;
    return TEAM_findNearestToPoint(player->body.position, MATCH_team(opponents), ROLE_NONE,
                                   nullptr);
}

uint8_t SPACE_iterBegin(RegionIterator* it, const RegionDiagram* d, uint8_t site) {
    it->diagram = d;
    it->steps = 0;
    it->done = true;
    it->firstEdge = it->currentEdge = NO_SITE;
    if (!d || d->state != REGION_STATE_READY || site >= d->siteCount) return NO_SITE;
    const uint8_t first = d->sites[site].firstEdge;
    if (first == NO_SITE || first >= d->edgeCount) return NO_SITE;
    it->firstEdge = it->currentEdge = first;
    it->done = false;
    return first;
}

uint8_t SPACE_iterNext(RegionIterator* it) {
    if (it->done || !it->diagram) return NO_SITE;
    const uint8_t next = it->diagram->edges[it->currentEdge].next;
    if (next == it->firstEdge || ++it->steps > it->diagram->edgeCount ||
        next >= it->diagram->edgeCount) {
        it->done = true;
        return NO_SITE;
    }
    it->currentEdge = next;
    return next;
}

float SPACE_getRegionArea(const RegionDiagram* d, uint8_t site) {
    if (site == NO_SITE) return -1.0f;
    RegionIterator it;
    int64_t sum = 0;
    for (uint8_t e = SPACE_iterBegin(&it, d, site); e != NO_SITE; e = SPACE_iterNext(&it)) {
        const RegionNode& u = d->nodes[d->edges[e].from];
        const RegionNode& v = d->nodes[d->edges[e].to];
        sum += int64_t(u.x) * v.z - int64_t(v.x) * u.z;
    }
    return static_cast<float>(sum) * 0.5f;
}

bool SPACE_getRegionCentroid(const RegionDiagram* d, uint8_t site, Vector3* out) {
    RegionIterator it;
    double sum = 0.0, sx = 0.0, sz = 0.0;
    uint8_t e = SPACE_iterBegin(&it, d, site);
    if (e == NO_SITE) return false;
    for (; e != NO_SITE; e = SPACE_iterNext(&it)) {
        const RegionNode& u = d->nodes[d->edges[e].from];
        const RegionNode& v = d->nodes[d->edges[e].to];
        const double cross = double(u.x) * v.z - double(v.x) * u.z;
        sum += cross;
        sx += cross * (double(u.x) + v.x);
        sz += cross * (double(u.z) + v.z);
    }
    if (sum < 0.1) return false;
    *out = Vector3{static_cast<float>(sx / sum / 3.0), 0.0f, static_cast<float>(sz / sum / 3.0)};
    return true;
}

namespace regions_corner_detail {
// Walks the player's corners in diagram 5; false when there are none.
template <typename Visit> bool forEachCorner(const MatchPlayer* player, Visit visit) {
    const RegionDiagram* d = settled(REGION_ALL_PLAYERS);
    const int site = REGION_siteIndexOf(player, REGION_ALL_PLAYERS);
    if (site < 0 || site >= NO_SITE) return false;
    RegionIterator it;
    uint8_t e = SPACE_iterBegin(&it, d, uint8_t(site));
    if (e == NO_SITE) return false;
    for (; e != NO_SITE; e = SPACE_iterNext(&it))
        visit(d->nodes[d->edges[e].from]);
    return true;
}
} // namespace regions_corner_detail
using regions_corner_detail::forEachCorner;

Vector3* SPACE_getRegionCornerNearestGoal(Vector3* out, const MatchPlayer* player) {
    *out = Vector3{0.0f, 0.0f, 0.0f};
    if (!player) return out;
    const TeamRecord& team = MATCH_team(player->side);
    const float goalZ = -TEAM_ownGoalZ(team);
    const float length = FIELD_get().length;
    float best = length * length;
    Vector3 found{0.0f, 0.0f, 0.0f};
    if (!forEachCorner(player, [&](const RegionNode& n) {
            const float dz = float(n.z) - goalZ;
            const float d2 = float(n.x) * float(n.x) + dz * dz;
            if (d2 < best) {
                best = d2;
                found = Vector3{float(n.x), 0.0f, float(n.z)};
            }
        }))
        return out;
    *out = found;
    return out;
}

Vector3* SPACE_getMostAdvancedRegionCorner(Vector3* out, const MatchPlayer* player) {
    *out = Vector3{0.0f, 0.0f, 0.0f};
    if (!player) return out;
    const float ownZ = TEAM_ownGoalZ(MATCH_team(player->side));
    float bestDepth = 0.0f;
    float bestAbsX = FIELD_get().halfWidth + 10.0f;
    Vector3 found{0.0f, 0.0f, 0.0f};
    if (!forEachCorner(player, [&](const RegionNode& n) {
            const float depth = std::fabs(float(n.z) - ownZ);
            const float ax = std::fabs(float(n.x));
            if (depth > bestDepth || (depth == bestDepth && ax < bestAbsX)) {
                bestDepth = depth;
                bestAbsX = ax;
                found = Vector3{float(n.x), 0.0f, float(n.z)};
            }
        }))
        return out;
    *out = found;
    return out;
}

void SPACE_buildLaneTriangle(RegionDiagram* d, const Vector3& apex, const Vector3& baseCentre,
                             float ratio) {
    if (!d || !d->nodes || d->nodeCapacity < 3 || d->edgeCapacity < 3 || d->siteCapacity < 1)
        return;
    d->state = REGION_STATE_FAILED;
    d->siteCount = 0;
    const float dx = baseCentre.x - apex.x, dz = baseCentre.z - apex.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (ratio == 0.0f || length == 0.0f) return;
    const float w = 8.0f * length / ratio;
    // The perpendicular that lists the corners counter-clockwise.
    const float nx = dz / length, nz = -dx / length;
    const float xs[3] = {apex.x, baseCentre.x + nx * w, baseCentre.x - nx * w};
    const float zs[3] = {apex.z, baseCentre.z + nz * w, baseCentre.z - nz * w};
    for (int i = 0; i < 3; ++i) {
        RegionNode& n = d->nodes[i];
        n.xFixed = static_cast<int32_t>(std::lround(double(xs[i]) * 65536.0));
        n.zFixed = static_cast<int32_t>(std::lround(double(zs[i]) * 65536.0));
        n.x = static_cast<int16_t>(n.xFixed >> 16);
        n.z = static_cast<int16_t>(n.zFixed >> 16);
        n.index = uint8_t(i);
        n.edge = uint8_t((i + 2) % 3);
        RegionEdge& e = d->edges[i];
        std::memset(&e, 0, sizeof(e));
        e.from = uint8_t(i);
        e.to = uint8_t((i + 1) % 3);
        e.site = 0;
        e.next = uint8_t((i + 1) % 3);
        e.prev = uint8_t((i + 2) % 3);
        e.twin = NO_SITE;
        e.index = uint8_t(i);
        e.nextFree = e.prevFree = NO_SITE;
    }
    d->nodeCount = 3;
    d->edgeCount = 3;
    d->freeHead = d->freeTail = NO_SITE;
    RegionSite& s = d->sites[0];
    std::memset(&s, 0, sizeof(s));
    s.firstEdge = 0;
    s.real = 1;
    s.x = static_cast<int16_t>(apex.x);
    s.z = static_cast<int16_t>(apex.z);
    s.nearest = NO_SITE;
    d->siteCount = 1;
    d->state = REGION_STATE_READY;
}

} // namespace AI
