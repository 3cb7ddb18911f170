// Interned string values: one shared string value per constant text while any loaded movie uses
// it. Each interned value counts its users in the header's root field (0-255); at 255 the count
// saturates and the value stays until the table is cleared at shut-down.
//
// Buckets are chosen by a 16-bit hash of the text (FNV-1a over its bytes, each sign-extended,
// with A-Z folded to a-z, truncated to 16 bits, 0 read as 0x4567), so texts that differ only in
// letter case share a bucket; a value matches only its exact bytes.
#pragma once
#include <cstdint>

class VexValue;
class VexString;

namespace VexIntern {
uint16_t Hash(const char* text);
// The bucket count (default 1024); set while the table is empty (false otherwise).
bool SetBucketCount(int buckets);
int BucketOf(const char* text);
// The interned value of a text, its count raised; null when the host cannot allocate.
VexString* Intern(const char* text);
// Lowers the value's count; at 0 the value leaves the table and is released.
void Unintern(VexValue* value);
// Values in the table, and those of one bucket.
int Count();
int BucketCount(int bucket);
// Releases every value and frees the buckets (shut-down).
void Clear();
} // namespace VexIntern
