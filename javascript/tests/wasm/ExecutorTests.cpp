// The executor beyond what the spec suite shows: quiet NaNs from rounding, host calls that enter
// WebAssembly again, the interrupt countdown that stops endless loops, and instantiation failures.

#include "javascript/wasm/Executor.h"
#include "javascript/tests/wasm/WasmTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace executor_tests
{
using namespace javascript::wasm;
using namespace javascript::wasm::test;

namespace
{
    // Assembles small WebAssembly modules from raw bytes, compiles them, instantiates them in a
    // Store and runs their exports on the store's Executor. Values cross that border as raw 64-bit
    // slots: a test pushes the arguments into an array, Invoke returns a trap code, and the
    // results are read from the same array starting at slot 0. Modules that must work mostly go
    // through InstantiateBytes, while tests that need a host import or an expected failure call
    // Store::Instantiate themselves. Functions are numbered with imports first, so the export
    // entries built here must count those in.
    Bytes Export(const std::string& name, uint8_t kind, uint32_t index)
    {
        return Cat({Name(name), Bytes{kind}, U(index)});
    }

    // The lookup asks for the function kind, which is what makes the unchecked downcast hold.
    // Callers dereference the result at once, so the name must be one that the module exports as a
    // function.
    FunctionInstance* Exported(Instance* instance, const char* name)
    {
        return static_cast<FunctionInstance*>(instance->FindExport(name, std::char_traits<char>::length(name),
                                                                   ExternalFunction));
    }

    // Returns null after recording a failure, because the fatal ASSERT macros cannot be used in a
    // function that returns a value. Callers therefore assert on the result before using it.
    Instance* InstantiateBytes(Store& store, const Bytes& bytes, const core::Array<ExternalValue>& imports = {})
    {
        const CompileResult compiled = CompileBytes(bytes);
        EXPECT_TRUE(compiled.module) << compiled.error;
        // EXPECT_TRUE records the failure but does not stop, so this return keeps a null module
        // away from Instantiate.
        if (!compiled.module)
            return nullptr;
        core::String error;
        ErrorKind kind;
        Instance* instance = store.Instantiate(compiled.module, imports, error, kind);
        EXPECT_NE(instance, nullptr) << std::string(error.Data(), error.Length());
        return instance;
    }

    // ceil, floor, trunc and nearest of a signalling NaN give a quiet NaN with the same payload
    // otherwise (the inlined library rounding would pass the signalling NaN through).
    TEST(WasmExecutor, RoundingGivesQuietNaNs)
    {
        // The opcodes run in the order ceil, floor, trunc, nearest, first for f32 (0x8D to 0x90)
        // and then for f64 (0x9B to 0x9E).
        const struct
        {
            uint8_t opcode;
            bool wide;
        } cases[] = {{0x8D, false}, {0x8E, false}, {0x8F, false}, {0x90, false},
                     {0x9B, true},  {0x9C, true},  {0x9D, true},  {0x9E, true}};
        for (const auto& test : cases)
        {
            Store store;
            // 0x7C is the type byte of f64 and 0x7D that of f32; the function takes and returns
            // this one type, and its body is local.get 0, the opcode, end.
            const uint8_t type = test.wide ? 0x7C : 0x7D;
            Instance* instance = InstantiateBytes(
                store, OneFunction(FuncType({type}, {type}), NoLocals(), {0x20, 0x00, test.opcode, 0x0B}, {},
                                   Section(7, Vec({Export("f", ExternalFunction, 0)}))));
            ASSERT_NE(instance, nullptr);
            core::Array<uint64_t> slots;
            // Both patterns have all exponent bits set and the top fraction bit clear, which marks
            // a signalling NaN. The expected value only adds that bit: 0x7FA00001 + 0x00400000 =
            // 0x7FE00001 for f32, so the low payload bit must survive.
            const uint64_t signalling = test.wide ? 0x7FF4000000000001ull : 0x7FA00001ull;
            const uint64_t quiet = test.wide ? 0x7FFC000000000001ull : 0x7FE00001ull;
            // The NaN travels as an integer. Passing it through a C++ float could quiet it before
            // the executor sees it, and the test would prove nothing.
            slots.PushBack(signalling);
            ASSERT_EQ(store.GetExecutor().Invoke(*Exported(instance, "f"), slots), TrapNone);
            EXPECT_EQ(slots[0], quiet) << "opcode " << int(test.opcode);
        }
    }

    // A host function that calls back into WebAssembly gets frames above its caller's: the
    // caller's pending operand (x + 1000) and its nested frame survive the re-entrant call of a
    // function with many locals, which zeroes them.
    TEST(WasmExecutor, HostCallsEnterAboveTheirCallers)
    {
        // Type 0 is (i32) -> (i32), used by the import, the nested function and f; type 1 is () ->
        // (i32), used by g.
        const Bytes types = Section(1, Vec({FuncType({0x7F}, {0x7F}), FuncType({}, {0x7F})}));
        const Bytes imports = Section(2, Vec({Cat({Name("env"), Name("h"), Bytes{0x00}, U(0)})}));
        // The import takes function index 0, so these three are 1 (calls the host), 2 (f) and 3
        // (g); the exports and call instructions use those numbers.
        const Bytes functions = Section(3, Vec({U(0), U(0), U(1)}));
        const Bytes exports = Section(7, Vec({Export("f", ExternalFunction, 2), Export("g", ExternalFunction, 3)}));
        // Function 1 passes its argument to the host. Function 2 computes x + 1000 (0xE8 0x07 is
        // 1000 in LEB128), leaves it on the operand stack and adds the result of function 1.
        // Function 3 declares 40 i64 locals and returns 7, so frames placed too low would wipe the
        // waiting sum.
        const Bytes code = Section(
            10, Vec({Body(NoLocals(), {0x20, 0x00, 0x10, 0x00, 0x0B}),
                     Body(NoLocals(), {0x20, 0x00, 0x41, 0xE8, 0x07, 0x6A, 0x20, 0x00, 0x10, 0x01, 0x6A, 0x0B}),
                     Body(Cat({U(1), U(40), Bytes{0x7E}}), {0x41, 0x07, 0x0B})}));
        const Bytes bytes = Cat({Header(), types, imports, functions, exports, code});
        const CompileResult compiled = CompileBytes(bytes);
        ASSERT_TRUE(compiled.module) << compiled.error;

        Store store;
        // The host function has to exist before the instance that imports it, yet it calls an
        // export of that instance. It captures this variable by reference, and the pointer is
        // filled in after instantiation, before f runs.
        FunctionInstance* g = nullptr;
        int nested = 0;
        FunctionInstance* host = store.NewHostFunction(compiled.module, 0, [&](uint64_t* slots) {
            // Starts empty because g has no parameters; the result is read from slot 0 after the
            // call.
            core::Array<uint64_t> inner;
            const int code = store.GetExecutor().Invoke(*g, inner);
            ++nested;
            // Slot 0 holds the argument on entry and the result on return. The cast keeps the sum
            // a 32-bit value with the upper half of the slot zero.
            slots[0] = static_cast<uint32_t>(slots[0] + inner[0]);
            return code;
        });
        core::Array<ExternalValue> values;
        values.PushBack(ExternalValue{ExternalFunction, host});
        core::String error;
        ErrorKind kind;
        Instance* instance = store.Instantiate(compiled.module, values, error, kind);
        ASSERT_NE(instance, nullptr);
        g = Exported(instance, "g");
        core::Array<uint64_t> slots;
        slots.PushBack(5);
        ASSERT_EQ(store.GetExecutor().Invoke(*Exported(instance, "f"), slots), TrapNone);
        EXPECT_EQ(nested, 1);
        // f(5) holds 1005 while the host computes 5 + 7 = 12, and the final add gives 1017.
        EXPECT_EQ(slots[0], 1005u + 5u + 7u);
    }

    // A type of its own, thrown by the interrupt hook, so that EXPECT_THROW accepts no other
    // exception in its place.
    struct Deadline
    {
    };

    // An endless loop costs a tick per backward branch; the hook at the end of the shared
    // countdown stops it, and the executor is whole afterwards.
    TEST(WasmExecutor, InterruptCountdownStopsEndlessLoops)
    {
        Store store;
        const Bytes types = Section(1, Vec({FuncType({}, {}), FuncType({}, {0x7F})}));
        const Bytes functions = Section(3, Vec({U(0), U(1)}));
        const Bytes exports = Section(7, Vec({Export("spin", ExternalFunction, 0), Export("one", ExternalFunction, 1)}));
        // The first body is a loop whose only instruction is br 0, a branch back to its own start;
        // the second returns 1.
        const Bytes code = Section(10, Vec({Body(NoLocals(), {0x03, 0x40, 0x0C, 0x00, 0x0B, 0x0B}),
                                            Body(NoLocals(), {0x41, 0x01, 0x0B})}));
        Instance* instance = InstantiateBytes(store, Cat({Header(), types, functions, exports, code}));
        ASSERT_NE(instance, nullptr);
        // The executor gets the address of this counter, so it must stay alive while code runs
        // with it.
        int32_t countdown = Executor::InterruptTicks;
        int checks = 0;
        Executor& executor = store.GetExecutor();
        executor.SetInterruptCountdown(&countdown);
        // The first two calls return normally and the loop goes on with a new countdown; the third
        // throws through Invoke. This shows both that the hook can let code continue and that it
        // can end it.
        executor.SetInterruptHook([&checks] {
            if (++checks == 3)
                throw Deadline();
        });
        core::Array<uint64_t> slots;
        EXPECT_THROW(executor.Invoke(*Exported(instance, "spin"), slots), Deadline);
        EXPECT_EQ(checks, 3);
        // The counter is full again although the last hook call threw, so restoring it does not
        // depend on the hook returning.
        EXPECT_EQ(countdown, Executor::InterruptTicks);
        executor.SetInterruptHook(nullptr);
        ASSERT_EQ(executor.Invoke(*Exported(instance, "one"), slots), TrapNone);
        EXPECT_EQ(slots[0], 1u);
    }

    // Endless recursion ends with the call-stack trap, not a native overflow.
    TEST(WasmExecutor, RecursionExhaustsTheCallStack)
    {
        Store store;
        // The body is call 0, and with no imports function 0 is the function itself.
        Instance* instance = InstantiateBytes(
            store, OneFunction(FuncType({}, {}), NoLocals(), {0x10, 0x00, 0x0B}, {},
                               Section(7, Vec({Export("f", ExternalFunction, 0)}))));
        ASSERT_NE(instance, nullptr);
        core::Array<uint64_t> slots;
        EXPECT_EQ(store.GetExecutor().Invoke(*Exported(instance, "f"), slots), TrapCallStackExhausted);
        EXPECT_STREQ(TrapMessage(TrapCallStackExhausted), "call stack exhausted");
        // A number without a message gives an empty string and not null, which EXPECT_STREQ would
        // tell apart.
        EXPECT_STREQ(TrapMessage(17), "");
    }

    // Instantiation refuses what does not fit, with the kind and text of each failure.
    TEST(WasmExecutor, InstantiationFailures)
    {
        const Bytes oneFunction = Section(3, Vec({U(0)}));
        const Bytes noop = Section(10, Vec({Body(NoLocals(), {0x0B})}));
        const Bytes types = Section(1, Vec({FuncType({}, {})}));
        // These modules all compile and fail only when instantiated. The table size 0x81 0xAD 0xE2
        // 0x04 decodes as 1 + 45 * 128 + 98 * 16384 + 4 * 2097152 = 10000001. The elements would
        // end at 8 + 3 = 11, past 10, and the data byte at 65536 + 1, past the 65536 bytes of one
        // page.
        const struct
        {
            Bytes module;
            ErrorKind kind;
            const char* message;
        } cases[] = {
            // A table of 10,000,001 elements.
            {Cat({Header(), Section(4, Vec({Bytes{0x70, 0x00, 0x81, 0xAD, 0xE2, 0x04}}))}), ErrorKind::RangeError,
             "WebAssembly.Instance(): the table is too large"},
            // Three elements at offset 8 of a table of 10.
            {Cat({Header(), types, oneFunction, Section(4, Vec({Bytes{0x70, 0x00, 0x0A}})),
                  Section(9, Vec({Cat({U(0), Bytes{0x41, 0x08, 0x0B}, Vec({U(0), U(0), U(0)})})})), noop}),
             ErrorKind::RuntimeError, "table index is out of bounds"},
            // A data segment of one byte at the end of a page.
            {Cat({Header(), Section(5, Vec({Bytes{0x00, 0x01}})),
                  Section(11, Vec({Cat({U(0), Bytes{0x41, 0x80, 0x80, 0x04, 0x0B}, U(1), Bytes{0x61}})}))}),
             ErrorKind::RuntimeError, "memory access out of bounds"},
        };
        for (const auto& test : cases)
        {
            const CompileResult compiled = CompileBytes(test.module);
            ASSERT_TRUE(compiled.module) << compiled.error;
            Store store;
            core::String error;
            // Preset to a kind that no case expects, so a failure that forgets to set it is
            // noticed.
            ErrorKind kind = ErrorKind::CompileError;
            EXPECT_EQ(store.Instantiate(compiled.module, {}, error, kind), nullptr);
            EXPECT_EQ(kind, test.kind);
            EXPECT_EQ(std::string(error.Data(), error.Length()), test.message);
        }
        // Zero bytes at the very end of the memory fit.
        const CompileResult fits = CompileBytes(Cat({Header(), Section(5, Vec({Bytes{0x00, 0x01}})),
                                                     Section(11, Vec({Cat({U(0), Bytes{0x41, 0x80, 0x80, 0x04, 0x0B}, U(0)})}))}));
        ASSERT_TRUE(fits.module);
        Store store;
        core::String error;
        ErrorKind kind;
        // Offset 65536 plus length 0 equals the memory size, so the bound applies to the end of
        // the segment: an offset equal to the size is not refused by itself.
        EXPECT_NE(store.Instantiate(fits.module, {}, error, kind), nullptr);
    }
}

namespace
{
    // Growth that passes a limit gives -1 as the unsigned 32-bit 0xFFFFFFFF and leaves the size:
    // a memory of maximum 2 pages and a table of maximum 3 elements.
    TEST(WasmExecutor, GrowthBeyondLimitsIsRefused)
    {
        Store store;
        // All four functions share the type (i32) -> (i32), so the loop below can call each with
        // one argument; the two size functions ignore it.
        const Bytes types = Section(1, Vec({FuncType({0x7F}, {0x7F})}));
        const Bytes functions = Section(3, Vec({U(0), U(0), U(0), U(0)}));
        // The bytes are funcref, a flag saying that a maximum follows, minimum 1 and maximum 3.
        // The memory below uses the same flag with 1 and 2.
        const Bytes table = Section(4, Vec({Bytes{0x70, 0x01, 0x01, 0x03}}));
        const Bytes memory = Section(5, Vec({Bytes{0x01, 0x01, 0x02}}));
        const Bytes exports = Section(7, Vec({Export("memory.grow", ExternalFunction, 0), Export("memory.size", ExternalFunction, 1),
                                              Export("table.grow", ExternalFunction, 2), Export("table.size", ExternalFunction, 3)}));
        // table.grow takes the fill value below the count, hence ref.null func before local.get 0.
        const Bytes code = Section(10, Vec({Body(NoLocals(), {0x20, 0x00, 0x40, 0x00, 0x0B}),
                                            Body(NoLocals(), {0x3F, 0x00, 0x0B}),
                                            Body(NoLocals(), {0xD0, 0x70, 0x20, 0x00, 0xFC, 0x0F, 0x00, 0x0B}),
                                            Body(NoLocals(), {0xFC, 0x10, 0x00, 0x0B})}));
        Instance* instance = InstantiateBytes(store, Cat({Header(), types, functions, table, memory, exports, code}));
        ASSERT_NE(instance, nullptr);
        // The steps run on one instance and their order matters, since each sees the sizes left by
        // those before. Memory: 1 + 2 passes 2 and is refused, 1 + 1 fits and answers the old size
        // 1, and growing by 0 at the maximum still answers 2. Table: 1 + 3 passes 3, then 1 + 2
        // just fits.
        const struct
        {
            const char* function;
            uint64_t argument;
            uint64_t result;
        } steps[] = {
            {"memory.grow", 2, 0xFFFFFFFFu}, {"memory.size", 0, 1}, {"memory.grow", 1, 1}, {"memory.size", 0, 2},
            {"memory.grow", 0, 2},           {"table.grow", 3, 0xFFFFFFFFu}, {"table.size", 0, 1},
            {"table.grow", 2, 1},            {"table.size", 0, 3},
        };
        for (const auto& step : steps)
        {
            core::Array<uint64_t> slots;
            slots.PushBack(step.argument);
            ASSERT_EQ(store.GetExecutor().Invoke(*Exported(instance, step.function), slots), TrapNone);
            EXPECT_EQ(slots[0], step.result) << step.function << " " << step.argument;
        }
    }

    // An exception that no handler catches leaves the entry as code 16 with the exception and its
    // values; a catch in the same function takes it instead.
    TEST(WasmExecutor, UncaughtExceptionsLeaveTheEntry)
    {
        Store store;
        const Bytes types = Section(1, Vec({FuncType({0x7F}, {}), FuncType({}, {0x7F})}));
        const Bytes functions = Section(3, Vec({U(0), U(1)}));
        // Attribute 0 and type 0: the tag carries the one i32 that type 0 takes as its parameter.
        const Bytes tags = Section(13, Vec({Bytes{0x00, 0x00}}));
        const Bytes exports = Section(7, Vec({Export("throw", ExternalFunction, 0), Export("catch", ExternalFunction, 1)}));
        // catch: block (result i32) try_table (catch 0 0) i32.const 42 call 0 end unreachable end
        const Bytes code = Section(10, Vec({Body(NoLocals(), {0x20, 0x00, 0x08, 0x00, 0x0B}),
                                            Body(NoLocals(), {0x02, 0x7F, 0x1F, 0x40, 0x01, 0x00, 0x00, 0x00, 0x41, 0x2A,
                                                              0x10, 0x00, 0x0B, 0x00, 0x0B, 0x0B})}));
        Instance* instance = InstantiateBytes(store, Cat({Header(), types, functions, tags, exports, code}));
        ASSERT_NE(instance, nullptr);
        Executor& executor = store.GetExecutor();
        core::Array<uint64_t> slots;
        slots.PushBack(7);
        ASSERT_EQ(executor.Invoke(*Exported(instance, "throw"), slots), TrapException);
        ExceptionInstance* exception = executor.TakePendingException();
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->tag, instance->tags[0]);
        ASSERT_EQ(exception->values.Count(), 1u);
        EXPECT_EQ(exception->values[0], 7u);
        // Taking the exception also clears it from the executor, so a second take finds nothing.
        EXPECT_EQ(executor.TakePendingException(), nullptr);
        core::Array<uint64_t> caught;
        ASSERT_EQ(executor.Invoke(*Exported(instance, "catch"), caught), TrapNone);
        EXPECT_EQ(caught[0], 42u);
    }

    // memory.atomic.wait needs a shared memory; on one, a differing value answers "not-equal".
    TEST(WasmExecutor, AtomicWaitNeedsASharedMemory)
    {
        // Flag 0x01 is an unshared memory with a maximum and 0x03 a shared one. A shared memory
        // must declare a maximum, so both cases use 1 and 1 and differ only in sharing.
        for (const uint8_t limits : {uint8_t{0x01}, uint8_t{0x03}})
        {
            Store store;
            const Bytes memory = Section(5, Vec({Bytes{limits, 0x01, 0x01}}));
            // i32.const 0, i32.const 1, i64.const -1, memory.atomic.wait32 align 2 offset 0
            Instance* instance = InstantiateBytes(
                store, OneFunction(FuncType({}, {0x7F}), NoLocals(),
                                   {0x41, 0x00, 0x41, 0x01, 0x42, 0x7F, 0xFE, 0x01, 0x02, 0x00, 0x0B}, memory,
                                   Section(7, Vec({Export("wait", ExternalFunction, 0)}))));
            ASSERT_NE(instance, nullptr);
            core::Array<uint64_t> slots;
            // The memory holds 0 while the wait expects 1, so it returns at once. With an equal
            // value the timeout of -1 would wait without end and hang the test.
            const int code = store.GetExecutor().Invoke(*Exported(instance, "wait"), slots);
            // The value differs here too, yet the answer is the trap: the sharing check comes
            // before the comparison.
            if (limits == 0x01)
                EXPECT_EQ(code, TrapExpectedShared);
            else
            {
                ASSERT_EQ(code, TrapNone);
                EXPECT_EQ(slots[0], 1u);
            }
        }
    }
}
}
