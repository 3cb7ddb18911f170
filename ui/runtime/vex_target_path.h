// Target paths of display instances in the slash notation ("/m/a", "_level2/m:count") and the
// dotted notation ("_level0.m.a"): the parser that walks one from a start object and the
// builder that writes an instance's path, naming unnamed instances on the way.
#pragma once
#include "ui/values/qv_string.h"

class VexValue;
class VexCIH;

namespace VexTargetPath {
// Walks the path; leaves the object it leads to in *object (null when a segment names nothing)
// and the variable name (after a ":", or an unresolved last segment) in variable. True when the
// path began with "/".
bool Parse(VexValue* start, VexValue* scope, const char* path, VexValue** object,
           QVStringC& variable);
// Appends the instance's path to the string.
void Build(VexCIH* instance, QVStringC& path, bool dotted);
void Slash(VexCIH* instance, QVStringC& path);
void Dotted(VexCIH* instance, QVStringC& path);
} // namespace VexTargetPath
