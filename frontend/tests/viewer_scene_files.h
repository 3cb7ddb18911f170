// The front-end player viewer's files served from memory: its scene compiled from the data set's
// own text, the player model and its textures and the archive of face pieces, completed when the
// viewer pumps its loads.
#pragma once
#include <string>

namespace frontend_test {

// Makes the files and points the scene's file source and the viewer's loads at them; false, with
// the reason, when a file cannot be made.
bool ServeViewerFilesFromMemory(std::string* error);
// The scene's own file source and loads again, and the files dropped.
void StopServingViewerFiles();

} // namespace frontend_test
