// A temporary data root for the database tests: a new folder under /tmp, removed with all it
// holds when its holder goes, and the data search path and the file layer pointed at it.
#pragma once
#include <string>

namespace Tools {
class DbWriter;
}

namespace gamedb_test {

class TempDataRoot {
  public:
    // Makes "/tmp/<prefix>_XXXXXX". When that fails (a failed expectation) the path is "/tmp",
    // which is never removed.
    explicit TempDataRoot(const char* prefix);
    ~TempDataRoot();
    TempDataRoot(const TempDataRoot&) = delete;
    TempDataRoot& operator=(const TempDataRoot&) = delete;
    const std::string& path() const { return path_; }
    // Fresh settings with "DATA_ROOT" set to the folder, the data paths started on it and the
    // file layer running.
    void pointDataPathsHere() const;

  private:
    std::string path_;
    bool made_ = false;
};

// Writes a database file (folders included); a failure fails the test with the writer's error.
void writeDatabase(const Tools::DbWriter& writer, const std::string& path);

} // namespace gamedb_test
