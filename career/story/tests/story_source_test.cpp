// The story's readable sources: the text-table reader refuses what it cannot store, and the
// shipped story is a graph the engine can walk from event 10 to event 500.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "career/story/story_db.h"
#include "career/story/tests/story_world.h"
#include "gamedb/query.h"
#include "tools/lib/db_text_tables.h"
#include "tools/lib/db_writer.h"

namespace {

// The first test feeds the text-table reader one faulty source after another and compares the
// whole error message, then checks the day numbers that dates turn into. The StoryGraph tests
// start a story and read its tables into maps and sets. One walks the branches from event 10 with
// a list of events still to expand, and the other checks that the ids named by events and owner
// objectives have rows in the tables they point to.
TEST(StoryTextTables, BadSourcesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"10 1 2\n", "line 1: a row before any table"},
        {"table t\nfields id v:0..9\n1 2 3\n", "line 3: t has 2 fields, the row 3 values"},
        {"table t\nfields id v:0..9\n1 10\n", "line 3: v: 10 lies outside 0..9"},
        {"table t\nfields id v:0..9\n1 x\n", "line 3: v: not a number or a date: x"},
        {"table t\nfields id v:9..0\n", "line 2: not a field: v:9..0"},
        {"table t\n\n# no fields\n1\n", "line 4: a row of t before its fields"},
        {"table t\nfields id\ntable t\n", "line 3: table t is given twice"},
        {"table t\nfields id\n2004-02-30x\n", "line 3: id: not a number or a date: 2004-02-30x"},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case: a table t kept from the case before could be refused as
        // given twice and hide the error under test.
        Tools::DbWriter w;
        std::string error;
        EXPECT_FALSE(Tools::parseTextTables(c.text, &w, &error)) << c.text;
        EXPECT_EQ(error, c.says) << c.text;
    }
    // Dates are the game's day numbers: day 1 is 15 October 1582.
    EXPECT_EQ(Tools::textTablesDayNumber(1582, 10, 15), 1);
    // 2453158 is the Julian day number of 1 June 2004 and 2299161 that of 15 October 1582.
    // Subtracting 2299160 makes the earlier date day 1 and this one day 153998.
    EXPECT_EQ(Tools::textTablesDayNumber(2004, 6, 1), 2453158 - 2299160);
}

// The columns of a storyevents row that the tests follow. success and fail are ids of the next
// events, and a situation or injury of 0 means the event has none.
struct Event {
    int chapter, gameType, success, fail, branch, situation, injury;
};

class StoryGraph : public story_test::StoryWorld {
  protected:
    // Keyed by event id, so of two rows with the same id only the last one read would remain.
    std::map<int, Event> events() {
        std::map<int, Event> out;
        STORYDB_forEach(STORYDB_STORY, "storyevents", nullptr, [&](const DB::Row& r) {
            out[r.getInt("id")] = {r.getInt("chapter"),       r.getInt("gametype"),
                                   r.getInt("sucessbranch"),  r.getInt("failbranch"),
                                   r.getInt("advancebranch"), r.getInt("situation"),
                                   r.getInt("injury")};
        });
        return out;
    }
    // A set, because several rows may share a value, as the rows of one injury group share their
    // injuryid.
    std::set<int> keys(StoryDbWhich db, const char* table, const char* field) {
        std::set<int> out;
        STORYDB_forEach(db, table, nullptr, [&](const DB::Row& r) { out.insert(r.getInt(field)); });
        return out;
    }
};

TEST_F(StoryGraph, EveryBranchLeadsToAnEventAndEveryEventCanBeReached) {
    startStory(21);
    const std::map<int, Event> all = events();
    // The walk and the checks after it look these two up with at(), which throws on a missing id.
    ASSERT_TRUE(all.count(10) && all.count(500));
    // The transfer market's follow-ups (chosen outside the branch fields) and the fixed ids the
    // story code uses.
    const std::map<int, std::vector<int>> followUps = {
        {20, {30, 31}}, {50, {60, 61, 62, 63}},      {90, {100, 101}},
        {91, {101}},    {270, {280, 281, 282, 283}}, {271, {280, 281, 282, 283}}};
    for (int market : {30, 31, 60, 61, 62, 63, 100, 101, 280, 281, 282, 283})
        EXPECT_EQ(all.at(market).gameType, 27) << market;
    std::set<int> reached = {10};
    std::vector<int> open = {10};
    // An event joins the open list only when it is first reached. That ends the walk although 500
    // leads to itself and several branches may meet in one event.
    while (!open.empty()) {
        const int id = open.back();
        open.pop_back();
        const Event& e = all.at(id);
        std::vector<int> next = {e.success, e.fail};
        // An advancebranch of 20 means that the success and fail fields do not name what comes
        // next. Event 20, for example, goes on to 30 or 31. A new event of this kind must be added
        // to followUps, or at() throws here.
        if (e.branch == 20) next = followUps.at(id);
        for (int n : next) {
            ASSERT_TRUE(all.count(n)) << "event " << id << " leads to " << n << ", no event";
            // Event 500 is its own successor, so the forward rule cannot hold for it.
            if (id != 500) {
                EXPECT_GT(n, id) << "the story only moves forward";
            }
            if (reached.insert(n).second) open.push_back(n);
        }
    }
    for (const auto& [id, e] : all)
        EXPECT_TRUE(reached.count(id)) << "event " << id << " cannot be reached";
    EXPECT_EQ(all.at(500).success, 500) << "the story ends at 500";
    // Chapters never go back along the story.
    for (const auto& [id, e] : all)
        if (id != 500) {
            EXPECT_LE(e.chapter, all.at(e.success).chapter) << id;
        }
    // Events 110 and 120 both exist for the leagues that play them the other way round.
    EXPECT_EQ(all.at(110).gameType, 12);
    EXPECT_EQ(all.at(120).gameType, 13);
}

TEST_F(StoryGraph, WhatTheEventsNameExists) {
    startStory(21);
    const std::map<int, Event> all = events();
    // The games are in the season database; the other tables checked here are in the story
    // database.
    const std::set<int> games = keys(STORYDB_SEASON, "storygames", "id");
    const std::set<int> situations = keys(STORYDB_STORY, "situation", "id");
    const std::set<int> injuries = keys(STORYDB_STORY, "injury", "injuryid");
    const std::set<int> chapters = keys(STORYDB_STORY, "chapter", "chapter");
    const std::set<int> kinds = keys(STORYDB_STORY, "ownerobjectivesenums", "objectiveid");
    const std::set<int> interference = keys(STORYDB_STORY, "playerinterference", "interferenceid");
    for (const auto& [id, e] : all) {
        // Type 27 is the transfer market, which needs no row in storygames.
        if (e.gameType != 27) {
            EXPECT_TRUE(games.count(id)) << "no storygames row for " << id;
        }
        if (e.situation) {
            EXPECT_TRUE(situations.count(e.situation)) << id;
        }
        if (e.injury) {
            EXPECT_TRUE(injuries.count(e.injury)) << id;
        }
        EXPECT_TRUE(chapters.count(e.chapter)) << id;
    }
    // The rows the opponent's squad snapshot is kept for.
    for (int id : {150, 151, 260, 261, 270, 271, 320, 380, 381})
        EXPECT_TRUE(all.count(id)) << id;
    EXPECT_TRUE(games.count(250)) << "the market's buyer of a sold attacker comes from game 250";
    STORYDB_forEach(STORYDB_STORY, "ownerobjectives", nullptr, [&](const DB::Row& r) {
        const int event = r.getInt("eventid"), i = r.getInt("interferenceid");
        EXPECT_TRUE(all.count(event)) << event;
        EXPECT_TRUE(kinds.count(r.getInt("objectiveid"))) << r.getInt("objectiveid");
        // An interferenceid of 0 means none. The return leaves the callback for this row only, and
        // the checks above it have already run.
        if (i == 0) return;
        EXPECT_TRUE(interference.count(i)) << i;
        // The choice is forgotten by the decade of the event (see the interference ids).
        EXPECT_EQ(i / 10, event - event % 10) << "interference " << i << " of event " << event;
    });
}

} // namespace
