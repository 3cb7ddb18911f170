// Trees of 16-byte keyed nodes stored as relocatable data: each node points (by an offset from
// itself) at its records: first its child nodes, then its leaf records, 16 bytes each and each
// beginning with its key.
#pragma once
#include <cstdint>

namespace System {

struct KeyedNode {
    uint32_t key;
    // Bit 1: the offset is relative to the node; bit 3: leaves sorted by key; bit 4: child nodes
    // sorted by key; bits 5 and up: the number of child nodes.
    uint32_t flags;
    uint32_t leafCount;
    int32_t offset;
};
static_assert(sizeof(KeyedNode) == 16, "keyed nodes are 16 bytes in the data");

enum : uint32_t {
    KEYEDNODE_RELATIVE = 0x2,
    KEYEDNODE_LEAVES_SORTED = 0x8,
    KEYEDNODE_CHILDREN_SORTED = 0x10,
    KEYEDNODE_CHILD_SHIFT = 5,
};

inline uint32_t KeyedNodeChildCount(const KeyedNode* node) {
    return node->flags >> KEYEDNODE_CHILD_SHIFT;
}

// The node's records: its child nodes, followed by its leaf records.
const KeyedNode* NodeRecords(const KeyedNode* node);
// The child node with the key, or the end of the child nodes.
const KeyedNode* FindChildNode(const KeyedNode* node, uint32_t key);
// The leaf record with the key, or the end of the leaf records.
const KeyedNode* FindKeyedRecord(const KeyedNode* node, uint32_t key);
// Offsets stay relative to their nodes on this 64-bit build (a 32-bit field cannot hold an
// address), so relocation leaves the tree as it is and every access resolves the offset.
void RelocateNode(KeyedNode* node);
KeyedNode* RelocateTree(KeyedNode* node, uint32_t flag);

} // namespace System
