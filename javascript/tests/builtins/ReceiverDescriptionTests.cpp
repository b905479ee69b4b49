// Values of the built-in families as engine messages show them: the
// description of a wrong receiver, for each kind with a form of its own.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <string>

namespace javascript
{
    namespace receiver_description_tests
    {
    namespace
    {
        // Ends with the space before the description, so that cutting off exactly this many
        // characters leaves text which starts with the value's own form.
        const char* const WrongReceiver = "Method WeakMap.prototype.get called on incompatible receiver ";

        // The message of WeakMap.prototype.get called on the value.
        std::string Described(testing::ScriptRealm& realm, const std::string& value)
        {
            // The value is pasted in as source text in argument position, so a case such as "{ p:
            // ... }" is parsed as an object literal and not as a block. The completion value of
            // the try statement is the outcome: the message, or 'nothing thrown'.
            const std::string outcome =
                realm.Outcome("try { WeakMap.prototype.get.call(" + value + ", {}); 'nothing thrown' }"
                              " catch (e) { e.message }");
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. An outcome without the prefix is kept whole behind "unexpected: ", so a
            // failed comparison shows what really came back.
            return outcome.rfind(WrongReceiver, 0) == 0 ? outcome.substr(std::string(WrongReceiver).size())
                                                         : "unexpected: " + outcome;
        }
    }

    TEST(ReceiverDescriptions, EachFamilyHasItsForm)
    {
        // Each value is a single expression, and the ones that need several steps keep their
        // variables inside a function, so no case leaves a global behind for the next one in the
        // shared realm.
        const struct
        {
            const char* value;
            const char* text;
        } cases[] = {
            {"new Map([['k', new Set([1, 'a'])], [{}, null]])", "Map(2) { 'k' => Set(2) { 1, 'a' }, {} => null }"},
            {"new Set()", "Set(0) {}"},
            {"/a+b/gi", "/a+b/gi"},
            {"new WeakRef({ a: 1 })", "WeakRef { { a: 1 } }"},
            {"Promise.resolve('x')", "Promise { 'x' }"},
            {"new Promise(function () {})", "Promise { <pending> }"},
            {"(function () { var p = Promise.reject(5); p.catch(function () {}); return p; })()",
             "Promise { <rejected> 5 }"},
            {"new ArrayBuffer(0)", "ArrayBuffer { [Uint8Contents]: <>, byteLength: 0 }"},
            {"new Uint8Array([1, 255, 16]).buffer", "ArrayBuffer { [Uint8Contents]: <01 ff 10>, byteLength: 3 }"},
            {"(function () { var b = new ArrayBuffer(4); b.transfer(); return b; })()",
             "ArrayBuffer { (detached), byteLength: 0 }"},
            {"new SharedArrayBuffer(2)", "ArrayBuffer { [Uint8Contents]: <00 00>, byteLength: 2 }"},
            {"new Int16Array([1, -2])", "Int16Array(2) [ 1, -2 ]"},
            {"new Float64Array(0)", "Float64Array(0) []"},
            {"new BigInt64Array([5n])", "BigInt64Array(1) [ 5n ]"},
            {"new Uint8Array(new ArrayBuffer(8), 2, 3)", "Uint8Array(3) [ 0, 0, 0 ]"},
            {"new DataView(new ArrayBuffer(4), 1, 2)",
             "DataView { byteLength: 2, byteOffset: 1, buffer: ArrayBuffer { [Uint8Contents]: <00 00 00 00>, "
             "byteLength: 4 } }"},
            // Nested as every object is: one level deeper, cut at the third.
            {"{ p: Promise.resolve(new Uint8Array(1)) }", "{ p: Promise { Uint8Array(1) [ 0 ] } }"},
            {"{ p: Promise.resolve([new Uint8Array(1)]) }", "{ p: Promise { [ [Object] ] } }"},
        };
        testing::ScriptRealm realm;
        for (const auto& c : cases)
            EXPECT_EQ(c.text, Described(realm, c.value)) << c.value;
    }

    // Long buffers and arrays show their first 100 bytes or elements.
    TEST(ReceiverDescriptions, LongBuffersAndArraysAreCut)
    {
        testing::ScriptRealm realm;
        // 171 is 0xab, so every byte shown reads "ab", and no other part of the expected text
        // contains these two letters. That is what lets the loop below count bytes by counting
        // "ab".
        const std::string buffer = Described(realm, "new Uint8Array(150).fill(171).buffer");
        EXPECT_EQ(0u, buffer.find("ArrayBuffer { [Uint8Contents]: <ab ab "));
        EXPECT_NE(std::string::npos, buffer.find(" ab ab ... 50 more bytes>, byteLength: 150 }"));
        uint64_t bytes = 0;
        // Steps over both digits of a match before searching again. With 150 bytes, 100 are
        // counted and the message names the other 50.
        for (uint64_t at = buffer.find("ab"); at != std::string::npos; at = buffer.find("ab", at + 2))
            ++bytes;
        EXPECT_EQ(100u, bytes);
        // Two elements over the limit of 100, the smallest count for which the plural "items" is
        // expected.
        const std::string array = Described(realm, "new Uint16Array(102).fill(7)");
        EXPECT_EQ(0u, array.find("Uint16Array(102) [ 7, 7, "));
        EXPECT_NE(std::string::npos, array.find(", 7, ... 2 more items ]"));
    }
    }
}
