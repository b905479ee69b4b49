// Atomics through scripts in a full realm: the read-modify-write family,
// compareExchange, load and store on every integer kind over shared and
// unshared buffers, the validation order and its messages, isLockFree and
// pause; and the atomic primitives on raw memory of each width.

#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/AtomicPrimitives.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace javascript
{
    namespace atomics_tests
    {
    namespace
    {
        // Small scripts run in a real runtime and their completion, turned into text, is compared
        // with an expected string; the last test instead drives the raw atomic functions on a byte
        // array. A script test fills a table of source and expected text and passes it to Check,
        // which sends each source through Run. The cases of one test share a runtime, so they must
        // not depend on a clean global scope. The raw test is a chain: most expected values are
        // what the call before left in memory, so its calls can't be reordered.
        struct AtomicsCase
        {
            const char* source;
            const char* expected;
        };

        // GoogleTest builds a new fixture for each TEST_F, so state in the runtime can pass
        // between the cases of one table but not between tests.
        class AtomicsTest : public ::testing::Test
        {
        public:
            // The completion as text, or "throws " and the first stack line.
            std::string Run(const std::string& source)
            {
                // The braces make the source a block, so the const and let names of one case end
                // with it and the next can declare `const a` again in the same runtime. A block
                // still completes with the value of its last expression statement, which is what
                // Run reports.
                const std::string text = "{ " + source + " }";
                Completion completion;
                runtime.Evaluate(completion, core::StringView(text.c_str()), core::StringView("t.js"));
                if (completion.threw)
                {
                    // A script can throw any value. A thrown primitive has no stack to read here,
                    // so the variable stays as constructed and the string test below turns it
                    // away.
                    Value stack;
                    if (completion.value.IsObject())
                        static_cast<Object*>(completion.value.AsCell())->GetByName(stack, core::StringView("stack"));
                    if (!stack.IsString())
                        return "throws a non-error";
                    // The text is copied into a std::string because the converted buffer is a
                    // temporary that ends with this statement.
                    const std::string trace = stack.AsString()->ToUtf8().Data();
                    // Only the first line, with the error's name and message, is kept, so
                    // expectations don't depend on the frames below it. With no newline, find
                    // gives npos and substr takes the whole text.
                    return "throws " + trace.substr(0, trace.find('\n'));
                }
                // Objects get a fixed word, since ToString on an object could run script code and
                // even throw.
                if (completion.value.IsObject())
                    return "object";
                return ToString(&runtime, completion.value)->ToUtf8().Data();
            }

            // Taking the array by reference lets the compiler deduce N, so a table can grow
            // without a count to update.
            template <size_t N>
            void Check(const AtomicsCase (&cases)[N])
            {
                // EXPECT_EQ doesn't stop the loop, so one failing case leaves the rest running,
                // and the streamed source tells which one failed.
                for (const AtomicsCase& c : cases)
                    EXPECT_EQ(Run(c.source), c.expected) << c.source;
            }

            Runtime runtime;
        };

        TEST_F(AtomicsTest, ReadModifyWriteReturnsThePreviousElement)
        {
            // Results wrap to the element type: 130 added to an Int8 zero leaves 130 - 256 = -126,
            // and 1 taken from a Uint16 zero leaves 65535. The Uint8 chain goes 12 & 10 = 8, 8 | 1
            // = 9, 9 ^ 255 = 246, then 7, while each call returns the value before its own change.
            // Store differs: it returns the converted argument, not the element, so 300 comes back
            // as 300 though a[0] is 300 - 256 = 44. Storing -0 returns +0, hence 1 / 0 gives
            // Infinity.
            const AtomicsCase cases[] = {
                {"const a = new Int32Array(new SharedArrayBuffer(8)); a[1] = 5;"
                 " [Atomics.add(a, 1, 3), Atomics.sub(a, 1, 10), Atomics.load(a, 1)].length + ':' + a[1]",
                 "3:-2"},
                {"const a = new Int8Array(2); let s = '' + Atomics.add(a, 0, 130) + ',' + a[0]; s", "0,-126"},
                {"const a = new Uint8Array([0b1100]); '' + Atomics.and(a, 0, 0b1010) + ',' + Atomics.or(a, 0, 1) + ','"
                 " + Atomics.xor(a, 0, 0xff) + ',' + Atomics.exchange(a, 0, 7) + ',' + a[0]",
                 "12,8,9,246,7"},
                {"const a = new Uint16Array(1); '' + Atomics.sub(a, 0, 1) + ',' + a[0]", "0,65535"},
                {"const a = new Uint32Array(1); Atomics.store(a, 0, -1); '' + Atomics.load(a, 0)", "4294967295"},
                {"const a = new BigInt64Array(new SharedArrayBuffer(8)); '' + Atomics.add(a, 0, 2n ** 63n) + ',' + a[0]"
                 " + ',' + Atomics.sub(a, 0, 1n) + ',' + a[0]",
                 "0,-9223372036854775808,-9223372036854775808,9223372036854775807"},
                {"const a = new BigUint64Array(1); Atomics.sub(a, 0, 1n); '' + Atomics.load(a, 0)", "18446744073709551615"},
                {"const a = new Int16Array([5]); '' + Atomics.compareExchange(a, 0, 5, 9) + ',' + a[0] + ','"
                 " + Atomics.compareExchange(a, 0, 5, 1) + ',' + a[0]",
                 "5,9,9,9"},
                // Expected is compared by the element's bits: 65536 + 9 is 9 in an Int16Array.
                {"const a = new Int16Array([9]); '' + Atomics.compareExchange(a, 0, 65545, 2) + ',' + a[0]", "9,2"},
                {"const a = new Int8Array(1); Atomics.store(a, 0, 300) + ',' + a[0]", "300,44"},
                {"const a = new Int32Array(1); '' + Atomics.store(a, 0, 2 ** 32 + 5) + ',' + a[0] + ',' + Atomics.store(a, 0, 1.7)"
                 " + ',' + (1 / Atomics.store(a, 0, -0))",
                 "4294967301,5,1,Infinity"},
                {"const a = new BigInt64Array(1); typeof Atomics.store(a, 0, 5n) + ',' + Atomics.load(a, 0)", "bigint,5"},
                {"const a = new Int32Array(new ArrayBuffer(16), 4); a[2] = 8; '' + Atomics.load(a, 2) + ',' + Atomics.add(a, 2, 1) + ',' + a[2]",
                 "8,8,9"},
            };
            Check(cases);
        }

        TEST_F(AtomicsTest, ValidationOrderAndMessages)
        {
            // The table pins an order: element type, then detached or out of bounds view, then
            // index, then value conversion, then a second look at the buffer, because valueOf can
            // run script that resizes or transfers it. Index 2 of a two-element array is one past
            // the end, while '1' converts to 1 and 0.9 truncates to 0. In the resize(6) case
            // element 1 needs bytes 4 to 7 but only 4 and 5 remain.
            const AtomicsCase cases[] = {
                {"Atomics.add(new Float64Array(1), 0, 1)",
                 "throws TypeError: Float64Array(1) [ 0 ] is not a typed array of integers"},
                {"Atomics.add(new Uint8ClampedArray(1), 0, 1)",
                 "throws TypeError: Uint8ClampedArray(1) [ 0 ] is not a typed array of integers"},
                {"Atomics.load(new Float16Array(1), 0)",
                 "throws TypeError: Float16Array(1) [ 0 ] is not a typed array of integers"},
                {"Atomics.load([1], 0)", "throws TypeError: [ 1 ] is not a typed array"},
                {"const a = new Int32Array(1); a.buffer.transfer(); Atomics.load(a, 0)",
                 "throws TypeError: Cannot perform an atomic operation on a detached ArrayBuffer"},
                {"const b = new ArrayBuffer(8, { maxByteLength: 8 }); const a = new Int32Array(b, 4, 1); b.resize(4); Atomics.load(a, 0)",
                 "throws TypeError: Cannot perform an atomic operation on an out of bounds TypedArray"},
                {"Atomics.load(new Int32Array(2), 2)", "throws RangeError: Invalid atomic access index"},
                {"Atomics.load(new Int32Array(2), -1)", "throws RangeError: Invalid atomic access index"},
                {"'' + Atomics.load(new Int32Array(2), '1') + Atomics.load(new Int32Array(2), 0.9)", "00"},
                // The index is checked before the value is converted.
                {"let converted = false; try { Atomics.store(new Int32Array(1), 5, { valueOf() { converted = true; return 1; } }); }"
                 " catch (e) { } converted",
                 "false"},
                // A value conversion that shrinks the buffer is caught by the revalidation.
                {"const b = new ArrayBuffer(8, { maxByteLength: 8 }); const a = new Int32Array(b);"
                 " Atomics.store(a, 1, { valueOf() { b.resize(4); return 1; } })",
                 "throws RangeError: Invalid atomic access index"},
                {"const b = new ArrayBuffer(8, { maxByteLength: 8 }); const a = new Int32Array(b);"
                 " Atomics.add(a, 0, { valueOf() { b.transfer(); return 1; } })",
                 "throws TypeError: Cannot perform an atomic operation on a detached or out of bounds TypedArray"},
                // The whole element must stay inside the buffer, not only its first byte.
                {"const b = new ArrayBuffer(8, { maxByteLength: 8 }); const a = new Int32Array(b);"
                 " Atomics.exchange(a, 1, { valueOf() { b.resize(6); return 1; } })",
                 "throws RangeError: Invalid atomic access index"},
                {"Atomics.add(new BigInt64Array(1), 0, 1)", "throws TypeError: Cannot convert 1 to a BigInt"},
                {"Atomics.add(new Int32Array(1), 0, 1n)", "throws TypeError: Cannot convert a BigInt value to a number"},
            };
            Check(cases);
        }

        TEST_F(AtomicsTest, NamespaceIsLockFreeAndPause)
        {
            // The key list filters on strings because adding the Symbol.toStringTag key to a
            // string would throw. For isLockFree only sizes 1, 2, 4 and 8 give y; '4' converts to
            // 4 and 2.5 truncates to 2, so both pass. Atomics.pause converts nothing: '1' is
            // refused although it looks like an integer, while negative and very large integers
            // are accepted.
            const AtomicsCase cases[] = {
                {"const d = Reflect.getOwnPropertyDescriptor(Atomics, Symbol.toStringTag); d.value + ',' + d.writable + ',' + d.configurable"
                 " + ',' + (Reflect.getPrototypeOf(Atomics) === Reflect.getPrototypeOf({}))",
                 "Atomics,false,true,true"},
                {"const k = Reflect.ownKeys(Atomics); let s = ''; for (let i = 0; i < k.length; i++) if (typeof k[i] === 'string') s += k[i] + ' '; s",
                 "add and compareExchange exchange isLockFree load notify or pause store sub wait waitAsync xor "},
                {"Atomics.add.length + ',' + Atomics.compareExchange.length + ',' + Atomics.load.length + ',' + Atomics.pause.length"
                 " + ',' + Atomics.isLockFree.length",
                 "3,4,2,0,1"},
                {"let s = ''; for (const n of [1, 2, 3, 4, 8, 16, '4', 2.5]) s += Atomics.isLockFree(n) ? 'y' : 'n'; s", "yynyynyy"},
                {"'' + Atomics.pause() + Atomics.pause(-3) + Atomics.pause(0) + Atomics.pause(1e9)", "undefinedundefinedundefinedundefined"},
                {"Atomics.pause(1.5)", "throws TypeError: Atomics.pause takes an integer or nothing"},
                {"Atomics.pause('1')", "throws TypeError: Atomics.pause takes an integer or nothing"},
                {"Atomics.pause(Infinity)", "throws TypeError: Atomics.pause takes an integer or nothing"},
            };
            Check(cases);
        }

        TEST(AtomicPrimitives, EveryWidthWrapsAndZeroExtends)
        {
            // The alignment suits the widest access, eight bytes, since the same array serves the
            // four widths.
            alignas(8) uint8_t memory[8] = {};
            const uint32_t widths[] = {1, 2, 4, 8};
            for (uint32_t width : widths)
            {
                // Each width starts from zero, as the chain below counts on it and the round
                // before left a 1 behind.
                memset(memory, 0, sizeof memory);
                // The largest value of the width, 255 for one byte. Width 8 is handled apart
                // because shifting a 64-bit value by 64 is undefined.
                const uint64_t all = width == 8 ? UINT64_MAX : (uint64_t(1) << (8 * width)) - 1;
                // 0 - 1 wraps to all ones within the width, and the previous value 0 is returned.
                EXPECT_EQ(AtomicReadModifyWrite(memory, width, AtomicOperation::Subtract, 1), 0u) << width;
                EXPECT_EQ(AtomicLoad(memory, width), all) << width;
                // The old value must come back zero-extended: for one byte it is 255, not a
                // sign-extended 64-bit -1. Memory then wraps to 1.
                EXPECT_EQ(AtomicReadModifyWrite(memory, width, AtomicOperation::Add, 2), all) << width;
                // Memory goes 1 ^ 3 = 2, then 2 | 8 = 10, then 10 & 9 = 8, and each line expects
                // the value from before its own step.
                EXPECT_EQ(AtomicReadModifyWrite(memory, width, AtomicOperation::Xor, 3), 1u) << width;
                EXPECT_EQ(AtomicReadModifyWrite(memory, width, AtomicOperation::Or, 8), 2u) << width;
                EXPECT_EQ(AtomicReadModifyWrite(memory, width, AtomicOperation::And, 9), 10u) << width;
                // Memory holds 8, so comparing with 7 fails and must leave it alone. The next call
                // matches and stores 5. Both return 8, so the exchange after them, expecting 5, is
                // what shows that the second one wrote.
                EXPECT_EQ(AtomicCompareExchange(memory, width, 7, 5), 8u) << width;
                EXPECT_EQ(AtomicCompareExchange(memory, width, 8, 5), 8u) << width;
                // The operand is wider than the element and must be cut to it: for one byte 255 +
                // 2 = 257 becomes 1, and for eight bytes the sum itself wraps to 1.
                EXPECT_EQ(AtomicExchange(memory, width, all + 2), 5u) << width;
                EXPECT_EQ(AtomicLoad(memory, width), 1u) << width;
                // Bytes beyond the width are never touched.
                for (uint32_t i = width; i < 8; ++i)
                    EXPECT_EQ(memory[i], 0) << width;
            }
        }
    }
    }
}
