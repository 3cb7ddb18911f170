// The host's callback table through which the UI runtime reaches memory and tracing. The runtime
// allocates nothing except through these slots.
#pragma once
#include <cstddef>
#include <cstdint>

class VexMovieEntry;
struct VexTextLayoutRequest;

struct VexUserFunctions {
    void* (*Allocate)(size_t size);              // slot 0
    void (*Free)(void* block);                   // slot 1
    void (*FreeSized)(void* block, size_t size); // slot 2
    void (*SpareSlot3)();                        // slot 3, never called
    void (*FrameCommandHook)(unsigned argb);     // slot 4
    void (*Trace)(const char* format, ...);      // slot 5
    void (*SpareSlots6To7[2])();                 // slots 6 and 7, never called
    // Slot 8: find the movie's files and later hand the image to VexMovieRegistry::OnLoaded.
    void (*OpenMovie)(const char* name, VexMovieEntry* entry);
    void (*FreeMovieBuffer)(void* buffer);                        // slot 9
    void (*ReleaseConstTable)(void* table);                       // slot 10
    void (*MovieAttached)(const char* movie, const char* target); // slot 11, may be empty
    // Slot 12: the text after "FSCommand:" of a script's getURL, and its target text.
    void (*ExternalCommand)(const char* command, const char* target);
    // Slots 13 and 14: texts of name=value pairs joined by "&", freed with slot 1.
    char* (*LoadVariables)(const char* url);
    char* (*LoadVariablesNoUrl)();
    void (*ExternAssign)(const char* name, const char* value); // slot 15
    char* (*NativeCall)(const char* call);                     // slot 16, reply freed with slot 1
    // Slot 17: (url, target, method, variables text, 1 when a reply is awaited).
    void (*SendVariables)(const char* url, const char* target, const char* method,
                          const char* variables, int expectReply);
    // Slots 18 to 20: a text field's rendering made from its layout request, released (for
    // good when the change flags hold 0x406), and drawn (mode 0) or added to (1) or taken out
    // of (-1) the mask.
    void* (*CreateTextRendering)(VexTextLayoutRequest* request);
    void (*ReleaseTextRendering)(void* rendering, uint32_t changeFlags);
    void (*DrawTextRendering)(void* rendering, int mode);
    // Slots 21 and 22: the sound of a movie's sound character, and its release.
    void* (*GetSound)(void* hostRecord, int character);
    void (*ReleaseSound)(void* sound);
    // Slot 23: plays a sound handle; the name is the Sound object's export name, or null.
    void (*PlaySound)(void* sound, const char* name);
    void (*SpareSlot24)(); // never called
    // Slots 25 to 27: the bitmap of a bitmap character, its release, and its binding at link.
    void* (*GetBitmap)(void* hostRecord, int character);
    void (*ReleaseBitmap)(void* bitmap);
    void (*BindBitmap)(void* hostRecord, int character, void* bitmap);
    // Slots 28 and 29: the geometry of a shape character, and its release.
    void* (*GetShapeGeometry)(void* hostRecord, int character);
    void (*ReleaseShapeGeometry)(void* geometry);
    void (*SpareSlots30To32[3])(); // never called
    // Slot 33: a clip that draws itself (a member "_type"): its type, its target path, the
    // rectangle of its first child's shape on the screen (left, top, right, bottom; null when
    // it has no shape) and its other "_" members as "name=value" pairs joined by "&".
    void (*RenderCustomControl)(const char* type, const char* target, const float* rect,
                                const char* properties);
    void (*SpareSlot34)(); // never called
    // Slot 35: fills second, minute, hour, a fourth field, day, month, year, millisecond.
    void (*DateTime)(int32_t* record, int local);
    // Slots 36 and 37: the size of a named file (null: the variables text) on a level, and how
    // much of it is loaded.
    int32_t (*GetBytesTotal)(const char* name, int level);
    int32_t (*GetBytesLoaded)(const char* name, int level);
};

// Installs the host table (null removes it). The table must outlive the runtime.
void VexHost_install(const VexUserFunctions* table);
const VexUserFunctions* VexHost_table();

// Allocation through the installed table; null when no table is installed or the host fails.
void* VexHost_allocate(size_t size);
// Zeroed allocation through slot 0.
void* VexHost_allocateZeroed(size_t size);
void VexHost_free(void* block);
void VexHost_freeSized(void* block, size_t size);
// Formats a trace line and hands it to slot 5 when the host has one.
void VexHost_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A default table over the C library (tests and tools install it; the UI host replaces slots).
const VexUserFunctions* VexHost_defaultTable();
