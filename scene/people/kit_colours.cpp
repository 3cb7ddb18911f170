#include "scene/people/kit_colours.h"

#include "scene/world/match_setup.h"
#include "scene/world/world_view.h"

#include <cstring>

namespace kit_colours_detail {
// Positions of the colour ids in a kit record (the column order of the kit table).
constexpr int kJerseyColours[] = {0, 1, 2};
constexpr int kShortsColour = 5;
constexpr int kSockColour = 9;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t colourOf(int id) {
    const uint32_t rgb = id > 0 ? MATCHSETUP_getColourRGB(id) : 0u;
    return rgb ? (rgb | 0xFF000000u) : 0u;
}
} // namespace kit_colours_detail

PeopleKitColours PEOPLE_kitColours(const WVKit& kit) {
    using namespace kit_colours_detail;
    PeopleKitColours c{kWhite, kWhite, kWhite};
    for (int k : kJerseyColours)
        if (const uint32_t rgb = colourOf(kit.colourIds[k])) {
            c.shirt = rgb;
            break;
        }
    if (const uint32_t rgb = colourOf(kit.colourIds[kShortsColour])) c.shorts = rgb;
    const uint32_t socks = colourOf(kit.colourIds[kSockColour]);
    c.socks = socks ? socks : c.shirt;
    return c;
}

PeopleKitColours PEOPLE_worldKitColours(int kitIndex) {
    using namespace kit_colours_detail;
    if (kitIndex < 0 || kitIndex >= WV_KIT_COUNT) return {kWhite, kWhite, kWhite};
    const WVKit& kit = gWVWorld.kit[kitIndex];
    for (int32_t id : kit.colourIds)
        if (id != 0) return PEOPLE_kitColours(kit);
    // A kit the set-up names by its id alone (the referee's, the manager's) wears the colours of
    // that id's row.
    const int32_t* named = MATCHSETUP_namedKitColours(kitIndex);
    if (!named) return PEOPLE_kitColours(kit);
    WVKit dressed = kit;
    std::memcpy(dressed.colourIds, named, sizeof dressed.colourIds);
    return PEOPLE_kitColours(dressed);
}
