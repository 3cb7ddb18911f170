#include "system/keyed_tree.h"

namespace System {

namespace keyed_tree_detail {
// Records sorted by key: binary search for the first record with the key; unsorted: a walk.
const KeyedNode* findIn(const KeyedNode* first, uint32_t count, uint32_t key, bool sorted) {
    const KeyedNode* end = first + count;
    if (!sorted) {
        for (const KeyedNode* r = first; r != end; ++r)
            if (r->key == key) return r;
        return end;
    }
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (first[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low < count && first[low].key == key ? first + low : end;
}
} // namespace keyed_tree_detail

const KeyedNode* NodeRecords(const KeyedNode* node) {
    return reinterpret_cast<const KeyedNode*>(reinterpret_cast<const unsigned char*>(node) +
                                              node->offset);
}

const KeyedNode* FindChildNode(const KeyedNode* node, uint32_t key) {
    return keyed_tree_detail::findIn(NodeRecords(node), KeyedNodeChildCount(node), key,
                                     (node->flags & KEYEDNODE_CHILDREN_SORTED) != 0);
}

const KeyedNode* FindKeyedRecord(const KeyedNode* node, uint32_t key) {
    const KeyedNode* leaves = NodeRecords(node) + KeyedNodeChildCount(node);
    return keyed_tree_detail::findIn(leaves, node->leafCount, key,
                                     (node->flags & KEYEDNODE_LEAVES_SORTED) != 0);
}

// Offsets stay relative to their nodes (see the header): there is nothing to rewrite.
void RelocateNode(KeyedNode*) {}

KeyedNode* RelocateTree(KeyedNode* node, uint32_t flag) {
    if (flag & 0xFF) RelocateNode(node);
    return node;
}

} // namespace System
