#include "ui/values/vex_array.h"

#include "ui/values/vex_host.h"

#include <cstring>

namespace {
// Beyond this an array is a script fault (a length taken from outside input), not a list.
constexpr int kVexArrayMaxLength = 1 << 24;
constexpr int kVexArrayMaxJoinDepth = 32;
} // namespace

VexArray* VexArray::Create() {
    return new VexArray();
}

// Collectable elements are the collector's (it may be deleting them in the same sweep); the
// others are counted references of the array's own.
VexArray::~VexArray() {
    for (int i = 0; i < length_; ++i)
        if (elements_[i] > 1 && !VexTagged_isCollectable(elements_[i]))
            VexTagged_value(elements_[i])->Release();
    if (elements_) VexHost_freeSized(elements_, sizeof(VexTagged) * static_cast<size_t>(capacity_));
}

bool VexArray::Reserve(int count) {
    if (count <= capacity_) return true;
    if (count > kVexArrayMaxLength) {
        VexHost_trace("Vex: array of %d elements refused\n", count);
        return false;
    }
    int capacity = capacity_ ? capacity_ : 8;
    while (capacity < count)
        capacity = capacity > kVexArrayMaxLength / 2 ? kVexArrayMaxLength : capacity * 2;
    auto* grown = static_cast<VexTagged*>(
        VexHost_allocateZeroed(sizeof(VexTagged) * static_cast<size_t>(capacity)));
    if (!grown) return false;
    if (elements_) {
        std::memcpy(grown, elements_, sizeof(VexTagged) * static_cast<size_t>(length_));
        VexHost_freeSized(elements_, sizeof(VexTagged) * static_cast<size_t>(capacity_));
    }
    elements_ = grown;
    capacity_ = capacity;
    return true;
}

bool VexArray::SetElement(int index, VexValue* value) {
    if (index < 0) return true;
    if (index >= length_) {
        if (!Reserve(index + 1)) return false;
        length_ = index + 1;
    }
    VexTagged_store(elements_[index], value);
    return true;
}

bool VexArray::Resize(int length) {
    if (length < 0) length = 0;
    if (length > length_) {
        if (!Reserve(length)) return false;
    } else {
        for (int i = length; i < length_; ++i)
            VexTagged_store(elements_[i], nullptr);
    }
    length_ = length;
    return true;
}

void VexArray::MoveSlots(int from, int to, int count) {
    if (count <= 0 || from == to) return;
    std::memmove(elements_ + to, elements_ + from, sizeof(VexTagged) * static_cast<size_t>(count));
    // Clear the slots the block left that it does not cover now.
    const int lo = from < to ? from : (to + count > from ? to + count : from);
    const int hi = from < to ? (from + count < to ? from + count : to) : from + count;
    for (int i = lo; i < hi; ++i)
        elements_[i] = 0;
}

void VexArray::SwapSlots(int a, int b) {
    const VexTagged t = elements_[a];
    elements_[a] = elements_[b];
    elements_[b] = t;
}

VexValue* VexArray::GetElement(int index) const {
    if (index < 0 || index >= length_ || elements_[index] == 0) return VexNone::Get();
    return VexTagged_value(elements_[index]);
}

QVStringC VexArray::Join(const char* separator) const {
    // An array that holds itself (directly or deeper) would print for ever.
    static int depth = 0;
    QVStringC out;
    if (depth >= kVexArrayMaxJoinDepth) return out;
    ++depth;
    for (int i = 0; i < length_; ++i) {
        if (i > 0) out.Append(separator);
        if (elements_[i] == 0) continue;
        QVStringC text;
        VexValue::ToString(VexTagged_value(elements_[i]), text);
        out.Append(text);
    }
    --depth;
    return out;
}

VexValue* VexArray::GetMemberAt(int index) {
    const int slots = hash_.SlotCount();
    if (index < slots) return hash_.CollectableAt(index);
    index -= slots;
    if (index >= length_ || !VexTagged_isCollectable(elements_[index])) return nullptr;
    return VexTagged_value(elements_[index]);
}

void VexArray::ReleaseMembers() {
    hash_.ReleaseMembers();
    for (int i = 0; i < length_; ++i) {
        if (elements_[i] > 1 && VexTagged_isCollectable(elements_[i])) {
            VexValue* held = VexTagged_value(elements_[i]);
            elements_[i] = 0;
            held->Release();
        }
    }
}
