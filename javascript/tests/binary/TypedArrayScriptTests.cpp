// Typed arrays as scripts see them: construction and creation, the
// prototype's accessors and element methods, set and sort, the realm's
// set-up and Uint8Array's base64 and hex, run through the runtime's own
// interpreter in a full realm.

#include "javascript/binary/BinarySlots.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace typed_array_script_tests
    {
    namespace
    {
        // show(a): the elements joined by commas, -0 told apart; rab(n, max):
        // a resizable ArrayBuffer.
        const char* const typedArrayTestPrelude =
            "function show(a) { let s = ''; for (let i = 0; i < a.length; i++) { const v = a[i];"
            " s += (i ? ',' : '') + (v === 0 && 1 / v < 0 ? '-0' : '' + v); } return s; }\n"
            "function rab(n, max) { return new ArrayBuffer(n, { maxByteLength: max }); }\n";

        // One row of a test table: a script and the exact text Run must give back for it. Both
        // members point at string literals in the tables, so a row owns nothing.
        struct ScriptCase
        {
            // May hold statements as well as a single expression, because Run wraps it in a block
            // and takes the completion value. In "const a = new Int8Array(1); a[0] = 1; show(a)"
            // the first two statements only prepare, and the string from show(a) is the result.
            const char* source;
            // Compared as text, so a number and a string with the same spelling look alike here. A
            // case that cares about the type has to compare inside its script, as a[0] === 5n
            // does, and then expects "true".
            const char* expected;
        };

        // GoogleTest builds a new fixture for each TEST_F, so each test starts with a new runtime.
        // The rows of one table share that runtime, however, and run from top to bottom. A row
        // that changes a built-in changes it for the rows after it: once a row has replaced
        // Number.prototype.toLocaleString, a later row in the same table can't count on the
        // original. Put rows that need untouched built-ins first, or give them their own test.
        class TypedArrayScriptTest : public ::testing::Test
        {
        public:
            // The completion as text, or "throws " and the error's first
            // stack line ("TypeError: ...").
            std::string Run(const std::string& source)
            {
                // A block keeps each case's declarations to itself.
                const std::string text = std::string(typedArrayTestPrelude) + "{ " + source + " }";
                Completion completion;
                // The prelude is evaluated again with every case. That works because it declares
                // only functions, which a script may declare again at its top level; a let or
                // const there would fail as a redeclaration from the second case on.
                runtime.Evaluate(completion, core::StringView(text.c_str()), core::StringView("t.js"));
                // The same value field serves both outcomes: the result of the script, or whatever
                // it threw. The flag has to be looked at first to know which one it is.
                if (completion.threw)
                {
                    const Value& thrown = completion.value;
                    if (thrown.IsObject())
                    {
                        // The stack property carries the error's name and message in its first
                        // line, which is what the tables compare. An object without a string
                        // there, for instance a plain object thrown by a script, falls through to
                        // the general conversion below.
                        Value stack;
                        static_cast<Object*>(thrown.AsCell())->GetByName(stack, core::StringView("stack"));
                        if (stack.IsString())
                        {
                            const std::string trace = stack.AsString()->ToUtf8().Data();
                            // When the trace has no newline, find returns npos and substr keeps
                            // the whole string, so an error without frames is still reported in
                            // full.
                            return "throws " + trace.substr(0, trace.find('\n'));
                        }
                    }
                    // Reached for thrown primitives too: a script that lets "throw 1" escape gives
                    // "throws 1".
                    return "throws " + std::string(ToString(&runtime, thrown)->ToUtf8().Data());
                }
                // Objects collapse to one word instead of being converted, because conversion
                // could run the script's own toString and hide the completion being tested. A row
                // that returns an array and expects "object" therefore checks only that nothing
                // was thrown; use show or join to compare contents.
                if (completion.value.IsObject())
                    return "object";
                return ToString(&runtime, completion.value)->ToUtf8().Data();
            }

            void Check(const ScriptCase* cases, size_t count)
            {
                // EXPECT_EQ records a mismatch and carries on, so one run reports all failing
                // rows. The script text is added to the message since the loop gives each failure
                // the same source position.
                for (size_t i = 0; i < count; ++i)
                    EXPECT_EQ(Run(cases[i].source), cases[i].expected) << cases[i].source;
            }

            // Takes the table by reference so that the compiler supplies the row count; adding a
            // row needs no second edit. It then forwards to the overload with a pointer and a
            // count.
            template <size_t N>
            void Check(const ScriptCase (&cases)[N])
            {
                Check(cases, N);
            }

            // Lives as long as one test, and carries global and prototype changes from each row to
            // the next.
            Runtime runtime;
        };

        // Two different failures are kept apart here. A length that isn't an index from 0 to 2 **
        // 53 - 1 is refused as invalid, which covers -1 and 2 ** 53. A length that is a proper
        // index but needs too many bytes gets as far as allocation: 2 ** 28 + 1 doubles take 2 **
        // 31 + 8 bytes, and 2 ** 53 - 1 doubles would overflow a 32-bit or careless byte count,
        // yet both must end in the same allocation error.
        TEST_F(TypedArrayScriptTest, ConstructionFromLengthsAndItsErrors)
        {
            // Fractions are cut, so 3.7 gives 3 elements. The last two rows check rounding at the
            // edges. The largest finite half float is 65504, and 65520 lies halfway to the next
            // step, so it rounds to Infinity; 1e-8 is less than half of the smallest subnormal, 2
            // ** -24, and becomes 0. Clamped bytes limit to 0 and 255 and round ties to even, so
            // 1.5 and 2.5 both give 2.
            const ScriptCase cases[] = {
                {"new Int8Array().length + ',' + new Int8Array(undefined).length", "0,0"},
                {"new Int8Array(3.7).length", "3"},
                {"new Int8Array(-1)", "throws RangeError: Invalid typed array length"},
                {"new Int8Array(2 ** 53)", "throws RangeError: Invalid typed array length"},
                {"Int8Array(1)", "throws TypeError: Constructor Int8Array requires 'new'"},
                {"new Float64Array(2 ** 28 + 1)", "throws RangeError: Array buffer allocation failed"},
                {"new Float64Array(2 ** 53 - 1)", "throws RangeError: Array buffer allocation failed"},
                {"new Int16Array(3).byteLength", "6"},
                {"new Float16Array([1.5, 65520, 1e-8]).join()", "1.5,Infinity,0"},
                {"new Uint8ClampedArray([300, -5, 1.5, 2.5]).join()", "255,0,2,2"},
            };
            Check(cases);
        }

        // Elements read and written by Number keys: each kind's conversion,
        // keys outside the bounds or not integers, detached and shrunk
        // buffers, shared buffers and BigInt kinds.
        TEST_F(TypedArrayScriptTest, ElementsByNumberKeys)
        {
            // Integer kinds truncate and then wrap: 200 becomes 200 - 256 = -56, and -129.7
            // becomes -129 and then 127. A key of -0 names element 0, while 2, 1.5, -1 and NaN
            // name no element, and storing to them must not create a property, hence 2 keys. The
            // value is converted before the bounds are looked at, so a valueOf that detaches the
            // buffer turns the store into a no-op. A fixed view over bytes 8 to 24 is lost
            // entirely at 16 bytes, though its first element would still fit; a length-tracking
            // view only gets shorter.
            const ScriptCase cases[] = {
                {"const a = new Int8Array(2); a[0] = 200; a[1] = -129.7; show(a)", "-56,127"},
                {"const a = new Uint8Array(2); a[0] = -1; a[1] = 256.9; show(a)", "255,0"},
                {"const a = new Uint8ClampedArray(4); a[0] = 2.5; a[1] = 3.5; a[2] = 300; a[3] = -4; show(a)",
                 "2,4,255,0"},
                {"const a = new Int16Array(1); a[0] = 40000; show(a)", "-25536"},
                {"const a = new Uint16Array(1); a[0] = -1; show(a)", "65535"},
                {"const a = new Int32Array(2); a[0] = 2 ** 31; a[1] = 5; a[1] = NaN; show(a)", "-2147483648,0"},
                {"const a = new Uint32Array(1); a[0] = -1; show(a)", "4294967295"},
                {"const a = new Float32Array(1); a[0] = 0.1; show(a)", "0.10000000149011612"},
                {"const a = new Float64Array(3); a[0] = -0; a[1] = NaN; a[2] = 2 ** 60; show(a)",
                 "-0,NaN,1152921504606847000"},
                {"const a = new Float16Array(2); a[0] = 1.0009765625; a[1] = 65520; show(a)", "1.0009765625,Infinity"},
                {"const a = new Int8Array(2); a[-0] = 5; a[0]", "5"},
                {"const a = new Int8Array(2); a[2] = 1; a[1.5] = 1; a[-1] = 1; a[NaN] = 1;"
                 " '' + a[2] + a[1.5] + a[-1] + a[NaN] + Object.keys(a).length",
                 "undefinedundefinedundefinedundefined2"},
                {"const a = new Float64Array(100); for (let i = 0; i < 100; i++) a[i] = i / 2;"
                 " let s = 0; for (let i = 0; i < 100; i++) s += a[i]; s",
                 "2475"},
                {"const b = new ArrayBuffer(8); const a = new Float64Array(b); a[0] = 1; b.transfer(); a[0] = 2;"
                 " '' + a[0] + ',' + a.length",
                 "undefined,0"},
                {"const b = rab(8, 16); const a = new Int16Array(b); a[3] = 9; a[1] = 4; b.resize(4);"
                 " a[3] = 1; '' + a[3] + ',' + a[1] + ',' + a.length",
                 "undefined,4,2"},
                {"const b = new ArrayBuffer(8); const a = new Float64Array(b);"
                 " a[0] = { valueOf() { b.transfer(); return 1; } }; '' + a.length + ',' + a[0]",
                 "0,undefined"},
                {"const b = rab(32, 64); const a = new Float64Array(b, 8, 2); a[0] = 3; a[1] = 5; const r = a[0] + a[1];"
                 " b.resize(16); r + ',' + a[0] + ',' + a.length",
                 "8,undefined,0"},
                {"const b = rab(32, 64); const a = new Float64Array(b, 8); a[2] = 7; b.resize(24); '' + a[0] + ',' + a[2]",
                 "0,undefined"},
                {"const a = new Float64Array(new SharedArrayBuffer(16)); a[1] = 2.5; a[1]", "2.5"},
                {"const s = new SharedArrayBuffer(8); const a = new Int32Array(s); a[1] = 7; a[1] + new Int32Array(s)[1]",
                 "14"},
                {"const a = new BigInt64Array(1); a[0] = 5n; a[0] === 5n", "true"},
                {"const a = new BigInt64Array(1); a[0] = 1", "throws TypeError: Cannot convert 1 to a BigInt"},
            };
            Check(cases);
        }

        // The checks work on bytes and depend on the element size. Offset 2 isn't a multiple of 4,
        // and a 6-byte buffer can't be split into 4-byte elements when no length is given. With a
        // length, offset plus size must fit: 1 + 4 = 5 exceeds 4 bytes. For a resizable buffer the
        // current size counts and not the maximum, so offset 5 is refused on a buffer of 4 bytes
        // that may grow to 8.
        TEST_F(TypedArrayScriptTest, ConstructionOverBuffers)
        {
            // The stored value 258 is 0x0102 and appears as bytes 2 and 1, so this row expects
            // little-endian storage. In the tracking row the length is worked out anew from the
            // buffer: (8 - 2) / 2 = 3, then (16 - 2) / 2 = 7. At 1 byte the view's start lies past
            // the end, so both its length and its byteOffset read 0. Methods such as fill throw in
            // that state instead of treating the view as empty.
            const ScriptCase cases[] = {
                {"new Int32Array(new ArrayBuffer(8), 2)",
                 "throws RangeError: start offset of Int32Array should be a multiple of 4"},
                {"new Int32Array(new ArrayBuffer(6))", "throws RangeError: byte length of Int32Array should be a multiple of 4"},
                {"new Int8Array(new ArrayBuffer(4), 5)", "throws RangeError: Start offset 5 is outside the bounds of the buffer"},
                {"new Int8Array(new ArrayBuffer(4), 1, 4)", "throws RangeError: Invalid typed array length: 4"},
                {"new Int8Array(new ArrayBuffer(4), -1)", "throws RangeError: Start offset is outside the bounds of the buffer"},
                {"new Int8Array(new ArrayBuffer(4), 0, -1)", "throws RangeError: Invalid typed array length"},
                {"const b = new ArrayBuffer(4); b.transfer(); new Int8Array(b)",
                 "throws TypeError: Cannot perform Construct on a detached ArrayBuffer"},
                {"const b = new ArrayBuffer(8); const a = new Int16Array(b, 2, 2); a[0] = 258;"
                 " show(new Uint8Array(b)) + '/' + a.byteOffset + '/' + a.length",
                 "0,0,2,1,0,0,0,0/2/2"},
                // Length-tracking views follow a resizable buffer.
                {"const b = rab(8, 16); const a = new Int16Array(b, 2); const l0 = a.length; b.resize(16);"
                 " const l1 = a.length; b.resize(1); l0 + ',' + l1 + ',' + a.length + ',' + a.byteOffset",
                 "3,7,0,0"},
                {"const b = rab(8, 16); const a = new Int16Array(b, 4); b.resize(2); a.fill(0)",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.fill on an out of bounds TypedArray"},
                {"const b = rab(4, 8); new Int8Array(b, 5)", "throws RangeError: Start offset 5 is outside the bounds of the buffer"},
                {"const s = new SharedArrayBuffer(4); const a = new Int8Array(s); a[1] = 7; show(new Int8Array(s))", "0,7,0,0"},
            };
            Check(cases);
        }

        // The constructor takes four kinds of object other than buffers: typed arrays, iterables,
        // array-likes and, through new.target, subclasses and proxies. Values are converted one by
        // one to the new kind, so 1.9, -1 and 256 become the bytes 1, 255 and 0. BigInt and Number
        // kinds never mix, which holds even though the Int8Array in the first row contains just a
        // zero. A copy of a view on shared memory gets an ordinary ArrayBuffer of its own.
        TEST_F(TypedArrayScriptTest, ConstructionFromObjects)
        {
            // Several rows record the order of observable steps in a string, so reordering reads
            // inside the constructor fails them even when the elements come out right. "L01" means
            // one read of length and then the elements in order; "get-len" means the prototype was
            // looked up on new.target before the argument's length was read. A BigInt kind wraps
            // modulo 2 ** 64, which turns -1n into 18446744073709551615.
            const ScriptCase cases[] = {
                {"new BigInt64Array(new Int8Array(1))",
                 "throws TypeError: Cannot mix BigInt and other types, use explicit conversions"},
                {"new Float32Array(new Int8Array([-1, 5])).join()", "-1,5"},
                {"new Uint8Array(new Float64Array([1.9, -1, 256])).join()", "1,255,0"},
                {"const s = new Int8Array(new SharedArrayBuffer(2)); s[0] = 3; const c = new Int8Array(s);"
                 " c.buffer instanceof ArrayBuffer && c[0] === 3",
                 "true"},
                // An iterable is read to its end before the buffer is made.
                {"let n = 0; const it = { [Symbol.iterator]() { return { next() { n++; return n > 3 ? { done: true } :"
                 " { value: n, done: false }; } }; } }; new Int8Array(it).join()",
                 "1,2,3"},
                {"new Int8Array(new Set([4, 5])).join()", "4,5"},
                // An array-like's length is read once, before any element.
                {"let log = ''; const o = { get length() { log += 'L'; return 2; }, get 0() { log += '0'; return 1; },"
                 " get 1() { log += '1'; return 2; } }; new Int8Array(o).join() + log",
                 "1,2L01"},
                {"new BigInt64Array([1n, -1n]).join()", "1,-1"},
                {"new BigUint64Array([-1n]).join()", "18446744073709551615"},
                {"new BigInt64Array([1])", "throws TypeError: Cannot convert 1 to a BigInt"},
                // The prototype comes from new.target before the argument is examined.
                {"class A extends Uint8Array {} const a = new A([1, 2]); (a instanceof A) + ',' + a.join()", "true,1,2"},
                {"let seen = ''; const f = new Proxy(function () {}, { get(t, k) { seen += 'get'; return undefined; } });"
                 " Reflect.construct(Int8Array, [{ get length() { seen += '-len'; return 0; } }], f); seen",
                 "get-len"},
            };
            Check(cases);
        }

        // The shared parent constructor can't be used directly, and a subclass of it fails the
        // same way, because its implicit super call ends up there. The static from and of work on
        // whatever constructor they are called on, so the object that constructor returns has to
        // be examined: it must be a typed array, within its bounds and long enough for the values.
        TEST_F(TypedArrayScriptTest, AbstractConstructorFromAndOf)
        {
            // The mapping function gets value and index: 1 + 0 + 10 = 11 and 2 + 1 + 10 = 13. A
            // string is iterated by character, so '12' gives two elements. For species results, 1
            // element where 4 are needed is an error, while 5 where 2 are needed is accepted and
            // the tail stays zero. An offset-0 view on an emptied buffer is in bounds with length
            // 0, but a view at offset 2 on a 1-byte buffer is out of bounds and refused.
            const ScriptCase cases[] = {
                {"const TA = Reflect.getPrototypeOf(Int8Array); new TA()",
                 "throws TypeError: Abstract class TypedArray not directly constructable"},
                {"const TA = Reflect.getPrototypeOf(Int8Array); TA()",
                 "throws TypeError: Abstract class TypedArray not directly constructable"},
                {"const TA = Reflect.getPrototypeOf(Int8Array); class C extends TA {} new C()",
                 "throws TypeError: Abstract class TypedArray not directly constructable"},
                {"Int8Array.from({ length: 2, 0: 1, 1: 2 }, x => x * 2).join()", "2,4"},
                {"Int8Array.from([1, 2], function (x, k) { return x + k + this.d; }, { d: 10 }).join()", "11,13"},
                {"let read = false; Int8Array.from.call({}, { get length() { read = true; return 0; } })",
                 "throws TypeError: {} is not a constructor"},
                {"Int8Array.from([1], 5)", "throws TypeError: 5 is not a function"},
                {"Int8Array.of(1, 2, 3).length", "3"},
                {"Int8Array.of.call(function () { return { a: 1 }; }, 1)", "throws TypeError: { a: 1 } is not a typed array"},
                {"Uint16Array.from('12').join()", "1,2"},
                // Species results: too short, longer, or of the other content type.
                {"const a = new Int8Array(4); a.constructor = { [Symbol.species]: function () { return new Int8Array(1); } };"
                 " a.map(x => x)",
                 "throws TypeError: Derived TypedArray constructor created an array which was too small"},
                {"const a = new Int8Array([1, 2]); a.constructor = { [Symbol.species]: function () { return new Int8Array(5); } };"
                 " show(a.map(x => x + 1))",
                 "2,3,0,0,0"},
                {"const a = new Int8Array(2); a.constructor = { [Symbol.species]: BigInt64Array }; a.slice()",
                 "throws TypeError: Cannot mix BigInt and other types, use explicit conversions"},
                {"const b = rab(4, 8); const a = new Int8Array(b); b.resize(0);"
                 " Int8Array.from.call(function () { return a; }, []).length",
                 "0"},
                {"const b = rab(4, 8); const a = new Int8Array(b, 2); b.resize(1);"
                 " Int8Array.from.call(function () { return a; }, [])",
                 "throws TypeError: Cannot perform Construct on an out of bounds TypedArray"},
            };
            Check(cases);
        }

        // The accessors and the methods treat a lost buffer differently. Accessors report 0 and
        // don't throw, and buffer still returns the same object, whereas methods throw and name
        // themselves in the message. The wording also tells a detached buffer from an
        // out-of-bounds view, so a change that merges the two checks will fail rows here.
        TEST_F(TypedArrayScriptTest, GettersOnDetachedAndOutOfBoundsArrays)
        {
            // The fixed view in the second row needs bytes 4 to 8; at 6 bytes it reports length 0,
            // not the 1 element that still fits. The length getter rejects a receiver that isn't a
            // typed array, but the Symbol.toStringTag getter returns undefined for it, and so also
            // for the prototype itself. On a detached array subarray does fail in the end, with
            // the message about Construct, because the error comes from making the new view.
            const ScriptCase cases[] = {
                {"const a = new Int16Array(new ArrayBuffer(8), 2, 2); a.buffer.transfer();"
                 " a.length + ',' + a.byteLength + ',' + a.byteOffset + ',' + (a.buffer.byteLength)",
                 "0,0,0,0"},
                {"const b = rab(8, 8); const a = new Int16Array(b, 4, 2); b.resize(6);"
                 " a.length + ',' + a.byteLength + ',' + a.byteOffset + ',' + (a.buffer === b)",
                 "0,0,0,true"},
                {"const g = Reflect.getOwnPropertyDescriptor(Reflect.getPrototypeOf(Int8Array.prototype), 'length').get;"
                 " g.call({})",
                 "throws TypeError: Method %TypedArray%.prototype.length called on incompatible receiver {}"},
                {"const t = Reflect.getOwnPropertyDescriptor(Reflect.getPrototypeOf(Int8Array.prototype), Symbol.toStringTag).get;"
                 " t.call(3) + ',' + t.call(new BigUint64Array(0)) + ',' + Reflect.getPrototypeOf(Int8Array.prototype)[Symbol.toStringTag]",
                 "undefined,BigUint64Array,undefined"},
                // Every method but subarray checks the bounds first.
                {"const a = new Int8Array(4); a.buffer.transfer(); a.at(0)",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.at on a detached ArrayBuffer"},
                {"const a = new Int8Array(4); a.buffer.transfer(); a.join()",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.join on a detached ArrayBuffer"},
                {"const a = new Int8Array(4); a.buffer.transfer(); a.subarray(0)",
                 "throws TypeError: Cannot perform Construct on a detached ArrayBuffer"},
                {"const b = rab(4, 8); const a = new Int8Array(b, 2); b.resize(1); a.values()",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.values on an out of bounds TypedArray"},
                {"Int8Array.prototype.every.call([1], x => x)", "throws TypeError: [ 1 ] is not a typed array"},
                {"new Int8Array(1).forEach(1)", "throws TypeError: 1 is not a function"},
            };
            Check(cases);
        }

        // The methods differ in equality and in how they treat elements that have gone. includes
        // finds NaN and takes a missing element for undefined; indexOf and lastIndexOf compare
        // strictly and never match NaN. Neither kind converts between BigInt and Number, so
        // searching for 1 in an array holding 1n gives -1.
        TEST_F(TypedArrayScriptTest, SearchMethods)
        {
            // lastIndexOf depends on whether its second argument was passed, not on its value:
            // left out, the search starts at the last element; an explicit undefined converts to
            // 0, so only element 0 is compared and 2 isn't found. Negative positions count from
            // the end: with 4 elements -2 starts at index 2 and finds the 2 at index 1, and -5
            // falls before the start and gives -1. An empty array answers before fromIndex is
            // converted, so the valueOf that throws is never run.
            const ScriptCase cases[] = {
                {"const a = new Float64Array([NaN]); a.includes(NaN) + ',' + a.indexOf(NaN)", "true,-1"},
                {"const a = new Float64Array([0]); a.includes(-0) + ',' + a.indexOf(-0)", "true,0"},
                {"const a = new Int8Array([1, 2, 1, 2]); a.lastIndexOf(2) + ',' + a.lastIndexOf(2, undefined) + ','"
                 " + a.lastIndexOf(1, undefined) + ',' + a.lastIndexOf(2, -2) + ',' + a.lastIndexOf(2, -5)",
                 "3,-1,0,1,-1"},
                {"const a = new Int8Array([5, 6, 7]); a.indexOf(7, -1) + ',' + a.indexOf(5, 1) + ',' + a.includes(5, Infinity)"
                 " + ',' + a.includes(5, -Infinity) + ',' + a.at(-1) + ',' + a.at(3) + ',' + a.at()",
                 "2,-1,false,true,7,undefined,5"},
                {"new BigInt64Array([10n ** 18n]).includes(10n ** 18n) + ',' + new BigInt64Array([1n]).indexOf(1)", "true,-1"},
                // fromIndex is converted after len is read; a shrink then hides elements.
                {"const b = rab(4, 4); const a = new Int8Array(b); const f = { valueOf() { b.resize(2); return 0; } };"
                 " a.includes(undefined, f) + ',' + a.indexOf(0, { valueOf() { return 0; } }) + ',' + new Int8Array(0).includes(undefined, { valueOf() { throw 1; } })",
                 "true,0,false"},
                {"const a = new Int8Array([1, 2, 3, 4]); a.find(x => x > 1) + ',' + a.findIndex(x => x > 1) + ','"
                 " + a.findLast(x => x < 4) + ',' + a.findLastIndex(x => x < 4) + ',' + a.find(x => x > 9) + ',' + a.findIndex(x => x > 9)",
                 "2,1,3,2,undefined,-1"},
                {"let log = ''; new Int8Array([7, 8]).findLast(function (v, k, o) { log += v + ':' + k + ':' + (o.length) + ':' + this.t + ';'; }, { t: 'T' }); log",
                 "8:1:2:T;7:0:2:T;"},
            };
            Check(cases);
        }

        // These methods read the length once and then loop that many times, whatever the callback
        // does to the buffer. Elements are fetched at each step, so the callback sees the current
        // contents. Stopping early is also checked: every calls its callback twice for [1, 2, 3],
        // as 2 already fails the test.
        TEST_F(TypedArrayScriptTest, CallbackMethodsAndShrinkingBuffers)
        {
            // When the buffer shrinks to 2 bytes during the first call, map still returns 4
            // elements, as its result was sized beforehand. filter keeps all 4 values, and the two
            // undefined ones become 0 when stored as Int8. The reduce row builds its text from
            // left to right: 'x', then 0 and 3, then 2 and 3, then 6 and 3, which gives "x032363".
            // On an empty array reduce returns the initial value without a call, and throws if
            // there is none.
            const ScriptCase cases[] = {
                {"new Int8Array([1, 2]).every(x => x > 0) + ',' + new Int8Array([1, 2]).some(x => x > 1) + ','"
                 " + new Int8Array(0).every(x => false) + ',' + new Int8Array(0).some(x => true)",
                 "true,true,true,false"},
                {"let n = 0; new Int8Array([1, 2, 3]).every(x => (n++, x < 2)); n", "2"},
                // A callback that shrinks the buffer sees undefined for lost elements and the loop goes on.
                {"const b = rab(4, 4); const a = new Int8Array(b); a.set([1, 2, 3, 4]); let seen = '';"
                 " a.forEach((v, k) => { if (k === 0) b.resize(2); seen += v + ';'; }); seen",
                 "1;2;undefined;undefined;"},
                {"const b = rab(4, 4); const a = new Int8Array(b); a.set([1, 2, 3, 4]); const m = a.map((v, k) => { if (k === 0) b.resize(2); return 9; });"
                 " show(m) + '/' + show(a)",
                 "9,9,9,9/1,2"},
                {"const b = rab(4, 4); const a = new Int8Array(b); a.set([1, 2, 3, 4]); const m = a.filter((v, k) => { if (k === 0) b.resize(2); return true; });"
                 " m.length + ':' + show(m)",
                 "4:1,2,0,0"},
                {"new Int8Array([1, 2, 3]).reduce((acc, v, k, o) => acc + v * k + o.length, 'x')", "x032363"},
                {"new Int8Array([1, 2, 3]).reduceRight((acc, v) => acc + '' + v)", "321"},
                {"new Int8Array(0).reduce((a, b) => a)", "throws TypeError: Reduce of empty array with no initial value"},
                {"let called = false; new Int8Array(0).reduce(() => { called = true; }, 7) + ',' + called", "7,false"},
                {"show(new Int8Array([3, 2]).map(x => x * 100))", "44,-56"},
            };
            Check(cases);
        }

        // fill, copyWithin and slice all run script code between reading the length and touching
        // memory, through valueOf or a species constructor. That code may shrink or detach the
        // buffer, so the array has to be validated again and the range cut before bytes are moved;
        // otherwise the move would reach past the end. The rows with resize and transfer inside an
        // argument cover that second check.
        TEST_F(TypedArrayScriptTest, ByteMethods)
        {
            // Relative positions are resolved first: on 5 elements copyWithin(-2, -4, -3) means
            // target 3, start 1, end 2, so one element moves. When the end argument shrinks 8
            // bytes to 6, the planned 4 bytes from index 4 are cut to 2. In the species row the
            // result overlaps its source by one byte, and the expected 1,1,1,1,1 comes from
            // copying upwards a byte at a time; a move that protects the overlap would give
            // 1,1,2,3,4. copyWithin does protect it, as its second row shows.
            const ScriptCase cases[] = {
                {"show(new Int8Array([1, 2, 3, 4, 5]).copyWithin(0, 3))", "4,5,3,4,5"},
                {"show(new Int8Array([1, 2, 3, 4, 5]).copyWithin(1, 0, 3))", "1,1,2,3,5"},
                {"show(new Int16Array([1, 2, 3, 4, 5]).copyWithin(-2, -4, -3))", "1,2,3,2,5"},
                // The end argument shrinks the buffer: the move is cut to the new length.
                {"const b = rab(8, 8); const a = new Uint8Array(b); a.set([1, 2, 3, 4, 5, 6, 7, 8]);"
                 " a.copyWithin(0, 4, { valueOf() { b.resize(6); return 8; } }); show(a)",
                 "5,6,3,4,5,6"},
                {"show(new Float64Array(3).fill(1.5, 1)) + '/' + show(new Int8Array(4).fill(7, -3, -1))", "0,1.5,1.5/0,7,7,0"},
                {"new Float64Array(2).fill(1n)", "throws TypeError: Cannot convert a BigInt value to a number"},
                {"let order = ''; new Int8Array(2).fill({ valueOf() { order += 'v'; return 1; } }, { valueOf() { order += 's'; return 0; } }); order",
                 "vs"},
                {"const b = rab(4, 4); const a = new Int8Array(b); a.fill(3, { valueOf() { b.resize(0); return 0; } })", "object"},
                {"const b = rab(4, 4); const a = new Int8Array(b, 2); a.fill(3, { valueOf() { b.resize(1); return 0; } })",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.fill on an out of bounds TypedArray"},
                {"show(new Int16Array([1, 2, 3]).reverse()) + '/' + show(new Int8Array([1, 2, 3, 4]).reverse())", "3,2,1/4,3,2,1"},
                {"show(new Int8Array([1, 2, 3, 4]).slice(1, -1)) + '/' + show(new Int8Array([1, 2]).slice(5))", "2,3/"},
                {"show(new Float32Array([1.5, -2]).slice()) + '/' + new Float32Array(2).slice().buffer.byteLength", "1.5,-2/8"},
                // Same kind over one buffer: a forward byte copy reads bytes it already wrote.
                {"const b = new ArrayBuffer(8); const a = new Uint8Array(b); a.set([1, 2, 3, 4, 5, 6, 7, 8]);"
                 " a.constructor = { [Symbol.species]: function (n) { return new Uint8Array(b, 1, n); } };"
                 " a.slice(0, 4); show(a)",
                 "1,1,1,1,1,6,7,8"},
                // Different kinds convert element by element.
                {"const a = new Int8Array([-1, 2]); a.constructor = { [Symbol.species]: Float32Array }; show(a.slice())", "-1,2"},
                {"const b = new ArrayBuffer(8); const a = new Int16Array(b); a.set([1, 2, 3, 4]);"
                 " a.constructor = { [Symbol.species]: function (n) { b.transfer(); return new Int16Array(n); } }; a.slice(0, 2)",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.slice on a detached ArrayBuffer"},
                {"const a = new Int8Array(0); a.buffer.transfer(); a.constructor = undefined; show(new Int8Array(4).slice(0, 0))", ""},
            };
            Check(cases);
        }

        // subarray shares the buffer, while toReversed and with return new arrays. Rows near the
        // end of the toLocaleString group replace Number.prototype.toLocaleString and don't put it
        // back, so the row that expects "1,0.5" has to stay ahead of them. Iterators hold no
        // snapshot: they look at the array at each step, and fail if it has been detached in the
        // meantime.
        TEST_F(TypedArrayScriptTest, SubarrayJoinAndCopies)
        {
            // After the resize to 2 bytes, the two tracking subarrays at offset 1 have 1 element,
            // while the one fixed to 2 elements is out of bounds and reports 0. join reads the
            // length before it converts the separator, so a shrink from 3 to 1 leaves two empty
            // places and gives "0..". with converts the value first and checks the index
            // afterwards: 3 is valid for 4 elements but not once valueOf has left 2. In the last
            // row the own length property of 0 is ignored by iteration, which uses the real length
            // of 3.
            const ScriptCase cases[] = {
                {"const a = new Int8Array([1, 2, 3, 4]); const s = a.subarray(1, 3); s[0] = 9;"
                 " show(s) + '/' + show(a) + '/' + s.byteOffset + '/' + (s.buffer === a.buffer)",
                 "9,3/1,9,3,4/1/true"},
                {"show(new Int16Array([1, 2, 3]).subarray(-2)) + '/' + new Int16Array(4).subarray(3, 1).length", "2,3/0"},
                // A length-tracking view gives a length-tracking subarray when end is undefined.
                {"const b = rab(4, 8); const a = new Int8Array(b); const s = a.subarray(1); b.resize(8);"
                 " const u = a.subarray(1, undefined); const t = a.subarray(1, 3); b.resize(2); s.length + ',' + u.length + ',' + t.length",
                 "1,1,0"},
                {"new Int8Array([1, 2]).join() + '|' + new Int8Array([1, 2]).join(undefined) + '|' + new Int8Array([1, 2]).join('--')"
                 " + '|' + new Int8Array(0).join()",
                 "1,2|1,2|1--2|"},
                {"let n = 0; new Int8Array([1, 2, 3]).join({ toString() { n++; return ';'; } }) + n", "1;2;31"},
                {"const b = rab(3, 3); const a = new Int8Array(b); a.join({ toString() { b.resize(1); return '.'; } })", "0.."},
                {"new Float64Array([1, 0.5]).toLocaleString()", "1,0.5"},
                {"const a = new Int8Array(2); Int8Array.prototype.x = 0; let seen = ''; Number.prototype.toLocaleString ="
                 " function (l, o) { seen += l + o; return 'n'; }; a.toLocaleString('en', 'opts') + seen",
                 "n,nenoptsenopts"},
                {"Number.prototype.toLocaleString = 5; new Int8Array(1).toLocaleString()", "throws TypeError: 5 is not a function"},
                {"show(new Int8Array([1, 2, 3]).toReversed())", "3,2,1"},
                {"show(new Int8Array([1, 2, 3]).with(-1, 9)) + '/' + show(new Int8Array([1, 2]).with(0, 300))", "1,2,9/44,2"},
                {"new Int8Array(2).with(2, 1)", "throws RangeError: Invalid typed array index"},
                {"const b = rab(4, 4); const a = new Int8Array(b); a.with(3, { valueOf() { b.resize(2); return 1; } })",
                 "throws RangeError: Invalid typed array index"},
                {"let log = ''; const a = new Int8Array([1, 2]); for (const [k, v] of a.entries()) log += k + '=' + v + ';';"
                 " for (const k of a.keys()) log += k; for (const v of a) log += v; log",
                 "0=1;1=2;0112"},
                // The iterator reads the array's own current length on every step.
                {"const a = new Int8Array(2); const it = a.values(); it.next(); a.buffer.transfer(); it.next()",
                 "throws TypeError: Cannot perform %ArrayIteratorPrototype%.next on a detached or out of bounds TypedArray"},
                {"const b = rab(2, 4); const a = new Int8Array(b); a[1] = 5; const it = a.keys(); it.next(); it.next(); b.resize(3);"
                 " Reflect.defineProperty(a, 'length', { value: 0 }); let s = ''; for (const v of a) s += v; s + ',' + it.next().value",
                 "050,2"},
            };
            Check(cases);
        }

        // set has two paths. A typed array source is copied from memory, where the views may
        // overlap; any other value is treated as an array-like and read property by property,
        // which may run getters. The offset is checked before the source is looked at, so the
        // length getter that throws is never reached with offset -1. Infinity is refused even for
        // an empty source. A number such as 5 becomes an object without a length, so nothing is
        // copied.
        TEST_F(TypedArrayScriptTest, SetFromArraysAndTypedArrays)
        {
            // The two mixed-kind rows guard both directions. With the source at byte 0, writing
            // the first Int16 upwards would overwrite the second Int8 before it is read; with the
            // source at byte 4, working downwards would do the same damage at the other end. For
            // the same kind, copying [1, 2, 3] two places up must give 1,2,1,2,3, where a plain
            // upward loop would end in 1. In the shared row bytes 2 and 3 become the 16-bit values
            // 2 and 3, seen as 2,0,3,0.
            const ScriptCase cases[] = {
                {"const a = new Int8Array(4); a.set([1, 2], 1); show(a)", "0,1,2,0"},
                {"new Int8Array(4).set({ get length() { throw 1; } }, -1)", "throws RangeError: offset is out of bounds"},
                {"new Int8Array(4).set(new Int8Array(0), Infinity)", "throws RangeError: offset is out of bounds"},
                {"let read = false; new Int8Array(2).set({ length: 3, get 0() { read = true; return 1; } }); read",
                 "throws RangeError: offset is out of bounds"},
                {"new Float64Array(1).set(new BigInt64Array(1))",
                 "throws TypeError: Cannot mix BigInt and other types, use explicit conversions"},
                {"new Float64Array(1).set([1n])", "throws TypeError: Cannot convert a BigInt value to a number"},
                {"new Int8Array(1).set(null)", "throws TypeError: Cannot convert null to object"},
                {"const a = new Int8Array(2); a.set(5); show(a)", "0,0"},
                // Overlapping views of one buffer with different kinds read the source as it was.
                {"const b = new ArrayBuffer(8); const src = new Int8Array(b, 0, 4); src.set([1, 2, 3, 4]);"
                 " const dst = new Int16Array(b); dst.set(src); show(dst)",
                 "1,2,3,4"},
                {"const b = new ArrayBuffer(8); const src = new Int8Array(b, 4, 4); src.set([-1, 2, 3, 4]);"
                 " const dst = new Int16Array(b); dst.set(src); show(dst)",
                 "-1,2,3,4"},
                {"const a = new Uint8Array([1, 2, 3, 4, 5]); a.set(a.subarray(0, 3), 2); show(a)", "1,2,1,2,3"},
                {"const s = new SharedArrayBuffer(4); const x = new Uint8Array(s); x.set([1, 2, 3, 4]);"
                 " const y = new Uint16Array(s, 0, 2); y.set(new Uint8Array(s, 1, 2)); show(x)",
                 "2,0,3,0"},
                // A getter that shrinks the target makes later stores no-ops.
                {"const b = rab(4, 4); const a = new Int8Array(b); a.set({ length: 3, 0: 1, get 1() { b.resize(1); return 2; }, 2: 3 }); show(a)",
                 "1"},
                {"const a = new Int8Array(2); a.buffer.transfer(); a.set([])",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.set on a detached ArrayBuffer"},
                {"const s = new Int8Array(2); s.buffer.transfer(); new Int8Array(2).set(s)",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.set on a detached ArrayBuffer"},
                {"Int8Array.prototype.set.call([], [])", "throws TypeError: Method %TypedArray%.prototype.set called on incompatible receiver []"},
            };
            Check(cases);
        }

        // Without a comparator the order is numeric, with -0 before 0 and NaN last. With one, the
        // values are sorted apart from the array and written back at the end: a comparator that
        // throws leaves the array as it was, and one that shrinks the buffer to 2 elements leaves
        // the 2 smallest values, as the rest have nowhere to go. The comparator itself is checked
        // before the receiver, which is why toSorted called on {} with null complains about the
        // comparator.
        TEST_F(TypedArrayScriptTest, SortAndToSorted)
        {
            // The first call of the comparator gets the later element first, so [2, 1] is seen as
            // 1,2; this pins the argument order of the insertion step. A NaN result counts as
            // equal and leaves the order alone. In the stability row the whole part i % 3 is the
            // key and i / 1000 records the original position, staying below 0.1 so that it can't
            // alter the key. In the next row 37 and 70 share no factor, so (i * 37) % 70 yields
            // each value from 0 to 69 once, and element i must end up as i.
            const ScriptCase cases[] = {
                {"show(new Float64Array([3, NaN, -0, 0, -Infinity]).sort())", "-Infinity,-0,0,3,NaN"},
                {"show(new BigInt64Array([3n, -5n, 10n ** 18n, 0n]).sort())", "-5,0,3,1000000000000000000"},
                {"let first = ''; new Int8Array([2, 1]).sort((x, y) => { if (!first) first = x + ',' + y; return x - y; }); first", "1,2"},
                // Stable: equal keys keep their order, also across the runs of 32.
                {"const a = new Float64Array(100); for (let i = 0; i < 100; i++) a[i] = (i % 3) + i / 1000;"
                 " a.sort((x, y) => Math.floor(x) - Math.floor(y)); let ok = true;"
                 " for (let i = 1; i < 100; i++) if (Math.floor(a[i]) === Math.floor(a[i - 1]) && a[i] < a[i - 1]) ok = false; ok",
                 "true"},
                {"show(new Int8Array([3, 1, 2]).sort(() => NaN))", "3,1,2"},
                {"const a = new Int32Array(70); for (let i = 0; i < 70; i++) a[i] = (i * 37) % 70; a.sort(); let ok = true;"
                 " for (let i = 0; i < 70; i++) if (a[i] !== i) ok = false; ok",
                 "true"},
                {"const a = new Int8Array([3, 1, 2]); const t = a.toSorted(); show(t) + '/' + show(a) + '/' + (t !== a)", "1,2,3/3,1,2/true"},
                {"const a = new Int8Array([3, 1, 2]); try { a.sort(() => { throw 1; }); } catch (e) {} show(a)", "3,1,2"},
                {"const b = rab(4, 4); const a = new Int8Array(b); a.set([4, 3, 2, 1]); a.sort((x, y) => { b.resize(2); return x - y; }); show(a)",
                 "1,2"},
                {"new Int8Array(1).sort('a')", "throws TypeError: The comparison function must be either a function or undefined"},
                {"Int8Array.prototype.toSorted.call({}, null)",
                 "throws TypeError: The comparison function must be either a function or undefined"},
                {"Int8Array.prototype.sort.call({})", "throws TypeError: {} is not a typed array"},
                {"new Int8Array(2).sort(() => 1n)", "throws TypeError: Cannot convert a BigInt value to a number"},
                {"const a = new Int8Array(2); a.buffer.transfer(); a.toSorted()",
                 "throws TypeError: Cannot perform %TypedArray%.prototype.toSorted on a detached ArrayBuffer"},
            };
            Check(cases);
        }

        // Checks what the realm's set-up leaves visible to scripts: names, function lengths,
        // property attributes and which object owns what. from, of and the species getter belong
        // to the shared parent constructor and are inherited, so Int8Array has no property from of
        // its own. The base64 and hex functions exist on Uint8Array alone, not on the clamped
        // kind. BYTES_PER_ELEMENT is read-only, and in these non-strict scripts an assignment to
        // it is silently ignored.
        TEST_F(TypedArrayScriptTest, RealmSetUp)
        {
            // The row with the long list of names compares own string keys in the order they were
            // created, so adding, removing or moving a prototype method means updating that list.
            // Symbol keys are skipped by the typeof test. In its last expression + binds before
            // ===, and === before &&, so the name list is compared first and the attributes of
            // toString are looked at only if it matches.
            const ScriptCase cases[] = {
                {"const TA = Reflect.getPrototypeOf(Int8Array); TA.name + ',' + TA.length + ',' + Int8Array.length + ','"
                 " + Int8Array.BYTES_PER_ELEMENT + ',' + Int8Array.prototype.BYTES_PER_ELEMENT + ',' + Float16Array.BYTES_PER_ELEMENT"
                 " + ',' + BigUint64Array.prototype.BYTES_PER_ELEMENT",
                 "TypedArray,0,3,1,1,2,8"},
                {"Int8Array.BYTES_PER_ELEMENT = 4; Int8Array.prototype.BYTES_PER_ELEMENT = 4;"
                 " Int8Array.BYTES_PER_ELEMENT + ',' + Int8Array.prototype.BYTES_PER_ELEMENT",
                 "1,1"},
                {"const P = Reflect.getPrototypeOf(Int8Array.prototype); (P[Symbol.iterator] === P.values) + ',' + (Int8Array.from === Reflect.getPrototypeOf(Int8Array).from)"
                 " + ',' + (Int8Array[Symbol.species] === Int8Array) + ',' + Reflect.has(Int8Array, 'of') + ',' + Reflect.getOwnPropertyDescriptor(Int8Array, 'from')",
                 "true,true,true,true,undefined"},
                {"typeof Uint8Array.fromBase64 + ',' + typeof Uint8ClampedArray.fromBase64 + ',' + typeof Uint8Array.prototype.toHex"
                 " + ',' + typeof Int8Array.prototype.toHex + ',' + Uint8Array.fromHex.length",
                 "function,undefined,function,undefined,1"},
                // toString is Array.prototype's own function, present once that family defines it.
                {"const P = Reflect.getPrototypeOf(Int8Array.prototype); const k = Reflect.ownKeys(P); let s = '';"
                 " for (let i = 0; i < k.length; i++) if (typeof k[i] === 'string') s += k[i] + ' ';"
                 " const a = Reflect.getOwnPropertyDescriptor(Array.prototype, 'toString');"
                 " const t = Reflect.getOwnPropertyDescriptor(P, 'toString');"
                 " s === 'constructor buffer byteLength byteOffset length at copyWithin entries every fill filter find findIndex"
                 " findLast findLastIndex forEach includes indexOf join keys lastIndexOf map reduce reduceRight reverse set slice"
                 " some sort subarray toLocaleString toReversed toSorted with values ' + (a ? 'toString ' : '')"
                 " && (a ? t.value === a.value && t.writable && !t.enumerable : t === undefined)",
                 "true"},
                {"const P = Reflect.getPrototypeOf(Int8Array.prototype); const d = Reflect.getOwnPropertyDescriptor(P, 'length');"
                 " d.get.name + ',' + d.enumerable + ',' + d.configurable + ',' + d.set + ',' + P.copyWithin.length + ',' + P.with.length",
                 "get length,false,true,undefined,2,2"},
                {"const d = Reflect.getOwnPropertyDescriptor(globalThis, 'Float16Array'); d.writable + ',' + d.enumerable + ',' + d.configurable",
                 "true,false,true"},
            };
            Check(cases);
        }

        // Decoding works in chunks of four characters for three bytes, and a chunk is written
        // whole or not at all. That explains the read and written counts: with room for 1 byte,
        // 'SGVsbG8=' reads 0 and writes 0, since its first chunk needs 3; with room for 3 it reads
        // 4 and writes 3. When a later character is invalid the call throws, yet chunks decoded
        // before it stay in the target, so 72,101,108 are there after the failure.
        TEST_F(TypedArrayScriptTest, Base64)
        {
            // 'bG8' carries 18 bits for 2 bytes and leaves 2 spare bits. In '8' (60) they are
            // zero; in '9' (61) they aren't, so strict handling refuses 'bG9=' while loose
            // handling drops them and gives the same bytes. ASCII white space is skipped, but
            // U+00A0 is an error. The size rows come out just above 2 ** 28 characters: 2 * (2 **
            // 27 + 1) for hex and 4 * (2 ** 26 + 1) for base64. Options are read in a fixed order,
            // and a bad alphabet throws before omitPadding is read.
            const ScriptCase cases[] = {
                {"show(Uint8Array.fromBase64('SGVsbG8'))", "72,101,108,108,111"},
                {"Uint8Array.fromBase64('SGVsbG8', { lastChunkHandling: 'strict' })", "throws SyntaxError: The string is not valid base64"},
                {"const a = new Uint8Array(10); const r = a.setFromBase64('SGVsbG8', { lastChunkHandling: 'stop-before-partial' });"
                 " r.read + ',' + r.written + '/' + show(a.subarray(0, 4))",
                 "4,3/72,101,108,0"},
                {"show(Uint8Array.fromBase64('SGVsbG8=', { lastChunkHandling: 'strict' }))", "72,101,108,108,111"},
                {"Uint8Array.fromBase64('SGVsbG9=', { lastChunkHandling: 'strict' })", "throws SyntaxError: The string is not valid base64"},
                {"show(Uint8Array.fromBase64('SGVsbG9='))", "72,101,108,108,111"},
                {"show(Uint8Array.fromBase64(' S\\nG\\tV\\fs\\rb G 8 = '))", "72,101,108,108,111"},
                {"Uint8Array.fromBase64('SGVs\\u00a0bG8=')", "throws SyntaxError: The string is not valid base64"},
                {"Uint8Array.fromBase64('A=')", "throws SyntaxError: The string is not valid base64"},
                {"Uint8Array.fromBase64('=')", "throws SyntaxError: The string is not valid base64"},
                {"Uint8Array.fromBase64('AA=')", "throws SyntaxError: The string is not valid base64"},
                {"Uint8Array.fromBase64('AA=', { lastChunkHandling: 'strict' })", "throws SyntaxError: The string is not valid base64"},
                {"const a = new Uint8Array(4); const r = a.setFromBase64('SGVsAA=', { lastChunkHandling: 'stop-before-partial' });"
                 " r.read + ',' + r.written",
                 "4,3"},
                {"show(Uint8Array.fromBase64('AA=='))", "0"},
                {"Uint8Array.fromBase64('AA==A')", "throws SyntaxError: The string is not valid base64"},
                {"show(Uint8Array.fromBase64('-_8', { alphabet: 'base64url' }))", "251,255"},
                {"Uint8Array.fromBase64('+/8', { alphabet: 'base64url' })", "throws SyntaxError: The string is not valid base64"},
                {"new Uint8Array([251, 255]).toBase64({ alphabet: 'base64url', omitPadding: true }) + ',' + new Uint8Array([251, 255]).toBase64()"
                 " + ',' + new Uint8Array(0).toBase64()",
                 "-_8,+/8=,"},
                {"const a = new Uint8Array(1); const r = a.setFromBase64('SGVsbG8='); r.read + ',' + r.written + ',' + a[0]", "0,0,0"},
                {"const a = new Uint8Array(3); const r = a.setFromBase64('SGVsbG8='); r.read + ',' + r.written + ',' + show(a)", "4,3,72,101,108"},
                {"const r = new Uint8Array(8).setFromBase64(''); Reflect.ownKeys(r).length + ',' + r.read + ',' + r.written", "2,0,0"},
                {"const a = new Uint8Array(8); try { a.setFromBase64('SGVsbG8*'); } catch (e) { } show(a.subarray(0, 4))", "72,101,108,0"},
                {"Uint8ClampedArray.prototype.toBase64 = Uint8Array.prototype.toBase64; new Uint8ClampedArray(1).toBase64()",
                 "throws TypeError: Method Uint8Array.prototype.toBase64 called on incompatible receiver "
                 "Uint8ClampedArray(1) [ 0 ]"},
                {"const a = new Uint8Array(1); a.buffer.transfer(); a.toBase64()",
                 "throws TypeError: Cannot perform Uint8Array.prototype.toBase64 on a detached ArrayBuffer"},
                {"new Uint8Array(1).toBase64(null)", "throws TypeError: null is not an object"},
                // Text longer than a script string may be is refused before it is made
                // (growable shared memory is committed untouched, so this stays fast).
                {"const n = 2 ** 27 + 1; new Uint8Array(new SharedArrayBuffer(n, { maxByteLength: n })).toHex()",
                 "throws RangeError: Invalid string length"},
                {"const n = 3 * 2 ** 26 + 1; new Uint8Array(new SharedArrayBuffer(n, { maxByteLength: n })).toBase64()",
                 "throws RangeError: Invalid string length"},
                {"Uint8Array.fromBase64(5)", "throws TypeError: 5 is not a string"},
                {"Uint8Array.fromBase64('', { alphabet: 'hex' })", "throws TypeError: The alphabet has to be \"base64\" or \"base64url\""},
                {"Uint8Array.fromBase64('', { lastChunkHandling: 'lax' })",
                 "throws TypeError: lastChunkHandling has to be \"loose\", \"strict\" or \"stop-before-partial\""},
                {"let read = ''; const o = { get alphabet() { read += 'a'; return new Proxy({}, {}); }, get omitPadding() { read += 'o'; return false; } };"
                 " try { new Uint8Array(1).toBase64(o); } catch (e) { } read",
                 "a"},
                {"let read = ''; const o = { get alphabet() { read += 'a'; }, get omitPadding() { read += 'o'; } }; new Uint8Array(1).toBase64(o); read",
                 "ao"},
            };
            Check(cases);
        }

        // Two characters make one byte, so an odd count such as 'abc' is refused. As with base64,
        // pairs decoded before a bad one remain in the target: 'aabbzz' leaves 170 and 187 and
        // then throws. A target that is too small isn't an error; '0102' into 1 byte reads 2
        // characters and writes 1 byte.
        TEST_F(TypedArrayScriptTest, Hex)
        {
            // Upper-case digits are accepted on input, but output is in lower case and keeps
            // leading zeros, so 15 becomes "0f". The detached row passes an empty string to show
            // that the buffer is checked even when there is nothing to write.
            const ScriptCase cases[] = {
                {"Uint8Array.fromHex('abc')", "throws SyntaxError: The string is not valid hexadecimal"},
                {"const a = new Uint8Array(4); try { a.setFromHex('aabbzz'); } catch (e) { } show(a)", "170,187,0,0"},
                {"new Uint8Array(4).setFromHex('aabbzz')", "throws SyntaxError: The string is not valid hexadecimal"},
                {"show(Uint8Array.fromHex('FF')) + ',' + Uint8Array.fromHex('FF').toHex() + ',' + new Uint8Array([0, 15, 16]).toHex()",
                 "255,ff,000f10"},
                {"const a = new Uint8Array(1); const r = a.setFromHex('0102'); r.read + ',' + r.written + ',' + a[0]", "2,1,1"},
                {"Uint8Array.fromHex('0g')", "throws SyntaxError: The string is not valid hexadecimal"},
                {"const a = new Uint8Array(1); a.buffer.transfer(); a.setFromHex('')",
                 "throws TypeError: Cannot perform Uint8Array.prototype.setFromHex on a detached ArrayBuffer"},
            };
            Check(cases);
        }

        // The getters of byteLength, byteOffset and length answer through
        // their fast entries as through a call; buffer has none.
        TEST_F(TypedArrayScriptTest, FastGetterEntries)
        {
            // The getters live on the prototype shared by all typed array kinds, not on
            // Int16Array.prototype, so the own-property lookups below have to start from this
            // object.
            Object* prototype = runtime.CurrentRealm()->Intrinsic(BinarySlot::TypedArrayPrototype);
            Completion made;
            // The numbers are all different so that mixed-up getters can't pass: offset 2, and 3
            // elements of 2 bytes each, which is 6 bytes of the 10.
            runtime.Evaluate(made, core::StringView("new Int16Array(new ArrayBuffer(10), 2, 3)"), core::StringView("t.js"));
            // An assertion and not an expectation, because after a throw made.value would hold the
            // error and the getters below would be run on it.
            ASSERT_FALSE(made.threw);
            const struct
            {
                const char* name;
                double expected;
            } cases[] = {{"byteLength", 6}, {"byteOffset", 2}, {"length", 3}};
            for (const auto& c : cases)
            {
                PropertyDescriptor descriptor;
                ASSERT_TRUE(prototype->GetOwnProperty(runtime.Intern(core::StringView(c.name)).Get(), descriptor));
                NativeFunction* getter = static_cast<Object*>(descriptor.getter.AsCell())->AsNativeFunction();
                // Both pointers are checked with assertions, since the next lines call through
                // them and a null would end the whole test program instead of failing one test.
                ASSERT_NE(getter, nullptr);
                ASSERT_NE(getter->FastCallback(), nullptr) << c.name;
                Value out;
                // The getter takes no arguments, so the argument pointer is null and the count 0.
                // A true return means that the result has been written to out.
                EXPECT_TRUE(getter->FastCallback()(&runtime, made.value, nullptr, 0, out));
                EXPECT_EQ(out.AsNumber(), c.expected) << c.name;
                const Value plain = Value::FromCell(prototype);
                // The prototype is an object but not a typed array. The fast entry reports this by
                // returning false, whereas an ordinary call of the length getter on such a
                // receiver throws a TypeError.
                EXPECT_FALSE(getter->FastCallback()(&runtime, plain, nullptr, 0, out)) << c.name;
            }
            PropertyDescriptor buffer;
            ASSERT_TRUE(prototype->GetOwnProperty(runtime.Intern(core::StringView("buffer")).Get(), buffer));
            EXPECT_EQ(static_cast<Object*>(buffer.getter.AsCell())->AsNativeFunction()->FastCallback(), nullptr);
        }
    }
    }
}
