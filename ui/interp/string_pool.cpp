/*
 * Keeps one ready-made string per StringCode, and beside them a zeroed table of VexValue pointers
 * that it only allocates, hands out and frees. Build makes both, GetString and BucketTable lend
 * them out, and Release gives both back to the host allocator. All of it lives in three file-level
 * variables without a lock. Before Build and after Release the accessors answer with an empty
 * string, a null table and a count of 0.
 */
#include "ui/interp/string_pool.h"

#include "ui/values/vex_host.h"

#include <new>

namespace {
// The position in this list is the StringCode, so an entry may only be added, removed or moved
// together with its enumerator.
const char* const kStringPoolNames[SC_COUNT] = {
    "__proto__",
    "_alpha",
    "_currentframe",
    "_down",
    "_droptarget",
    "_focusrect",
    "_framesloaded",
    "_global",
    "_height",
    "_highquality",
    "_left",
    "_name",
    "_quality",
    "_right",
    "_rotation",
    "_soundbuftime",
    "_target",
    "_totalframes",
    "_type",
    "_up",
    "_url",
    "_visible",
    "_width",
    "_x",
    "_xmouse",
    "_xscale",
    "_y",
    "_ymouse",
    "_yscale",
    "aa",
    "ab",
    "abs",
    "acos",
    "Array",
    "asin",
    "atan",
    "atan2",
    "ba",
    "bb",
    "boolean",
    "ceil",
    "center",
    "charAt",
    "charCodeAt",
    "Color",
    "concat",
    "contentType",
    "controller",
    "cos",
    "Date",
    "exp",
    "false",
    "floor",
    "fromCharCode",
    "function",
    "fXAxisValue",
    "fYAxisValue",
    "ga",
    "gb",
    "getBytesLoaded",
    "getBytesTotal",
    "getDate",
    "getDay",
    "getFullYear",
    "getHours",
    "getMilliseconds",
    "getMinutes",
    "getMonth",
    "getRGB",
    "getSeconds",
    "getTime",
    "getTimezoneOffset",
    "getTransform",
    "getUTCDate",
    "getUTCDay",
    "getUTCFullYear",
    "getUTCHours",
    "getUTCMilliseconds",
    "getUTCMinutes",
    "getUTCMonth",
    "getUTCSeconds",
    "getYear",
    "indexOf",
    "join",
    "lastIndexOf",
    "left",
    "length",
    "load",
    "loaded",
    "LoadVars",
    "log",
    "max",
    "min",
    "movieclip",
    "NodeName",
    "NodeValue",
    "none",
    "null",
    "number",
    "object",
    "onData",
    "onDragOut",
    "onDragOver",
    "onEnterFrame",
    "onKeyDown",
    "onKeyUp",
    "onLoad",
    "onMouseDown",
    "onMouseMove",
    "onMouseUp",
    "onPress",
    "onRelease",
    "onReleaseOutside",
    "onRollOut",
    "onRollOver",
    "onUnload",
    "pop",
    "pow",
    "prototype",
    "push",
    "ra",
    "random",
    "rb",
    "reverse",
    "right",
    "round",
    "send",
    "sendAndLoad",
    "setDate",
    "setFullYear",
    "setHours",
    "setMilliseconds",
    "setMinutes",
    "setMonth",
    "setRGB",
    "setSeconds",
    "setTime",
    "setTransform",
    "setUTCDate",
    "setUTCFullYear",
    "setUTCHours",
    "setUTCMilliseconds",
    "setUTCMinutes",
    "setUTCMonth",
    "setUTCSeconds",
    "setYear",
    "shift",
    "sin",
    "slice",
    "sort",
    "sortOn",
    "Sound",
    "splice",
    "split",
    "sqrt",
    "string",
    "substr",
    "substring",
    "super",
    "tan",
    "target",
    "TextFormat",
    "this",
    "toLowerCase",
    "toString",
    "toUpperCase",
    "true",
    "undefined",
    "undefKey",
    "unshift",
    "UTC",
    "xMax",
    "xMin",
    "XML",
    "yMax",
    "yMin",
};

QVStringC* g_stringPool = nullptr; // SC_COUNT strings while built
VexValue** g_stringPoolBuckets = nullptr;
// Kept beside the pointer because the sized free needs the same byte count that was allocated.
int g_stringPoolBucketCount = 0;
} // namespace

// May be called again: the strings are assigned anew in place and the bucket table is replaced by
// a zeroed one of the new size. False means that one of the two allocations failed; when it was
// the table, the strings are still usable.
bool StringPool::Build(int bucketCount) {
    if (!g_stringPool) {
        g_stringPool = static_cast<QVStringC*>(VexHost_allocate(sizeof(QVStringC) * SC_COUNT));
        if (!g_stringPool) return false;
        // The block is raw memory, so each string must be constructed before the assignment below
        // may touch it.
        for (int i = 0; i < SC_COUNT; ++i)
            new (&g_stringPool[i]) QVStringC();
    }
    for (int i = 0; i < SC_COUNT; ++i)
        g_stringPool[i] = QVStringC(kStringPoolNames[i]);
    // The old table goes first, while the count still holds its size. Only the pointer array is
    // freed; values that the buckets point to are left alone.
    if (g_stringPoolBuckets)
        VexHost_freeSized(g_stringPoolBuckets,
                          sizeof(VexValue*) * static_cast<size_t>(g_stringPoolBucketCount));
    // A count of 0 or -5 becomes 1, which also keeps a negative number from turning into a huge
    // size_t.
    if (bucketCount < 1) bucketCount = 1;
    g_stringPoolBuckets = static_cast<VexValue**>(
        VexHost_allocateZeroed(sizeof(VexValue*) * static_cast<size_t>(bucketCount)));
    g_stringPoolBucketCount = g_stringPoolBuckets ? bucketCount : 0;
    return g_stringPoolBuckets != nullptr;
}

// The reference points into the pool, so it must not be used after Release. A code outside
// 0..SC_COUNT-1 gives the shared empty string.
const QVStringC& StringPool::GetString(StringCode code) {
    static const QVStringC empty;
    if (!g_stringPool || code < 0 || code >= SC_COUNT) return empty;
    return g_stringPool[code];
}

void StringPool::Release() {
    if (g_stringPool) {
        // Placement new built these strings, so their destructors have to be called by hand before
        // the block is freed.
        for (int i = 0; i < SC_COUNT; ++i)
            g_stringPool[i].~QVStringC();
        VexHost_freeSized(g_stringPool, sizeof(QVStringC) * SC_COUNT);
        g_stringPool = nullptr;
    }
    if (g_stringPoolBuckets)
        VexHost_freeSized(g_stringPoolBuckets,
                          sizeof(VexValue*) * static_cast<size_t>(g_stringPoolBucketCount));
    // Nulling the pointer and the count makes a second Release a no-op and lets Build start over.
    g_stringPoolBuckets = nullptr;
    g_stringPoolBucketCount = 0;
}

VexValue** StringPool::BucketTable() {
    return g_stringPoolBuckets;
}

int StringPool::BucketCount() {
    return g_stringPoolBucketCount;
}
