/*
 * Defines the one scene world record, zero-filled at start-up as static storage.
 */
#include "scene/world/world_view.h"

WVWorld gWVWorld;
