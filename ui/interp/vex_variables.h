// Variables by name and path: splitting a name into its target and final name, reading and
// assigning with the this target, the scope target and the local frames.
#pragma once
#include "ui/values/qv_string.h"

class VexValue;

namespace VexVariables {
struct Split {
    VexValue* target = nullptr; // none when the path names nothing
    QVStringC name;
    bool rooted = false; // the name began with "/"
};
Split SplitTargetPath(VexValue* thisTarget, VexValue* scopeTarget, const QVStringC& name);
// Never null: the undefined value when nothing is found.
VexValue* LookupVariablePath(VexValue* thisTarget, VexValue* scopeTarget, const QVStringC& name,
                             bool searchLocals);
// A null value deletes. False when the path leads to no object or to a shape instance.
bool AssignVariablePath(VexValue* thisTarget, VexValue* scopeTarget, const QVStringC& name,
                        VexValue* value, bool searchLocals, bool updateLocals);
VexValue* ResolveTargetPath(VexValue* thisTarget, VexValue* scopeTarget, const QVStringC& path);
VexValue* ResolveTargetValue(VexValue* thisTarget, VexValue* scopeTarget, VexValue* value);
} // namespace VexVariables
