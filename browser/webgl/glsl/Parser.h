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
        core::Array<core::Array<int64_t>> caseValues;
        core::Array<uint8_t> defaultSeen;
        Function* currentFunction = nullptr;
        core::Array<Function*> pendingFunctions;
        core::Array<Variable*> loopIndices;
        core::Array<Function*> globalCallees;
        core::Array<StructType*> localStructs;

        // The preprocessed tokens must end in an End token and outlive the parser.
        Parser(const CompileOptions& compileOptions, const ShaderLimits& shaderLimits, const PreprocessorOutput& output,
            Shader& target) noexcept;

        // Token cursor.
        const Token& Peek(uint64_t n = 0) const noexcept;
        const Token& Current() const noexcept { return Peek(0); }
        void Advance() noexcept;
        bool AtEnd() const noexcept { return Current().kind == TokenKind::End; }
        bool Accept(core::StringView text) noexcept;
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
    };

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
