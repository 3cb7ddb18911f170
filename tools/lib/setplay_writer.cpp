#include "tools/lib/setplay_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/packer.h"

namespace setplay_writer_detail {

using namespace Tools;

void putI32(std::vector<uint8_t>* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void putF32(std::vector<uint8_t>* out, float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    putI32(out, bits);
}

const char* typeName(int32_t type) {
    return type == 0 ? "CRNR" : type == 1 ? "DFK" : type == 2 ? "IFK" : "";
}

int typeOf(const std::string& name) {
    return name == "CRNR" ? 0 : name == "DFK" ? 1 : name == "IFK" ? 2 : -1;
}

// A template group as the text gives it: its participants are written in a frame around the
// restart ("ball": origin at the zone's reference spot, +z toward the goal) or around the goal
// ("goal": origin at the centre of the goal line, -z into the pitch).
struct TemplateGroup {
    int32_t kind = 0;
    bool goalFrame = false;
    int32_t mirrored = 0;
    std::vector<FksParticipant> participants;
};

// A group takes at least 32 bytes of the play's 3200.
constexpr size_t kMaxGroups = AI::SETPLAY_BLOCK_BYTES / 32;

struct Template {
    int32_t kind = 0;
    bool fragment = false; // groups to be used by templates, not a play of its own
    std::vector<TemplateGroup> groups;
};

// A group's placement on the pitch, the way the game places a play for the corner of the pitch
// at positive x and z: mirror, turn, then move to the origin.
struct GroupFrame {
    float c = 1.0f, s = 0.0f, ox = 0.0f, oz = 0.0f;
    bool mirrored = false;
    explicit GroupFrame(const FksGroup& g)
        : ox(g.originX), oz(g.originZ), mirrored(g.mirrored > 0) {
        const double turn = 6.283185307179586 * (mirrored ? g.angle : -g.angle);
        c = static_cast<float>(std::cos(turn));
        s = static_cast<float>(std::sin(turn));
    }
    void toPitch(float x, float z, float* px, float* pz) const {
        if (mirrored) x = -x;
        *px = x * c - z * s + ox;
        *pz = x * s + z * c + oz;
    }
    void toGroup(float px, float pz, float* x, float* z) const {
        const float dx = px - ox, dz = pz - oz;
        *x = dx * c + dz * s;
        *z = -dx * s + dz * c;
        if (mirrored) *x = -*x;
    }
};

// Opponents keep the restart distance from the ball until it is in play: a defender's waypoint
// that a template puts nearer the spot (the zones differ, the templates do not) is moved straight
// away from the spot to that distance. The wall stands at it by its own frame.
constexpr float kRestartDistance = 482.0f;

void keepDefendersBack(FksGroup* g, float spotX, float spotZ) {
    const GroupFrame frame(*g);
    for (FksParticipant& p : g->participants) {
        if (p.side != 1) continue;
        for (FksWaypoint& w : p.waypoints) {
            float px, pz;
            frame.toPitch(w.x, w.z, &px, &pz);
            const float dx = px - spotX, dz = pz - spotZ;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d >= kRestartDistance - 2.0f) continue;
            // At the spot itself he drops straight back toward his goal.
            const float ux = d > 1.0f ? dx / d : 0.0f, uz = d > 1.0f ? dz / d : 1.0f;
            frame.toGroup(spotX + ux * kRestartDistance, spotZ + uz * kRestartDistance, &w.x, &w.z);
        }
    }
}

std::vector<int> numberList(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::atoi(item.c_str()));
    return out;
}

bool groupKind(const std::string& word, int32_t* kind) {
    if (word == "wall")
        *kind = 1;
    else if (word == "kick")
        *kind = 2;
    else if (word == "guard")
        *kind = 7;
    else if (word == "run")
        *kind = 3;
    else
        return false;
    return true;
}

bool fail(std::string* error, int line, const std::string& what) {
    if (error) *error = "setplays.txt line " + std::to_string(line) + ": " + what;
    return false;
}

} // namespace setplay_writer_detail

namespace Tools {

namespace swd = setplay_writer_detail;

std::vector<uint8_t> encodeFks(const FksPlay& play) {
    std::vector<uint8_t> out;
    swd::putI32(&out, play.kind);
    swd::putI32(&out, play.reservedA);
    swd::putI32(&out, play.zone);
    swd::putI32(&out, play.valueC);
    swd::putI32(&out, play.valueD);
    swd::putI32(&out, static_cast<int32_t>(play.groups.size()));
    out.insert(out.end(), 32, 0);
    for (const FksGroup& g : play.groups) {
        swd::putI32(&out, g.kind);
        swd::putI32(&out, g.mirrored);
        swd::putF32(&out, g.angle);
        swd::putF32(&out, g.originX);
        swd::putF32(&out, g.originZ);
        swd::putI32(&out, static_cast<int32_t>(g.participants.size()));
        for (const FksParticipant& p : g.participants) {
            swd::putI32(&out, p.side);
            swd::putI32(&out, p.ability);
            swd::putI32(&out, p.order);
            swd::putI32(&out, static_cast<int32_t>(p.waypoints.size()));
            swd::putI32(&out, p.holdIndex);
            for (const FksWaypoint& w : p.waypoints) {
                swd::putF32(&out, w.x);
                swd::putF32(&out, w.z);
                swd::putI32(&out, w.tag);
                swd::putF32(&out, w.speed);
                swd::putI32(&out, w.wait);
            }
        }
    }
    return out;
}

std::vector<uint8_t> buildSetPlayIndex(const std::vector<SetPlayIndexRow>& rows) {
    std::vector<uint8_t> out;
    swd::putI32(&out, static_cast<int32_t>(rows.size()));
    for (const SetPlayIndexRow& r : rows) {
        swd::putI32(&out, r.type);
        swd::putI32(&out, r.play);
        swd::putI32(&out, r.zone);
    }
    return out;
}

std::string setPlayMemberName(const SetPlayIndexRow& row) {
    char name[AI::SETPLAY_MEMBER_NAME_CHARS];
    std::snprintf(name, sizeof(name), "%sL%dI%d.FKS", swd::typeName(row.type), row.zone, row.play);
    return name;
}

bool buildSetPlayLibrary(const std::vector<SetPlayEntry>& entries, std::vector<uint8_t>* index,
                         std::vector<uint8_t>* archive, std::string* error) {
    std::vector<SetPlayIndexRow> rows;
    std::vector<BigMember> members;
    // Rows of one type lie together.
    for (int type = 0; type < 3; ++type)
        for (const SetPlayEntry& e : entries) {
            if (e.row.type != type) continue;
            const std::vector<uint8_t> stream = encodeFks(e.play);
            if (!AI::SetPlayLibrary::parse(stream.data(), stream.size())) {
                if (error)
                    *error = setPlayMemberName(e.row) + ": " +
                             AI::SETPLAY_readErrorText(AI::SETPLAY_lastReadError());
                return false;
            }
            rows.push_back(e.row);
            members.push_back({setPlayMemberName(e.row), packData(stream.data(), stream.size())});
        }
    *index = buildSetPlayIndex(rows);
    return buildBigArchive(members, BigWriteOptions{}, archive, error);
}

bool buildSetPlaysFromText(const std::string& text, float pitchWidth, float pitchLength,
                           std::vector<SetPlayEntry>* entries, std::string* error) {
    const float hw = pitchWidth * 0.5f, hl = pitchLength * 0.5f;
    AI::SetPlayZone zones[AI::SETPLAY_ZONE_COUNT];
    AI::SETPLAY_buildZones(hw, hl, zones);

    std::map<std::string, swd::Template> templates;
    swd::Template* current = nullptr;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "template") {
            std::string name, kindWord;
            int kind = 0;
            if (!(words >> name >> kindWord >> kind) || kindWord != "kind")
                return swd::fail(error, lineNo, "expected: template NAME kind K");
            current = &templates[name];
            *current = swd::Template{};
            current->kind = kind;
        } else if (word == "fragment") {
            std::string name;
            if (!(words >> name)) return swd::fail(error, lineNo, "expected: fragment NAME");
            current = &templates[name];
            *current = swd::Template{};
            current->fragment = true;
        } else if (word == "use") {
            std::string name;
            if (!current || !(words >> name))
                return swd::fail(error, lineNo, "expected: use NAME inside a template");
            const auto used = templates.find(name);
            if (used == templates.end() || &used->second == current)
                return swd::fail(error, lineNo, "use of an unknown fragment " + name);
            // No play holds more groups than its block has room for: fragments used within
            // fragments cannot grow a template past that.
            if (current->groups.size() + used->second.groups.size() > swd::kMaxGroups)
                return swd::fail(error, lineNo, "more groups than a play can hold");
            const std::vector<swd::TemplateGroup> groups = used->second.groups;
            current->groups.insert(current->groups.end(), groups.begin(), groups.end());
        } else if (word == "group") {
            std::string kind, frame;
            if (!current || !(words >> kind >> frame))
                return swd::fail(error, lineNo, "expected: group KIND FRAME inside a template");
            swd::TemplateGroup g;
            if (!swd::groupKind(kind, &g.kind)) return swd::fail(error, lineNo, "group kind");
            if (frame != "ball" && frame != "goal") return swd::fail(error, lineNo, "frame");
            g.goalFrame = frame == "goal";
            std::string extra;
            if (words >> extra && extra == "mirrored") g.mirrored = 1;
            current->groups.push_back(g);
        } else if (word == "part") {
            if (!current || current->groups.empty())
                return swd::fail(error, lineNo, "part outside a group");
            FksParticipant p;
            if (!(words >> p.side >> p.ability >> p.order >> p.holdIndex))
                return swd::fail(error, lineNo, "expected: part SIDE ABILITY ORDER HOLD ...");
            std::string point;
            bool receiver = false;
            while (words >> point) {
                if (point == "receiver" && p.waypoints.empty()) {
                    receiver = true;
                    continue;
                }
                FksWaypoint w;
                if (std::sscanf(point.c_str(), "%f,%f,%f,%d", &w.x, &w.z, &w.speed, &w.wait) != 4)
                    return swd::fail(error, lineNo, "waypoint " + point);
                p.waypoints.push_back(w);
            }
            if (p.waypoints.empty()) return swd::fail(error, lineNo, "a part needs a waypoint");
            if (receiver) {
                if (p.side != 0)
                    return swd::fail(error, lineNo, "only the restarting side has a receiver");
                p.waypoints.back().tag |= AI::SETPLAY_TAG_RECEIVER;
            }
            current->groups.back().participants.push_back(p);
        } else if (word == "end") {
            current = nullptr;
        } else if (word == "play") {
            std::string type, numbers, zoneList, name;
            if (!(words >> type >> numbers >> zoneList >> name))
                return swd::fail(error, lineNo, "expected: play TYPE NUMBERS ZONES TEMPLATE");
            const int t = swd::typeOf(type);
            const auto found = templates.find(name);
            if (t < 0) return swd::fail(error, lineNo, "type " + type);
            if (found == templates.end() || found->second.fragment)
                return swd::fail(error, lineNo, "template " + name);
            for (int zone : swd::numberList(zoneList)) {
                if (zone < 0 || zone >= AI::SETPLAY_ZONE_COUNT)
                    return swd::fail(error, lineNo, "zone " + std::to_string(zone));
                // The reference spot: the corner flag, or the zone's centre (the plays are made
                // for the corner of the pitch at positive x and z; the game mirrors them). A
                // central zone reaches across the middle, and its centre may lie at negative x:
                // a spot there is mirrored by the game, so the play is made for its mirror image.
                const AI::SetPlayZone& z = zones[zone];
                const float bx = t == 0 ? hw : std::fabs(z.outerX - z.xExtent * 0.5f);
                const float bz = t == 0 ? hl : z.outerZ - z.zExtent * 0.5f;
                const float dx = -bx, dz = hl - bz;
                const float theta = std::atan2(-dx, dz);
                for (int number : swd::numberList(numbers)) {
                    SetPlayEntry e;
                    e.row = {t, number, t == 0 ? 0 : zone};
                    e.play.kind = found->second.kind;
                    e.play.zone = zone;
                    for (const swd::TemplateGroup& tg : found->second.groups) {
                        FksGroup g;
                        g.kind = tg.kind;
                        g.mirrored = tg.mirrored;
                        g.participants = tg.participants;
                        if (tg.goalFrame) {
                            g.originX = 0.0f;
                            g.originZ = hl;
                        } else {
                            g.originX = bx;
                            g.originZ = bz;
                            // Placing turns by -2 pi angle (by +2 pi angle when mirrored).
                            const float turn = static_cast<float>(theta / 6.283185307179586);
                            g.angle = tg.mirrored ? turn : -turn;
                        }
                        if (g.kind != 1) swd::keepDefendersBack(&g, bx, bz);
                        e.play.groups.push_back(g);
                    }
                    entries->push_back(e);
                }
            }
        } else {
            return swd::fail(error, lineNo, "unknown word " + word);
        }
    }
    return true;
}

} // namespace Tools
