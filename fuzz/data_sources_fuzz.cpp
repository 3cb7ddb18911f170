// The data generator's text sources: the same text given to the animation catalogue, the
// formation and the set-play parsers (each refuses what it cannot read with a message).
#include "tools/lib/anim_catalogue.h"
#include "tools/lib/formation_writer.h"
#include "tools/lib/setplay_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    Tools::AnimCatalogue catalogue;
    Tools::parseAnimCatalogue(text, &catalogue, &error);
    Tools::FormationSet formations;
    if (Tools::parseFormationText(text, &formations, &error)) {
        std::vector<uint8_t> archive;
        Tools::buildFormationArchive(formations, 3570.0f, 5512.0f, &archive, &error);
    }
    std::vector<Tools::SetPlayEntry> plays;
    Tools::buildSetPlaysFromText(text, 3570.0f, 5512.0f, &plays, &error);
    return 0;
}
