// The set plays of the default data set, placed on the pitch as the game places them: every play a
// restart offers moves its players its own way, and the plays keep the laws of the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "match/match_state.h"
#include "match/pitch.h"
#include "match/setplay/set_play.h"
#include "match/setplay/set_play_library.h"
#include "match/setplay/tests/set_play_pitch_fixture.h"
#include "tools/lib/setplay_writer.h"

namespace set_play_data_test {
namespace {

constexpr float kHW = set_play_test::kPitchHalfWidth, kHL = set_play_test::kPitchHalfLength;

// One participant's movement on the pitch: his group's kind, where he holds, and every waypoint
// (to the unit), its speed and its wait. The order and ability do not move anybody.
using Movement = std::tuple<int, int, std::vector<std::tuple<int, int, float, int>>>;

struct PlacedPlay {
    std::vector<Movement> side[2]; // sorted: the same men moving the same way compare equal
    struct Point {
        int side, groupKind;
        bool beforeKick; // a waypoint up to his hold point
        bool atHold;     // where he waits for the kick
        float x, z;
    };
    std::vector<Point> points;
};

class SetPlayData : public set_play_test::SetPlayPitchTest {
  protected:
    static std::string defaultText() {
        std::ifstream in(PITCHSIDE_SOURCE_DIR "/data/setplays/setplays.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The play placed for a restart at the spot the writer made it for (the corner flag, or the
    // zone's centre), in the corner of the pitch at positive x and z.
    static PlacedPlay place(const Tools::FksPlay& fks, const float spot[3]) {
        const std::vector<uint8_t> stream = Tools::encodeFks(fks);
        AI::SetPlay* play = AI::SetPlayLibrary::parse(stream.data(), stream.size());
        EXPECT_NE(play, nullptr);
        PlacedPlay out;
        if (!play) return out;
        AI::SETPLAY_place(play, spot);
        for (int g = 0; g < play->groupCount; ++g) {
            const AI::SetPlayGroup* group = play->group(g);
            for (int p = 0; p < group->participantCount; ++p) {
                const AI::SetPlayParticipant* part = play->participant(group, p);
                const int hold = part->holdIndex < 0 ? part->waypointCount - 2 : part->holdIndex;
                std::vector<std::tuple<int, int, float, int>> path;
                for (int k = 0; k < part->waypointCount; ++k) {
                    const AI::SetPlayWaypoint* w = play->waypoint(part, k);
                    path.emplace_back(int(std::lround(w->x)), int(std::lround(w->z)), w->speed,
                                      w->wait);
                    out.points.push_back({part->side, group->kind, k <= std::max(hold, 0),
                                          k == std::max(hold, 0), w->x, w->z});
                }
                out.side[part->side == 1 ? 1 : 0].emplace_back(group->kind, hold, path);
            }
        }
        for (std::vector<Movement>& s : out.side)
            std::sort(s.begin(), s.end());
        return out;
    }
};

struct Offer {
    int attack, defence;
    int32_t id;
};

TEST_F(SetPlayData, EveryPlayARestartOffersMovesItsPlayersItsOwnWay) {
    std::vector<Tools::SetPlayEntry> entries;
    std::string error;
    ASSERT_TRUE(Tools::buildSetPlaysFromText(defaultText(), 2 * kHW, 2 * kHL, &entries, &error))
        << error;
    std::map<std::tuple<int, int, int>, const Tools::FksPlay*> byRow;
    for (const Tools::SetPlayEntry& e : entries)
        byRow[{e.row.type, e.row.play, e.row.zone}] = &e.play;

    // The corner (zone 0, at the flag), then every free-kick zone at its centre, each with the
    // plays its row of the choice table offers.
    struct Restart {
        std::string what;
        int row, zone;
        float spot[3];
    };
    std::vector<Restart> restarts = {{"corner", 0, 0, {kHW, 0.0f, kHL}}};
    for (int zone = 0; zone < AI::SETPLAY_ZONE_COUNT; ++zone) {
        const AI::SetPlayZone& z = *AI::SETPLAY_getZone(zone);
        if (z.type == 8) continue; // one play only: the direct free kick
        // A centre at negative x is where the game mirrors a play made for positive x.
        restarts.push_back({"free kick in zone " + std::to_string(zone),
                            z.type,
                            zone,
                            {std::fabs(z.outerX - z.xExtent / 2), 0.0f, z.outerZ - z.zExtent / 2}});
    }
    for (const Restart& r : restarts) {
        SCOPED_TRACE(r.what);
        std::vector<Offer> offers;
        std::map<int32_t, PlacedPlay> placed;
        for (int d = 0; d < 2; ++d)
            for (int a = 0; a < 4; ++a) {
                const int32_t id = AI::SETPLAY_getPlayId(r.row, a, d);
                offers.push_back({a, d, id});
                const auto found = byRow.find({id >> 16, id & 0xffff, r.row == 0 ? 0 : r.zone});
                ASSERT_NE(found, byRow.end()) << (id >> 16) << ":" << (id & 0xffff);
                if (!placed.count(id)) placed[id] = place(*found->second, r.spot);
            }
        for (const Offer& m : offers)
            for (const Offer& n : offers) {
                if (m.id >= n.id) continue;
                const PlacedPlay& p = placed[m.id];
                const PlacedPlay& q = placed[n.id];
                SCOPED_TRACE(std::to_string(m.id & 0xffff) + " v " + std::to_string(n.id & 0xffff));
                EXPECT_TRUE(p.side[0] != q.side[0] || p.side[1] != q.side[1]);
                // The attack's choice moves the attackers, the defence's the defenders.
                if (m.defence == n.defence) {
                    EXPECT_NE(p.side[0], q.side[0]);
                }
                if (m.attack == n.attack) {
                    EXPECT_NE(p.side[1], q.side[1]);
                }
            }
        for (const auto& [id, play] : placed) {
            SCOPED_TRACE("play " + std::to_string(id & 0xffff));
            // Opponents keep the restart distance from the ball while it is not in play.
            float lastDefender = -1e9f;
            for (const PlacedPlay::Point& pt : play.points) {
                if (pt.side != 1) continue;
                EXPECT_GE(std::hypot(pt.x - r.spot[0], pt.z - r.spot[2]), 479.0f)
                    << pt.x << ", " << pt.z;
                if (pt.atHold) lastDefender = std::max(lastDefender, pt.z);
            }
            if (r.row == 0) continue; // nobody is offside from a corner
            // With the keeper behind them all, the deepest outfield defender holds the offside
            // line; nobody waits for a free kick beyond it.
            for (const PlacedPlay::Point& pt : play.points)
                if (pt.side == 0 && pt.beforeKick && pt.groupKind != AI::SETPLAY_GROUP_KICK) {
                    EXPECT_LE(pt.z, lastDefender + 1.0f) << pt.x << ", " << pt.z;
                }
        }
    }
}

// The text's own grammar: fragments shared by templates, and its mistakes named by line.
TEST_F(SetPlayData, FragmentsAreSharedAndMistakesAreNamed) {
    const std::string fragment = "fragment posts\n"
                                 "group guard goal\n"
                                 "part 1 0 0 -1  200,-8,0,0\n"
                                 "end\n";
    const std::string text = fragment + "template a kind 0\n"
                                        "use posts\n"
                                        "group run goal\n"
                                        "part 0 0 1 -1 receiver  0,-700,2,0  0,-600,2,0\n"
                                        "end\n"
                                        "template b kind 0\n"
                                        "group run goal\n"
                                        "part 0 0 1 -1  0,-700,2,0\n"
                                        "use posts\n"
                                        "end\n"
                                        "play CRNR 0 0 a\n"
                                        "play CRNR 1 0 b\n";
    std::vector<Tools::SetPlayEntry> entries;
    std::string error;
    ASSERT_TRUE(Tools::buildSetPlaysFromText(text, 2 * kHW, 2 * kHL, &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].play.groups.front().kind, AI::SETPLAY_GROUP_GUARD);
    EXPECT_EQ(entries[1].play.groups.back().kind, AI::SETPLAY_GROUP_GUARD);
    EXPECT_EQ(entries[1].play.groups.back().participants[0].waypoints[0].x, 200.0f);
    // The play's receiver is marked at the end of his run, where the ball is played.
    const std::vector<Tools::FksWaypoint>& run =
        entries[0].play.groups.back().participants[0].waypoints;
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].tag, 0);
    EXPECT_EQ(run[1].tag, AI::SETPLAY_TAG_RECEIVER);

    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"a play of a fragment", fragment + "play CRNR 0 0 posts\n", "line 5: template posts"},
        {"an unknown fragment", "template a kind 0\nuse nothing\nend\n",
         "line 2: use of an unknown fragment nothing"},
        {"use outside a template", fragment + "use posts\n", "line 5: expected: use NAME"},
        {"a defender as the receiver",
         "template a kind 0\ngroup run goal\npart 1 0 1 -1 receiver 0,-600,2,0\nend\n",
         "line 3: only the restarting side has a receiver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        error.clear();
        EXPECT_FALSE(Tools::buildSetPlaysFromText(c.text, 2 * kHW, 2 * kHL, &entries, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A template that puts a defender nearer the ball than the restart distance in some zone gets
// him moved straight away from the ball to it; attackers and the wall stay where they are.
TEST_F(SetPlayData, DefendersAreKeptAtTheRestartDistance) {
    const AI::SetPlayZone& z = *AI::SETPLAY_getZone(5);
    const float spot[3] = {z.outerX - z.xExtent / 2, 0.0f, z.outerZ - z.zExtent / 2};
    // In the goal frame: 100 units from the zone's centre toward the goal line, for both sides;
    // and one defender well away.
    const float gx = spot[0], gz = spot[2] - kHL;
    std::ostringstream text;
    text << "template t kind 2\n"
         << "group wall ball\npart 1 3 0 -1  0,480,0,0\n"
         << "group run goal\n"
         << "part 0 0 1 -1  " << gx << "," << gz + 100 << ",2,0\n"
         << "part 1 0 1 -1  " << gx << "," << gz + 100 << ",2,0  0,-600,0,0\n"
         << "end\nplay IFK 4 5 t\n";
    std::vector<Tools::SetPlayEntry> entries;
    std::string error;
    ASSERT_TRUE(Tools::buildSetPlaysFromText(text.str(), 2 * kHW, 2 * kHL, &entries, &error))
        << error;
    ASSERT_EQ(entries.size(), 1u);
    const PlacedPlay placed = place(entries[0].play, spot);
    ASSERT_EQ(placed.points.size(), 4u);
    struct Expect {
        float distance;
        float dz; // from the spot along z
    };
    const Expect expected[] = {{480.0f, 480.0f}, {100.0f, 100.0f}, {482.0f, 482.0f}};
    for (int i = 0; i < 3; ++i) {
        const PlacedPlay::Point& pt = placed.points[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::hypot(pt.x - spot[0], pt.z - spot[2]), expected[i].distance, 1.0f);
        if (i > 0) {
            EXPECT_NEAR(pt.z - spot[2], expected[i].dz, 1.0f);
        }
    }
    // His run's end was far enough already.
    EXPECT_NEAR(placed.points[3].x, 0.0f, 0.5f);
    EXPECT_NEAR(placed.points[3].z, kHL - 600.0f, 0.5f);
}

} // namespace
} // namespace set_play_data_test
