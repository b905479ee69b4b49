// Error, the native errors and AggregateError as script sees them: their
// stack texts, causes, property order, stackTraceLimit, captureStackTrace,
// isError and Error.prototype.toString.

#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

namespace javascript
{
    namespace error_builtin_tests
    {
    namespace
    {
        // One script and the text its outcome must equal. A script that throws is expected as
        // "throws " and the error's text, so results and failures are compared the same way.
        struct ErrorScriptCase
        {
            const char* source;
            const char* expected;
        };

        class ErrorBuiltinTest : public ::testing::Test
        {
        protected:
            void RunCases(std::initializer_list<ErrorScriptCase> cases)
            {
                // Each case in a realm of its own: some replace built-ins.
                for (const ErrorScriptCase& c : cases)
                {
                    testing::ScriptRealm fresh;
                    EXPECT_EQ(fresh.Outcome(c.source), c.expected) << c.source;
                }
            }
        };

        // The first line of the stack is the kind's name and the message. An empty message still
        // counts as given and leaves "Error: ", whereas toString, tested further down, drops the
        // colon for an empty message.
        TEST_F(ErrorBuiltinTest, ConstructionWritesMessageCauseAndStack)
        {
            // A cause is taken when the options object has the property, whatever its value:
            // {cause: 0} gives 0, while {} and the non-object 5 give no own cause. The message is
            // converted to a string, so 12 reads "12" with its typeof joined on, and an exception
            // from that conversion reaches the caller.
            RunCases({
                {"firstLine(new Error('boom').stack)", "Error: boom"},
                {"firstLine(new Error().stack)", "Error"},
                {"firstLine(new Error('').stack)", "Error: "},
                {"new RangeError(12).message + typeof new RangeError(12).message", "12string"},
                {"Object.hasOwn(new Error(), 'message')", "false"},
                {"Object.getPrototypeOf(Error('x')) === Error.prototype", "true"},
                {"Object.getPrototypeOf(URIError('x')) === URIError.prototype", "true"},
                {"new TypeError('m', {cause: 0}).cause", "0"},
                {"Object.hasOwn(new TypeError('m', {}), 'cause')", "false"},
                {"Object.hasOwn(new TypeError('m', 5), 'cause')", "false"},
                {"join(Reflect.ownKeys(new Error('m', {cause: 1})))", "message,cause,stack"},
                {"Object.keys(new Error('m', {cause: 1})).length", "0"},
                {"var d = Object.getOwnPropertyDescriptor(new Error('m'), 'stack'); d.writable && d.configurable",
                 "true"},
                // A subclass keeps the kind's name in the stack text.
                {"class Mine extends TypeError {} var e = new Mine('x');"
                 "firstLine(e.stack) + ' ' + (e instanceof Mine) + ' ' + (e instanceof TypeError)",
                 "TypeError: x true true"},
                {"new Error({toString() { throw new RangeError('no text'); }})", "throws RangeError: no text"},
            });
        }

        TEST_F(ErrorBuiltinTest, ConstructorsAndPrototypesAreLinked)
        {
            // The joined text packs four facts per constructor: "Error1true0" is the name Error,
            // length 1, a prototype name equal to it, and a prototype message of length 0. The
            // "prototype" check joins two flags with ||, so false proves both are off.
            // Error.prototype itself is no error object, hence "[object Object]".
            RunCases({
                {"var all = [Error, EvalError, RangeError, ReferenceError, SyntaxError, TypeError, URIError], r = [];"
                 "for (var f of all) add(r, f.name + f.length + (f.prototype.name === f.name) + f.prototype.message.length);"
                 "join(r)",
                 "Error1true0,EvalError1true0,RangeError1true0,ReferenceError1true0,SyntaxError1true0,"
                 "TypeError1true0,URIError1true0"},
                {"Object.getPrototypeOf(TypeError) === Error && Object.getPrototypeOf(TypeError.prototype) === "
                 "Error.prototype",
                 "true"},
                {"Object.getPrototypeOf(Error) === Object.getPrototypeOf(Object)", "true"},
                {"join(Reflect.ownKeys(Error))", "length,name,prototype,isError,captureStackTrace,stackTraceLimit"},
                {"join(Reflect.ownKeys(TypeError.prototype))", "constructor,name,message"},
                {"join(Reflect.ownKeys(Error.prototype))", "constructor,name,message,toString"},
                {"var d = Object.getOwnPropertyDescriptor(Error, 'stackTraceLimit'); d.value + ' ' + d.enumerable",
                 "10 true"},
                {"var d = Object.getOwnPropertyDescriptor(Error, 'prototype'); d.writable || d.configurable", "false"},
                {"Object.prototype.toString.call(new Error())", "[object Error]"},
                {"Object.prototype.toString.call(Error.prototype)", "[object Object]"},
            });
        }

        // The iterable comes first and the message second, hence length 2, and the call works
        // without new. The errors land in a real array under the last own key, after the stack.
        TEST_F(ErrorBuiltinTest, AggregateErrorCollectsItsIterable)
        {
            // In the last case 5 is not iterable. Swapping the two steps would leave "TypeError"
            // alone in the log.
            RunCases({
                {"var e = new AggregateError([1, 2], 'all'); join(e.errors) + ' ' + Array.isArray(e.errors) + ' ' + "
                 "e.message",
                 "1,2 true all"},
                {"join(Reflect.ownKeys(AggregateError('x', 'm', {cause: 3})))", "message,cause,stack,errors"},
                {"AggregateError.name + AggregateError.length + (Object.getPrototypeOf(AggregateError) === Error)",
                 "AggregateError2true"},
                {"Object.getPrototypeOf(AggregateError.prototype) === Error.prototype", "true"},
                {"firstLine(new AggregateError([]).stack)", "AggregateError"},
                // The message is converted before the iterable is read.
                {"var log = [];"
                 "try { new AggregateError(5, {toString() { add(log, 'message'); return 'x'; }}); }"
                 "catch (e) { add(log, e.constructor.name); } join(log)",
                 "message,TypeError"},
            });
        }

        TEST_F(ErrorBuiltinTest, StackTraceLimitBoundsTheFrameLines)
        {
            // Three nested calls give the stack at least three frames, enough for a limit of 2 to
            // cut something off.
            const char* frames = "function c() { return lineBreaks(new Error('x').stack); }"
                                 "function b() { return c(); } function a() { return b(); }";
            // The count in an untouched realm, measured rather than written down, so that the rows
            // do not depend on how many frames surround a().
            const std::string full = testing::ScriptRealm().Outcome(std::string(frames) + "a()");
            ASSERT_GE(std::stoi(full), 3) << full;
            // Numbers are cut to whole frames with zero as the floor: 2.9 gives 2, -1 and NaN give
            // 0. The string '2', a deleted property and an accessor leave the count as in an
            // untouched realm; had the getter's 1 been used, a single line would show.
            const struct
            {
                const char* setting;
                std::string lines;
            } cases[] = {
                {"Error.stackTraceLimit = 0;", "0"},
                {"Error.stackTraceLimit = 2.9;", "2"},
                {"Error.stackTraceLimit = -1;", "0"},
                {"Error.stackTraceLimit = NaN;", "0"},
                {"Error.stackTraceLimit = '2';", full},
                {"Error.stackTraceLimit = Infinity;", full},
                {"delete Error.stackTraceLimit;", full},
                {"Object.defineProperty(Error, 'stackTraceLimit', {get() { return 1; }});", full},
            };
            for (const auto& c : cases)
            {
                testing::ScriptRealm fresh;
                // The setting stands first in the script, so it is in force when c() creates the
                // error.
                EXPECT_EQ(fresh.Outcome(std::string(c.setting) + frames + "a()"), c.lines) << c.setting;
            }
        }

        // The header comes from the target by way of Error.prototype.toString as it is at the time
        // of the call: {} reads "Error", an object with name and message reads "N: m", and a
        // toString replaced by 5 makes the capture throw.
        TEST_F(ErrorBuiltinTest, CaptureStackTraceWritesAStackProperty)
        {
            // "Error 0 true" is the header, the number of enumerable keys and the own-property
            // check: the stack is the object's own, yet not enumerable.
            RunCases({
                {"var o = {}; Error.captureStackTrace(o);"
                 "firstLine(o.stack) + ' ' + Object.keys(o).length + ' ' + Object.hasOwn(o, 'stack')",
                 "Error 0 true"},
                {"var o = {name: 'N', message: 'm'}; Error.captureStackTrace(o); firstLine(o.stack)", "N: m"},
                {"Error.captureStackTrace(Object.freeze({}))",
                 "throws TypeError: Cannot define property stack, object is not extensible"},
                {"Error.captureStackTrace(1)",
                 "throws TypeError: Error.captureStackTrace requires that its first argument be an object"},
                {"Error.prototype.toString = 5; Error.captureStackTrace({})", "throws TypeError: 5 is not a function"},
                // Frames up to the given function's activation are left out.
                {"var o = {}; function inner() { Error.captureStackTrace(o, inner); } function outer() { inner(); }"
                 "outer(); !contains(o.stack, 'inner') && contains(o.stack, 'outer')",
                 "true"},
            });
        }

        // A missing name reads as "Error" and a missing message as empty; the ": " needs both
        // parts to be non-empty. isError looks at the object itself, so neither an object that
        // inherits from Error.prototype nor a proxy around a real error passes.
        TEST_F(ErrorBuiltinTest, ToStringAndIsError)
        {
            RunCases({
                {"Error.prototype.toString.call({name: '', message: 'm'})", "m"},
                {"Error.prototype.toString.call({})", "Error"},
                {"Error.prototype.toString.call({name: 'E', message: ''})", "E"},
                {"Error.prototype.toString.call({name: 'E', message: 'm'})", "E: m"},
                {"'' + new SyntaxError('bad')", "SyntaxError: bad"},
                {"Error.prototype.toString.call(1)",
                 "throws TypeError: Error.prototype.toString requires that 'this' be an Object"},
                {"Error.isError(Object.create(Error.prototype))", "false"},
                {"Error.isError(Error.prototype)", "false"},
                {"Error.isError(new Proxy(new Error(), {}))", "false"},
                {"try { null.x; } catch (e) { Error.isError(e); }", "true"},
                {"Error.isError(new AggregateError([]))", "true"},
            });
        }
    }
    }
}
