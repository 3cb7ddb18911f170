// The built-in classes of the script language (String, Array, Date, Math, Key, Mouse, Sound,
// Color, XML and XMLNode, LoadVars and Object's registerClass): each answers member names from a
// keyword table of its own, and hands out its methods as native functions made on first use and
// shared by every receiver of the class.
#pragma once
#include "ui/values/vex_object.h"

#include <cstdint>

// An exact, case-sensitive table from a class's member names to small ids. Names outside the
// shortest..longest keyword lengths are refused at once; the others hash on their length and two
// of their bytes into buckets of a few names compared in full.
class VexKeywordTable {
  public:
    struct Entry {
        const char* name;
        int id;
    };
    VexKeywordTable(const Entry* entries, int count);
    // The id of the name, or 0 when it is not a keyword.
    int Find(const QVStringC& name) const;

  private:
    static constexpr int kBuckets = 128;
    static constexpr int kMaxEntries = 64;
    static int Hash(const char* name, int length);
    const Entry* entries_;
    int count_;
    int shortest_ = 0;
    int longest_ = 0;
    uint8_t start_[kBuckets] = {}; // a bucket's first entry in order_
    uint8_t size_[kBuckets] = {};  // and its number of entries
    uint8_t order_[kMaxEntries] = {};
};

// One class's method functions, indexed by keyword id: made on first lookup (a collector root
// with one reference held by its slot) and released at runtime shutdown.
class VexNativeMethodCache {
  public:
    static constexpr int kSlots = 128;
    // The cached function of the id, made when the slot is empty; null when it cannot be made.
    VexValue* Get(int id, VexNativeCall call);
    // Releases every filled slot.
    void Clear();

  private:
    VexNativeFunction* slots_[kSlots] = {};
};

// Installs the classes' member lookups and assignments on their value kinds (runtime start-up).
void VexClasses_install();
// Empties every method cache in the order the runtime's shutdown gives (Array, Date, Math, Key,
// Mouse, LoadVars, Sound, Color, XML, XMLNode, String) and forgets the per-run state of the
// classes (listeners are the player's).
void VexClasses_shutdown();

// A native that is accepted by a class but does nothing: the undefined value.
VexValue* VexClasses_noBehaviour(VexValue* self, int argumentCount);

// The calling convention of the natives: argument i of a running native (the undefined value
// beyond the stack) and its conversions.
namespace VexArgs {
VexValue* At(int index);
int32_t Int(int index);
float Number(int index);
QVStringC Text(int index);
} // namespace VexArgs
