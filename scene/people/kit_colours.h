// The plain colours a kit is drawn in: the models of the default data set carry no painted
// kits, so the player renderer dresses them from the kit record's colour ids.
#pragma once
#include <cstdint>

struct WVKit;

struct PeopleKitColours {
    uint32_t shirt, shorts, socks; // 0xFFRRGGBB
};

// The shirt is the first of the three jersey colours that is set, the shorts the first shorts
// colour, the socks the first sock colour; a colour that is not set is white (shorts) or the
// shirt's (socks), so that no part of a kit comes out black by accident.
PeopleKitColours PEOPLE_kitColours(const WVKit& kit);
// The colours of the world record's kit k (0..5); white for another index. A kit without colour
// ids of its own (the referee's and the manager's carry only their kit id and type) takes those
// the kit set-up read for its id (MATCHSETUP_namedKitColours).
PeopleKitColours PEOPLE_worldKitColours(int kitIndex);
