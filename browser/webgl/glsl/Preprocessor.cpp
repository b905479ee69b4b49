// The preprocessor's characters, tokens, driver loop and directives other
// than #define and #undef (those and the expressions are in
// PreprocessorMacros.cpp).

#include "browser/webgl/glsl/Preprocessor.h"

#include "core/Format.h"

#include <cstring>

namespace browser::webgl::glsl
{
    // Throws by value and does not return. Callers rely on that: TokenizeText would read past its
    // end, and Extension would use an unset behaviour, if control came back. The line goes into
    // the error as given, so callers that honour #line pass it through ReportedLine first.
    void ThrowCompileError(int32_t line, core::String message)
    {
        CompileError error;
        error.line = line;
        error.message = std::move(message);
        throw error;
    }

    // Names the offending byte by the token's first character. Printable ASCII is shown as itself
    // and other bytes as two hex digits, so byte 195 appears as 0xC3. An empty text shows as 0x00.
    void ThrowInvalidCharacter(int32_t line, const PPToken& token)
    {
        // The cast to unsigned matters where char is signed: a byte of 128 or more would otherwise
        // be negative and index Hex out of bounds.
        const uint8_t byte = token.text.IsEmpty() ? 0 : static_cast<uint8_t>(token.text[0]);
        char shown[8];
        if (byte >= 32 && byte <= 126)
        {
            shown[0] = static_cast<char>(byte);
            shown[1] = 0;
        }
        else
        {
            static const char Hex[] = "0123456789ABCDEF";
            shown[0] = '0';
            shown[1] = 'x';
            shown[2] = Hex[byte >> 4];
            shown[3] = Hex[byte & 15];
            shown[4] = 0;
        }
        ThrowCompileError(line, core::FormatToString("invalid character '{0}'", static_cast<const char*>(shown)));
    }

    namespace
    {
        bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
        // The underscore counts as a letter, so it may start an identifier. The ranges are plain
        // ASCII, so bytes of 128 and above are not letters and end up as Other tokens.
        bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
        bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

        // The length of the punctuator at p (the longest of the language's
        // 47 that the text begins with), 0 for none.
        uint64_t PunctuatorLength(const char* p, const char* end) noexcept
        {
            // Requires p != end. The two characters of lookahead become 0 at the end of the text,
            // and since no case matches 0 the shorter punctuator is chosen there.
            const char c = *p;
            const char next = p + 1 != end ? p[1] : 0;
            const char third = (next != 0 && p + 2 != end) ? p[2] : 0;
            switch (c)
            {
            case '<':
            case '>':
                // Shifts are tried first, so "<<=" gives 3, "<<" gives 2, "<=" gives 2 and "<"
                // gives 1. A mixed pair such as "<>" gives 1 and is read as two tokens.
                if (next == c)
                    return third == '=' ? 3 : 2;
                return next == '=' ? 2 : 1;
            case '+':
            case '-':
            case '&':
            case '|':
            case '^':
                // Doubled and assigning forms are both two long, and no third character is taken:
                // "&&=" is read as "&&" followed by "=".
                return (next == c || next == '=') ? 2 : 1;
            case '=':
            case '!':
            case '*':
            case '/':
            case '%':
                // These have an "=" form but no doubled one, so "**" is two tokens. Comments are
                // taken out before this is called, so "//" does not arrive here.
                return next == '=' ? 2 : 1;
            case '#':
                return next == '#' ? 2 : 1;
            case '~':
            case '(':
            case ')':
            case '{':
            case '}':
            case '[':
            case ']':
            case '.':
            case ',':
            case ';':
            case ':':
            case '?':
                return 1;
            default:
                return 0;
            }
        }

        bool Is(const PPToken& token, PPTokenKind kind, core::StringView text) noexcept
        {
            return token.kind == kind && token.text.View() == text;
        }

        bool IsPunctuator(const PPToken& token, const char* text) noexcept
        {
            return Is(token, PPTokenKind::Punctuator, text);
        }

        // The length of a line break at p (LF, CR or CR LF), 0 for none.
        uint64_t LineBreakAt(const char* p, const char* end) noexcept
        {
            if (p == end)
                return 0;
            if (*p == '\n')
                return 1;
            // CR LF is a single break of length 2, which keeps line numbers right for such
            // sources. CR alone is also a break, so LF CR counts as two.
            if (*p == '\r')
                return (p + 1 != end && p[1] == '\n') ? 2 : 1;
            return 0;
        }
    }

    // Finds the version from the raw text before there are tokens, because Run needs it to decide
    // whether Tokenize joins lines. It skips white space and comments, and gives 300 only if the
    // first thing left is a #version whose number starts with 300. The match is loose: "#version
    // 3000" also gives 300, and Version rejects it later with an error.
    uint32_t SniffVersion(core::StringView source) noexcept
    {
        const char* p = source.Begin();
        const char* const end = source.End();
        while (p != end)
        {
            const char c = *p;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            {
                ++p;
                continue;
            }
            if (c == '/' && end - p >= 2 && p[1] == '/')
            {
                p += 2;
                // Stops on the line break without consuming it; the white space branch takes it on
                // the next round.
                while (p != end && *p != '\n' && *p != '\r')
                    ++p;
                continue;
            }
            if (c == '/' && end - p >= 2 && p[1] == '*')
            {
                p += 2;
                for (;;)
                {
                    // A comment without an end gives 100 here instead of an error; TokenizeText
                    // reports it when it meets the same comment.
                    if (end - p < 2)
                        return 100;
                    if (p[0] == '*' && p[1] == '/')
                        break;
                    ++p;
                }
                p += 2;
                continue;
            }
            if (c != '#')
                return 100;
            ++p;
            while (p != end && IsBlank(*p))
                ++p;
            // The length test comes first so that the comparison stays inside the source, as does
            // the one for the three digits below.
            if (end - p < 7 || std::memcmp(p, "version", 7) != 0)
                return 100;
            p += 7;
            while (p != end && IsBlank(*p))
                ++p;
            return (end - p >= 3 && std::memcmp(p, "300", 3) == 0) ? 300 : 100;
        }
        return 100;
    }

    namespace
    {
        // Appends the tokens of the text, closed by a Newline and an EndOfInput. The joins are
        // ascending offsets into the text at which Tokenize removed a line break. Lines are
        // physical source lines from 1, before any #line is applied.
        void TokenizeText(core::StringView text, const core::Array<uint64_t>& joins, core::Array<PPToken>& tokens)
        {
            const char* const begin = text.Begin();
            const char* const end = text.End();
            const char* p = begin;
            int32_t line = 1;
            uint64_t nextJoin = 0;
            bool blank = false;
            // Stamps a token with the current line and with whether a blank or comment came before
            // it, then clears that flag for the next token.
            auto add = [&](PPTokenKind kind, const char* from, const char* to) {
                PPToken& token = tokens.PushBack(PPToken{});
                token.kind = kind;
                token.text = core::String(from, static_cast<uint64_t>(to - from));
                token.line = line;
                token.spaceBefore = blank ? 1 : 0;
                blank = false;
            };
            for (;;)
            {
                // Line breaks removed by joining still count as lines.
                while (nextJoin < joins.Count() && joins[nextJoin] <= static_cast<uint64_t>(p - begin))
                {
                    ++line;
                    ++nextJoin;
                }
                if (p == end)
                    break;
                const char c = *p;
                if (const uint64_t lineBreak = LineBreakAt(p, end))
                {
                    // The Newline carries the number of the line it ends, so it is added before
                    // the count goes up. Directives and the recognition of a leading # depend on
                    // these tokens.
                    PPToken& token = tokens.PushBack(PPToken{});
                    token.kind = PPTokenKind::Newline;
                    token.line = line;
                    ++line;
                    blank = false;
                    p += lineBreak;
                    continue;
                }
                if (IsBlank(c))
                {
                    // Blanks leave no token, only this flag, which the next token stores as
                    // spaceBefore.
                    blank = true;
                    ++p;
                    continue;
                }
                if (c == '/' && p + 1 != end && p[1] == '/')
                {
                    p += 2;
                    while (p != end)
                    {
                        // The break is left for the main loop, which turns it into the Newline
                        // that ends the line.
                        if (LineBreakAt(p, end))
                            break;
                        if (*p == '\\')
                        {
                            // A backslash right before a line break carries the comment onto the
                            // next line, even in source that Tokenize was told not to join. The
                            // break is counted here because no Newline token is made for it.
                            if (const uint64_t lineBreak = LineBreakAt(p + 1, end))
                            {
                                p += 1 + lineBreak;
                                ++line;
                                continue;
                            }
                        }
                        ++p;
                    }
                    blank = true;
                    continue;
                }
                if (c == '/' && p + 1 != end && p[1] == '*')
                {
                    // Kept so that an unterminated comment is reported where it opens and not at
                    // the end of the source. The whole source is tokenized before any directive
                    // runs, so this error also arises inside a group that #if would skip.
                    const int32_t startLine = line;
                    p += 2;
                    for (;;)
                    {
                        if (p == end)
                            ThrowCompileError(startLine, "unterminated comment");
                        if (*p == '*' && p + 1 != end && p[1] == '/')
                        {
                            p += 2;
                            break;
                        }
                        if (const uint64_t lineBreak = LineBreakAt(p, end))
                        {
                            // Breaks inside the comment raise the count but make no Newline token.
                            // A directive may therefore go on after a comment that spans several
                            // lines.
                            ++line;
                            p += lineBreak;
                            continue;
                        }
                        ++p;
                    }
                    blank = true;
                    continue;
                }
                const char* const start = p;
                if (IsLetter(c))
                {
                    ++p;
                    while (p != end && (IsLetter(*p) || IsDigit(*p)))
                        ++p;
                    add(PPTokenKind::Identifier, start, p);
                    continue;
                }
                // Takes anything number-shaped without validating it, so "1.2.3x" is one Number. A
                // dot starts a number only before a digit: ".5" is a Number, while the dot of
                // "a.x" is a punctuator.
                if (IsDigit(c) || (c == '.' && p + 1 != end && IsDigit(p[1])))
                {
                    // A sign belongs to the number only after an exponent's e, and in hex e is a
                    // digit. So "1e+5" is one token, but "0xE+1" is three: "0xE", "+" and "1".
                    const bool hex = c == '0' && p + 1 != end && (p[1] == 'x' || p[1] == 'X');
                    ++p;
                    while (p != end)
                    {
                        const char d = *p;
                        if (IsLetter(d) || IsDigit(d) || d == '.')
                            ++p;
                        else if ((d == '+' || d == '-') && !hex && (p[-1] == 'e' || p[-1] == 'E'))
                            ++p;
                        else
                            break;
                    }
                    add(PPTokenKind::Number, start, p);
                    continue;
                }
                if (const uint64_t length = PunctuatorLength(p, end))
                {
                    p += length;
                    add(PPTokenKind::Punctuator, start, p);
                    continue;
                }
                // Any other byte becomes an Other token of its own, so a multi-byte character
                // gives several. It is no error yet, because it may lie in a skipped group; Run
                // and Directive raise the error when it is in active text.
                ++p;
                add(PPTokenKind::Other, start, p);
            }
            // The extra Newline ends a last line that has no break of its own, and the EndOfInput
            // means the token array is not empty, which NextToken and Run rely on when they read
            // its last element.
            for (PPTokenKind kind : {PPTokenKind::Newline, PPTokenKind::EndOfInput})
            {
                PPToken& token = tokens.PushBack(PPToken{});
                token.kind = kind;
                token.line = line;
            }
        }
    }

    // Appends the source's tokens. With joinLines, each backslash directly before a line break is
    // removed together with the break, even in the middle of a token, and the places are passed on
    // so that line numbers still match the source.
    void Tokenize(core::StringView source, bool joinLines, core::Array<PPToken>& tokens)
    {
        if (joinLines)
        {
            const char* const end = source.End();
            core::String joined;
            core::Array<uint64_t> joins;
            const char* runStart = source.Begin();
            for (const char* p = source.Begin(); p != end; ++p)
            {
                if (*p != '\\')
                    continue;
                const uint64_t lineBreak = LineBreakAt(p + 1, end);
                if (lineBreak == 0)
                    continue;
                joined.AppendView(core::StringView(runStart, p));
                // The length so far is the offset where the removed break was: "a", a removed
                // break and "b" give "ab" with a join at 1. Continued lines in a row can give
                // equal offsets, and TokenizeText counts each of them.
                joins.PushBack(joined.Length());
                // Leaves p on the last character of the break; the loop's own step moves past it.
                // The next run of kept text starts there too.
                p += lineBreak;
                runStart = p + 1;
            }
            // Without a join the source is tokenized directly, and no second text is built.
            if (!joins.IsEmpty())
            {
                joined.AppendView(core::StringView(runStart, end));
                TokenizeText(joined.View(), joins, tokens);
                return;
            }
        }
        TokenizeText(source, core::Array<uint64_t>(), tokens);
    }

    // Gives the next token, taking those put back in pending before the source's. Pending is a
    // stack: its last element is read first.
    PPToken Preprocessor::NextToken()
    {
        while (!pending.IsEmpty())
        {
            const uint64_t last = pending.Count() - 1;
            if (pending[last].kind == PPTokenKind::EndOfExpansion)
            {
                // The marker is reached once everything stacked above it has been read, so the
                // macro's expansion is over and its expanding flag can be cleared. The marker
                // itself is not handed to the caller.
                pending[last].macro->expanding = 0;
                pending.RemoveAt(last);
                continue;
            }
            PPToken token = std::move(pending[last]);
            pending.RemoveAt(last);
            return token;
        }
        // The final EndOfInput stays in place for every later read.
        if (readPos + 1 >= tokens.Count())
            return tokens[tokens.Count() - 1];
        // Source tokens are read once, so their text is moved out. The last one is excluded by the
        // test above: it must stay intact for repeated reads and for the end line in Run.
        return std::move(tokens[readPos++]);
    }

    // Collects the rest of the directive's line from the source, without macro expansion. It
    // consumes the ending Newline but does not append it. It bypasses pending, so it must be
    // called when nothing is pending; Run sees to that by starting directives only from source
    // tokens.
    void Preprocessor::ReadDirectiveLine(core::Array<PPToken>& line)
    {
        while (readPos + 1 < tokens.Count())
        {
            PPToken& token = tokens[readPos];
            if (token.kind == PPTokenKind::EndOfInput)
                return;
            ++readPos;
            if (token.kind == PPTokenKind::Newline)
                return;
            line.PushBack(std::move(token));
        }
    }

    void Preprocessor::Run(core::StringView source)
    {
        // Sniffing comes first because its result selects line joining. The output's version stays
        // 100 until a #version directive has been checked by Version.
        sniffedVersion = SniffVersion(source);
        output->version = 100;
        Tokenize(source, sniffedVersion == 300, tokens);
        DefinePredefinedMacros();

        bool lineStart = true;
        for (;;)
        {
            // Must be read before NextToken, which changes pending. It keeps a # produced by a
            // macro at the start of a line from being run as a directive.
            const bool fromSource = pending.IsEmpty();
            PPToken token = NextToken();
            if (token.kind == PPTokenKind::EndOfInput)
                break;
            if (token.kind == PPTokenKind::Newline)
            {
                lineStart = true;
                continue;
            }
            if (lineStart && fromSource && IsPunctuator(token, "#"))
            {
                Directive(token.line);
                // Directive has consumed its own Newline, so the next token begins a line again.
                lineStart = true;
                continue;
            }
            lineStart = false;
            // Text in a skipped group is dropped only here, after the directive test, so that
            // nested conditionals inside it are still followed.
            if (!GroupActive())
                continue;
            // These flags enforce order: seenAny makes a later #version fail, and seenCode a later
            // #extension in a 300 shader.
            seenAny = 1;
            seenCode = 1;
            if (token.kind == PPTokenKind::Identifier && !token.noExpand && ExpandMacro(token, pending, true))
                continue;
            // Reached by a # that does not begin a source line, as in "a # b", and by a # or ##
            // that a macro left behind.
            if (IsPunctuator(token, "#") || IsPunctuator(token, "##"))
                ThrowCompileError(ReportedLine(token.line), core::FormatToString("unexpected '{0}'", token.text));
            if (token.kind == PPTokenKind::Other)
                ThrowInvalidCharacter(ReportedLine(token.line), token);
            Token& out = output->tokens.PushBack(Token{});
            // The cast needs Identifier, Number and Punctuator to have the same values in both
            // enumerations. Newline, EndOfInput and Other have been handled above and do not get
            // here.
            out.kind = static_cast<TokenKind>(token.kind);
            out.text = std::move(token.text);
            out.line = ReportedLine(token.line);
        }
        // The last token is the EndOfInput, so an unclosed #if is reported at the end of the
        // source, under any #line in force.
        const int32_t endLine = ReportedLine(tokens[tokens.Count() - 1].line);
        if (!conditionals.IsEmpty())
            ThrowCompileError(endLine, "unterminated conditional directive");
        // The parser's cursor depends on this closing token: it stops there and does not test for
        // an empty array.
        Token& end = output->tokens.PushBack(Token{});
        end.kind = TokenKind::End;
        end.line = endLine;
    }

    // Runs one directive whose # has been read. The whole line is consumed even in a skipped
    // group, so that none of it reaches Run as code. Whether the group is active is noted before
    // Conditional can change it.
    void Preprocessor::Directive(int32_t hashLine)
    {
        core::Array<PPToken> line;
        ReadDirectiveLine(line);
        const bool active = GroupActive();
        const int32_t reported = ReportedLine(hashLine);
        if (active)
        {
            // The limit follows the context and not the shader's version, so a version 100 shader
            // in WebGL 2 may use 1024 characters. A name of exactly the limit passes.
            const uint64_t limit = options->webgl2 ? 1024 : 256;
            for (const PPToken& token : line)
            {
                // In a 300 shader a backslash that did not join two lines is let through here and
                // left to the directive that receives it.
                if (token.kind == PPTokenKind::Other && !(sniffedVersion == 300 && token.text.View() == "\\"))
                    ThrowInvalidCharacter(reported, token);
                if (token.kind == PPTokenKind::Identifier && token.text.Length() > limit)
                    ThrowCompileError(reported, "identifier too long");
            }
        }
        // A # alone on its line does nothing. It does not set seenAny either, so a #version may
        // still follow it.
        if (line.IsEmpty())
            return;
        if (line[0].kind != PPTokenKind::Identifier)
        {
            if (active)
                ThrowCompileError(reported, "invalid preprocessor directive");
            return;
        }
        // The name is moved out before its token is removed, leaving only the operands in the
        // line. The view n points into this string, which must outlive it.
        const core::String name = std::move(line[0].text);
        line.RemoveAt(0);
        const core::StringView n = name.View();
        // Conditionals are handled even in a skipped group, since their nesting decides which
        // #endif closes it. Other directives there are ignored, unknown ones included.
        if (n == "if" || n == "ifdef" || n == "ifndef" || n == "elif" || n == "else" || n == "endif")
        {
            Conditional(n, line, hashLine, active);
            return;
        }
        if (!active)
            return;
        // Version runs before seenAny is set because it tests the flag itself to learn whether
        // anything came earlier.
        if (n == "version")
        {
            Version(line, hashLine);
            return;
        }
        seenAny = 1;
        if (n == "define")
            Define(line, hashLine);
        else if (n == "undef")
            Undefine(line, hashLine);
        else if (n == "pragma")
            Pragma(line, hashLine);
        else if (n == "error")
            Error(line, hashLine);
        else if (n == "extension")
            Extension(line, hashLine);
        else if (n == "line")
            Line(line, hashLine);
        else
            ThrowCompileError(reported, core::FormatToString("unknown preprocessor directive #{0}", name));
    }

    // Accepts "100" alone, or "300 es" in a WebGL 2 context. Anything else is an error, including
    // "100 es" and a bare "300". A second #version fails because the first one set seenAny.
    void Preprocessor::Version(const core::Array<PPToken>& operands, int32_t hashLine)
    {
        const int32_t reported = ReportedLine(hashLine);
        if (seenAny)
            ThrowCompileError(reported, "#version must come before anything else");
        seenAny = 1;
        if (operands.IsEmpty() || operands[0].kind != PPTokenKind::Number)
            ThrowCompileError(reported, "#version takes a version number");
        const core::StringView number = operands[0].text.View();
        if (number == "100" && operands.Count() == 1)
        {
            output->version = 100;
            return;
        }
        if (number == "300" && operands.Count() == 2 && operands[1].text.View() == "es" && options->webgl2)
        {
            if (hashLine != 1)
                ThrowCompileError(reported, "#version 300 es must be on the first line");
            output->version = 300;
            return;
        }
        ThrowCompileError(reported, "unsupported shading language version");
    }

    void Preprocessor::Extension(const core::Array<PPToken>& operands, int32_t hashLine)
    {
        const int32_t reported = ReportedLine(hashLine);
        // Exactly three tokens are needed, and they are taken as written: macros are not expanded
        // in them.
        if (operands.Count() != 3 || operands[0].kind != PPTokenKind::Identifier || !IsPunctuator(operands[1], ":") ||
            operands[2].kind != PPTokenKind::Identifier)
            ThrowCompileError(reported, "#extension takes the name of an extension, a colon and a behaviour");
        if (output->version == 300 && seenCode)
            ThrowCompileError(reported, "#extension must come before the shader's code");
        const core::StringView behaviourText = operands[2].text.View();
        ExtensionBehavior behaviour;
        if (behaviourText == "require")
            behaviour = ExtensionBehavior::Require;
        else if (behaviourText == "enable")
            behaviour = ExtensionBehavior::Enable;
        else if (behaviourText == "warn")
            behaviour = ExtensionBehavior::Warn;
        else if (behaviourText == "disable")
            behaviour = ExtensionBehavior::Disable;
        else
            ThrowCompileError(reported, core::FormatToString("unknown extension behaviour {0}", operands[2].text));

        // A later directive for the same extension replaces the earlier behaviour, so the last one
        // wins.
        auto record = [&](const core::String& extension) {
            if (ExtensionBehavior* existing = output->extensions.Find(extension.View()))
                *existing = behaviour;
            else
                output->extensions.Insert(core::String(extension), behaviour);
        };
        const core::String& name = operands[0].text;
        if (name.View() == "all")
        {
            if (behaviour == ExtensionBehavior::Enable || behaviour == ExtensionBehavior::Require)
                ThrowCompileError(reported, "all extensions can only be warned of or disabled");
            // "all" is written out as one entry for each extension in the options, which a later
            // directive can then change singly.
            for (const core::String& extension : options->extensions)
                record(extension);
            return;
        }
        // Only extensions listed in the options are recorded. For others, require is an error,
        // enable and warn add a warning to the output, and disable passes silently.
        for (const core::String& extension : options->extensions)
        {
            if (extension.View() == name.View())
            {
                record(extension);
                return;
            }
        }
        if (behaviour == ExtensionBehavior::Require)
            ThrowCompileError(reported, core::FormatToString("the extension {0} is not supported", name));
        if (behaviour != ExtensionBehavior::Disable)
            core::Format(output->warnings, "WARNING: 0:{0}: the extension {1} is not supported\n", reported, name);
    }

    void Preprocessor::Pragma(const core::Array<PPToken>& operands, int32_t hashLine)
    {
        static const char* const InvariantAll[] = {"STDGL", "invariant", "(", "all", ")"};
        if (operands.Count() != 5)
            return;
        for (uint64_t i = 0; i < 5; ++i)
            if (operands[i].text.View() != core::StringView(InvariantAll[i]))
                return;
        if (sniffedVersion == 300 && options->fragment)
            ThrowCompileError(ReportedLine(hashLine), "#pragma STDGL invariant(all) is for vertex shaders in GLSL ES 3.00");
        output->invariantAll = 1;
    }

    void Preprocessor::Error(const core::Array<PPToken>& operands, int32_t hashLine)
    {
        core::String message("#error");
        // The message is rebuilt from tokens with one space before each, so "#error a+b" reads
        // "#error a + b". Macros are not expanded in it.
        for (const PPToken& token : operands)
        {
            message += " ";
            message += token.text.View();
        }
        ThrowCompileError(ReportedLine(hashLine), std::move(message));
    }

    void Preprocessor::Line(const core::Array<PPToken>& operands, int32_t hashLine)
    {
        static const char* const Usage = "#line takes a line number and an optional source string number";
        const core::Array<PPToken> expanded = ExpandTokens(operands);
        if (expanded.IsEmpty())
            ThrowCompileError(ReportedLine(hashLine), Usage);
        // ParseBinary reads from these shared members, so they must be set before the first call.
        // The pointer refers to a local array.
        exprTokens = &expanded;
        exprPos = 0;
        exprLine = hashLine;
        exprNesting = 0;
        const int32_t number = ParseBinary(0, true);
        if (exprPos < expanded.Count())
        {
            const int32_t source = ParseBinary(0, true);
            if (exprPos < expanded.Count())
                ThrowCompileError(ReportedLine(hashLine), Usage);
            sourceString = source;
        }
        // Cleared because the expanded tokens go away when this method returns.
        exprTokens = nullptr;
        // The line after the directive reports as the given number (wrapping like every #line value).
        lineOffset = static_cast<int32_t>(static_cast<uint32_t>(number) - static_cast<uint32_t>(hashLine) - 1u);
    }

    // Keeps one frame for each open #if. In a frame, live says the surrounding group was active,
    // taken that a branch has been chosen, and active that the current branch is. For "#if 0,
    // #elif 1, #elif 1, #else", active goes 0, 1, 0, 0 and taken goes 0, 1, 1, 1, so at most one
    // branch is read.
    void Preprocessor::Conditional(core::StringView name, const core::Array<PPToken>& operands, int32_t hashLine, bool active)
    {
        const int32_t reported = ReportedLine(hashLine);
        if (name == "if" || name == "ifdef" || name == "ifndef")
        {
            ConditionalFrame frame;
            // In a skipped group the operands are not looked at, so a malformed condition there is
            // no error, and the frame is not marked live.
            if (active)
            {
                bool condition;
                if (name == "if")
                {
                    condition = EvaluateCondition(operands, hashLine);
                }
                else
                {
                    if (operands.Count() != 1 || operands[0].kind != PPTokenKind::Identifier)
                        ThrowCompileError(reported, core::FormatToString("#{0} takes one identifier", name));
                    condition = FindMacro(operands[0].text.View()) != nullptr;
                    if (name == "ifndef")
                        condition = !condition;
                }
                frame.active = frame.taken = condition ? 1 : 0;
                frame.live = 1;
            }
            // Pushed for skipped groups as well, so that the inner #endif closes this frame and
            // not the outer one.
            conditionals.PushBack(frame);
            seenAny = 1;
            return;
        }
        if (name == "elif")
        {
            if (conditionals.IsEmpty())
                ThrowCompileError(reported, "#elif without #if");
            ConditionalFrame& frame = conditionals[conditionals.Count() - 1];
            if (frame.elseSeen)
                ThrowCompileError(reported, "#elif after #else");
            // The condition is evaluated only while it can still matter. After a taken branch, or
            // inside a skipped group, an invalid #elif expression raises no error.
            if (frame.live && !frame.taken)
            {
                frame.active = frame.taken = EvaluateCondition(operands, hashLine) ? 1 : 0;
            }
            else
            {
                frame.active = 0;
            }
            return;
        }
        if (conditionals.IsEmpty())
            ThrowCompileError(reported, core::FormatToString("#{0} without #if", name));
        ConditionalFrame& frame = conditionals[conditionals.Count() - 1];
        // Extra tokens are an error even if the current branch is inactive, as long as the
        // surrounding group is active; inside a skipped group they are ignored.
        if (!operands.IsEmpty() && frame.live)
            ThrowCompileError(reported, core::FormatToString("unexpected tokens after #{0}", name));
        if (name == "endif")
        {
            // Dropping the frame makes the surrounding group current again.
            conditionals.RemoveAt(conditionals.Count() - 1);
            return;
        }
        if (frame.elseSeen)
            ThrowCompileError(reported, "#else after #else");
        frame.elseSeen = 1;
        // #else is read only if no earlier branch was taken and the surrounding group is active.
        // With elseSeen set, a further #elif or #else in this frame is rejected.
        frame.active = (frame.live && !frame.taken) ? 1 : 0;
        frame.taken = 1;
    }
}
