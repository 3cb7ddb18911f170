// Writes the goalkeeper's shot-save database ("keepsave.bin", players/keeper/keeper_save_db.h)
// from the animation catalogue's save clips: each clip marked with a keepersave line gives an
// entry in the cell of its contact frame, and one more for every step that may come before it,
// in the cell of the step's length plus that frame, with the step's travel added to the contact
// and end points. Offsets that the format cannot hold (beyond 250 units, cells past 79) are
// left out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/anim_catalogue.h"

namespace Tools {

// False with a message when a marked clip, or a step it names, is not in the catalogue, or the
// clip has no contact tag (code 25).
bool buildKeeperSaveDatabase(const AnimCatalogue& catalogue, std::vector<uint8_t>* out,
                             std::string* error);

} // namespace Tools
