#pragma once

// javascript::Parser: the recursive-descent parser of scripts, modules, eval
// code and dynamic functions. One parse operation turns one UTF-8 source text
// into a Program tree owned by a new javascript::CompiledScript, with the
// early errors checked and the declarations of every scope recorded on the
// way. Scope analysis and code generation come later and only read the tree.
// - A parser is made on the caller's stack for one parse (a second parse on
//   the same object starts clean), used by one thread at a time, and interns
//   every name into the atom table it was given.
// - The first syntax error ends the parse: the parse operation returns null
//   and GetError gives the message with its 1-based line and column (in code
//   points). Syntax errors never escape the parse operations; core::OutOfMemory
//   passes through. A text of 4 GiB - 1 bytes or more is refused with "The
//   source text is too long", since token offsets are 32-bit.
// - Nesting is bounded: 150 levels deep with no stack limit, otherwise 2000
//   levels (or the cap given) and never below the stack limit, failing with
//   "The source is nested too deep". Parsers made inside running script pass
//   the runtime's stack limit with a cap of 150.
// - Regular-expression literals are compiled when parsed: bad flags are
//   "Invalid regular expression flags", a bad pattern is "Invalid regular
//   expression: /{pattern}/{flags}: {message}"; the literal keeps its program.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Lexer.h"
#include "javascript/compiler/ParseError.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/regexp/RegExpFlags.h"

#include <cstdint>

namespace javascript
{
    // Accepts each of the letters d, g, i, m, s, u, v, y at most once, and not
    // both u and v; false for anything else.
    bool ParseRegExpFlags(const char16_t* text, uint64_t length, RegExpFlags& flags) noexcept;

    class Parser
    {
    public:
        // What a direct eval passes of its calling code.
        struct EvalOptions
        {
            bool strict = false;
            bool allowNewTarget = false;
            bool allowSuperProperty = false;
            bool allowSuperCall = false;
            bool inClassInitializer = false;
            // The private names of the classes around the call (atoms,
            // number sign included); the eval text may use only these.
            core::Array<PrimitiveString*> privateNames;
        };

        explicit Parser(AtomTable& atoms);
        ~Parser();
        Parser(const Parser&) = delete;
        Parser& operator=(const Parser&) = delete;

        // Null on a syntax error (see GetError).
        CompiledScriptRef ParseScript(core::StringView source, core::StringView sourceName, bool isModule,
                                      const EvalOptions* evalOptions = nullptr);
        // Kind 0 plain, 1 generator, 2 async, 3 async generator. The program
        // of the result is exactly one FunctionDeclaration.
        CompiledScriptRef ParseDynamicFunction(core::StringView parameters, core::StringView body, int32_t kind);
        // "function NAME(PARAMETERS) {\n" BODY "\n}", the body starting on the text's second line;
        // the source name is the function's name unless one is given.
        CompiledScriptRef ParseNamedFunction(core::StringView name, core::StringView parameters, core::StringView body,
                                             core::StringView sourceName = {});

        const ParseError& GetError() const noexcept { return m_error; }

        // The deepest nesting a limited parse allows.
        static constexpr uint32_t MaxDepth = 2000;
        // The machine stack a parse is given below its start, enough for
        // MaxDepth levels of the common nestings (brackets, parentheses, about
        // a kilobyte a level): every host's parse gets this much (moving to a
        // deeper stack first where less is left, as on a thread's default
        // stack or in an async function's body), so that a text stops at the
        // same nesting wherever it is parsed.
        static constexpr uint64_t StackRoom = 2359296;

        // The lowest stack address a parse may reach (0: none) and, with a
        // limit, the deepest nesting allowed besides it.
        void SetStackLimit(uint64_t stackLimit, uint32_t maxDepth = MaxDepth) noexcept
        {
            m_stackLimit = stackLimit;
            m_limitedMaxDepth = maxDepth;
        }
        // The limit of a parse starting about here: StackRoom below, but
        // never below floor (the stack limit of the runtime or thread).
        void LimitStackToRoom(uint64_t floor) noexcept
        {
            const char marker = 0;
            const uint64_t here = reinterpret_cast<uint64_t>(&marker);
            const uint64_t limit = here > StackRoom ? here - StackRoom : 0;
            SetStackLimit(limit > floor ? limit : floor);
        }

    private:
        struct LabelEntry
        {
            PrimitiveString* label = nullptr;
            bool isLoop = false;
        };

        struct FunctionContext
        {
            FunctionNode* function = nullptr;
            bool strict = false;
            bool isArrow = false;
            int32_t loopDepth = 0;
            int32_t breakableDepth = 0;
            core::Array<LabelEntry> labels;
            int32_t pendingLabelCount = 0;
            FunctionContext* outer = nullptr;
            bool allowSuperProperty = false;
            bool allowSuperCall = false;
            bool inClassInitializer = false;
            bool inStaticBlock = false;
            bool allowNewTarget = false;
            bool isGenerator = false;
            bool isAsync = false;
            bool inParameters = false;
            int32_t directEvalCount = 0;
        };

        struct ScopeContext
        {
            ScopeDeclarations* declarations = nullptr;
            bool isVarScope = false;
            ScopeContext* outer = nullptr;
            core::Array<PrimitiveString*> passedVarNames;
            const core::Array<StringRef>* catchNames = nullptr;
            bool catchIsPattern = false;
            core::Array<FunctionDeclaration*> hoistCandidates;
            bool functionsAreLexical = false;
            // The function whose body this var scope is (parameter checks).
            FunctionNode* function = nullptr;
            // Which of the lists above (and the parameters and catch names)
            // hold a name, so that a scope with many declarations stays
            // linear; the parameters and catch names are indexed on first use.
            core::HashMap<PrimitiveString*, uint32_t> nameIndex;
            bool parametersIndexed = false;
            bool catchNamesIndexed = false;
            // Parallel to hoistCandidates: declared in this very block.
            core::Array<bool> hoistCandidateIsDirect;
        };

        struct DeclaredPrivateName
        {
            PrimitiveString* name = nullptr;
            ClassElementKind kind = ClassElementKind::Method;
            bool isStatic = false;
            bool paired = false;
        };

        struct UsedPrivateName
        {
            StringRef name;
            int32_t line = 0;
            int32_t column = 0;
        };

        struct ClassContext
        {
            core::Array<DeclaredPrivateName> declaredPrivateNames;
            // Name to its place in declaredPrivateNames, so that large class
            // bodies stay linear.
            core::HashMap<PrimitiveString*, uint64_t> declaredIndex;
            core::Array<UsedPrivateName> usedPrivateNames;
            ClassContext* outer = nullptr;
        };

        // The expression parser's counters, saved around nested functions.
        struct SavedCounters
        {
            int32_t yieldCount;
            int32_t awaitCount;
            int32_t awaitIdentifierCount;
        };

        struct PendingError
        {
            const char* message = nullptr;
            int32_t line = 0;
            int32_t column = 0;
        };

        class DepthGuard
        {
        public:
            explicit DepthGuard(Parser& parser);
            ~DepthGuard() { --m_parser.m_depth; }
            DepthGuard(const DepthGuard&) = delete;
            DepthGuard& operator=(const DepthGuard&) = delete;

        private:
            Parser& m_parser;
        };

        enum Word : uint32_t
        {
            WordLet, WordOf, WordGet, WordSet, WordAsync, WordAwait, WordYield, WordStatic, WordArguments,
            WordEval, WordAnonymous, WordProto, WordConstructor, WordPrototype, WordTarget,
            WordPrivateConstructor, WordAs, WordFrom, WordMeta, WordDefault, WordStarDefault, WordImplements,
            WordInterface, WordPackage, WordPrivate, WordProtected, WordPublic, WordCount,
        };

        // ---- Frame: tokens, errors, the program (Parser.cpp).
        CompiledScriptRef ParseFunctionText(core::String source, core::StringView sourceName);
        Program* ParseProgram();
        // Returns whether a "use strict" directive was seen.
        bool ParseDirectivePrologue(core::Array<Statement*>& body);
        void Advance();
        TokenKind PeekKind();
        Token PeekToken();
        Token PeekSecondToken();
        [[noreturn]] void Fail(core::StringView message) const;
        [[noreturn]] void FailUnexpected() const;
        void ConsumeSemicolon();
        void Expect(TokenKind kind);
        core::StringView TokenText(const Token& token) const;
        bool IsWord(const Token& token, Word word) const noexcept;
        bool IsWord(Word word) const noexcept { return IsWord(m_token, word); }
        PrimitiveString* WordAtom(Word word) const noexcept { return m_words[word].Get(); }
        bool Strict() const noexcept { return m_functionContext->strict; }
        FunctionContext* NonArrowContext() const noexcept;
        template <typename T>
        T* New(int32_t line, int32_t column)
        {
            return m_script->NewNode<T>(line, column);
        }
        template <typename T>
        T* NewAtToken()
        {
            return m_script->NewNode<T>(m_token.line, m_token.column);
        }
        SavedCounters SaveCounters() const noexcept { return {m_yieldCount, m_awaitCount, m_awaitIdentifierCount}; }
        void RestoreCounters(const SavedCounters& saved) noexcept;

        // ---- Declarations and name checks (ParserDeclarations.cpp).
        void PushScope(ScopeContext& scope, ScopeDeclarations& declarations, bool isVarScope);
        void DeclareVarName(PrimitiveString* name);
        void DeclareLexicalName(PrimitiveString* name, bool isConst);
        void DeclareImportName(PrimitiveString* name);
        void DeclareFunction(FunctionDeclaration* declaration);
        void LeaveScope();
        void CheckIdentifier(PrimitiveString* name, bool escapedKeyword, int32_t line, int32_t column);
        PrimitiveString* CheckStrictBinding(PrimitiveString* name, int32_t line, int32_t column);
        bool IsStrictReservedWord(PrimitiveString* name) const noexcept;
        bool ScopeHasName(ScopeContext& scope, PrimitiveString* name, uint32_t lists);
        void AddScopeName(ScopeContext& scope, PrimitiveString* name, uint32_t list);
        // A var, lexical (imports included) or function name of the module
        // scope, while it is still open.
        bool IsModuleTopLevelName(PrimitiveString* name);
        void RecordDeclaredName(PrimitiveString* name);

        // ---- Statements (ParserStatements.cpp).
        Statement* ParseStatementListItem();
        Statement* ParseStatement();
        Statement* ParseStatementBody();
        Statement* ParseLabeledOrExpressionStatement(int32_t labelCount);
        Statement* ParseBreakOrContinue(bool isBreak);
        BlockStatement* ParseBlock(const core::Array<StringRef>* catchNames, bool catchIsPattern);
        VariableDeclaration* ParseVariableDeclaration(DeclarationKind kind, bool inAllowed, bool forHead);
        FunctionDeclaration* ParseFunctionDeclaration(bool isAsync, bool isDefaultExport);
        ClassDeclaration* ParseClassDeclaration(bool isDefaultExport);
        bool IsAsyncFunctionStart();
        bool IsLetDeclarationStart();
        Statement* ParseIfBranch();
        Statement* ParseLoopBody();
        void CheckFunctionInStatementPosition(Statement* statement, bool ifBranch);
        Statement* ParseForStatement();
        Statement* ParseTryStatement();
        Statement* ParseSwitchStatement();

        // ---- Modules (ParserModules.cpp).
        void ParseImportDeclaration(Program* program);
        void ParseExportDeclaration(Program* program);
        void ParseExportDefault(Program* program);
        uint32_t ParseModuleRequest(Program* program);
        StringRef ParseModuleExportName(Token& nameToken);
        void AddExportedName(PrimitiveString* name, int32_t line, int32_t column);
        void ResolveModuleExports(Program* program);
        Expression* ParseImportCallOrMeta();

        // ---- Expressions (ParserExpressions.cpp).
        Expression* ParseExpression();
        Expression* ParseAssignmentExpression(bool inAllowed);
        Expression* ParseAssignmentOrCover(bool inAllowed);
        Expression* ParseBinaryExpression(int32_t minPrecedence, bool inAllowed);
        Expression* ParseUnaryExpression();
        Expression* ParseCallOrMemberExpression();
        Expression* ParseNewExpression();
        Expression* ParseSuper();
        Expression* ParsePrimaryExpression();
        Expression* ParseParenthesized();
        Expression* ParseArrayLiteral();
        Expression* ParseObjectLiteral();
        // A null name with a computed key set, or the key's atom.
        StringRef ParsePropertyName(Expression*& computedKey, bool& isIdentifier);
        // With cover set the arguments may still become async arrow
        // parameters, so their pending cover errors are kept.
        void ParseArguments(core::Array<Expression*>& list, bool cover);
        Expression* ParseCoverElement();
        void ParseMemberName(MemberExpression* member, bool afterSuper);
        TemplateLiteral* ParseTemplateLiteral(bool tagged);
        Expression* ParseRegExpLiteral();
        Identifier* MakeIdentifierReference(const Token& token, int32_t line, int32_t column);
        void NoteArgumentsUse(int32_t line, int32_t column);
        void CheckAssignmentTarget(Expression* expression, bool allowCall);
        Expression* ToAssignmentTarget(Expression* expression);
        Expression* ToAssignmentPattern(Expression* literal);
        void NameAnonymousFunction(Expression* value, PrimitiveString* name);
        // An unparenthesised `=` assignment: a target with its default when
        // a literal becomes a pattern.
        static bool IsPlainAssignment(const Expression* expression) noexcept;
        void RecordPendingError(const char* message, int32_t line, int32_t column);
        void RaisePendingError(const PendingError& error) const;

        // ---- Functions, classes and patterns (ParserFunctions.cpp).
        FunctionNode* ParseFunction(PrimitiveString* name, int32_t kind, uint32_t sourceStart, int32_t line,
                                    int32_t column);
        Expression* ParseFunctionExpression(bool isAsync);
        void ParseFormalParameters(FunctionNode* function);
        void ParseFunctionBody(FunctionNode* function);
        void CheckParameters(FunctionNode* function, bool hasUseStrictDirective, bool becameStrict);
        Expression* ParseArrowFunction(Expression* head, bool inAllowed, uint32_t sourceStart, int32_t line,
                                       int32_t column, bool isAsync, int32_t headEvalCount);
        Expression* ParseAsyncArrowWithIdentifier(bool inAllowed, uint32_t sourceStart, int32_t line, int32_t column);
        void ConvertArrowParameter(FunctionNode* function, Expression* expression, bool& seenDefault,
                                   bool wholeHead);
        Expression* ToBindingPattern(Expression* expression, core::Array<StringRef>& names);
        ClassNode* ParseClass(bool nameRequired);
        void ParseClassElement(ClassNode* classNode);
        FunctionNode* ParseFieldInitializer(const ClassElement& element);
        FunctionNode* ParseStaticBlock(int32_t line, int32_t column);
        void DeclarePrivateName(PrimitiveString* name, ClassElementKind kind, bool isStatic, int32_t line,
                                int32_t column);
        void UsePrivateName(PrimitiveString* name, int32_t line, int32_t column);
        void ResolvePrivateNames(ClassContext& context, ClassNode* classNode);
        Expression* ParseBindingTarget(core::Array<StringRef>& names);
        Expression* ParseArrayBindingPattern(core::Array<StringRef>& names);
        Expression* ParseObjectBindingPattern(core::Array<StringRef>& names);
        StringRef ParseBindingIdentifier();

        AtomTable& m_atoms;
        Lexer* m_lexer = nullptr;
        CompiledScript* m_script = nullptr;
        Token m_token;
        uint32_t m_previousTokenEnd = 0;
        FunctionContext* m_functionContext = nullptr;
        ScopeContext* m_scopeContext = nullptr;
        ClassContext* m_classContext = nullptr;
        int32_t m_yieldCount = 0;
        int32_t m_awaitCount = 0;
        int32_t m_awaitIdentifierCount = 0;
        Identifier* m_asyncIdentifier = nullptr;
        CallExpression* m_asyncCall = nullptr;
        core::Array<Expression*>* m_trailingCommaAfterSpreadArguments = nullptr;
        ParseError m_error;
        uint64_t m_stackLimit = 0;
        uint32_t m_limitedMaxDepth = MaxDepth;
        uint32_t m_depth = 0;
        bool m_isModule = false;
        ScopeContext* m_moduleScope = nullptr;
        const EvalOptions* m_evalOptions = nullptr;
        core::Array<StringRef> m_exportedNames;
        core::HashMap<PrimitiveString*, bool> m_exportedNameIndex;
        core::Array<ExportEntry> m_pendingLocalExports;
        core::Array<StringRef>* m_declaredNamesSink = nullptr;
        bool m_hasTopLevelAwait = false;
        PendingError m_pending;
        // The words the parser tests identifiers against, held by the atom table for its life.
        const StringRef* m_words;
    };
}
