#include "career/manager_profile.h"

bool STORY_getManagerLook(int out[4]) {
    // The season story keeps no manager profile yet: the neutral look.
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    return false;
}
