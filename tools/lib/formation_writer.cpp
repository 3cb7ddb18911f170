#include "tools/lib/formation_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/lib/big_writer.h"

namespace formation_writer_detail {

using Tools::FormationDesc;
using Tools::FormationSlotDesc;

constexpr int kRecordBytes = 1318;
constexpr int kSlotBytes = 128;

int lineOf(int role) {
    if (role == 0) return 0;
    if (role <= 8) return 1;
    if (role <= 25) return 2;
    return 3;
}

int8_t unit(float v) {
    const float u = std::round(v / 32.0f);
    return int8_t(std::clamp(u, -128.0f, 127.0f));
}

void put(uint8_t* slot, int entry, float x, float z) {
    slot[2 * entry] = uint8_t(unit(x));
    slot[2 * entry + 1] = uint8_t(unit(z));
}

// Going forward in the opponents' half with the ball towards a flank, so that a ball carried
// wide towards the goal line has men in the middle to cross to. kForwardLead: how far a central
// forward stands ahead of the ball; 640 puts him deeper than 2100 (where a cross looks for its
// man) once the ball is 60 % of the way to goal, and positioning keeps him onside.
// kBoxForwardX: how far he may drift from the middle; 800 keeps him inside the width of the
// penalty area (1056). kWideLag: how far the wide player on the ball's flank (a home x of at
// least kWideSlot of the half-width) may trail the ball; 300 keeps him close enough to take it
// on down the line.
constexpr float kForwardLead = 640.0f;
constexpr float kBoxForwardX = 800.0f;
constexpr float kWideLag = 300.0f;
constexpr float kWideSlot = 0.4f;
// Kick-off places: the least distance from the centre spot of a player who does not take the
// kick (the circle's 480, the 32 kept while the restart is set up and a stride to spare), and how
// much deeper each line further back stands when moved out of the circle.
constexpr float kKickOffClear = 600.0f;
constexpr float kKickOffLine = 96.0f;

// Positions of one slot for a side that defends the goal at -z.
void writeSlot(const FormationDesc& desc, const FormationSlotDesc& s, int order, float hw, float hl,
               uint8_t* out) {
    const float bx = s.x * hw, bz = s.z * hl;
    const int line = lineOf(s.role);
    const float xLimit = hw - 96.0f, zLimit = hl - 96.0f;
    auto clampX = [&](float x) { return std::clamp(x, -xLimit, xLimit); };
    auto clampZ = [&](float z) { return std::clamp(z, -zLimit, zLimit); };
    // Kick-off: in the own half, and out of the centre circle unless taking the kick. The first
    // two forwards take it beside the centre spot; everyone else, of either side, the kick-off
    // keeps out of the circle (with a margin while the restart is set up), so a place inside it
    // is moved back behind it, a line deeper for each line further back so that a midfielder and
    // a forward of the middle do not share one place.
    float kz = std::min(bz * 0.5f, -64.0f);
    const float kx = bx * 0.8f;
    if (std::sqrt(kx * kx + kz * kz) < kKickOffClear)
        kz = -kKickOffClear - kKickOffLine * float(3 - line);
    int forwardsBefore = 0;
    for (int j = 0; j < order; ++j)
        forwardsBefore += lineOf(desc.slots[size_t(j)].role) == 3 ? 1 : 0;
    if (line == 3 && forwardsBefore < 2)
        put(out, 0, forwardsBefore % 2 ? 64.0f : -64.0f, -16.0f);
    else
        put(out, 0, kx, kz);
    put(out, 1, kx, kz);
    // Corners at the +z end (taken from x < 0): attackers into the box, defenders hold.
    if (line >= 2)
        put(out, 2, clampX(bx * 0.45f), clampZ(hl * 0.8f + bz * 0.12f));
    else
        put(out, 2, clampX(bx * 0.6f), clampZ(line == 1 ? 0.15f * hl : -0.5f * hl));
    // Defending a corner at the own end.
    put(out, 3, clampX(bx * 0.4f), clampZ(-hl * 0.82f + (line == 3 ? 0.5f * hl : bz * 0.1f)));
    // Entries 4-9 carry nothing.
    for (int grid = 0; grid < 2; ++grid) {
        const bool attacking = grid == 0;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                const float ballX = -hw + c * hw / 2.0f;
                const float ballZ = -hl + r * hl / 2.0f;
                float x = bx * desc.spread * (attacking ? 0.8f : 0.7f) +
                          ballX * (attacking ? 0.3f : 0.35f);
                float z = bz * (attacking ? 0.55f : 0.5f) + ballZ * (attacking ? 0.55f : 0.5f) +
                          (desc.push + (attacking ? 0.15f : -0.15f)) * hl;
                // Only with the ball out towards a flank (every column but the middle one): a ball
                // in the middle leaves the shape as it is, since forwards pushed up on every
                // attack were found by through balls into the box and scored still more goals.
                const bool flank = c != 2;
                if (attacking && ballZ > 0.0f && flank) {
                    if (line == 3 && std::fabs(s.x) < kWideSlot) {
                        // A central forward leads the attack on the last defender and in the
                        // width of the box, where a ball from the flank can find him.
                        z = std::max(z, ballZ + kForwardLead);
                        x = std::clamp(x, -kBoxForwardX, kBoxForwardX);
                    } else if (line >= 2 && s.x * ballX > 0.0f && std::fabs(s.x) >= kWideSlot) {
                        // The wide player on the ball's flank keeps up with the play.
                        z = std::max(z, ballZ - kWideLag);
                    }
                }
                z = std::max(z, -hl + 200.0f);
                uint8_t* point = out + 20 + 50 * grid + 10 * r + 2 * c;
                point[0] = uint8_t(unit(clampX(x)));
                point[1] = uint8_t(unit(clampZ(z)));
            }
    }
}

void putName(uint8_t* field, const std::string& name, size_t width) {
    for (size_t i = 0; i < width; ++i)
        field[i] = i < name.size() && i + 1 < width ? uint8_t(name[i]) : 0;
}

void putLe32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

std::string memberName(const FormationDesc& desc) {
    return desc.recordName + ".frm";
}

constexpr float kPush[3] = {-0.08f, 0.0f, 0.08f};
constexpr char kLetter[3] = {'D', 'N', 'A'};

} // namespace formation_writer_detail

namespace Tools {

namespace fwd = formation_writer_detail;

bool parseFormationText(const std::string& text, FormationSet* out, std::string* error) {
    out->formations.clear();
    out->list.clear();
    std::map<std::string, std::vector<FormationSlotDesc>> shapes;
    std::vector<std::string> shapeOrder;
    struct Reduced {
        std::string shape;
        std::vector<int> drop;
    };
    std::vector<Reduced> reduced;
    struct Wing {
        std::string digit, shape;
    };
    std::vector<Wing> wings;
    std::vector<std::string> smalls;
    std::vector<FormationSlotDesc>* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "formations line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "shape" || word == "small") {
            std::string name;
            if (!(words >> name) || name.size() > 9) return fail("a shape needs a short name");
            if (shapes.count(name)) return fail("shape " + name + " is given twice");
            current = &shapes[name];
            (word == "shape" ? shapeOrder : smalls).push_back(name);
        } else if (word == "wing") {
            Wing w;
            if (!(words >> w.digit >> w.shape) || w.digit.size() != 1)
                return fail("wing needs a digit and a shape");
            wings.push_back(w);
            current = nullptr;
        } else if (word == "reduced") {
            Reduced r;
            if (!(words >> r.shape)) return fail("reduced needs a shape");
            int role = 0;
            while (words >> role)
                r.drop.push_back(role);
            if (r.drop.size() != 4) return fail("reduced needs four roles to leave out");
            reduced.push_back(r);
            current = nullptr;
        } else if (word == "list") {
            std::string name;
            while (words >> name) {
                if (name.size() > 11) return fail("list name " + name + " is too long");
                out->list.push_back(name);
            }
            current = nullptr;
        } else {
            if (!current) return fail("a slot outside a shape");
            FormationSlotDesc slot;
            std::istringstream values(line);
            if (!(values >> slot.role >> slot.x >> slot.z) || slot.role < 1 || slot.role > 31 ||
                std::fabs(slot.x) > 1.0f || std::fabs(slot.z) > 1.0f)
                return fail("a slot is a role 1-31 and a position in -1..1");
            if (current->size() >= 10) return fail("more than ten outfield slots");
            current->push_back(slot);
        }
    }
    std::map<std::string, std::string> chainStart;
    for (const Reduced& r : reduced) {
        if (!shapes.count(r.shape)) return fail("reduced shape " + r.shape + " is not given");
        chainStart[r.shape] = r.shape + "M1";
    }
    const std::string fallbackChain = reduced.empty() ? "" : reduced.front().shape + "M1";
    auto oneFewerOf = [&](const std::string& shape) {
        auto it = chainStart.find(shape);
        return it != chainStart.end() ? it->second : fallbackChain;
    };
    for (const std::string& name : shapeOrder) {
        if (shapes[name].size() != 10) return fail("shape " + name + " needs ten slots");
        for (int v = 0; v < 3; ++v) {
            FormationDesc desc;
            desc.indexName = name;
            desc.recordName = name + fwd::kLetter[v];
            desc.variant = v;
            desc.push = fwd::kPush[v];
            desc.slots = shapes[name];
            desc.oneFewer = oneFewerOf(name);
            out->formations.push_back(desc);
        }
    }
    for (const Wing& w : wings) {
        if (!shapes.count(w.shape) || shapes[w.shape].size() != 10)
            return fail("wing shape " + w.shape + " is not given");
        for (int v = 0; v < 3; ++v) {
            FormationDesc desc;
            desc.indexName = "Win_" + w.digit;
            desc.recordName = desc.indexName + fwd::kLetter[v];
            desc.variant = v;
            desc.push = fwd::kPush[v];
            desc.spread = 1.3f;
            desc.slots = shapes[w.shape];
            desc.oneFewer = oneFewerOf(w.shape);
            out->formations.push_back(desc);
        }
    }
    const std::string smallest = smalls.empty() ? "" : smalls.front() + "N";
    for (const Reduced& r : reduced) {
        std::vector<FormationSlotDesc> slots = shapes[r.shape];
        for (int d = 1; d <= 4; ++d) {
            auto it = std::find_if(slots.begin(), slots.end(), [&](const FormationSlotDesc& s) {
                return s.role == r.drop[size_t(d - 1)];
            });
            if (it == slots.end()) return fail("reduced role is not in shape " + r.shape);
            slots.erase(it);
            FormationDesc desc;
            desc.indexName = r.shape;
            desc.recordName = r.shape + "M" + std::to_string(d);
            desc.variant = 3;
            desc.slots = slots;
            desc.oneFewer = d < 4 ? r.shape + "M" + std::to_string(d + 1) : smallest;
            out->formations.push_back(desc);
        }
    }
    for (const std::string& name : smalls) {
        FormationDesc desc;
        desc.indexName = name;
        desc.recordName = name + "N";
        desc.variant = 3;
        desc.slots = shapes[name];
        out->formations.push_back(desc);
    }
    if (out->formations.size() > 120) return fail("more than 120 formations");
    return true;
}

std::vector<uint8_t> buildFormationRecord(const FormationDesc& desc, float width, float length) {
    std::vector<uint8_t> record(fwd::kRecordBytes, 0);
    fwd::putName(record.data(), desc.recordName, 12);
    fwd::putName(record.data() + 12, desc.oneFewer, 12);
    record[27] = uint8_t(int8_t(desc.slots.size()));
    for (size_t j = 0; j < desc.slots.size() && j < 10; ++j) {
        record[28 + j] = uint8_t(desc.slots[j].role);
        fwd::writeSlot(desc, desc.slots[j], int(j), width / 2.0f, length / 2.0f,
                       record.data() + 38 + j * fwd::kSlotBytes);
    }
    return record;
}

std::vector<uint8_t> buildFormationIndex(const std::vector<FormationDesc>& formations) {
    std::vector<uint8_t> index(8 + 64 * formations.size(), 0);
    fwd::putLe32(index.data() + 4, int32_t(formations.size()));
    for (size_t i = 0; i < formations.size(); ++i) {
        uint8_t* e = index.data() + 8 + 64 * i;
        fwd::putName(e, fwd::memberName(formations[i]), 24);
        fwd::putName(e + 24, formations[i].indexName, 12);
        e[36] = uint8_t(int8_t(formations[i].variant));
        fwd::putLe32(e + 40, formations[i].key);
    }
    return index;
}

bool buildFormationArchive(const FormationSet& set, float width, float length,
                           std::vector<uint8_t>* out, std::string* error) {
    std::vector<BigMember> members;
    members.push_back({"formindex.kpr", buildFormationIndex(set.formations)});
    for (const FormationDesc& desc : set.formations)
        members.push_back({fwd::memberName(desc), buildFormationRecord(desc, width, length)});
    return buildBigArchive(members, BigWriteOptions{}, out, error);
}

bool loadFormationSet(const char* sourceFolder, FormationSet* out, std::string* error) {
    if (!sourceFolder || !sourceFolder[0]) {
        if (error) *error = "no source folder for the formations";
        return false;
    }
    const std::string path = std::string(sourceFolder) + "/formations/formations.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parseFormationText(text.str(), out, error);
}

} // namespace Tools
