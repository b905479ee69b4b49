// Work run with stack room (Interpreter::RunWithStackRoom): in place when the
// stack has the room, else on a deep stack, a large coroutine stack with a
// no-access guard page below; what the work throws reaches the caller.

#include "javascript/interpreter/Interpreter.h"

#include "core/Windows.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace
    {
        // The address range of the stack the caller is running on. Work that has been moved sees
        // other bounds than its caller although the thread is the same, so bounds taken outside
        // and inside the work show whether it moved.
        struct StackBounds
        {
            // The range is half open: low is the first address of the stack and high is one past
            // the last. Both start at zero, so bounds that were never filled in hold no address.
            ULONG_PTR low = 0;
            ULONG_PTR high = 0;

            static StackBounds Current()
            {
                StackBounds bounds;
                GetCurrentThreadStackLimits(&bounds.low, &bounds.high);
                return bounds;
            }
            bool Holds(const void* address) const
            {
                const auto at = reinterpret_cast<ULONG_PTR>(address);
                // With low 0x10000 and high 0x30000, 0x2FFFF is held and 0x30000 is not.
                return at >= low && at < high;
            }
        };

        // The page below the stack's lowest usable page can be neither read
        // nor written.
        bool GuardedBelow(ULONG_PTR low)
        {
            // A failed query counts as not guarded, so the check cannot pass for lack of
            // information.
            MEMORY_BASIC_INFORMATION info{};
            // Rounds low down to its 4096-byte page and steps back one byte, into the page below:
            // 0x12340 becomes 0x12000, then 0x11FFF.
            const ULONG_PTR below = (low & ~ULONG_PTR(4095)) - 1;
            if (VirtualQuery(reinterpret_cast<const void*>(below), &info, sizeof info) == 0)
                return false;
            // A page that is only reserved or is free faults on access just as a no-access page
            // does, so any state but committed is accepted.
            return info.State != MEM_COMMIT || info.Protect == PAGE_NOACCESS;
        }

        // The member order matters: the realm is made from the runtime, and the scope that enters
        // it needs both. Destruction runs in reverse, so the scope is left before the realm
        // reference and the runtime go.
        struct DeepStackMachine
        {
            Runtime runtime;
            CellRef realm{runtime.NewRealm(nullptr, nullptr)};
            RealmScope inRealm{&runtime, realm.As<Realm>()};
            Interpreter& interpreter{*runtime.GetInterpreter()};
            // The room deep(f) asks for; more than any stack has by default,
            // so that every call moves.
            uint64_t room = uint64_t(1) << 40;

            DeepStackMachine()
            {
                // Passes this as the function's data, so the machine must stay at its address for
                // as long as script can call deep.
                CellRef deep = runtime.NewNativeFunction(core::StringView("deep"), Deep, 1, this);
                realm.As<Realm>()->GlobalObject()->DefineDataProperty(core::StringView("deep"),
                                                                      Value::FromCell(deep.Get()), 7);
            }

            // deep(f): calls f through RunWithStackRoom.
            static void Deep(Value* out, CallContext* context)
            {
                // Deep is static, so the machine comes back from the data given at creation.
                auto* machine = static_cast<DeepStackMachine*>(context->data);
                const Value callee = *context->Argument(0);
                // The lambda captures the callee and context by reference. They live on the
                // caller's stack, which stays valid because RunWithStackRoom comes back only once
                // the work has ended. The callee's result is dropped, so the test scripts carry
                // theirs out in a variable such as r.
                core::Function<void()> work = [&] { Call(context->runtime, callee, Value(), nullptr, 0); };
                machine->interpreter.RunWithStackRoom(work, machine->room);
                *out = Value();
            }

            // The completion value as text, or "throws: " and the message.
            std::string Outcome(const std::string& text)
            {
                Parser parser(runtime.Atoms());
                CompiledScriptRef script =
                    parser.ParseScript(core::StringView(text.data(), text.data() + text.size()), "d.js", false);
                // A syntax error gives a null script and is reported as text, apart from anything
                // thrown while running.
                if (!script)
                    return "parse failed";
                try
                {
                    Value out;
                    runtime.GetScriptRunner()->RunScript(out, *script);
                    // The conversion to text sits inside the try because it can run script, and a
                    // throw from there is reported like one from the script itself.
                    return ToString(&runtime, out)->ToUtf8().Data();
                }
                catch (const ThrownValue& thrown)
                {
                    Value shown = thrown.GetValue();
                    // An object is shown by its message property, a primitive as itself. The
                    // receiver is taken from the exception again because shown is overwritten by
                    // this same call.
                    if (shown.IsObject())
                        static_cast<Object*>(shown.AsCell())
                            ->Get(shown, runtime.Intern(core::StringView("message")).Get(), thrown.GetValue());
                    return std::string("throws: ") + ToString(&runtime, shown)->ToUtf8().Data();
                }
            }
        };
    }

    TEST(JavaScriptDeepStacks, WorkWithRoomEnoughRunsInPlace)
    {
        DeepStackMachine machine;
        const StackBounds outside = StackBounds::Current();
        bool inPlace = false;
        core::Function<void()> work = [&] {
            const char local = 0;
            inPlace = outside.Holds(&local);
        };
        // Outside host entries there is no limit to keep room above.
        machine.interpreter.RunWithStackRoom(work, uint64_t(1) << 40);
        EXPECT_TRUE(inPlace);
        // From here on a stack limit applies, and 64 KiB is little enough to fit above it without
        // moving.
        const EntryScope entry(&machine.runtime);
        // Cleared so that the second check cannot pass on the first run's result.
        inPlace = false;
        machine.interpreter.RunWithStackRoom(work, 65536);
        EXPECT_TRUE(inPlace);
    }

    TEST(JavaScriptDeepStacks, WorkShortOfRoomRunsOnAGuardedDeepStack)
    {
        DeepStackMachine machine;
        // Needed for the move: without an entry the same request would run in place, as the test
        // before shows.
        const EntryScope entry(&machine.runtime);
        const StackBounds outside = StackBounds::Current();
        const uint64_t limitBefore = machine.runtime.StackLimit();
        StackBounds inside;
        bool onOwnStack = false;
        bool limitOnIt = false;
        core::Function<void()> work = [&] {
            const char local = 0;
            inside = StackBounds::Current();
            // Both halves are needed: the local must lie in the bounds seen inside the work and
            // outside those of the caller.
            onOwnStack = inside.Holds(&local) && !outside.Holds(&local);
            // The runtime's limit has to follow the work; the old one belongs to another address
            // range and could not stop recursion here.
            limitOnIt = inside.Holds(reinterpret_cast<const void*>(machine.runtime.StackLimit()));
        };
        machine.interpreter.RunWithStackRoom(work, uint64_t(1) << 40);
        EXPECT_TRUE(onOwnStack);
        EXPECT_TRUE(limitOnIt);
        // 8u << 20 is 8,388,608 bytes, or 8 MiB.
        EXPECT_EQ(8u << 20, inside.high - inside.low);
        EXPECT_TRUE(GuardedBelow(inside.low));
        // The caller's limit is back once the work is done, so later checks measure the caller's
        // own stack again.
        EXPECT_EQ(limitBefore, machine.runtime.StackLimit());
    }

    // Whatever ends the work reaches the caller as it was thrown; the deep
    // stack serves the next call afterwards.
    TEST(JavaScriptDeepStacks, ExceptionsCrossBackToTheCaller)
    {
        DeepStackMachine machine;
        const EntryScope entry(&machine.runtime);
        core::Function<void()> invalid = [] { throw core::InvalidArgument(core::StringView("bad work")); };
        try
        {
            machine.interpreter.RunWithStackRoom(invalid, uint64_t(1) << 40);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ("bad work", std::string(exception.Message().Data(), exception.Message().Length()));
        }
        core::Function<void()> stop = [] { throw Termination(); };
        EXPECT_THROW(machine.interpreter.RunWithStackRoom(stop, uint64_t(1) << 40), Termination);
        // An int is neither a script value nor a core exception. It arrives as a core::Exception
        // with a fixed message, and the 5 itself is not carried across.
        core::Function<void()> other = [] { throw 5; };
        try
        {
            machine.interpreter.RunWithStackRoom(other, uint64_t(1) << 40);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const core::Exception& exception)
        {
            EXPECT_EQ("An exception of an unknown kind was thrown on a deep stack",
                      std::string(exception.Message().Data(), exception.Message().Length()));
        }

        // The cases share one machine and run in order, so a deep stack left unusable by one would
        // show in the next. down(16) nests sixteen calls of deep and counts n to 16. In down(17)
        // the seventeenth call throws before its function runs n++, so n is still 16 when caught.
        const struct
        {
            const char* source;
            const char* expected;
        } cases[] = {
            {"var r; deep(function () { r = 'ran'; }); r", "ran"},
            {"try { deep(function () { throw new TypeError('across'); }); } catch (e) { e.message }", "across"},
            // Script recursion on the deep stack stops at its limit, well
            // above the guard page, and the stack serves again afterwards.
            {"try { deep(function f() { f(); }); } catch (e) { (e instanceof RangeError) + ' ' + e.message }",
             "true Maximum call stack size exceeded"},
            {"function f(n) { return n ? f(n - 1) + 1 : 0; } var r; deep(function () { r = f(2000); }); r", "2000"},
            // Nested work takes the next deep stack; the seventeenth at once
            // is refused.
            {"var n = 0; function down(k) { if (k) deep(function () { n++; down(k - 1); }); } down(16); n", "16"},
            {"var n = 0; function down(k) { if (k) deep(function () { n++; down(k - 1); }); }"
             " try { down(17); } catch (e) { n + ' ' + e.message }",
             "16 Maximum call stack size exceeded"},
            {"var r; deep(function () { r = 'again'; }); r", "again"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.expected, machine.Outcome(c.source)) << c.source;
            // A throw that crosses stacks must still unwind the interpreter's frames and clear its
            // pending exception, or the next case would start from leftover state.
            EXPECT_EQ(0u, machine.interpreter.FramesInUse()) << c.source;
            EXPECT_FALSE(machine.interpreter.ExceptionPending()) << c.source;
        }
    }
}
