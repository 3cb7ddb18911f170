// The parts of the built-in classes that the class framework joins together: each class's member
// lookup and assignment, and the method cache that shutdown empties.
#pragma once
#include "ui/classes/vex_classes.h"

namespace VexStringClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexStringClass
namespace VexArrayClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
bool Set(VexValue* self, const QVStringC& name, VexValue* value);
extern VexNativeMethodCache cache;
} // namespace VexArrayClass
namespace VexDateClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexDateClass
namespace VexMathClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexMathClass
namespace VexKeyClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexKeyClass
namespace VexMouseClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexMouseClass
namespace VexLoadVarsClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexLoadVarsClass
namespace VexSoundClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexSoundClass
namespace VexColourClass {
VexValue* Lookup(VexValue* self, const QVStringC& name);
extern VexNativeMethodCache cache;
} // namespace VexColourClass
namespace VexXmlClass {
VexValue* LookupNode(VexValue* self, const QVStringC& name);
VexValue* LookupDocument(VexValue* self, const QVStringC& name);
bool SetNode(VexValue* self, const QVStringC& name, VexValue* value);
bool SetDocument(VexValue* self, const QVStringC& name, VexValue* value);
extern VexNativeMethodCache documentCache;
extern VexNativeMethodCache nodeCache;
} // namespace VexXmlClass
