#pragma once

// The syntax tree the parser builds and every later stage reads: scope
// analysis, the bytecode generator and the interpreter's tree evaluator.
// - Nodes are plain records; stages dispatch on `type` (NodeType), never on
//   the class. Codes 0-35 are expressions, 36-57 statements, 58-60 the
//   function, class and program records.
// - Child pointers do not own: every node is registered with the
//   javascript::CompiledScript that created it (CompiledScript.h), which
//   deletes them all when it dies. A node's destructor releases only what it
//   holds itself: list storage, atoms, a BigInt payload.
// - Names are atoms (interned strings) and compare by pointer.
// Failures: core::OutOfMemory from node and list allocation.

#include "core/Array.h"
#include "javascript/regexp/RegExpProgram.h"
#include "javascript/runtime/PrimitiveBigInt.h"
#include "javascript/runtime/PrimitiveString.h"

#include <cstdint>

namespace javascript
{
    class FunctionCode;

    enum class NodeType : uint8_t
    {
        NumberLiteral = 0,
        BigIntLiteral,
        StringLiteral,
        BooleanLiteral,
        NullLiteral,
        TemplateLiteral,
        TaggedTemplateExpression,
        RegExpLiteral,
        Identifier,
        ThisExpression,
        ArrayLiteral,
        ObjectLiteral,
        FunctionExpression,
        UnaryExpression,
        UpdateExpression,
        BinaryExpression,
        LogicalExpression,
        AssignmentExpression,
        ConditionalExpression,
        CallExpression,
        NewExpression,
        MemberExpression,
        SequenceExpression,
        OptionalChain,
        SpreadElement,
        ArrayPattern,
        ObjectPattern,
        SuperExpression,
        NewTargetExpression,
        PrivateName,
        ClassExpression,
        YieldExpression,
        AwaitExpression,
        ImportCall,
        ImportMeta,
        ArrowParameters, // 35
        VariableDeclaration,
        FunctionDeclaration,
        ExpressionStatement,
        BlockStatement,
        EmptyStatement,
        IfStatement,
        ForStatement,
        ForInStatement,
        ForOfStatement,
        WhileStatement,
        DoWhileStatement,
        ReturnStatement,
        BreakStatement,
        ContinueStatement,
        ThrowStatement,
        TryStatement,
        SwitchStatement,
        LabeledStatement,
        DebuggerStatement,
        WithStatement,
        ClassDeclaration,
        ExportDefaultStatement, // 57
        FunctionNode,
        ClassNode,
        Program, // 60
    };

    constexpr bool IsExpressionNode(NodeType type) noexcept { return type <= NodeType::ArrowParameters; }
    constexpr bool IsStatementNode(NodeType type) noexcept
    {
        return type >= NodeType::VariableDeclaration && type <= NodeType::ExportDefaultStatement;
    }

    enum class UnaryOperator : uint8_t { Minus, Plus, Not, BitwiseNot, TypeOf, Void, Delete };
    // 0 to 11 double as the operator of a compound assignment.
    enum class BinaryOperator : uint8_t
    {
        Add, Subtract, Multiply, Divide, Remainder, Exponent, ShiftLeft, ShiftRight, ShiftRightUnsigned,
        BitwiseAnd, BitwiseOr, BitwiseXor, Equal, NotEqual, StrictEqual, StrictNotEqual, Less, Greater,
        LessEqual, GreaterEqual, In, InstanceOf,
    };
    enum class LogicalOperator : uint8_t { And, Or, Coalesce };
    enum class AssignmentKind : uint8_t { Plain, Compound, Logical };
    enum class DeclarationKind : uint8_t { Var, Let, Const };
    enum class PropertyKind : uint8_t { Init, Getter, Setter, Spread };
    enum class ClassElementKind : uint8_t { Method, Getter, Setter, Field, StaticBlock };

    // The interpreter's cache for finding a name at run time: environments
    // outward (-1: nothing cached) and the binding's position (-1: a global
    // object property).
    struct HopSlot
    {
        int32_t hops = -1;
        int32_t index = 0;
    };

    class Node
    {
    public:
        virtual ~Node() = default;

        NodeType type = NodeType::NumberLiteral;
        int32_t line = 0;
        int32_t column = 0;
    };

    class Statement : public Node
    {
    };

    class Expression : public Node
    {
    public:
        bool parenthesized = false;
    };

    class FunctionDeclaration;
    class FunctionNode;
    class ClassNode;
    class BlockStatement;
    class TemplateLiteral;
    class Identifier;

    // ---- Auxiliary records, held inline in lists.

    struct LexicalDeclaration
    {
        StringRef name;
        bool isConst = false;
        bool isImport = false;
    };

    struct ScopeDeclarations
    {
        // Hoisted `var` names; filled only for function and program scopes.
        core::Array<StringRef> varNames;
        core::Array<FunctionDeclaration*> functions;
        core::Array<LexicalDeclaration> lexicals;
    };

    struct VariableDeclarator
    {
        StringRef name;
        Expression* pattern = nullptr;
        Expression* init = nullptr;
        int32_t line = 0;
        int32_t column = 0;
        HopSlot hopSlot;
    };

    struct Parameter
    {
        StringRef name;
        Expression* pattern = nullptr;
        Expression* defaultValue = nullptr;
    };

    struct PatternElement
    {
        StringRef name;
        Expression* computedKey = nullptr;
        // Null for an elision hole of an array pattern.
        Expression* target = nullptr;
        Expression* defaultValue = nullptr;
    };

    struct ObjectProperty
    {
        PropertyKind kind = PropertyKind::Init;
        StringRef name;
        Expression* computedKey = nullptr;
        Expression* value = nullptr;
        // `{a = 1}`: only legal once the literal becomes a pattern.
        Expression* shorthandDefault = nullptr;
        // `__proto__: value` (not shorthand, method or computed): sets the literal's prototype.
        bool setsPrototype = false;
    };

    struct ClassElement
    {
        ClassElementKind kind = ClassElementKind::Method;
        bool isStatic = false;
        // Private names include their `#`.
        StringRef name;
        Expression* computedKey = nullptr;
        bool isPrivate = false;
        FunctionNode* function = nullptr;
    };

    struct SwitchCase
    {
        // Null for `default`.
        Expression* test = nullptr;
        core::Array<Statement*> body;
    };

    // Module data of a Program.
    struct ImportAttribute
    {
        StringRef key;
        StringRef value;
    };

    struct ModuleRequest
    {
        StringRef specifier;
        // Sorted by key in UTF-16 code-unit order.
        core::Array<ImportAttribute> attributes;
        uint32_t line = 0;
        uint32_t column = 0;
    };

    struct ImportEntry
    {
        uint32_t requestIndex = 0;
        // `default` for a default import, null for a namespace import.
        StringRef importName;
        StringRef localName;
        uint32_t line = 0;
        uint32_t column = 0;
    };

    constexpr uint32_t NoModuleRequest = 0xFFFFFFFFu;

    struct ExportEntry
    {
        StringRef exportName;
        StringRef localName;
        uint32_t requestIndex = NoModuleRequest;
        StringRef importName;
        uint32_t line = 0;
        uint32_t column = 0;
    };

    // ---- Expressions.

    class NumberLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::NumberLiteral;
        double value = 0;
    };

    class BigIntLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::BigIntLiteral;
        BigIntRef value;
    };

    class StringLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::StringLiteral;
        StringRef value;
    };

    class BooleanLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::BooleanLiteral;
        bool value = false;
    };

    class NullLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::NullLiteral;
    };

    class TemplateLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::TemplateLiteral;
        // Null where a part had an invalid escape (tagged templates only).
        core::Array<StringRef> cooked;
        // Filled only for tagged templates.
        core::Array<StringRef> raw;
        core::Array<Expression*> expressions;
    };

    class TaggedTemplateExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::TaggedTemplateExpression;
        Expression* tag = nullptr;
        TemplateLiteral* quasi = nullptr;
        int32_t siteIndex = 0;
    };

    class RegExpLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::RegExpLiteral;
        // New strings, not atoms.
        StringRef pattern;
        StringRef flags;
        // Compiled when parsed; every evaluation's RegExp object shares it.
        RegExpProgramRef program;
    };

    class Identifier : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::Identifier;
        StringRef name;
        HopSlot hopSlot;
    };

    class ThisExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ThisExpression;
    };

    class ArrayLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ArrayLiteral;
        // Null for a hole.
        core::Array<Expression*> elements;
        bool commaAfterSpread = false;
    };

    class ObjectLiteral : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ObjectLiteral;
        core::Array<ObjectProperty> properties;
        bool commaAfterSpread = false;
    };

    class FunctionExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::FunctionExpression;
        FunctionNode* function = nullptr;
    };

    class UnaryExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::UnaryExpression;
        UnaryOperator op = UnaryOperator::Minus;
        Expression* argument = nullptr;
    };

    class UpdateExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::UpdateExpression;
        bool increment = true;
        bool prefix = true;
        Expression* argument = nullptr;
    };

    class BinaryExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::BinaryExpression;
        BinaryOperator op = BinaryOperator::Add;
        // A PrivateName for `#x in obj`.
        Expression* left = nullptr;
        Expression* right = nullptr;
    };

    class LogicalExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::LogicalExpression;
        LogicalOperator op = LogicalOperator::And;
        Expression* left = nullptr;
        Expression* right = nullptr;
    };

    class AssignmentExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::AssignmentExpression;
        AssignmentKind kind = AssignmentKind::Plain;
        BinaryOperator binaryOp = BinaryOperator::Add;
        LogicalOperator logicalOp = LogicalOperator::And;
        Expression* target = nullptr;
        Expression* value = nullptr;
    };

    class ConditionalExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ConditionalExpression;
        Expression* test = nullptr;
        Expression* consequent = nullptr;
        Expression* alternate = nullptr;
    };

    class CallExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::CallExpression;
        Expression* callee = nullptr;
        core::Array<Expression*> arguments;
        bool optional = false;
        bool maybeDirectEval = false;
    };

    class NewExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::NewExpression;
        Expression* callee = nullptr;
        // Empty both for `new F` and `new F()`.
        core::Array<Expression*> arguments;
    };

    class MemberExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::MemberExpression;
        Expression* object = nullptr;
        // `.name` and `.#name`; null for `[property]`.
        StringRef name;
        Expression* property = nullptr;
        bool optional = false;
        bool isPrivate = false;
    };

    class SequenceExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::SequenceExpression;
        core::Array<Expression*> expressions;
    };

    class OptionalChain : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::OptionalChain;
        Expression* expression = nullptr;
    };

    class SpreadElement : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::SpreadElement;
        Expression* argument = nullptr;
    };

    class ArrayPattern : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ArrayPattern;
        core::Array<PatternElement> elements;
        Expression* rest = nullptr;
    };

    class ObjectPattern : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ObjectPattern;
        core::Array<PatternElement> properties;
        Expression* rest = nullptr;
    };

    class SuperExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::SuperExpression;
    };

    class NewTargetExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::NewTargetExpression;
    };

    class PrivateName : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::PrivateName;
        // Includes the `#`.
        StringRef name;
    };

    class ClassExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ClassExpression;
        ClassNode* classNode = nullptr;
    };

    class YieldExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::YieldExpression;
        Expression* argument = nullptr;
        bool delegate = false;
    };

    class AwaitExpression : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::AwaitExpression;
        Expression* argument = nullptr;
    };

    class ImportCall : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ImportCall;
        Expression* specifier = nullptr;
        Expression* options = nullptr;
    };

    class ImportMeta : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ImportMeta;
    };

    class ArrowParameters : public Expression
    {
    public:
        static constexpr NodeType Type = NodeType::ArrowParameters;
        core::Array<Expression*> parameters;
        StringRef restName;
        Expression* restPattern = nullptr;
        core::Array<StringRef> restBoundNames;
    };

    // ---- Statements.

    class VariableDeclaration : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::VariableDeclaration;
        DeclarationKind kind = DeclarationKind::Var;
        core::Array<VariableDeclarator> declarators;
    };

    class FunctionDeclaration : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::FunctionDeclaration;
        FunctionNode* function = nullptr;
        bool annexBHoisted = false;
    };

    class ExpressionStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ExpressionStatement;
        Expression* expression = nullptr;
    };

    class BlockStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::BlockStatement;
        core::Array<Statement*> body;
        ScopeDeclarations scope;
    };

    class EmptyStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::EmptyStatement;
    };

    class IfStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::IfStatement;
        Expression* test = nullptr;
        Statement* consequent = nullptr;
        Statement* alternate = nullptr;
    };

    class ForStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ForStatement;
        // A VariableDeclaration, an ExpressionStatement or null.
        Statement* init = nullptr;
        Expression* test = nullptr;
        Expression* update = nullptr;
        Statement* body = nullptr;
        ScopeDeclarations scope;
    };

    class ForInStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ForInStatement;
        bool isDeclaration = false;
        DeclarationKind declarationKind = DeclarationKind::Var;
        StringRef name;
        Expression* target = nullptr;
        HopSlot hopSlot;
        Expression* right = nullptr;
        Statement* body = nullptr;
        bool isAwait = false;
    };

    class ForOfStatement : public ForInStatement
    {
    public:
        static constexpr NodeType Type = NodeType::ForOfStatement;
    };

    class WhileStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::WhileStatement;
        Expression* test = nullptr;
        Statement* body = nullptr;
    };

    class DoWhileStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::DoWhileStatement;
        Statement* body = nullptr;
        Expression* test = nullptr;
    };

    class ReturnStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ReturnStatement;
        Expression* argument = nullptr;
    };

    class BreakStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::BreakStatement;
        StringRef label;
    };

    class ContinueStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ContinueStatement;
        StringRef label;
    };

    class ThrowStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ThrowStatement;
        Expression* argument = nullptr;
    };

    class TryStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::TryStatement;
        BlockStatement* block = nullptr;
        BlockStatement* handler = nullptr;
        StringRef paramName;
        Expression* paramPattern = nullptr;
        BlockStatement* finalizer = nullptr;
    };

    class SwitchStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::SwitchStatement;
        Expression* discriminant = nullptr;
        core::Array<SwitchCase> cases;
        ScopeDeclarations scope;
    };

    class LabeledStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::LabeledStatement;
        StringRef label;
        Statement* body = nullptr;
    };

    class DebuggerStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::DebuggerStatement;
    };

    class WithStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::WithStatement;
        Expression* object = nullptr;
        Statement* body = nullptr;
    };

    class ClassDeclaration : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ClassDeclaration;
        ClassNode* classNode = nullptr;
    };

    class ExportDefaultStatement : public Statement
    {
    public:
        static constexpr NodeType Type = NodeType::ExportDefaultStatement;
        Expression* expression = nullptr;
        // "*default*".
        StringRef bindingName;
    };

    // ---- Records that are neither statements nor expressions.

    class FunctionNode : public Node
    {
    public:
        static constexpr NodeType Type = NodeType::FunctionNode;
        StringRef name;
        core::Array<Parameter> parameters;
        StringRef restName;
        Expression* restPattern = nullptr;
        core::Array<StringRef> boundNames;
        bool hasSimpleParameters = true;
        // A concise arrow body or a field initialiser is one ReturnStatement.
        core::Array<Statement*> body;
        ScopeDeclarations scope;
        bool isArrow = false;
        bool strict = false;
        bool isGenerator = false;
        bool isAsync = false;
        bool isMethod = false;
        bool hasOwnNameBinding = false;
        bool usesArguments = false;
        bool hasDirectEval = false;
        bool isClassInitializer = false;
        // Parameters before the first one with a default value.
        uint32_t length = 0;
        uint32_t sourceStart = 0;
        uint32_t sourceEnd = 0;
        bool isClassConstructor = false;
        bool isDerivedConstructor = false;
        bool isDefaultConstructor = false;
        bool namesValueFromKey = false;
        uint32_t instanceSizeHint = 0;
        // Owned by the function's scope-analysis record.
        FunctionCode* code = nullptr;
        bool compileAttempted = false;
    };

    class ClassNode : public Node
    {
    public:
        static constexpr NodeType Type = NodeType::ClassNode;
        StringRef name;
        Expression* heritage = nullptr;
        // Synthesised when the body has none.
        FunctionNode* constructor = nullptr;
        core::Array<ClassElement> elements;
        core::Array<StringRef> privateNames;
    };

    class Program : public Node
    {
    public:
        static constexpr NodeType Type = NodeType::Program;
        core::Array<Statement*> body;
        ScopeDeclarations scope;
        bool strict = false;
        bool isModule = false;
        bool hasTopLevelAwait = false;
        core::Array<ModuleRequest> requests;
        core::Array<ImportEntry> imports;
        core::Array<ExportEntry> localExports;
        core::Array<ExportEntry> indirectExports;
        core::Array<ExportEntry> starExports;
        FunctionCode* code = nullptr;
        bool compileAttempted = false;
    };
}
