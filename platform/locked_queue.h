// A singly linked queue of caller-owned items with its own recursive lock, optional ordering by
// an integer key, and iteration that ends when the queue changes. No allocation: an item's first
// member is its link (a pointer, null at the tail).
#pragma once
#include <cstdint>

#include "platform/critical_section.h"

struct QueueLink {
    QueueLink* next;
};

using QueueKey = uintptr_t;
// (item, user value) -> key; the default key is the item's address.
using QueueKeyFunction = QueueKey (*)(void* item, int32_t userValue);
using QueuePredicate = int (*)(void* item, void* userData);
using QueueVisit = int (*)(void* item, void* userData);
// < 0 when a goes before b.
using QueueCompare = int (*)(void* a, void* b);

enum : uint32_t { QUEUE_CHANGED = 1, QUEUE_OWNSLOCK = 2 };
constexpr QueueKey QUEUE_NOKEY = ~QueueKey(0);

struct LockedQueue {
    int32_t count;
    uint32_t flags;
    QueueLink* head;
    QueueLink* tail;
    QueueKeyFunction keyFunction;
    int32_t userValue;
    // The lock in use: ownLock, or the lock of the queue this one shares it with.
    CriticalSection* lock;
    CriticalSection ownLock;
};

void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyFunction, int32_t userValue);
// Uses the other queue's lock (which must outlive this queue) and does not own it.
void QUEUE_initshared(LockedQueue* queue, QueueKeyFunction keyFunction, int32_t userValue,
                      LockedQueue* other);
void QUEUE_destroy(LockedQueue* queue);

void QUEUE_pushfront(LockedQueue* queue, void* item);
void QUEUE_pushback(LockedQueue* queue, void* item);
// Before the first item whose key is at least the new key: among equal keys the newest is first.
void QUEUE_insertsorted(LockedQueue* queue, void* item);
void* QUEUE_popfront(LockedQueue* queue);
void* QUEUE_popback(LockedQueue* queue);
// 1 when the item was in the queue and is now out, else 0. QUEUE_unlink does not take the lock.
int QUEUE_remove(LockedQueue* queue, void* item);
int QUEUE_unlink(LockedQueue* queue, void* item);

int32_t QUEUE_count(const LockedQueue* queue);
int32_t QUEUE_indexof(LockedQueue* queue, void* item);
QueueKey QUEUE_headkey(LockedQueue* queue);
void* QUEUE_find(LockedQueue* queue, QueuePredicate predicate, void* userData);
void* QUEUE_nth(LockedQueue* queue, int32_t n);
void* QUEUE_nthfrom(void* item, int32_t n);
void* QUEUE_findkey(LockedQueue* queue, QueueKey key);
// Removes and returns the first matching item (the head when the predicate is null).
void* QUEUE_removeif(LockedQueue* queue, QueuePredicate predicate, void* userData);
void* QUEUE_removenth(LockedQueue* queue, int32_t n);
void* QUEUE_removeafter(LockedQueue* queue, void* item, int32_t n);
void* QUEUE_removekey(LockedQueue* queue, QueueKey key);

// Visits the items in order until the end or until the queue changes (a visit returning 0 counts
// as a change). Returns the number of visits when it stopped early, -1 at the end. Only the
// changed flag is handled under the lock, so a visit may change the queue.
int32_t QUEUE_foreach(LockedQueue* queue, QueueVisit visit, void* userData);
int32_t QUEUE_foreachlocked(LockedQueue* queue, QueueVisit visit, void* userData);

void QUEUE_lock(LockedQueue* queue);
void QUEUE_unlock(LockedQueue* queue);
// Stable ascending selection sort by compare, under the lock.
void QUEUE_sort(LockedQueue* queue, QueueCompare compare);
