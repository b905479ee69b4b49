// btoa and atob against tables of encodings, their InvalidCharacterError DOMExceptions and argument
// counts; crypto's random values; reportError.

#include "browser/tests/scripting/support/BindingFixture.h"

#include "browser/scripting/window/WindowGlobal.h"

#include <gtest/gtest.h>

namespace window_base64_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using WindowBase64Test = BindingFixture;

    // The doubled backslashes leave the escapes to the script parser, so the page's own string
    // literals produce the bytes that get encoded.
    TEST_F(WindowBase64Test, BtoaEncodesLatin1)
    {
        struct Case
        {
            // Script source pasted between the parentheses of the call, so strings bring their own
            // quotes; the bare 12 is a number, converted to "12" before encoding.
            const char* input;
            const char* output;
        };
        // '\xff' is eight one bits: the first six give '/', the last two padded with zeros give
        // 110000, 48, which is 'w', and "==" fills the group.
        const Case cases[] = {
            {"''", ""},           {"'f'", "Zg=="},         {"'fo'", "Zm8="},     {"'foo'", "Zm9v"},
            {"'foob'", "Zm9vYg=="}, {"'\\xff'", "/w=="}, {"'\\0\\xfe\\xff'", "AP7/"}, {"12", "MTI="},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Run((std::string("btoa(") + c.input + ")").c_str()), c.output) << c.input;
        // U+0100 is 256, the first code unit past the Latin1 range.
        EXPECT_EQ(Thrown("btoa('\\u0100')"),
                  "InvalidCharacterError: Failed to execute 'btoa' on 'Window': The string to be encoded contains "
                  "characters outside of the Latin1 range.");
        EXPECT_EQ(Thrown("btoa()"), "TypeError: Failed to execute 'btoa' on 'Window': 1 argument required, but only 0 present.");
    }

    TEST_F(WindowBase64Test, AtobDecodesForgivingly)
    {
        struct Case
        {
            const char* input;
            // Decoded character codes joined by commas, so a zero byte or one above 127 compares
            // as plain digits.
            const char* codes;
        };
        // Whitespace is dropped even between padding signs, and padding may be absent. 'Zh' is
        // 011001 100001: the first eight bits make 102 and the four left over are discarded,
        // though not zero.
        const Case cases[] = {
            {"''", ""},          {"'Zg=='", "102"},      {"'Zg'", "102"},       {"' Z\\tg\\n=\\f=\\r'", "102"},
            {"'Zm8='", "102,111"}, {"'Zm9v'", "102,111,111"}, {"'/w=='", "255"}, {"'Zh'", "102"},
            {"'AP7/'", "0,254,255"},
        };
        for (const Case& c : cases)
        {
            const std::string script = std::string("Array.from(atob(") + c.input + "), ch => ch.charCodeAt(0)).join()";
            EXPECT_EQ(Run(script.c_str()), c.codes) << c.input;
        }
        // 'Z' and 'Zm9vY' leave a lone character whose six bits cannot fill a byte. Padding may be
        // left out entirely, but not be partial, excessive or misplaced, and '-' is outside this
        // alphabet.
        const char* invalid[] = {"'Zg='", "'Z'", "'Zg=a'", "'Z==='", "'Zm9v\\u00e9'", "'Zm-v'", "'=Zg='", "'Zm9vY'"};
        for (const char* input : invalid)
            EXPECT_EQ(Thrown((std::string("atob(") + input + ")").c_str()),
                      "InvalidCharacterError: Failed to execute 'atob' on 'Window': The string to be decoded is not "
                      "correctly encoded.")
                << input;
        // 5 is the legacy DOMException code for InvalidCharacterError.
        EXPECT_EQ(Run("try { atob('*'); } catch (e) { [e instanceof DOMException, e.code].join() }"), "true,5");
        EXPECT_EQ(Thrown("atob()"), "TypeError: Failed to execute 'atob' on 'Window': 1 argument required, but only 0 present.");
    }

    TEST_F(WindowBase64Test, RoundTripsEveryByte)
    {
        // 256 bytes are 85 groups of three and one byte over, so the padded ending is covered too.
        EXPECT_EQ(Run("var all = ''; for (var i = 0; i < 256; i++) all += String.fromCharCode(i); atob(btoa(all)) === all"),
                  "true");
    }

    TEST_F(WindowBase64Test, GetRandomValuesFillsIntegerViewsWithinTheEntropyLimit)
    {
        // Exactly the limit is accepted, and the same view comes back. All zeros by chance is too
        // improbable to matter at this size.
        EXPECT_EQ(Run("var a = new Uint8Array(65536); crypto.getRandomValues(a) === a && a.some(x => x !== 0)"), "true");
        EXPECT_EQ(Run("var z = new Uint32Array(0); crypto.getRandomValues(z) === z"), "true");
        EXPECT_EQ(Run("var big = new BigInt64Array(4); crypto.getRandomValues(big) === big"), "true");
        EXPECT_EQ(Thrown("crypto.getRandomValues(new Uint8Array(65537))"),
                  "QuotaExceededError: Failed to execute 'getRandomValues' on 'Crypto': The ArrayBufferView's byte "
                  "length (65537) exceeds the number of bytes of entropy available via this API (65536).");
        // One text serves a float view, a DataView and a plain object alike.
        const char* mismatch = "TypeMismatchError: Failed to execute 'getRandomValues' on 'Crypto': The provided "
                               "ArrayBufferView is of type 'Float', which is not an integer array type.";
        EXPECT_EQ(Thrown("crypto.getRandomValues(new Float32Array(1))"), mismatch);
        EXPECT_EQ(Thrown("crypto.getRandomValues(new DataView(new ArrayBuffer(1)))"), mismatch);
        EXPECT_EQ(Thrown("crypto.getRandomValues({})"), mismatch);
        // A float view over shared memory breaks two rules; the TypeError shows that sharing is
        // checked before the element type.
        EXPECT_EQ(Thrown("crypto.getRandomValues(new Float32Array(new " SHARED_ARRAY_BUFFER "(4)))"),
                  "TypeError: Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView value must "
                  "not be shared.");
        // No argument is passed either, so the receiver is checked before the argument count.
        EXPECT_EQ(Thrown("crypto.getRandomValues.call({})"), "TypeError: Illegal invocation");
        EXPECT_EQ(Thrown("crypto.getRandomValues()"),
                  "TypeError: Failed to execute 'getRandomValues' on 'Crypto': 1 argument required, but only 0 present.");
    }

    TEST_F(WindowBase64Test, RandomUUIDsAreVersion4)
    {
        // The third group starts with 4, the version; the fourth with 8, 9, a or b, the variant
        // bits 10. An unconstrained variant digit would pass one draw in four, hence 50 draws.
        EXPECT_EQ(Run("Array.from({length: 50}, () => crypto.randomUUID())"
                      ".every(u => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u))"),
                  "true");
        EXPECT_EQ(Thrown("crypto.randomUUID.call(window)"), "TypeError: Illegal invocation");
    }

    TEST_F(WindowBase64Test, ReportErrorReportsAndReturns)
    {
        EXPECT_EQ(Run("String(reportError(new TypeError('reported')))"), "undefined");
        // Stops the test here when nothing was reported, since back() on an empty container is
        // undefined.
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), "Uncaught TypeError: reported");
        EXPECT_EQ(Thrown("reportError()"),
                  "TypeError: Failed to execute 'reportError' on 'Window': 1 argument required, but only 0 present.");
        // The argument is present, so only the receiver can cause the refusal.
        EXPECT_EQ(Thrown("reportError.call({}, 1)"), "TypeError: Illegal invocation");
    }
}
}
