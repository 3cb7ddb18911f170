// Operations of the movie-control actions that the built-in classes use as well.
#pragma once

class VexValue;

namespace VexMovieActions {
// Asks the host for name=value pairs (slot 13 with the URL's text, or slot 14 without a URL) and
// sets each pair with a name as a variable of the target.
void LoadVariablesInto(VexValue* target, VexValue* scope, VexValue* url);
// Places a copy of the clip that the source names beside it, at the depth, with the name.
void DuplicateInstance(VexValue* self, VexValue* scope, VexValue* source, VexValue* name, int depth,
                       VexValue* init);
} // namespace VexMovieActions
