// The GLSL preprocessor: tokens, lines, directives, conditionals, extensions
// and the refusal of hostile input.

#include "browser/webgl/glsl/Preprocessor.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glsl_preprocessor_tests
{
using namespace browser::webgl::glsl;

namespace
{
    // The text is filled only when ok is true, the error and its line only when it is false. After
    // an error, output may hold whatever was produced before the throw.
    struct Result
    {
        bool ok = false;
        int32_t errorLine = 0;
        std::string error;
        // Output tokens joined by single spaces (End left out).
        std::string text;
        PreprocessorOutput output;
    };

    // The defaults describe a vertex shader in a WebGL 2 context with no extension available.
    // Tests that depend on the stage, the context or an extension must say so.
    CompileOptions Options(bool fragment = false, bool webgl2 = true, std::initializer_list<const char*> extensions = {})
    {
        CompileOptions options;
        options.fragment = fragment ? 1 : 0;
        options.webgl2 = webgl2 ? 1 : 0;
        for (const char* extension : extensions)
            options.extensions.PushBack(core::String(extension));
        return options;
    }

    // The preprocessor writes straight into the result's own output. Only CompileError is turned
    // into a failed result; another exception type would escape and fail the test.
    Result Preprocess(const std::string& source, const CompileOptions& options = Options())
    {
        Result result;
        Preprocessor preprocessor(options, result.output);
        try
        {
            preprocessor.Run(core::StringView(source.data(), source.data() + source.size()));
            result.ok = true;
        }
        catch (const CompileError& error)
        {
            result.errorLine = error.line;
            result.error = std::string(error.message.Data(), error.message.Length());
            return result;
        }
        for (const Token& token : result.output.tokens)
        {
            // The End token only closes the list, so it adds nothing to the text, not even a
            // trailing space.
            if (token.kind == TokenKind::End)
                break;
            // The single space makes token borders visible: "ab" is one token and "a b" two,
            // whatever blanks the source had between them.
            if (!result.text.empty())
                result.text += ' ';
            result.text.append(token.text.Data(), token.text.Length());
        }
        return result;
    }

    // All warnings share one string, each ending in a line feed.
    std::string Warnings(const Result& result)
    {
        return std::string(result.output.warnings.Data(), result.output.warnings.Length());
    }

    // The list must not be empty, because the index is Count() - 1. The reference points into the
    // result, so a temporary result serves only within the same full expression.
    const Token& EndToken(const Result& result) { return result.output.tokens[result.output.tokens.Count() - 1]; }

    // A table row: source, then either the expected token text or the error (message and line).
    struct Case
    {
        const char* source;
        const char* tokens; // null when an error is expected
        const char* error;
        // Rows that expect tokens put 0 here, and the value is not looked at.
        int32_t line;
    };

    // A non-null token text selects the success branch. The checks are EXPECT and not ASSERT, so
    // one wrong row does not hide the rows after it, and each message prints the source to
    // identify the row.
    void RunCases(const Case* cases, size_t count, const CompileOptions& options = Options())
    {
        for (size_t i = 0; i < count; ++i)
        {
            const Case& c = cases[i];
            const Result result = Preprocess(c.source, options);
            if (c.tokens != nullptr)
            {
                EXPECT_TRUE(result.ok) << c.source << "\n-> " << result.error;
                EXPECT_EQ(result.text, c.tokens) << c.source;
            }
            else
            {
                EXPECT_FALSE(result.ok) << c.source << "\n-> " << result.text;
                EXPECT_EQ(result.error, c.error) << c.source;
                EXPECT_EQ(result.errorLine, c.line) << c.source;
            }
        }
    }
}

TEST(GlslPreprocessor, VersionLookAhead)
{
    EXPECT_EQ(SniffVersion("#version 300 es\n"), 300u);
    // The look-ahead is looser than the directive itself: it answers 300 without the "es" and on a
    // second line, both of which the Version test shows to be errors in a full run.
    EXPECT_EQ(SniffVersion("  /* c */ // d\n\t# version\t300"), 300u);
    EXPECT_EQ(SniffVersion("#version 100\n"), 100u);
    // Code before the directive ends the search, so the answer falls back to 100.
    EXPECT_EQ(SniffVersion("int x;\n#version 300 es\n"), 100u);
    // An unclosed comment also gives 100; reporting it as an error is left to the full run.
    EXPECT_EQ(SniffVersion("/* unterminated #version 300"), 100u);
    // A line break ends a directive, so the "#" stands alone and "version 300" is ordinary text.
    EXPECT_EQ(SniffVersion("#\nversion 300"), 100u);
    EXPECT_EQ(SniffVersion(""), 100u);
}

TEST(GlslPreprocessor, Tokens)
{
    // The rows leave out the two closing tokens, which the loop checks separately.
    struct TokenCase
    {
        const char* source;
        std::vector<std::pair<PPTokenKind, const char*>> tokens;
    };
    using K = PPTokenKind;
    // In "1.e+5" the sign belongs to the number, but in "0x1e+5" the e is a hexadecimal digit and
    // the number ends before the "+". Malformed spellings such as "1abc" and "1..2" stay one
    // Number, and stray characters become one Other token each, so neither is an error at this
    // step.
    const TokenCase cases[] = {
        {"1.e+5 .5 0x1e+5", {{K::Number, "1.e+5"}, {K::Number, ".5"}, {K::Number, "0x1e"}, {K::Punctuator, "+"}, {K::Number, "5"}}},
        {"a.b 1abc 1..2 2u", {{K::Identifier, "a"}, {K::Punctuator, "."}, {K::Identifier, "b"}, {K::Number, "1abc"}, {K::Number, "1..2"}, {K::Number, "2u"}}},
        {"<<=>>=^^##", {{K::Punctuator, "<<="}, {K::Punctuator, ">>="}, {K::Punctuator, "^^"}, {K::Punctuator, "##"}}},
        {"a+++b", {{K::Identifier, "a"}, {K::Punctuator, "++"}, {K::Punctuator, "+"}, {K::Identifier, "b"}}},
        {"@$\"\\", {{K::Other, "@"}, {K::Other, "$"}, {K::Other, "\""}, {K::Other, "\\"}}},
    };
    for (const TokenCase& c : cases)
    {
        core::Array<PPToken> tokens;
        Tokenize(c.source, false, tokens);
        // The 2 stands for the Newline and EndOfInput tokens, which are added even though these
        // sources have no final line feed. ASSERT is needed, because the loop below indexes by the
        // expected count.
        ASSERT_EQ(tokens.Count(), c.tokens.size() + 2) << c.source;
        for (size_t i = 0; i < c.tokens.size(); ++i)
        {
            EXPECT_EQ(tokens[i].kind, c.tokens[i].first) << c.source << " #" << i;
            EXPECT_EQ(std::string(tokens[i].text.Data(), tokens[i].text.Length()), c.tokens[i].second) << c.source;
        }
        EXPECT_EQ(tokens[c.tokens.size()].kind, PPTokenKind::Newline);
        EXPECT_EQ(tokens[c.tokens.size() + 1].kind, PPTokenKind::EndOfInput);
    }
}

TEST(GlslPreprocessor, EveryPunctuator)
{
    const char* const punctuators[] = {
        "<<=", ">>=", "++", "--", "<=", ">=", "==", "!=", "&&", "||", "^^", "<<", ">>", "+=", "-=", "*=",
        "/=", "%=", "&=", "^=", "|=", "##", "+", "-", "*", "/", "%", "<", ">", "=", "!", "~",
        "&", "|", "^", "(", ")", "{", "}", "[", "]", ".", ",", ";", ":", "?", "#",
    };
    for (const char* punctuator : punctuators)
    {
        core::Array<PPToken> tokens;
        Tokenize(punctuator, false, tokens);
        // Three tokens are the punctuator, Newline and EndOfInput. A "<<=" split into "<<" and "="
        // would give four.
        ASSERT_EQ(tokens.Count(), 3u) << punctuator;
        EXPECT_EQ(tokens[0].kind, PPTokenKind::Punctuator) << punctuator;
        EXPECT_EQ(std::string(tokens[0].text.Data(), tokens[0].text.Length()), punctuator);
    }
    // The longest match wins, then the rest starts afresh.
    core::Array<PPToken> tokens;
    // At ">>>=" the third character is not "=", so ">>" is taken and ">=" follows. In the same way
    // "--->" gives "--", "-" and ">".
    Tokenize("<<==>>>=&&&|||^^^###--->", false, tokens);
    std::string joined;
    for (const PPToken& token : tokens)
        if (token.kind == PPTokenKind::Punctuator)
            joined += std::string(token.text.Data(), token.text.Length()) + " ";
    EXPECT_EQ(joined, "<<= = >> >= && & || | ^^ ^ ## # -- - > ");
}

TEST(GlslPreprocessor, LinesAndBlanks)
{
    core::Array<PPToken> tokens;
    // LF, CR, CR LF, then a block comment spanning a line, a form feed and a vertical tab.
    Tokenize("a\nb\rc\r\nd /*\n*/e\f\vf", false, tokens);
    const int32_t expectedLines[] = {1, 2, 3, 4, 5, 5};
    // A comment counts as a blank before the next token, as e shows. A line break does not: b, c
    // and d have 0.
    const uint8_t expectedSpace[] = {0, 0, 0, 0, 1, 1};
    uint64_t n = 0;
    for (const PPToken& token : tokens)
    {
        if (token.kind != PPTokenKind::Identifier)
            continue;
        EXPECT_EQ(token.line, expectedLines[n]) << n;
        EXPECT_EQ(token.spaceBefore, expectedSpace[n]) << n;
        ++n;
    }
    // Without this count, a tokenizer that lost identifiers at the end would still pass the loop.
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(tokens[tokens.Count() - 1].line, 5);

    // An empty source is one End token on line 1; a final line feed moves End to the next line.
    Result empty = Preprocess("");
    ASSERT_TRUE(empty.ok);
    // Here the list is the parser's, not the tokenizer's: line ends leave no token in it, and End
    // alone remains.
    ASSERT_EQ(empty.output.tokens.Count(), 1u);
    EXPECT_EQ(EndToken(empty).line, 1);
    EXPECT_EQ(empty.output.version, 100u);
    EXPECT_TRUE(empty.output.warnings.IsEmpty());
    EXPECT_EQ(EndToken(Preprocess("x")).line, 1);
    EXPECT_EQ(EndToken(Preprocess("x\n")).line, 2);

    // A "//" comment ending in a backslash continues, in both versions, and lines still count.
    Result continued = Preprocess("a // c \\\n b\nc");
    EXPECT_EQ(continued.text, "a c");
    EXPECT_EQ(continued.output.tokens[1].line, 3);
}

TEST(GlslPreprocessor, LineJoiningIn300)
{
    // The joined part keeps the line it physically stands on.
    Result joined = Preprocess("#version 300 es\nint a\\\nb;\nc");
    ASSERT_TRUE(joined.ok) << joined.error;
    EXPECT_EQ(joined.text, "int ab ; c");
    EXPECT_EQ(joined.output.tokens[1].line, 2); // "ab" starts on line 2
    EXPECT_EQ(joined.output.tokens[2].line, 3);
    EXPECT_EQ(joined.output.tokens[3].line, 4);

    // The joined line still belongs to the definition, so F expands to all three tokens.
    Result define = Preprocess("#version 300 es\n#define F 1 \\\n + 2\nF");
    ASSERT_TRUE(define.ok) << define.error;
    EXPECT_EQ(define.text, "1 + 2");

    // In 1.00 the same backslash is an invalid character; a blank after it joins nothing in 3.00.
    Result old = Preprocess("int a\\\nb;");
    EXPECT_EQ(old.error, "invalid character '\\'");
    Result blank = Preprocess("#version 300 es\nint a\\ \nb;");
    EXPECT_EQ(blank.error, "invalid character '\\'");
    EXPECT_EQ(blank.errorLine, 2);
}

TEST(GlslPreprocessor, Errors)
{
    const Case cases[] = {
        {"int a;\n/* open\n\n", nullptr, "unterminated comment", 2},
        {"a @", nullptr, "invalid character '@'", 1},
        {"a\n\x01", nullptr, "invalid character '0x01'", 2},
        {"a \xC3\xA9", nullptr, "invalid character '0xC3'", 1},
        {"a # b", nullptr, "unexpected '#'", 1},
        {"#define H #\nH", nullptr, "unexpected '#'", 2},
        {"a ## b", nullptr, "unexpected '##'", 1},
        {"#if 1\nx", nullptr, "unterminated conditional directive", 2},
        {"#if 1\nx\n", nullptr, "unterminated conditional directive", 3},
        {"# 1", nullptr, "invalid preprocessor directive", 1},
        {"#if 0\n# 1\n#foo\n#endif\nx", "x", nullptr, 0},
        {"#foo", nullptr, "unknown preprocessor directive #foo", 1},
        {"#\n#\nx", "x", nullptr, 0},
        {"#ifdef\n#endif", nullptr, "#ifdef takes one identifier", 1},
        {"#ifndef A B\n#endif", nullptr, "#ifndef takes one identifier", 1},
        {"#elif 1", nullptr, "#elif without #if", 1},
        {"#if 1\n#else\n#elif 1\n#endif", nullptr, "#elif after #else", 3},
        {"#if 0\n#if 1\n#else\n#elif 1\n#endif\n#endif", nullptr, "#elif after #else", 4},
        {"#else", nullptr, "#else without #if", 1},
        {"#endif", nullptr, "#endif without #if", 1},
        {"#if 1\n#else x\n#endif", nullptr, "unexpected tokens after #else", 2},
        {"#if 1\n#endif x", nullptr, "unexpected tokens after #endif", 2},
        {"#if 0\n#if 1\n#else x\n#endif y\n#endif\nz", "z", nullptr, 0},
        {"#if 1\n#else\n#else\n#endif", nullptr, "#else after #else", 3},
        {"#error  one   two\t3", nullptr, "#error one two 3", 1},
        {"#if 0\n#error no\n#endif\nok", "ok", nullptr, 0},
        {"#define @", nullptr, "invalid character '@'", 1},
        // Directive errors carry the line of the "#", even past a block comment's line break.
        {"#define A /*\n*/ @", nullptr, "invalid character '@'", 1},
        {"#if 0\n#define @\n#endif\nok", "ok", nullptr, 0},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(GlslPreprocessor, Conditionals)
{
    // At most one group of a conditional is kept: in the second row the first "#elif 1" wins and
    // the next is skipped although it is true too. An #if inside a skipped group is counted for
    // nesting but its expression is not evaluated, so undefined_name raises no error. The missing
    // expression of an #elif is reported with the wording for #if.
    const Case cases[] = {
        {"#if 1\na\n#else\nb\n#endif", "a", nullptr, 0},
        {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b", nullptr, 0},
        {"#if 0\na\n#elif 0\nb\n#else\nd\n#endif", "d", nullptr, 0},
        {"#define A\n#ifdef A\na\n#endif\n#ifndef A\nb\n#endif", "a", nullptr, 0},
        {"#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif", "c", nullptr, 0},
        // A taken group makes later #elif expressions unread, even invalid ones.
        {"#if 1\na\n#elif (\n#endif", "a", nullptr, 0},
        {"#if 0\n#elif\n#endif", nullptr, "#if takes an expression", 2},
        {"#if 0\n#if undefined_name\n#endif\n#endif\nx", "x", nullptr, 0},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(GlslPreprocessor, Version)
{
    const Case cases[] = {
        {"// c\n\n#\n/* d */\n#version 100\nx", "x", nullptr, 0},
        {"#define A\n#version 100", nullptr, "#version must come before anything else", 2},
        {"#version 100\n#version 100", nullptr, "#version must come before anything else", 2},
        {"x\n#version 100", nullptr, "#version must come before anything else", 2},
        {"#version", nullptr, "#version takes a version number", 1},
        {"#version es", nullptr, "#version takes a version number", 1},
        {"#version 110", nullptr, "unsupported shading language version", 1},
        {"#version 100 es", nullptr, "unsupported shading language version", 1},
        {"#version 300", nullptr, "unsupported shading language version", 1},
        {"#version 300 es x", nullptr, "unsupported shading language version", 1},
        {"/* a\n */ #version 300 es", nullptr, "#version 300 es must be on the first line", 2},
        {"\n#version 300 es", nullptr, "#version 300 es must be on the first line", 2},
        {"/* a */ #version 300 es\nx", "x", nullptr, 0},
        {"#if 0\n#version 999\n#endif\nx", "x", nullptr, 0},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);

    EXPECT_EQ(Preprocess("#version 300 es\n").output.version, 300u);
    EXPECT_EQ(Preprocess("#version 100\n").output.version, 100u);
    // The same directive that passes above is refused when the context is WebGL 1.
    const Result webgl1 = Preprocess("#version 300 es\n", Options(false, false));
    EXPECT_EQ(webgl1.error, "unsupported shading language version");
}

TEST(GlslPreprocessor, Extensions)
{
    // These two extensions are all that the context offers; any other name is unsupported in this
    // test.
    const CompileOptions options = Options(true, false, {"GL_OES_standard_derivatives", "GL_EXT_frag_depth"});
    // The last directive for a name wins: GL_EXT_frag_depth goes from enable to disable, and
    // GL_OES_standard_derivatives from require to warn. The final one follows code, which 1.00
    // accepts.
    Result enabled = Preprocess("#extension GL_EXT_frag_depth : enable\n#extension GL_OES_standard_derivatives : require\n"
                                "#extension GL_EXT_frag_depth : disable\nx\n#extension GL_OES_standard_derivatives : warn", options);
    ASSERT_TRUE(enabled.ok) << enabled.error;
    EXPECT_EQ(enabled.output.extensions.Count(), 2u);
    EXPECT_EQ(*enabled.output.extensions.Find("GL_EXT_frag_depth"), ExtensionBehavior::Disable);
    EXPECT_EQ(*enabled.output.extensions.Find("GL_OES_standard_derivatives"), ExtensionBehavior::Warn);
    EXPECT_TRUE(enabled.output.warnings.IsEmpty());

    Result all = Preprocess("#extension all : warn", options);
    ASSERT_TRUE(all.ok);
    // The word all is not stored as a name; it sets the behaviour of both available extensions.
    EXPECT_EQ(all.output.extensions.Count(), 2u);
    EXPECT_EQ(*all.output.extensions.Find("GL_EXT_frag_depth"), ExtensionBehavior::Warn);

    Result unknown = Preprocess("\n#extension GL_EXT_draw_buffers : enable\n#extension GL_EXT_x : disable\nx", options);
    ASSERT_TRUE(unknown.ok);
    // Only the enable directive warns. Disabling an unsupported extension passes silently, and
    // neither name is recorded. The prefix 0:2 holds the source string number and the line.
    EXPECT_EQ(Warnings(unknown), "WARNING: 0:2: the extension GL_EXT_draw_buffers is not supported\n");
    EXPECT_EQ(unknown.output.extensions.Count(), 0u);
    EXPECT_EQ(unknown.text, "x");

    // For an unsupported extension, require is an error where enable is only a warning. The last
    // two rows place the directive after code, which 3.00 refuses and 1.00 accepts.
    const Case cases[] = {
        {"#extension GL_EXT_draw_buffers : require", nullptr, "the extension GL_EXT_draw_buffers is not supported", 1},
        {"#extension all : enable", nullptr, "all extensions can only be warned of or disabled", 1},
        {"#extension all : require", nullptr, "all extensions can only be warned of or disabled", 1},
        {"#extension GL_EXT_frag_depth : on", nullptr, "unknown extension behaviour on", 1},
        {"#extension GL_EXT_frag_depth enable", nullptr, "#extension takes the name of an extension, a colon and a behaviour", 1},
        {"#extension GL_EXT_frag_depth : enable x", nullptr, "#extension takes the name of an extension, a colon and a behaviour", 1},
        {"#version 300 es\nx\n#extension GL_EXT_frag_depth : enable", nullptr, "#extension must come before the shader's code", 3},
        {"x\n#extension GL_EXT_frag_depth : enable\ny", "x y", nullptr, 0},
    };
    // One row uses #version 300 es, which a WebGL 1 context would refuse first, so the table runs
    // with a copy of the options switched to WebGL 2.
    CompileOptions webgl2 = options;
    webgl2.webgl2 = 1;
    RunCases(cases, sizeof cases / sizeof cases[0], webgl2);
}

TEST(GlslPreprocessor, Pragma)
{
    Result fragment100 = Preprocess("#pragma STDGL invariant(all)", Options(true));
    ASSERT_TRUE(fragment100.ok);
    EXPECT_EQ(fragment100.output.invariantAll, 1);
    Result vertex300 = Preprocess("#version 300 es\n#pragma STDGL invariant ( all )", Options(false));
    ASSERT_TRUE(vertex300.ok);
    EXPECT_EQ(vertex300.output.invariantAll, 1);
    Result fragment300 = Preprocess("#version 300 es\n#pragma STDGL invariant(all)", Options(true));
    EXPECT_EQ(fragment300.error, "#pragma STDGL invariant(all) is for vertex shaders in GLSL ES 3.00");
    EXPECT_EQ(fragment300.errorLine, 2);
    Result other = Preprocess("#pragma optimize(off)\n#pragma STDGL invariant(all) x", Options(true));
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.output.invariantAll, 0);
}

TEST(GlslPreprocessor, LineDirective)
{
    // #line 10 on line 3 makes line 4 report as 10.
    Result line = Preprocess("a\nb\n#line 10\nc\nd");
    ASSERT_TRUE(line.ok);
    // Tokens 2 and 3 are c and d. The given number applies to the line after the directive, and
    // counting goes on from there.
    EXPECT_EQ(line.output.tokens[2].line, 10);
    EXPECT_EQ(line.output.tokens[3].line, 11);
    EXPECT_EQ(EndToken(line).line, 11);

    Result file = Preprocess("__FILE__\n#line 20 7\n__FILE__ __LINE__\n#define L 5 + 1\n#line L (2*3)\n__FILE__ __LINE__");
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.text, "0 7 20 6 6");

    // Errors after #line carry the reported line.
    Result error = Preprocess("#line 100\n\n@");
    EXPECT_EQ(error.error, "invalid character '@'");
    EXPECT_EQ(error.errorLine, 101);

    // The operands are macro-expanded before they are judged, so the empty macro E leaves the
    // directive without a number. They go through the same evaluation as #if expressions, which is
    // why two messages speak of a conditional directive.
    const Case cases[] = {
        {"#line", nullptr, "#line takes a line number and an optional source string number", 1},
        {"#define E\n#line E", nullptr, "#line takes a line number and an optional source string number", 2},
        {"#line 1 2 3", nullptr, "#line takes a line number and an optional source string number", 1},
        {"#line x", nullptr, "undefined identifier x in a conditional directive", 1},
        {"#line 1.5", nullptr, "invalid integer 1.5 in a conditional directive", 1},
    };
    RunCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(GlslPreprocessor, HostileNesting)
{
    // Deep conditionals are a plain stack.
    std::string conditionals;
    // With 100000 open levels, code that recursed once for each #if would risk running out of
    // stack.
    for (int i = 0; i < 100000; ++i)
        conditionals += "#if 1\n";
    conditionals += "x\n";
    for (int i = 0; i < 100000; ++i)
        conditionals += "#endif\n";
    Result nested = Preprocess(conditionals);
    ASSERT_TRUE(nested.ok) << nested.error;
    EXPECT_EQ(nested.text, "x");

    // A long comment or a huge token list costs no stack either.
    std::string longSource = "/*" + std::string(1 << 20, '*') + "*/";
    for (int i = 0; i < 200000; ++i)
        longSource += "a+";
    Result longOne = Preprocess(longSource);
    ASSERT_TRUE(longOne.ok);
    // Each of the 200000 rounds adds two tokens, and End makes 400001. The comment adds none.
    EXPECT_EQ(longOne.output.tokens.Count(), 400001u);
}

TEST(GlslPreprocessor, RandomSourcesEndCleanly)
{
    // Random mixtures of directives, macro calls, expressions, comments and
    // stray bytes: every run ends either with a token list closed by one End
    // token or with an error, never with a crash or a hang.
    static const char* const Pieces[] = {
        "#define ", "#undef ", "#if ", "#ifdef ", "#ifndef ", "#elif ", "#else", "#endif", "#line ", "#extension ",
        "#pragma ", "#version 100", "#version 300 es", "#error x", "#", "##", "A", "B", "F", "G", "F(", "G(x,y) x y",
        "(", ")", ",", "defined", "1", "0x1F", "08", "1.5", "+", "-", "*", "/", "%", "<<", ">>", "&&", "||", "!", "~",
        "?", ":", "\n", "\r\n", "\r", " ", "\t", "/*", "*/", "//", "\\", "\\\n", "@", "$", "__LINE__", "__FILE__",
        "__VERSION__", "GL_ES", "GL_EXT_frag_depth", ": enable", "all", "STDGL invariant(all)", "x", "y", ";",
    };
    // The seed is fixed, so every run tries the same sources and a failure can be repeated.
    core::test::SeededRandom random{0x5EED1234u};
    const CompileOptions options = Options(true, true, {"GL_EXT_frag_depth"});
    int succeeded = 0;
    for (int run = 0; run < 3000; ++run)
    {
        std::string source;
        // The length is between 1 and 120 pieces.
        const uint64_t length = 1 + random.Next() % 120;
        for (uint64_t i = 0; i < length; ++i)
            source += Pieces[random.Next() % (sizeof Pieces / sizeof Pieces[0])];
        const Result result = Preprocess(source, options);
        if (result.ok)
        {
            ++succeeded;
            // This must hold before EndToken is called, which reads the last element.
            ASSERT_FALSE(result.output.tokens.IsEmpty());
            EXPECT_EQ(EndToken(result).kind, TokenKind::End) << source;
            // Writing t + 1 < Count() leaves out the last token, so this finds a second End placed
            // too early.
            for (uint64_t t = 0; t + 1 < result.output.tokens.Count(); ++t)
                EXPECT_NE(result.output.tokens[t].kind, TokenKind::End) << source;
        }
        else
        {
            // A refused source must come with a message; an empty one would leave the failure
            // unexplained.
            EXPECT_FALSE(result.error.empty()) << source;
        }
    }
    // The mixture is not so hostile that nothing ever passes.
    EXPECT_GT(succeeded, 0);
}
}
