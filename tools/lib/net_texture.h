// The goal nets' texture page "nett" of the default data set: a white mesh on a clear ground.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {
bool buildNetTexture(std::vector<uint8_t>* out, std::string* error);
}
