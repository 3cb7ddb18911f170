// The sound archives of the default data set, for mkdata and for tests that play them.
#pragma once
#include "tools/lib/big_writer.h"

#include <string>
#include <vector>

namespace Tools {
// The members of "aemsbank.big" (the audio project, the parameter map and the modules) and of
// "aemsstrm.big"; false with a message when a module does not build.
bool buildAudioArchives(std::vector<BigMember>* bank, std::vector<BigMember>* streams,
                        std::string* error);
} // namespace Tools
