// The sprite pages of the match HUD, the on-field indicators and the score banner in the
// default data set: "indc" (markers, boards, panel and power-bar pieces, tactics arrows,
// buttons), "chmp" (the competition star and title), "misc" (the banner's corner and star) and
// "logo" (the banner's logo page), each one shape file whose region table names its frames.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

// {file name under the output folder, bytes}; false with a message on a mistake.
bool buildHudSheets(std::vector<std::pair<std::string, std::vector<uint8_t>>>* files,
                    std::string* error);

} // namespace Tools
