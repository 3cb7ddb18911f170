// The default data set's databases, written once into a temporary data root and loaded as the
// front end loads them: for the natives that answer from the game database and the texts.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace frontend_test {

class DefaultDatabases {
  public:
    // Writes the databases (once per suite); false when they could not be written.
    static bool Build();
    // Removes the folder.
    static void Remove();
    // Fresh settings pointing at the folder, the file layer, the databases in front-end mode and
    // the English texts; false when any of it failed.
    static bool Start();
    // The same over the databases of another data root.
    static bool StartIn(const std::string& root);
    static void Stop();
    static const std::string& root() { return root_; }

  private:
    static std::string root_;
};

// A suite over the default databases: written once for the suite, loaded afresh (with a fresh
// heap) for each test.
class WorldTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { built_ = DefaultDatabases::Build(); }
    static void TearDownTestSuite() { DefaultDatabases::Remove(); }
    void SetUp() override;
    void TearDown() override;
    static inline bool built_ = false;
    bool started_ = false;
};

} // namespace frontend_test
