/*
 * Builds a reverb network from a binary image and runs it on the mixer's send, adding its output
 * to the mixer planes. Loading picks one of the image's six graphs to suit the channel count,
 * checks its records, creates the nodes, links them and only then hooks the run function into the
 * mixer. The run function pulls each output node once per block and copies the result to the
 * planes its route names. The network is one global, changed under the sound lock; loading
 * replaces it and unloading unhooks it before freeing it.
 */
#include "sound/dsp/environment.h"

#include "sound/dsp/filters.h"
#include "sound/dsp/mixer.h"
#include "sound/snd/snd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace environment_detail {

constexpr int kMaxGraph = 6;
constexpr int kSlots = 7; // slot p + 1 feeds plane p; slot 0 is never pulled
constexpr int kEdgeBytes = 12;
constexpr int kNone = -1;

// Owns the node array and the nodes in it; slots and input merely point at some of them. nodeCount
// counts the nodes built so far, so a load that fails halfway can be freed like a complete one.
struct Network {
    bool loaded = false;
    int graphSize = 0;
    int channels = 0;
    SndNode** nodes = nullptr;
    uint32_t nodeCount = 0;
    SndNode* slots[kSlots] = {};
    SndInputNode* input = nullptr;
    uint8_t header[SND_ENV_HEADER_BYTES] = {};
};
Network g_net;

// A note of what to load. The image is only pointed at, so it must stay in place until
// SND_applyEnvironment has used it.
struct Bus {
    int kind = 0;
    const void* image = nullptr;
    size_t size = 0;
};
Bus g_bus;

// Where a graph of L outputs goes on a mixer of N planes: per output tag, its first plane and
// the further planes it is copied to.
struct Route {
    int8_t planes[kMaxGraph][SND_MAX_PLANES]; // per tag 1..6, planes ending with kNone
};

// The key is graph times 10 plus channels: 36 is a graph of 3 outputs on 6 planes. Pairs not
// listed leave each row at kNone and so stay silent. On six planes, plane 5 is fed only by the
// one-output graph.
Route routeFor(int graph, int channels) {
    Route r;
    // Filling by bytes works because the entries are int8_t: each byte 0xFF reads as -1, kNone.
    std::memset(r.planes, kNone, sizeof r.planes);
    auto set = [&r](int tag, std::initializer_list<int> planes) {
        int i = 0;
        for (int p : planes)
            r.planes[tag - 1][i++] = int8_t(p);
    };
    switch (graph * 10 + channels) {
    case 11:
        set(1, {0});
        break;
    case 12:
        set(1, {0, 1});
        break;
    case 14:
        set(1, {0, 1, 2, 3});
        break;
    case 16:
        set(1, {0, 1, 2, 3, 4, 5});
        break;
    case 22:
        set(1, {0}), set(2, {1});
        break;
    case 24:
        set(1, {0, 1}), set(2, {2, 3});
        break;
    case 26:
        set(1, {0, 1, 2}), set(2, {3, 4});
        break;
    case 34:
        set(1, {0, 1}), set(3, {2, 3});
        break;
    case 36:
        set(1, {1, 2}), set(2, {0}), set(3, {3, 4});
        break;
    case 44:
        set(1, {0}), set(2, {1}), set(3, {2}), set(4, {3});
        break;
    case 46:
        set(1, {0, 1}), set(2, {2}), set(3, {3}), set(4, {4});
        break;
    case 56:
    case 66:
        set(1, {0}), set(2, {1}), set(3, {2}), set(4, {3}), set(5, {4});
        break;
    default:
        break;
    }
    return r;
}

uint32_t be32(const uint8_t* p) {
    // The casts come before the shifts so that a first byte of 128 or more does not overflow a
    // signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
int16_t be16s(const uint8_t* p) {
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}
uint32_t clampedHz(int16_t v) {
    // Without this a negative value would turn into a huge unsigned frequency.
    return v < 0 ? 0u : uint32_t(v);
}

int refuse(const char* why) {
    std::fprintf(stderr, "SND - environment image refused: %s\n", why);
    return SND_ERR_BAD_DATA;
}

// Builds one node from its record: byte 0 is the type, and the settings are big-endian words at
// even offsets. Null is taken by the loader as lack of memory, since skipGraph has already refused
// unknown types.
SndNode* makeNode(const uint8_t* r, int rate) {
    const int type = r[0];
    switch (type) {
    case SND_ENV_INPUT:
        return SND_createInput();
    case SND_ENV_ONE_POLE: {
        SndOnePole* n = SND_createOnePole();
        SND_onePoleSet(n, clampedHz(be16s(r + 4)), uint32_t(rate), clampedHz(be16s(r + 6)));
        return n;
    }
    case SND_ENV_FIR_LOW: {
        SndFir* n = SND_createFir();
        if (n) SND_firSet(n, SND_FIR_LOWPASS, 0.0f, SND_firFraction(clampedHz(be16s(r + 2)), rate));
        return n;
    }
    case SND_ENV_FIR_HIGH: {
        SndFir* n = SND_createFir();
        if (n)
            SND_firSet(n, SND_FIR_HIGHPASS, SND_firFraction(clampedHz(be16s(r + 2)), rate), 0.0f);
        return n;
    }
    case SND_ENV_FIR_BAND: {
        SndFir* n = SND_createFir();
        if (n)
            SND_firSet(n, SND_FIR_BANDPASS, SND_firFraction(clampedHz(be16s(r + 4)), rate),
                       SND_firFraction(clampedHz(be16s(r + 6)), rate));
        return n;
    }
    case SND_ENV_RESONATOR: {
        SndResonator* n = SND_createResonator();
        // Both frequencies and the rate are scaled by 256 alike, which keeps their ratios; the
        // largest word, 32767, becomes 8388352 and fits easily.
        SND_resonatorSet(n, clampedHz(be16s(r + 2)) * 256u, uint32_t(rate) * 256u,
                         clampedHz(be16s(r + 4)) * 256u, clampedHz(be16s(r + 6)));
        return n;
    }
    case SND_ENV_GAIN: {
        SndGainNode* n = SND_createGain();
        SND_gainSet(n, be16s(r + 2));
        return n;
    }
    case SND_ENV_ALL_PASS: {
        SndAllPass* n = SND_createAllPass();
        if (n) SND_allPassSet(n, clampedHz(be16s(r + 2)), uint32_t(rate), clampedHz(be16s(r + 4)));
        return n;
    }
    case SND_ENV_SUM:
        return SND_createSum();
    case SND_ENV_TEE:
        return SND_createTee();
    default:
        return nullptr;
    }
}

void freeNetwork() {
    Network& n = g_net;
    for (uint32_t i = 0; i < n.nodeCount; ++i)
        if (n.nodes && n.nodes[i]) {
            // A node's own destroy, where it has one, runs before its memory goes back to the
            // heap.
            if (n.nodes[i]->destroy) n.nodes[i]->destroy(n.nodes[i]);
            SND_heapFree(n.nodes[i]);
        }
    SND_heapFree(n.nodes);
    // Clearing the whole record also drops slots and input, which would otherwise point at freed
    // nodes.
    n = Network{};
}

// The longest chain of upstream links a graph may have: each link is one more call deep when
// the graph is pulled.
constexpr int kMaxGraphDepth = 256;

// Whether the graph's upstream links (up[2 * i] and up[2 * i + 1], -1 for none) reach no node
// from itself and no chain is deeper than kMaxGraphDepth. Walked without recursion.
bool graphIsPlayable(const std::vector<int32_t>& up, uint32_t nodes) {
    // Each node's depth is settled once and then reused, so a node feeding many others does not
    // multiply the work.
    std::vector<int32_t> depth(nodes, -1); // -1 not seen, -2 on the walk, else the chain depth
    std::vector<std::pair<uint32_t, int>> walk;
    for (uint32_t start = 0; start < nodes; ++start) {
        if (depth[start] != -1) continue;
        walk.push_back({start, 0});
        depth[start] = -2;
        while (!walk.empty()) {
            // These are references into walk, which push_back can invalidate. That is why next is
            // advanced before the push and the loop restarts straight after it.
            auto& [node, next] = walk.back();
            if (next < 2) {
                const int32_t u = up[2 * size_t(node) + size_t(next++)];
                if (u < 0) continue;
                if (depth[size_t(u)] == -2) return false; // back on the walk: a cycle
                if (depth[size_t(u)] == -1) {
                    depth[size_t(u)] = -2;
                    walk.push_back({uint32_t(u), 0});
                }
                continue;
            }
            // Both links are settled by now. A node without upstream has depth 0, the one it feeds
            // 1, the next 2; a depth of exactly 256 still passes.
            int deepest = 0;
            for (int k = 0; k < 2; ++k) {
                const int32_t u = up[2 * size_t(node) + size_t(k)];
                if (u >= 0) deepest = std::max(deepest, depth[size_t(u)] + 1);
            }
            if (deepest > kMaxGraphDepth) return false;
            depth[node] = deepest;
            walk.pop_back();
        }
    }
    return true;
}

// Walks one graph's records, checking that each lies inside the image; the offset past them.
bool skipGraph(const uint8_t* image, size_t size, size_t* at, uint32_t nodes, uint32_t edges) {
    for (uint32_t i = 0; i < nodes; ++i) {
        if (*at >= size) return false;
        const int bytes = SND_envNodeBytes(image[*at]);
        // A size of 0 marks an unknown type; its length cannot be known, so nothing behind it
        // could be found either.
        if (bytes == 0 || *at + size_t(bytes) > size) return false;
        *at += size_t(bytes);
    }
    // The edge count comes from the image, and 12 times a large 32-bit count needs 64 bits.
    // Comparing with what is left, rather than adding to the offset, avoids a second overflow.
    const uint64_t edgeBytes = uint64_t(edges) * kEdgeBytes;
    if (edgeBytes > size - *at) return false;
    *at += size_t(edgeBytes);
    return true;
}

} // namespace environment_detail

namespace end = environment_detail;

// The record length for each type, 0 for an unknown one. makeNode relies on it: types of 4 bytes
// have settings up to byte 3, types of 8 bytes up to byte 7, so a new setting may need a longer
// record here.
int SND_envNodeBytes(int type) {
    switch (type) {
    case SND_ENV_INPUT:
    case SND_ENV_FIR_LOW:
    case SND_ENV_FIR_HIGH:
    case SND_ENV_GAIN:
    case SND_ENV_SUM:
    case SND_ENV_TEE:
        return 4;
    case SND_ENV_ONE_POLE:
    case SND_ENV_FIR_BAND:
    case SND_ENV_RESONATOR:
    case SND_ENV_ALL_PASS:
        return 8;
    default:
        return 0;
    }
}

int SND_loadEnvironment(int rate, const void* image, size_t size) {
    // The old network goes first, so a refused image leaves no environment rather than the
    // previous one. SND_unloadEnvironment takes the lock again inside, so the lock has to nest.
    SND_lock();
    SND_setEnvironment(false, nullptr);
    SND_unloadEnvironment();
    const uint8_t* p = static_cast<const uint8_t*>(image);
    int result = 0;
    const int channels = SND_mixerChannels();
    if (!p || size < size_t(SND_ENV_HEADER_BYTES)) {
        result = end::refuse("shorter than its header");
    } else if (channels < 1 || rate <= 0) {
        result = end::refuse("the mixer is not running");
    }
    uint32_t nodeCounts[end::kMaxGraph] = {}, edgeCounts[end::kMaxGraph] = {};
    int graph = 0;
    size_t at = SND_ENV_HEADER_BYTES;
    if (result == 0) {
        for (int k = 0; k < end::kMaxGraph; ++k) {
            // The header holds six node counts from byte 8 and six edge counts from byte 32, in
            // graph order.
            nodeCounts[k] = end::be32(p + 8 + 4 * k);
            edgeCounts[k] = end::be32(p + 32 + 4 * k);
        }
        // Takes the largest graph that has nodes and no more outputs than the mixer has channels:
        // with graphs 2 and 4 filled, six channels get graph 4. If there is none, the load still
        // succeeds, with an empty and silent network.
        for (int k = channels; k >= 1 && graph == 0; --k)
            if (nodeCounts[k - 1] != 0) graph = k;
        // Every graph before the one built is stepped over record by record.
        for (int k = 1; k < graph && result == 0; ++k)
            if (!end::skipGraph(p, size, &at, nodeCounts[k - 1], edgeCounts[k - 1]))
                result = end::refuse("a graph runs past the end of the image");
        if (result == 0 && graph > 0) {
            // Checks on a copy of the offset, because at must still point at the first node record
            // for the building below.
            size_t check = at;
            if (!end::skipGraph(p, size, &check, nodeCounts[graph - 1], edgeCounts[graph - 1]))
                result = end::refuse("the graph runs past the end of the image or has an unknown "
                                     "node type");
        }
    }
    end::Network& net = end::g_net;
    if (result == 0) {
        std::memcpy(net.header, p, SND_ENV_HEADER_BYTES);
        // Set before anything is allocated: SND_unloadEnvironment frees only a loaded network, and
        // the failure path below depends on that.
        net.loaded = true;
        net.graphSize = graph;
        net.channels = channels;
    }
    const uint32_t nodeCount = graph > 0 ? nodeCounts[graph - 1] : 0;
    if (result == 0 && nodeCount > 0) {
        net.nodes = static_cast<SndNode**>(SND_heapAlloc(nodeCount * sizeof(SndNode*)));
        if (!net.nodes)
            result = SND_ERR_NO_MEMORY;
        else
            std::memset(net.nodes, 0, nodeCount * sizeof(SndNode*));
    }
    // When header byte 2 is above 10, a tee's tag byte carries two tags, the low half and the high
    // half: 0x21 means tags 1 and 2. Other nodes use the whole byte as one tag.
    const bool twoTags = p && size >= 4 && p[2] > 10;
    for (uint32_t i = 0; result == 0 && i < nodeCount; ++i) {
        const uint8_t* r = p + at;
        at += size_t(SND_envNodeBytes(r[0]));
        SndNode* node = end::makeNode(r, rate);
        if (!node) {
            result = SND_ERR_NO_MEMORY;
            break;
        }
        net.nodes[i] = node;
        net.nodeCount = i + 1;
        // The first input node is the one that gets the send.
        if (r[0] == SND_ENV_INPUT && !net.input) net.input = static_cast<SndInputNode*>(node);
        const int tags[2] = {twoTags && r[0] == SND_ENV_TEE ? r[1] & 0x0F : r[1],
                             twoTags && r[0] == SND_ENV_TEE ? r[1] >> 4 : 0};
        const end::Route route = end::routeFor(graph, channels);
        for (int tag : tags) {
            if (tag < 1 || tag > end::kMaxGraph) continue;
            // The node goes in the slot of its tag's first plane; further planes are copied at run
            // time. For graph 2 on four planes, tag 2 starts at plane 2 and so takes slot 3. A
            // later node with the same tag replaces an earlier one.
            const int first = route.planes[tag - 1][0];
            if (first != end::kNone) net.slots[first + 1] = node;
        }
    }
    // The links as node numbers, for the check that the graph can be pulled.
    std::vector<int32_t> up(result == 0 ? 2 * size_t(nodeCount) : 0, -1);
    for (uint32_t e = 0; result == 0 && e < edgeCounts[graph > 0 ? graph - 1 : 0] && graph > 0;
         ++e) {
        // The node loop has moved at past the node records, so it now stands at the first edge. An
        // edge is two node numbers, a selector byte and a slot byte, 12 bytes in all.
        const uint8_t* r = p + at + size_t(e) * end::kEdgeBytes;
        const uint32_t from = end::be32(r), to = end::be32(r + 4);
        const int selector = r[8], slot = r[9];
        // Edges naming nodes outside the graph, or with a selector or slot other than 1 or 2,
        // are ignored, as is one whose slot is already taken.
        if (from >= nodeCount || to >= nodeCount || selector < 1 || selector > 2 || slot < 1 ||
            slot > 2)
            continue;
        SndNode* source = net.nodes[from];
        SndNode* target = net.nodes[to];
        SndNode*& input = slot == 1 ? target->upstream : target->upstream2;
        if (input) continue;
        input = source;
        source->selector = uint8_t(selector);
        // Mirrors the link just made, at the place graphIsPlayable looks for it: slot 1 of node 3
        // is entry 6, slot 2 entry 7.
        up[2 * size_t(to) + size_t(slot - 1)] = int32_t(from);
    }
    // Has to pass before the graph is hooked in, since a pull follows these links call by call and
    // would never return from a circle.
    if (result == 0 && !end::graphIsPlayable(up, nodeCount))
        result = end::refuse("the graph's links run in a circle or too deep");
    if (result != 0) {
        SND_unloadEnvironment();
        SND_unlock();
        return result;
    }
    // Dormant until a voice feeds the send.
    SND_mixSendIdle() = SND_ENV_IDLE_BLOCKS;
    // Hooked in last, when nodes, links and slots are complete.
    SND_setEnvironment(true, &SND_runEnvironment);
    SND_unlock();
    return 0;
}

void SND_unloadEnvironment() {
    SND_lock();
    if (end::g_net.loaded) {
        // Unhooked before the nodes are freed, so the mixer has no way left to run them.
        SND_setEnvironment(false, nullptr);
        end::freeNetwork();
    }
    SND_unlock();
}

bool SND_environmentLoaded() {
    return end::g_net.loaded;
}

int SND_environmentGraphSize() {
    // 0 means either that nothing is loaded or that the loaded image had no graph for this channel
    // count.
    return end::g_net.loaded ? end::g_net.graphSize : 0;
}

void SND_runEnvironment(int count, float* send, float* const planes[]) {
    end::Network& net = end::g_net;
    uint32_t& idle = SND_mixSendIdle();
    // Counts the blocks since the send was last marked as fed. From 0, the graph runs for
    // SND_ENV_IDLE_BLOCKS - 1 more calls, so its tail can fade, and then rests.
    if (idle < SND_ENV_IDLE_BLOCKS) idle += 1;
    if (idle >= SND_ENV_IDLE_BLOCKS) return;
    if (count > SND_MIX_BLOCK) count = SND_MIX_BLOCK;
    // A graph with no input node has nothing to read: it stays silent.
    if (net.nodeCount > 0 && net.input) {
        // Static, so they take no stack but are shared: two runs must never overlap.
        static float scratchA[SND_SCRATCH_FLOATS];
        static float scratchB[SND_SCRATCH_FLOATS];
        SND_inputInit(net.input, send, uint32_t(count));
        const end::Route route = end::routeFor(net.graphSize, net.channels);
        bool filled[SND_MAX_PLANES] = {};
        for (int plane = 0; plane < net.channels; ++plane) {
            SndNode* node = net.slots[plane + 1];
            // A plane that was already served as a copy is not pulled again; a second pull would
            // move the graph on by another block.
            if (filled[plane] || !node) continue;
            const int got = SND_pull(node, count, scratchA, scratchB, plane + 1);
            // The further planes of the output whose first plane this is.
            const int8_t* copies = nullptr;
            // Rows without a route begin with kNone, -1, and so never match a plane.
            for (const auto& tagPlanes : route.planes)
                if (tagPlanes[0] == plane) copies = tagPlanes;
            // The first plane is in the list too, so this one loop serves it and its copies. A row
            // that is completely full has no kNone, hence the bound.
            for (int i = 0; copies && i < SND_MAX_PLANES && copies[i] != end::kNone; ++i) {
                const int target = copies[i];
                if (got > 0)
                    for (int s = 0; s < count; ++s)
                        planes[target][s] += scratchB[s];
                filled[target] = true;
            }
        }
    }
    // The send has been used up; cleared, it lets the next block's voices add to zero. This
    // happens even when the graph has no input node.
    std::memset(send, 0, size_t(count) * sizeof(float));
}

void SND_setEnvironmentBus(int kind, const void* image, size_t size) {
    // Only remembers the choice; nothing is loaded until SND_applyEnvironment is called with flag
    // 4.
    end::g_bus = {kind, image, size};
}

void SND_applyEnvironment(int flags) {
    SND_lock();
    // Flag 0x10 wins over flag 4 when both are set. With neither, the current environment stays as
    // it is.
    if (flags & 0x10) {
        // No hardware reverb on our output devices: its environment has nothing to apply.
    } else if (flags & 4) {
        // Kind 1 with an image loads it; any other setting unloads. The filters are worked out for
        // the output rate and channel count of this moment, so a change of either needs another
        // call.
        if (end::g_bus.kind == 1 && end::g_bus.image) {
            SndConfig config;
            SND_getConfig(&config);
            SND_loadEnvironment(config.settings.outputRate, end::g_bus.image, end::g_bus.size);
        } else {
            SND_unloadEnvironment();
        }
    }
    SND_unlock();
}
