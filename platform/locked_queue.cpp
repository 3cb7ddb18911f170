/*
 * Keeps caller-owned items in a singly linked list by rewriting the link at the start of each
 * item, so nothing is allocated or freed here. Public calls mostly reject null input, take the
 * queue's lock through a scoped guard, then hand over to small helpers that assume the lock is
 * held. Each helper that relinks items keeps head, tail and count in step and raises the changed
 * flag, which a running iteration polls to know that its position may no longer be valid. A queue
 * must be initialised before any other call, and one that shares a lock needs the other queue
 * initialised first.
 */
#include "platform/locked_queue.h"

namespace locked_queue_detail {

inline QueueLink* linkOf(void* item) {
    // The plain cast works only because the link sits at offset zero of the item.
    return static_cast<QueueLink*>(item);
}

inline QueueKey keyOf(const LockedQueue* q, QueueLink* item) {
    return q->keyFunction ? q->keyFunction(item, q->userValue) : QueueKey(item);
}

inline void markChanged(LockedQueue* q) {
    // Atomic because QUEUE_foreach clears and polls the same flags word, and its polling happens
    // outside the lock.
    __atomic_fetch_or(&q->flags, QUEUE_CHANGED, __ATOMIC_SEQ_CST);
}

inline bool isChanged(LockedQueue* q) {
    return (__atomic_load_n(&q->flags, __ATOMIC_SEQ_CST) & QUEUE_CHANGED) != 0;
}

// RAII guard over the queue's recursive lock.
struct Guard {
    explicit Guard(LockedQueue* q) : queue(q) { SYS_entercritical(q->lock); }
    ~Guard() { SYS_leavecritical(queue->lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    LockedQueue* queue;
};

// Unlinks the item given its predecessor (null for the head).
void unlinkAfter(LockedQueue* q, QueueLink* previous, QueueLink* item) {
    // Removing the sole item goes through the head branch and sets both head and tail to null. The
    // item's own link is cleared too, so a caller must not step on from it afterwards.
    if (previous)
        previous->next = item->next;
    else
        q->head = item->next;
    if (q->tail == item) q->tail = previous;
    item->next = nullptr;
    --q->count;
    markChanged(q);
}

// The walk finds the predecessor that a single link can't give, and also proves membership: an
// item that isn't in this queue is left untouched and null is returned.
QueueLink* unlinkItem(LockedQueue* q, QueueLink* item) {
    QueueLink* previous = nullptr;
    for (QueueLink* it = q->head; it; previous = it, it = it->next) {
        if (it == item) {
            unlinkAfter(q, previous, it);
            return it;
        }
    }
    return nullptr;
}

void appendTail(LockedQueue* q, QueueLink* item) {
    item->next = nullptr;
    if (q->tail)
        q->tail->next = item;
    else
        q->head = item;
    q->tail = item;
    ++q->count;
    markChanged(q);
}

QueueLink* findKeyLocked(LockedQueue* q, QueueKey key) {
    for (QueueLink* it = q->head; it; it = it->next) {
        QueueKey k = keyOf(q, it);
        // Relies on ascending keys, as QUEUE_insertsorted keeps them. With keys 10 and 30, a
        // search for 20 stops at 30 and returns null without reading further.
        if (k >= key) return k == key ? it : nullptr;
    }
    return nullptr;
}

QueueLink* nthFrom(QueueLink* item, int32_t n) {
    // An n of 0 gives the starting item itself; a negative n or a walk past the tail gives null.
    if (n < 0) return nullptr;
    while (item && n-- > 0)
        item = item->next;
    return item;
}

} // namespace locked_queue_detail

namespace lockq = locked_queue_detail;

void QUEUE_init(LockedQueue* queue, QueueKeyFunction keyFunction, int32_t userValue) {
    queue->count = 0;
    queue->flags = QUEUE_OWNSLOCK;
    queue->head = nullptr;
    queue->tail = nullptr;
    queue->keyFunction = keyFunction;
    queue->userValue = userValue;
    SYS_initcritical(&queue->ownLock);
    queue->lock = &queue->ownLock;
}

void QUEUE_initshared(LockedQueue* queue, QueueKeyFunction keyFunction, int32_t userValue,
                      LockedQueue* other) {
    queue->count = 0;
    queue->flags = 0;
    queue->head = nullptr;
    queue->tail = nullptr;
    queue->keyFunction = keyFunction;
    queue->userValue = userValue;
    // A copy of a lock is not the same lock: share the other queue's lock itself.
    queue->ownLock.word = 0;
    // Copies the lock pointer in use, so sharing with a queue that itself shares leads to the same
    // underlying lock.
    queue->lock = other->lock;
}

void QUEUE_destroy(LockedQueue* queue) {
    if (queue->flags & QUEUE_OWNSLOCK) SYS_deletecritical(&queue->ownLock);
    // Clearing the ownership bit keeps a second call from deleting the lock again. The items and
    // their links are left as they are.
    queue->flags &= ~uint32_t(QUEUE_OWNSLOCK);
    queue->lock = nullptr;
}

void QUEUE_pushfront(LockedQueue* queue, void* item) {
    if (!item) return;
    lockq::Guard g(queue);
    QueueLink* link = lockq::linkOf(item);
    link->next = queue->head;
    queue->head = link;
    if (!queue->tail) queue->tail = link;
    ++queue->count;
    lockq::markChanged(queue);
}

void QUEUE_pushback(LockedQueue* queue, void* item) {
    if (!item) return;
    lockq::Guard g(queue);
    lockq::appendTail(queue, lockq::linkOf(item));
}

void QUEUE_insertsorted(LockedQueue* queue, void* item) {
    if (!item) return;
    lockq::Guard g(queue);
    QueueLink* link = lockq::linkOf(item);
    QueueKey key = lockq::keyOf(queue, link);
    QueueLink* previous = nullptr;
    QueueLink* it = queue->head;
    // Strictly less, so the walk stops at the first equal key. Adding 20 to 10, 20, 30 leaves
    // previous at 10 and places the new item before the old 20; adding 40 runs off the end and
    // makes the item the new tail.
    while (it && lockq::keyOf(queue, it) < key) {
        previous = it;
        it = it->next;
    }
    link->next = it;
    if (previous)
        previous->next = link;
    else
        queue->head = link;
    if (!it) queue->tail = link;
    ++queue->count;
    lockq::markChanged(queue);
}

void* QUEUE_popfront(LockedQueue* queue) {
    lockq::Guard g(queue);
    // Raised before looking at the head, so popping an empty queue also ends a running iteration.
    lockq::markChanged(queue);
    QueueLink* head = queue->head;
    if (head) lockq::unlinkAfter(queue, nullptr, head);
    return head;
}

void* QUEUE_popback(LockedQueue* queue) {
    lockq::Guard g(queue);
    lockq::markChanged(queue);
    QueueLink* tail = queue->tail;
    // Costs a full walk, since the new tail can only be found from the head.
    if (tail) lockq::unlinkItem(queue, tail);
    return tail;
}

int QUEUE_remove(LockedQueue* queue, void* item) {
    if (!item) return 0;
    lockq::Guard g(queue);
    return lockq::unlinkItem(queue, lockq::linkOf(item)) ? 1 : 0;
}

int QUEUE_unlink(LockedQueue* queue, void* item) {
    if (!item) return 0;
    // Relinks with no guard, so the caller must keep other threads out, for example with
    // QUEUE_lock.
    return lockq::unlinkItem(queue, lockq::linkOf(item)) ? 1 : 0;
}

int32_t QUEUE_count(const LockedQueue* queue) {
    return queue->count;
}

int32_t QUEUE_indexof(LockedQueue* queue, void* item) {
    if (!item) return -1;
    lockq::Guard g(queue);
    int32_t index = 0;
    for (QueueLink* it = queue->head; it; it = it->next, ++index)
        if (it == item) return index;
    return -1;
}

QueueKey QUEUE_headkey(LockedQueue* queue) {
    lockq::Guard g(queue);
    // An empty queue yields the all-ones key, so a key function should not return that value for a
    // real item.
    return queue->head ? lockq::keyOf(queue, queue->head) : QUEUE_NOKEY;
}

void* QUEUE_find(LockedQueue* queue, QueuePredicate predicate, void* userData) {
    if (!predicate) return nullptr;
    lockq::Guard g(queue);
    for (QueueLink* it = queue->head; it; it = it->next)
        if (predicate(it, userData)) return it;
    return nullptr;
}

void* QUEUE_nth(LockedQueue* queue, int32_t n) {
    lockq::Guard g(queue);
    return lockq::nthFrom(queue->head, n);
}

void* QUEUE_nthfrom(void* item, int32_t n) {
    return lockq::nthFrom(lockq::linkOf(item), n);
}

void* QUEUE_findkey(LockedQueue* queue, QueueKey key) {
    lockq::Guard g(queue);
    return lockq::findKeyLocked(queue, key);
}

void* QUEUE_removeif(LockedQueue* queue, QueuePredicate predicate, void* userData) {
    lockq::Guard g(queue);
    QueueLink* previous = nullptr;
    for (QueueLink* it = queue->head; it; previous = it, it = it->next) {
        if (!predicate || predicate(it, userData)) {
            // The walk already knows the predecessor, so no second search is needed. Returning at
            // once matters because the item's link has just been cleared.
            lockq::unlinkAfter(queue, previous, it);
            return it;
        }
    }
    return nullptr;
}

void* QUEUE_removenth(LockedQueue* queue, int32_t n) {
    lockq::Guard g(queue);
    QueueLink* item = lockq::nthFrom(queue->head, n);
    return item ? lockq::unlinkItem(queue, item) : nullptr;
}

void* QUEUE_removeafter(LockedQueue* queue, void* item, int32_t n) {
    lockq::Guard g(queue);
    // Counts from the given item: 0 removes that item, 1 its successor.
    QueueLink* target = lockq::nthFrom(lockq::linkOf(item), n);
    return target ? lockq::unlinkItem(queue, target) : nullptr;
}

void* QUEUE_removekey(LockedQueue* queue, QueueKey key) {
    lockq::Guard g(queue);
    QueueLink* item = lockq::findKeyLocked(queue, key);
    return item ? lockq::unlinkItem(queue, item) : nullptr;
}

int32_t QUEUE_foreach(LockedQueue* queue, QueueVisit visit, void* userData) {
    uint32_t previous;
    {
        lockq::Guard g(queue);
        // Remembers and clears an earlier change so that only changes made from here on stop this
        // walk.
        previous = __atomic_fetch_and(&queue->flags, ~uint32_t(QUEUE_CHANGED), __ATOMIC_SEQ_CST) &
                   QUEUE_CHANGED;
    }
    int32_t result = -1;
    int32_t calls = 0;
    for (QueueLink* it = queue->head; it;) {
        ++calls;
        if (visit(it, userData) == 0) lockq::markChanged(queue);
        // Tested before the item's link is read, because the visit may have removed or released
        // the item. If the third visit returns 0, the result is 3; a change during the last visit
        // also returns the count, not -1.
        if (lockq::isChanged(queue)) {
            result = calls;
            break;
        }
        it = it->next;
    }
    {
        lockq::Guard g(queue);
        // Puts back the earlier change, so an outer iteration whose visit ran this one still sees
        // it and stops.
        __atomic_fetch_or(&queue->flags, previous, __ATOMIC_SEQ_CST);
    }
    return result;
}

int32_t QUEUE_foreachlocked(LockedQueue* queue, QueueVisit visit, void* userData) {
    lockq::Guard g(queue);
    // The inner call enters the same lock again, which works because it is recursive. Other
    // threads stay out for the whole walk, while the visit may still change the queue.
    return QUEUE_foreach(queue, visit, userData);
}

void QUEUE_lock(LockedQueue* queue) {
    SYS_entercritical(queue->lock);
}
void QUEUE_unlock(LockedQueue* queue) {
    SYS_leavecritical(queue->lock);
}

void QUEUE_sort(LockedQueue* queue, QueueCompare compare) {
    if (!compare) return;
    lockq::Guard g(queue);
    int32_t n = queue->count;
    // With 3, 1, 2 the passes give 3, 2, 1, then 3, 1, 2, then 1, 2, 3: each moves the smallest
    // unsorted item to the tail.
    for (int32_t pass = 0; pass < n; ++pass) {
        // The items not yet moved are the first n - pass; moved ones follow at the tail.
        QueueLink* best = queue->head;
        QueueLink* bestPrevious = nullptr;
        QueueLink* previous = queue->head;
        QueueLink* it = queue->head ? queue->head->next : nullptr;
        for (int32_t i = 1; i < n - pass && it; ++i, previous = it, it = it->next) {
            // Only a strictly smaller item replaces the best, so the earliest of equals moves
            // first and their order is kept.
            if (compare(it, best) < 0) {
                best = it;
                bestPrevious = previous;
            }
        }
        if (!best) break;
        lockq::unlinkAfter(queue, bestPrevious, best);
        lockq::appendTail(queue, best);
    }
}
