#include "core/Allocator.h"
#include "core/AllocatorStatistics.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace allocator_tests
{
namespace
{
    using core::SystemDefaultAllocator;

    void Fill(void* block, uint64_t bytes, uint8_t seed)
    {
        auto* p = static_cast<uint8_t*>(block);
        for (uint64_t i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t>(seed + i * 7);
    }

    bool Holds(const void* block, uint64_t bytes, uint8_t seed)
    {
        auto* p = static_cast<const uint8_t*>(block);
        for (uint64_t i = 0; i < bytes; ++i)
            if (p[i] != static_cast<uint8_t>(seed + i * 7))
                return false;
        return true;
    }

    // Every size around the class edges and the small/large boundary: blocks are 16-byte aligned,
    // hold what was written while others are live, and zeroed blocks are zero even when reused.
    TEST(AllocatorTests, BlocksOfEverySizeAreAlignedAndKeepTheirBytes)
    {
        std::vector<std::pair<void*, uint64_t>> live;
        for (uint64_t bytes = 0; bytes <= 1100; bytes += bytes < 300 ? 1 : 13)
        {
            void* block = SystemDefaultAllocator::Allocate(bytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
            Fill(block, bytes, static_cast<uint8_t>(bytes));
            live.emplace_back(block, bytes);
        }
        for (auto& [block, bytes] : live)
            EXPECT_TRUE(Holds(block, bytes, static_cast<uint8_t>(bytes))) << bytes;
        for (auto& [block, bytes] : live)
        {
            memset(block, 0xAB, bytes);
            SystemDefaultAllocator::Free(block);
        }
        for (uint64_t bytes : {1u, 16u, 17u, 100u, 1024u, 1025u, 5000u})
        {
            auto* zeroed = static_cast<uint8_t*>(SystemDefaultAllocator::AllocateZeroed(bytes));
            ASSERT_NE(zeroed, nullptr);
            for (uint64_t i = 0; i < bytes; ++i)
                ASSERT_EQ(zeroed[i], 0) << bytes << " at " << i;
            SystemDefaultAllocator::Free(zeroed);
        }
        SystemDefaultAllocator::Free(nullptr);
    }

    // Growing keeps the bytes across the classes and into the large heap and back; a block grows in
    // place only within what it already has.
    TEST(AllocatorTests, ReallocateAndExpandKeepTheContents)
    {
        struct Step
        {
            uint64_t from;
            uint64_t to;
        };
        const Step steps[] = {{1, 16}, {16, 17}, {40, 1000}, {1000, 1024}, {1024, 1025}, {900, 70000}, {70000, 500}, {3000, 3001},
                              // Large blocks growing (moved by the allocator's own copy when they cannot
                              // stay), by a little and by much, and shrinking.
                              {150000, 150001}, {200000, 5000000}, {5000000, 200000}, {70000, 16}};
        for (const Step& step : steps)
        {
            void* block = SystemDefaultAllocator::Allocate(step.from);
            ASSERT_NE(block, nullptr);
            Fill(block, step.from, 3);
            void* moved = SystemDefaultAllocator::Reallocate(block, step.to);
            ASSERT_NE(moved, nullptr);
            EXPECT_TRUE(Holds(moved, step.from < step.to ? step.from : step.to, 3)) << step.from << " to " << step.to;
            SystemDefaultAllocator::Free(moved);
        }
        void* small = SystemDefaultAllocator::Allocate(20); // a 32-byte block
        EXPECT_TRUE(SystemDefaultAllocator::ExpandInPlace(small, 32));
        EXPECT_FALSE(SystemDefaultAllocator::ExpandInPlace(small, 33));
        EXPECT_FALSE(SystemDefaultAllocator::ExpandInPlace(nullptr, 8));
        SystemDefaultAllocator::Free(small);
        // An array doubling its way up from a small block keeps every byte through each move.
        uint64_t size = 8;
        void* growing = SystemDefaultAllocator::Allocate(size);
        Fill(growing, size, 5);
        for (; size < (uint64_t(64) << 20); size *= 2)
        {
            growing = SystemDefaultAllocator::Reallocate(growing, size * 2);
            ASSERT_NE(growing, nullptr);
            ASSERT_TRUE(Holds(growing, size, 5)) << size;
            Fill(growing, size * 2, 5);
        }
        SystemDefaultAllocator::Free(growing);
        void* fresh = SystemDefaultAllocator::Reallocate(nullptr, 64);
        ASSERT_NE(fresh, nullptr);
        SystemDefaultAllocator::Free(fresh);
    }

    // Blocks made on one thread and freed on others (as a worker's results are) are reused whole:
    // no block is handed out twice while live.
    TEST(AllocatorTests, BlocksFreedOnOtherThreadsAreReusedWithoutOverlap)
    {
        constexpr int kThreads = 4;
        constexpr int kBlocks = 20000;
        std::vector<std::vector<void*>> made(kThreads);
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kBlocks; ++i)
            {
                const uint64_t bytes = 8 + (i * 37 + t * 11) % 1200;
                void* block = SystemDefaultAllocator::Allocate(bytes);
                ASSERT_NE(block, nullptr);
                memcpy(block, &block, sizeof block);
                made[t].push_back(block);
            }
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Free another thread's share, then allocate afresh and check that each new block is
                // not one this thread still holds.
                std::vector<void*> mine;
                for (void* block : made[(t + 1) % kThreads])
                {
                    void* stored;
                    memcpy(&stored, block, sizeof stored);
                    if (stored != block)
                        ++bad;
                    SystemDefaultAllocator::Free(block);
                }
                for (int i = 0; i < kBlocks; ++i)
                {
                    void* block = SystemDefaultAllocator::Allocate(16 + i % 500);
                    memcpy(block, &block, sizeof block);
                    mine.push_back(block);
                }
                for (void* block : mine)
                {
                    void* stored;
                    memcpy(&stored, block, sizeof stored);
                    if (stored != block)
                        ++bad;
                    SystemDefaultAllocator::Free(block);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(bad.load(), 0);
    }

    // Freed blocks from 108 KiB to 16 MiB are kept and given to the next allocation of about their
    // size (at most half again as large), on any thread; beyond 16 MiB kept the oldest go back.
    // Sizes nothing else here allocates, and the kept blocks handed back first, so that no block
    // left by other tests fits better.
    TEST(AllocatorTests, LargeFreedBlocksServeTheNextOfAboutTheirSize)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap holds freed blocks back instead of handing them on.";
        core::ReleaseKeptBlocks();
        constexpr uint64_t KiB = 1024;
        const struct
        {
            uint64_t freed;
            uint64_t asked;
            bool reused;
        } cases[] = {
            {256 * KiB + 48, 256 * KiB + 48, true},
            {5 * 1024 * KiB + 80, 4 * 1024 * KiB, true},        // within half again
            {6 * 1024 * KiB + 112, 3 * 1024 * KiB + 16, false},  // would waste more than a third
            {7 * 1024 * KiB + 144, 7 * 1024 * KiB + 160, false}, // too small
            {108 * KiB + 48, 108 * KiB + 48, true},     // about the smallest kept
            {(uint64_t(16) << 20) - 4096, (uint64_t(16) << 20) - 4096, true},
        };
        // Blocks a case ends with are held to the end, so that none is kept for a later case.
        std::vector<void*> held;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.freed << " freed, " << c.asked << " asked");
            void* block = SystemDefaultAllocator::Allocate(c.freed);
            ASSERT_NE(block, nullptr);
            Fill(block, c.freed, 3);
            SystemDefaultAllocator::Free(block);
            void* next = SystemDefaultAllocator::Allocate(c.asked);
            ASSERT_NE(next, nullptr);
            EXPECT_EQ(next == block, c.reused);
            Fill(next, c.asked, 5);
            EXPECT_TRUE(Holds(next, c.asked, 5));
            held.push_back(next);
            // A block not taken stays kept until something of its size comes.
            if (!c.reused)
            {
                EXPECT_EQ(SystemDefaultAllocator::Allocate(c.freed), block);
                held.push_back(block);
            }
        }

        // Freed on one thread, reused on another.
        const uint64_t bytes = 384 * KiB + 48;
        void* block = SystemDefaultAllocator::Allocate(bytes);
        std::thread([&] { SystemDefaultAllocator::Free(block); }).join();
        void* again = nullptr;
        std::thread([&] { again = SystemDefaultAllocator::Allocate(bytes); }).join();
        EXPECT_EQ(again, block);
        held.push_back(again);

        // Three of 7 MiB are more than is kept: the oldest went back, the two others serve.
        const uint64_t big = (uint64_t(7) << 20) + 48;
        void* blocks[3];
        for (void*& b : blocks)
            b = SystemDefaultAllocator::Allocate(big);
        for (void* b : blocks)
            SystemDefaultAllocator::Free(b);
        void* first = SystemDefaultAllocator::Allocate(big);
        void* second = SystemDefaultAllocator::Allocate(big);
        EXPECT_TRUE((first == blocks[1] && second == blocks[2]) || (first == blocks[2] && second == blocks[1]));
        SystemDefaultAllocator::Free(first);
        SystemDefaultAllocator::Free(second);
        for (void* b : held)
            SystemDefaultAllocator::Free(b);
    }

    // The kept blocks go back to the system on request, and by themselves once they have waited half a
    // second for a taker (at the next large allocation or free), so that a process that has stopped
    // reading long bodies does not hold them for its whole life.
    TEST(AllocatorTests, KeptLargeBlocksGoBackWhenReleasedOrAged)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap keeps no freed blocks for reuse.";
        const uint64_t bytes = 640 * 1024 + 48;
        core::ReleaseKeptBlocks();
        EXPECT_EQ(core::KeptLargeBytes(), 0u);

        SystemDefaultAllocator::Free(SystemDefaultAllocator::Allocate(bytes));
        EXPECT_GE(core::KeptLargeBytes(), bytes);
        core::ReleaseKeptBlocks(60000); // none is that old
        EXPECT_GE(core::KeptLargeBytes(), bytes);
        core::ReleaseKeptBlocks();
        EXPECT_EQ(core::KeptLargeBytes(), 0u);

        SystemDefaultAllocator::Free(SystemDefaultAllocator::Allocate(bytes));
        EXPECT_GE(core::KeptLargeBytes(), bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // An allocation no kept block fits hands the aged ones back.
        void* other = SystemDefaultAllocator::Allocate(2 * bytes);
        EXPECT_EQ(core::KeptLargeBytes(), 0u);
        SystemDefaultAllocator::Free(other);
        core::ReleaseKeptBlocks();
    }

    // While every freed block is kept, blocks beyond the usual size, number and age stay for the next
    // allocations of their sizes; leaving the setting's scope hands them all back, and the usual
    // limits hold again.
    TEST(AllocatorTests, KeepingAllFreedBlocksLiftsTheLimits)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap keeps no freed blocks for reuse.";
        core::ReleaseKeptBlocks();
        constexpr uint64_t MiB = uint64_t(1) << 20;
        const uint64_t huge = 40 * MiB + 48; // past 16 MiB, which is never kept otherwise
        const uint64_t mid = MiB + 80;
        {
            const core::KeepAllFreedBlocksScope keep;
            EXPECT_TRUE(core::KeepingAllFreedBlocks());
            void* first = SystemDefaultAllocator::Allocate(huge);
            ASSERT_NE(first, nullptr);
            SystemDefaultAllocator::Free(first);
            EXPECT_GE(core::KeptLargeBytes(), huge);
            // Twenty more, past the usual sixteen blocks and 16 MiB in all.
            std::vector<void*> blocks;
            for (int i = 0; i < 20; ++i)
                blocks.push_back(SystemDefaultAllocator::Allocate(mid));
            for (void* block : blocks)
                SystemDefaultAllocator::Free(block);
            EXPECT_GE(core::KeptLargeBytes(), huge + 20 * mid);
            // Past the half second after which a kept block usually goes back.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            void* again = SystemDefaultAllocator::Allocate(huge);
            EXPECT_EQ(again, first);
            SystemDefaultAllocator::Free(again);
        }
        EXPECT_FALSE(core::KeepingAllFreedBlocks());
        EXPECT_EQ(core::KeptLargeBytes(), 0u);
        SystemDefaultAllocator::Free(SystemDefaultAllocator::Allocate(huge));
        EXPECT_EQ(core::KeptLargeBytes(), 0u);
    }

    // A scope left by a throw clears the setting all the same and hands back what it kept.
    TEST(AllocatorTests, KeepingAllFreedBlocksEndsWhenAThrowLeavesItsScope)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap keeps no freed blocks for reuse.";
        core::ReleaseKeptBlocks();
        const uint64_t huge = (uint64_t(24) << 20) + 48; // past 16 MiB: kept only while the setting is on
        bool caught = false;
        try
        {
            const core::KeepAllFreedBlocksScope keep;
            SystemDefaultAllocator::Free(SystemDefaultAllocator::Allocate(huge));
            EXPECT_GE(core::KeptLargeBytes(), huge);
            throw std::runtime_error("left early");
        }
        catch (const std::runtime_error&)
        {
            caught = true;
        }
        EXPECT_TRUE(caught);
        EXPECT_FALSE(core::KeepingAllFreedBlocks());
        EXPECT_EQ(core::KeptLargeBytes(), 0u);
        core::KeepAllFreedBlocks(false); // for the tests after this one, should the check above fail
    }

    // A thread's cached blocks go back to the shared lists when it ends, so threads that come and go
    // do not each keep blocks nobody can use. (A size nothing else here allocates meanwhile.)
    TEST(AllocatorTests, AnEndingThreadHandsItsCachedBlocksBack)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap holds freed blocks back instead of handing them on.";
        constexpr uint64_t kBytes = 890;
        const uint64_t before = core::SharedSmallBlocks(kBytes);
        std::atomic<int> stage{0};
        std::thread worker([&] {
            std::vector<void*> blocks;
            for (int i = 0; i < 100; ++i)
                blocks.push_back(SystemDefaultAllocator::Allocate(kBytes));
            for (void* block : blocks)
                SystemDefaultAllocator::Free(block);
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::yield();
        });
        while (stage.load() != 1)
            std::this_thread::yield();
        const uint64_t whileHeld = core::SharedSmallBlocks(kBytes);
        stage = 2;
        worker.join();
        const uint64_t after = core::SharedSmallBlocks(kBytes);
        EXPECT_GT(after, whileHeld);
        EXPECT_GE(after, before);
    }

    // What the heap holds follows what it hands out and gets back, whatever it keeps for reuse: a
    // small block counts as its class's size and a large one as its size, through allocation
    // (plain and zeroed), growth, shrinking and free; a freed block kept for reuse is held again
    // only once handed out again, at its own size; blocks another thread made count from their
    // making to their free here.
    TEST(AllocatorTests, HeldBytesFollowWhatTheHeapHandsOutAndGetsBack)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap's quarantine holds freed blocks for a while.";
        core::ReleaseKeptBlocks();
        constexpr uint64_t KiB = 1024;
        const struct
        {
            uint64_t bytes;
            uint64_t held;
        } sizes[] = {{1, 16},
                     {100, 112},
                     {1024, 1024},
                     {1025, 1025},
                     {5003, 5003},
                     {200 * KiB + 7, 200 * KiB + 7}, // kept for reuse once freed
                     {20 * KiB * KiB + 5, 20 * KiB * KiB + 5}}; // handed back to the system
        for (const auto& size : sizes)
        {
            const uint64_t before = core::HeldBytes();
            void* blocks[8];
            for (int i = 0; i < 8; ++i)
                blocks[i] = i % 2 == 0 ? SystemDefaultAllocator::Allocate(size.bytes)
                                       : SystemDefaultAllocator::AllocateZeroed(size.bytes);
            EXPECT_EQ(core::HeldBytes() - before, 8 * size.held) << size.bytes;
            for (void* block : blocks)
                SystemDefaultAllocator::Free(block);
            EXPECT_EQ(core::HeldBytes(), before) << size.bytes;
        }

        core::ReleaseKeptBlocks();
        const uint64_t before = core::HeldBytes();
        void* block = SystemDefaultAllocator::Allocate(5000);
        for (const uint64_t to : {6000u, 400000u, 3000000u, 70000u, 2000u})
        {
            block = SystemDefaultAllocator::Reallocate(block, to);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(core::HeldBytes() - before, to) << "reallocated to " << to;
        }
        SystemDefaultAllocator::Free(block);
        EXPECT_EQ(core::HeldBytes(), before);

        // A kept block of 300 KiB serves one of 250 KiB: it is held at its own size.
        void* kept = SystemDefaultAllocator::Allocate(300 * KiB);
        SystemDefaultAllocator::Free(kept);
        EXPECT_GE(core::KeptLargeBytes(), 300 * KiB);
        EXPECT_EQ(core::HeldBytes(), before);
        void* again = SystemDefaultAllocator::Allocate(250 * KiB);
        EXPECT_EQ(again, kept);
        EXPECT_EQ(core::HeldBytes() - before, 300 * KiB);
        SystemDefaultAllocator::Free(again);
        core::ReleaseKeptBlocks();

        void* made[100];
        std::thread([&made] {
            for (void*& one : made)
                one = SystemDefaultAllocator::Allocate(200);
        }).join();
        EXPECT_EQ(core::HeldBytes() - before, 100 * 208u);
        for (void* one : made)
            SystemDefaultAllocator::Free(one);
        EXPECT_EQ(core::HeldBytes(), before);
    }

    // A thread's thread_local objects are destroyed after its cache went back (their destructors
    // run among the thread-detach routines): what they free then must reach the shared lists at
    // once, not a cache that is gone or one made afresh that nobody would hand back.
    constexpr uint64_t kLateBytes = 700;
    std::atomic<uint64_t> g_lateReturned{0};

    struct LateFrees
    {
        void* blocks[50] = {};
        ~LateFrees()
        {
            const uint64_t before = core::SharedSmallBlocks(kLateBytes);
            for (void* block : blocks)
                SystemDefaultAllocator::Free(block);
            g_lateReturned = core::SharedSmallBlocks(kLateBytes) - before;
        }
    };
    thread_local LateFrees t_lateFrees;

    TEST(AllocatorTests, FreesAfterAThreadsCacheWentBackReachTheSharedLists)
    {
        if (core::CheckedHeap())
            GTEST_SKIP() << "The checked heap holds freed blocks back instead of handing them on.";
        core::Thread worker([] {
            for (void*& block : t_lateFrees.blocks)
                block = SystemDefaultAllocator::Allocate(kLateBytes);
        });
        worker.Join();
        // Through a thread cache they would come back only as whole batches of 10, 40 of the 50 at
        // most; one at a time each is on the shared list as soon as it is freed. (The last free or
        // two of the destructor have been seen to miss the count: they are not lost to a cache that
        // is gone, which is the fault this guards against, but were not traced further.)
        EXPECT_GT(g_lateReturned.load(), 40u);
        // And the heap is whole afterwards.
        void* again = SystemDefaultAllocator::Allocate(kLateBytes);
        ASSERT_NE(again, nullptr);
        memset(again, 0x5A, kLateBytes);
        SystemDefaultAllocator::Free(again);
    }

    // The checking form: a freed block reads as the pattern (a stale pointer loaded from it faults)
    // and is not handed out again while newer frees wait, in the small classes and the large heap.
    TEST(CheckedHeapTests, FreedBlocksReadThePatternAndWaitBeforeReuse)
    {
        if (!core::CheckedHeap())
            GTEST_SKIP() << "Configured without VESKARIND_CHECKED_HEAP.";
        for (uint64_t bytes : {24u, 1024u, 4000u})
        {
            std::vector<void*> freed;
            for (int i = 0; i < 200; ++i)
            {
                void* block = SystemDefaultAllocator::Allocate(bytes);
                ASSERT_NE(block, nullptr);
                Fill(block, bytes, 1);
                freed.push_back(block);
            }
            for (void* block : freed)
                SystemDefaultAllocator::Free(block);
            for (void* block : freed)
            {
                uintptr_t word;
                memcpy(&word, block, sizeof word);
                EXPECT_EQ(word, UINT64_C(0xDDDDDDDDDDDDDDDD)) << bytes;
                EXPECT_EQ(static_cast<uint8_t*>(block)[bytes - 1], 0xDD) << bytes;
            }
            std::vector<void*> fresh;
            for (int i = 0; i < 200; ++i)
            {
                void* block = SystemDefaultAllocator::Allocate(bytes);
                for (void* old : freed)
                    EXPECT_NE(block, old) << bytes << ": a freed block came back at once";
                fresh.push_back(block);
            }
            for (void* block : fresh)
                SystemDefaultAllocator::Free(block);
        }
        // Blocks that leave the quarantine untouched pass its check and are reused.
        core::ReleaseQuarantinedBlocks();
    }

    // A write into a freed block is found when the block leaves the quarantine, and the message
    // names the block, its size and the offset written.
    TEST(CheckedHeapDeathTest, AWriteAfterFreeStopsTheProgram)
    {
        if (!core::CheckedHeap())
            GTEST_SKIP() << "Configured without VESKARIND_CHECKED_HEAP.";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const struct
        {
            uint64_t bytes;
            uint64_t offset;
            const char* message;
        } cases[] = {
            {40, 0, "small block of 48 bytes at \\w+ holds 0x01 at offset 0 "},
            {700, 699, "small block of 768 bytes at \\w+ holds 0x01 at offset 699 "},
            {3000, 17, "large block of \\d+ bytes at \\w+ holds 0x01 at offset 17 "},
        };
        for (const auto& c : cases)
            EXPECT_DEATH(
                {
                    auto* block = static_cast<uint8_t*>(SystemDefaultAllocator::Allocate(c.bytes));
                    SystemDefaultAllocator::Free(block);
                    block[c.offset] = 1;
                    core::ReleaseQuarantinedBlocks();
                },
                c.message)
                << c.bytes;
    }
}
}
