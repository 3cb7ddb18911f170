// What the front-end flow asks of the UI host beyond its start, stop, update and render: the UI
// font slots and the pending-screen value.
#pragma once
#include <cstddef>

namespace GUI {
// Registers a font file held in memory in a UI font slot (0 or 1); false when it cannot be used.
bool registerFont(int slot, void* data, size_t size);
// Drops a slot's font; the caller frees the data it registered.
void unregisterFont(int slot);
// Clears the screen the host was asked to show next.
void clearPendingScreen();
// Shows the message the player sees while the online service connects.
void showWaitingMessage(int textId);
} // namespace GUI
