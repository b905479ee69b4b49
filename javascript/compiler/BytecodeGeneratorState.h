/*
 * Carries the working state for turning one FunctionRecord into one FunctionCode: Compile drives
 * the steps and hands the result back as an owning pointer. Values live in numbered registers
 * handed out like a stack, with m_nextRegister as the mark, and the expression steps take the
 * register their result goes to as `r`. Names are looked up from m_scope into a ResolvedName,
 * which the load, assign and initialise steps then take. Jumps aim at a Label that may be bound
 * later, while m_contexts stacks the constructs around the current statement for break and
 * continue to search.
 */
#pragma once

// The bytecode generator's state and steps, shared by its three source
// files: the core (registers, labels, scopes, names, passes, function
// prologues and patterns), expressions and statements. Private to the
// compiler; the entry is in BytecodeGenerator.h.

#include "core/Array.h"
#include "core/HashMap.h"
#include "javascript/compiler/Bytecode.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/ScopeAnalysis.h"

#include <cstdint>
#include <initializer_list>

namespace javascript
{
    // A jump target that can be used before its place is known. A loop's back jump finds its label
    // bound already, while a jump past an `if` body is emitted first and needs its operand filled
    // in later, so the pending uses are kept with the label.
    struct Label
    {
        // -1 marks a label that is not bound yet; 0 could not, since it is the index of the first
        // word.
        int32_t position = -1;
        core::Array<uint32_t> operandFixups;
        core::Array<uint32_t> jumpOutFixups;
    };

    // Loop, Switch and Labelled are places a jump can end. Finally and OpenIterator are there
    // because leaving them has work to do: JavaScript runs the finally block and closes the
    // iterator when a break or continue crosses them.
    enum class JumpContextKind : uint8_t
    {
        Loop = 0,
        Switch = 1,
        Labelled = 2,
        Finally = 3,
        OpenIterator = 4,
    };

    struct JumpContext
    {
        JumpContextKind kind = JumpContextKind::Loop;
        // A set, since one statement can carry several labels: in `a: b: for (;;)` both `continue
        // a` and `continue b` mean this loop.
        core::Array<const PrimitiveString*> labels;
        // Neither label is owned here, so both must outlive the entry, up to its PopContext.
        Label* breakLabel = nullptr;
        Label* continueLabel = nullptr;
        // Break and continue have a depth each, because the two targets of one loop can lie in
        // different scopes.
        uint32_t depthAtBreak = 0;
        uint32_t depthAtContinue = 0;
        bool alwaysJumpOut = false;
    };

    enum class NamePlace : uint8_t
    {
        Register,
        Scoped,
        Dynamic,
    };

    struct ResolvedName
    {
        // Dynamic is the default, with no binding and no slot, so a name that is not placed at
        // compile time is left to a lookup by name at run time. That is why the load and store
        // steps take the name beside this result.
        NamePlace place = NamePlace::Dynamic;
        ScopeBinding* binding = nullptr;
        uint32_t depth = 0;
        int32_t slot = -1;
    };

    class BytecodeGenerator
    {
    public:
        BytecodeGenerator(ScopeAnalysis& analysis, FunctionRecord& record);
        core::Ptr<FunctionCode> Compile();

        // ---- Core.
        uint32_t Emit(Opcode opcode, std::initializer_list<int32_t> operands);
        // Also the index the next emitted word will get. Needs m_code to be set.
        uint32_t WordCount() const noexcept { return static_cast<uint32_t>(m_code->words.Count()); }
        void EmitJump(Label& label);
        void EmitConditionalJump(Opcode opcode, uint32_t reg, Label& label);
        void EmitCompareJump(Opcode opcode, int32_t first, int32_t second, Label& label);
        void EmitJumpOut(Label& label, uint32_t depth);
        void Bind(Label& label);
        void SetPosition(const Node* node);
        uint32_t Allocate(uint32_t count = 1);
        uint32_t NextRegister() const noexcept { return m_nextRegister; }
        // Frees in bulk: save NextRegister(), allocate temporaries, then pass the saved number
        // back. With 5 saved and 5, 6 and 7 in use, this makes 5 the next free register again.
        // Values still needed must lie below `next`. m_highWater is left alone, so the peak is not
        // lost.
        void RestoreRegisters(uint32_t next) noexcept { m_nextRegister = next; }
        int32_t AddScopeLayout(const Scope* scope);
        void EnterScope(Scope* scope);
        void LeaveScope(Scope* scope);
        // The answer belongs to the current m_scope: after EnterScope or LeaveScope the same name
        // may mean another binding.
        ResolvedName Resolve(const PrimitiveString* name) const noexcept { return ResolveFrom(m_scope, name); }
        ResolvedName ResolveFrom(const Scope* scope, const PrimitiveString* name) const noexcept;
        // True when a read needs no check for an uninitialised binding. False only means not
        // proven: in `x; let x = 1; x` the first read comes before x can be marked. The binding is
        // dereferenced, so the null one of an unplaced name must not be passed.
        bool IsKnownInitialised(const ScopeBinding* binding) const noexcept
        {
            return !binding->startsUninitialized || m_initialised.Contains(binding);
        }
        void MarkInitialised(ScopeBinding* binding, bool always);
        void LoadName(const StringRef& name, const ResolvedName& resolved, uint32_t r);
        void AssignName(const StringRef& name, const ResolvedName& resolved, uint32_t r, int32_t reference);
        void InitialiseName(const StringRef& name, const ResolvedName& resolved, uint32_t r);
        // `f(); function f() {}` is valid JavaScript, so the closures have to be made before the
        // scope's statements run.
        void HoistFunctions(const ScopeDeclarations& declarations);
        void DecideThisRegister();
        // The compile steps recurse along the tree, so native stack use grows with the nesting of
        // the source.
        void CheckStack() const;

        // ---- Functions and patterns.
        void CompileFunctionBody(FunctionNode* function);
        void CompileParameterList(FunctionNode* function);
        // With `initialise` the targets are bindings being declared, as in `let {a} = o`; without
        // it they are assigned to, as in `[o.x] = v`, and can be member expressions.
        void CompileDestructuring(Expression* target, uint32_t source, bool initialise);
        void CompileArrayPattern(ArrayPattern* pattern, uint32_t source, bool initialise);
        void CompileObjectPattern(ObjectPattern* pattern, uint32_t source, bool initialise);
        // The reference registers of a target: a resolved name, or object and key.
        struct TargetReference
        {
            // -1 is no register number and marks a part the target does not have. For `o[k]` both
            // parts are needed.
            int32_t first = -1;
            int32_t second = -1;
        };
        // Separate from StoreToTarget because of JavaScript's order: in `[f().x] = v`, f() runs
        // before the element is fetched. The registers must stay reserved until the store.
        TargetReference EvaluateTargetReference(Expression* target, bool initialise);
        void StoreToTarget(Expression* target, const TargetReference& reference, uint32_t value, bool initialise);

        // ---- Expressions.
        void CompileExpression(Expression* expression, uint32_t r);
        int32_t RegisterOf(const Expression* expression) const noexcept;
        uint32_t ValueInRegister(Expression* expression);
        // Guards an operand that still sits in a variable's own register against the expressions
        // evaluated after it. In `a + (a = 2)` with a at 1 the sum must be 3; reading a's register
        // only at the addition would give 4.
        uint32_t Protect(uint32_t reg, uint32_t firstTemporary, std::initializer_list<const Expression*> later);
        void CompileForEffect(Expression* expression);
        void CompileCondition(Expression* expression, bool sense, Label& label);
        bool CanTargetDirectly(const Expression* expression) const noexcept;
        bool MayWriteRegister(const Expression* expression, int32_t reg) const noexcept;
        bool TargetWritesRegister(const Expression* target, int32_t reg) const noexcept;
        void CompileTemplate(TemplateLiteral* literal, uint32_t r);
        void CompileObjectLiteral(ObjectLiteral* literal, uint32_t r);
        void CompileUnary(UnaryExpression* unary, uint32_t r);
        void CompileDelete(UnaryExpression* unary, uint32_t r);
        void CompileBinary(BinaryExpression* binary, uint32_t r);
        void EmitBinaryWithLeft(BinaryExpression* binary, uint32_t r, uint32_t left);
        void CompileUpdate(UpdateExpression* update, int32_t r);
        void CompileAssignment(AssignmentExpression* assignment, int32_t r);
        // `shortCircuit` is where `?.` goes when its object is null or undefined. It is handed
        // along the chain, so that `a?.b.c` skips `.c` as well.
        void CompilePropertyRead(MemberExpression* member, uint32_t r, Label* shortCircuit, int32_t objectRegister);
        void EmitPropertyReadWithObject(MemberExpression* member, uint32_t r, uint32_t object, Label* shortCircuit);
        // A new register holding the symbol a private name stands for here.
        uint32_t PrivateKeyInRegister(const StringRef& name, int32_t into = -1);
        uint32_t CompileChainObject(Expression* object, Label* shortCircuit,
                                    std::initializer_list<const Expression*> later);
        void CompileChainElement(Expression* expression, uint32_t r, Label* shortCircuit);
        void CompileCall(CallExpression* call, uint32_t r, Label* shortCircuit);
        void CompileChain(Expression* top, uint32_t r, Label* shortCircuit);
        Expression* ChainLinkInward(Expression* link) const noexcept;
        void CompileCallLink(CallExpression* call, uint32_t r, Label* shortCircuit);
        bool IsIntrinsicCall(CallExpression* call) const;
        void EmitMethodCallWithObject(CallExpression* call, uint32_t r, uint32_t t, uint32_t first, bool intrinsic,
                                      Label* shortCircuit);
        void EmitCallTail(CallExpression* call, uint32_t r, uint32_t f, int32_t thisRegister, bool intrinsic,
                          uint32_t first, Label* shortCircuit);
        bool CompileBuiltinsCall(CallExpression* call, uint32_t r);
        // Returns the first register or the array register; sets spread.
        uint32_t CompileArguments(const core::Array<Expression*>& arguments, bool& spread);
        uint32_t ArgumentInRegister(const core::Array<Expression*>& arguments, uint64_t index, uint32_t firstTemporary);
        void EmitCallWithRegisters(Opcode opcode, uint32_t r, uint32_t f, int32_t t, const uint32_t* registers,
                                   uint32_t count);

        // ---- Statements.
        void CompileStatement(Statement* statement, const core::Array<const PrimitiveString*>* labels);
        void CompileStatements(const core::Array<Statement*>& statements);
        void CompileBlock(BlockStatement* block);
        void CompileVariableDeclaration(VariableDeclaration* declaration);
        // In sloppy code a function declared in a block is also copied to a variable of the
        // enclosing function, and that happens when the declaration is reached, not on entry to
        // the block. Hence a step apart from HoistFunctions.
        void CompileAnnexBFunction(FunctionDeclaration* declaration);
        void CompileFor(ForStatement* statement, const core::Array<const PrimitiveString*>* labels);
        void CompileForIn(ForInStatement* statement, const core::Array<const PrimitiveString*>* labels);
        void CompileForOf(ForOfStatement* statement, const core::Array<const PrimitiveString*>* labels);
        void BindForTarget(ForInStatement* statement, uint32_t value);
        void CompileBreakOrContinue(const PrimitiveString* label, bool isBreak);
        void CompileTry(TryStatement* statement);
        // In code with a completion register: undefined into it, as an if,
        // loop, switch, try or catch starts with that value.
        void ResetCompletion();
        void CompileSwitch(SwitchStatement* statement, const core::Array<const PrimitiveString*>* labels);
        // Use the returned reference before compiling anything nested: m_contexts is a growable
        // array, and a further push can move its entries.
        JumpContext& PushContext(JumpContextKind kind, const core::Array<const PrimitiveString*>* labels,
                                 Label* breakLabel, Label* continueLabel);
        // Must pair with a PushContext; on an empty stack the subtraction would wrap.
        void PopContext() { m_contexts.Resize(m_contexts.Count() - 1); }

        // ---- Passes.
        void ThreadJumps();
        void MarkChainedReads();
        void MarkIntrinsicForms();

        // Held by reference, like the record, so both must outlive the generator.
        ScopeAnalysis& m_analysis;
        FunctionRecord& m_record;
        FunctionNode* m_function = nullptr;
        // Owns the code while it is being built, so a failure that unwinds the generator frees the
        // partial code.
        core::Ptr<FunctionCode> m_code;
        Scope* m_scope = nullptr;
        uint32_t m_scopeDepth = 0;
        uint32_t m_nextRegister = 0;
        uint32_t m_highWater = 0;
        int32_t m_derivedThisRegister = -1;
        bool m_thisLoaded = false;
        core::Array<JumpContext> m_contexts;
        // Keyed by binding, not by name, so a shadowing variable of the same name is tracked on
        // its own.
        core::HashSet<const ScopeBinding*> m_initialised;
        core::HashSet<const Scope*> m_noElisionScopes;
        uint32_t m_propertyCacheCount = 0;
        const Node* m_lastPositioned = nullptr;
        bool m_strict = false;
        bool m_asyncGenerator = false;
        bool m_generator = false;
        uintptr_t m_stackBase = 0;
    };
}
