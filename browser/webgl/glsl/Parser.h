#pragma once

// browser::webgl::glsl::Parser: the state of the parser and type checker of
// one compile, with its scopes, and the token cursor over the
// preprocessor's output. The parser builds the records of Syntax.h into the
// arenas of its Shader as it reads.
//
// Reading never moves past the final End token: Peek beyond the end and
// every read after End see End again. Rule violations throw ParseError (a
// line and a lower-case message) by value; allocation failures throw
// core::OutOfMemory. Scopes die with the construct that pushed them; the
// records their symbols name stay in the Shader.

#include "browser/webgl/glsl/CompileOptions.h"
#include "browser/webgl/glsl/Preprocessor.h"
#include "browser/webgl/glsl/Syntax.h"
#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    enum class SymbolKind : uint8_t
    {
        Variable = 0,
        Function = 1,
        Struct = 2,
    };

    // Whether allowed holds for every node of the expression that is not a
    // constant, walking into the operands of the nodes it allows; a
    // constant node stands for its whole subtree.
    template <typename Allowed>
    bool EveryNonConstantNode(const Expression* expression, Allowed allowed)
    {
        core::Array<const Expression*> work;
        work.PushBack(expression);
        while (!work.IsEmpty())
        {
            const Expression* node = work[work.Count() - 1];
            work.RemoveAt(work.Count() - 1);
            if (node->constant)
                continue;
            if (!allowed(node))
                return false;
            for (const Expression* operand : node->operands)
                work.PushBack(operand);
        }
        return true;
    }

    // What one name of a scope stands for: a variable, every overload of a
    // function name declared in that scope, or a structure type.
    struct Symbol
    {
        SymbolKind kind = SymbolKind::Variable;
        Variable* variable = nullptr;
        core::Array<Function*> functions;
        StructType* structure = nullptr;
    };

    struct Scope
    {
        core::HashMap<core::String, Symbol> symbols;
        Precision floatPrecision = Precision::None;
        // Also serves uint.
        Precision intPrecision = Precision::None;
        core::HashMap<uint8_t, Precision> samplerPrecisions;
        uint8_t floatPrecisionSet = 0;
        uint8_t intPrecisionSet = 0;

        Symbol* Find(core::StringView name) noexcept { return symbols.Find(name); }
        // The caller has looked first; a name already held raises core::ElementAlreadyExists.
        Symbol& Declare(core::StringView name, Symbol symbol);
    };

    // What a qualifier sequence said.
    struct Qualifiers
    {
        uint8_t isConst = 0;
        uint8_t isAttribute = 0;
        uint8_t isVarying = 0;
        uint8_t isUniform = 0;
        uint8_t isIn = 0;
        uint8_t isOut = 0;
        uint8_t isInOut = 0;
        uint8_t isCentroid = 0;
        uint8_t isInvariant = 0;
        uint8_t isFlat = 0;
        uint8_t isSmooth = 0;
        Precision precision = Precision::None;
        uint8_t hasLayout = 0;
        int32_t location = -1;
        // -1 none, 0 column_major, 1 row_major.
        int32_t matrixLayout = -1;
        // std140 was given (the only block packing WebGL takes).
        uint8_t blockLayout = 0;
        uint8_t hasAny = 0;
        int32_t line = 0;

        bool HasStorage() const noexcept { return isConst || isAttribute || isVarying || isUniform || isIn || isOut || isInOut; }
    };

    class Parser
    {
    public:
        // The shared nesting limit of statements, initialisers and expressions.
        static constexpr int32_t MaxDepth = 128;

        const core::Array<Token>* tokens = nullptr;
        uint64_t position = 0;
        const CompileOptions* options = nullptr;
        const ShaderLimits* limits = nullptr;
        uint8_t webgl2 = 0;
        Shader* shader = nullptr;
        const PreprocessorOutput* preprocessed = nullptr;
        uint32_t version = 100;
        uint8_t essl1 = 1;
        core::Array<core::Ptr<Scope>> scopes;
        int32_t nextId = 1;
        int32_t depth = 0;
        uint8_t inParameters = 0;
        int32_t structDepth = 0;
        uint8_t defaultRowMajor = 0;
        int32_t functionDepth = 0;
        int32_t loopDepth = 0;
        int32_t switchDepth = 0;
        core::Array<Type> switchTypes;
        core::Array<core::HashSet<int64_t>> caseValues;
        core::Array<uint8_t> defaultSeen;
        Function* currentFunction = nullptr;
        core::Array<Function*> pendingFunctions;
        core::Array<Variable*> loopIndices;
        core::Array<Function*> globalCallees;
        core::Array<StructType*> localStructs;
        // The names of the uniform blocks so far, and member indexes of large
        // structures: lookups stay constant-time however many there are.
        core::HashSet<core::String> blockNames;
        core::HashMap<const StructType*, core::Ptr<core::HashMap<core::String, uint32_t>>> memberIndexes;

        // The preprocessed tokens must end in an End token and outlive the parser.
        Parser(const CompileOptions& compileOptions, const ShaderLimits& shaderLimits, const PreprocessorOutput& output,
            Shader& target) noexcept;

        // Token cursor.
        const Token& Peek(uint64_t n = 0) const noexcept;
        const Token& Current() const noexcept { return Peek(0); }
        void Advance() noexcept;
        bool AtEnd() const noexcept { return Current().kind == TokenKind::End; }
        bool Accept(core::StringView text) noexcept;
        // The token at Peek(n) is an Identifier or Punctuator with that text.
        bool Is(uint64_t n, core::StringView text) const noexcept;
        void Expect(core::StringView text);
        int32_t Line() const noexcept { return Current().line; }

        // Records, each appended to its arena at once.
        Expression* NewExpression(ExpressionKind kind, int32_t line);
        Statement* NewStatement(StatementKind kind, int32_t line);
        Variable* NewVariable(core::StringView name, const Type& type, Storage storage, int32_t line);
        Function* NewFunction(core::StringView name, const Type& returnType, int32_t line);
        StructType* NewStruct();
        UniformBlock* NewUniformBlock(core::StringView name);

        // Scopes.
        void PushScope();
        // Drops the scopes above the given count.
        void PopScopes(uint64_t count) noexcept;
        Scope& InnermostScope() noexcept { return *scopes[scopes.Count() - 1]; }
        Symbol* FindSymbol(core::StringView name) noexcept;

        // Names: the reserved vocabulary of the shader's version, the checks
        // on declared names, and the built-in variables and constants.
        bool IsKeyword(core::StringView name) const noexcept;
        bool IsReservedWord(core::StringView name) const noexcept;
        void CheckIdentifier(core::StringView name, int32_t line) const;
        void DeclareVariable(Variable* variable, int32_t line);
        bool ExtensionEnabled(core::StringView extension) const noexcept;
        bool IsTypeName(uint64_t n) noexcept;
        bool IsQualifier(uint64_t n) const noexcept;
        void DeclareBuiltins();
        Variable* DeclareBuiltinConstant(core::StringView name, int32_t value);
        // The first steps of reading a shader: the draw-buffers flag, scope 0
        // with the built-ins, and the global scope with its default precisions.
        void BeginTranslationUnit();

        // The whole shader: the first steps, every external declaration up
        // to the End token, then the whole-shader checks.
        void ParseTranslationUnit();

        // Declarations.
        void ParseExternalDeclaration();
        Qualifiers ParseQualifiers();
        void ParseLayout(Qualifiers& qualifiers);
        Type ParseType(Precision precision, bool* definedStruct = nullptr);
        int32_t ParseArraySize(bool allowUnsized);
        // The sized array suffix a member of a structure or uniform block may
        // have after its name, if any.
        void ParseMemberArraySize(Type& type, int32_t nameLine);
        StructType* ParseStruct();
        void ParsePrecisionStatement();
        void ParseInvariantStatement();
        void ResolvePrecision(Type& type, int32_t line);
        Storage StorageOf(const Qualifiers& qualifiers, int32_t line, bool global);
        void CheckStorage(Storage storage, const Qualifiers& qualifiers, const Type& type, int32_t line);
        Statement* ParseVariables(const Qualifiers& qualifiers, const Type& type, bool global);
        bool IsAllowedGlobalInitializer(const Expression* expression);
        void ParseUniformBlock(const Qualifiers& qualifiers);
        void ParseFunction(const Qualifiers& qualifiers, const Type& returnType);
        void AddOverload(core::StringView name, Function* function);
        Variable* ParseParameter();
        Statement* ParseBlock(bool newScope);

        // Statements.
        Statement* ParseStatement();
        Statement* ParseScopedStatement();
        Statement* ParseLoopBody(bool newScope);
        Expression* ParseCondition();
        void ParseLoopCondition(Statement* loop);
        Statement* ParseFor();
        Statement* ParseSwitch();
        Statement* ParseCase();
        Statement* ParseReturn();
        Statement* ParseDeclarationStatement();
        bool IsDeclaration() noexcept;
        bool IsArrayDeclarator() const noexcept;

        // Expressions.
        Expression* ParseExpression(bool allowComma);
        Expression* ParseAssignmentExpression();
        Expression* ParseAssignment();
        Expression* ParseConditional();
        Expression* ParseBinary(int32_t minimumPrecedence);
        Expression* ParseUnary();
        Expression* ParsePostfix();
        Expression* ParsePrimary();
        [[gnu::noinline]] Expression* ParseNumber(const Token& token);
        [[gnu::noinline]] Expression* MakeBinary(uint16_t op, Expression* left, Expression* right, int32_t line);
        bool BinaryResultType(uint16_t op, const Type& left, const Type& right, Type& result) const noexcept;
        [[gnu::noinline]] Expression* MakeUnary(uint16_t op, Expression* operand, int32_t line);
        [[gnu::noinline]] Expression* MakeIndex(Expression* base, Expression* index, int32_t line);
        [[gnu::noinline]] Expression* MakeSelection(Expression* base, core::StringView name, int32_t line);
        // The operator of an assignment token, or 0.
        uint16_t AssignmentOperator(core::StringView text) const noexcept;
        void NoteWrite(const Expression* expression, int32_t line);
        bool IsConstantIndexExpression(const Expression* expression) const;

        // Calls and constructors.
        core::Array<Expression*> ParseArguments();
        Expression* ParseConstructor(Type type, int32_t line);
        Expression* ParseCall(core::StringView name, int32_t line);

        // Whole-shader checks.
        void CheckShader();
        void CheckRecursion();
        void MarkReachable(Expression* expression);
        void MarkReachableStatement(Statement* statement);
        bool VaryingsFit();

        // The index of a structure's member of that name, or -1.
        int64_t FindMember(const StructType* structure, core::StringView name);

    private:
        // The checking halves of the recursive steps, out of line so that
        // each nesting level of a hostile shader costs little stack.
        [[gnu::noinline]] Expression* MakeConstructor(Type type, core::Array<Expression*>& arguments, int32_t line);
        [[gnu::noinline]] Expression* ResolveCall(core::StringView name, core::Array<Expression*>& arguments, int32_t line);
        [[gnu::noinline]] Expression* MakeLength(Expression* base, int32_t line);
        Expression* ParseBuiltinCall(core::StringView name, core::Array<Expression*>& arguments, int32_t line);
    };

    // Raises the parser's nesting count for the life of a construct, failing
    // with "the shader is nested too deeply" above the limit; the count is
    // restored when the construct ends, also when an error passes through.
    class DepthGuard
    {
    public:
        DepthGuard(Parser& parser, int32_t line);
        ~DepthGuard() { --m_parser.depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        Parser& m_parser;
    };

    // Error paths with formatted messages, kept out of line so that the
    // recursive parse steps take little stack.
    [[noreturn]] void ThrowTypeError(int32_t line, core::StringView pattern, const Type& first);
    [[noreturn]] void ThrowTypeError(int32_t line, core::StringView pattern, const Type& first, const Type& second);
    [[noreturn]] void ThrowNameError(int32_t line, core::StringView pattern, core::StringView name);

    // The l-value rule of assignments, increments and out arguments.
    void CheckLValue(const Expression* expression, int32_t line);
    // Measures every node without a height yet, without native recursion;
    // fails with "the expression is too complex" above height 256.
    void CheckComplexity(Expression* expression);
    // The form GLSL ES 1.00 Appendix A requires of a for loop; returns the loop index.
    Variable* CheckWebGL1ForLoop(const Statement* loop, int32_t line);
    // A Case or Default among the statement's own statements, outside nested switches.
    bool ContainsCaseLabel(const Statement* statement);

    // Keeps the parser's scope count for the life of a construct and drops
    // the scopes it pushed when it ends, also when an error passes through.
    class ScopeGuard
    {
    public:
        explicit ScopeGuard(Parser& parser) noexcept : m_parser(parser), m_count(parser.scopes.Count()) {}
        ~ScopeGuard() { m_parser.PopScopes(m_count); }
        ScopeGuard(const ScopeGuard&) = delete;
        ScopeGuard& operator=(const ScopeGuard&) = delete;

    private:
        Parser& m_parser;
        uint64_t m_count;
    };
}
