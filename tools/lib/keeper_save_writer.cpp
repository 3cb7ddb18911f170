/*
 * Builds the keeper save database in memory from the catalogue's clips, tags and root motions. For
 * a save clip it reads the contact tag, works out the root's travel, and makes one record for the
 * save alone and one for each usable step before it. Clip names are replaced by indices into a
 * shared name list as records are made. The records are then sorted by cell and written after the
 * header, the per-cell counts and the names, so sorting has to come before writing.
 */
#include "tools/lib/keeper_save_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "players/keeper/keeper_save_db.h"

namespace keeper_save_writer_detail {

using namespace AI::KeeperSaveFormat;
constexpr float kTwoPi = 6.28318530718f;
constexpr uint32_t kContactTag = 25;

struct Offset {
    float x = 0.0f, z = 0.0f;
};
// Headings are in turns, with 0 along +z and 0.25 along +x; headingOf is the inverse.
Offset polar(float heading, float distance) {
    return {std::sin(heading * kTwoPi) * distance, std::cos(heading * kTwoPi) * distance};
}
// Gives -0.5 to 0.5 turns, and 0 for a zero offset, which has no direction.
float headingOf(const Offset& o) {
    return (o.x == 0.0f && o.z == 0.0f) ? 0.0f : std::atan2(o.x, o.z) / kTwoPi;
}
float lengthOf(const Offset& o) {
    return std::sqrt(o.x * o.x + o.z * o.z);
}

// One database entry before packing: cH and cD are the heading and distance of the contact point,
// eH and eD those of the end point, both already in the format's units.
struct Record {
    int cell;
    int16_t cH;
    uint16_t cD;
    int16_t eH;
    uint16_t eD;
    uint32_t bits;
    uint16_t name, step, getup;
};

// A match at position 0 means the name starts with the prefix; a name with neither prefix is kind
// 2.
uint32_t kindOf(const std::string& name) {
    if (name.rfind("KEEPER_SAVE", 0) == 0) return 0;
    if (name.rfind("KEEPER_DEFLECT", 0) == 0) return 1;
    return 2;
}

void put16(std::vector<uint8_t>* o, uint32_t v) {
    o->push_back(uint8_t(v));
    o->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

} // namespace keeper_save_writer_detail

namespace Tools {

bool buildKeeperSaveDatabase(const AnimCatalogue& catalogue, std::vector<uint8_t>* out,
                             std::string* error) {
    using namespace keeper_save_writer_detail;
    // Both maps point into the catalogue. With repeated names the last sequence wins here, while
    // emplace below keeps the first motion.
    std::map<std::string, const BankSequence*> clips;
    for (const BankSequence& s : catalogue.bank.sequences)
        clips[s.name] = &s;
    std::map<std::string, const Animation::MotionCurve*> motions;
    for (const Animation::MotionCurve& m : catalogue.motions)
        motions.emplace(m.name, &m);
    // The root's travel over a clip's first `frames` frames (straight: saves and steps do not
    // turn).
    auto travel = [&](const BankSequence& s, float frames) {
        // A clip built from segments takes its motion from the first one; a clip without segments
        // looks it up under its own name.
        const std::string& source = s.segments.empty() ? s.name : s.segments[0].source;
        auto it = motions.find(source);
        if (it == motions.end()) return Offset{};
        const float t = frames < it->second->length ? frames : it->second->length;
        return polar(it->second->direction, it->second->speed * t);
    };
    auto length = [&](const BankSequence& s) {
        const std::string& source = s.segments.empty() ? s.name : s.segments[0].source;
        auto it = motions.find(source);
        return it == motions.end() ? 0.0f : it->second->length;
    };
    std::vector<std::string> names;
    std::map<std::string, uint16_t> nameIndex;
    // Indices follow first use, which is also the order the names are written in.
    auto nameOf = [&](const std::string& n) {
        auto [it, added] = nameIndex.emplace(n, uint16_t(names.size()));
        if (added) names.push_back(n);
        return it->second;
    };
    std::vector<Record> records;
    for (const KeeperSaveDesc& d : catalogue.keeperSaves) {
        auto it = clips.find(d.clip);
        if (it == clips.end()) {
            *error = "keeper save " + d.clip + " is not in the catalogue";
            return false;
        }
        const BankSequence& save = *it->second;
        const BankTag* contact = nullptr;
        // There is no early exit, so the last suitable tag is used. Eight bytes are needed: a
        // float heading, then distance and height as 16-bit values, low byte first.
        for (const BankTag& t : save.tags)
            if (t.code == kContactTag && t.fields.size() >= 8) contact = &t;
        if (!contact) {
            *error = "keeper save " + d.clip + " has no contact tag";
            return false;
        }
        float cHeading;
        std::memcpy(&cHeading, contact->fields.data(), 4);
        const float cDistance = float(contact->fields[4] | contact->fields[5] << 8);
        const float cHeight = float(contact->fields[6] | contact->fields[7] << 8);
        const int frame = contact->value;
        const uint32_t kind = kindOf(d.clip);
        const uint32_t saveClass = kind == 0 ? 2 : kind == 1 ? 0 : 13;
        const Offset hands = polar(cHeading, cDistance);
        const Offset end = travel(save, length(save));
        // The save alone, then after each step.
        std::vector<const BankSequence*> before{nullptr};
        for (const std::string& s : d.steps) {
            auto st = clips.find(s);
            if (st == clips.end()) {
                *error = "keeper save " + d.clip + ": no step " + s;
                return false;
            }
            before.push_back(st->second);
        }
        for (const BankSequence* step : before) {
            const Offset lead = step ? travel(*step, length(*step)) : Offset{};
            // With a step of 10 frames and contact at frame 12, the record goes to cell 22; the
            // save alone goes to cell 12.
            const int cell = frame + (step ? int(length(*step)) : 0);
            const Offset c{lead.x + hands.x, lead.z + hands.z};
            const Offset e{lead.x + end.x, lead.z + end.z};
            const float cd = lengthOf(c), ed = lengthOf(e);
            // Tested before the narrowing below, because a distance over 65535 would wrap in its
            // 16-bit field.
            if (cell >= kCells || cd * kDistanceUnit > 65535.0f || ed * kDistanceUnit > 65535.0f)
                continue;
            Record r;
            r.cell = cell;
            r.cH = int16_t(std::lround(headingOf(c) * kHeadingUnit));
            r.cD = uint16_t(std::lround(cd * kDistanceUnit));
            r.eH = int16_t(std::lround(headingOf(e) * kHeadingUnit));
            r.eD = uint16_t(std::lround(ed * kDistanceUnit));
            // The clip's own mask applies to the save alone; a record with a step before it gets
            // mask 1.
            r.bits = pack(cHeight, step ? 1u : d.mask, kind, saveClass, d.getupDelay);
            r.name = nameOf(d.clip);
            r.step = step ? nameOf(step->name) : kNoName;
            r.getup = nameOf(d.getup);
            records.push_back(r);
        }
    }
    // The file stores no cell in a record, so grouping by cell is what ties records to the counts.
    // Stability keeps catalogue order within a cell.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.cell < b.cell; });
    uint32_t nameBytes = 0;
    for (const std::string& n : names)
        nameBytes += uint32_t(n.size()) + 1;
    out->clear();
    put32(out, kMagic);
    put32(out, kVersion);
    put32(out, uint32_t(records.size()));
    put32(out, uint32_t(names.size()));
    put32(out, nameBytes);
    // Adding the counts of the earlier cells gives the index of a cell's first record.
    for (int c = 0; c < kCells; ++c) {
        uint32_t n = 0;
        for (const Record& r : records)
            n += r.cell == c;
        put16(out, n);
    }
    for (const std::string& n : names) {
        out->insert(out->end(), n.begin(), n.end());
        out->push_back(0);
    }
    // A record takes 18 bytes; signed headings keep their two's complement bits.
    for (const Record& r : records) {
        put16(out, uint16_t(r.cH));
        put16(out, r.cD);
        put16(out, uint16_t(r.eH));
        put16(out, r.eD);
        put32(out, r.bits);
        put16(out, r.name);
        put16(out, r.step);
        put16(out, r.getup);
    }
    return true;
}

} // namespace Tools
