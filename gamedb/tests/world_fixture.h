// A tiny game world written as the game's database files into a temporary data root, with the
// file layer and data paths set up to find them.
#pragma once
#include <string>

#include "gamedb/tests/data_root_fixture.h"

namespace gamedb_test {

class World {
  public:
    // Writes "data/cmn/koru.db", "meta.db", "Story.db" and "fe/eng.db" under a new temporary
    // folder and points the data search path at it.
    World();
    ~World();
    const std::string& root() const { return root_.path(); }

  private:
    TempDataRoot root_;
};

// Computed fields the way the tests need them: "_teamname15" / "_teamname5" from "teamname",
// "_name" from "surname", "_red" from "redcards", "_VAT*pace" from "pace", "_morale" 75.
void installComputedFields();

} // namespace gamedb_test
