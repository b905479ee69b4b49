// Runs every case of the html5lib suite's tokenizer tests (html5lib/html5lib-tests, read in place from
// the public test suites' html5lib/tokenizer/) through the tokenizer alone, once per initial state, with adjacent
// character tokens joined and parse errors ignored. Cases that are expected to fail are listed with
// their reasons in data/html5lib/expected-failures.txt.

#include "Html5libSupport.h"

#include "browser/html/HtmlTokenizer.h"
#include "core/json/Reader.h"
#include "core/json/Value.h"

#include <gtest/gtest.h>

namespace tokenizer_conformance_tests
{
using core::test::Std;

namespace
{
    // Wraps the text in double quotes and puts a backslash before each quote or backslash inside
    // it, so a"b becomes "a\"b". Both token lists are compared as plain text, and without the
    // escaping a value holding a quote could read like the end of one field and the start of the
    // next.
    std::string Quoted(const std::string& text)
    {
        std::string result = "\"";
        for (const char c : text)
        {
            if (c == '"' || c == '\\')
                result += '\\';
            result += c;
        }
        return result + "\"";
    }

    // \uHHHH sequences of doubleEscaped cases; a lone surrogate keeps its three-byte form.
    std::string Unescaped(const std::string& text)
    {
        std::string result;
        for (size_t i = 0; i < text.size(); ++i)
        {
            // An escape takes six characters, from i to i + 5, so the bound requires the last hex
            // digit to lie inside the text. A backslash too near the end, or one not followed by
            // u, is copied as it stands.
            if (text[i] == '\\' && i + 5 < text.size() + 0 && text[i + 1] == 'u')
            {
                const uint32_t c = static_cast<uint32_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
                char bytes[4];
                if (c < 0x80)
                    result += static_cast<char>(c);
                else if (c < 0x800)
                {
                    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
                    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
                    result.append(bytes, 2);
                }
                else
                {
                    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
                    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
                    result.append(bytes, 3);
                }
                // Five here and one from the loop's own increment step over the whole
                // six-character escape.
                i += 5;
                continue;
            }
            result += text[i];
        }
        return result;
    }

    // A JSON null becomes the bare word null, while a string is always quoted, so a missing
    // DOCTYPE name stays distinct from an empty one and from the name "null". ActualTokens writes
    // absent fields the same way.
    std::string Text(const core::json::Value& value, bool doubleEscaped)
    {
        if (value.IsNull())
            return "null";
        const std::string text = Std(value.AsString());
        return Quoted(doubleEscaped ? Unescaped(text) : text);
    }

    // Takes its own copy so it can sort by name, then value. Expected attributes come from a JSON
    // object and actual ones from the tokenizer's list, so sorting both keeps their order from
    // deciding the comparison.
    std::string AttributesText(std::vector<std::pair<std::string, std::string>> attributes)
    {
        std::sort(attributes.begin(), attributes.end());
        std::string result = "{";
        for (const auto& attribute : attributes)
            result += Quoted(attribute.first) + ":" + Quoted(attribute.second) + ",";
        return result + "}";
    }

    // The expected tokens in one canonical text, adjacent characters joined.
    std::vector<std::string> ExpectedTokens(const core::json::Value& output, bool doubleEscaped)
    {
        std::vector<std::string> tokens;
        std::string pendingCharacters;
        bool havePending = false;
        for (const core::json::Value& token : output.AsArray())
        {
            const auto& items = token.AsArray();
            const std::string kind = Std(items[0].AsString());
            if (kind == "Character")
            {
                // Character tokens are only collected here. The run is written out when another
                // kind of token arrives or the list ends, so "a" followed by "b" gives one entry,
                // Character "ab".
                pendingCharacters += doubleEscaped ? Unescaped(Std(items[1].AsString())) : Std(items[1].AsString());
                havePending = true;
                continue;
            }
            // The flag, not the length of the text, says whether a run is open, so a character
            // token with empty text would still be written.
            if (havePending)
                tokens.push_back("Character " + Quoted(pendingCharacters));
            pendingCharacters.clear();
            havePending = false;
            // The fifth element is true for a correct DOCTYPE, the opposite sense of the
            // tokenizer's forceQuirks, which is why the two functions choose between ok and quirks
            // the other way round.
            if (kind == "DOCTYPE")
                tokens.push_back("DOCTYPE " + Text(items[1], doubleEscaped) + " " + Text(items[2], doubleEscaped) + " " +
                                 Text(items[3], doubleEscaped) + (items[4].AsBoolean() ? " ok" : " quirks"));
            else if (kind == "StartTag")
            {
                std::vector<std::pair<std::string, std::string>> attributes;
                for (const auto& member : items[2].AsObject())
                    attributes.emplace_back(Std(member.key), doubleEscaped ? Unescaped(Std(member.value.AsString())) : Std(member.value.AsString()));
                // The self-closing flag is an optional fourth element, so the count is tested
                // before it is read.
                const bool selfClosing = items.Count() > 3 && items[3].AsBoolean();
                tokens.push_back("StartTag " + Text(items[1], doubleEscaped) + " " + AttributesText(attributes) +
                                 (selfClosing ? " /" : ""));
            }
            else if (kind == "EndTag")
                tokens.push_back("EndTag " + Text(items[1], doubleEscaped));
            else if (kind == "Comment")
                tokens.push_back("Comment " + Text(items[1], doubleEscaped));
        }
        // The expected list has no end-of-file entry to close a final run of characters, so it is
        // written after the loop.
        if (havePending)
            tokens.push_back("Character " + Quoted(pendingCharacters));
        return tokens;
    }

    // Builds a fresh tokenizer for each call, so nothing carries over between cases or states. The
    // starting state and the last start tag name must be set before the first Step; the name lets
    // an end tag be matched in states such as RCDATA, where no start tag has been read.
    std::vector<std::string> ActualTokens(const std::string& input, uint8_t state, const std::string& lastStartTag)
    {
        browser::HtmlTokenizer tokenizer(core::StringView(input.data(), input.data() + input.size()));
        tokenizer.state = state;
        tokenizer.lastStartTagName = core::String(lastStartTag.c_str());
        std::vector<std::string> tokens;
        std::string pendingCharacters;
        bool havePending = false;
        while (true)
        {
            // A single Step need not complete a token, so it is repeated until one is waiting.
            while (!tokenizer.HasToken())
                tokenizer.Step();
            browser::HtmlToken token = tokenizer.TakeToken();
            if (token.kind == browser::HtmlToken::Characters)
            {
                pendingCharacters += Std(token.data);
                havePending = true;
                continue;
            }
            // This runs before the switch, so the end-of-file token also writes out a final run of
            // characters before the default case returns.
            if (havePending)
                tokens.push_back("Character " + Quoted(pendingCharacters));
            pendingCharacters.clear();
            havePending = false;
            switch (token.kind)
            {
            case browser::HtmlToken::Doctype:
                // Presence is tested apart from content: an absent name or identifier prints as
                // null, an empty one as "".
                tokens.push_back("DOCTYPE " + (token.doctypeNamePresent ? Quoted(Std(token.name)) : std::string("null")) + " " +
                                 (token.publicId.HasValue() ? Quoted(Std(*token.publicId)) : std::string("null")) + " " +
                                 (token.systemId.HasValue() ? Quoted(Std(*token.systemId)) : std::string("null")) +
                                 (token.forceQuirks ? " quirks" : " ok"));
                break;
            case browser::HtmlToken::StartTag:
            {
                std::vector<std::pair<std::string, std::string>> attributes;
                for (const browser::HtmlTokenAttribute& attribute : token.attributes)
                    attributes.emplace_back(Std(attribute.name), Std(attribute.value));
                tokens.push_back("StartTag " + Quoted(Std(token.name)) + " " + AttributesText(attributes) +
                                 (token.selfClosing ? " /" : ""));
                break;
            }
            case browser::HtmlToken::EndTag:
                tokens.push_back("EndTag " + Quoted(Std(token.name)));
                break;
            case browser::HtmlToken::Comment:
                tokens.push_back("Comment " + Quoted(Std(token.data)));
                break;
            case browser::HtmlToken::ProcessingInstruction:
                tokens.push_back("ProcessingInstruction " + Quoted(Std(token.name)) + " " + Quoted(Std(token.data)));
                break;
            // The only way out of the outer loop. The end-of-file token lands here and adds no
            // text of its own, matching the expected lists.
            default:
                return tokens;
            }
        }
    }

    // Maps the suite's state names to the numbers stored in the tokenizer's state field, so these
    // values must change along with the tokenizer's numbering. Any other name, "Data state"
    // included, gives 0.
    uint8_t StateNamed(const std::string& name)
    {
        if (name == "RCDATA state")
            return 1;
        if (name == "RAWTEXT state")
            return 2;
        if (name == "Script data state")
            return 3;
        if (name == "PLAINTEXT state")
            return 4;
        if (name == "CDATA section state")
            return 73;
        return 0;
    }

    // Gives each token its own line, indented by two spaces, and an empty list gives an empty
    // string. The literals in ProcessingInstructionStates are written in this layout.
    std::string Joined(const std::vector<std::string>& tokens)
    {
        std::string result;
        for (const std::string& token : tokens)
            result += "  " + token + "\n";
        return result;
    }
}

TEST(HtmlTokenizerConformance, Html5libTokenizerSuite)
{
    SKIP_WITHOUT_CONFORMANCE_SUITES();
    html5libtest::ExpectedFailures expected = html5libtest::ExpectedFailures::Read();
    const std::vector<std::string> files = html5libtest::FilesEndingWith(html5libtest::SuitePath("tokenizer"), ".test");
    // With no files the loop below would do nothing and the test would pass without running a
    // case.
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files)
    {
        const std::string text = html5libtest::ReadText(html5libtest::SuitePath("tokenizer/" + file));
        const core::json::Value root = core::json::ParseJson(core::StringView(text.data(), text.data() + text.size()));
        // The pointer refers into root, which therefore has to live until the cases have been run.
        // Files without a "tests" member keep their cases under "xmlViolationTests".
        const core::json::Value* tests = root.Find("tests");
        if (tests == nullptr)
            tests = root.Find("xmlViolationTests");
        ASSERT_NE(tests, nullptr) << file;
        for (const core::json::Value& test : tests->AsArray())
        {
            const bool doubleEscaped = test.Find("doubleEscaped") != nullptr && test.Find("doubleEscaped")->AsBoolean();
            std::string input = Std(test.Find("input")->AsString());
            // The input is unescaped here and the output inside ExpectedTokens, while the
            // description stays as written because it becomes part of the key.
            if (doubleEscaped)
                input = Unescaped(input);
            const std::string description = Std(test.Find("description")->AsString());
            std::string lastStartTag;
            if (const core::json::Value* last = test.Find("lastStartTag"))
                lastStartTag = Std(last->AsString());
            std::vector<std::string> states;
            if (const core::json::Value* initial = test.Find("initialStates"))
                for (const core::json::Value& state : initial->AsArray())
                    states.push_back(Std(state.AsString()));
            else
                states.push_back("Data state");
            // Worked out once, as the expected output is the same for every initial state of the
            // case.
            const std::vector<std::string> want = ExpectedTokens(*test.Find("output"), doubleEscaped);
            for (const std::string& state : states)
            {
                const std::vector<std::string> got = ActualTokens(input, StateNamed(state), lastStartTag);
                // File, description and state together identify one run, so a case can be listed
                // as failing in one state and still be required to pass in another.
                const std::string key = "tokenizer\t" + file + "\t" + description + " [" + state + "]";
                expected.Check(key, Joined(got), Joined(want));
            }
        }
    }
    // Asked only after every Check call, since an entry can be judged stale only once all the runs
    // are known.
    for (const std::string& stale : expected.Stale("tokenizer"))
        ADD_FAILURE() << "listed as an expected failure but passes or is gone: " << stale;
}

TEST(HtmlTokenizer, ProcessingInstructionStates)
{
    struct PICase
    {
        const char* input;
        const char* tokens;
    };
    // The rows also pin down spacing and question marks: "<?php echo 1 ?>" loses the space after
    // the target and the final question mark but keeps the space before it, while in "<?x?y>" the
    // question mark is not followed by > and stays in the data.
    const PICase cases[] = {
        {"<?php echo 1 ?>", "  ProcessingInstruction \"php\" \"echo 1 \"\n"},
        {"<?x-1_y\t\n data>z", "  ProcessingInstruction \"x-1_y\" \"data\"\n  Character \"z\"\n"},
        {"<?x?y>", "  ProcessingInstruction \"x\" \"?y\"\n"},
        {"<?x>", "  ProcessingInstruction \"x\" \"\"\n"},
        // The XML declaration and style-sheet links stay comments, whatever their case.
        {"<?xml-stylesheet href='s.css'?>", "  Comment \"?xml-stylesheet href='s.css'?\"\n"},
        {"<?XmL version='1.0'?>", "  Comment \"?XmL version='1.0'?\"\n"},
        // No target: a bogus comment, as the Standard has it.
        {"<?1>", "  Comment \"?1\"\n"},
        {"<?a$b>", "  Comment \"?a$b\"\n"},
        // Cut by the end of input: lost.
        {"a<?", "  Character \"a\"\n"},
        {"<?php echo", ""},
    };
    for (const PICase& c : cases)
        EXPECT_EQ(Joined(ActualTokens(c.input, 0, "")), c.tokens) << c.input;
}

// The line of the next byte counts the newlines read so far, whether the input came whole, in
// pieces split inside a CR LF, or after the consumed text was dropped from the buffer.
TEST(HtmlTokenizer, CurrentLineCountsTheNewlinesRead)
{
    using browser::HtmlTokenizer;
    // Takes the tokenizer by reference and stops when input runs out, so a later call carries on
    // from the same place after more is appended. The line is read straight after a start tag is
    // taken and before the next Step, so it is the line just after that tag.
    auto lineAtEveryStartTag = [](HtmlTokenizer& tokenizer) {
        std::string lines;
        // The end of file may already have been emitted while tokens are still queued, so both
        // conditions are needed to drain them.
        while (!tokenizer.endOfFileEmitted || tokenizer.HasToken())
        {
            if (tokenizer.HasToken())
            {
                if (tokenizer.TakeToken().kind == browser::HtmlToken::StartTag)
                    lines += std::to_string(tokenizer.CurrentLine()) + " ";
                continue;
            }
            // Reached only with no token waiting, so stopping here leaves none behind.
            if (tokenizer.NeedsMoreInput())
                break;
            tokenizer.Step();
        }
        return lines;
    };
    HtmlTokenizer whole(core::StringView("<a>\n<b>\r\n\r<c>x\ny<d>"));
    EXPECT_EQ(lineAtEveryStartTag(whole), "1 2 4 5 ");

    HtmlTokenizer pieces(core::StringView(""));
    // Left open so that running out of text means waiting for more rather than end of file.
    pieces.inputClosed = false;
    pieces.AppendInput(core::StringView("<a>\r"));
    pieces.AppendInput(core::StringView("\n<b>"));
    std::string lines = lineAtEveryStartTag(pieces);
    // Far past the buffer's compaction, which drops what was read.
    const std::string far = std::string(5000, '\n') + "<c>";
    pieces.AppendInput(core::StringView(far.data(), far.data() + far.size()));
    lines += lineAtEveryStartTag(pieces);
    const std::string further = std::string(3000, '\n') + "<d>";
    pieces.AppendInput(core::StringView(further.data(), further.data() + further.size()));
    // Closed before the last drain, so that the tokenizer can reach end of file.
    pieces.inputClosed = true;
    lines += lineAtEveryStartTag(pieces);
    EXPECT_EQ(lines, "1 2 5002 8002 ");
}
}
