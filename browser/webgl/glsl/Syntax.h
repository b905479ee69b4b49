#pragma once

// The syntax tree of a compiled GLSL ES shader: browser::webgl::glsl::Shader
// and the records it owns (expressions, statements, variables, functions,
// structure types, uniform blocks).
//
// A Shader owns six arenas, one per record kind; every record the parser
// makes is appended to its arena at once and lives as long as the Shader.
// Records point at each other with plain pointers into the arenas; nothing is
// counted and no record frees another. The arenas also keep records that end
// up unused, so consumers walk `declarations` and the pointers from it. After
// a successful compile nothing changes the records any more.

#include "browser/webgl/glsl/Type.h"
#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"

#include <cstdint>

namespace browser::webgl::glsl
{
    struct Expression;
    struct Statement;
    struct Variable;
    struct Function;
    struct UniformBlock;

    // A line and a message, thrown by value by the parser and the checks.
    struct ParseError
    {
        int32_t line = 0;
        core::String message;
    };

    [[noreturn]] void ThrowParseError(int32_t line, core::String message);

    struct StructMember
    {
        core::String name;
        Type type;
    };

    struct StructType
    {
        // The declared name, or "_webgl_struct{id}" for an unnamed structure.
        core::String name;
        core::Array<StructMember> members;
        int32_t id = 0;
        uint8_t anonymous = 0;
        // Made to type the instance of a uniform block.
        uint8_t forBlock = 0;

        void AddMember(core::String memberName, const Type& type);
        // 1 plus the deepest Depth of the members' structure types.
        int32_t Depth() const noexcept;
    };

    enum class Storage : uint8_t
    {
        Plain = 0,
        Const = 1,
        Uniform = 2,
        VertexInput = 3,
        VertexOutput = 4,
        FragmentInput = 5,
        FragmentOutput = 6,
        In = 7,
        ConstIn = 8,
        Out = 9,
        InOut = 10,
    };

    enum class BuiltinVariable : uint8_t
    {
        None = 0,
        Position = 1,
        PointSize = 2,
        VertexID = 3,
        InstanceID = 4,
        FragCoord = 5,
        FrontFacing = 6,
        PointCoord = 7,
        FragColor = 8,
        FragData = 9,
        FragDepth = 10,
        DepthRange = 11,
        Constant = 12,
    };

    struct Variable
    {
        core::String name; // empty for an unnamed parameter
        Type type;
        Storage storage = Storage::Plain;
        uint8_t flat = 0;
        uint8_t centroid = 0;
        uint8_t invariant = 0;
        int32_t location = -1;
        uint8_t global = 0;
        BuiltinVariable builtin = BuiltinVariable::None;
        UniformBlock* block = nullptr;
        uint8_t rowMajor = 0;
        int32_t id = 0;
        int32_t line = 0;
        uint8_t hasValue = 0;
        core::Array<uint32_t> value;
        uint8_t used = 0;
    };

    struct Function
    {
        core::String name;
        Type returnType;
        core::Array<Variable*> parameters;
        Statement* body = nullptr; // the Block of the definition; null while only declared
        int32_t id = 0;
        int32_t line = 0;
        core::Array<Function*> callees;
        uint8_t reachable = 0;
    };

    struct UniformBlock
    {
        core::String name;
        core::String instanceName;
        int32_t arraySize = 0;
        uint8_t rowMajor = 0;
        core::Array<Variable*> members;
        int32_t id = 0;
        uint8_t used = 0;
    };

    enum class ExpressionKind : uint8_t
    {
        Constant = 0,
        VariableRef = 1,
        FieldSelect = 2,
        Swizzle = 3,
        Index = 4,
        Unary = 5,
        Binary = 6,
        Assign = 7,
        Conditional = 8,
        Call = 9,
        BuiltinCall = 10,
        Construct = 11,
    };

    struct Expression
    {
        ExpressionKind kind = ExpressionKind::Constant;
        Type type;
        // The operator of a Unary, Binary or Assign node, or the built-in operation of a BuiltinCall.
        uint16_t op = 0;
        core::Array<Expression*> operands;
        Variable* variable = nullptr;
        Function* function = nullptr;
        uint32_t member = 0;
        uint8_t swizzle[4] = {0, 0, 0, 0};
        uint8_t swizzleLength = 0;
        uint8_t hasBias = 0;
        uint8_t constant = 0;
        core::Array<uint32_t> value;
        // 1 + the greatest height of the operands; 0 until computed.
        uint32_t height = 0;
        int32_t line = 0;

        // Holds an assignment, a user function call, or an increment or decrement.
        bool HasSideEffects() const;
    };

    enum class StatementKind : uint8_t
    {
        Block = 0,
        Declaration = 1,
        ExpressionStatement = 2,
        If = 3,
        For = 4,
        While = 5,
        DoWhile = 6,
        Switch = 7,
        Case = 8,
        Default = 9,
        Break = 10,
        Continue = 11,
        Return = 12,
        Discard = 13,
        Empty = 14,
        Invariant = 15,
    };

    struct Declarator
    {
        Variable* variable = nullptr;
        Expression* initializer = nullptr;
    };

    struct Statement
    {
        StatementKind kind = StatementKind::Empty;
        core::Array<Statement*> statements;
        core::Array<Declarator> declarators;
        StructType* structure = nullptr;
        Expression* expression = nullptr;
        Expression* condition = nullptr;
        Statement* init = nullptr;
        Statement* conditionDeclaration = nullptr;
        Statement* body = nullptr;
        Statement* elseBranch = nullptr;
        uint8_t newScope = 1;
        int32_t line = 0;
    };

    enum class DeclarationKind : uint8_t
    {
        Variables = 0,
        Function = 1,
        Struct = 2,
        UniformBlock = 3,
    };

    struct Declaration
    {
        DeclarationKind kind = DeclarationKind::Variables;
        Statement* statement = nullptr;
        Function* function = nullptr;
        StructType* structure = nullptr;
        UniformBlock* block = nullptr;
    };

    struct Shader
    {
        uint8_t fragment = 0;
        uint32_t version = 100;
        uint8_t invariantAll = 0;
        core::Array<Declaration> declarations;
        // Built-in variables referenced from code reachable from main, each once.
        core::Array<Variable*> usedBuiltins;
        Function* main = nullptr;
        uint8_t writesFragColor = 0;
        uint8_t writesFragData = 0;
        uint8_t usesFragDepth = 0;
        uint8_t usesDerivatives = 0;
        uint8_t drawBuffers = 0;
        core::Array<core::Ptr<Expression>> expressions;
        core::Array<core::Ptr<Statement>> statements;
        core::Array<core::Ptr<Variable>> variables;
        core::Array<core::Ptr<Function>> functions;
        core::Array<core::Ptr<StructType>> structs;
        core::Array<core::Ptr<UniformBlock>> uniformBlocks;

        void AddDeclaration(const Declaration& declaration) { declarations.PushBack(declaration); }
    };
}
