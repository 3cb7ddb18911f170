// The default data set's databases (the generated world, its story and season) as the build made
// them, copied into a data root of the test's own and loaded fresh for each test: the progress
// tables start empty. A test may replace the story or the season by the shipped source with
// rows added, or by a source of its own.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace story_test {

// The shipped story source with lines inserted after the "fields" line of each named table
// ({table, lines}).
std::string storySourceWith(std::initializer_list<std::pair<const char*, const char*>> rows);
std::string seasonSource();

class StoryWorld : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the story database from a source; before load().
    void writeStory(const std::string& source);
    // Writes "data/cmn/Seas_eng.db" from a source (the season is loaded by a new story).
    void writeSeason(const std::string& source);
    // Writes the front-end database "data/cmn/meta.db" from a source; before load().
    void writeMeta(const std::string& source);
    // Loads the databases as the front end holds them.
    void load();
    // load(), then a new story of league 13 for the club with the start stamp.
    void startStory(int userTeam, int stamp = 0);
    const std::string& root() const { return root_; }

  private:
    std::string root_;
    bool loaded_ = false;
};

// Captures what the code under test says on the standard error.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text();

  private:
    bool open_ = true;
    std::string text_;
};

} // namespace story_test
