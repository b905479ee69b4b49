#include "core/json/Reader.h"
#include "core/json/Value.h"

#include "core/Exception.h"
#include "core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace json_tests
{
namespace
{
    using core::json::ParseError;
    using core::json::ParseJson;
    using core::json::Value;
    using Kind = core::json::Value::Kind;

    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    Value Parse(const std::string& text)
    {
        return ParseJson(View(text));
    }

    std::string Bytes(const core::String& text)
    {
        return std::string(text.Data(), text.Length());
    }

    uint64_t Bits(double value)
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // Runs the call and tells which exception kind escaped it ("" for none).
    template <typename F>
    std::string KindThrown(F&& call)
    {
        try
        {
            call();
        }
        catch (const core::Exception& e)
        {
            return e.Kind();
        }
        return "";
    }

    // ---- the value type ---------------------------------------------------------------------------

    TEST(JsonValue, FreshValueIsNullAndResetFreesEveryKind)
    {
        Value value;
        EXPECT_EQ(value.GetKind(), Kind::Null);

        value.SetString(core::String("a string long enough to live on the heap"));
        EXPECT_EQ(value.GetKind(), Kind::String);
        value.Reset();
        EXPECT_EQ(value.GetKind(), Kind::Null);

        value = Parse(R"({"a": [1, {"b": "text of some length"}], "c": {}})");
        EXPECT_EQ(value.GetKind(), Kind::Object);
        value.Reset();
        EXPECT_TRUE(value.IsNull());
        value.Reset();
        EXPECT_TRUE(value.IsNull());
    }

    TEST(JsonValue, MoveHandsThePayloadOverAndLeavesTheSourceNull)
    {
        Value source = Parse(R"([1, 2, 3])");
        Value target = Value::FromString(core::StringView("old text that is long"));
        target = std::move(source);
        EXPECT_TRUE(source.IsNull());
        ASSERT_TRUE(target.IsArray());
        EXPECT_EQ(target.AsArray().Count(), 3u);

        Value constructed(std::move(target));
        EXPECT_TRUE(target.IsNull());
        EXPECT_EQ(constructed.AsArray()[2].AsInteger(), 3);

        // Moving a value onto itself keeps it.
        Value& alias = constructed;
        constructed = std::move(alias);
        EXPECT_EQ(constructed.AsArray().Count(), 3u);
    }

    TEST(JsonValue, MoveAssignmentFromInsideTheTargetsOwnTree)
    {
        Value tree = Parse(R"({"keep": {"inner": [10, 20, "twenty"]}, "other": [1, 2]})");
        tree = std::move(*tree.Find("keep")->Find("inner"));
        ASSERT_TRUE(tree.IsArray());
        ASSERT_EQ(tree.AsArray().Count(), 3u);
        EXPECT_EQ(tree.AsArray()[1].AsInteger(), 20);
        EXPECT_EQ(Bytes(tree.AsArray()[2].AsString()), "twenty");

        tree = std::move(tree.AsArray()[2]);
        EXPECT_EQ(Bytes(tree.AsString()), "twenty");
    }

    TEST(JsonValue, AsDoubleAndAsIntegerConvertNumbers)
    {
        EXPECT_EQ(Value::FromInteger(-7).AsDouble(), -7.0);
        EXPECT_EQ(Value::FromDouble(2.5).AsDouble(), 2.5);
        EXPECT_EQ(Value::FromInteger(INT64_MAX).AsInteger(), INT64_MAX);

        const double infinity = std::numeric_limits<double>::infinity();
        const struct
        {
            double value;
            int64_t expected;
        } cases[] = {
            {2.9, 2},
            {-2.9, -2},
            {-0.0, 0},
            {9223372036854774784.0, 9223372036854774784},
            {-9223372036854775808.0, INT64_MIN},
            {9223372036854775808.0, INT64_MIN},
            {-9223372036854777856.0, INT64_MIN},
            {1e300, INT64_MIN},
            {infinity, INT64_MIN},
            {-infinity, INT64_MIN},
            {std::numeric_limits<double>::quiet_NaN(), INT64_MIN},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Value::FromDouble(c.value).AsInteger(), c.expected) << c.value;
    }

    TEST(JsonValue, AccessorsOfAnotherKindRaiseException)
    {
        const Value values[] = {Value(), Value::FromBoolean(true), Value::FromString(core::StringView("1")),
                                Parse("{}"), Parse("[]")};
        for (const Value& value : values)
        {
            EXPECT_EQ(KindThrown([&] { (void)value.AsDouble(); }), "Exception");
            EXPECT_EQ(KindThrown([&] { (void)value.AsInteger(); }), "Exception");
        }
        EXPECT_EQ(KindThrown([&] { (void)Value::FromInteger(1).AsBoolean(); }), "Exception");
        EXPECT_EQ(KindThrown([&] { (void)Value::FromInteger(1).AsString(); }), "Exception");
        EXPECT_EQ(KindThrown([&] { (void)Parse("[]").AsObject(); }), "Exception");
        EXPECT_EQ(KindThrown([&] { (void)Parse("{}").AsArray(); }), "Exception");
        EXPECT_TRUE(Value::FromBoolean(true).AsBoolean());
    }

    TEST(JsonValue, InsertMakesAnObjectAndReplacesTheValueOfAPresentName)
    {
        Value object;
        Value& first = object.Insert("name", Value::FromInteger(1));
        ASSERT_TRUE(object.IsObject());
        EXPECT_EQ(first.AsInteger(), 1);

        object.Insert(core::String("other"), Value::FromBoolean(false));
        Value& again = object.Insert("name", Value::FromString(core::StringView("second")));
        EXPECT_EQ(&again, &first) << "the entry stays, only its value changes";
        EXPECT_EQ(object.AsObject().Count(), 2u);
        EXPECT_EQ(Bytes(object.Find("name")->AsString()), "second");
        EXPECT_EQ(object.Find("Name"), nullptr) << "names compare byte for byte";
        EXPECT_EQ(Value::FromInteger(3).Find("name"), nullptr);

        Value others[] = {Value::FromInteger(1), Parse("[]"), Value::FromString(core::StringView("x"))};
        for (Value& other : others)
            EXPECT_EQ(KindThrown([&] { other.Insert("name", Value()); }), "Exception");
    }

    TEST(JsonValue, AppendMakesAnArrayThatGrowsByDoubling)
    {
        Value array;
        std::vector<uint64_t> capacities;
        for (int i = 0; i < 5; ++i)
        {
            Value& stored = array.Append(Value::FromInteger(i));
            EXPECT_EQ(stored.AsInteger(), i);
            capacities.push_back(array.AsArray().Capacity());
        }
        EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8}));

        Value others[] = {Value::FromDouble(1), Parse("{}"), Value::FromBoolean(true)};
        for (Value& other : others)
            EXPECT_EQ(KindThrown([&] { other.Append(Value()); }), "Exception");
    }

    TEST(JsonValue, AssignObjectAndAssignArrayReplaceThePayload)
    {
        Value::Members members;
        for (int i = 0; i < 20; ++i)
            members.Insert(core::String(std::to_string(i).c_str()), Value::FromInteger(i));
        Value value = Parse(R"(["old", ["tree"]])");
        value.AssignObject(std::move(members));
        ASSERT_TRUE(value.IsObject());
        EXPECT_EQ(value.AsObject().Count(), 20u);
        EXPECT_EQ(value.Find("13")->AsInteger(), 13);
        EXPECT_EQ(members.Count(), 0u);
        EXPECT_EQ(members.BucketCount(), 0u);
        members.Insert(core::String("again"), Value::FromInteger(1));
        EXPECT_EQ(members.Find("again")->AsInteger(), 1);

        Value::Elements elements;
        elements.PushBack(Value::FromBoolean(true));
        value.AssignArray(std::move(elements));
        ASSERT_TRUE(value.IsArray());
        EXPECT_TRUE(value.AsArray()[0].AsBoolean());
        EXPECT_TRUE(elements.IsEmpty());
    }

    // Trees far deeper than any thread stack could recurse through are built
    // and freed without recursion.
    TEST(JsonValue, DeepTreesAreParsedAndFreedWithoutRecursion)
    {
        const int depth = 300000;
        std::string arrays(depth, '[');
        arrays += "1";
        arrays.append(depth, ']');
        Value value = Parse(arrays);
        const Value* walk = &value;
        int levels = 0;
        while (walk->IsArray())
        {
            walk = &walk->AsArray()[0];
            ++levels;
        }
        EXPECT_EQ(levels, depth);
        EXPECT_EQ(walk->AsInteger(), 1);
        value.Reset();
        EXPECT_TRUE(value.IsNull());

        const int objectDepth = 100000;
        std::string objects;
        for (int i = 0; i < objectDepth; ++i)
            objects += R"({"k":[0,)";
        objects += "null";
        for (int i = 0; i < objectDepth; ++i)
            objects += "]}";
        {
            Value nested = Parse(objects);
            EXPECT_EQ(nested.Find("k")->AsArray().Count(), 2u);
        } // destructor

        // Deep and wide at once: every level holds filled containers beside the next level.
        const int wideDepth = 50000;
        std::string wide;
        for (int i = 0; i < wideDepth; ++i)
            wide += R"([{"a":[1,"a text long enough for the heap"]},{"b":{"c":[[],{}]}},)";
        wide += "null";
        for (int i = 0; i < wideDepth; ++i)
            wide += R"(,"tail"])";
        {
            Value tree = Parse(wide);
            EXPECT_EQ(tree.AsArray().Count(), 4u);
            EXPECT_EQ(Bytes(tree.AsArray()[2].AsArray()[3].AsString()), "tail");
            tree = std::move(tree.AsArray()[2]);
            EXPECT_EQ(tree.AsArray().Count(), 4u);
        }

        // A failing parse frees the deep tree it had built.
        arrays.pop_back();
        EXPECT_THROW(Parse(arrays), ParseError);
    }

    // ---- reading ----------------------------------------------------------------------------------

    TEST(JsonReader, NumbersBecomeIntegerOrDouble)
    {
        const struct
        {
            const char* text;
            Kind kind;
            int64_t integer;
            double real;
        } cases[] = {
            {"0", Kind::Integer, 0, 0},
            {"-0", Kind::Integer, 0, 0},
            {"42", Kind::Integer, 42, 0},
            {"9223372036854775807", Kind::Integer, INT64_MAX, 0},
            {"-9223372036854775808", Kind::Integer, INT64_MIN, 0},
            {"9223372036854775808", Kind::Double, 0, 9223372036854775808.0},
            {"-9223372036854775809", Kind::Double, 0, -9223372036854775808.0},
            {"10000000000000000000", Kind::Double, 0, 1e19},
            {"00", Kind::Double, 0, 0.0},
            {"012", Kind::Double, 0, 12.0},
            {"-012", Kind::Double, 0, -12.0},
            {"1.0", Kind::Double, 0, 1.0},
            {"1e2", Kind::Double, 0, 100.0},
            {"1E+2", Kind::Double, 0, 100.0},
            {"25e-1", Kind::Double, 0, 2.5},
            {"-0.0", Kind::Double, 0, -0.0},
            {"1.", Kind::Double, 0, 1.0},
            {"-.5", Kind::Double, 0, -0.5},
            {"0.1", Kind::Double, 0, 0.1},
            {"123.456", Kind::Double, 0, 123.456},
            {"1e400", Kind::Double, 0, std::numeric_limits<double>::infinity()},
            {"-1e400", Kind::Double, 0, -std::numeric_limits<double>::infinity()},
            {"1e-400", Kind::Double, 0, 0.0},
            {"0e99999999999999999999", Kind::Double, 0, 0.0},
            {"1e99999999999999999999", Kind::Double, 0, std::numeric_limits<double>::infinity()},
            {"123456789012345678901234567890", Kind::Double, 0, 123456789012345678901234567890.0},
            // Values whose correct rounding takes more than the quick path.
            {"9007199254740993.0", Kind::Double, 0, 9007199254740992.0},
            {"9007199254740995.0", Kind::Double, 0, 9007199254740996.0},
            {"1e23", Kind::Double, 0, 1e23},
            {"2.2250738585072011e-308", Kind::Double, 0, 2.2250738585072011e-308},
            {"4.9406564584124654e-324", Kind::Double, 0, 4.9406564584124654e-324},
            {"1.7976931348623157e308", Kind::Double, 0, 1.7976931348623157e308},
            {"1.7976931348623159e308", Kind::Double, 0, std::numeric_limits<double>::infinity()},
            {"0.1000000000000000055511151231257827021181583404541015625", Kind::Double, 0, 0.1},
            {"3.14159265358979323846264338327950288419716939937510", Kind::Double, 0, 3.141592653589793},
        };
        for (const auto& c : cases)
        {
            const Value value = Parse(c.text);
            ASSERT_EQ(value.GetKind(), c.kind) << c.text;
            if (c.kind == Kind::Integer)
                EXPECT_EQ(value.AsInteger(), c.integer) << c.text;
            else
                EXPECT_EQ(Bits(value.AsDouble()), Bits(c.real)) << c.text;
        }
    }

    TEST(JsonReader, LongNumberTokensAreConvertedWhole)
    {
        std::string digits = "1" + std::string(5000, '0');
        EXPECT_EQ(Parse(digits).AsDouble(), std::numeric_limits<double>::infinity());
        EXPECT_EQ(Parse("0." + std::string(5000, '0') + "1e5000").AsDouble(), 0.1);
        EXPECT_EQ(Parse("1" + std::string(300, '0') + ".5e-300").AsDouble(), 1.0);
        EXPECT_THROW(Parse("1" + std::string(300, '0') + "-1"), ParseError);
    }

    TEST(JsonReader, MalformedTextRaisesParseError)
    {
        const char* cases[] = {
            "",
            "   ",
            "+1",
            "-",
            "1-2",
            "1+",
            "1e",
            "1e+",
            "1.2.3",
            "--1",
            ".5",
            "1ee2",
            "tru",
            "True",
            "nul",
            "nulll",
            "falsey",
            "[1,]",
            "[,1]",
            "[1 2]",
            "[",
            "[1",
            "]",
            "{\"a\":1,}",
            "{,}",
            "{\"a\" 1}",
            "{\"a\":}",
            "{\"a\":1 \"b\":2}",
            "{1:2}",
            "{'a':1}",
            "{\"a\":1",
            "{\"a\"",
            "\"unclosed",
            "\"ends with backslash\\",
            "\"\\x\"",
            "\"\\u12\"",
            "\"\\u12G4\"",
            "\"\\uD800\"",
            "\"\\uD800x\"",
            "\"\\uD800\\u0041\"",
            "\"\\uDC00\"",
            "\"\\\xC3\xA9\"",
            "1 2",
            "[] x",
            "null,",
            "\xEF\xBB\xBF{}",
            "\xC3\xA9",
            "{\"a\\q\":1}",
            "[\"\\uDBFF\\uDBFF\"]",
        };
        for (const char* text : cases)
            EXPECT_THROW(Parse(text), ParseError) << "text: " << text;
        // A NUL outside a string is no white space.
        EXPECT_THROW(Parse(std::string("[1]\0", 4)), ParseError);
        EXPECT_EQ(KindThrown([] { Parse("[1,]"); }), "ParseError");
    }

    TEST(JsonReader, TopLevelValuesOfEveryKind)
    {
        EXPECT_TRUE(Parse("null").IsNull());
        EXPECT_TRUE(Parse(" true ").AsBoolean());
        EXPECT_FALSE(Parse("\tfalse\r\n").AsBoolean());
        EXPECT_EQ(Bytes(Parse("\"text\"").AsString()), "text");
        EXPECT_EQ(Parse("17").AsInteger(), 17);
        EXPECT_EQ(Parse("17 ").AsInteger(), 17);
        EXPECT_EQ(Parse("[]").AsArray().Count(), 0u);
        EXPECT_EQ(Parse("{ }").AsObject().Count(), 0u);
        EXPECT_EQ(Parse("{}").AsObject().BucketCount(), 0u) << "an empty object allocates nothing";
    }

    TEST(JsonReader, ContainersInTextOrderWithNumbersEndedByPunctuation)
    {
        const Value value = Parse(R"( {"list": [1,-2.5,3e1,"x",true,null,[],{}], "n":7, "deep": [[0],[1]]} )");
        const Value::Elements& list = value.Find("list")->AsArray();
        ASSERT_EQ(list.Count(), 8u);
        EXPECT_EQ(list[0].AsInteger(), 1);
        EXPECT_EQ(list[1].AsDouble(), -2.5);
        EXPECT_EQ(list[2].GetKind(), Kind::Double);
        EXPECT_EQ(list[2].AsDouble(), 30.0);
        EXPECT_EQ(Bytes(list[3].AsString()), "x");
        EXPECT_TRUE(list[4].AsBoolean());
        EXPECT_TRUE(list[5].IsNull());
        EXPECT_TRUE(list[6].IsArray());
        EXPECT_TRUE(list[7].IsObject());
        EXPECT_EQ(value.Find("n")->AsInteger(), 7);
        EXPECT_EQ(value.Find("deep")->AsArray()[1].AsArray()[0].AsInteger(), 1);

        const Value pair = Parse("[1,2]");
        ASSERT_EQ(pair.AsArray().Count(), 2u);
        EXPECT_EQ(pair.AsArray()[0].GetKind(), Kind::Integer);
        EXPECT_EQ(pair.AsArray()[1].AsInteger(), 2);
    }

    TEST(JsonReader, ALaterMemberOfTheSameNameReplacesTheEarlierValue)
    {
        const Value value = Parse(R"({"a": [1, [2, {"x": 3}]], "b": 0, "a": "second"})");
        EXPECT_EQ(value.AsObject().Count(), 2u);
        EXPECT_EQ(Bytes(value.Find("a")->AsString()), "second");
        // Names are unescaped before they are compared.
        const Value escaped = Parse(R"({"\u0061": 1, "a": 2})");
        EXPECT_EQ(escaped.AsObject().Count(), 1u);
        EXPECT_EQ(escaped.Find("a")->AsInteger(), 2);
    }

    TEST(JsonReader, StringEscapesAndRawCharacters)
    {
        const struct
        {
            std::string text;
            std::string expected;
        } cases[] = {
            {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
            {R"("caf\u00e9")", "caf\xC3\xA9"},
            {R"("\u00E9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
            {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
            {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
            {R"("\u0000")", std::string("\0", 1)},
            {"\"tab\there\nline\"", "tab\there\nline"},
            {"\"\x01\x1F\"", "\x01\x1F"},
            {"\"h\xC3\xA9llo \xF0\x9F\x98\x80\"", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
            // Malformed UTF-8 reads as U+FFFD, one for each malformed sequence.
            {"\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
            {"\"\xC3\"", "\xEF\xBF\xBD"},
            {"\"\xE2\x82\"", "\xEF\xBF\xBD"},
            {"\"\xC0\xAF\"", "\xEF\xBF\xBD"},
            {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD"},
            {"\"\x80\\n\"", "\xEF\xBF\xBD\n"},
            {"\"" + std::string(40, 'a') + "\\\"" + std::string(40, 'b') + "\"",
             std::string(40, 'a') + "\"" + std::string(40, 'b')},
        };
        for (const auto& c : cases)
        {
            const Value value = Parse(c.text);
            ASSERT_TRUE(value.IsString()) << c.text;
            EXPECT_EQ(Bytes(value.AsString()), c.expected) << c.text;
        }

        // A malformed byte that grows to three can make the text longer than its source.
        const std::string garbage(1000, '\xFF');
        std::string expected;
        for (int i = 0; i < 1000; ++i)
            expected += "\xEF\xBF\xBD";
        EXPECT_EQ(Bytes(Parse("\"" + garbage + "\\t\"").AsString()), expected + "\t");
        EXPECT_EQ(Bytes(Parse("{\"" + garbage + "\":1}").AsObject().begin()->key), expected);
    }

    TEST(JsonReader, UnescapeStringWorksOnRawText)
    {
        EXPECT_EQ(Bytes(core::json::UnescapeString(core::StringView())), "");
        EXPECT_EQ(Bytes(core::json::UnescapeString(core::StringView(R"(a\nb\u0041)"))), "a\nbA");
        EXPECT_THROW(core::json::UnescapeString(core::StringView("a\\")), ParseError);
        EXPECT_THROW(core::json::UnescapeString(core::StringView(R"(\uDFFF)")), ParseError);
    }

    TEST(JsonReader, MembersAreFoundByNameWhateverTheirOrder)
    {
        std::string text = "{";
        for (int i = 0; i < 200; ++i)
            text += (i ? ",\"member" : "\"member") + std::to_string(i) + "\":" + std::to_string(i * 3);
        text += "}";
        const Value value = Parse(text);
        ASSERT_EQ(value.AsObject().Count(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(value.Find(core::StringView(("member" + std::to_string(i)).c_str()))->AsInteger(), i * 3);
        EXPECT_EQ(value.Find("member200"), nullptr);
    }

    // ---- hostile input ----------------------------------------------------------------------------

    // Random and mutated texts, from a fixed seed: every call returns a tree
    // or raises ParseError, and nothing else.
    TEST(JsonReader, RandomAndMutatedTextsReturnOrRaiseParseError)
    {
        uint64_t state = 0x2545F4914F6CDD1Dull;
        auto next = [&state]() {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        auto below = [&](uint64_t n) { return n == 0 ? 0 : next() % n; };

        static const char* const pieces[] = {
            "{", "}", "[", "]", ",", ":", " ", "\n", "\"", "\\", "\\u", "\\uD83D", "\\uDE00", "\\n", "true", "false",
            "null", "0", "-", "1", ".", "e", "E", "+", "123456789012345678901234", "1e400", "\"key\"", "\"v\"",
            "\xC3\xA9", "\xFF", "\xF0\x9F", "\x00", "t", "nul", "0x1F", "\t"};
        static const char* const seeds[] = {
            R"({"downloads":[{"url":"https://example.org/a.zip","size":123456,"done":true,"path":"C:\\Users\\x\\a.zip"}]})",
            R"([{"name":"id","value":"a\u00e9\n","domain":".example.org","expires":1.7e9,"secure":false,"http":null}])",
            R"({"a":[1,2,[3,[4,{"b":-0.5e-3}]]],"c":"\uD83D\uDE00","d":{}})",
            R"("just a string with \" and \\ in it")",
            R"(-12345.678e+9)",
        };

        std::vector<std::string> texts;
        for (int i = 0; i < 1500; ++i)
        {
            std::string text;
            const uint64_t count = below(24);
            for (uint64_t k = 0; k < count; ++k)
            {
                const char* piece = pieces[below(sizeof pieces / sizeof *pieces)];
                text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
            }
            texts.push_back(text);
        }
        for (int i = 0; i < 3000; ++i)
        {
            std::string text = seeds[below(sizeof seeds / sizeof *seeds)];
            const uint64_t edits = 1 + below(4);
            for (uint64_t e = 0; e < edits && !text.empty(); ++e)
            {
                const uint64_t at = below(text.size());
                switch (below(5))
                {
                case 0:
                    text[at] = static_cast<char>(next());
                    break;
                case 1:
                    text.erase(at, 1 + below(3));
                    break;
                case 2:
                    text.insert(at, pieces[below(sizeof pieces / sizeof *pieces)]);
                    break;
                case 3:
                    text.resize(at);
                    break;
                default:
                    text.insert(at, text.substr(below(text.size()), below(8)));
                    break;
                }
            }
            texts.push_back(text);
        }
        for (int i = 0; i < 500; ++i)
        {
            std::string text(below(64), '\0');
            for (char& c : text)
                c = static_cast<char>(next());
            texts.push_back(text);
        }

        uint64_t parsed = 0, rejected = 0;
        for (const std::string& text : texts)
        {
            const std::string kind = KindThrown([&] {
                Value value = Parse(text);
                ++parsed;
            });
            if (kind.empty())
                continue;
            EXPECT_EQ(kind, "ParseError") << "text: " << text;
            ++rejected;
        }
        // Both outcomes were reached, so the inputs did exercise the reader.
        EXPECT_GT(parsed, 100u);
        EXPECT_GT(rejected, 100u);
    }
}
}
