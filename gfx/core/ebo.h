// ".ebo" objects: position-independent images of typed data (blocks of instances described by
// registered types), with exported and imported symbols and their own string table. Linking in
// place (through QvglObjectRegistry::RegisterObject) turns offsets into cage words, strings into
// pooled strings, exports into symbols and patches imports; unlinking restores the file form.
//
// Every offset, index, count, count path and value of an object is checked against the object
// (the cage block that holds it) before linking changes anything: a damaged object is refused
// with -246.
#pragma once
#include "gfx/core/core_string.h"

#include <cstddef>
#include <cstdint>

namespace QvglCore {
struct QvglTypeRegistry;
}

namespace QvglEbo {

constexpr uint32_t kMagic = 0x004F4245; // "EBO\0"
constexpr uint32_t kVersion = 17;
constexpr uint32_t kAlignment = 128;
constexpr uint32_t kHeaderSize = 96;
constexpr uint32_t kBlockHeaderSize = 20;
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kImportSize = 24;
constexpr uint32_t kExportSize = 12;
constexpr uint8_t kPadByte = 0xDF;

// Byte offsets of the header fields.
enum HeaderField : uint32_t {
    kHdrMagic = 0,
    kHdrVersion = 4,
    kHdrTotalSize = 8,
    kHdrSwapped = 12,
    kHdrSwapPending = 14,
    kHdrFirstBlock = 16,
    kHdrTypeNames = 20,
    kHdrImports = 24,
    kHdrExports = 28,
    kHdrStrings = 32, // or the key of a shared string table when the object has no strings
    kHdrBlockCount = 36,
    kHdrTypeNameCount = 38,
    kHdrImportCount = 40,
    kHdrExportCount = 42,
    kHdrStringCount = 44,
    kHdrRegistry = 48, // run-time: the linking type registry's word (non-zero = linked)
    kHdrNextLinked = 52,
    kHdrPreviousLinked = 56,
    kHdrSearchName = 76, // run-time: the pooled name of the export search
    kHdrSearchIndex = 92,
};

// 1; -249 wrong magic; -248 wrong version; -247 not aligned to 128 bytes.
int Validate(const void* object);
// Validate, then every offset, index, count and string of the object against `size` bytes and
// the types of `registry`: 1, -251 for an unregistered type name, -246 for anything that leads
// outside the object. Changes nothing.
int Check(const void* object, size_t size, const QvglCore::QvglTypeRegistry* registry);
// Copies a file image into a fresh cage block aligned for linking; null when it cannot be taken.
// Free it with FreeObject after unregistering it.
void* LoadObject(const void* bytes, size_t size);
void FreeObject(void* object);

bool IsLinked(const void* object);
uint32_t TotalSize(const void* object);

// The text at a string offset of the object's table ("StringTableNotLoaded" for an object that
// uses a shared table; "" for an offset outside the table).
const char* GetString(const void* object, uint32_t offset);
const char* GetTypeName(const void* object, uint32_t index);
// 1, or -250 / -245 / -244 for an index beyond the count.
int GetBlock(const void* object, uint32_t index, uint32_t* firstKey, uint32_t* secondKey);
// A symbol's type is either a text (*typeText, with *typeId 0) or an odd numeric asset id
// (*typeId, with *typeText null).
int GetImport(const void* object, uint32_t index, const char** name, const char** typeText,
              uint32_t* typeId, uint32_t* patchCount, void** patchList);
int GetExport(const void* object, uint32_t index, void** data, const char** name,
              const char** typeText, uint32_t* typeId);
// Export search by name on a linked object: the data address of the first (next) export of that
// name, null when none. The search state lives in the header's run-time bytes.
void* FindFirstExport(void* object, const char* name);
void* FindNextExport(void* object);
// 1 and the data of the remembered export; -242 when it is not an export of the searched name.
int GetCurrentExport(void* object, void** data);

} // namespace QvglEbo
