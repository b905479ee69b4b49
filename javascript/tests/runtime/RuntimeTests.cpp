/*
 * Exercises the engine's Runtime from the host side: string and symbol identity, stack limits,
 * realm entry, teardown, and the stack trace limit. Much of the checking compares cell addresses
 * rather than text, because identity is what the atom table, the caches and the symbol registry
 * promise. Tests build their own runtime, directly or through TestRealm, so they can run in any
 * order. The one piece of shared state is a counter bumped by a native callback, which its test
 * resets first. Where lifetime matters, inner blocks decide when a scope or a runtime ends, and
 * the checks after the block depend on that.
 */
#include "core/Coroutine.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/tests/runtime/TestRealm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace javascript
{
    namespace runtime_tests
    {
    TEST(JavaScriptRuntime, WellKnownNamesAreAtomsAndSymbols)
    {
        Runtime runtime;
        const WellKnownNames& names = runtime.GetWellKnownNames();
        EXPECT_TRUE(names[WellKnown::Empty]->IsEmpty());
        // Pointer equality shows that interning the same text finds the very cell the well-known
        // table holds, not an equal copy.
        EXPECT_EQ(runtime.Intern(core::StringView("length")).Get(), names[WellKnown::Length]);
        EXPECT_EQ(runtime.Intern(core::StringView("add")).Get(), names[WellKnown::Add]);
        EXPECT_TRUE(names[WellKnown::Proto]->EqualsUtf8(core::StringView("__proto__")));
        PrimitiveString* iterator = names[WellKnown::SymbolIterator];
        EXPECT_TRUE(iterator->IsSymbol());
        EXPECT_TRUE(iterator->HasDescription());
        EXPECT_EQ(iterator->ToUtf8(), core::String("Symbol.iterator"));
        EXPECT_FALSE(iterator->IsAtom());
        EXPECT_TRUE(names[WellKnown::SymbolUnscopables]->IsSymbol());
        EXPECT_FALSE(names[WellKnown::Add]->IsSymbol());
    }

    TEST(JavaScriptRuntime, SmallStringCaches)
    {
        Runtime runtime;
        EXPECT_EQ(runtime.CharacterString(0x41).Get(), runtime.CharacterString(0x41).Get());
        // Both strings are held in named references so that they are alive together. Otherwise the
        // second could reuse the first one's address and the inequality below would mean nothing.
        StringRef high1 = runtime.CharacterString(0x80);
        StringRef high2 = runtime.CharacterString(0x80);
        EXPECT_NE(high1.Get(), high2.Get());
        EXPECT_TRUE(high1->Equals(*high2));

        // 255 is cached and 256 is not, which the reference counts reveal: two holders (this local
        // and the cache) against one.
        StringRef i255 = runtime.InternIndex(255);
        EXPECT_EQ(i255->Count(), 2);  // the cache holds one
        StringRef i256 = runtime.InternIndex(256);
        EXPECT_EQ(i256->Count(), 1);  // not cached, but the atom is unique
        EXPECT_EQ(runtime.InternIndex(256).Get(), i256.Get());
        EXPECT_EQ(runtime.InternIndex(0)->ToUtf8(), core::String("0"));
        // The largest 32-bit value must come out in full, with no wrap or sign.
        EXPECT_EQ(runtime.InternIndex(4294967295u)->ToUtf8(), core::String("4294967295"));
        // An index and its decimal text lead to the same atom, so a property key made either way
        // compares equal by address.
        EXPECT_EQ(runtime.InternIndex(17).Get(), runtime.Intern(u"17", 2).Get());

        EXPECT_EQ(runtime.StringFromUtf8(core::StringView()).Get(), runtime.WellKnownName(WellKnown::Empty));
        EXPECT_FALSE(runtime.StringFromUtf8(core::StringView("x"))->IsAtom());
    }

    TEST(JavaScriptRuntime, RegisteredSymbols)
    {
        Runtime runtime;
        // Two separately made strings with equal text: the registry has to match by content, not
        // by the address of the key.
        StringRef a1 = NewStringFromUtf8(core::StringView("app"));
        StringRef a2 = NewStringFromUtf8(core::StringView("app"));
        StringRef s1 = runtime.SymbolFor(a1.Get());
        StringRef s2 = runtime.SymbolFor(a2.Get());
        EXPECT_EQ(s1.Get(), s2.Get());
        EXPECT_TRUE(s1->IsSymbol());
        EXPECT_NE(runtime.SymbolFor(runtime.Intern(core::StringView("other")).Get()).Get(), s1.Get());
        // One entry for "app", despite two lookups, and one for "other", which stays registered
        // although no reference to its symbol was kept here.
        EXPECT_EQ(runtime.RegisteredSymbols().Count(), 2u);
    }

    // The expected limits follow one pattern. The limit is the entry address minus the stack size,
    // but never below a floor of low + 0x20000. When the entry is near the low end, the floor is
    // half the remaining distance instead: entry at low + 0x30000 gives low + 0x18000. A size of 1
    // MiB entered at low + 0.5 MiB would fall below the stack, so the floor wins. With bounds
    // unknown, or not containing the entry, the limit is 0x80000 below the entry.
    TEST(JavaScriptRuntime, StackLimits)
    {
        constexpr uint64_t MiB = 0x100000;
        const uint64_t low = 0x10000000;
        const uint64_t high = low + 8 * MiB;
        const struct
        {
            const char* what;
            uint64_t p, low, high, stackSize, limit;
        } cases[] = {
            {"unknown bounds, default size", 0x50000000, 0, 0, 0, 0x50000000 - 0x80000},
            {"thread floor", low + 4 * MiB, low, high, 0, low + 0x20000},
            {"size within the stack", low + 4 * MiB, low, high, MiB, low + 3 * MiB},
            {"size past the floor", low + MiB / 2, low, high, MiB, low + 0x20000},
            {"short stack, default size", low + 0x30000, low, high, 0, low + 0x18000},
            {"short stack, given size", low + 0x10000, low, high, MiB, low + 0x8000},
            {"entry outside the bounds", high + MiB, low, high, 0, high + MiB - 0x80000},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Runtime::StackLimitFor(c.p, c.low, c.high, c.stackSize), c.limit) << c.what;
    }

    TEST(JavaScriptRuntime, EntryScopesNest)
    {
        Runtime runtime;
        EXPECT_EQ(runtime.StackLimit(), 0u);
        {
            EntryScope outer(&runtime);
            const uint64_t limit = runtime.StackLimit();
            int local = 0;
            // The stack grows downwards, so a usable limit is a lower address than any current
            // local.
            EXPECT_LT(limit, reinterpret_cast<uintptr_t>(&local));
            EXPECT_GT(limit, 0u);
            {
                EntryScope inner(&runtime);
                EXPECT_EQ(runtime.EntryDepth(), 2);
                // A nested entry keeps the outer limit. Recomputing it from the deeper address
                // could let recursion through repeated entries move the limit down again and
                // again.
                EXPECT_EQ(runtime.StackLimit(), limit);
            }
            EXPECT_EQ(runtime.StackLimit(), limit);
        }
        EXPECT_EQ(runtime.EntryDepth(), 0);
        EXPECT_EQ(runtime.StackLimit(), 0u);
    }

    TEST(JavaScriptRuntime, CoroutineStacksBoundTheLimit)
    {
        // A 256 KiB coroutine stack: the limit lies inside it, and deep
        // recursion ends in the RangeError instead of running off its end.
        Runtime runtime;
        uint64_t limit = 0;
        uint64_t local = 0;
        bool overflowed = false;
        core::Coroutine coroutine = core::Coroutine::Create(
            [&](core::Yielder&) {
                // Entered inside the coroutine body, so the limit is worked out from the
                // coroutine's stack and not from the test thread's.
                EntryScope entry(&runtime);
                int here = 0;
                local = reinterpret_cast<uintptr_t>(&here);
                limit = runtime.StackLimit();
                struct Recurse
                {
                    static void Down(Runtime& r, int depth)
                    {
                        // Volatile, so the buffer really occupies the stack. At 256 bytes or more
                        // a level, 256 KiB is used up after about a thousand levels, long before
                        // the depth cap of 1000000.
                        volatile char frame[256];
                        frame[0] = static_cast<char>(depth);
                        r.CheckStack(const_cast<char*>(frame));
                        if (depth < 1000000)
                            Down(r, depth + 1);
                        // A write after the recursive call keeps it from being a tail call, which
                        // could be turned into a loop that uses no more stack.
                        frame[1] = frame[0];
                    }
                };
                try
                {
                    Recurse::Down(runtime, 0);
                }
                catch (const ThrownValue&)
                {
                    overflowed = true;
                }
            },
            256 * 1024);
        // The body never yields, so one resume runs it to its end and the captured results are
        // ready to read.
        coroutine.Resume();
        EXPECT_TRUE(overflowed);
        EXPECT_LT(limit, local);
        // Together with the check above, this places the limit less than one stack size below the
        // local.
        EXPECT_GT(limit + 256 * 1024, local);
    }

    TEST(JavaScriptRuntime, WellKnownSymbolsAreTheSameInEveryRealm)
    {
        Runtime runtime;
        CellRef second = runtime.NewRealm(nullptr, nullptr);
        for (Realm* realm : {runtime.FirstRealm(), second.As<Realm>()})
        {
            // Makes the realm current, so the script looks up Symbol on that realm's global
            // object.
            RealmScope scope(&runtime, realm);
            Completion completion;
            runtime.Evaluate(completion, core::StringView("[Symbol.iterator, Symbol.unscopables]"),
                             core::StringView("symbols.js"));
            // Stops here on a throw, since the value is cast to an object next.
            ASSERT_FALSE(completion.threw);
            Object* pair = static_cast<Object*>(completion.value.AsCell());
            Value first;
            Value last;
            pair->GetByName(first, core::StringView("0"));
            pair->GetByName(last, core::StringView("1"));
            EXPECT_EQ(first.AsString(), runtime.WellKnownName(WellKnown::SymbolIterator));
            EXPECT_EQ(last.AsString(), runtime.WellKnownName(WellKnown::SymbolUnscopables));
        }
    }

    namespace
    {
        // Touch is a plain function without captures, so it counts through a global.
        int g_touched = 0;
        void Touch(Value* out, CallContext*)
        {
            ++g_touched;
            *out = Value();
        }
    }

    TEST(JavaScriptRuntime, DestructionRunsNoQueuedWork)
    {
        g_touched = 0;
        {
            Runtime runtime;
            runtime.DefineNativeMethod(runtime.FirstRealm()->GlobalObject(), core::StringView("touch"), Touch, 0,
                                       nullptr);
            Completion completion;
            runtime.Evaluate(completion,
                             core::StringView("var ring = {}; ring.self = ring;"
                                              "Promise.resolve().then(touch);"
                                              "var registry = new FinalizationRegistry(touch);"
                                              "(function () { registry.register({}, 1); })();"),
                             core::StringView("queued.js"));
            ASSERT_FALSE(completion.threw);
            // Collection leaves the unreachable registered object's cleanup pending; the promise
            // job is also still queued, so both kinds of work exist when the runtime is destroyed.
            runtime.GetHeap().CollectCycles();
            EXPECT_FALSE(runtime.Jobs().IsEmpty());
            EXPECT_EQ(runtime.PendingCleanups().Count(), 1u);
        }
        EXPECT_EQ(g_touched, 0);
    }

    TEST(JavaScriptRuntime, AtomsOutliveTheirRuntime)
    {
        // Declared outside the block so that its reference keeps the string alive after the
        // runtime is gone.
        StringRef survivor;
        {
            Runtime runtime;
            survivor = runtime.Intern(core::StringView("kept"));
            EXPECT_TRUE(survivor->IsAtom());
        }
        EXPECT_FALSE(survivor->IsAtom());
        Runtime other;
        StringRef adopted = other.AdoptString(*survivor);
        // The second runtime takes in the same cell instead of copying it, and its atom table
        // becomes the owner.
        EXPECT_EQ(adopted.Get(), survivor.Get());
        EXPECT_EQ(adopted->Owner(), &other.Atoms());
    }
    }
}

namespace javascript
{
    namespace runtime_tests
    {
    TEST(JavaScriptRuntime, StackTraceLimitReadsErrorStackTraceLimitWithoutRunningAnything)
    {
        testing::TestRealm world;
        Runtime& runtime = world.runtime;
        constexpr uint32_t all = 0xFFFFFFFFu;
        EXPECT_EQ(runtime.StackTraceLimit(), all) << "no Error constructor";

        // A plain object is enough, because the constructor is reached through the "constructor"
        // property of the realm's Error prototype.
        CellRef errorConstructor = world.NewObject();
        world.Put(world.Fixed(FixedIntrinsic::ErrorPrototype), "constructor", Value::FromCell(errorConstructor.Get()));
        EXPECT_EQ(runtime.StackTraceLimit(), all) << "no stackTraceLimit";

        struct Case
        {
            Value limit;
            uint32_t expected;
        };
        // Numbers are truncated and clamped: 2.9 gives 2, NaN and -5 give 0, 1e10 saturates. A
        // string or boolean is not converted and counts as no limit, so "3" does not give 3.
        const Case cases[] = {
            {Value::Number(0), 0},           {Value::Number(2.9), 2},        {Value::Number(NAN), 0},
            {Value::Number(-5), 0},          {Value::Number(1e10), all},     {Value::Number(16), 16},
            {Value(world.Key("3")), all},    {Value::Boolean(true), all},
        };
        for (const Case& c : cases)
        {
            world.Put(errorConstructor.As<Object>(), "stackTraceLimit", c.limit);
            EXPECT_EQ(runtime.StackTraceLimit(), c.expected) << DescribeValue(&runtime, c.limit).Data();
        }

        bool getterRan = false;
        CellRef getter = world.Function([&](const CallContext&) {
            getterRan = true;
            return Value::Number(1);
        });
        // Replaces the data property left by the loop with an accessor. Calling the getter would
        // give 1, so the unlimited result and the flag both show it was not run.
        errorConstructor.As<Object>()->DefineOwnProperty(
            world.Key("stackTraceLimit").Get(), PropertyDescriptor::Accessor(Value::FromCell(getter.Get()), Value(), 4));
        EXPECT_EQ(runtime.StackTraceLimit(), all);
        EXPECT_FALSE(getterRan);
    }
    }
}
