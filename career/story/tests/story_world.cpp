/*
 * Gives each story test a data root of its own in a temporary directory. Set-up resets the
 * process-wide state, copies the built databases there and points the settings, data paths and
 * file system at the copy; tear-down shuts the databases before it deletes the directory. Between
 * the two a test may overwrite a database from a text source, which is parsed into tables and
 * written in the database format, and then load the set.
 */
#include "career/story/tests/story_world.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "career/career_state.h"
#include "career/story/story_engine.h"
#include "career/story/story_news.h"
#include "gamedb/db_database.h"
#include "gamedb/game_database.h"
#include "gamedb/team_sheet.h"
#include "platform/file_device.h"
#include "system/data_paths.h"
#include "system/settings_database.h"
#include "tools/lib/db_text_tables.h"
#include "tools/lib/db_writer.h"

namespace story_test {

namespace {

// The databases of the default data set, as the build generated them beside the program.
const char* const kDatabases[] = {"koru.db", "meta.db", "Story.db", "Seas_eng.db", "fe/eng.db"};

// A file that cannot be opened gives an empty string, not a failure: the stream iterators meet the
// end at once.
std::string readSource(const char* file) {
    std::ifstream in(std::string(PITCHSIDE_SOURCE_DIR "/data/story/") + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A failed ASSERT leaves just this helper; the test is marked as failed, but the caller goes on.
void writeSource(const std::string& source, const std::string& path) {
    Tools::DbWriter w;
    std::string error;
    ASSERT_TRUE(Tools::parseTextTables(source, &w, &error)) << error;
    ASSERT_TRUE(w.write(path.c_str(), &error)) << error;
}

} // namespace

std::string storySourceWith(std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::string s = readSource("story.txt");
    for (const auto& [table, lines] : rows) {
        // The newline in the search text keeps a table from matching another whose name merely
        // begins the same way. A name that isn't found is skipped silently.
        const size_t at = s.find(std::string("table ") + table + "\n");
        if (at == std::string::npos) continue;
        // The end of the "fields" line; the rows go in front of the table's own rows and must
        // bring their own line ends.
        const size_t fields = s.find('\n', s.find("fields", at));
        s.insert(fields + 1, lines);
    }
    return s;
}

std::string seasonSource() {
    return readSource("seas_eng.txt");
}

void StoryWorld::SetUp() {
    SettingsDatabase::Instance().ResetForTests();
    STORY_resetState();
    TEAMSHEET_resetForTests();
    NEWS_clearSnapshot();
    // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/story_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/data/cmn/fe'").c_str()), 0);
    for (const char* db : kDatabases) {
        const std::string from = std::string(PITCHSIDE_BUILD_DIR "/data/cmn/") + db;
        ASSERT_EQ(std::system(("cp '" + from + "' '" + root_ + "/data/cmn/" + db + "'").c_str()), 0)
            << from << " is missing: the default data set is not built";
    }
    SettingsDatabase::Instance().SetString("DATA_ROOT", root_.c_str());
    DATAPATH_reset();
    DATAPATH_init();
    ASSERT_EQ(FILESYS_start(0, 0, 0), 1);
}

void StoryWorld::TearDown() {
    STORY_resetStory();
    if (loaded_) GAMEDB_shutdown();
    DATAPATH_reset();
    STORY_resetState();
    TEAMSHEET_resetForTests();
    NEWS_clearSnapshot();
    if (!root_.empty()) {
        EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0);
    }
}

void StoryWorld::writeStory(const std::string& source) {
    writeSource(source, root_ + "/data/cmn/Story.db");
}

void StoryWorld::writeSeason(const std::string& source) {
    writeSource(source, root_ + "/data/cmn/Seas_eng.db");
}

void StoryWorld::writeMeta(const std::string& source) {
    writeSource(source, root_ + "/data/cmn/meta.db");
}

void StoryWorld::load() {
    GAMEDB_init();
    // Set before the checks, so that TearDown shuts the databases down even when one of them
    // fails.
    loaded_ = true;
    ASSERT_NE(GAMEDB_getInterface(), nullptr);
    ASSERT_NE(GAMEDB_getStoryDatabase()->getInterface(), nullptr);
}

void StoryWorld::startStory(int userTeam, int stamp) {
    load();
    ASSERT_TRUE(STORY_startNewWithStamp(13, userTeam, stamp));
}

StderrCapture::StderrCapture() {
    ::testing::internal::CaptureStderr();
}

StderrCapture::~StderrCapture() {
    text();
}

// The first call ends the capture and keeps the text; later calls return the same text. The
// destructor calls it too, so a capture nobody read is still closed.
std::string StderrCapture::text() {
    if (open_) text_ = ::testing::internal::GetCapturedStderr();
    open_ = false;
    return text_;
}

} // namespace story_test
