/*
 * Exercises a reference-counted event that counts its signals: a signal lets one wait pass, and
 * destroying the event makes waits fail from then on. Threads capture the handle by value, so they
 * hold references of their own to the shared record. The fixture compares the number of live
 * records before and after a test, which turns a leaked reference into a failure. Tests with a
 * blocked thread signal or destroy the event before they join it, since the join would otherwise
 * not return.
 */
#include "core/Event.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace event_tests
{
namespace
{
    // Every test must leave no event record behind.
    class EventTests : public ::testing::Test
    {
    protected:
        void SetUp() override { m_liveBefore = core::detail::LiveEventRecords(); }
        // Runs after the test body's locals are gone, so the handles held there have been released
        // when the counts are compared.
        void TearDown() override { EXPECT_EQ(m_liveBefore, core::detail::LiveEventRecords()); }

    private:
        int64_t m_liveBefore = 0;
    };

    TEST_F(EventTests, NewEventBlocksAWaitUntilASignal)
    {
        core::Event event = core::Event::Create();
        EXPECT_FALSE(event.IsSet());
        EXPECT_EQ(1, event.ReferenceCount());

        std::atomic<int> result{-1};
        // The start value -1 means "still waiting", which tells a blocked Wait from one that
        // returned false (0) or true (1).
        std::thread waiter([copy = event, &result]() mutable { result = copy.Wait() ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A thread that starts late also leaves -1, so a slow machine can't fail this check. The
        // signal is counted, so the waiter passes even if it begins to wait only afterwards.
        EXPECT_EQ(-1, result.load());
        event.Signal();
        waiter.join();
        EXPECT_EQ(1, result.load());
        EXPECT_FALSE(event.IsSet());
    }

    TEST_F(EventTests, EachSignalLetsOneWaitPass)
    {
        core::Event event;
        core::Event::Create(event);
        event.Signal();
        // Two signals are now pending; the waits below take the count from 2 to 1 to 0. IsSet only
        // looks and takes none.
        event.Signal();
        EXPECT_TRUE(event.IsSet());
        EXPECT_TRUE(event.Wait());
        EXPECT_TRUE(event.IsSet());
        EXPECT_TRUE(event.Wait());
        EXPECT_FALSE(event.IsSet());
    }

    // A timed wait gives up after its time, takes a signal given before or during it, and fails
    // for a destroyed event whatever signals are pending.
    TEST_F(EventTests, TimedWaitsTimeOutTakeSignalsAndSeeDestroy)
    {
        using Result = core::Event::WaitResult;
        core::Event event = core::Event::Create();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Result::TimedOut, event.WaitFor(100));
        // The bound is 10 ms below the requested 100, which leaves room for a timer that ends the
        // wait slightly early.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
        // A wait of 0 is a poll: it returns at once, with TimedOut here and with the pending
        // signal below.
        EXPECT_EQ(Result::TimedOut, event.WaitFor(0));

        event.Signal();
        EXPECT_EQ(Result::Signalled, event.WaitFor(0));
        EXPECT_FALSE(event.IsSet());

        std::thread signaller([copy = event]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            copy.Signal();
        });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(Result::Signalled, event.WaitFor(10000));
        // The signal comes after about 30 ms of a 10 s limit, so the 5 s bound tells a wait that
        // was woken from one that sat out its time.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        signaller.join();

        event.Signal();
        event.Destroy();
        EXPECT_EQ(Result::Destroyed, event.WaitFor(1000));
    }

    TEST_F(EventTests, LastReleaseFreesTheRecord)
    {
        const int64_t before = core::detail::LiveEventRecords();
        core::Event first = core::Event::Create();
        core::Event second = first;
        EXPECT_EQ(2, first.ReferenceCount());
        EXPECT_EQ(before + 1, core::detail::LiveEventRecords());

        first.Release();
        EXPECT_TRUE(first.IsNull());
        EXPECT_EQ(1, second.ReferenceCount());
        EXPECT_EQ(before + 1, core::detail::LiveEventRecords());

        second.Release();
        EXPECT_EQ(before, core::detail::LiveEventRecords());
        second.Release();  // an empty handle does nothing
    }

    TEST_F(EventTests, CopyAndMoveAssignmentKeepTheCountRight)
    {
        const int64_t before = core::detail::LiveEventRecords();
        core::Event a = core::Event::Create();
        core::Event b = core::Event::Create();
        b = a;  // b's own event goes
        EXPECT_EQ(before + 1, core::detail::LiveEventRecords());
        EXPECT_EQ(2, a.ReferenceCount());
        // Self-assignment must not lose a reference: the count stays 2, held by a and b.
        b = b;
        EXPECT_EQ(2, a.ReferenceCount());
        // A move hands the reference over without changing the count: c takes b's place beside a.
        core::Event c = std::move(b);
        EXPECT_TRUE(b.IsNull());
        EXPECT_EQ(2, c.ReferenceCount());
        // Both handles refer to the same record. c drops its own reference and takes over a's, so
        // the count falls from 2 to 1 and the record survives.
        c = std::move(a);
        EXPECT_EQ(1, c.ReferenceCount());
        EXPECT_EQ(before + 1, core::detail::LiveEventRecords());
    }

    TEST_F(EventTests, DestroyFailsWaitsAndWinsOverPendingSignals)
    {
        core::Event event = core::Event::Create();
        std::atomic<int> result{-1};
        std::thread sleeper([copy = event, &result]() mutable { result = copy.Wait() ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event.Destroy();
        sleeper.join();
        EXPECT_EQ(0, result.load());

        // A signal after Destroy doesn't revive the event: Wait still returns false, while
        // WaitOrThrow and IsSet raise.
        event.Signal();
        EXPECT_FALSE(event.Wait());
        EXPECT_THROW(event.WaitOrThrow(), core::EventDestroyed);
        EXPECT_THROW(event.IsSet(), core::EventDestroyed);
        try
        {
            event.WaitOrThrow();
        }
        catch (const core::Exception& e)
        {
            EXPECT_STREQ("EventDestroyed", e.Kind());
            EXPECT_FALSE(e.HasMessage());
        }
    }

    TEST_F(EventTests, EverySignalIsConsumedExactlyOnceAcrossThreads)
    {
        constexpr int Producers = 3, Consumers = 4, PerProducer = 2000;
        core::Event event = core::Event::Create();
        std::atomic<int> consumed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < Consumers; ++i)
            threads.emplace_back([copy = event, &consumed]() mutable {
                // A true return stands for one signal taken; the loop ends when Destroy makes Wait
                // return false.
                while (copy.Wait())
                    consumed.fetch_add(1);
            });
        std::vector<std::thread> producers;
        for (int i = 0; i < Producers; ++i)
            producers.emplace_back([copy = event]() mutable {
                for (int k = 0; k < PerProducer; ++k)
                    copy.Signal();
            });
        for (std::thread& t : producers)
            t.join();
        // Destroy wins over pending signals, so it may come only after all 3 * 2000 = 6000 have
        // been counted; earlier, it would discard some. A lost signal would keep this loop
        // running, and one consumed twice could push the final count above 6000.
        while (consumed.load() < Producers * PerProducer)
            std::this_thread::yield();
        event.Destroy();
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(Producers * PerProducer, consumed.load());
    }

    TEST_F(EventTests, ConcurrentReleasesFreeTheRecordOnce)
    {
        // The two threads each drop one of two references at nearly the same time, and only one of
        // them may free the record. Repeating it makes an unlucky interleaving more likely, and
        // TearDown notices a record left behind.
        for (int round = 0; round < 50; ++round)
        {
            core::Event a = core::Event::Create();
            core::Event b = a;
            std::thread t1([&a] { a.Release(); });
            std::thread t2([&b] { b.Release(); });
            t1.join();
            t2.join();
        }
    }
}
}
