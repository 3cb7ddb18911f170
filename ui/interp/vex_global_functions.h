// The six global functions that are natives of the runtime itself: setInterval, clearInterval,
// isNaN, unescape, escape and Boolean. Called as (this object, argument count) with the first
// argument on top of the value stack.
#pragma once

class VexValue;

namespace VexGlobalFunctions {
constexpr int kCount = 6;
// The names, in the order of Natives().
extern const char* const kNames[kCount];
VexValue* SetInterval(VexValue* self, int count);
VexValue* ClearInterval(VexValue* self, int count);
VexValue* IsNaN(VexValue* self, int count);
VexValue* Unescape(VexValue* self, int count);
VexValue* Escape(VexValue* self, int count);
VexValue* Boolean(VexValue* self, int count);
} // namespace VexGlobalFunctions
