// The parser's token cursor, record factories and scopes.

#include "browser/webgl/glsl/Parser.h"

#include "core/Format.h"

namespace browser::webgl::glsl
{
    // The other throw helpers below end here, so a ParseError is built in one place. It never
    // returns, and Expect counts on that.
    void ThrowParseError(int32_t line, core::String message)
    {
        ParseError error;
        error.line = line;
        error.message = std::move(message);
        throw error;
    }

    // Kept out of line and marked cold so that callers on the normal path do not carry the
    // formatting code. The pattern's {0} receives the type's name.
    [[gnu::noinline, gnu::cold]] void ThrowTypeError(int32_t line, core::StringView pattern, const Type& first)
    {
        ThrowParseError(line, core::FormatToString(pattern, first.Name()));
    }

    [[gnu::noinline, gnu::cold]] void ThrowTypeError(int32_t line, core::StringView pattern, const Type& first, const Type& second)
    {
        ThrowParseError(line, core::FormatToString(pattern, first.Name(), second.Name()));
    }

    [[gnu::noinline, gnu::cold]] void ThrowNameError(int32_t line, core::StringView pattern, core::StringView name)
    {
        ThrowParseError(line, core::FormatToString(pattern, name));
    }

    // Members keep the order of the calls. The type is copied, so later changes to the caller's
    // object have no effect, and duplicate names are not looked for here.
    void StructType::AddMember(core::String memberName, const Type& type)
    {
        StructMember& member = members.PushBack(StructMember{});
        member.name = std::move(memberName);
        member.type = type;
    }

    int32_t StructType::Depth() const noexcept
    {
        // Nesting is limited to a few levels by the declaration rules, so plain recursion is bounded.
        int32_t deepest = 0;
        for (const StructMember& member : members)
        {
            if (member.type.basic == BasicType::Struct && member.type.structure != nullptr)
            {
                const int32_t inner = member.type.structure->Depth();
                if (inner > deepest)
                    deepest = inner;
            }
        }
        // A structure without structure members has depth 1; one holding such a structure, or an
        // array of it, has depth 2.
        return 1 + deepest;
    }

    // The key is an own copy of the name, so the view may die after the call. Does not test for an
    // existing entry; DeclareVariable does that beforehand.
    Symbol& Scope::Declare(core::StringView name, Symbol symbol)
    {
        return symbols.Insert(core::String(name), std::move(symbol))->value;
    }

    // Keeps pointers to all four arguments, so they must outlive the parser.
    Parser::Parser(const CompileOptions& compileOptions, const ShaderLimits& shaderLimits, const PreprocessorOutput& output,
        Shader& target) noexcept
        : tokens(&output.tokens), options(&compileOptions), limits(&shaderLimits), webgl2(compileOptions.webgl2), shader(&target),
          preprocessed(&output), version(output.version), essl1(output.version == 100 ? 1 : 0)
    {
    }

    // Looking past the end yields the last token, so callers need no bounds check: with 10 tokens,
    // position 8 and n 5, index 13 becomes 9. The index < position test catches an unsigned wrap
    // for a huge n. The token list must hold at least one token.
    const Token& Parser::Peek(uint64_t n) const noexcept
    {
        const uint64_t last = tokens->Count() - 1;
        const uint64_t index = position + n;
        return (*tokens)[index < position || index > last ? last : index];
    }

    // Stops on the last token instead of running past it, so a loop that advances must itself test
    // for the end.
    void Parser::Advance() noexcept
    {
        if (position + 1 < tokens->Count())
            ++position;
    }

    // Consumes the token only on a match, so alternatives can be tried one after another. The kind
    // test keeps other tokens with the same text from matching.
    bool Parser::Accept(core::StringView text) noexcept
    {
        const Token& token = Current();
        if ((token.kind == TokenKind::Identifier || token.kind == TokenKind::Punctuator) && token.text.View() == text)
        {
            Advance();
            return true;
        }
        return false;
    }

    bool Parser::Is(uint64_t n, core::StringView text) const noexcept
    {
        const Token& token = Peek(n);
        return (token.kind == TokenKind::Identifier || token.kind == TokenKind::Punctuator) && token.text.View() == text;
    }

    void Parser::Expect(core::StringView text)
    {
        if (Accept(text))
            return;
        const Token& token = Current();
        if (token.kind == TokenKind::End)
            ThrowParseError(token.line, core::FormatToString("unexpected end of the shader, expected '{0}'", text));
        ThrowParseError(token.line, core::FormatToString("syntax error: '{0}' where '{1}' was expected", token.text, text));
    }

    // The shader owns the node and the parser works with the plain pointer. Each node is its own
    // allocation, so the pointer stays valid while the list grows.
    Expression* Parser::NewExpression(ExpressionKind kind, int32_t line)
    {
        Expression* expression = shader->expressions.PushBack(core::MakePtr<Expression>()).Get();
        expression->kind = kind;
        expression->line = line;
        return expression;
    }

    Statement* Parser::NewStatement(StatementKind kind, int32_t line)
    {
        Statement* statement = shader->statements.PushBack(core::MakePtr<Statement>()).Get();
        statement->kind = kind;
        statement->line = line;
        return statement;
    }

    // Creates the record only; the name cannot be found until it is declared in a scope. The id
    // counter is shared with functions, structures and uniform blocks, so ids are unique across
    // these kinds.
    Variable* Parser::NewVariable(core::StringView name, const Type& type, Storage storage, int32_t line)
    {
        Variable* variable = shader->variables.PushBack(core::MakePtr<Variable>()).Get();
        variable->name = core::String(name);
        variable->type = type;
        variable->storage = storage;
        variable->line = line;
        variable->id = nextId++;
        return variable;
    }

    Function* Parser::NewFunction(core::StringView name, const Type& returnType, int32_t line)
    {
        Function* function = shader->functions.PushBack(core::MakePtr<Function>()).Get();
        function->name = core::String(name);
        function->returnType = returnType;
        function->line = line;
        function->id = nextId++;
        return function;
    }

    StructType* Parser::NewStruct()
    {
        StructType* structure = shader->structs.PushBack(core::MakePtr<StructType>()).Get();
        structure->id = nextId++;
        return structure;
    }

    UniformBlock* Parser::NewUniformBlock(core::StringView name)
    {
        UniformBlock* block = shader->uniformBlocks.PushBack(core::MakePtr<UniformBlock>()).Get();
        block->name = core::String(name);
        block->id = nextId++;
        return block;
    }

    void Parser::PushScope()
    {
        scopes.PushBack(core::MakePtr<Scope>());
    }

    // count is the number of scopes to keep, not to remove: PopScopes(2) leaves the built-in and
    // global scopes. Symbols of the dropped scopes are gone, but their variables live on in the
    // shader.
    void Parser::PopScopes(uint64_t count) noexcept
    {
        if (scopes.Count() > count)
            scopes.Resize(count);
    }

    // Searches from the innermost scope outwards, so the nearest declaration hides the others.
    // Testing before decrementing keeps the unsigned index valid down to 0 and skips the loop when
    // there are no scopes.
    Symbol* Parser::FindSymbol(core::StringView name) noexcept
    {
        for (uint64_t i = scopes.Count(); i-- > 0;)
            if (Symbol* symbol = scopes[i]->Find(name))
                return symbol;
        return nullptr;
    }
}
