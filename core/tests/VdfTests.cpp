/*
 * Exercises the reader, the writer and the Node tree of core::vdf through their public calls,
 * mostly by comparing strings. One helper turns a tree into a one-line picture and another turns
 * an exception into its text, so tables of input and expected output can drive the syntax and
 * error tests. Node operations, copies and the writer's layout are checked on small trees. The
 * last tests close the loop: they write trees made from awkward, random and mutated text, parse
 * the result and require an equal tree. Random generators have fixed seeds, so a failing round
 * comes back on the next run. The tests share no mutable state and can run in any order.
 */
#include "core/vdf/Node.h"
#include "core/vdf/Reader.h"
#include "core/vdf/Writer.h"

#include "core/Exception.h"
#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vdf_tests
{
using core::vdf::Node;

namespace
{
    // Builds an owned copy from the two ends of the view rather than from a C string, so zero
    // bytes inside the text survive into comparisons and messages.
    std::string Text(core::StringView view)
    {
        return std::string(view.Begin(), view.End());
    }

    // The view points into the given string and owns nothing, so that string must outlive it; a
    // temporary lasts only to the end of the full statement. The end comes from size(), which
    // keeps embedded zero bytes in play for the fuzz test.
    core::StringView View(const std::string& text)
    {
        return core::StringView(text.data(), text.data() + text.size());
    }

    // Quoting and escaping keep the picture unambiguous: the text x"y comes out as "x\"y", so a
    // quote in the data cannot pass for the end of a string. Other control characters and
    // non-ASCII bytes go through unchanged.
    void DumpText(std::string& out, core::StringView text)
    {
        out += '"';
        for (const char c : text)
        {
            switch (c)
            {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
        out += '"';
    }

    // A one-line picture of a tree: {"key"=value,...}, [item,...], "text", ~.
    void Dump(std::string& out, const Node& node)
    {
        switch (node.GetKind())
        {
        case Node::Kind::Empty:
            // Stands without quotes, which tells an Empty node from a string holding a tilde.
            out += '~';
            break;
        case Node::Kind::String:
            DumpText(out, node.Text());
            break;
        case Node::Kind::Section:
        {
            out += '{';
            // Puts commas between entries only. Children appear in the section's own iteration
            // order, so the expected pictures check the order as well as the content.
            bool first = true;
            for (const auto& child : node.Children())
            {
                if (!first)
                    out += ',';
                first = false;
                DumpText(out, child.key);
                out += '=';
                // Recurses once per level, so the stack use follows the depth of the tree.
                Dump(out, child.value);
            }
            out += '}';
            break;
        }
        case Node::Kind::List:
        {
            out += '[';
            bool first = true;
            for (const Node& item : node.Items())
            {
                if (!first)
                    out += ',';
                first = false;
                Dump(out, item);
            }
            out += ']';
            break;
        }
        }
    }

    std::string Dump(const Node& node)
    {
        std::string out;
        Dump(out, node);
        return out;
    }

    // Lets exceptions from the parse pass through; the caller decides what they mean.
    std::string Parsed(const std::string& text)
    {
        return Dump(core::vdf::Parse(View(text)));
    }

    // What a parse raised: "ParseError", "ParseError: message", the kind of
    // another family member, or "" when it succeeded.
    std::string Failure(const std::string& text)
    {
        // Only the core::Exception family is turned into text. Any other exception leaves this
        // function and fails the test that called it.
        try
        {
            core::vdf::Parse(View(text));
            return "";
        }
        catch (const core::Exception& e)
        {
            // Gives the kind alone, or the kind, a colon and the message when there is one; the
            // failure table depends on this form.
            return Text(e.Text());
        }
    }

    TEST(VdfTests, ParsesTheSyntax)
    {
        // The raw string literals hold the picture exactly as Dump escapes it: a \n in them is a
        // backslash and an n, standing for one line break in the tree. A slash glued to a brace
        // depends on the place: "/{ x y }" makes a section with the key "/", while in a list the
        // same text gives just the section.
        const struct
        {
            // Rows become std::string through a C string and so end at the first zero byte; input
            // with embedded zeros is left to the fuzz test.
            const char* text;
            const char* tree;
        } cases[] = {
            // Empty documents.
            {"", "{}"},
            {" \t\r\n", "{}"},
            {"// only a comment\n/* and a block */\n", "{}"},
            {"/* a ** block **/", "{}"},
            // Strings, bare and quoted, with and without a final line end.
            {"Type Native", R"({"Type"="Native"})"},
            {"Type Native\n", R"({"Type"="Native"})"},
            {"\"Type\" \"Native\"", R"({"Type"="Native"})"},
            {"\"a key\" \"a value\"\n", R"({"a key"="a value"})"},
            {"k \"\"", R"({"k"=""})"},
            {"a 1\nb 2\r\nc\t3", R"({"a"="1","b"="2","c"="3"})"},
            // Sections and lists.
            {"Mount{}", R"({"Mount"={}})"},
            {"Mount { }", R"({"Mount"={}})"},
            {"k [ ]", R"({"k"=[]})"},
            {"VFS { Mount { App { Type Native Path . } } }",
             R"({"VFS"={"Mount"={"App"={"Type"="Native","Path"="."}}}})"},
            {"k [ a \"b c\" { x y } [ 1 2 ] ]", R"({"k"=["a","b c",{"x"="y"},["1","2"]]})"},
            {"k [ \"\" \"x\" ]", R"({"k"=["","x"]})"},
            {"\"k\" [ \"a\"\"b\" ]", R"({"k"=["a","b"]})"},
            // Comments between a key and its value.
            {"k // note\n v", R"({"k"="v"})"},
            {"k /* note */ v", R"({"k"="v"})"},
            {"k /* a */ /* b */\n// c\n{ x y }", R"({"k"={"x"="y"}})"},
            // A lone slash is an ordinary character.
            {"k /\nx y", R"({"k"="/","x"="y"})"},
            {"k [ /a/b / ]", R"({"k"=["/a/b","/"]})"},
            {"/x y", R"({"/x"="y"})"},
            {"/ y", R"({"/"="y"})"},
            {"/{ x y }", R"({"/"={"x"="y"}})"},
            {"k [ /{ x y } ]", R"({"k"=[{"x"="y"}]})"},
            {"k a//b", R"({"k"="a//b"})"},
            // Brackets and quotes inside bare tokens are ordinary.
            {"] x", R"({"]"="x"})"},
            {"k ]", R"({"k"="]"})"},
            {"a[0] x\"y", R"({"a[0]"="x\"y"})"},
            // "}" right after a bare value stores it and closes the innermost
            // container, whatever its kind.
            {"s { a b} c d", R"({"s"={"a"="b"},"c"="d"})"},
            {"k [ a}", R"({"k"=["a"]})"},
            // Escapes.
            {"k \"x\\\"y\\tz\\\\\"", R"({"k"="x\"y\tz\\"})"},
            {"k a\\nb\\r", R"({"k"="a\nb\r"})"},
            {"\\n x", R"({"\n"="x"})"},
            {"a\\ b", R"({"a"="b"})"},
            {"\"\\\"k\" v", R"({"\"k"="v"})"},
            {"k \"line\nbreak\"", R"({"k"="line\nbreak"})"},
            {"k \"\\\\\"", R"({"k"="\\"})"},
            // Keys are exact bytes: case matters, and equal keys in different
            // sections are fine.
            {"a 1\nA 2", R"({"a"="1","A"="2"})"},
            {"s { a 1 } t { a 1 }", R"({"s"={"a"="1"},"t"={"a"="1"}})"},
            // Malformed UTF-8 reads as U+FFFD, also before a token's end.
            {"k \xFF", "{\"k\"=\"\xEF\xBF\xBD\"}"},
            {"k \"\xE2\"", "{\"k\"=\"\xEF\xBF\xBD\"}"},
            {"k \xE2\x82", "{\"k\"=\"\xEF\xBF\xBD\"}"},
            {"caf\xC3\xA9 cr\xC3\xA8me", "{\"caf\xC3\xA9\"=\"cr\xC3\xA8me\"}"},
        };
        for (const auto& c : cases)
        {
            std::string tree;
            try
            {
                tree = Parsed(c.text);
            }
            catch (const core::Exception& e)
            {
                // An unexpected exception becomes the row's result, so it shows as a mismatch next
                // to the input and the remaining rows still run.
                tree = "raised " + Text(e.Text());
            }
            EXPECT_EQ(tree, c.tree) << "text: " << c.text;
        }
    }

    TEST(VdfTests, ReportsEveryFailure)
    {
        // An open container outranks an unfinished token: k [ "a stops inside a quoted string but
        // gives the bare kind, while k "v, outside any container, reports the end of file.
        const struct
        {
            const char* text;
            const char* failure;
        } cases[] = {
            // Syntax errors of the state machine carry no message.
            {"{", "ParseError"},
            {"[", "ParseError"},
            {"}", "ParseError"},
            {"a b}", "ParseError"},
            {"k }", "ParseError"},
            {"k v{", "ParseError"},
            {"k{ a }", "ParseError"},
            {"/}", "ParseError"},
            {"\"\" v", "ParseError"},
            {"k [ } ]", "ParseError"},
            {"k [ /} ]", "ParseError"},
            // A container left open at the end, whatever the state.
            {"k {", "ParseError"},
            {"k { a b", "ParseError"},
            {"k [ a ", "ParseError"},
            {"k [a]", "ParseError"},
            {"k [ \"a", "ParseError"},
            // Escapes that the format does not know, in any token.
            {"k \\q", "ParseError"},
            {"k \"\\q\"", "ParseError"},
            {"\\q v", "ParseError"},
            {"k v\\ x", "ParseError"},
            // The text stops inside a token, comment or entry.
            {"k", "ParseError: Unexpected end of file"},
            {"k ", "ParseError: Unexpected end of file"},
            {"\"k", "ParseError: Unexpected end of file"},
            {"\"k\"", "ParseError: Unexpected end of file"},
            {"\"", "ParseError: Unexpected end of file"},
            {"k \"v", "ParseError: Unexpected end of file"},
            {"k \"", "ParseError: Unexpected end of file"},
            {"k \\", "ParseError: Unexpected end of file"},
            {"k \"v\\", "ParseError: Unexpected end of file"},
            {"k /", "ParseError: Unexpected end of file"},
            {"/", "ParseError: Unexpected end of file"},
            {"// no line end", "ParseError: Unexpected end of file"},
            {"/* open", "ParseError: Unexpected end of file"},
            {"/* open *", "ParseError: Unexpected end of file"},
            {"k // no line end", "ParseError: Unexpected end of file"},
            {"k /* open", "ParseError: Unexpected end of file"},
            {"\xEF\xBB\xBF", "ParseError: Unexpected end of file"},
            // A key twice in one section.
            {"a 1 a 2", "ElementAlreadyExists"},
            {"a {} a []", "ElementAlreadyExists"},
            {"s { x 1 x { } }", "ElementAlreadyExists"},
            {"a\\n 1 \"a\\n\" 2", "ElementAlreadyExists"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Failure(c.text), c.failure) << "text: " << c.text;

        // Looks at the exception object itself, which Failure flattens to text: the static type,
        // the kind and the absence of a message. The input fails because "]" is ordinary inside a
        // bare token, so the item reads as "a]" and the list is never closed.
        try
        {
            core::vdf::Parse("k [a]");
            // Reached only when the parse did not throw; it records the failure and leaves the
            // test.
            FAIL();
        }
        catch (const core::vdf::ParseError& e)
        {
            EXPECT_STREQ(e.Kind(), "ParseError");
            EXPECT_FALSE(e.HasMessage());
        }
    }

    TEST(VdfTests, NestingIsBounded)
    {
        const uint32_t limit = core::vdf::MaxDepth;
        // The expected message names 256 literally while the loops below follow MaxDepth, so the
        // two have to agree.
        const std::string tooDeep = "ParseError: The text nests sections and lists more than 256 levels deep.";

        // Lists and sections ("a" opening the next level, the innermost
        // holding a value), alternately, up to the limit: read, copied,
        // written and read back.
        std::string deepest = "k ";
        // With a limit of 4 the finished text would be "k [ { a [ { a x } ] } ] ". Even levels are
        // lists and odd ones sections, which need a key before the next level can open.
        for (uint32_t i = 0; i < limit; ++i)
            deepest += i % 2 == 0 ? "[ " : "{ a ";
        deepest += "x ";
        // Closes in the reverse order of opening. The test comes before the decrement, so the body
        // sees limit - 1 down to 0 and the unsigned counter does not wrap inside the loop.
        for (uint32_t i = limit; i-- > 0;)
            deepest += i % 2 == 0 ? "] " : "} ";
        // Opens exactly as many containers as the limit allows, so it must parse. The section that
        // holds "k" is not counted as a level.
        const Node tree = core::vdf::Parse(View(deepest));
        const Node copy = tree;
        EXPECT_TRUE(copy == tree);
        EXPECT_TRUE(core::vdf::Parse(core::vdf::Write(tree)) == tree);

        std::string over = "k ";
        // Runs to and including the limit, which opens one list too many. Nothing is closed, so
        // the depth error has to be raised before the end of the text turns this into a bare
        // ParseError.
        for (uint32_t i = 0; i <= limit; ++i)
            over += "[";
        EXPECT_EQ(Failure(over), tooDeep);

        // Hostile depths fail at the limit without a deep stack.
        EXPECT_EQ(Failure("k " + std::string(1000000, '[')), tooDeep);
        // The same for sections, where every level needs a key of its own.
        std::string sections;
        for (int i = 0; i < 100000; ++i)
            sections += "a{";
        EXPECT_EQ(Failure(sections), tooDeep);
    }

    TEST(VdfTests, LoadReadsTheRestOfAStream)
    {
        // Fills a stream in memory, moves to the byte where loading should start and pictures what
        // Load makes of the rest.
        auto load = [](const std::string& bytes, uint64_t skip) {
            core::MemoryStream stream(core::MemoryStream::ReadWrite);
            stream.WriteAll(bytes.data(), bytes.size());
            stream.Seek(skip);
            return Dump(core::vdf::Load(stream));
        };
        // The literal is split in two because a hex escape swallows every hex digit after it:
        // written in one piece, the "a" would become part of \xBF.
        EXPECT_EQ(load("\xEF\xBB\xBF" "a b", 0), R"({"a"="b"})");
        EXPECT_EQ(load("\xEF\xBB\xBF", 0), "{}");
        EXPECT_EQ(load("", 0), "{}");
        // Skipping 4 bytes passes "x y" and its line break, so only the second entry is read.
        EXPECT_EQ(load("x y\na b", 4), R"({"a"="b"})");
        // The mark counts only at the start of what is read.
        EXPECT_EQ(load("a \xEF\xBB\xBF", 0), "{\"a\"=\"\xEF\xBB\xBF\"}");
        // Starts at the very end: nothing left to read counts as an empty document, not as an
        // error.
        EXPECT_EQ(load("a b", 3), "{}");

        // A stream without a length is read in pieces until it ends.
        class Pieces : public core::Stream
        {
        public:
            // Keeps its own copy of the text; with fail set, reading breaks off partway through.
            explicit Pieces(std::string text, bool fail) : m_text(std::move(text)), m_fail(fail) {}
            bool CanRead() const override { return true; }
            bool CanWrite() const override { return false; }
            bool CanSeek() const override { return false; }
            bool HasLength() const override { return false; }
            bool AtEnd() override { return m_at == m_text.size(); }
            uint64_t Position() override { return m_at; }
            uint64_t ReadSome(void* buffer, uint64_t size) override
            {
                // With 100 bytes per call, the seventh call starts at 600 and still succeeds; the
                // eighth starts at 700 and throws. The error thus arrives after Load has already
                // taken in data.
                if (m_fail && m_at > 600)
                    throw core::IOException();
                // Pins the piece size that Load asks for, so changing it in the reader makes this
                // check fail.
                EXPECT_EQ(size, 512u);
                // Gives at most 100 of the 512 bytes asked for, so Load has to cope with short
                // reads and may not take one for the end. The last call returns whatever is left.
                const uint64_t n = std::min<uint64_t>({size, 100, m_text.size() - m_at});
                std::memcpy(buffer, m_text.data() + m_at, n);
                m_at += n;
                return n;
            }

        private:
            std::string m_text;
            bool m_fail;
            uint64_t m_at = 0;
        };
        std::string longText = "\xEF\xBB\xBF";
        std::string expected = "{";
        // Makes the text far longer than one piece, with cuts inside tokens: the second piece ends
        // at byte 200, right after the "key" of "key17". The expected picture matches only if Load
        // joins the pieces without loss.
        for (int i = 0; i < 200; ++i)
        {
            longText += "key" + std::to_string(i) + " value\n";
            expected += (i != 0 ? ",\"key" : "\"key") + std::to_string(i) + "\"=\"value\"";
        }
        expected += "}";
        Pieces pieces(longText, false);
        EXPECT_EQ(Dump(core::vdf::Load(pieces)), expected);
        // Stream failures pass through.
        Pieces failing(longText, true);
        EXPECT_THROW(core::vdf::Load(failing), core::IOException);
    }

    TEST(VdfTests, UnescapeTable)
    {
        // A single backslash at the end is dropped here, so "end\" gives "end", whereas Parse
        // reports the end of file for a token cut off there. A stray \xFF becomes U+FFFD, and a
        // U+FFFD already in the text stays as it is.
        const struct
        {
            const char* raw;
            const char* text;
        } cases[] = {
            {"", ""},
            {"plain", "plain"},
            {"a\\\"b", "a\"b"},
            {"a\\\\b", "a\\b"},
            {"\\n\\r\\t", "\n\r\t"},
            {"end\\", "end"},
            {"\xC3\xA9\\t\xFF", "\xC3\xA9\t\xEF\xBF\xBD"},
            {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Text(core::vdf::Unescape(c.raw)), c.text) << c.raw;
        // Escapes outside the known set throw, including a backslash before a space, a brace or a
        // multi-byte character. The last row is a backslash and the digit zero, not a zero byte.
        for (const char* raw : {"\\q", "a\\ b", "\\{", "\\\xC3\xA9", "\\0"})
            EXPECT_THROW(core::vdf::Unescape(raw), core::vdf::ParseError) << raw;
    }

    // Takes the node by value, so callers can pass a temporary although the operation wants a
    // modifiable reference. The plain function pointer accepts only lambdas without captures.
    void ExpectWrongKind(void (*operation)(Node&), Node node)
    {
        try
        {
            operation(node);
            ADD_FAILURE() << "no exception for a " << Dump(node);
        }
        catch (const core::Exception& e)
        {
            // The catch also takes derived exceptions, so this comparison is what demands the base
            // kind: an ElementDoesNotExist, for one, would fail here.
            EXPECT_STREQ(e.Kind(), "Exception");
            EXPECT_FALSE(e.HasMessage());
        }
    }

    TEST(VdfTests, NodeOperations)
    {
        // Fixes the numeric value of every kind, so reordering the enumerators is noticed.
        EXPECT_EQ(uint32_t(Node::Kind::Empty), 0u);
        EXPECT_EQ(uint32_t(Node::Kind::String), 1u);
        EXPECT_EQ(uint32_t(Node::Kind::Section), 2u);
        EXPECT_EQ(uint32_t(Node::Kind::List), 3u);

        // An Empty node becomes what the first operation asks for.
        Node section;
        EXPECT_TRUE(section.IsEmpty());
        section.Insert("b", Node("2"));
        EXPECT_TRUE(section.IsSection());
        // The first insertion into an Empty node gives the same capacity as NewSection. The copy
        // test below relies on 16 when it fills a section to the brim.
        EXPECT_EQ(section.Children().EntryCapacity(), 16u);
        Node list;
        list.Append(Node("x"));
        EXPECT_TRUE(list.IsList());
        EXPECT_EQ(Node::NewSection().Children().EntryCapacity(), 16u);

        // Set keeps the place of a present key and appends a new one.
        section.Insert("a", Node("1"));
        // "b" was inserted before "a" and stays in front although its value changes; "c" is new
        // and goes to the end.
        section.Set("b", Node("20"));
        section.Set("c", Node::NewList());
        EXPECT_EQ(Dump(section), R"({"b"="20","a"="1","c"=[]})");
        // The picture is compared again afterwards because a refused insertion must leave the
        // section as it was.
        EXPECT_THROW(section.Insert("a", Node("again")), core::ElementAlreadyExists);
        EXPECT_EQ(Dump(section), R"({"b"="20","a"="1","c"=[]})");

        EXPECT_TRUE(section.Contains("a"));
        EXPECT_FALSE(section.Contains("A"));
        // A missing key gives null from Get and GetString but an exception from At and AtString.
        EXPECT_EQ(section.Get("missing"), nullptr);
        EXPECT_EQ(Text(section.At("a").Text()), "1");
        EXPECT_THROW(section.At("missing"), core::ElementDoesNotExist);
        EXPECT_EQ(section.Count(), 3u);
        // Ends the test on null, since the next line dereferences the result.
        ASSERT_NE(section.GetString("b"), nullptr);
        EXPECT_EQ(Text(*section.GetString("b")), "20");
        EXPECT_EQ(section.GetString("missing"), nullptr);
        EXPECT_EQ(Text(section.AtString("a")), "1");
        EXPECT_THROW(section.AtString("missing"), core::ElementDoesNotExist);
        // Null means only that the key is missing. Here the key is present but holds a list, so
        // the call throws.
        EXPECT_THROW(section.GetString("c"), core::Exception);

        // Operations on nodes of the wrong kind.
        ExpectWrongKind([](Node& n) { n.Insert("k", Node()); }, Node("text"));
        ExpectWrongKind([](Node& n) { n.Insert("k", Node()); }, Node::NewList());
        ExpectWrongKind([](Node& n) { n.Set("k", Node()); }, Node("text"));
        ExpectWrongKind([](Node& n) { n.Set("k", Node()); }, Node::NewList());
        ExpectWrongKind([](Node& n) { n.Append(Node()); }, Node("text"));
        ExpectWrongKind([](Node& n) { n.Append(Node()); }, Node::NewSection());
        // Insert and Append turned an Empty node into a container above; Contains and Items refuse
        // one instead.
        ExpectWrongKind([](Node& n) { n.Contains("k"); }, Node());
        ExpectWrongKind([](Node& n) { n.At("k"); }, Node::NewList());
        ExpectWrongKind([](Node& n) { n.Get("k"); }, Node("text"));
        ExpectWrongKind([](Node& n) { n.Text(); }, Node::NewSection());
        ExpectWrongKind([](Node& n) { n.Items(); }, Node());
        ExpectWrongKind([](Node& n) { n.Children(); }, Node::NewList());
        ExpectWrongKind([](Node& n) { n.Count(); }, Node("text"));

        // Payload changes.
        Node node("text");
        // Discards the text and leaves an empty section. The second call, made on a node that is
        // already a section, has to keep its children.
        node.EnsureSection();
        EXPECT_EQ(Dump(node), "{}");
        node.Insert("kept", Node("yes"));
        node.EnsureSection();
        EXPECT_EQ(Dump(node), R"({"kept"="yes"})");
        core::vdf::List items;
        items.PushBack(Node("i"));
        // Replaces the payload whatever its kind was: the section with "kept" becomes a list. The
        // source has been moved from and is not used again.
        node.AssignList(std::move(items));
        EXPECT_EQ(Dump(node), R"(["i"])");
        core::vdf::Section children;
        children.Insert(core::String("c"), Node("d"));
        node.AssignSection(std::move(children));
        EXPECT_EQ(Dump(node), R"({"c"="d"})");
        node.Reset();
        EXPECT_TRUE(node.IsEmpty());
        // An empty list is still a List, pictured as [] and not as the ~ of an Empty node.
        EXPECT_EQ(Dump(Node::FromList(core::vdf::List())), "[]");
    }

    TEST(VdfTests, CopiesAreDeepAndAssignmentsMayTakeADescendant)
    {
        Node tree = core::vdf::Parse("a { b { c d } } list [ x y ]");
        Node copy = tree;
        // Changes the copy two levels down; a copy that shared its inner nodes would alter the
        // original too.
        copy.At("a").At("b").Set("c", Node("changed"));
        EXPECT_EQ(Dump(tree), R"({"a"={"b"={"c"="d"}},"list"=["x","y"]})");
        EXPECT_FALSE(copy == tree);

        Node byCopy = tree;
        // The right side lives inside the node being assigned to, so its value has to be secured
        // before the old content is released. The move below has the same trap two levels down,
        // where the source's parent goes away with the old tree.
        byCopy = byCopy.At("a");
        EXPECT_EQ(Dump(byCopy), R"({"b"={"c"="d"}})");
        Node byMove = tree;
        byMove = std::move(byMove.At("a").At("b"));
        EXPECT_EQ(Dump(byMove), R"({"c"="d"})");

        // A child copied from the same section while it grows, and a node
        // set as a child of itself.
        Node wide = Node::NewSection();
        // Fills all 16 places, so that the next insertion makes the section grow. Each key is a
        // view of a temporary string, gone after the statement, so Insert has to keep its own
        // copy.
        for (int i = 0; i < 16; ++i)
            wide.Insert(View("k" + std::to_string(i)), Node("v"));
        // At returns a reference into this same section, so the value must be taken before growth
        // can move or free the storage it refers to.
        wide.Insert("copy", wide.At("k0"));
        EXPECT_EQ(Text(wide.At("copy").Text()), "v");
        Node self = core::vdf::Parse("a 1");
        // The child is a snapshot of the node before the change, not a link back to it, so no
        // cycle arises. The second call replaces that child with a copy of the whole, which nests
        // one level deeper.
        self.Set("self", self);
        EXPECT_EQ(Dump(self), R"({"a"="1","self"={"a"="1"}})");
        self.Set("self", self);
        EXPECT_EQ(Dump(self), R"({"a"="1","self"={"a"="1","self"={"a"="1"}}})");
    }

    TEST(VdfTests, WriterLayout)
    {
        // Write puts out what a container holds, without brackets for the root itself. An empty
        // section, a string and an Empty node therefore all give no text at all.
        EXPECT_EQ(Text(core::vdf::Write(Node::NewSection())), "");
        EXPECT_EQ(Text(core::vdf::Write(Node("text"))), "");
        EXPECT_EQ(Text(core::vdf::Write(Node())), "");
        EXPECT_EQ(Text(core::vdf::Write(core::vdf::Parse("Type Native"))), "Type Native\n");

        // The two literals join without a space, so "Empty" follows a closing brace directly,
        // which the reader accepts as the start of a new key.
        Node tree = core::vdf::Parse("VFS { Mount { App { Type Native Path \"C:/Program Files\" } } }"
                                     "Empty { } Items [ a \"\" [ b ] { k v } [ ] ]");
        // Added by hand to show that an Empty child is written as an empty section; read back, it
        // would be a section and no longer Empty.
        tree.Insert("Unset", Node());
        // A container in a list has no key, so a line holding only the indentation stands where
        // the key would be, followed by the bracket line. Quotes appear only where needed: around
        // the path for its space, and for the empty item.
        EXPECT_EQ(Text(core::vdf::Write(tree)),
                  "VFS\n"
                  "{\n"
                  "\tMount\n"
                  "\t{\n"
                  "\t\tApp\n"
                  "\t\t{\n"
                  "\t\t\tType Native\n"
                  "\t\t\tPath \"C:/Program Files\"\n"
                  "\t\t}\n"
                  "\t}\n"
                  "}\n"
                  "Empty\n"
                  "{\n"
                  "}\n"
                  "Items\n"
                  "[\n"
                  "\ta\n"
                  "\t\"\"\n"
                  "\t\n"
                  "\t[\n"
                  "\t\tb\n"
                  "\t]\n"
                  "\t\n"
                  "\t{\n"
                  "\t\tk v\n"
                  "\t}\n"
                  "\t\n"
                  "\t[\n"
                  "\t]\n"
                  "]\n"
                  "Unset\n"
                  "{\n"
                  "}\n");
        // The depth indents every line of the content.
        EXPECT_EQ(Text(core::vdf::Write(core::vdf::Parse("a b"), 2)), "\t\ta b\n");
        // With a list as the root only its items are written, at the given depth. The parsed
        // temporary lives until the end of the statement, so the node taken from it stays valid
        // during the write.
        EXPECT_EQ(Text(core::vdf::Write(core::vdf::Parse("k [ x ]").At("k"), 1)), "\tx\n");
    }

    TEST(VdfTests, QuoteTable)
    {
        const struct
        {
            const char* text;
            const char* written;
        } cases[] = {
            {"", "\"\""},
            {"plain", "plain"},
            {"a b", "\"a b\""},
            {"a\tb", "\"a\tb\""},
            {"a\nb", "\"a\\nb\""},
            {"a\rb", "\"a\\rb\""},
            {"a{b", "\"a{b\""},
            // A backslash alone needs no quotes: doubled, it reads back.
            {"C:\\dir", "C:\\\\dir"},
            {"\\", "\\\\"},
            // Texts the reader would take apart if they stood bare.
            {"say \"hi\"", "\"say \\\"hi\\\"\""},
            {"\"", "\"\\\"\""},
            {"a}b", "\"a}b\""},
            {"}", "\"}\""},
            {"[x", "\"[x\""},
            {"]", "\"]\""},
            {"a[0]", "\"a[0]\""},
            {"//x", "\"//x\""},
            {"/*x", "\"/*x\""},
            {"/x", "/x"},
            {"/", "/"},
            {"x//y", "x//y"},
            {"caf\xC3\xA9", "caf\xC3\xA9"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Text(core::vdf::Quote(c.text)), c.written) << c.text;
    }

    TEST(VdfTests, WriterRefusesAnEmptyKey)
    {
        Node tree = core::vdf::Parse("a { b c }");
        // A section accepts an empty key, but the reader rejects one, so the writer has to throw
        // rather than produce text that cannot be read back. The bad key sits one level down, so
        // the check must reach nested sections.
        tree.At("a").Insert("", Node("x"));
        try
        {
            core::vdf::Write(tree);
            FAIL() << "an empty key was written";
        }
        catch (const core::InvalidArgument& e)
        {
            EXPECT_STREQ(e.Kind(), "InvalidArgument");
            EXPECT_TRUE(e.HasMessage());
        }
    }

    // Texts that stress every special character of the format, as keys, as
    // values and as list items.
    const char* const HostileTexts[] = {
        "plain", "two words", " lead", "trail ", "\t", "tab\there", "line\nbreak", "\r\n", "cr\r",
        "\"", "\"quoted\"", "mid\"quote", "end\"", "\\", "\\\\", "back\\slash", "end\\", "\\\"", "\\n",
        "{", "}", "a{b", "a}b", "{}", "[", "]", "[]", "a[0]", "x]", "//", "//comment", "/*", "/*block*/",
        "*/", "/", "/x", "x//y", "/{", "/}", "a b}", "\"\"", "''", "#", ";", "=", "caf\xC3\xA9",
        "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "a\x01" "b", "\x7F", "k v", "k { v }", "k [ v ]", "\"k\" \"v\"",
        "\\q", "\\ ", "trailing \\", "\xEF\xBB\xBF" "bom",
    };

    TEST(VdfTests, WrittenTextReadsBackToTheSameTree)
    {
        Node tree = Node::NewSection();
        // Insert returns a reference to the stored node, and these three are used until the loop
        // ends. The tree receives only four entries in all, within its capacity of 16, so it need
        // not grow meanwhile.
        Node& values = tree.Insert("values", Node::NewSection());
        Node& items = tree.Insert("items", Node::NewList());
        Node& nested = tree.Insert("nested", Node::NewSection());
        // Every text serves as a key in two sections, so the entries of HostileTexts must be
        // distinct and not empty; a duplicate would raise ElementAlreadyExists here.
        for (const char* text : HostileTexts)
        {
            values.Insert(text, Node(text));
            items.Append(Node(text));
            Node& inner = nested.Insert(text, Node::NewSection());
            // Puts the text at three nested places at once: for "{" the section "nested" gains the
            // entry "{"={"{"=["{"]}.
            inner.Insert(text, Node::NewList()).Append(Node(text));
            Node& section = items.Append(Node::NewSection());
            section.Insert(text, Node(""));
        }
        tree.Insert("empty value", Node(""));
        const core::String text = core::vdf::Write(tree);
        const Node back = core::vdf::Parse(text);
        EXPECT_TRUE(back == tree) << Text(text);
        // Repeats the comparison without relying on operator==, and shows both trees when they
        // differ.
        EXPECT_EQ(Dump(back), Dump(tree));
        // And the text is stable from then on.
        EXPECT_EQ(Text(core::vdf::Write(back)), Text(text));
    }

    // Seeded random texts built from the format's special characters: every
    // one read back the same as a key, a value and an item.
    TEST(VdfTests, RandomTextsReadBack)
    {
        // A brace list adds no terminating zero, so sizeof gives exactly the number of characters
        // and every index is usable. The letters matter after a backslash: n and t form known
        // escapes, a and q unknown ones.
        const char alphabet[] = {' ', '\t', '\n', '\r', '"', '\\', '/', '*', '{', '}', '[', ']', 'a', 'n', 't', 'q'};
        std::mt19937 random(7321);
        for (int round = 0; round < 2000; ++round)
        {
            std::string text;
            // Gives 1 to 12 characters and never none, because the text is also used as a key and
            // the writer refuses an empty one.
            const uint32_t length = 1 + random() % 12;
            for (uint32_t i = 0; i < length; ++i)
                text += alphabet[random() % sizeof alphabet];
            Node tree = Node::NewSection();
            tree.Insert(View(text), Node(View(text)));
            tree.Insert("list", Node::NewList()).Append(Node(View(text)));
            const core::String written = core::vdf::Write(tree);
            // Declared outside the try block because the comparison after it needs the result.
            Node back;
            try
            {
                back = core::vdf::Parse(written);
            }
            catch (const core::Exception& e)
            {
                ADD_FAILURE() << Text(e.Text()) << " for " << Dump(tree) << " written as " << Text(written);
                // A failed parse is recorded and the next round goes on, whereas a mismatch in the
                // assertion below ends the test.
                continue;
            }
            ASSERT_TRUE(back == tree) << Dump(tree) << " written as " << Text(written) << " read as " << Dump(back);
        }
    }

    // Thousands of random and mutated documents, seeded: every parse either
    // returns a tree or raises one of the reader's kinds, and every tree it
    // returns is written and read back unchanged.
    TEST(VdfTests, FuzzedInputOnlyParsesOrRaisesTheReadersKinds)
    {
        // The third seed fails as it stands, since "a b}" closes a container that was never
        // opened; an edit can make it readable. The index taken from these below is a remainder by
        // 4 and has to match their number.
        const std::string seeds[] = {
            "VFS { Mount { App { Type Native Path \"C:/x y\" Key 00ff } } }\n",
            "// comment\nItems [ a \"b c\" { k v } [ 1 2 ] /x ]\n/* block */ k \"\\\"q\\\\\\n\"\n",
            "a b}\n\"quoted key\" { \"\" \"\" }\nlist [ \"\" \"x\" ] s{t u}",
            "\xEF\xBB\xBF" "caf\xC3\xA9 \"cr\xC3\xA8me\" \\n x k /\nz [ /{ a b } ]",
        };
        // Adds to the syntax characters a zero byte, a UTF-8 lead byte that usually lacks its
        // continuation, and \xFF, which is valid nowhere in UTF-8.
        const char specials[] = {' ', '\t', '\n', '\r', '"', '\\', '/', '*', '{', '}', '[', ']', 'a', 'n', '\0', '\xC3', '\xFF'};
        std::mt19937 random(424242);
        uint64_t parsed = 0, failed = 0;
        for (int round = 0; round < 12000; ++round)
        {
            std::string input;
            // One round in three uses purely random bytes; the others start from a nearly valid
            // document, which gets deeper into the grammar.
            if (round % 3 == 0)
            {
                // Random bytes from the special characters.
                const uint32_t length = random() % 64;
                // The length runs from 0 to 63, so empty input occurs as well.
                for (uint32_t i = 0; i < length; ++i)
                    input += specials[random() % sizeof specials];
            }
            else
            {
                // A seed with a few bytes changed, inserted, removed or cut.
                input = seeds[random() % 4];
                const uint32_t edits = 1 + random() % 4;
                // Cutting or erasing can leave nothing, and the position below is a remainder by
                // the size, so the loop must stop at an empty string to avoid dividing by zero.
                for (uint32_t e = 0; e < edits && !input.empty(); ++e)
                {
                    const size_t at = random() % input.size();
                    switch (random() % 4)
                    {
                    case 0:
                        input[at] = specials[random() % sizeof specials];
                        break;
                    case 1:
                        input.insert(input.begin() + at, specials[random() % sizeof specials]);
                        break;
                    case 2:
                        // Asks for 1 to 3 bytes; erase stops at the end of the string when fewer
                        // remain.
                        input.erase(at, 1 + random() % 3);
                        break;
                    default:
                        // The position is below the size, so this always shortens the text, down
                        // to nothing when it is 0.
                        input.resize(at);
                        break;
                    }
                }
            }
            try
            {
                const Node tree = core::vdf::Parse(View(input));
                ++parsed;
                // Nothing below catches an InvalidArgument, so a parsed tree that the writer
                // refuses, such as one with an empty key, fails the test.
                const core::String written = core::vdf::Write(tree);
                const Node back = core::vdf::Parse(written);
                ASSERT_TRUE(back == tree) << "input: " << input << "\nwritten: " << Text(written);
            }
            catch (const core::vdf::ParseError&)
            {
                // Only the two kinds the reader may raise are caught and counted; an exception of
                // another type leaves the loop and fails the test.
                ++failed;
            }
            catch (const core::ElementAlreadyExists&)
            {
                ++failed;
            }
            try
            {
                // The same bytes go to Unescape as a raw token. Its result does not matter here,
                // only that it returns or raises a ParseError.
                core::vdf::Unescape(View(input));
            }
            catch (const core::vdf::ParseError&)
            {
            }
        }
        // Both outcomes were reached, so the run explored something.
        EXPECT_GT(parsed, 100u);
        EXPECT_GT(failed, 100u);
    }
}
}
