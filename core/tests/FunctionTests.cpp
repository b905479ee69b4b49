#include "core/Function.h"

#include "core/Array.h"
#include "core/Exception.h"
#include "core/Pointer.h"
#include "core/String.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace function_tests
{
namespace
{
    using core::test::Tally;
    using core::test::Tracked;

    int Twice(int x)
    {
        return 2 * x;
    }

    TEST(FunctionTests, IsFourWords)
    {
        EXPECT_EQ(sizeof(core::Function<void()>), 32u);
        EXPECT_EQ(sizeof(core::Function<int(int, const core::String&)>), 32u);
    }

    TEST(FunctionTests, PlacementFollowsTheSizeOfTheCallable)
    {
        int a = 1, b = 2, c = 3;
        int* pa = &a;
        int* pb = &b;
        int* pc = &c;

        core::Function<int()> none([] { return 7; });
        core::Function<int()> two([pa, pb] { return *pa + *pb; });
        core::Function<int()> three([pa, pb, pc] { return *pa + *pb + *pc; });
        core::Function<int(int)> plain(&Twice);

        EXPECT_TRUE(none.IsInline());
        EXPECT_TRUE(two.IsInline());
        EXPECT_FALSE(three.IsInline());
        EXPECT_TRUE(plain.IsInline());
        EXPECT_EQ(none(), 7);
        EXPECT_EQ(two(), 3);
        EXPECT_EQ(three(), 6);
        EXPECT_EQ(plain(21), 42);
    }

    TEST(FunctionTests, EmptyStatesAndNullFunctionPointers)
    {
        core::Function<void()> empty;
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_FALSE(empty);
        EXPECT_FALSE(empty.IsInline());

        int (*null)(int) = nullptr;
        core::Function<int(int)> fromNull(null);
        EXPECT_TRUE(fromNull.IsEmpty());

        core::Function<void()> copy(empty);
        EXPECT_TRUE(copy.IsEmpty());
        core::Function<void()> moved(std::move(empty));
        EXPECT_TRUE(moved.IsEmpty());
    }

    // Inline and heap callables must both be destroyed exactly once, whatever
    // happens to the function: reset, move, move assignment, copy.
    struct Placement
    {
        const char* name;
        bool heap;
    };

    class FunctionLifetimeTests : public testing::TestWithParam<Placement>
    {
    protected:
        core::Function<int()> Make(Tally* tally, int value)
        {
            Tracked tracked(tally);
            if (GetParam().heap)
            {
                uint64_t padding[3] = {uint64_t(value), 0, 0};
                return core::Function<int()>([tracked, padding] { return int(padding[0]); });
            }
            return core::Function<int()>([tracked, value] { return value; });
        }
    };

    TEST_P(FunctionLifetimeTests, ResetDestroysOnce)
    {
        Tally tally;
        core::Function<int()> f = Make(&tally, 5);
        EXPECT_EQ(f.IsInline(), !GetParam().heap);
        EXPECT_EQ(tally.Alive(), 1);
        f.Reset();
        EXPECT_TRUE(f.IsEmpty());
        EXPECT_EQ(tally.Alive(), 0);
        f.Reset();
        EXPECT_EQ(tally.Alive(), 0);
    }

    TEST_P(FunctionLifetimeTests, MoveEmptiesTheSourceAndDestroysOnce)
    {
        Tally tally;
        {
            core::Function<int()> source = Make(&tally, 9);
            core::Function<int()> target(std::move(source));
            EXPECT_TRUE(source.IsEmpty());
            EXPECT_FALSE(source.IsInline());
            EXPECT_EQ(target.IsInline(), !GetParam().heap);
            EXPECT_EQ(target(), 9);
            EXPECT_EQ(tally.Alive(), 1);
        }
        EXPECT_EQ(tally.Alive(), 0);
    }

    TEST_P(FunctionLifetimeTests, MoveAssignmentReleasesTheOldCallable)
    {
        Tally oldTally, newTally;
        core::Function<int()> target = Make(&oldTally, 1);
        core::Function<int()> source = Make(&newTally, 2);
        target = std::move(source);
        EXPECT_EQ(oldTally.Alive(), 0);
        EXPECT_EQ(newTally.Alive(), 1);
        EXPECT_TRUE(source.IsEmpty());
        EXPECT_EQ(target(), 2);

        auto& alias = target;
        target = std::move(alias);
        EXPECT_EQ(target(), 2);
        EXPECT_EQ(newTally.Alive(), 1);
    }

    TEST_P(FunctionLifetimeTests, CopyKeepsThePlacementAndBothWork)
    {
        Tally tally;
        {
            core::Function<int()> source = Make(&tally, 4);
            core::Function<int()> copy(source);
            EXPECT_EQ(copy.IsInline(), source.IsInline());
            EXPECT_EQ(copy(), 4);
            EXPECT_EQ(source(), 4);
            EXPECT_EQ(tally.Alive(), 2);

            core::Function<int()> assigned;
            assigned = copy;
            EXPECT_EQ(assigned(), 4);
            EXPECT_EQ(tally.Alive(), 3);
        }
        EXPECT_EQ(tally.Alive(), 0);
    }

    INSTANTIATE_TEST_SUITE_P(Placements, FunctionLifetimeTests,
                             testing::Values(Placement{"Inline", false}, Placement{"Heap", true}),
                             [](const testing::TestParamInfo<Placement>& info) { return info.param.name; });

    TEST(FunctionTests, MoveOnlyCallablesMoveButDoNotCopy)
    {
        core::Ptr<int> owned(new int(11));
        core::Function<int()> f([p = std::move(owned)] { return *p; });
        EXPECT_TRUE(f.IsInline());
        EXPECT_THROW(core::Function<int()> copy(f), core::FunctionNotCopyable);

        core::Function<int()> target;
        EXPECT_THROW(target = f, core::FunctionNotCopyable);
        EXPECT_TRUE(target.IsEmpty());

        // The same on the heap (Clone rather than CopyInto).
        core::Ptr<int> big(new int(12));
        uint64_t padding[3] = {};
        core::Function<int()> heap([p = std::move(big), padding] { return *p + int(padding[0]); });
        EXPECT_FALSE(heap.IsInline());
        EXPECT_THROW(core::Function<int()> copy(heap), core::FunctionNotCopyable);
        try
        {
            core::Function<int()> copy(heap);
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_STREQ(e.Kind(), "FunctionNotCopyable");
        }

        core::Function<int()> moved(std::move(f));
        EXPECT_EQ(moved(), 11);
        EXPECT_EQ(heap(), 12);
    }

    TEST(FunctionTests, ArgumentsAndResultsPassThrough)
    {
        core::Function<core::String(const core::String&, int)> join(
            [](const core::String& text, int count)
            {
                core::String result;
                for (int i = 0; i < count; ++i)
                    result.Append(text);
                return result;
            });
        EXPECT_TRUE(join(core::String("ab"), 3).EqualsCString("ababab"));

        // A moved-in argument reaches the callable as an rvalue.
        core::Function<core::String(core::String)> take([](core::String s) { return s; });
        core::String text("a longer text than seven bytes");
        core::String back = take(std::move(text));
        EXPECT_TRUE(back.EqualsCString("a longer text than seven bytes"));

        // References reach the callable, not copies.
        int counter = 0;
        core::Function<void(int&)> bump([](int& x) { ++x; });
        bump(counter);
        bump(counter);
        EXPECT_EQ(counter, 2);

        // A void function may wrap a callable that returns something.
        core::Function<void()> discard([] { return 5; });
        discard();
    }

    TEST(FunctionTests, WrapsAFunctionOfAnotherSignature)
    {
        core::Function<int(int)> inner(&Twice);
        core::Function<long(short)> outer(inner);
        EXPECT_FALSE(outer.IsInline());
        EXPECT_EQ(outer(short(4)), 8L);
        EXPECT_EQ(inner(5), 10);
    }

    TEST(FunctionTests, MutableCallablesKeepTheirState)
    {
        core::Function<int()> counter([n = 0]() mutable { return ++n; });
        EXPECT_EQ(counter(), 1);
        EXPECT_EQ(counter(), 2);
        core::Function<int()> copy(counter);
        EXPECT_EQ(copy(), 3);
        EXPECT_EQ(counter(), 3);
    }

    TEST(FunctionTests, ArraysOfFunctionsRelocateByMoving)
    {
        Tally tally;
        {
            core::Array<core::Function<int()>> functions;
            for (int i = 0; i < 20; ++i)
            {
                Tracked tracked(&tally);
                if (i % 2 == 0)
                    functions.PushBack(core::Function<int()>([tracked, i] { return i; }));
                else
                {
                    uint64_t padding[3] = {uint64_t(i), 0, 0};
                    functions.PushBack(core::Function<int()>([tracked, padding] { return int(padding[0]); }));
                }
            }
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(functions[i](), i);
            EXPECT_EQ(tally.Alive(), 20);
        }
        EXPECT_EQ(tally.Alive(), 0);
    }

    TEST(FunctionTests, SwapExchangesCallables)
    {
        core::Function<int()> a([] { return 1; });
        uint64_t padding[4] = {2, 0, 0, 0};
        core::Function<int()> b([padding] { return int(padding[0]); });
        swap(a, b);
        EXPECT_EQ(a(), 2);
        EXPECT_FALSE(a.IsInline());
        EXPECT_EQ(b(), 1);
        EXPECT_TRUE(b.IsInline());
    }
}
}
