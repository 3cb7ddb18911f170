/*
 * Turns effect, sideline and floodlight descriptions held in memory into the bytes or text of
 * their files, and hands the result back for the caller to store. Binary words go out low byte
 * first through the small helpers. An effect member is gathered as separate payload buffers first,
 * because its node table needs their sizes; the table and then the payloads follow in one shared
 * order. The text forms are one formatted line per entry.
 */
#include "tools/lib/fx_writer.h"

#include <cstdio>
#include <cstring>

namespace Tools {
namespace {

void putWord(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}
// Copies the bit pattern, not the value: 1.0f goes out as 00 00 80 3F.
void putFloat(uint8_t* p, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    putWord(p, w);
}
void appendU32(std::vector<uint8_t>& out, uint32_t w) {
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(w >> (8 * k)));
}
void appendF32(std::vector<uint8_t>& out, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    appendU32(out, w);
}

} // namespace

// The buffer must hold JEDILayerDef::kBytes. Clearing it first gives bytes that no field covers,
// such as 277 to 279, a fixed zero.
void writeLayer(const JEDILayerDef& l, uint8_t* b) {
    std::memset(b, 0, JEDILayerDef::kBytes);
    putWord(b, l.flags);
    // Array order is file order: lifetime lands at byte 4 and spin at 48, just below the word at
    // 52.
    const float floats1[] = {
        l.lifetime, l.emitterLife, l.speed, l.acceleration[0], l.acceleration[1], l.acceleration[2],
        l.spreadZ,  l.spreadX,     l.size,  l.endSize,         l.angleOffset,     l.spin};
    for (int k = 0; k < 12; ++k)
        putFloat(b + 4 + 4 * k, floats1[k]);
    putWord(b + 52, l.word52);
    putWord(b + 56, l.countPerLifetime);
    putWord(b + 60, l.word60);
    // Ten keys of 8 bytes, a time and four colour bytes, fill 64 to 143.
    for (int k = 0; k < 10; ++k) {
        putFloat(b + 64 + 8 * k, l.keys[k].time);
        std::memcpy(b + 68 + 8 * k, l.keys[k].rgba, 4);
    }
    const float floats2[] = {l.lifetimeRandom,    l.speedRandom,       l.spinRandom,
                             l.brightnessRandom,  l.angleRandom,       l.jitterRandom,
                             l.positionRandom[0], l.positionRandom[1], l.positionRandom[2],
                             l.probability,       l.sizeBoost,         l.sizeBoostCone,
                             l.countBoost,        l.countBoostCone};
    for (int k = 0; k < 14; ++k)
        putFloat(b + 144 + 4 * k, floats2[k]);
    putWord(b + 200, l.frameCount);
    // Five groups of three floats: k = 7 is frames[2][1], at byte 232.
    for (int k = 0; k < 15; ++k)
        putFloat(b + 204 + 4 * k, l.frames[k / 3][k % 3]);
    for (int k = 0; k < 3; ++k)
        putFloat(b + 264 + 4 * k, l.jitter[k]);
    b[276] = l.jitterOn;
    putFloat(b + 280, l.opacity);
}

std::vector<uint8_t> buildEffectMember(const FXEffect& e) {
    std::vector<uint8_t> world, layer, mesh;
    if (e.hasWorld) {
        for (float f : e.position)
            appendF32(world, f);
        for (float f : e.rotation)
            appendF32(world, f);
        for (float f : e.matrix)
            appendF32(world, f);
    }
    if (e.hasLayer) {
        layer.resize(JEDILayerDef::kBytes);
        writeLayer(e.layer, layer.data());
    }
    // The count of vertex triples is itself a float, so 12 mesh values open with 4.0. An empty
    // mesh still yields this one word.
    appendF32(mesh, float(e.mesh.size() / 3));
    for (float f : e.mesh)
        appendF32(mesh, f);
    struct Child {
        uint32_t key;
        const std::vector<uint8_t>* bytes;
    };
    std::vector<Child> children;
    if (e.hasWorld) children.push_back({kFxKeyWorld, &world});
    if (e.hasLayer) children.push_back({kFxKeyLayer, &layer});
    children.push_back({kFxKeyMesh, &mesh});
    std::vector<uint8_t> out;
    const uint32_t count = uint32_t(children.size());
    appendU32(out, kFxKeyPart);
    // The child count sits above the low five bits: three children give 0x62.
    appendU32(out, (count << 5) | 0x2u);
    appendU32(out, 0);
    appendU32(out, 16); // the child nodes follow
    // Payloads start after the part header and the table, at byte 64 for three children.
    size_t payload = 16 + 16 * children.size();
    for (size_t c = 0; c < children.size(); ++c) {
        const size_t at = 16 + 16 * c;
        appendU32(out, children[c].key);
        appendU32(out, 0x2u);
        appendU32(out, uint32_t(children[c].bytes->size()));
        // Measured from this child's own node: the first of three is at 16, so its offset is 64 -
        // 16 = 48.
        appendU32(out, uint32_t(payload - at));
        payload += children[c].bytes->size();
    }
    // Must keep the table's order, or the offsets above point at the wrong payload.
    for (const Child& c : children)
        out.insert(out.end(), c.bytes->begin(), c.bytes->end());
    return out;
}

std::string sidelineText(const std::vector<SidelineEntry>& entries) {
    std::string text;
    char line[160];
    for (const SidelineEntry& e : entries) {
        // Any negative side takes the short form.
        if (e.side < 0)
            std::snprintf(line, sizeof line, "%g %g %g\n", e.x, e.y, e.z);
        else
            std::snprintf(line, sizeof line, "%g %g %g %d %g %g %g\n", e.x, e.y, e.z, e.side, e.r,
                          e.g, e.b);
        text += line;
    }
    return text;
}

std::string floodlightText(const std::vector<Floodlight>& lights) {
    std::string text;
    char line[128];
    for (const Floodlight& l : lights) {
        std::snprintf(line, sizeof line, "%d %g %g %g\n", l.kind, l.x, l.y, l.z);
        text += line;
    }
    return text;
}

} // namespace Tools
