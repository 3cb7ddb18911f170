#include "career/manager_profile.h"

#include "career/career_state.h"

#include <cstdio>

namespace manager_profile_detail {

// A manager is made on the screens with his appearance code; until then the profile is the
// story's neutral one.
bool managerMade(const ManagerProfile& profile) {
    return profile.text4.Length() > 0;
}

} // namespace manager_profile_detail

bool STORY_getManagerLook(int out[4]) {
    const ManagerProfile profile = STORY_getManagerProfile();
    const bool made = manager_profile_detail::managerMade(profile);
    for (int i = 0; i < 4; ++i)
        out[i] = made ? profile.values[i] : 0;
    return made;
}

bool STORY_getManagerFace(char* dna, int size, int look[4]) {
    if (!dna || size <= 0) return false;
    const ManagerProfile profile = STORY_getManagerProfile();
    const bool made = STORY_getManagerLook(look);
    std::snprintf(dna, size_t(size), "%s", made ? profile.text4.c_str() : "");
    return made;
}
