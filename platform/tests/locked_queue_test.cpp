/*
 * Checks the intrusive locked queue, first from one thread and then from several. Items carry
 * their own link and belong to the test; the queue only chains them together, so an item may be in
 * one queue at a time and must outlive its stay there. The fixture gives five items keys of 10 to
 * 50 and tags of 0 to 4, and tests compare the order of the tags with the expected one. Later
 * tests cover walks that are cut short, the shared lock, and concurrent pushes and pops.
 */
#include "platform/locked_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Item {
    // Must stay the first member: the tests cast a QueueLink pointer straight to an Item pointer,
    // which works only while both have the same address.
    QueueLink link;
    int key;
    int tag;
};

QueueKey keyOf(void* item, int32_t offset) {
    return QueueKey(static_cast<Item*>(item)->key + offset);
}

class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QUEUE_init(&q, &keyOf, 0);
        // Also clears the link. Item 2, for example, gets key 30 and tag 2.
        for (int i = 0; i < 5; ++i)
            items[i] = Item{{nullptr}, (i + 1) * 10, i};
    }
    void TearDown() override { QUEUE_destroy(&q); }

    // Walks the chain from the head without taking the lock, so no other thread may change the
    // queue meanwhile.
    std::vector<int> tags() {
        std::vector<int> out;
        for (QueueLink* it = q.head; it; it = it->next)
            out.push_back(reinterpret_cast<Item*>(it)->tag);
        return out;
    }
    // Expects that none of the five items is in a queue, since pushing one rewrites its link.
    void fill() {
        for (Item& item : items)
            QUEUE_pushback(&q, &item);
    }

    LockedQueue q;
    Item items[5];
};

TEST_F(QueueTest, PushAndPopAtBothEnds) {
    QUEUE_pushback(&q, &items[1]);
    QUEUE_pushfront(&q, &items[0]);
    QUEUE_pushback(&q, &items[2]);
    // Null items are ignored at both ends, as the count of 3 below confirms.
    QUEUE_pushback(&q, nullptr);
    QUEUE_pushfront(&q, nullptr);
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(QUEUE_count(&q), 3);
    EXPECT_EQ(QUEUE_popback(&q), &items[2]);
    EXPECT_EQ(q.tail, &items[1].link) << "the new tail is found by walking";
    EXPECT_EQ(QUEUE_popfront(&q), &items[0]);
    EXPECT_EQ(QUEUE_popfront(&q), &items[1]);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);

    // Cleared by hand, so that the bit seen afterwards can only come from the pop.
    q.flags &= ~uint32_t(QUEUE_CHANGED);
    EXPECT_EQ(QUEUE_popfront(&q), nullptr);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED) << "an empty pop still marks the queue changed";
    q.flags &= ~uint32_t(QUEUE_CHANGED);
    EXPECT_EQ(QUEUE_popback(&q), nullptr);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);
    EXPECT_EQ(QUEUE_count(&q), 0);
}

// By tags the queue grows as 1, then 2 1, then 2 3 1, then 2 3 1 4. Item c has the same key 5 as a
// and goes in front of it.
TEST_F(QueueTest, InsertSortedPutsTheNewestFirstAmongEquals) {
    Item a{{nullptr}, 5, 1}, b{{nullptr}, 3, 2}, c{{nullptr}, 5, 3}, d{{nullptr}, 9, 4};
    QUEUE_insertsorted(&q, &a);
    QUEUE_insertsorted(&q, &b);
    QUEUE_insertsorted(&q, &c);
    QUEUE_insertsorted(&q, &d);
    QUEUE_insertsorted(&q, nullptr);
    EXPECT_EQ(tags(), (std::vector<int>{2, 3, 1, 4}));
    EXPECT_EQ(q.tail, &d.link);
    EXPECT_EQ(QUEUE_headkey(&q), QueueKey(3));
}

// Without a key function items sort by address. Elements of one array have rising addresses, so
// items[1] comes before items[3] although it was inserted later.
TEST_F(QueueTest, DefaultKeyIsTheAddress) {
    LockedQueue byAddress;
    QUEUE_init(&byAddress, nullptr, 0);
    QUEUE_insertsorted(&byAddress, &items[3]);
    QUEUE_insertsorted(&byAddress, &items[1]);
    EXPECT_EQ(QUEUE_headkey(&byAddress), QueueKey(&items[1]));
    EXPECT_EQ(QUEUE_findkey(&byAddress, QueueKey(&items[3])), &items[3]);
    QUEUE_destroy(&byAddress);
}

TEST_F(QueueTest, FindersAndRemovers) {
    fill(); // keys 10..50, tags 0..4
    EXPECT_EQ(QUEUE_indexof(&q, &items[3]), 3);
    Item stranger{{nullptr}, 99, 9};
    EXPECT_EQ(QUEUE_indexof(&q, &stranger), -1);
    EXPECT_EQ(QUEUE_indexof(&q, nullptr), -1);
    EXPECT_EQ(QUEUE_nth(&q, 2), &items[2]);
    EXPECT_EQ(QUEUE_nth(&q, 5), nullptr);
    EXPECT_EQ(QUEUE_nth(&q, -1), nullptr);
    // Counts from the given item as 0, so two steps from items[1] reach items[3]. No queue is
    // passed.
    EXPECT_EQ(QUEUE_nthfrom(&items[1], 2), &items[3]);
    EXPECT_EQ(QUEUE_findkey(&q, 30), &items[2]);
    EXPECT_EQ(QUEUE_findkey(&q, 35), nullptr) << "the first key at least 35 is 40";
    EXPECT_EQ(QUEUE_findkey(&q, 60), nullptr);
    // A nonzero result means a match, for finding and removing alike.
    auto tagIs = [](void* item, void* data) {
        return static_cast<Item*>(item)->tag == *static_cast<int*>(data) ? 1 : 0;
    };
    int three = 3;
    EXPECT_EQ(QUEUE_find(&q, tagIs, &three), &items[3]);
    // Without a predicate nothing is found, whereas QUEUE_removeif below takes the head in that
    // case.
    EXPECT_EQ(QUEUE_find(&q, nullptr, &three), nullptr);

    EXPECT_EQ(QUEUE_remove(&q, &stranger), 0);
    EXPECT_EQ(QUEUE_remove(&q, nullptr), 0);
    EXPECT_EQ(QUEUE_remove(&q, &items[4]), 1);
    EXPECT_EQ(q.tail, &items[3].link) << "removing the tail moves the tail back";
    EXPECT_EQ(QUEUE_remove(&q, &items[4]), 0);
    EXPECT_EQ(QUEUE_removekey(&q, 20), &items[1]);
    EXPECT_EQ(QUEUE_removekey(&q, 20), nullptr);
    EXPECT_EQ(tags(), (std::vector<int>{0, 2, 3}));
    // The queue holds 0, 2, 3 here, so two steps from items[0] lead to items[3].
    EXPECT_EQ(QUEUE_removeafter(&q, &items[0], 2), &items[3]);
    EXPECT_EQ(QUEUE_removeafter(&q, &items[0], 5), nullptr);
    EXPECT_EQ(QUEUE_removenth(&q, 1), &items[2]);
    // Nothing matches any more: the item with tag 3 was taken by QUEUE_removeafter.
    EXPECT_EQ(QUEUE_removeif(&q, tagIs, &three), nullptr);
    EXPECT_EQ(QUEUE_removeif(&q, nullptr, nullptr), &items[0]) << "no predicate takes the head";
    EXPECT_EQ(QUEUE_count(&q), 0);
    EXPECT_EQ(QUEUE_headkey(&q), QUEUE_NOKEY);
    EXPECT_EQ(q.tail, nullptr);

    fill();
    EXPECT_EQ(QUEUE_unlink(&q, &items[2]), 1);
    EXPECT_EQ(tags(), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(QUEUE_count(&q), 4);
}

// Carries the instructions for visit() and counts its calls. The default stopAt of -1 matches no
// item, since tags start at 0.
struct Walk {
    int visits = 0;
    int stopAt = -1;
    LockedQueue* queue = nullptr;
    Item* removeAtSecond = nullptr;
};

int visit(void* item, void* data) {
    auto* walk = static_cast<Walk*>(data);
    ++walk->visits;
    // The visit still returns 1 after the removal unless stopAt matches, so in the removal cases
    // the walk stops because the queue changed and not because of the result.
    if (walk->removeAtSecond && walk->visits == 2) QUEUE_remove(walk->queue, walk->removeAtSecond);
    return static_cast<Item*>(item)->tag == walk->stopAt ? 0 : 1;
}

TEST_F(QueueTest, ForeachStopsOnChange) {
    fill();
    struct Case {
        int stopAt;
        bool removeDuring;
        int result;
        int visits;
    };
    const Case cases[] = {
        {-1, false, -1, 5}, // walks to the end
        {1, false, 2, 2},   // the second visit returns 0
        {-1, true, 2, 2},   // the second visit changes the queue
    };
    for (const Case& c : cases) {
        Walk walk;
        walk.stopAt = c.stopAt;
        walk.queue = &q;
        if (c.removeDuring) walk.removeAtSecond = &items[4];
        q.flags &= ~uint32_t(QUEUE_CHANGED);
        // A full walk gives -1; a walk cut short gives the number of visits made, counting the one
        // that stopped it.
        EXPECT_EQ(QUEUE_foreach(&q, visit, &walk), c.result);
        EXPECT_EQ(walk.visits, c.visits);
        // Puts the removed item back at the end, which restores the order 0 to 4 for what follows.
        if (c.removeDuring) QUEUE_pushback(&q, &items[4]);
    }
    // The changed bit from before the walk survives it.
    q.flags |= QUEUE_CHANGED;
    Walk walk;
    EXPECT_EQ(QUEUE_foreach(&q, visit, &walk), -1);
    EXPECT_TRUE(q.flags & QUEUE_CHANGED);
    // Under the lock a visit may still use the queue (the lock is recursive).
    walk = Walk{};
    walk.queue = &q;
    walk.removeAtSecond = &items[0];
    EXPECT_EQ(QUEUE_foreachlocked(&q, visit, &walk), 2);
    EXPECT_EQ(QUEUE_count(&q), 4);
}

// By tags the keys are 30, 10, 30, 20, 10. Sorted they give 1 4 for the tens, 3 for the twenty and
// 0 2 for the thirties, with equal keys in their old order.
TEST_F(QueueTest, SortIsAscendingAndStable) {
    const int keys[] = {30, 10, 30, 20, 10};
    for (int i = 0; i < 5; ++i) {
        items[i].key = keys[i];
        QUEUE_pushback(&q, &items[i]);
    }
    QUEUE_sort(&q, [](void* a, void* b) {
        return static_cast<Item*>(a)->key - static_cast<Item*>(b)->key;
    });
    EXPECT_EQ(tags(), (std::vector<int>{1, 4, 3, 0, 2}));
    // Sorting relinks the items, so the tail has to be moved to the new last one, or the next push
    // at the back would go wrong.
    EXPECT_EQ(q.tail, &items[2].link);
    EXPECT_EQ(QUEUE_count(&q), 5);
}

TEST_F(QueueTest, SharedQueueUsesTheOtherQueuesLock) {
    LockedQueue shared;
    QUEUE_initshared(&shared, &keyOf, 0, &q);
    EXPECT_EQ(shared.lock, q.lock);
    EXPECT_FALSE(shared.flags & QUEUE_OWNSLOCK);
    // Holding one queue's lock excludes a thread from the other queue.
    QUEUE_lock(&q);
    bool pushed = false;
    std::thread other([&] {
        QUEUE_pushback(&shared, &items[0]);
        pushed = true;
    });
    // Only gives the other thread a chance to run. The count must be 0 whether it has started or
    // not, so the check does not depend on timing.
    std::this_thread::yield();
    EXPECT_EQ(QUEUE_count(&shared), 0);
    // Must come before the join, because the other thread cannot finish its push while this one
    // holds the lock.
    QUEUE_unlock(&q);
    other.join();
    EXPECT_TRUE(pushed);
    QUEUE_destroy(&shared);
    // Destroying the sharer leaves the owner's lock intact.
    QUEUE_pushback(&q, &items[1]);
    EXPECT_EQ(QUEUE_count(&q), 1);
}

// Four producers push 8000 items while two consumers make 2000 attempts each. An attempt on an
// empty queue counts nothing, so the split varies from run to run, but popped and remaining items
// must add up to 8000.
TEST(LockedQueueThreads, ConcurrentProducersAndConsumersLoseNothing) {
    LockedQueue q;
    QUEUE_init(&q, nullptr, 0);
    constexpr int kPerThread = 2000;
    // Sized once and never grown, since the queue keeps pointers into it.
    std::vector<Item> items(4 * kPerThread);
    std::vector<std::thread> threads;
    // One counter for each consumer, so the threads need no lock for counting.
    int popped[2] = {0, 0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                QUEUE_pushback(&q, &items[t * kPerThread + i]);
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (QUEUE_popfront(&q)) ++popped[t];
        });
    for (std::thread& th : threads)
        th.join();
    int remaining = 0;
    while (QUEUE_popfront(&q))
        ++remaining;
    EXPECT_EQ(popped[0] + popped[1] + remaining, 4 * kPerThread);
    QUEUE_destroy(&q);
}

TEST(CriticalSection, RecursiveAndMarkedOnDelete) {
    CriticalSection section;
    // The same thread enters twice without blocking and leaves as often as it entered before the
    // section is deleted.
    SYS_initcritical(&section);
    SYS_entercritical(&section);
    SYS_entercritical(&section);
    SYS_leavecritical(&section);
    SYS_leavecritical(&section);
    SYS_deletecritical(&section);
    EXPECT_EQ(std::memcmp(&section.word, "Ftum", 4), 0);
}

} // namespace
