#pragma once

// browser::webgl::glsl::Preprocessor: the first stage of a GLSL ES compile.
// It tokenizes the source of one shader (version 1.00 or 3.00) once, runs the
// directives (#version, #extension, #pragma, #error, #line, the conditionals,
// #define and #undef), expands macros and hands the parser a flat token list
// ending in one End token, together with what the directives settled: the
// version, the extension behaviours, the invariant-all pragma and warnings.
//
// Follows the C-like preprocessor of GLSL ES without stringizing or token
// pasting, with a limit of 64 nested token-list expansions.
//
// Failure: the first error throws CompileError (a reported line and a
// lower-case message) by value; the output then holds a partial result that
// the caller discards. Hostile input is refused with an error instead of
// exhausting the stack or memory: macro expansion is iterative, #if
// expressions bound their nesting, and the total number of tokens that macros
// may produce in one run is capped. Besides CompileError only
// core::OutOfMemory is thrown.

#include "browser/webgl/glsl/CompileOptions.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    struct Macro;

    // A line and a message, thrown by value; Compile turns the first one into
    // the info log.
    struct CompileError
    {
        int32_t line = 0;
        core::String message;
    };

    [[noreturn]] void ThrowCompileError(int32_t line, core::String message);

    enum class PPTokenKind : uint8_t
    {
        Identifier = 0,
        Number = 1,
        Punctuator = 2,
        Other = 3,          // one byte that starts no other token
        Newline = 4,
        EndOfInput = 5,
        EndOfExpansion = 6, // closes a macro's replacement on a pending stack
    };

    struct PPToken
    {
        PPTokenKind kind = PPTokenKind::EndOfInput;
        core::String text;
        // The physical line (counted from 1), or for the tokens of a macro's
        // replacement the line of the macro's use.
        int32_t line = 0;
        // White space or a comment came before the token on its line.
        uint8_t spaceBefore = 0;
        // Never again expanded as a macro.
        uint8_t noExpand = 0;
        // Only on EndOfExpansion: the macro whose replacement ends here.
        Macro* macro = nullptr;
    };

    enum class TokenKind : uint8_t
    {
        Identifier = 0, // keywords included
        Number = 1,     // as written; the parser validates it
        Punctuator = 2,
        End = 3,
    };

    // A token for the parser.
    struct Token
    {
        TokenKind kind = TokenKind::End;
        core::String text;
        int32_t line = 0; // the reported line (#line applied)
    };

    enum class ExtensionBehavior : uint8_t
    {
        Disable = 0,
        Warn = 1,
        Enable = 2,
        Require = 3,
    };

    struct PreprocessorOutput
    {
        core::Array<Token> tokens;
        uint32_t version = 100;
        // Only extensions an #extension directive named; the parser counts an
        // extension as enabled when its entry exists and is not Disable.
        core::HashMap<core::String, ExtensionBehavior> extensions;
        uint8_t invariantAll = 0;
        // Complete lines, each ending in a line feed.
        core::String warnings;
    };

    struct Macro
    {
        core::String name;
        uint8_t functionLike = 0;
        uint8_t predefined = 0;
        core::Array<core::String> parameters;
        core::Array<PPToken> body;
        // The replacement is being read; the macro is not expanded meanwhile.
        uint8_t expanding = 0;
    };

    // Version look-ahead: 300 when "#version 300" comes before every other
    // token of the source, else 100.
    uint32_t SniffVersion(core::StringView source) noexcept;

    // Appends the tokens of the whole source, ending in a Newline and an
    // EndOfInput. joinLines removes backslash-line-break pairs first (3.00).
    // Throws CompileError for an unterminated block comment.
    void Tokenize(core::StringView source, bool joinLines, core::Array<PPToken>& tokens);

    // Throws "invalid character '{0}'" for an Other token.
    [[noreturn]] void ThrowInvalidCharacter(int32_t line, const PPToken& token);

    class Preprocessor
    {
    public:
        struct ConditionalFrame
        {
            uint8_t active = 0;
            uint8_t live = 0;
            uint8_t taken = 0;
            uint8_t elseSeen = 0;
        };

        // The most tokens macros may produce in one run, and the deepest
        // nesting of parentheses and unary operators in a directive's
        // expression.
        static constexpr uint64_t MaxExpansionTokens = uint64_t(1) << 21;
        static constexpr int32_t MaxExpressionNesting = 128;
        static constexpr int32_t MaxExpansionDepth = 64;

        const CompileOptions* options = nullptr;
        PreprocessorOutput* output = nullptr;
        uint32_t sniffedVersion = 100;
        core::Array<PPToken> tokens;
        uint64_t readPos = 0;
        core::Array<PPToken> pending;
        core::HashMap<core::String, core::Ptr<Macro>> macros;
        core::Array<ConditionalFrame> conditionals;
        uint8_t seenAny = 0;
        uint8_t seenCode = 0;
        int32_t lineOffset = 0;
        int32_t sourceString = 0;
        int32_t depth = 0;
        const core::Array<PPToken>* exprTokens = nullptr;
        uint64_t exprPos = 0;
        int32_t exprLine = 0;
        int32_t exprNesting = 0;
        uint64_t expansionTokens = 0;

        Preprocessor(const CompileOptions& compileOptions, PreprocessorOutput& out) noexcept
            : options(&compileOptions), output(&out)
        {
        }

        // Fills the output from the whole shader text or throws CompileError.
        void Run(core::StringView source);

        PPToken NextToken();
        void ReadDirectiveLine(core::Array<PPToken>& line);
        void Directive(int32_t hashLine);
        int32_t ReportedLine(int32_t physicalLine) const noexcept { return physicalLine + lineOffset; }
        bool GroupActive() const noexcept { return conditionals.IsEmpty() || conditionals[conditionals.Count() - 1].active; }

        // Macros and conditional expressions.
        void DefinePredefinedMacros();
        void DefineObjectMacro(core::StringView name, core::StringView value);
        Macro* FindMacro(core::StringView name) noexcept;
        void Define(const core::Array<PPToken>& operands, int32_t line);
        void Undefine(const core::Array<PPToken>& operands, int32_t line);
        bool ExpandMacro(PPToken& token, core::Array<PPToken>& stack, bool readSource);
        bool CallFollows(const core::Array<PPToken>& stack, bool readSource) const noexcept;
        PPToken PopToken(core::Array<PPToken>& stack);
        core::Array<PPToken> ExpandTokens(const core::Array<PPToken>& list);
        bool EvaluateCondition(const core::Array<PPToken>& operands, int32_t line);
        int32_t ParseBinary(int32_t minimumPrecedence, bool evaluating);
        int32_t ParseUnary(bool evaluating);
        static int32_t BinaryPrecedence(core::StringView op) noexcept;

    private:
        void Version(const core::Array<PPToken>& operands, int32_t hashLine);
        void Extension(const core::Array<PPToken>& operands, int32_t hashLine);
        void Pragma(const core::Array<PPToken>& operands, int32_t hashLine);
        void Error(const core::Array<PPToken>& operands, int32_t hashLine);
        void Line(const core::Array<PPToken>& operands, int32_t hashLine);
        void Conditional(core::StringView name, const core::Array<PPToken>& operands, int32_t hashLine, bool active);
        const PPToken* ExprPeek() const noexcept;
    };
}
