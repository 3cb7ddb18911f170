// Script arrays: an object (kind 22) whose elements are tagged value fields with a length. The
// members of the Array class (push, pop, ...) come with the built-in classes; this is the record
// that literals, `new Array` and the spread of `apply` use.
#pragma once
#include "ui/values/vex_object.h"

class VexArray : public VexObject {
  public:
    // An empty array; null when the host cannot allocate.
    static VexArray* Create();
    ~VexArray() override;

    int Length() const { return length_; }
    // A negative index is ignored; the array grows to index + 1 when needed (the slots between
    // stay empty) and holds a counted reference to the value. False when it cannot grow.
    bool SetElement(int index, VexValue* value);
    // The element, or the undefined value outside 0..length-1 or for an empty slot.
    VexValue* GetElement(int index) const;
    // A new length: shortening releases the elements beyond it, lengthening adds empty slots.
    // False when it cannot grow.
    bool Resize(int length);
    // Moves count slots from one index to another within the length (their references move
    // with them); the slots left behind are empty.
    void MoveSlots(int from, int to, int count);
    void SwapSlots(int a, int b);
    int Capacity() const { return capacity_; }
    // The elements' texts joined by the separator (an empty slot gives an empty text).
    QVStringC Join(const char* separator) const;

    int GetMemberCount() override { return hash_.SlotCount() + length_; }
    VexValue* GetMemberAt(int index) override;
    void ReleaseMembers() override;

  private:
    VexArray() : VexObject(VEX_KIND_ARRAY, 8) {}
    bool Reserve(int count);

    VexTagged* elements_ = nullptr;
    int length_ = 0;
    int capacity_ = 0;
};
