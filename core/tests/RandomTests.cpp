/*
 * Checks the per-thread random source against a ChaCha keystream worked out here from a known
 * seed. The fixture puts a scripted entropy function in place of the real one, and ExpectedStream
 * computes from the same script what the calls must return. Random state belongs to a thread and
 * is seeded on first use, so each scripted test makes its calls on a new thread and then compares
 * bytes and the number of draws. The last two tests need no script: one steps the small generator
 * by hand, the other uses the system's entropy.
 */
#include "core/Random.h"

#include "core/ChaCha.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace random_tests
{
namespace
{
    // A scripted entropy source: the three draws of a seeding return the key,
    // the nonce and the counter given here; a draw can be made to fail.
    struct Script
    {
        uint8_t key[32];
        uint8_t nonce[8];
        uint8_t counter[8];
        // Draws are counted from 0, so -1 matches none and every draw succeeds.
        int failDraw = -1;  // index of the draw that fails, counted from the first
        std::atomic<int> draws{0};
        // True only straight after a 32-byte draw; this tells the two 8-byte draws apart, since
        // their length is the same.
        bool afterKey = false;
    };
    // The entropy source is a plain function pointer and carries no state, so it finds its script
    // here.
    Script* g_script = nullptr;

    bool ScriptedEntropy(void* buffer, uint32_t length)
    {
        // fetch_add returns the old count, so the first draw has index 0. A draw that fails is
        // counted too.
        const int index = g_script->draws.fetch_add(1);
        if (index == g_script->failDraw)
            return false;
        // A seeding draws 32 bytes of key, then 8 of nonce, then 8 of counter.
        const uint8_t* source = nullptr;
        if (length == 32)
            source = g_script->key;
        else
            source = g_script->afterKey ? g_script->nonce : g_script->counter;
        // The nonce draw clears the flag, so the next 8 bytes come from the counter. A failing
        // draw returns earlier and leaves the flag alone, which does no harm: the next seeding
        // begins with the key and sets it again.
        g_script->afterKey = length == 32;
        EXPECT_TRUE(length == 32 || length == 8) << length;
        std::memcpy(buffer, source, length);
        return true;
    }

    // Only the top byte needs the cast: it is promoted to int, and 0x80 or more shifted by 24
    // would not fit a signed int. The bytes A0 A1 A2 A3 give 0xA3A2A1A0.
    uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

    // Installs the script for one test; the calls under test run on fresh
    // threads, whose states are still empty.
    class RandomTests : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The key is A0 to BF and the nonce 10 to 17, all different, so a swapped byte or a
            // swapped part changes the expected stream.
            for (int i = 0; i < 32; ++i)
                m_script.key[i] = static_cast<uint8_t>(0xA0 + i);
            for (int i = 0; i < 8; ++i)
            {
                m_script.nonce[i] = static_cast<uint8_t>(0x10 + i);
                m_script.counter[i] = 0;
            }
            g_script = &m_script;
            m_previous = core::detail::SetEntropySource(&ScriptedEntropy);
        }
        void TearDown() override
        {
            // The source goes back before the script is cleared; the other way round, a draw in
            // between would follow a null pointer.
            core::detail::SetEntropySource(m_previous);
            g_script = nullptr;
        }

        void SetCounter(uint64_t counter)
        {
            // Lowest byte first: 0x1FFFFFFFE is stored as FE FF FF FF 01 00 00 00.
            for (int i = 0; i < 8; ++i)
                m_script.counter[i] = static_cast<uint8_t>(counter >> (8 * i));
        }

        // The keystream the script's seed gives, from block `first` on.
        std::vector<uint8_t> ExpectedStream(uint64_t firstBlock, size_t length) const
        {
            // Words 0 to 3 hold the constant, 4 to 11 the key, 12 and 13 the block counter with
            // its low half first, 14 and 15 the nonce.
            alignas(16) uint32_t state[16];
            std::memcpy(state, core::ChaChaConstant, 16);
            for (int i = 0; i < 8; ++i)
                state[4 + i] = Le32(m_script.key + 4 * i);
            uint64_t counter = 0;
            for (int i = 7; i >= 0; --i)
                counter = (counter << 8) | m_script.counter[i];
            // Added in 64 bits so that a carry reaches word 13: 0x1FFFFFFFE plus 2 gives low word
            // 0 and high word 2.
            counter += firstBlock;
            state[12] = static_cast<uint32_t>(counter);
            state[13] = static_cast<uint32_t>(counter >> 32);
            state[14] = Le32(m_script.nonce);
            state[15] = Le32(m_script.nonce + 4);
            std::vector<uint8_t> bytes(length, 0);
            core::ChaChaBlocks(state, bytes.data(), length, 8);
            return bytes;
        }

        template <typename F>
        static void OnFreshThread(F&& f)
        {
            // Joined before returning, so callers may capture locals by reference and read the
            // draw count afterwards.
            std::thread thread(std::forward<F>(f));
            thread.join();
        }

        Script m_script;

    private:
        core::detail::EntropySource m_previous = nullptr;
    };

    TEST_F(RandomTests, EachCallStartsAtAFreshBlock)
    {
        SetCounter(0x00000001FFFFFFFEull);  // the 64-bit counter crosses its low word
        OnFreshThread([this] {
            uint8_t sentinel[4] = {1, 2, 3, 4};
            // A request for no bytes must write nothing and use no block: the one-byte call after
            // it still gets block 0.
            core::RandomBytes(sentinel, 0);
            const uint8_t untouched[4] = {1, 2, 3, 4};
            EXPECT_EQ(0, std::memcmp(sentinel, untouched, 4));

            std::vector<uint8_t> one(1, 0xFF), block(64, 0xFF), longer(65, 0xFF), after(10, 0xFF);
            core::RandomBytes(one.data(), 1);
            core::RandomBytes(block.data(), 64);
            core::RandomBytes(longer.data(), 65);
            core::RandomBytes(after.data(), 10);

            // Blocks used: 0 (1 byte), 1 (64 bytes), 2-3 (65 bytes), 4.
            const std::vector<uint8_t> stream = ExpectedStream(0, 5 * 64);
            EXPECT_EQ(stream[0], one[0]);
            // The one-byte call used up its whole block; the other 63 bytes are dropped, and this
            // call starts at offset 64.
            EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.begin() + 64));
            EXPECT_TRUE(std::equal(longer.begin(), longer.end(), stream.begin() + 128));
            EXPECT_TRUE(std::equal(after.begin(), after.end(), stream.begin() + 256));
        });
        EXPECT_EQ(3, m_script.draws.load());
    }

    TEST_F(RandomTests, EntropyIsDrawnOncePerThread)
    {
        for (int thread = 1; thread <= 2; ++thread)
        {
            OnFreshThread([] {
                uint8_t bytes[100];
                for (int i = 0; i < 5; ++i)
                    core::RandomBytes(bytes, sizeof bytes);
                core::RandomUInt64();
            });
            // The count runs on across threads: 3 after the first, 6 after the second. The five
            // 100-byte calls and RandomUInt64 share one seeding.
            EXPECT_EQ(3 * thread, m_script.draws.load());
        }
    }

    TEST_F(RandomTests, FailedSeedingRaisesWritesNothingAndIsRetried)
    {
        // 0 fails the key, 1 the nonce, 2 the counter.
        for (int failing = 0; failing < 3; ++failing)
        {
            // Reset for each round, because failDraw is compared with this count.
            m_script.draws = 0;
            m_script.failDraw = failing;
            OnFreshThread([this, failing] {
                uint8_t bytes[20];
                std::memset(bytes, 0x77, sizeof bytes);
                bool raised = false;
                try
                {
                    core::RandomBytes(bytes, sizeof bytes);
                }
                catch (const core::SystemError& e)
                {
                    raised = true;
                    EXPECT_STREQ("SystemError", e.Kind());
                    EXPECT_FALSE(e.HasMessage());
                }
                EXPECT_TRUE(raised);
                for (uint8_t b : bytes)
                    EXPECT_EQ(0x77, b);
                // Seeding stops at the failing draw: with failing = 1 the key and the nonce were
                // asked for, the counter was not.
                EXPECT_EQ(failing + 1, m_script.draws.load());

                // The next call seeds again with three fresh draws.
                core::RandomBytes(bytes, sizeof bytes);
                // The retry's indexes lie past failDraw, so it succeeds: with failing = 1, two
                // draws and then three more make 5.
                EXPECT_EQ(failing + 4, m_script.draws.load());
                // The stream starts at block 0, so the failed call used up nothing.
                const std::vector<uint8_t> stream = ExpectedStream(0, sizeof bytes);
                EXPECT_TRUE(std::equal(stream.begin(), stream.end(), bytes));
            });
        }
    }

    // The rule of the seed: zero bytes of the first 16 are replaced, in order,
    // by the non-zero bytes of a 64-byte batch drawn afterwards.
    std::vector<uint8_t> ExpectedSeed(const std::vector<uint8_t>& stream)
    {
        std::vector<uint8_t> seed(stream.begin(), stream.begin() + 16);
        // The first 16 bytes used up block 0, so the batch of replacements starts with block 1, at
        // offset 64. A replacement that is itself zero is passed over by the inner loop.
        size_t next = 64;
        for (uint8_t& b : seed)
            while (b == 0)
                b = stream[next++];
        return seed;
    }

    TEST_F(RandomTests, SeedReplacesSeveralZeroBytes)
    {
        // Find a counter whose first 16 keystream bytes hold at least two zeros.
        uint64_t found = 0;
        // Two zeros among 16 bytes turn up about once in 550 counters (120 pairs, each with a
        // chance of 1 in 65536), so the search ends soon.
        for (uint64_t counter = 0;; ++counter)
        {
            SetCounter(counter);
            const std::vector<uint8_t> first = ExpectedStream(0, 16);
            if (std::count(first.begin(), first.end(), 0) >= 2)
            {
                found = counter;
                break;
            }
        }
        SetCounter(found);
        const std::vector<uint8_t> stream = ExpectedStream(0, 128);
        const std::vector<uint8_t> expected = ExpectedSeed(stream);
        ASSERT_EQ(0, std::count(expected.begin(), expected.end(), 0));
        OnFreshThread([&expected] {
            uint8_t seed[16];
            core::RandomSeed(seed);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seed));
        });
    }

    TEST_F(RandomTests, GeneratorIsSeededFromRandomSeed)
    {
        SetCounter(5);
        const std::vector<uint8_t> seed = ExpectedSeed(ExpectedStream(0, 128));
        uint64_t s0 = 0, s1 = 0;
        // Each half of the seed is read lowest byte first: bytes 0 to 7 make s0, bytes 8 to 15
        // make s1.
        for (int i = 7; i >= 0; --i)
        {
            s0 = (s0 << 8) | seed[static_cast<size_t>(i)];
            s1 = (s1 << 8) | seed[static_cast<size_t>(8 + i)];
        }
        // Mutable because each step advances the captured s0 and s1, which must keep pace with the
        // thread's own generator.
        OnFreshThread([s0, s1]() mutable {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(core::detail::Xoroshiro128PlusNext(s0, s1), core::RandomUInt64());
        });
    }

    TEST(RandomGeneratorTests, XoroshiroStep)
    {
        uint64_t s0 = 1, s1 = 2;
        // The result is the sum of the old state, 1 + 2. The new state is built from 1 ^ 2 = 3 and
        // from s0 rotated by 55.
        EXPECT_EQ(3u, core::detail::Xoroshiro128PlusNext(s0, s1));
        EXPECT_EQ((uint64_t{1} << 55) ^ 3 ^ (uint64_t{3} << 14), s0);
        EXPECT_EQ(uint64_t{3} << 36, s1);
    }

    // The system's own entropy: runs on any thread, and two threads get
    // different streams.
    TEST(RandomSystemTests, ThreadsGetDifferentStreams)
    {
        uint8_t a[64], b[64], c[64];
        std::thread t1([&a] { core::RandomBytes(a, sizeof a); });
        std::thread t2([&b] { core::RandomBytes(b, sizeof b); });
        t1.join();
        t2.join();
        core::RandomBytes(c, sizeof c);
        EXPECT_NE(0, std::memcmp(a, b, sizeof a));
        EXPECT_NE(0, std::memcmp(a, c, sizeof a));
        EXPECT_NE(0, std::memcmp(b, c, sizeof b));

        uint8_t seed[16];
        // 800 random bytes would hold about three zeros if none were replaced.
        for (int i = 0; i < 50; ++i)
        {
            core::RandomSeed(seed);
            for (uint8_t x : seed)
                ASSERT_NE(0, x);
        }
        EXPECT_NE(core::RandomUInt64(), core::RandomUInt64());
    }
}
}
