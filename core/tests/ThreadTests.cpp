#include "core/Thread.h"

#include "core/Event.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

namespace thread_tests
{
namespace
{
    // Every test must leave no thread state behind; detached threads free
    // theirs a moment after their function returns, so the check waits a little.
    class ThreadTests : public ::testing::Test
    {
    protected:
        void SetUp() override { m_liveBefore = core::detail::LiveThreadStates(); }
        void TearDown() override { EXPECT_TRUE(WaitForLiveStates(m_liveBefore)); }

        static bool WaitForLiveStates(int64_t expected)
        {
            for (int i = 0; i < 500; ++i)
            {
                if (core::detail::LiveThreadStates() == expected)
                    return true;
                ::Sleep(2);
            }
            return core::detail::LiveThreadStates() == expected;
        }

        int64_t m_liveBefore = 0;
    };

    TEST_F(ThreadTests, RunsTheFunctionAndJoinWaitsForIt)
    {
        std::atomic<int> value{0};
        std::atomic<uint32_t> seenId{0};
        core::Thread thread([&] {
            ::Sleep(20);
            seenId = core::Thread::CurrentId();
            value = 42;
        });
        EXPECT_TRUE(thread.IsJoinable());
        EXPECT_NE(0u, thread.Id());
        EXPECT_NE(core::Thread::CurrentId(), thread.Id());
        thread.Join();
        EXPECT_EQ(42, value.load());
        EXPECT_EQ(thread.Id(), seenId.load());

        // The handle stays open after a join, and a second join returns at once.
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(thread.NativeHandle(), &code));
        EXPECT_EQ(0u, code);
        thread.Join();
    }

    TEST_F(ThreadTests, DestroyingARunningThreadWaitsForItsFunction)
    {
        std::atomic<bool> finished{false};
        {
            core::Thread thread([&] {
                ::Sleep(50);
                finished = true;
            });
        }
        EXPECT_TRUE(finished.load());
    }

    TEST_F(ThreadTests, AnEscapingExceptionEndsTheThreadWithExitCodeOne)
    {
        const int64_t before = core::detail::LiveThreadStates();
        {
            core::Thread thread([] { throw core::InvalidArgument("from the thread"); });
            thread.Join();
            DWORD code = 0;
            ASSERT_TRUE(GetExitCodeThread(thread.NativeHandle(), &code));
            EXPECT_EQ(1u, code);
            EXPECT_EQ(before + 1, core::detail::LiveThreadStates());

            core::Thread other([] { throw 7; });  // not even a core::Exception
            other.Join();
            ASSERT_TRUE(GetExitCodeThread(other.NativeHandle(), &code));
            EXPECT_EQ(1u, code);
        }
        EXPECT_EQ(before, core::detail::LiveThreadStates());
    }

    TEST_F(ThreadTests, StartsAtTheRequestedPriority)
    {
        struct Case
        {
            uint8_t priority;
            int expected;
        };
        const Case cases[] = {
            {0, THREAD_PRIORITY_NORMAL},
            {1, THREAD_PRIORITY_BELOW_NORMAL},
            // Any other value runs at normal priority.
            {2, THREAD_PRIORITY_NORMAL},
            {255, THREAD_PRIORITY_NORMAL},
        };
        for (const Case& c : cases)
        {
            std::atomic<int> seen{THREAD_PRIORITY_ERROR_RETURN};
            // Read first thing in the function: the priority is set before it runs.
            core::Thread thread([&] { seen = GetThreadPriority(GetCurrentThread()); },
                                static_cast<core::ThreadPriority>(c.priority));
            thread.Join();
            EXPECT_EQ(c.expected, seen.load()) << "priority value " << int(c.priority);
        }
    }

    TEST_F(ThreadTests, DetachedThreadFreesItsStateWhenItsFunctionReturns)
    {
        const int64_t before = core::detail::LiveThreadStates();
        core::Event go = core::Event::Create();
        core::Event done = core::Event::Create();
        core::Thread thread([go, done]() mutable {
            go.Wait();
            done.Signal();
        });
        EXPECT_EQ(before + 1, core::detail::LiveThreadStates());
        thread.Detach();
        EXPECT_TRUE(thread.IsDetached());
        EXPECT_FALSE(thread.IsJoinable());
        EXPECT_EQ(0u, thread.Id());
        EXPECT_EQ(nullptr, thread.NativeHandle());
        // Still running: its state lives until the function returns.
        EXPECT_EQ(before + 1, core::detail::LiveThreadStates());

        EXPECT_THROW(thread.Join(), core::ThreadDetached);
        EXPECT_THROW(thread.SetName("late"), core::ThreadDetached);
        thread.Detach();  // again: nothing

        go.Signal();
        EXPECT_TRUE(done.Wait());
        EXPECT_TRUE(WaitForLiveStates(before));
    }

    TEST_F(ThreadTests, DetachingAThreadThatHasAlreadyEndedFreesItsState)
    {
        const int64_t before = core::detail::LiveThreadStates();
        std::atomic<bool> ran{false};
        core::Thread thread([&] { ran = true; });
        // Wait for the end without Join, so that the detach comes after it.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.NativeHandle(), INFINITE));
        EXPECT_EQ(before + 1, core::detail::LiveThreadStates());
        thread.Detach();
        EXPECT_EQ(before, core::detail::LiveThreadStates());
        EXPECT_TRUE(ran.load());
    }

    TEST_F(ThreadTests, DetachedThreadWhoseFunctionRaisesStillFreesItsState)
    {
        const int64_t before = core::detail::LiveThreadStates();
        core::Event go = core::Event::Create();
        core::Thread thread([go]() mutable {
            go.Wait();
            throw core::Exception();
        });
        thread.Detach();
        go.Signal();
        EXPECT_TRUE(WaitForLiveStates(before));
    }

    TEST_F(ThreadTests, ManyDetachRacesLeaveNothingBehind)
    {
        // The function ends at about the moment of the detach: whichever side
        // comes second must free the state, exactly once.
        const int64_t before = core::detail::LiveThreadStates();
        for (int i = 0; i < 200; ++i)
        {
            core::Thread thread([] {});
            thread.Detach();
        }
        EXPECT_TRUE(WaitForLiveStates(before));
    }

    TEST_F(ThreadTests, MovesHandTheThreadOverAndMoveAssignmentWaitsForTheOldOne)
    {
        std::atomic<bool> firstFinished{false};
        core::Thread first([&] {
            ::Sleep(50);
            firstFinished = true;
        });
        const uint32_t firstId = first.Id();
        core::Thread moved(std::move(first));
        EXPECT_FALSE(first.IsJoinable());
        EXPECT_EQ(0u, first.Id());
        first.Join();  // an empty object: nothing to wait for
        first.SetName("nobody");
        EXPECT_EQ(firstId, moved.Id());

        core::Thread second([] {});
        const uint32_t secondId = second.Id();
        moved = std::move(second);
        EXPECT_TRUE(firstFinished.load());
        EXPECT_EQ(secondId, moved.Id());
        EXPECT_FALSE(second.IsJoinable());

        moved = std::move(moved);  // onto itself: nothing changes
        EXPECT_EQ(secondId, moved.Id());
    }

    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

    GetThreadDescriptionFunction FindGetThreadDescription()
    {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel == nullptr ? nullptr
                                 : reinterpret_cast<GetThreadDescriptionFunction>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "GetThreadDescription")));
    }

    TEST_F(ThreadTests, SetNameWorksWithoutADebuggerAndSetsTheDescription)
    {
        ASSERT_FALSE(IsDebuggerPresent());
        core::Event go = core::Event::Create();
        core::Thread thread([go]() mutable { go.Wait(); });
        // "Décodeur ✓": the description is UTF-16 converted from UTF-8.
        thread.SetName("D\xC3\xA9\x63odeur \xE2\x9C\x93");

        if (GetThreadDescriptionFunction getDescription = FindGetThreadDescription())
        {
            PWSTR description = nullptr;
            ASSERT_TRUE(SUCCEEDED(getDescription(static_cast<HANDLE>(thread.NativeHandle()), &description)));
            EXPECT_EQ(0, std::wcscmp(L"D\u00E9codeur \u2713", description));
            LocalFree(description);
        }
        go.Signal();
        thread.Join();
    }

    TEST_F(ThreadTests, ANameGivenAtStartIsThereForTheFunctionsFirstStep)
    {
        GetThreadDescriptionFunction getDescription = FindGetThreadDescription();
        if (getDescription == nullptr)
            GTEST_SKIP() << "The system has no thread descriptions.";
        std::wstring seen = L"(not read)";
        core::Thread thread(
            [&] {
                PWSTR description = nullptr;
                if (SUCCEEDED(getDescription(GetCurrentThread(), &description)))
                {
                    seen = description;
                    LocalFree(description);
                }
            },
            "D\xC3\xA9\x63odeur \xE2\x9C\x93", core::ThreadPriority::BelowNormal);
        thread.Join();
        EXPECT_EQ(seen, L"D\u00E9codeur \u2713");
    }

    TEST_F(ThreadTests, TheDebuggerNamingExceptionIsHarmlessWithoutADebugger)
    {
        // SetName raises it only under a debugger; raised here on purpose, it
        // must come back as if a debugger had taken it.
        core::detail::RaiseThreadNameException(core::Thread::CurrentId(), "Named by exception");
        core::detail::RaiseThreadNameException(0xFFFFFFFFu, "");

        // An unrelated exception is not swallowed by the guard: a C++ throw
        // right after still reaches its handler.
        bool caught = false;
        try
        {
            throw core::InvalidArgument("after");
        }
        catch (const core::InvalidArgument&)
        {
            caught = true;
        }
        EXPECT_TRUE(caught);
    }
}
}
