/*
 * Checks JSON.parse, JSON.stringify and the native ParseJson, largely by reading a text, writing
 * it back and comparing. The fixture's tests reach the methods through the global JSON object and
 * build values natively, so they can also watch heap counts, stack use and exact units. The tests
 * after them run script sources, each table case in a realm of its own, and compare what the
 * script leaves in log; these change prototypes, lengths and members while a write is under way.
 * The heap tests depend on their order of steps: collect, take the counts, do the work, then
 * compare.
 */
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/tests/builtins/BuiltinsRealm.h"
#include "javascript/tests/builtins/ScriptRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace javascript
{
    namespace json_tests
    {
    namespace
    {
        // Sets up JSON alone. A test that needs Number.prototype's methods or BigInt has to set
        // them up itself before using them.
        class JsonTest : public ::testing::Test, public testing::BuiltinsRealm
        {
        public:
            JsonTest() { runtime.SetUpJSON(); }

            Object* Json() { return static_cast<Object*>(Global("JSON").AsCell()); }
            // Takes units with their count instead of text, so lone surrogates and control units
            // reach the string unchanged.
            Value Str(const std::u16string& units) { return Value(PrimitiveString::New(units.data(), units.size())); }
            Value Parse(const std::u16string& text, const Value& reviver = Value())
            {
                // Both arguments are always passed; an undefined reviver is the same as none, so
                // no reviving takes place.
                return Invoke(Value(), Json(), "parse", {Str(text), reviver});
            }
            Value Stringify(const Value& value, const Value& replacer = Value(), const Value& space = Value())
            {
                return Invoke(Value(), Json(), "stringify", {value, replacer, space});
            }
            // The text of JSON.stringify's result, or "(undefined)".
            std::string Written(const Value& value, const Value& replacer = Value(), const Value& space = Value())
            {
                const Value result = Stringify(value, replacer, space);
                // A JSON text without a gap starts with a brace, a bracket, a quote, a digit, a
                // minus or a letter, so the marker in parentheses cannot be taken for a written
                // value.
                return result.IsUndefined() ? "(undefined)" : BuiltinsRealm::Text(result);
            }
            Value Fn(Native body) { return Value::FromCell(Function(std::move(body)).Get()); }
            Object* AsObject(const Value& value) { return static_cast<Object*>(value.AsCell()); }
        };

        // Covers the error text for a bad unit, with its position counted from zero, and the
        // separate text for input that stops too early.
        TEST_F(JsonTest, MalformedTextNamesTheFirstUnitItCannotAccept)
        {
            struct Case
            {
                std::u16string text;
                const char* error;
            };
            // A value that is complete makes what follows the culprit: in 01 the number ends after
            // 0, so the 1 at position 1 is named. Input that could still have gone on, such as tru
            // or a lone minus, reports the end instead, while trux names the x. The byte order
            // mark and the no-break space are not JSON white space and fail at position 0, shown
            // in the message as UTF-8.
            const Case cases[] = {
                {u"", "Unexpected end of JSON input"},
                {u" \t\r\n", "Unexpected end of JSON input"},
                {u"[1,]", "Unexpected token ']' in JSON at position 3"},
                {u"{\"a\":1,}", "Unexpected token '}' in JSON at position 7"},
                {u"01", "Unexpected token '1' in JSON at position 1"},
                {u"1 x", "Unexpected token 'x' in JSON at position 2"},
                {u"\uFEFF1", "Unexpected token '\xEF\xBB\xBF' in JSON at position 0"},
                {u"\u00A01", "Unexpected token '\xC2\xA0' in JSON at position 0"},
                {u"\"a\tb\"", "Unexpected token '\t' in JSON at position 2"},
                {u"-", "Unexpected end of JSON input"},
                {u"-a", "Unexpected token 'a' in JSON at position 1"},
                {u"1.", "Unexpected end of JSON input"},
                {u"1.e5", "Unexpected token 'e' in JSON at position 2"},
                {u"1e+", "Unexpected end of JSON input"},
                {u"tru", "Unexpected end of JSON input"},
                {u"trux", "Unexpected token 'x' in JSON at position 3"},
                {u"\"\\x\"", "Unexpected token 'x' in JSON at position 2"},
                {u"\"\\u12g4\"", "Unexpected token 'g' in JSON at position 5"},
                {u"\"abc", "Unexpected end of JSON input"},
                {u"{1:2}", "Unexpected token '1' in JSON at position 1"},
                {u"{\"a\" 1}", "Unexpected token '1' in JSON at position 5"},
                {u"[1 2]", "Unexpected token '2' in JSON at position 3"},
                {u"'a'", "Unexpected token ''' in JSON at position 0"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(ErrorOf([&] { Parse(c.text); }), std::string("SyntaxError: ") + c.error)
                    ;
        }

        // Reading and then writing must drop white space and normalise numbers and escapes while
        // keeping the order of the members.
        TEST_F(JsonTest, ParsedValuesWriteBackAsCompactText)
        {
            struct Case
            {
                std::u16string text;
                const char* written;
            };
            // A repeated key keeps its first place but takes its last value, so a:1, b:3, a:2
            // comes back as a:2, b:3. An escaped slash is read and written back plain, and the
            // thirty-digit integer comes back as the nearest double in its shortest form.
            const Case cases[] = {
                {u" [1, 2 ,{\"a\" : [true,false,null]}, \"x\"] ", "[1,2,{\"a\":[true,false,null]},\"x\"]"},
                {u"{\"a\":1,\"b\":3,\"a\":2}", "{\"a\":2,\"b\":3}"},
                {u"{\"\\u0061\\n\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", "{\"a\\n\":\"\\\"\\\\/\\b\\f\\n\\r\\t\"}"},
                {u"[1E+2, 0.5e1, -12.25, 123456789012345678901234567890]", "[100,5,-12.25,1.2345678901234568e+29]"},
                {u"{}", "{}"},
                {u"[[]]", "[[]]"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Written(Parse(c.text)), c.written);
        }

        TEST_F(JsonTest, NumbersStringsAndKeysKeepTheirExactMeaning)
        {
            const Value negativeZero = Parse(u"-0");
            // The sign bit is looked at as well because -0 == 0 is true; the comparison alone
            // would let a lost sign pass.
            EXPECT_TRUE(negativeZero.AsNumber() == 0 && std::signbit(negativeZero.AsNumber()));
            // A number too large for a double is not a syntax error: it becomes Infinity.
            EXPECT_EQ(Parse(u"1e400").AsNumber(), INFINITY);

            // Half of a surrogate pair is kept as one unit rather than replaced or refused.
            const Value lone = Parse(u"\"\\ud800\"");
            ASSERT_EQ(lone.AsString()->Length(), 1u);
            EXPECT_EQ(lone.AsString()->Data()[0], 0xD800);
            // Hexadecimal digits may be written in either case and name the same unit.
            EXPECT_TRUE(Parse(u"\"\\u00E9\"").AsString()->Equals(*Parse(u"\"\\u00e9\"").AsString()));

            // "__proto__" is a plain own member; escaped keys are interned.
            const Value proto = Parse(u"{\"__proto__\":1, \"\\u0062\":2}");
            // The key does not set a prototype: the object keeps the ordinary one and holds 1 as a
            // member.
            EXPECT_EQ(AsObject(proto)->Prototype(), Fixed(FixedIntrinsic::ObjectPrototype));
            EXPECT_EQ(Own(AsObject(proto), "__proto__").value.AsNumber(), 1);
            // The result is a position: b is the second member, so 1. Finding it under the plain
            // key shows that the escaped spelling led to the same interned name.
            EXPECT_EQ(AsObject(proto)->FindProperty(Key("b").Get()), 1);

            const Value array = Parse(u"[1,2,3]");
            EXPECT_EQ(AsObject(array)->Kind(), ObjectKind::Array);
            // The three values lie in the array's own element store, not under index names.
            EXPECT_EQ(static_cast<ArrayObject*>(AsObject(array))->Elements().Count(), 3u);
        }

        // Numbers whose digits and power of ten a double holds exactly are computed directly; the
        // rest (more than 2^53 in the digits, powers beyond 10^22, overflow and the smallest
        // subnormals) go to the full conversion. Each must come out as the correctly rounded double.
        TEST_F(JsonTest, NumbersAtTheEdgesOfTheDirectConversion)
        {
            struct Case
            {
                std::u16string text;
                double value;
            };
            // 9007199254740993 lies halfway between two doubles and goes to the even one,
            // 9007199254740992. At the small end, 2.4703282292062328e-324 is just above half the
            // smallest subnormal and rounds up to 5e-324, while the text one digit lower rounds to
            // 0. Zero digits stay zero whatever the exponent, as in 0e400, and an exponent of
            // eleven digits must give Infinity without wrapping around.
            const Case cases[] = {
                {u"9007199254740991", 9007199254740991.0},
                {u"9007199254740993", 9007199254740992.0},
                {u"-9007199254740993", -9007199254740992.0},
                {u"18446744073709551617", 18446744073709551617.0},
                {u"1e22", 1e22},
                {u"1e23", 1e23},
                {u"1e-22", 1e-22},
                {u"3e-23", 3e-23},
                {u"123456789e-22", 123456789e-22},
                {u"0.1", 0.1},
                {u"0.3", 0.3},
                {u"4.35", 4.35},
                {u"0.000001", 0.000001},
                {u"1.5e-7", 1.5e-7},
                {u"-12345.678e3", -12345678.0},
                {u"123.456e-2", 1.23456},
                {u"0.1e1", 1.0},
                {u"0.30000000000000004441", 0.30000000000000004441},
                {u"1000000000000000000000000", 1e24},
                {u"1.7976931348623157e308", 1.7976931348623157e308},
                {u"1.7976931348623159e308", INFINITY},
                {u"2.2250738585072011e-308", 2.2250738585072011e-308},
                {u"5e-324", 5e-324},
                {u"2.4703282292062328e-324", 5e-324},
                {u"2.4703282292062327e-324", 0.0},
                {u"0e400", 0.0},
                {u"1e99999999999", INFINITY},
            };
            for (const Case& c : cases)
            {
                // The expected value is a C++ literal, so the parser is held to the rounding of
                // the compiler that builds the test.
                const double parsed = Parse(c.text).AsNumber();
                EXPECT_EQ(parsed, c.value) << std::string(c.text.begin(), c.text.end());
                // Separates 0 from -0, which the equality above treats as the same.
                EXPECT_EQ(std::signbit(parsed), std::signbit(c.value)) << std::string(c.text.begin(), c.text.end());
            }
            // Three spellings of negative zero: a fraction, an exponent and both together. The
            // minus has to survive although the digits are all zero.
            for (const char16_t* zero : {u"-0.0", u"-0e5", u"-0.000e-3"})
            {
                const double parsed = Parse(zero).AsNumber();
                // Four units are copied for the message because the shortest of these texts has
                // four; the last one is shown cut to its start.
                EXPECT_TRUE(parsed == 0 && std::signbit(parsed)) << std::string(zero, zero + 4);
            }
        }

        // Members and elements wait on the parser's stacks until their object or array is made, and
        // keys go through a cache in front of the atom table: nesting, repeated keys and keys that
        // share a cache slot must all land where they belong.
        TEST_F(JsonTest, NestedMembersAndCachedKeysLandInTheirOwnObjects)
        {
            struct Case
            {
                std::u16string text;
                const char* written;
            };
            const Case cases[] = {
                {u"{\"a\":{\"b\":{\"c\":1},\"d\":[{\"e\":2},3]},\"f\":4}", "{\"a\":{\"b\":{\"c\":1},\"d\":[{\"e\":2},3]},\"f\":4}"},
                {u"[[1,[2,3]],{\"x\":[4,{}]},[],5]", "[[1,[2,3]],{\"x\":[4,{}]},[],5]"},
                {u"[{\"ax\":1,\"!x\":2},{\"!x\":3,\"ax\":4}]", "[{\"ax\":1,\"!x\":2},{\"!x\":3,\"ax\":4}]"},
                {u"[{\"abx\":1},{\"acx\":2},{\"abx\":3}]", "[{\"abx\":1},{\"acx\":2},{\"abx\":3}]"},
                {u"{\"a\":1,\"\\u0061\":2,\"b\":{\"a\":3,\"a\":[4]}}", "{\"a\":2,\"b\":{\"a\":[4]}}"},
                // Short string values are shared by their units: values alike at their ends and middle
                // stay apart, escaped ones too, and a key's units never stand in for a value's.
                {u"[\"a1b2c\",\"a9b8c\",\"a1b2c\",\"l\\nb\",\"l\\tb\",\"l\\nb\",\"\"]",
                 "[\"a1b2c\",\"a9b8c\",\"a1b2c\",\"l\\nb\",\"l\\tb\",\"l\\nb\",\"\"]"},
                {u"[\"0123456789abcdef\",\"0123456789abcdeg\",\"0123456789abcdefx\",\"0123456789abcdefy\"]",
                 "[\"0123456789abcdef\",\"0123456789abcdeg\",\"0123456789abcdefx\",\"0123456789abcdefy\"]"},
                {u"[{\"k\\u0041\":\"kA\"},{\"kA\":\"k\\u0041\"}]", "[{\"kA\":\"kA\"},{\"kA\":\"kA\"}]"},
            };
            // The expected text is the input without its repeats and needless escapes, so a member
            // that landed in the wrong object shows up at once.
            for (const Case& c : cases)
                EXPECT_EQ(Written(Parse(c.text)), c.written);
            // A failure deep inside leaves nothing behind for the next parse.
            EXPECT_EQ(ErrorOf([&] { Parse(u"{\"a\":[1,{\"b\":[2,}]}"); }),
                      "SyntaxError: Unexpected token '}' in JSON at position 16");
            // The text that failed stopped with two objects and two arrays open and with 1 and 2
            // already read. Had any of that stayed on the stacks, it would turn up in this result
            // or break it.
            EXPECT_EQ(Written(Parse(u"{\"a\":[1]}")), "{\"a\":[1]}");
        }

        // ParseJson is the native way in: it takes a string cell, writes the value through its
        // first argument and involves no reviver.
        TEST_F(JsonTest, ParseJsonReadsOneTextWithoutReviving)
        {
            Value out;
            StringRef text = runtime.NewString(core::StringView(" {\"k\": [1]} "));
            // The spaces around the value are part of what it must accept.
            ParseJson(out, &runtime, text.Get());
            EXPECT_EQ(Written(out), "{\"k\":[1]}");
            text = runtime.NewString(core::StringView("{} {}"));
            // One text holds one value: the second object starts at position 3 and is refused
            // there, although the first was complete.
            EXPECT_EQ(ErrorOf([&] { ParseJson(out, &runtime, text.Get()); }),
                      "SyntaxError: Unexpected token '{' in JSON at position 3");
        }

        // A parse may raise the collection threshold while it runs, but has to put it back when it
        // returns and also when it throws.
        TEST_F(JsonTest, AParseThatPassesTheCollectionThresholdLeavesItAsItWas)
        {
            // More objects than the first threshold: a collection would be due inside the parse.
            std::u16string many = u"[";
            // Each round adds an object and an array, so the parse makes more than 60,000 cells.
            // The first round leaves out the comma.
            for (int i = 0; i < 30000; ++i)
                many += i == 0 ? u"{\"a\":[1]}" : u",{\"a\":[1]}";
            Heap& heap = runtime.GetHeap();
            // Collect first and read the threshold after it, so that the number kept is the one
            // the parse starts from.
            heap.CollectCycles();
            const uint64_t threshold = heap.CollectionThreshold();
            // The closing bracket is added here and not to the shared text, because the failing
            // parse below needs the list still open.
            const Value parsed = Parse(many + u"]");
            EXPECT_EQ(heap.CollectionThreshold(), threshold);
            EXPECT_EQ(Written(parsed), BuiltinsRealm::Text(Str(many + u"]")));

            // A second snapshot, since parsed is still alive and this collection may settle on
            // another threshold than the first one did.
            heap.CollectCycles();
            const uint64_t before = heap.CollectionThreshold();
            // The fault is at the very end, after the cells have been made. The comma stands at
            // position many.size(), so the bracket after it is at one more.
            EXPECT_EQ(ErrorOf([&] { Parse(many + u",]"); }),
                      "SyntaxError: Unexpected token ']' in JSON at position " + std::to_string(many.size() + 1));
            // A parse that failed gives the threshold back too, so allocation collects again.
            EXPECT_EQ(heap.CollectionThreshold(), before);
        }

        // Writing plain data must not add cells to the heap: the count and the threshold have to
        // be the same before and after.
        TEST_F(JsonTest, StringifyMakesNoCellUnlessAReplacerFunctionSeesTheHolder)
        {
            // A parse leaves the heap past its threshold (collections wait while it runs): the
            // next cell made anywhere sets off a collection of everything.
            std::u16string many = u"[";
            // The same shape of text as a parse of many small objects, here with a fraction in
            // each inner array. It has to come out unit for unit as it went in.
            for (int i = 0; i < 30000; ++i)
                many += i == 0 ? u"{\"a\":[1.5]}" : u",{\"a\":[1.5]}";
            many += u"]";
            Heap& heap = runtime.GetHeap();
            // JSON.stringify's function is made on its first read: read it before counting.
            EXPECT_EQ(Written(Value::Number(1)), "1");
            // Clears away what the first stringify left, so that the counts below belong to the
            // parsed value.
            heap.CollectCycles();
            const Value parsed = Parse(many);
            // The condition on which the test rests: with the heap past its threshold, even one
            // extra cell would set off a collection and move the numbers below. If it does not
            // hold, the rest would prove nothing, hence the assertion that stops.
            ASSERT_GE(heap.CellCount(), heap.CollectionThreshold());
            // Taken after the parse and straight before the write, with nothing in between that
            // could make a cell.
            const uint64_t cells = heap.CellCount();
            const uint64_t threshold = heap.CollectionThreshold();
            // Both sides build long strings here. The counts are compared only after this
            // statement, when its temporaries are gone.
            EXPECT_EQ(Written(parsed), BuiltinsRealm::Text(Str(many)));
            EXPECT_EQ(heap.CellCount(), cells);
            EXPECT_EQ(heap.CollectionThreshold(), threshold);

            // A replacer function is first called on an object holding the value as its "" member.
            bool sawHolder = false;
            // The flag is captured by reference and stays set once a call has met the conditions,
            // so later calls cannot undo it.
            const Value replacer = Fn([&](const CallContext& context) {
                if (!sawHolder && context.thisValue->IsObject())
                {
                    const Value held = Read(AsObject(*context.thisValue), "");
                    // Three things must hold in the same call: the key is empty, the holder has a
                    // number under the empty name, and that number is the value being written.
                    sawHolder = Text(context.arguments[0]).empty() && held.IsNumber() && held.AsNumber() == 5;
                }
                return context.arguments[1];
            });
            // The replacer hands its value back unchanged, so the text is the same as without one.
            EXPECT_EQ(Written(Value::Number(5), replacer), "5");
            EXPECT_TRUE(sawHolder);
        }

        // Children are revived before the value that holds them, and the root comes last under the
        // empty key.
        TEST_F(JsonTest, ReviverWalksBottomUpAndDeletesWhatItDrops)
        {
            std::vector<std::string> calls;
            // The return type is spelled out for a body with several returns, so they all have to
            // convert to Value.
            const Value reviver = Fn([&](const CallContext& context) -> Value {
                const std::string key = Text(context.arguments[0]);
                calls.push_back(key);
                // Undefined as an answer removes the member from its holder; it does not store
                // undefined there.
                if (key == "drop")
                    return Value();
                // Numbers are multiplied by ten and everything else is passed on, so arrays and
                // objects come back with their already revived contents: [1,2] has become [10,20]
                // when a is visited.
                if (context.arguments[1].IsNumber())
                    return Value::Number(context.arguments[1].AsNumber() * 10);
                return context.arguments[1];
            });
            const Value result = Parse(u"{\"a\":[1,2],\"drop\":3,\"b\":{\"c\":4}}", reviver);
            // The two elements of a come first, then a itself, then drop, then c inside b, then b,
            // then the root.
            EXPECT_EQ(calls, (std::vector<std::string>{"0", "1", "a", "drop", "c", "b", ""}));
            EXPECT_EQ(Written(result), "{\"a\":[10,20],\"b\":{\"c\":40}}");

            // Undefined for the root makes the whole result undefined.
            EXPECT_TRUE(Parse(u"[1]", Fn([](const CallContext&) { return Value(); })).IsUndefined());
        }

        // The names of an object's members are settled before the first of them is revived, so
        // deleting one does not take away its visit.
        TEST_F(JsonTest, ReviverDeletingLaterMembersStillVisitsThemByName)
        {
            std::vector<std::string> seen;
            const Value reviver = Fn([&](const CallContext& context) -> Value {
                const std::string key = Text(context.arguments[0]);
                seen.push_back(key + "=" + (context.arguments[1].IsUndefined() ? "undefined" : "value"));
                // this is the holder, so the callback for a can remove b before the walk gets
                // there.
                if (key == "a")
                    AsObject(*context.thisValue)->Delete(Key("b").Get());
                return context.arguments[1];
            });
            Parse(u"{\"a\":1,\"b\":2}", reviver);
            // The callback for b still runs, now with undefined, and returns it. The last entry is
            // the root under its empty key.
            EXPECT_EQ(seen, (std::vector<std::string>{"a=value", "b=undefined", "=value"}));
        }

        // An array put in place during the walk is walked by index as it stands. Listing its keys
        // beforehand would mean billions of strings.
        TEST_F(JsonTest, ReviverMakesIndexKeysOnlyAsItVisitsThem)
        {
            // The first member's reviver call puts a huge sparse array in the
            // second; the walk must reach its first index at once.
            std::vector<std::string> keys;
            // Each key is recorded before anything can throw, so the list shows exactly how far
            // the walk came.
            const Value reviver = Fn([&](const CallContext& context) -> Value {
                const std::string key = Text(context.arguments[0]);
                keys.push_back(key);
                if (key == "a")
                {
                    CellRef huge = runtime.NewArray();
                    // 4294967295 is the greatest length an array can have. No element is stored,
                    // so the array itself costs little.
                    static_cast<ArrayObject*>(huge.As<Object>())->SetLength(4294967295u);
                    // The walk has b still ahead, so it finds this array there instead of the
                    // parsed 2.
                    Put(AsObject(*context.thisValue), "b", Value::FromCell(huge.Get()));
                }
                // Throwing at the first index ends the test; otherwise the walk would go through
                // all four billion places.
                if (key == "0")
                    context.runtime->ThrowRangeError(core::StringView("stop"));
                return context.arguments[1];
            });
            EXPECT_EQ(ErrorOf([&] { Parse(u"{\"a\":1,\"b\":2}", reviver); }), "RangeError: stop");
            // a and then 0, with nothing between: the replaced member was entered directly.
            EXPECT_EQ(keys, (std::vector<std::string>{"a", "0"}));
        }

        // The reader, the reviver walk and the writer keep no machine frame per level: on a
        // quarter-megabyte stack, a million levels of arrays or objects read, revive and write
        // back as they came.
        TEST_F(JsonTest, DeepNestingNeedsNoMachineStack)
        {
            // 256 KiB shared among a million levels is about a quarter of a byte each, so a single
            // recursive call per level would run out long before the bottom.
            runtime.SetStackSize(256 * 1024);
            EntryScope entry(&runtime);
            const int depth = 1000000;
            // Built with parentheses on purpose: this is the constructor that repeats a unit, so
            // the text is a million opening brackets followed by as many closing ones.
            std::u16string arrays(depth, u'[');
            arrays += std::u16string(depth, u']');
            std::u16string objects;
            // Each level opens an object with one member a; the innermost value is the number 1,
            // closed by as many braces.
            for (int i = 0; i < depth; ++i)
                objects += u"{\"a\":";
            objects += u"1" + std::u16string(depth, u'}');
            int revived = 0;
            const Value reviver = Fn([&](const CallContext& context) -> Value {
                ++revived;
                return context.arguments[1];
            });
            // Pointers are looped over so that the long texts are not copied and the count below
            // can tell which of the two it has.
            for (const std::u16string* text : {&arrays, &objects})
            {
                revived = 0;
                const Value value = Parse(*text);
                // Stops here if the parse gave no object, since writing and reviving would then
                // have nothing to show.
                ASSERT_TRUE(value.IsObject());
                EXPECT_EQ(Written(value), BuiltinsRealm::Text(Str(*text)));
                // The reviver returns what it is given, so the revived tree has to write the same
                // text as the plain one.
                EXPECT_EQ(Written(Parse(*text, reviver)), Written(value));
                // The reviver is called once per value. The arrays give one call for each array,
                // the outermost included, so depth calls; the objects give the same and one more
                // for the 1 at the bottom.
                EXPECT_EQ(revived, text == &arrays ? depth : depth + 1);
            }
        }

        // A failure deep in a nesting is carried back to the top before it is thrown: whatever read
        // failed (a literal, a string, a number, a key, a separator), the error names the unit at
        // fault, however deep it lies.
        TEST_F(JsonTest, AFailureDeepInANestingNamesItsOwnUnit)
        {
            runtime.SetStackSize(256 * 1024);
            EntryScope entry(&runtime);
            // A thousand brackets fill positions 0 to 999, so what a case appends starts at 1000.
            const std::u16string arrays(1000, u'[');
            std::u16string objects;
            // Each level takes five units, which makes 2500, so a case's own text starts there.
            for (int i = 0; i < 500; ++i)
                objects += u"{\"a\":";
            struct Case
            {
                std::u16string text;
                const char* error;
            };
            // Positions are counted from the start of the whole text. After the brackets, tru] has
            // its t at 1000 and the bad bracket at 1003. After the objects, the 1 is at 2500, the
            // comma at 2501, the key b with its quotes at 2502 to 2504, a space at 2505, and the 2
            // that stands where a colon belongs at 2506. One case goes 200,000 levels deep, to
            // show that the position survives far from the top as well.
            const Case cases[] = {
                {arrays + u"tru]", "SyntaxError: Unexpected token ']' in JSON at position 1003"},
                {arrays + u"nul", "SyntaxError: Unexpected end of JSON input"},
                {arrays + u"\"a\\x\"", "SyntaxError: Unexpected token 'x' in JSON at position 1003"},
                {arrays + u"\"a\u0001\"", "SyntaxError: Unexpected token '\u0001' in JSON at position 1002"},
                {arrays + u"-]", "SyntaxError: Unexpected token ']' in JSON at position 1001"},
                {arrays + u"1.e", "SyntaxError: Unexpected token 'e' in JSON at position 1002"},
                {arrays + u"1 2", "SyntaxError: Unexpected token '2' in JSON at position 1002"},
                {arrays + u"[]]]}", "SyntaxError: Unexpected token '}' in JSON at position 1004"},
                {objects + u"1,\"b\" 2", "SyntaxError: Unexpected token '2' in JSON at position 2506"},
                {objects + u"{1}", "SyntaxError: Unexpected token '1' in JSON at position 2501"},
                {objects + u"{\"\\q\":1}", "SyntaxError: Unexpected token 'q' in JSON at position 2503"},
                {std::u16string(200000, u'[') + u"x]", "SyntaxError: Unexpected token 'x' in JSON at position 200000"},
            };
            // The length of the text serves as the label on a failure, because the texts
            // themselves are far too long to print.
            for (const Case& c : cases)
                EXPECT_EQ(ErrorOf([&] { Parse(c.text); }), c.error) << c.text.size();
            // The refusal leaves nothing behind: a deep text within the limit parses next.
            const Value value = Parse(arrays + std::u16string(1000, u']'));
            EXPECT_TRUE(value.IsObject());
        }

        // Undefined, functions and symbols have no JSON text. What happens to them depends on
        // where they stand: alone they give undefined, in an array null, in an object nothing.
        TEST_F(JsonTest, ValuesWithoutTextVanishOrBecomeNull)
        {
            const Value function = Fn([](const CallContext&) { return Value(); });
            const Value symbol(runtime.SymbolFor(Key("s").Get()));
            for (const Value& value : {Value(), function, symbol})
                EXPECT_TRUE(Stringify(value).IsUndefined());

            CellRef array = runtime.NewArray();
            // An array has to keep its positions, so each of them leaves a null and the 1 stays
            // the fourth element.
            for (const Value& value : {Value(), function, symbol, Value::Number(1)})
                array.As<ArrayObject>()->Push(value);
            EXPECT_EQ(Written(Value::FromCell(array.Get())), "[null,null,null,1]");

            CellRef object = NewObject();
            Put(object.As<Object>(), "a", Value::Number(1));
            // One member without text stands between two that have one and another stands last, so
            // a comma written too early or left over at the end would show.
            Put(object.As<Object>(), "f", function);
            Put(object.As<Object>(), "c", Value::Number(2));
            Put(object.As<Object>(), "u", Value());
            EXPECT_EQ(Written(Value::FromCell(object.Get())), "{\"a\":1,\"c\":2}");
            // The same object with a gap: skipped members must leave no empty line or stray
            // indentation either.
            EXPECT_EQ(Written(Value::FromCell(object.Get()), Value(), Value::Number(2)), "{\n  \"a\": 1,\n  \"c\": 2\n}");
        }

        TEST_F(JsonTest, SpaceGivesTheGap)
        {
            runtime.SetUpNumber();  // the wrapper converts through Number.prototype.valueOf
            const Value nested = Parse(u"{\"a\":[1,{}],\"b\":[]}");
            // A Number object around 2, the kind of value that new Number(2) gives in script. It
            // has to be unwrapped before it can serve as a space.
            CellRef numberTwo(runtime.GetHeap().NewCell<PrimitiveObject>(&runtime, Fixed(FixedIntrinsic::NumberPrototype),
                                                                         Value::Number(2)));
            struct Case
            {
                Value space;
                const char* text;
            };
            // A number is cut to at most ten spaces and a string to its first ten units, so 20
            // gives ten and abcdefghijkl ends at j. Zero, a negative number and a boolean give no
            // gap and the compact form. Empty objects and arrays stay closed on one line even with
            // a gap.
            const Case cases[] = {
                {Value::Number(20), "{\n          \"a\": [\n                    1,\n                    {}\n          ],\n          \"b\": []\n}"},
                {Str(u"abcdefghijkl"), "{\nabcdefghij\"a\": [\nabcdefghijabcdefghij1,\nabcdefghijabcdefghij{}\nabcdefghij],\nabcdefghij\"b\": []\n}"},
                {Value::Number(0), "{\"a\":[1,{}],\"b\":[]}"},
                {Value::Number(-3), "{\"a\":[1,{}],\"b\":[]}"},
                {Value::Boolean(true), "{\"a\":[1,{}],\"b\":[]}"},
                {Value::FromCell(numberTwo.Get()), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}"},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Written(nested, Value(), c.space), c.text);
        }

        // A replacer array is a list of names to keep. Numbers and strings count as names; other
        // primitives are passed over.
        TEST_F(JsonTest, ReplacerArrayListsKeysOnce)
        {
            CellRef list = runtime.NewArray();
            // 1 and the string 1 name the same member, which must be written once. The symbol and
            // the boolean are ignored, so the member called true is not selected, and a name the
            // object lacks adds nothing.
            for (const Value& value : {Value::Number(1), Str(u"1"), Value(runtime.SymbolFor(Key("s").Get())),
                                       Value::Boolean(true), Str(u"missing")})
                list.As<ArrayObject>()->Push(value);
            const Value source = Parse(u"{\"2\":2,\"1\":1,\"true\":3}");
            // Only member 1 is left: 2 and true exist in the source but are not on the list.
            EXPECT_EQ(Written(source, Value::FromCell(list.Get())), "{\"1\":1}");
        }

        // toJSON and the replacer both get the key as their first argument, and toJSON goes first.
        TEST_F(JsonTest, ToJsonAndReplacerFunctionSeeTheKey)
        {
            std::vector<std::string> keys;
            CellRef withToJson = NewObject();
            Put(withToJson.As<Object>(), "toJSON", Fn([&](const CallContext& context) {
                    keys.push_back("toJSON " + Text(context.arguments[0]));
                    return Value::Number(7);
                }));
            CellRef array = runtime.NewArray();
            array.As<ArrayObject>()->Push(Value::FromCell(withToJson.Get()));
            // Records its calls in the same list as toJSON, so that the list shows how the two
            // interleave.
            const Value replacer = Fn([&](const CallContext& context) {
                keys.push_back("replacer " + Text(context.arguments[0]));
                return context.arguments[1];
            });
            // The replacer returns what it is handed, and for the element that is already the 7
            // from toJSON, so 7 is written in place of the object.
            EXPECT_EQ(Written(Value::FromCell(array.Get()), replacer), "[7]");
            // First comes the root under its empty key; the array has no toJSON, so only the
            // replacer is noted. Then element 0 passes through toJSON and after it the replacer.
            EXPECT_EQ(keys, (std::vector<std::string>{"replacer ", "toJSON 0", "replacer 0"}));
        }

        TEST_F(JsonTest, NumbersAndStringsAreWrittenExactly)
        {
            struct Case
            {
                Value value;
                const char* text;
            };
            // The sign of zero is dropped, and NaN and the infinities become null. A lone
            // surrogate is escaped with small hexadecimal letters, while a full pair is written as
            // the character itself. Units below a space are escaped, by a short form such as \b
            // where there is one; 0x7F is not among them and stays as it is.
            const Case cases[] = {
                {Value::Number(-0.0), "0"},
                {Value::Number(1e21), "1e+21"},
                {Value::Number(0.1), "0.1"},
                {Value::Number(-5), "-5"},
                {Value::Number(9007199254740991.0), "9007199254740991"},
                {Value::Number(9007199254740992.0), "9007199254740992"},
                {Value::Number(NAN), "null"},
                {Value::Number(-INFINITY), "null"},
                {Str(u"\xD800"), "\"\\ud800\""},
                {Str(u"a\xDC00"), "\"a\\udc00\""},
                {Str(u"\xD83D\xDE00"), "\"\xF0\x9F\x98\x80\""},
                {Str(u"\x7F\x01\x1F\b\"\\"), "\"\x7F\\u0001\\u001f\\b\\\"\\\\\""},
            };
            for (const Case& c : cases)
                EXPECT_EQ(Written(c.value), c.text);
        }

        // The check is for an object that is still open further up, not for one that was met
        // before.
        TEST_F(JsonTest, CyclesAndBigIntsFailButDiamondsDoNot)
        {
            CellRef shared = NewObject();
            Put(shared.As<Object>(), "x", Value::Number(1));
            CellRef diamond = NewObject();
            Put(diamond.As<Object>(), "a", Value::FromCell(shared.Get()));
            // The same object under two names: it is closed again before b is reached, so it is
            // simply written twice.
            Put(diamond.As<Object>(), "b", Value::FromCell(shared.Get()));
            EXPECT_EQ(Written(Value::FromCell(diamond.Get())), "{\"a\":{\"x\":1},\"b\":{\"x\":1}}");

            // Now there is a way round: from the diamond through a to the shared object and back
            // to the diamond, which is still open.
            Put(shared.As<Object>(), "back", Value::FromCell(diamond.Get()));
            EXPECT_EQ(ErrorOf([&] { Stringify(Value::FromCell(diamond.Get())); }),
                      "TypeError: Converting circular structure to JSON");
            // Replaces the reference with undefined, so the two objects no longer point at each
            // other.
            Put(shared.As<Object>(), "back", Value());

            runtime.SetUpBigInt();
            const Value big = Global("BigInt");
            // Calls BigInt as a function with 5, which is how a native caller gets a BigInt value
            // here.
            const Value bigint = Call(&runtime, big, Value(), std::initializer_list<Value>{Value::Number(5)}.begin(), 1);
            EXPECT_EQ(ErrorOf([&] { Stringify(bigint); }), "TypeError: Do not know how to serialize a BigInt");
            // A toJSON on BigInt.prototype turns it into something else.
            Object* bigintPrototype = GetRealm()->Intrinsic(Realm::BigIntPrototypeSlot);
            // toJSON is looked up on a BigInt too, and before the value is refused, so the 5 it
            // returns is written instead of the error.
            Put(bigintPrototype, "toJSON", Fn([](const CallContext&) { return Value::Number(5); }));
            EXPECT_EQ(Written(bigint), "5");
        }

        // The count is chosen so that the escaped text cannot fit: dividing by six rounds down,
        // and one more unit brings six times the count to at least MaxStringLength + 1, even
        // before the two quotes.
        TEST_F(JsonTest, ResultLongerThanTheLongestStringIsRefusedBeforeItGrows)
        {
            // Each control unit takes six units once escaped.
            const std::u16string controls(MaxStringLength / 6 + 1, u'\x01');
            EXPECT_EQ(ErrorOf([&] { Stringify(Str(controls)); }), "RangeError: Invalid string length");
        }

        TEST_F(JsonTest, TheJsonObjectIsSetUp)
        {
            // The names come in the order in which they were defined, with the symbol last.
            EXPECT_EQ(OwnKeys(Json()), (std::vector<std::string>{"parse", "stringify", "Symbol(Symbol.toStringTag)"}));
            // Writable and configurable but not enumerable, so a loop over the global's members
            // does not meet JSON.
            EXPECT_EQ(Own(Global(), "JSON").AttributeBits(), PropertyAttribute::Writable | PropertyAttribute::Configurable);
            // The length counts the declared parameters: value, replacer and space for stringify,
            // text and reviver for parse.
            EXPECT_EQ(Read(AsObject(Read(Json(), "stringify")), "length").AsNumber(), 3);
            EXPECT_EQ(Read(AsObject(Read(Json(), "parse")), "length").AsNumber(), 2);
        }

        // Numbers are written straight into the result, and open objects are found by a scan when shallow
        // and by a set when deep: each case crosses from one road to the other or sits at its edge.
        TEST(JsonStringifyScripts, NumbersAndOpenObjectsKeepTheirAnswersOnEveryRoad)
        {
            const struct
            {
                // Shown with a failed comparison, since the scripts are hard to tell apart by
                // their source.
                const char* what;
                // Has to leave its answer as a string in log, which Run's result is compared with.
                // A script that expects an error must catch it and put the message there.
                const char* source;
                // For the cycles an entry reads levels:before,after. In each object a getter
                // stands before next and one after it. With 33 levels the first getter has run 33
                // times and the second not once when the open object is met again, hence 33:33,0.
                // A check that came late would have let further getters run and changed the
                // numbers.
                const char* expected;
            } cases[] = {
                {"zeros, NaN, the infinities and number wrappers",
                 "log = JSON.stringify([-0, 0, NaN, Infinity, -Infinity, new Number(-0), new Number(NaN), {n: -0}]);",
                 R"([0,0,null,null,null,0,null,{"n":0}])"},
                {"integers at the edges of the safe range and past them",
                 "var t = Math.pow(2, 53);"
                 "log = JSON.stringify([t - 1, t, t + 2, -(t - 1), -t, -(t + 2), -1, -10000, 4294967296, -2147483649]);",
                 "[9007199254740991,9007199254740992,9007199254740994,-9007199254740991,-9007199254740992,"
                 "-9007199254740994,-1,-10000,4294967296,-2147483649]"},
                {"the longest texts of every form and the change to exponents",
                 "log = JSON.stringify([1e21, 999999999999999900000, -123456789012345680000, 5e-324, -2.2250738585072014e-308,"
                 " -0.0000022250738585072014, 1e-7, 0.000001, -1.7976931348623157e308, 0.1 + 0.2, 1.5e300, -1e-300]);",
                 "[1e+21,999999999999999900000,-123456789012345680000,5e-324,-2.2250738585072014e-308,"
                 "-0.0000022250738585072016,1e-7,0.000001,-1.7976931348623157e+308,0.30000000000000004,1.5e+300,-1e-300]"},
                {"numbers agree with String(n) and read back, as members and elements",
                 "var bad = 'none', x = 1;"
                 "for (var i = 0; i < 2000; i++) {"
                 "  x = (x * 7.31 + 0.123) % 1000003; var n = (i % 2 ? -x : x) * Math.pow(10, i % 40 - 20);"
                 "  if (JSON.stringify({v: [n]}) !== '{\"v\":[' + String(n) + ']}' || JSON.parse(JSON.stringify(n)) !== n) bad = n; }"
                 "log = bad;",
                 "none"},
                {"a cycle at the first level, through an array and through an object",
                 "var o = {}; o.self = o; var a = [1]; a.push(a); var r = [];"
                 "[o, a].forEach(function (v) { try { JSON.stringify(v); r.push('none'); }"
                 " catch (e) { r.push(e instanceof TypeError ? e.message : 'other'); } });"
                 "log = r.join('|');",
                 "Converting circular structure to JSON|Converting circular structure to JSON"},
                {"cycles closing at each depth near the edge and far past it, found at the same step",
                 // Each level reads a getter before its next level and one after: a cycle back to level
                 // `to` is found when level n opens it again, before any later getter runs.
                 "var out = [];"
                 "[[1, 0], [31, 0], [32, 0], [33, 0], [34, 0], [33, 32], [100, 50], [2000, 1999]].forEach(function (c) {"
                 "  var before = 0, after = 0, levels = [];"
                 "  for (var i = 0; i < c[0]; i++) levels.push({get b() { before++; return 1; }, next: null, get a() { after++; return 2; }});"
                 "  for (var i = 0; i + 1 < c[0]; i++) levels[i].next = levels[i + 1];"
                 "  levels[c[0] - 1].next = levels[c[1]];"
                 "  try { JSON.stringify(levels[0]); out.push('none'); }"
                 "  catch (e) { out.push(c[0] + ':' + before + ',' + after + ' ' + (e instanceof TypeError) + ' ' + e.message); } });"
                 "log = out.join('|');",
                 "1:1,0 true Converting circular structure to JSON|31:31,0 true Converting circular structure to JSON|"
                 "32:32,0 true Converting circular structure to JSON|33:33,0 true Converting circular structure to JSON|"
                 "34:34,0 true Converting circular structure to JSON|33:33,0 true Converting circular structure to JSON|"
                 "100:100,0 true Converting circular structure to JSON|2000:2000,0 true Converting circular structure to JSON"},
                {"the same object many times side by side and again after deep levels closed",
                 "var s = {k: [1]}, deep = s;"
                 "for (var i = 0; i < 60; i++) deep = {d: deep, s: s, t: [s, s]};"
                 "var text = JSON.stringify([deep, deep, s]);"
                 "log = text.length + ' ' + (text.split('{\"k\":[1]}').length - 1);",
                 "5551 363"},
                {"proxies on the path: a cycle through one, and one met twice but not nested",
                 "var o = {}, p = new Proxy(o, {}), r = [];"
                 "o.next = p;"
                 "try { JSON.stringify(o); r.push('none'); } catch (e) { r.push(e.message); }"
                 "var chain = {v: 1}; for (var i = 0; i < 40; i++) chain = new Proxy({c: chain}, {});"
                 "var q = new Proxy([chain], {});"
                 "r.push(JSON.stringify({a: q, b: q, c: [p.v, new Proxy({x: -0.5}, {})]}).length);"
                 "var back = {}; var deepProxy = back; for (var j = 0; j < 40; j++) deepProxy = new Proxy({c: deepProxy}, {});"
                 "back.c = deepProxy;"
                 "try { JSON.stringify(deepProxy); r.push('none'); } catch (e) { r.push(e.message); }"
                 "log = r.join('|');",
                 "Converting circular structure to JSON|531|Converting circular structure to JSON"},
                {"open objects past the scan depth leave as their levels close: a shared chain 100,000 deep three times, side "
                 "by side and in branches is no cycle, one closing at its bottom is",
                 "var shared = {v: 1}; for (var i = 0; i < 100000; i++) shared = {d: shared};"
                 "var tree = {l: [shared, {m: shared}], r: {s: [shared]}};"
                 "var text = JSON.stringify(tree);"
                 "var bottom = shared; while (bottom.d) bottom = bottom.d; bottom.back = shared.d.d;"
                 "var r; try { JSON.stringify(tree); r = 'none'; } catch (e) { r = e.message; }"
                 "log = text.length + ' ' + r;",
                 "1800049 Converting circular structure to JSON"},
                {"arrays and objects nested 3,000 deep",
                 "var a = [], o = {};"
                 "for (var i = 0; i < 3000; i++) { a = [a]; o = {x: o}; }"
                 "var t = JSON.stringify([a, o]);"
                 "log = t.length + ' ' + t.slice(0, 4) + ' ' + t.slice(-4);",
                 "24007 [[[[ }}}]"},
            };
            // The lengths can be worked out. The chain of 100,000 levels starts with 7 units and
            // gains 6 a level, which makes 600,007; it occurs three times, and the tree around it
            // adds 28, which gives 1800049. In the side by side case the object k occurs once at
            // the start and three times more per round, 181 after 60 rounds; two of these and one
            // more make 363.
            for (const auto& c : cases)
            {
                // A new realm for each case, so globals such as log, t or r start out fresh and
                // one script's leftovers cannot change the next one's answer.
                testing::ScriptRealm realm;
                EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
            }
        }

        // The answer "no toJSON on this chain" is remembered by shape: every change script can make to a
        // chain between two values (a prototype gaining the key as a method or a getter, a new
        // prototype, a proxy on the chain) must be seen by the next value of that shape. A long
        // array's room is foretold from its first elements: texts that grow slower or faster than
        // their start must still come out whole.
        TEST(JsonStringifyScripts, RememberedAnswersAndForetoldRoomFollowEveryChange)
        {
            // The changes come in the middle of a write. In the first case element 3 answers own
            // and puts a toJSON on Object.prototype, so 0 to 2 are already written as objects and
            // 4 and 5 become P. In the getter case the replacer runs after the toJSON look-up of
            // its own element, so element 3 is still an empty object; only 4 and 5 use the getter,
            // which makes 2 runs.
            const struct
            {
                const char* what;
                // The scripts with long arrays build the expected text a second way, by joining
                // the pieces themselves, and compare the whole of it. The length is reported too,
                // so a failure shows by how much a text was off.
                const char* source;
                // In the last case the getter at index 16 cuts the array from 3016 elements to 20.
                // The length taken at the start still counts, so 2996 nulls follow the 2 and the
                // three 1s. The first 16 strings take 65,538 units each with their quotes; with
                // the opening bracket and 15 commas, the last closing quote falls at position
                // 1048623.
                const char* expected;
            } cases[] = {
                {"Object.prototype gains toJSON from an earlier element's toJSON",
                 "var list = []; for (var i = 0; i < 6; i++) list.push({v: i});"
                 "list[3] = {v: 3, toJSON: function () { Object.prototype.toJSON = function () { return 'P'; }; return 'own'; }};"
                 "log = JSON.stringify(list); delete Object.prototype.toJSON;",
                 R"([{"v":0},{"v":1},{"v":2},"own","P","P"])"},
                {"a prototype gains a toJSON getter from a replacer; the getter runs once a value",
                 "var proto = {}, gets = 0, list = [];"
                 "for (var i = 0; i < 6; i++) list.push(Object.create(proto));"
                 "var text = JSON.stringify(list, function (k, v) {"
                 "  if (k === '3') Object.defineProperty(proto, 'toJSON', {get: function () { gets++; return function () { return 'g'; }; }});"
                 "  return v; });"
                 "log = text + ' ' + gets;",
                 R"([{},{},{},{},"g","g"] 2)"},
                {"a prototype whose table changes in place (after a delete) gains toJSON",
                 "var proto = {a: 1, b: 2}; delete proto.a; var list = [];"
                 "for (var i = 0; i < 5; i++) list.push(Object.create(proto));"
                 "log = JSON.stringify(list, function (k, v) { if (k === '2') proto.toJSON = function () { return 'D'; }; return v; });",
                 R"([{},{},{},"D","D"])"},
                {"a value of the same shape given a new prototype",
                 "var a = {v: 1}, b = {v: 2}, withTo = {toJSON: function () { return 'T'; }};"
                 "log = JSON.stringify([a, {toJSON: function () { Object.setPrototypeOf(b, withTo); return 0; }}, b, {v: 3}]);",
                 R"([{"v":1},0,"T",{"v":3}])"},
                {"a proxy prototype is asked for toJSON on every value",
                 "var asked = 0, p = new Proxy({}, {get: function (t, k) { if (k === 'toJSON') asked++; return undefined; }});"
                 "var list = []; for (var i = 0; i < 5; i++) list.push(Object.create(p));"
                 "log = JSON.stringify(list) + ' ' + asked;",
                 "[{},{},{},{},{}] 5"},
                {"a long array whose later elements are much shorter, then much longer, than its first",
                 "function manual(a) { return '[' + a.map(function (v) { return typeof v === 'string' ? '\"' + v + '\"' : String(v); }).join(',') + ']'; }"
                 "var s1 = 'x'.repeat(1000), s3 = 'y'.repeat(3000), shorter = [], longer = [];"
                 "for (var i = 0; i < 8000; i++) shorter.push(i < 1100 ? s1 : i);"
                 "for (var j = 0; j < 4400; j++) longer.push(j < 1100 ? s1 : s3);"
                 "var t1 = JSON.stringify(shorter), t2 = JSON.stringify({a: longer});"
                 "log = (t1 === manual(shorter)) + ' ' + t1.length + ' ' + (t2 === '{\"a\":' + manual(longer) + '}') + ' ' + t2.length;",
                 "true 1137801 true 11013207"},
                {"a long array of long first elements, then short ones, holes or a getter that shortens it",
                 "function manual(a) { var parts = []; for (var i = 0; i < a.length; i++)"
                 "  parts.push(typeof a[i] === 'string' ? '\"' + a[i] + '\"' : a[i] === undefined ? 'null' : String(a[i]));"
                 "  return '[' + parts.join(',') + ']'; }"
                 "var long = Array(16).fill('x'.repeat(65536)), zeros = long.concat(new Array(3000).fill(0));"
                 "var holes = long.concat(new Array(3000)), shortened = long.concat(new Array(3000).fill(1));"
                 "Object.defineProperty(shortened, 16, {get: function () { shortened.length = 20; return 2; }});"
                 "var t1 = JSON.stringify(zeros), t2 = JSON.stringify(holes), t3 = JSON.stringify(shortened);"
                 "log = (t1 === manual(zeros)) + ' ' + t1.length + ' ' + (t2 === manual(holes)) + ' ' + t2.length + ' ' +"
                 "  t3.length + ' ' + (t3.indexOf('\",2,1,1,1,null,null') === 1048623);",
                 "true 1054625 true 1063625 1063613 true"},
            };
            // The long array cases can be checked by hand as well: 1100 strings of 1002 units,
            // 6900 numbers of four digits, 7999 commas and two brackets make 1137801.
            for (const auto& c : cases)
            {
                // A case that failed before its own delete would leave a toJSON on
                // Object.prototype; with a realm of its own it cannot pass that on to the next
                // case.
                testing::ScriptRealm realm;
                EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
            }
        }

        // Arrays are answered from the record too: a nested array of the same shape skips the look-up, and
        // Array.prototype gaining toJSON between two of them is seen by the next.
        TEST(JsonStringifyScripts, ArraysUseTheRememberedAnswerUntilTheirPrototypeChanges)
        {
            // The script ends by deleting the method it added, but the answers have been collected
            // by then.
            testing::ScriptRealm realm;
            // The count runs on from whatever was written earlier in the process, so it is read
            // before the script and only the difference is compared.
            const uint64_t before = JsonToJsonRecordAnswersForTesting();
            // The third element changes Array.prototype while the list is being written. [3] then
            // has to be looked up anew and is written as A, so it does not add to the count of
            // remembered answers.
            EXPECT_EQ(realm.Run("var list = [[1], [2], {toJSON: function () { Array.prototype.toJSON = function () { return 'A'; };"
                                " return 0; }}, [3]];"
                                "log = JSON.stringify(list); delete Array.prototype.toJSON;"),
                      R"([[1],[2],0,"A"])");
            // [1] and [2] are answered by the record the outer array left.
            EXPECT_EQ(JsonToJsonRecordAnswersForTesting() - before, 2u);
        }

        // The serializer's quick roads (plain blocks of a string, a plain object's entries read by position,
        // an array's own elements) against the changes a toJSON can make while its holder is being written.
        TEST(JsonStringifyScripts, QuickRoadsGiveWayWhereTheGeneralStepsDiffer)
        {
            // An object's keys are fixed when its writing starts, but the values are read when
            // their turn comes. When a's toJSON deletes b, adds it again as 5, sets c to 9 and
            // adds d, the text has b and c with their new values and no d. An array keeps its
            // starting length in the same way: cut from three elements to one, it still writes
            // three, the missing ones as null.
            const struct
            {
                const char* what;
                // Escapes are doubled because they pass through the C++ literal first: the script
                // itself has to receive the backslash and the u, not the unit they stand for.
                const char* source;
                // For the pair split after seven letters, 7 units, the pair's 2 and the quotes
                // make 11. A lone half in the same place is written as a six-unit escape, so 7, 6
                // and 2 make 15.
                const char* expected;
            } cases[] = {
                {"a unit to escape or keep at every position of the first blocks",
                 "var specials = ['\"', '\\\\', '\\n', '\\u0001', '\\u001f', '\\ud800', '\\udc00', '\\ud83d\\ude00', '\\u7fff', '\\uffff'];"
                 "var bad = 'none';"
                 "for (var p = 0; p < 20; p++) specials.forEach(function (x) {"
                 "  var esc = x.length === 2 || x === '\\u7fff' || x === '\\uffff' ? x"
                 "    : x === '\"' ? '\\\\\"' : x === '\\\\' ? '\\\\\\\\' : x === '\\n' ? '\\\\n'"
                 "    : '\\\\u' + x.charCodeAt(0).toString(16).padStart(4, '0');"
                 "  var text = 'a'.repeat(p) + x + 'b'.repeat(20 - p);"
                 "  if (JSON.stringify(text) !== '\"' + 'a'.repeat(p) + esc + 'b'.repeat(20 - p) + '\"') bad = p + ' ' + x.charCodeAt(0); });"
                 "log = bad;",
                 "none"},
                {"a pair split across two blocks stays a pair, a lone half at a block's end is escaped",
                 "log = [JSON.stringify('a'.repeat(7) + '\\ud83d\\ude00').length, JSON.stringify('a'.repeat(7) + '\\ud83d').length].join();",
                 "11,15"},
                {"a member deleted and added again by an earlier member's toJSON",
                 "var o = {a: {toJSON: function () { delete o.b; o.b = 5; o.c = 9; o.d = 1; return 1; }}, b: 2, c: 3};"
                 "log = JSON.stringify(o);",
                 "{\"a\":1,\"b\":5,\"c\":9}"},
                {"a member deleted and one turned into a getter",
                 "var o = {a: {toJSON: function () { delete o.b; Object.defineProperty(o, 'c', {get: function () { return 'g'; }, enumerable: true}); return 0; }}, b: 2, c: 3};"
                 "log = JSON.stringify(o);",
                 "{\"a\":0,\"c\":\"g\"}"},
                {"nested objects share the key stack",
                 "log = JSON.stringify({x: {y: {z: 1, q: [ {r: 2}, 3 ]}, w: 2}, v: {}, u: 3}, null, 1).replace(/\\n/g, '|');",
                 "{| \"x\": {|  \"y\": {|   \"z\": 1,|   \"q\": [|    {|     \"r\": 2|    },|    3|   ]|  },|  \"w\": 2| },| \"v\": {},| \"u\": 3|}"},
                {"a replacer list over nested objects",
                 "log = JSON.stringify({a: {a: 1, b: 2}, b: [{a: 3, c: 4}]}, ['a', 'b']);",
                 "{\"a\":{\"a\":1,\"b\":2},\"b\":[{\"a\":3}]}"},
                {"an array shrunk while written, holes read through the prototype, -0",
                 "var arr = [{toJSON: function () { arr.length = 1; return -0; }}, 1, 2];"
                 "Array.prototype[1] = 'p'; var holey = JSON.stringify([0, , 2]); delete Array.prototype[1];"
                 "log = JSON.stringify(arr) + ' ' + holey + ' ' + JSON.stringify([-0, , 'x']);",
                 "[0,null,null] [0,\"p\",2] [0,null,\"x\"]"},
                {"symbols, non-enumerable members and index keys keep their order and absence",
                 "var o = {b: 1, 2: 'two', a: 2}; o[Symbol('s')] = 3; Object.defineProperty(o, 'h', {value: 4, enumerable: false});"
                 "log = JSON.stringify(o);",
                 "{\"2\":\"two\",\"b\":1,\"a\":2}"},
                {"100,000 members and elements",
                 "var big = {}; for (var i = 0; i < 100000; i++) big['k' + i] = i;"
                 "var list = []; for (var j = 0; j < 100000; j++) list.push({v: j});"
                 "log = JSON.stringify(big).length + ' ' + JSON.stringify(list).length;",
                 "1477781 1188891"},
            };
            // The two large lengths follow from the digits: the numbers 0 to 99,999 have 488,890
            // digits in all. The list adds six units around each number, 99,999 commas and two
            // brackets, which gives 1188891. The object writes each number twice, in the key and
            // as the value, with four units around them, and so reaches 1477781.
            for (const auto& c : cases)
            {
                // One case puts an element on Array.prototype for a moment, so here too each
                // script gets its own realm.
                testing::ScriptRealm realm;
                EXPECT_EQ(realm.Run(c.source), c.expected) << c.what;
            }
        }
    }
    }
}
