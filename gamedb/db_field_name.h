// DB::FieldName: the small text of the record database (table and field names, field values read
// as text). Up to 15 characters live inline; longer texts go to the heap.
#pragma once
#include <cstddef>

namespace DB {

class FieldName {
  public:
    FieldName() { inline_[0] = 0; }
    FieldName(const char* text) : FieldName() { assign(text); }
    FieldName(const char* text, size_t length) : FieldName() { assign(text, length); }
    FieldName(const FieldName& other) : FieldName() { assign(other.c_str(), other.length_); }
    FieldName& operator=(const FieldName& other);
    FieldName& operator=(const char* text) {
        assign(text);
        return *this;
    }
    ~FieldName() {
        if (heap_) freeHeap();
    }

    void assign(const char* text);
    void assign(const char* text, size_t length);
    void append(const char* text, size_t length);
    void clear() { assign("", 0); }

    const char* c_str() const { return heap_ ? heap_ : inline_; }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool isInline() const { return heap_ == nullptr; }
    // Byte equality with a NUL-terminated text (null counts as empty).
    bool equals(const char* text) const;
    bool operator==(const FieldName& other) const;

  private:
    void freeHeap();
    static constexpr size_t INLINE_CAPACITY = 16; // 15 characters and the terminator
    size_t length_ = 0;
    size_t capacity_ = INLINE_CAPACITY;
    char* heap_ = nullptr;
    char inline_[INLINE_CAPACITY];
};

} // namespace DB
