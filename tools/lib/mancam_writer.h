// The picture-in-picture manager camera's settings "data\mancam.big": one member
// "mancam<number>.bin" per setting, each the value count, the format word 2 and the values.
#pragma once
#include "scene/overlay/pip_manager_cam.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

// A member holding the first `count` values (0-21) with the given format word.
std::vector<uint8_t> writeManCamMember(const PipCamValues& values, int count = kPipCamValues,
                                       int32_t format = 2);
// The archive of settings, members named "mancam<number>.bin" in the order given.
bool buildManCamArchive(const std::vector<PipCamSetting>& settings, std::vector<uint8_t>* out,
                        std::string* error);
// The source form: one setting a line, its number and then the 21 values in order; "#" starts a
// comment.
bool parseManCamSource(const std::string& text, std::vector<PipCamSetting>* out,
                       std::string* error);

} // namespace Tools
