#include "scene/stadium/stadium_hooks.h"

#include <random>

namespace stadium_hooks {
StadiumHooks gHooks = {};

// The grass texture is made once per match; without the UI's generator it takes one of its own.
uint32_t ownRandom() {
    static std::mt19937 generator(4357u);
    return uint32_t(generator());
}
} // namespace stadium_hooks

void STADIUM_setHooks(const StadiumHooks* hooks) {
    stadium_hooks::gHooks = hooks ? *hooks : StadiumHooks{};
    if (!stadium_hooks::gHooks.random) stadium_hooks::gHooks.random = &stadium_hooks::ownRandom;
}

const StadiumHooks& STADIUM_hooks() {
    if (!stadium_hooks::gHooks.random) stadium_hooks::gHooks.random = &stadium_hooks::ownRandom;
    return stadium_hooks::gHooks;
}
