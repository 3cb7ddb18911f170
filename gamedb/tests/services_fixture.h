// A small game world for the database services' tests: one squad with the faults the repairs
// mend, a language file, and the game database loaded in front-end mode from a temporary data
// root.
#pragma once
#include <string>
#include <vector>

namespace gamedb_services_test {

struct WorldOptions {
    // Extra "players" rows (created-player ids) written into the file.
    std::vector<int> createdIds;
};

class ServicesWorld {
  public:
    explicit ServicesWorld(const WorldOptions& options = WorldOptions());
    ~ServicesWorld();
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

} // namespace gamedb_services_test
