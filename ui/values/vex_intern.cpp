/*
 * Shares string values through a chained hash table whose bucket array is allocated at the first
 * Intern. A value's root count is its number of users: Intern raises it, Unintern lowers it, and
 * at 0 the node is removed and the table's reference released. Each successful Intern therefore
 * needs one matching Unintern, unless Clear empties the whole table.
 */
#include "ui/values/vex_intern.h"

#include "ui/values/vex_host.h"
#include "ui/values/vex_value.h"

#include <cstring>

namespace {
struct InternNode {
    VexString* value; // holds the table's reference
    uint16_t hash;
    InternNode* next;
};
InternNode** g_internBuckets = nullptr;
int g_internBucketCount = 1024;
int g_internCount = 0;

bool InternReady() {
    if (g_internBuckets) return true;
    g_internBuckets = static_cast<InternNode**>(
        VexHost_allocateZeroed(sizeof(InternNode*) * static_cast<size_t>(g_internBucketCount)));
    return g_internBuckets != nullptr;
}
} // namespace

uint16_t VexIntern::Hash(const char* text) {
    return QVStringC::CalculateHashValue(text ? text : "");
}

bool VexIntern::SetBucketCount(int buckets) {
    if (g_internCount > 0 || buckets <= 0) return false;
    // Clear frees the array by the old bucket count, so it must run before the count changes. The
    // next Intern allocates an array of the new size.
    Clear();
    g_internBucketCount = buckets;
    return true;
}

int VexIntern::BucketOf(const char* text) {
    // With 1024 buckets, a hash of 17767 falls in bucket 359.
    return Hash(text) % g_internBucketCount;
}

VexString* VexIntern::Intern(const char* text) {
    if (!text || !InternReady()) return nullptr;
    const uint16_t hash = Hash(text);
    InternNode*& head = g_internBuckets[hash % g_internBucketCount];
    for (InternNode* n = head; n; n = n->next) {
        // The stored hash rules out most other texts cheaply. The exact comparison is still
        // needed, as "Color" and "color" have equal hashes but are separate values.
        if (n->hash != hash || std::strcmp(n->value->GetString().c_str(), text) != 0) continue;
        n->value->incGCRoot(); // saturates at 255
        return n->value;
    }
    auto* node = static_cast<InternNode*>(VexHost_allocate(sizeof(InternNode)));
    if (!node) return nullptr;
    VexString* value = VexString::Create(QVStringC(text));
    if (!value) {
        VexHost_freeSized(node, sizeof(InternNode));
        return nullptr;
    }
    // The reference belongs to the table, while the root count of 1 stands for the first user.
    value->AddRef();
    value->setGCRoot(1);
    *node = InternNode{value, hash, head};
    head = node;
    ++g_internCount;
    return value;
}

void VexIntern::Unintern(VexValue* value) {
    // A count of 255 no longer tells the real number of users, so it is not lowered.
    if (!value || !g_internBuckets || value->getGCRoot() >= 255) return;
    value->decGCRoot();
    if (value->getGCRoot() > 0) return;
    // The text leads to the bucket, so the value must be a string; the node is then matched by
    // address.
    const uint16_t hash = Hash(value->c_string()->GetString().c_str());
    for (InternNode** link = &g_internBuckets[hash % g_internBucketCount]; *link;
         link = &(*link)->next) {
        if ((*link)->value != value) continue;
        InternNode* node = *link;
        *link = node->next;
        VexHost_freeSized(node, sizeof(InternNode));
        --g_internCount;
        value->Release();
        return;
    }
}

int VexIntern::Count() {
    return g_internCount;
}

int VexIntern::BucketCount(int bucket) {
    if (!g_internBuckets || bucket < 0 || bucket >= g_internBucketCount) return 0;
    int n = 0;
    for (InternNode* node = g_internBuckets[bucket]; node; node = node->next)
        ++n;
    return n;
}

void VexIntern::Clear() {
    if (!g_internBuckets) return;
    for (int b = 0; b < g_internBucketCount; ++b) {
        while (InternNode* node = g_internBuckets[b]) {
            g_internBuckets[b] = node->next;
            // Drops the count whatever it is, saturated ones included.
            node->value->setGCRoot(0);
            node->value->Release();
            VexHost_freeSized(node, sizeof(InternNode));
        }
    }
    VexHost_freeSized(g_internBuckets,
                      sizeof(InternNode*) * static_cast<size_t>(g_internBucketCount));
    g_internBuckets = nullptr;
    g_internCount = 0;
}
