// Writes the player shadows' settings file ("shad_%i.shd") that scene/people/shadow_settings.h
// reads: one value per line in the reader's fixed order.
#pragma once
#include "scene/people/shadow_settings.h"

#include <string>

namespace Tools {

std::string writeShadowSettings(const ShadowSettings& settings);

// The default data set's settings for a lighting kind (0..6): one hard and one soft shadow and
// foot shadows by day; two of each under floodlights (kinds 3 and 6), whose lights stand at the
// pitch's corners.
ShadowSettings defaultShadowSettings(int lightingKind);

} // namespace Tools
