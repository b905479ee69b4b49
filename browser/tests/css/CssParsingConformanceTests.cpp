// The CSS parsing tests' syntax files, read in place from the public test
// suites' css-parsing/ (the CSS parsing test suite,
// CourtBouillon/css-parsing-tests commit
// 203ce36bffd617db7f118c551e32794561fb273d; format in README.rst beside
// them). Every case runs through the operation matching its file and
// its result is compared with the expected one as canonical JSON text.
// ["error", "invalid"] entries stand for dropped input, which the readers do
// not report: they are left out of the expected results.
//
// The cases known to differ are listed below with their reasons; a listed
// case that passes fails the test, so the list stays honest.

#include "browser/css/AnPlusB.h"
#include "browser/css/Colour.h"
#include "browser/css/ComponentValue.h"
#include "browser/css/syntax/TokenReader.h"
#include "browser/net/Encoding.h"

#include "core/FileStream.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace css_parsing_conformance_tests
{
using browser::css::ComponentValue;
using browser::css::ComponentValueList;
using browser::css::Token;
using browser::css::TokenKind;
using browser::css::TokenVector;
using core::test::Std;
namespace json = core::json;
namespace syntax = browser::css::syntax;

namespace
{
    // ---- canonical JSON text ----------------------------------------------------------------

    std::string Quote(const std::string& text)
    {
        // Only the quote, the backslash and bytes below 0x20 are escaped. Bytes from 0x80 up pass
        // through unchanged, so UTF-8 text stays readable in failure messages. Both sides of a
        // comparison end up here through Canonical, so the choice of escapes cannot make them
        // differ.
        std::string out = "\"";
        // The unsigned type matters: with a signed char a UTF-8 byte would be negative, count as
        // below 0x20 and index the hex table with a negative number.
        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\')
            {
                out += '\\';
                out += static_cast<char>(c);
            }
            else if (c < 0x20)
            {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            else
                out += static_cast<char>(c);
        }
        return out + "\"";
    }

    std::string Number(double value)
    {
        if (value == 0)
            value = 0;  // -0 and 0 compare alike
        char buffer[64];
        // Without a format argument to_chars writes the shortest text that reads back as the same
        // double, so 1 and 1.0 both become "1". It adds no terminating null, so the end of the
        // text has to be taken from result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        return std::string(buffer, result.ptr);
    }

    // Matches just the pair ["error", "invalid"]. Other errors, such as ["error", "bad-string"],
    // remain part of the comparison. The count is tested first so that items 0 and 1 exist when
    // they are read.
    bool IsInvalidEntry(const json::Value& value)
    {
        if (!value.IsArray() || value.AsArray().Count() != 2)
            return false;
        const auto& items = value.AsArray();
        return items[0].IsString() && items[1].IsString() && Std(items[0].AsString()) == "error" &&
               Std(items[1].AsString()) == "invalid";
    }

    // Writes a value without spaces, calling itself for array items. An empty result means "leave
    // this item out"; it cannot be confused with an empty JSON string, which is written as two
    // quotes. top is true for the outermost value alone, since the recursive call passes false.
    std::string Canonical(const json::Value& value, bool top = true)
    {
        switch (value.GetKind())
        {
        case json::Value::Kind::Null: return "null";
        case json::Value::Kind::Boolean: return value.AsBoolean() ? "true" : "false";
        // Both kinds of number go through double, so an expected 3 equals a result of 3.0.
        case json::Value::Kind::Integer:
        case json::Value::Kind::Double: return Number(value.AsDouble());
        case json::Value::Kind::String: return Quote(Std(value.AsString()));
        case json::Value::Kind::Array:
        {
            // At the top level the pair is the result of the whole case, as StatusError returns it
            // for a rule that does not parse, and must be compared. Inside a list it is dropped.
            if (!top && IsInvalidEntry(value))
                return "";
            std::string out = "[";
            bool first = true;
            for (const json::Value& item : value.AsArray())
            {
                const std::string text = Canonical(item, false);
                // The comma depends on the items kept, not on the position:
                // [["error","invalid"],["ident","a"]] becomes [["ident","a"]] with no stray comma
                // in front.
                if (text.empty())
                    continue;
                if (!first)
                    out += ",";
                out += text;
                first = false;
            }
            return out + "]";
        }
        default: return "?";
        }
    }

    // ---- our results as the suite's JSON -----------------------------------------------------

    std::string Join(const std::vector<std::string>& items)
    {
        // The items are already JSON text and are not quoted again. No items give "[]", so the
        // result has at least its two brackets, which AppendValue relies on.
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? "," : "") + items[i];
        return out + "]";
    }

    std::string NumericType(const Token& t) { return Quote(t.isInteger ? "integer" : "number"); }

    // Adds to a list instead of returning text because one token can give no entry (End), one, or
    // two (a string or url cut off by the end of the input).
    void AppendToken(std::vector<std::string>& out, const Token& t)
    {
        switch (t.kind)
        {
        case TokenKind::Ident: out.push_back("[\"ident\"," + Quote(Std(t.value)) + "]"); return;
        case TokenKind::Function: out.push_back("[\"function\"," + Quote(Std(t.value)) + "]"); return;
        case TokenKind::AtKeyword: out.push_back("[\"at-keyword\"," + Quote(Std(t.value)) + "]"); return;
        case TokenKind::Hash:
            out.push_back("[\"hash\"," + Quote(Std(t.value)) + "," + Quote(t.isIdHash ? "id" : "unrestricted") + "]");
            return;
        case TokenKind::String:
            out.push_back("[\"string\"," + Quote(Std(t.value)) + "]");
            // The text read so far is kept and the error follows as an entry of its own: an
            // unclosed "ab gives ["string","ab"] and then ["error","eof-in-string"].
            if (t.reachedEnd)
                out.push_back("[\"error\",\"eof-in-string\"]");
            return;
        case TokenKind::BadString: out.push_back("[\"error\",\"bad-string\"]"); return;
        case TokenKind::Url:
            out.push_back("[\"url\"," + Quote(Std(t.value)) + "]");
            if (t.reachedEnd)
                out.push_back("[\"error\",\"eof-in-url\"]");
            return;
        case TokenKind::BadUrl: out.push_back("[\"error\",\"bad-url\"]"); return;
        case TokenKind::Number:
            // The token's representation and its numeric value are both written, so a number that
            // was read correctly but is represented differently still fails the case.
            out.push_back("[\"number\"," + Quote(Std(t.Representation())) + "," + Number(t.number) + "," +
                          NumericType(t) + "]");
            return;
        case TokenKind::Percentage:
            out.push_back("[\"percentage\"," + Quote(Std(t.Representation())) + "," + Number(t.number) + "," +
                          NumericType(t) + "]");
            return;
        case TokenKind::Dimension:
            // The same fields as a number, with the unit from the token's value added last.
            out.push_back("[\"dimension\"," + Quote(Std(t.Representation())) + "," + Number(t.number) + "," +
                          NumericType(t) + "," + Quote(Std(t.value)) + "]");
            return;
        case TokenKind::UnicodeRange:
            out.push_back("[\"unicode-range\"," + Number(t.rangeFirst) + "," + Number(t.rangeLast) + "]");
            return;
        case TokenKind::Whitespace: out.push_back(Quote(" ")); return;
        case TokenKind::CDO: out.push_back(Quote("<!--")); return;
        case TokenKind::CDC: out.push_back(Quote("-->")); return;
        case TokenKind::Colon: out.push_back(Quote(":")); return;
        case TokenKind::Semicolon: out.push_back(Quote(";")); return;
        case TokenKind::Comma: out.push_back(Quote(",")); return;
        // A closing bracket that matches an opener ends that block and is not seen here. One that
        // arrives as a token of its own is unmatched, which the suite writes as an error named
        // after the bracket.
        case TokenKind::CloseBracket: out.push_back("[\"error\",\"]\"]"); return;
        case TokenKind::CloseParen: out.push_back("[\"error\",\")\"]"); return;
        case TokenKind::CloseBrace: out.push_back("[\"error\",\"}\"]"); return;
        case TokenKind::OpenBracket: out.push_back(Quote("[")); return;
        case TokenKind::OpenParen: out.push_back(Quote("(")); return;
        case TokenKind::OpenBrace: out.push_back(Quote("{")); return;
        case TokenKind::Delim: out.push_back(Quote(Std(t.value))); return;
        case TokenKind::End: return;
        }
    }

    // Declared ahead because blocks nest: AppendValue calls this for a block's children, and this
    // calls AppendValue for each of them.
    std::string ValuesJson(const ComponentValueList& list);

    void AppendValue(std::vector<std::string>& out, const ComponentValue& v)
    {
        if (v.kind == ComponentValue::Kind::PreservedToken)
        {
            AppendToken(out, v.token);
            return;
        }
        // The children are rendered as a complete array and its outer brackets cut off, so that
        // they can follow the head in the same array. For (a) the children give [["ident","a"]],
        // and the whole value becomes ["()",["ident","a"]].
        std::string inner = ValuesJson(v.children);
        inner = inner.substr(1, inner.size() - 2);
        std::string head;
        if (v.kind == ComponentValue::Kind::FunctionValue)
            head = "[\"function\"," + Quote(Std(v.token.value));
        else
            head = v.token.kind == TokenKind::OpenBrace ? "[\"{}\"" : v.token.kind == TokenKind::OpenBracket ? "[\"[]\"" : "[\"()\"";
        // The comma is left out for an empty block, so {} becomes ["{}"].
        out.push_back(head + (inner.empty() ? "" : "," + inner) + "]");
    }

    std::string ValuesJson(const ComponentValueList& list)
    {
        // All values append to one flat list, so a value that yields two entries adds both at this
        // level and not as a nested array.
        std::vector<std::string> items;
        for (const ComponentValue& v : list)
            AppendValue(items, v);
        return Join(items);
    }

    std::string RangeJson(const TokenVector& tokens, uint64_t first, uint64_t last)
    {
        // The range is half open: last is one past the final token, as the call with 0 and
        // value.Count() shows.
        return ValuesJson(browser::css::ComponentValuesFromTokens(tokens, first, last));
    }

    // Rules and declarations in the order the reader reports them.
    struct Collector final : syntax::RuleSink, syntax::DeclarationSink
    {
        // Each entry is finished JSON text. Nothing kept here points into the token vector, so the
        // entries can be read after the tokens are gone.
        std::vector<std::string> items;

        // A null block pointer means that the rule has no block, as with an at-rule ended by a
        // semicolon, and is written as null. An empty block is written as [] instead.
        void OnRule(const TokenVector& tokens, const syntax::RulePrelude& prelude, syntax::RuleBlock* block) override
        {
            std::string blockJson = "null";
            if (block != nullptr)
            {
                // The block is taken as a range of the same token vector and rendered as component
                // values. Declarations or rules inside it therefore show up as plain values within
                // this entry and not as entries of their own.
                uint64_t first, last;
                block->GetRange(first, last);
                blockJson = RangeJson(tokens, first, last);
            }
            const std::string preludeJson = RangeJson(tokens, prelude.preludeFirst, prelude.preludeLast);
            // nameIndex is read for at-rules only; a qualified rule has no name and begins with
            // its prelude.
            if (prelude.isAtRule)
                items.push_back("[\"at-rule\"," + Quote(Std(tokens[prelude.nameIndex].value)) + "," + preludeJson +
                                "," + blockJson + "]");
            else
                items.push_back("[\"qualified rule\"," + preludeJson + "," + blockJson + "]");
        }

        // The value arrives as its own token vector, not as a range of the block's tokens, so it
        // is rendered from 0 to its count.
        void OnDeclaration(core::String& name, TokenVector& value, bool important) override
        {
            items.push_back("[\"declaration\"," + Quote(Std(name)) + "," + RangeJson(value, 0, value.Count()) + "," +
                            (important ? "true" : "false") + "]");
        }
    };

    // Called for a nonzero status only. 1 is an empty input, 2 an invalid one, and any other value
    // is written as extra input.
    std::string StatusError(uint8_t status)
    {
        return status == 1 ? "[\"error\",\"empty\"]" : status == 2 ? "[\"error\",\"invalid\"]" : "[\"error\",\"extra-input\"]";
    }

    core::String Input(const json::Value& value) { return value.AsString(); }

    std::string RunComponentValueList(const json::Value& input)
    {
        return ValuesJson(browser::css::ComponentValuesFromTokens(browser::css::Tokenize(Input(input), true)));
    }

    std::string RunOneComponentValue(const json::Value& input)
    {
        auto parsed = browser::css::ParseComponentValue(Input(input));
        if (parsed.status != 0)
            return StatusError(parsed.status);
        std::vector<std::string> items;
        AppendValue(items, parsed.value);
        // One component value can still give two entries. A single entry is returned bare, while
        // an unclosed string comes back as a list holding the string and its error.
        return items.size() == 1 ? items[0] : Join(items);
    }

    std::string RunOneRule(const json::Value& input)
    {
        auto parsed = browser::css::ParseRule(Input(input));
        if (parsed.status != 0)
            return StatusError(parsed.status);
        // Kind 0 is an at-rule, whose block may be absent and is then null. Any other kind is a
        // qualified rule, which is written with its block in every case.
        if (parsed.kind == 0)
            return "[\"at-rule\"," + Quote(Std(parsed.name)) + "," + ValuesJson(parsed.prelude) + "," +
                   (parsed.hasBlock ? ValuesJson(parsed.block) : std::string("null")) + "]";
        return "[\"qualified rule\"," + ValuesJson(parsed.qualifiedPrelude) + "," + ValuesJson(parsed.qualifiedBlock) + "]";
    }

    // Takes text and not a JSON value so that the byte test, which has to decode its input first,
    // shares this path with the rule list.
    std::string RunRules(core::StringView text)
    {
        Collector collector;
        // The token vector is a temporary that lasts until this statement ends. That is long
        // enough, because the collector turns everything into strings during the callbacks.
        syntax::ReadRules(browser::css::Tokenize(text), &collector);
        return Join(collector.items);
    }

    std::string RunRuleList(const json::Value& input) { return RunRules(Input(input)); }

    std::string RunDeclarationList(const json::Value& input)
    {
        Collector collector;
        syntax::ReadDeclarations(browser::css::Tokenize(Input(input)), &collector);
        return Join(collector.items);
    }

    std::string RunBlockContents(const json::Value& input)
    {
        Collector collector;
        const TokenVector tokens = browser::css::Tokenize(Input(input));
        syntax::TokenReader reader(tokens);
        // The collector is passed twice, once for rules and once for declarations, so both kinds
        // land in one list in source order.
        reader.ReadBlockContents(0, &collector, &collector);
        return Join(collector.items);
    }

    std::string RunOneDeclaration(const json::Value& input)
    {
        const TokenVector tokens = browser::css::Tokenize(Input(input));
        uint64_t i = 0;
        // Leading whitespace is skipped so that the read starts at the first real token, and so
        // that an input of spaces alone is reported as empty and not as invalid.
        while (i < tokens.Count() && tokens[i].kind == TokenKind::Whitespace)
            ++i;
        if (i == tokens.Count())
            return "[\"error\",\"empty\"]";
        Collector collector;
        syntax::TokenReader reader(tokens);
        uint64_t end = 0;
        // A false result means that no declaration could be read at i. After a true one, items[0]
        // relies on the reader having reported the declaration to the collector.
        if (!reader.ReadDeclaration(i, &collector, end))
            return "[\"error\",\"invalid\"]";
        return collector.items[0];
    }

    std::string RunStylesheetBytes(const json::Value& input)
    {
        // Code points U+0000 to U+00FF of the JSON string stand for bytes.
        std::string bytes;
        // Each code point becomes exactly one byte: U+00E9 turns into 0xE9, where its UTF-8 form
        // would be the two bytes C3 A9 and change what the decoder sees.
        for (uint32_t c : browser::encoding::DecodeToCodePoints(input.Find("css_bytes")->AsString()))
            bytes += static_cast<char>(c);
        // An encoding that is absent from the case, or present as null, is passed on as an empty
        // string.
        auto label = [&](const char* name) {
            const json::Value* v = input.Find(name);
            return v != nullptr && v->IsString() ? v->AsString() : core::String();
        };
        const core::String protocol = label("protocol_encoding");
        const core::String environment = label("environment_encoding");
        const auto decoded = browser::encoding::DecodeResourceText(bytes.data(), bytes.size(), protocol, environment);
        // The name of the chosen encoding is part of the result, so a wrong choice fails even when
        // the rules come out the same.
        return "[" + RunRules(decoded.text) + "," + Quote(Std(decoded.encoding)) + "]";
    }

    std::string RunAnPlusB(const json::Value& input)
    {
        int32_t a = 0, b = 0;
        // For example 2n+1 gives a = 2 and b = 1, written as [2,1].
        if (!browser::css::ParseAnPlusB(Input(input), a, b))
            return "null";
        return "[" + Number(a) + "," + Number(b) + "]";
    }

    // A colour's serialisation, null when it does not parse; light-dark() as the list of its
    // branches (each written as a light-dark() branch is).
    std::string RunColour(const json::Value& input)
    {
        const core::String text = Input(input);
        // The prefix is 11 characters long and is compared with the raw input, before any parsing,
        // so the shape of the result is settled even for text that does not parse.
        const bool lightDark = text.View().Length() >= 11 && Std(text).compare(0, 11, "light-dark(") == 0;
        const auto parsed = browser::css::ParseComponentValue(text);
        // Stays empty both when the text is not a single component value and when that value is
        // not a colour, so the two failures give the same result.
        core::Optional<browser::css::ColourValue> colour;
        if (parsed.status == 0)
            colour = browser::css::ParseColourValue(parsed.value, nullptr);
        if (lightDark)
        {
            // A light-dark() that fails as a whole still gives a list of two, one null for each
            // branch.
            if (!colour.HasValue())
                return "[null,null]";
            std::vector<std::string> branches;
            for (const auto& branch : colour.Value().branches)
            {
                // An invalid branch is written as null in its own place, so the other branch keeps
                // its position.
                if (branch.kind == browser::css::ColourKind::Invalid)
                {
                    branches.push_back("null");
                    continue;
                }
                core::String out;
                browser::css::SerializeNestedColour(out, branch);
                branches.push_back(Quote(Std(out)));
            }
            return Join(branches);
        }
        if (!colour.HasValue())
            return "null";
        return Quote(Std(colour.Value().Serialize()));
    }

    // Names a case in the list of expected failures: the input itself, or its css_bytes when the
    // input is an object. Cases with the same bytes but different encoding labels share one key,
    // so a listed key applies to all of them.
    std::string Key(const json::Value& input)
    {
        return input.IsString() ? Std(input.AsString()) : Std(input.Find("css_bytes")->AsString());
    }

    // file -> input -> reason
    using ExpectedFailureList = std::map<std::string, std::map<std::string, std::string>>;

    const ExpectedFailureList& ExpectedFailures()
    {
        // Built on the first call and then shared by all the tests. The included lines are the
        // initialisers of the map.
        static const ExpectedFailureList list = {
#include "CssParsingExpectedFailures.inc"
        };
        return list;
    }

    // A suite file is one flat array in which inputs and expected results alternate. run turns an
    // input into JSON text in the suite's form; everything else is common to all files.
    void RunFile(const char* file, std::string (*run)(const json::Value&))
    {
        SKIP_WITHOUT_CONFORMANCE_SUITES();
        const std::string path = core::test::ConformancePath(std::string("css-parsing/") + file);
        const json::Value cases = json::ParseJson(core::ReadTextFile(core::PathName(path.c_str())));
        const auto& items = cases.AsArray();
        // With an odd count the last input would have no result, and items[i + 1] would read past
        // the end.
        ASSERT_EQ(items.Count() % 2, 0u) << file;
        const auto found = ExpectedFailures().find(file);
        // A file without an entry leaves this set empty, and then every one of its cases has to
        // pass. The reasons are for the reader and play no part in the check.
        std::set<std::string> listed;
        if (found != ExpectedFailures().end())
            for (const auto& [input, reason] : found->second)
                listed.insert(input);
        std::set<std::string> seen;
        for (uint64_t i = 0; i < items.Count(); i += 2)
        {
            const std::string key = Key(items[i]);
            const std::string expected = Canonical(items[i + 1]);
            std::string actual = run(items[i]);
            // Our own results go through the same canonical form (and the same filtering).
            actual = Canonical(json::ParseJson(core::StringView(actual.data(), actual.data() + actual.size())));
            const bool isListed = listed.count(key) != 0;
            seen.insert(key);
            // The expectation is turned round for a listed case: its result has to differ from the
            // expected one.
            if (isListed)
                EXPECT_NE(actual, expected) << file << ": listed as failing but passes: " << Quote(key);
            else
                EXPECT_EQ(actual, expected) << file << ": " << Quote(key);
        }
        // A key that matched no case is reported too, so a mistyped entry, or one whose case has
        // left the suite, does not stay in the list unnoticed.
        for (const std::string& key : listed)
            EXPECT_TRUE(seen.count(key)) << file << ": listed failure names no case: " << Quote(key);
    }
}

TEST(CssParsingConformance, ComponentValueList) { RunFile("component_value_list.json", RunComponentValueList); }
TEST(CssParsingConformance, OneComponentValue) { RunFile("one_component_value.json", RunOneComponentValue); }
TEST(CssParsingConformance, OneRule) { RunFile("one_rule.json", RunOneRule); }
TEST(CssParsingConformance, RuleList) { RunFile("rule_list.json", RunRuleList); }
// Runs the same function as the rule list, so both files hold ReadRules to the same behaviour.
TEST(CssParsingConformance, Stylesheet) { RunFile("stylesheet.json", RunRuleList); }
TEST(CssParsingConformance, DeclarationList) { RunFile("declaration_list.json", RunDeclarationList); }
TEST(CssParsingConformance, BlocksContents) { RunFile("blocks_contents.json", RunBlockContents); }
TEST(CssParsingConformance, OneDeclaration) { RunFile("one_declaration.json", RunOneDeclaration); }
TEST(CssParsingConformance, StylesheetBytes) { RunFile("stylesheet_bytes.json", RunStylesheetBytes); }
TEST(CssParsingConformance, AnPlusB) { RunFile("An+B.json", RunAnPlusB); }

TEST(CssParsingConformance, Colours)
{
    // Checked here as well as in RunFile, because a return from within RunFile ends only that call
    // and the loop would go on to the next file.
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    for (const char* file : {"color_function_4.json", "color_functions_5.json", "color_hexadecimal_3.json",
                             "color_hexadecimal_4.json", "color_hsl_3.json", "color_hsl_4.json", "color_hwb_4.json",
                             "color_keywords_3.json", "color_keywords_4.json", "color_lab_4.json", "color_lch_4.json",
                             "color_oklab_4.json", "color_oklch_4.json"})
        RunFile(file, RunColour);
}
}
