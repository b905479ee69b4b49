#pragma once

// javascript::ResolveScopes: scope analysis of one parsed script, run once
// before its first compilation to bytecode. It turns the declarations the
// parser recorded into scopes with binding entries, resolves every name
// reference to the innermost binding of that name and decides for each
// binding whether it lives in a register or in an environment slot
// (`captured`), and whether reads of it need a dead-zone check; per function
// it decides whether the function can be compiled to bytecode at all.
// - Names of the top level have no entries: they are found at run time
//   through the global environment, as are names that reach a scope of a
//   function that is not compilable.
// - The walk follows long left-nested chains (operators, member accesses,
//   calls) iteratively, so their length costs no stack.
// Failures: core::OutOfMemory out of ResolveScopes (the caller discards the
// partial result); core::ElementAlreadyExists if a node were met twice, which
// a parsed tree rules out.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Pointer.h"
#include "javascript/compiler/SyntaxTree.h"

#include <cstdint>

namespace javascript
{
    class FunctionCode;
    struct FunctionRecord;

    enum class ScopeKind : uint32_t
    {
        Function = 0,
        FunctionBody = 1,
        Block = 2,
        Catch = 3,
        ForHead = 4,
        ForIteration = 5,
        Class = 6,
        ClassPrivateNames = 7,
        Program = 8,
    };

    enum class BindingKind : uint8_t
    {
        Var = 0,
        Function = 1,
        Parameter = 2,
        Let = 3,
        Const = 4,
        CatchParameter = 5,
        OwnFunctionName = 6,
        Arguments = 7,
        ClassInnerName = 8,
        PrivateName = 9,
    };

    constexpr uint32_t DeclarationNotReached = 0xFFFFFFFFu;

    struct ScopeBinding
    {
        StringRef name;
        BindingKind kind = BindingKind::Var;
        // Holds the empty value until its declaration runs.
        bool startsUninitialized = false;
        bool isImmutable = false;
        // Assignments are ignored in sloppy code and throw in strict code.
        bool sloppyWritesIgnored = false;
        bool isLetOrConst = false;
        // Lives in an environment slot instead of a register.
        bool captured = false;
        int32_t slot = -1;
        // Some reference may run before the declaration.
        bool needsTdzCheck = false;
        // References recorded before the declaration was reached.
        uint32_t declarationIndex = DeclarationNotReached;
        // The register the generator gives a binding that is not captured
        // (`register` is a keyword).
        int32_t registerIndex = -1;
    };

    class Scope
    {
    public:
        Scope(ScopeKind kind, Scope* parent, FunctionRecord* function) noexcept
            : kind(kind), parent(parent), function(function)
        {
        }

        // The entry of the name (an atom), or null.
        ScopeBinding* Find(const PrimitiveString* name) noexcept;
        // Appends a new entry for the name and keeps the index.
        ScopeBinding& Add(const StringRef& name);

        ScopeKind kind;
        Scope* parent;
        FunctionRecord* function;
        core::Array<ScopeBinding> bindings;
        // Built at the 17th entry; lookups scan `bindings` before that.
        core::Ptr<core::HashMap<const PrimitiveString*, uint32_t>> index;
        bool needsEnvironment = false;
        uint32_t slotCount = 0;
        bool isSwitchScope = false;
    };

    struct FunctionRecord
    {
        FunctionRecord() noexcept;
        ~FunctionRecord();
        FunctionRecord(const FunctionRecord&) = delete;
        FunctionRecord& operator=(const FunctionRecord&) = delete;

        // A FunctionNode or the Program.
        Node* node = nullptr;
        FunctionRecord* parent = nullptr;
        Scope* parameterScope = nullptr;
        // The parameter scope when the parameters are simple.
        Scope* bodyScope = nullptr;
        bool compilable = true;
        bool needsFunctionEnvironment = false;
        // `super`, `new.target` or a direct eval in the function or an arrow
        // inside it.
        bool usesThisEnvironment = false;
        // Nested in the body of a `with` statement.
        bool insideWith = false;
        uint32_t thisCount = 0;
        // The compiled code, owned here; the node's `code` points to it.
        core::Ptr<FunctionCode> code;

        // Takes ownership of compiled code and points the node at it,
        // replacing any code stored before.
        void SetCode(core::Ptr<FunctionCode> newCode) noexcept;
    };

    class ScopeAnalysis
    {
    public:
        ScopeAnalysis();
        ~ScopeAnalysis();
        ScopeAnalysis(const ScopeAnalysis&) = delete;
        ScopeAnalysis& operator=(const ScopeAnalysis&) = delete;

        // The record of a FunctionNode or Program, or null.
        FunctionRecord* FunctionRecordOf(const Node* node) const noexcept;
        // The scope a node opens (blocks, loops, switch, the catch clause of
        // a try, classes), or null.
        Scope* NodeScope(const Node* node) const noexcept;
        // The head scope of a `for-in`/`for-of` with `let` or `const`, or the
        // private-name scope of a class; null otherwise.
        Scope* HeadScope(const Node* node) const noexcept;

        core::Array<core::Ptr<Scope>> scopes;
        // In creation order, the program's first.
        core::Array<core::Ptr<FunctionRecord>> functions;
        core::HashMap<const Node*, FunctionRecord*> functionRecords;
        core::HashMap<const Node*, Scope*> nodeScopes;
        core::HashMap<const Node*, Scope*> headScopes;
        bool isBuiltinsScript = false;
    };

    // Whether the generator hands the expression to the tree evaluator
    // (tagged templates, `import()`, `import.meta`, `yield*`, `super` member
    // accesses and calls, optional chains holding a private member, call
    // targets); references
    // inside such an expression capture their bindings.
    bool IsLeftToTreeWalk(const Expression* expression) noexcept;

    // Analyses the program. `argumentsAtom` is the runtime's `arguments` atom;
    // `programCompilable` becomes the program record's `compilable`.
    core::Ptr<ScopeAnalysis> ResolveScopes(Program* program, bool programCompilable,
                                           const PrimitiveString* argumentsAtom);
}
