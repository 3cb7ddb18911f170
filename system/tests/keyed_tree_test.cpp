// Lookups in a tree of 16-byte keyed nodes laid out as in the data: offsets relative to nodes.
#include "system/keyed_tree.h"

#include <gtest/gtest.h>

#include <vector>

using System::KeyedNode;

namespace {

// root -> children {10, 20, 30} (sorted or not), leaves {5, 7, 9}; child 20 has leaves {1, 2}.
struct Tree {
    std::vector<KeyedNode> nodes;
    explicit Tree(bool sorted) {
        // Nine records in one array: root at 0, its children at 1 to 3, its leaves at 4 to 6,
        // child 20's leaves at 7 and 8. A node's children and leaves form one run, children first.
        nodes.resize(1 + 3 + 3 + 2);
        KeyedNode& root = nodes[0];
        root.key = 0;
        root.flags = System::KEYEDNODE_RELATIVE | (3u << System::KEYEDNODE_CHILD_SHIFT) |
                     (sorted ? System::KEYEDNODE_CHILDREN_SORTED | System::KEYEDNODE_LEAVES_SORTED
                             : 0u);
        root.leafCount = 3;
        // Counted in bytes from the root itself: 16 is one record on, nodes[1].
        root.offset = 16;
        const uint32_t childKeys[3] = {10, 20, 30}, leafKeys[3] = {5, 7, 9};
        for (int i = 0; i < 3; ++i) {
            // Unsorted means reversed: key 10 goes to nodes[3] and key 30 to nodes[1].
            int at = sorted ? i : 2 - i;
            nodes[1 + at] = KeyedNode{childKeys[i], System::KEYEDNODE_RELATIVE, 0, 0};
            nodes[4 + at] = KeyedNode{leafKeys[i], 0, 0, 0};
        }
        // Child 20 points at the last two records, its leaves.
        KeyedNode* child20 = nullptr;
        for (int i = 1; i <= 3; ++i)
            if (nodes[size_t(i)].key == 20) child20 = &nodes[size_t(i)];
        child20->leafCount = 2;
        // The distance starts at the child, not at the root. Key 20 sits at nodes[2] in both
        // orders, so this gives 5 x 16 = 80.
        child20->offset = int32_t((reinterpret_cast<unsigned char*>(&nodes[7]) -
                                   reinterpret_cast<unsigned char*>(child20)));
        nodes[7] = KeyedNode{1, 0, 0, 0};
        nodes[8] = KeyedNode{2, 0, 0, 0};
    }
};

class KeyedTreeTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeyedTreeTest, FindsChildrenAndLeavesOrTheEnd) {
    Tree tree(GetParam());
    const KeyedNode* root = System::RelocateTree(tree.nodes.data(), 1);
    const KeyedNode* children = System::NodeRecords(root);
    for (uint32_t key : {10u, 20u, 30u}) EXPECT_EQ(System::FindChildNode(root, key)->key, key);
    EXPECT_EQ(System::FindChildNode(root, 25), children + 3) << "missing: the end of the children";
    for (uint32_t key : {5u, 7u, 9u}) EXPECT_EQ(System::FindKeyedRecord(root, key)->key, key);
    // The leaves' end is 3 children + 3 leaves on. A miss gives this pointer, not null, so callers
    // must compare with it before reading a key.
    EXPECT_EQ(System::FindKeyedRecord(root, 6), children + 6) << "missing: the end of the leaves";
    const KeyedNode* child = System::FindChildNode(root, 20);
    EXPECT_EQ(System::FindKeyedRecord(child, 2)->key, 2u);
    // Child 20 has no children, so its leaves start at its first record.
    EXPECT_EQ(System::FindKeyedRecord(child, 3), System::NodeRecords(child) + 2);
}

INSTANTIATE_TEST_SUITE_P(SortedAndUnsorted, KeyedTreeTest, ::testing::Bool());

} // namespace
