// A small game world for the database services' tests: one squad with the faults the repairs
// mend, a language file, and the game database loaded in front-end mode from a temporary data
// root.
#pragma once
#include <string>
#include <vector>

#include "gamedb/tests/data_root_fixture.h"

namespace gamedb_services_test {

struct WorldOptions {
    // Extra "players" rows (created-player ids) written into the file.
    std::vector<int> createdIds;
};

class ServicesWorld {
  public:
    explicit ServicesWorld(const WorldOptions& options = WorldOptions());
    ~ServicesWorld();
    const std::string& root() const { return root_.path(); }

  private:
    gamedb_test::TempDataRoot root_;
};

// The int field of the one row of `table` whose `keyField` is `key`; -1 unless exactly one row
// matches.
int onlyRowValue(const char* table, const char* keyField, int key, const char* field);
// A field of a player's "teamplayerlinks" row (-1 unless he has exactly one).
int linkValue(int playerId, const char* field);

} // namespace gamedb_services_test
