/*
 * Keeps a short text in a buffer inside the object until it outgrows it, then in a malloc'd block
 * that the object owns. Assignment empties the text and appends the new one, so append is the only
 * place where storage grows.
 */
#include "gamedb/db_field_name.h"

#include <cstdlib>
#include <cstring>

namespace DB {

FieldName& FieldName::operator=(const FieldName& other) {
    if (this != &other) assign(other.c_str(), other.length_);
    return *this;
}

void FieldName::freeHeap() {
    std::free(heap_);
    heap_ = nullptr;
}

void FieldName::assign(const char* text) {
    assign(text ? text : "", text ? std::strlen(text) : 0);
}

void FieldName::assign(const char* text, size_t length) {
    // Emptying first means that a failed allocation in append leaves an empty text here, not the
    // previous one.
    length_ = 0;
    if (heap_) heap_[0] = 0;
    inline_[0] = 0;
    append(text, length);
}

void FieldName::append(const char* text, size_t length) {
    size_t needed = length_ + length + 1;
    if (needed > capacity_) {
        // Capacity doubles unless the text needs more: from 16, a 20-character text needs 21 bytes
        // and gets 32, a 40-character one gets exactly 41.
        size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
        char* block = static_cast<char*>(std::malloc(capacity));
        if (!block) return; // keep the old text rather than write past it
        std::memcpy(block, c_str(), length_);
        std::free(heap_);
        heap_ = block;
        capacity_ = capacity;
    }
    char* data = heap_ ? heap_ : inline_;
    if (length) std::memmove(data + length_, text, length);
    length_ += length;
    data[length_] = 0;
}

bool FieldName::equals(const char* text) const {
    if (!text) return length_ == 0;
    size_t n = std::strlen(text);
    return n == length_ && std::memcmp(c_str(), text, n) == 0;
}

bool FieldName::operator==(const FieldName& other) const {
    return length_ == other.length_ && std::memcmp(c_str(), other.c_str(), length_) == 0;
}

} // namespace DB
