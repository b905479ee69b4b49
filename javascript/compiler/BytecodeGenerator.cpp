/*
 * Turns one scope-analysed function or program into a FunctionCode: a flat array of instruction
 * words plus side tables for names, nodes, scope layouts and jump-outs. EnsureFunctionCode
 * compiles a node on first demand and keeps the result; Compile emits the body, then runs three
 * passes over the finished words and works out which frame parts the code needs. While emitting, a
 * jump to an unbound label gets a placeholder that Bind patches later. Names go to a register, a
 * scope slot or a run-time lookup, and loading, assigning and initialising each switch on that
 * choice. The passes rewrite words in place and keep each instruction's length, so targets and
 * recorded word indexes stay valid.
 */
#include "javascript/compiler/BytecodeGenerator.h"

#include "core/Exception.h"
#include "javascript/compiler/BytecodeGeneratorState.h"
#include "javascript/compiler/CompiledScript.h"

namespace javascript
{
    namespace
    {
        // How far below the compile entry's frame the generator's recursion
        // may reach: deep expressions fail cleanly instead of overflowing.
        // The interpreter compiles with the parse's room to spare, so that
        // whatever nesting parses compiles (the tree walker then is not left
        // with it).
        constexpr uintptr_t GeneratorStackBudget = 1024 * 1024;
        // Bounds how many JUMPs ThreadJumps follows for one target. Without a bound, a JUMP that
        // leads back to itself, as an empty endless loop can give, would keep the pass from
        // ending.
        constexpr uint32_t JumpThreadingSteps = 8;

        // Relies on the enum order: JUMP to JUMP_IF_STRICT_NOT_EQUAL_INTEGER is one unbroken run,
        // while the two IN tests stand apart near the end. The iterator steps and FOR_IN_NEXT also
        // hold a target but are left out, as is JUMP_OUT, whose operand is a table entry and not a
        // word index.
        bool IsJumpOpcode(uint32_t opcode) noexcept
        {
            return (opcode >= static_cast<uint32_t>(Opcode::JUMP) &&
                    opcode <= static_cast<uint32_t>(Opcode::JUMP_IF_STRICT_NOT_EQUAL_INTEGER)) ||
                   opcode == static_cast<uint32_t>(Opcode::JUMP_IF_IN) ||
                   opcode == static_cast<uint32_t>(Opcode::JUMP_IF_NOT_IN);
        }

        // The operand position of a jump's target.
        uint32_t JumpTargetOperand(uint32_t opcode) noexcept
        {
            // Valid only for opcodes that IsJumpOpcode accepts. The result counts from the opcode
            // word, so 1 is the first operand.
            if (opcode == static_cast<uint32_t>(Opcode::JUMP))
                return 1;
            // The one-register tests sit directly after JUMP in the enum, so a single comparison
            // picks them out.
            if (opcode <= static_cast<uint32_t>(Opcode::JUMP_IF_NOT_UNDEFINED))
                return 2;
            // The rest compare two operands, register with register or with an immediate, and the
            // target follows both.
            return 3;
        }

        // Gives a rough measure of stack depth; Compile takes it once as the base and CheckStack
        // compares against that.
        uintptr_t GeneratorFrameAddress() noexcept
        {
            return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        }
    }

    BytecodeGenerator::BytecodeGenerator(ScopeAnalysis& analysis, FunctionRecord& record)
        : m_analysis(analysis), m_record(record)
    {
    }

    // Returns the index of the opcode word, from which callers work out the operand to patch. The
    // operand count is not checked against the opcode table, so a wrong count would put every
    // later walk by InstructionLength out of step. Negative operands keep their bits: -1 becomes a
    // word with all bits set, which an optional register operand reads as no register.
    uint32_t BytecodeGenerator::Emit(Opcode opcode, std::initializer_list<int32_t> operands)
    {
        const uint32_t at = WordCount();
        m_code->words.PushBack(static_cast<uint32_t>(opcode));
        for (int32_t operand : operands)
            m_code->words.PushBack(static_cast<uint32_t>(operand));
        return at;
    }

    // A negative label.position means the label is not bound yet. The negative value is then
    // written as a placeholder and the index of its word noted for Bind; a backward jump gets its
    // final target at once.
    void BytecodeGenerator::EmitJump(Label& label)
    {
        const uint32_t at = Emit(Opcode::JUMP, {label.position});
        if (label.position < 0)
            label.operandFixups.PushBack(at + 1);
    }

    // The target is the second operand here, so with the opcode at word 10 the word to patch is
    // 12.
    void BytecodeGenerator::EmitConditionalJump(Opcode opcode, uint32_t reg, Label& label)
    {
        const uint32_t at = Emit(opcode, {static_cast<int32_t>(reg), label.position});
        if (label.position < 0)
            label.operandFixups.PushBack(at + 2);
    }

    // The second value is a register or, for the _INTEGER opcodes, the immediate itself; both
    // arrive as plain int32_t, so the opcode must match what the caller passes.
    void BytecodeGenerator::EmitCompareJump(Opcode opcode, int32_t first, int32_t second, Label& label)
    {
        const uint32_t at = Emit(opcode, {first, second, label.position});
        if (label.position < 0)
            label.operandFixups.PushBack(at + 3);
    }

    // The instruction holds only an index into jumpOuts, where target and depth are kept. An
    // unbound label therefore notes the entry in jumpOutFixups, apart from operandFixups, because
    // Bind has to patch the table and not a code word.
    void BytecodeGenerator::EmitJumpOut(Label& label, uint32_t depth)
    {
        const uint32_t entry = static_cast<uint32_t>(m_code->jumpOuts.Count());
        m_code->jumpOuts.PushBack(JumpOutTarget{label.position, static_cast<int32_t>(depth)});
        if (label.position < 0)
            label.jumpOutFixups.PushBack(entry);
        Emit(Opcode::JUMP_OUT, {static_cast<int32_t>(entry)});
    }

    // Places the label at the next word to be emitted and fills in all jumps that were waiting for
    // it. Later jumps to the label see a position of 0 or more and need no fixup.
    void BytecodeGenerator::Bind(Label& label)
    {
        label.position = static_cast<int32_t>(WordCount());
        for (uint32_t operand : label.operandFixups)
            m_code->words[operand] = static_cast<uint32_t>(label.position);
        for (uint32_t entry : label.jumpOutFixups)
            m_code->jumpOuts[entry].target = label.position;
        label.operandFixups.Clear();
        label.jumpOutFixups.Clear();
        // Makes the next SetPosition write an entry even for the node positioned last, so code
        // after a label does not lean on the entry made before it.
        m_lastPositioned = nullptr;
    }

    // Maps code from the current word onwards to a node, up to the next entry. Entries stay in
    // rising word order with at most one per word: if node A and then node B are positioned at
    // word 10 with nothing emitted between, the one entry for 10 ends up naming B.
    void BytecodeGenerator::SetPosition(const Node* node)
    {
        if (node == m_lastPositioned)
            return;
        m_lastPositioned = node;
        const uint32_t at = WordCount();
        if (!m_code->positions.IsEmpty() && m_code->positions[m_code->positions.Count() - 1].wordIndex == at)
            m_code->positions[m_code->positions.Count() - 1].node = node;
        else
            m_code->positions.PushBack(PositionEntry{at, node});
    }

    // Hands out consecutive registers in stack fashion. With m_nextRegister at 5, Allocate(3)
    // returns 5 and moves it to 8. m_highWater keeps the peak even after registers are given back,
    // and Compile turns it into the frame's register count.
    uint32_t BytecodeGenerator::Allocate(uint32_t count)
    {
        const uint32_t first = m_nextRegister;
        m_nextRegister += count;
        if (m_nextRegister > m_highWater)
            m_highWater = m_nextRegister;
        return first;
    }

    // The subtraction is unsigned and counts on a stack that grows downwards, where deeper frames
    // have lower addresses than m_stackBase. Compile must have set the base first.
    void BytecodeGenerator::CheckStack() const
    {
        if (m_stackBase - GeneratorFrameAddress() > GeneratorStackBudget)
            throw core::ResourceLimitExceeded();
    }

    // Describes the environment PUSH_SCOPE creates. Bindings that live in registers are skipped,
    // so for a and c captured and b not, the layout holds a at 0 and c at 1. The returned index is
    // the instruction's operand.
    int32_t BytecodeGenerator::AddScopeLayout(const Scope* scope)
    {
        ScopeLayout layout;
        for (const ScopeBinding& binding : scope->bindings)
        {
            if (!binding.captured)
                continue;
            Binding entry;
            entry.name = binding.name;
            // The empty value marks a binding that must not be read before its declaration has
            // run.
            entry.value = binding.startsUninitialized ? Value::Empty() : Value();
            entry.immutable = binding.isImmutable ? 1 : 0;
            entry.silentImmutable = binding.sloppyWritesIgnored ? 1 : 0;
            entry.lexical = binding.isLetOrConst ? 1 : 0;
            layout.bindings.PushBack(static_cast<Binding&&>(entry));
        }
        layout.isCatch = scope->kind == ScopeKind::Catch;
        m_code->scopeLayouts.PushBack(static_cast<ScopeLayout&&>(layout));
        return static_cast<int32_t>(m_code->scopeLayouts.Count() - 1);
    }

    // Captured bindings go into a run-time environment, since closures may outlive the frame; the
    // others get registers. The scope becomes current only after both are set up, and LeaveScope
    // must undo each call in nesting order.
    void BytecodeGenerator::EnterScope(Scope* scope)
    {
        if (scope->needsEnvironment)
        {
            Emit(Opcode::PUSH_SCOPE, {AddScopeLayout(scope)});
            ++m_scopeDepth;
        }
        for (ScopeBinding& binding : scope->bindings)
        {
            if (binding.captured)
                continue;
            binding.registerIndex = static_cast<int32_t>(Allocate());
            // Emitted on each entry, so a block that runs again in a loop does not see the value
            // left from the last round. Where no check will look at the register, the load is
            // saved.
            if (binding.startsUninitialized && binding.needsTdzCheck)
                Emit(Opcode::LOAD_EMPTY, {binding.registerIndex});
        }
        m_scope = scope;
    }

    // Mirrors EnterScope's environment and depth count. Registers are not given back here; that is
    // up to the caller.
    void BytecodeGenerator::LeaveScope(Scope* scope)
    {
        if (scope->needsEnvironment)
        {
            Emit(Opcode::POP_SCOPE, {});
            --m_scopeDepth;
        }
        m_scope = scope->parent;
    }

    // Searches outwards from the given scope, counting the environments passed on the way. If the
    // innermost scope has an environment, the next has none and the third holds the captured
    // binding in slot 2, the result is depth 1, slot 2. Falling out of the loop returns the
    // default result, which stands for a lookup at run time.
    ResolvedName BytecodeGenerator::ResolveFrom(const Scope* scope, const PrimitiveString* name) const noexcept
    {
        ResolvedName resolved;
        uint32_t depth = 0;
        for (; scope != nullptr; scope = scope->parent)
        {
            // Top-level names, and the environments of code the tree
            // evaluator runs, are found at run time.
            if (scope->kind == ScopeKind::Program || !scope->function->compilable)
                break;
            ScopeBinding* binding = const_cast<Scope*>(scope)->Find(name);
            if (binding != nullptr)
            {
                resolved.binding = binding;
                if (binding->captured)
                {
                    resolved.place = NamePlace::Scoped;
                    resolved.depth = depth;
                    resolved.slot = binding->slot;
                }
                else
                    resolved.place = NamePlace::Register;
                return resolved;
            }
            // Counted only after the search of this scope failed, so a binding in the innermost
            // environment has depth 0. Scopes without an environment add nothing, as PUSH_SCOPE is
            // not emitted for them.
            if (scope->needsEnvironment)
                ++depth;
        }
        return resolved;
    }

    // Takes a null binding so that callers can pass a lookup's result unchecked. Inside a scope
    // listed in m_noElisionScopes nothing is recorded unless the caller insists with always.
    void BytecodeGenerator::MarkInitialised(ScopeBinding* binding, bool always)
    {
        if (binding == nullptr)
            return;
        if (!always && m_noElisionScopes.Contains(m_scope))
            return;
        m_initialised.TryInsert(static_cast<const ScopeBinding*>(binding));
    }

    // Puts the value of a name into register r. For a register binding the initialisation check
    // comes before the move, so the empty marker is not copied into r.
    void BytecodeGenerator::LoadName(const StringRef& name, const ResolvedName& resolved, uint32_t r)
    {
        const int32_t nameIndex = static_cast<int32_t>(m_code->AddName(name.Get()));
        switch (resolved.place)
        {
        case NamePlace::Register:
            if (!IsKnownInitialised(resolved.binding))
                Emit(Opcode::CHECK_INITIALISED, {resolved.binding->registerIndex, nameIndex});
            // Loading a binding into its own register needs no code.
            if (resolved.binding->registerIndex != static_cast<int32_t>(r))
                Emit(Opcode::MOVE, {static_cast<int32_t>(r), resolved.binding->registerIndex});
            break;
        case NamePlace::Scoped:
            Emit(Opcode::GET_SCOPED,
                 {static_cast<int32_t>(r), static_cast<int32_t>(resolved.depth), resolved.slot, nameIndex});
            break;
        case NamePlace::Dynamic:
            Emit(Opcode::GET_NAME,
                 {static_cast<int32_t>(r), nameIndex, static_cast<int32_t>(m_code->AddNameCache())});
            break;
        }
    }

    // Stores r into an existing binding. The initialisation check comes first, so assigning to a
    // constant before its declaration reports the early access and not the constant assignment.
    void BytecodeGenerator::AssignName(const StringRef& name, const ResolvedName& resolved, uint32_t r,
                                       int32_t reference)
    {
        const int32_t nameIndex = static_cast<int32_t>(m_code->AddName(name.Get()));
        switch (resolved.place)
        {
        case NamePlace::Register:
        {
            const ScopeBinding* binding = resolved.binding;
            if (!IsKnownInitialised(binding))
                Emit(Opcode::CHECK_INITIALISED, {binding->registerIndex, nameIndex});
            // Must be tested before isImmutable: a binding with both flags would otherwise throw
            // in sloppy code too. Sloppy code emits no store at all, and the write is dropped.
            if (binding->sloppyWritesIgnored)
            {
                if (m_strict)
                    Emit(Opcode::THROW_CONSTANT_ASSIGNMENT, {nameIndex});
            }
            else if (binding->isImmutable)
                Emit(Opcode::THROW_CONSTANT_ASSIGNMENT, {nameIndex});
            else if (binding->registerIndex != static_cast<int32_t>(r))
                Emit(Opcode::MOVE, {binding->registerIndex, static_cast<int32_t>(r)});
            break;
        }
        // Immutability is not tested here; for captured bindings those flags travel in the layout
        // that AddScopeLayout builds.
        case NamePlace::Scoped:
            Emit(Opcode::SET_SCOPED,
                 {static_cast<int32_t>(resolved.depth), resolved.slot, static_cast<int32_t>(r), nameIndex});
            break;
        case NamePlace::Dynamic:
            // A reference of 0 or more is a register holding what the name was resolved to
            // earlier, so the store goes there; a negative one means the name is looked up by the
            // store itself.
            if (reference >= 0)
                Emit(Opcode::SET_RESOLVED, {nameIndex, static_cast<int32_t>(r), reference,
                                            static_cast<int32_t>(m_code->AddNameCache())});
            else
                Emit(Opcode::SET_NAME,
                     {nameIndex, static_cast<int32_t>(r), static_cast<int32_t>(m_code->AddNameCache())});
            break;
        }
    }

    // Gives a binding its first value, so unlike AssignName it checks neither initialisation nor
    // immutability; a const could not get its value otherwise. It does not call MarkInitialised,
    // which is left to the caller.
    void BytecodeGenerator::InitialiseName(const StringRef& name, const ResolvedName& resolved, uint32_t r)
    {
        switch (resolved.place)
        {
        case NamePlace::Register:
            if (resolved.binding->registerIndex != static_cast<int32_t>(r))
                Emit(Opcode::MOVE, {resolved.binding->registerIndex, static_cast<int32_t>(r)});
            break;
        case NamePlace::Scoped:
            Emit(Opcode::INITIALISE_SCOPED,
                 {static_cast<int32_t>(resolved.depth), resolved.slot, static_cast<int32_t>(r)});
            break;
        case NamePlace::Dynamic:
            Emit(Opcode::INITIALISE_NAME,
                 {static_cast<int32_t>(m_code->AddName(name.Get())), static_cast<int32_t>(r)});
            break;
        }
    }

    // Creates the closures of a scope's function declarations before its statements run, which is
    // what lets a call stand above the declaration. m_scope must already be the declaring scope,
    // with its registers or environment in place.
    void BytecodeGenerator::HoistFunctions(const ScopeDeclarations& declarations)
    {
        for (FunctionDeclaration* declaration : declarations.functions)
        {
            FunctionNode* function = declaration->function;
            const int32_t node = static_cast<int32_t>(m_code->AddNode(function));
            ScopeBinding* binding = m_scope->Find(function->name.Get());
            if (binding == nullptr)
            {
                // A top-level function: the program's names live in the
                // global environment.
                const uint32_t t = Allocate();
                Emit(Opcode::MAKE_CLOSURE, {static_cast<int32_t>(t), node});
                Emit(Opcode::INITIALISE_NAME, {static_cast<int32_t>(m_code->AddName(function->name.Get())),
                                               static_cast<int32_t>(t)});
                // The temporary is free again once stored, so any number of such functions raises
                // the register peak by only one.
                RestoreRegisters(t);
            }
            else if (binding->captured)
            {
                const uint32_t t = Allocate();
                Emit(Opcode::MAKE_CLOSURE, {static_cast<int32_t>(t), node});
                // Depth 0 is right because the binding was found in m_scope itself, whose
                // environment is then the innermost one.
                Emit(Opcode::INITIALISE_SCOPED, {0, binding->slot, static_cast<int32_t>(t)});
                RestoreRegisters(t);
            }
            else
                Emit(Opcode::MAKE_CLOSURE, {binding->registerIndex, node});
        }
    }

    // Decides whether `this` can sit in a fixed register for the whole code. That works when its
    // value is settled on entry; in a derived constructor it is not there until super() has
    // returned.
    void BytecodeGenerator::DecideThisRegister()
    {
        if (m_record.thisCount == 0)
            return;
        // Arrow functions have no `this` of their own, so the question is settled by the nearest
        // enclosing function that is not an arrow, or by the outermost record.
        FunctionRecord* owner = &m_record;
        while (owner->parent != nullptr && owner->node->type == NodeType::FunctionNode &&
               static_cast<const FunctionNode*>(owner->node)->isArrow)
            owner = owner->parent;
        bool derived = false;
        if (owner->node->type == NodeType::FunctionNode)
        {
            const auto* function = static_cast<const FunctionNode*>(owner->node);
            derived = function->isClassConstructor && function->isDerivedConstructor;
        }
        else
            derived = !owner->compilable;
        if (derived)
        {
            // A register for `this` pays off only from the second use on, and only in the
            // constructor itself; an arrow inside it gets none.
            if (m_record.thisCount >= 2 && owner == &m_record)
                m_derivedThisRegister = static_cast<int32_t>(Allocate());
            return;
        }
        // No load is emitted: setting thisRegister makes Compile report needsThis, so the value is
        // expected there on entry.
        m_code->thisRegister = static_cast<int32_t>(Allocate());
        m_thisLoaded = true;
    }

    // Runs once per generator, because the finished code is moved out at the end. The order
    // matters: the body must be complete before the passes look ahead in it, and the register peak
    // is final only after the body.
    core::Ptr<FunctionCode> BytecodeGenerator::Compile()
    {
        m_stackBase = GeneratorFrameAddress();
        m_code.Reset(new FunctionCode());
        if (m_record.node->type == NodeType::Program)
        {
            auto* program = static_cast<Program*>(m_record.node);
            m_strict = program->strict;
            m_scope = m_record.parameterScope;
            // A program returns the value of its last statement that has one, so the register
            // starts as undefined and covers an empty program.
            const uint32_t completion = Allocate();
            m_code->completionRegister = static_cast<int32_t>(completion);
            Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(completion)});
            DecideThisRegister();
            CompileStatements(program->body);
            Emit(Opcode::RETURN, {static_cast<int32_t>(completion)});
        }
        else
            CompileFunctionBody(static_cast<FunctionNode*>(m_record.node));

        ThreadJumps();
        MarkChainedReads();
        MarkIntrinsicForms();

        m_code->registerCount = m_highWater;
        // Records are large and held in place for the code's life: a block
        // of exactly their number leaves none of it unused.
        m_code->propertyCaches.Reserve(m_propertyCacheCount);
        for (uint32_t i = 0; i < m_propertyCacheCount; ++i)
            m_code->AddPropertyCache();

        // Which frame parts the interpreter must provide.
        bool needsThis = m_code->thisRegister >= 0;
        // Found by walking the final words, so it reflects what was really emitted and not what
        // the source mentions.
        bool needsArguments = false;
        const core::Array<uint32_t>& words = m_code->words;
        for (uint64_t i = 0; i < words.Count();)
        {
            const auto opcode = static_cast<Opcode>(words[i]);
            switch (opcode)
            {
            case Opcode::LOAD_THIS:
            case Opcode::CLASS:
            case Opcode::EVALUATE:
                needsThis = true;
                break;
            case Opcode::MAKE_CLOSURE:
            {
                // An arrow closure takes `this` from the frame that creates it. The arrow's body
                // is not examined, so the frame provides `this` even if the arrow makes no use of
                // it.
                const Node* node = m_code->nodes[words[i + 2]];
                if (node->type == NodeType::FunctionNode && static_cast<const FunctionNode*>(node)->isArrow)
                    needsThis = true;
                break;
            }
            case Opcode::CREATE_ARGUMENTS:
            case Opcode::CREATE_REST:
                needsArguments = true;
                break;
            case Opcode::BUILTIN:
                if (words[i + 2] == static_cast<uint32_t>(BuiltinOperation::Argument) ||
                    words[i + 2] == static_cast<uint32_t>(BuiltinOperation::ArgumentCount))
                    needsArguments = true;
                break;
            default:
                break;
            }
            // InstructionLength gives 0 for an unknown opcode, which would stall the loop; it
            // relies on Emit having written only whole instructions.
            i += InstructionLength(words[i]);
        }
        m_code->needsThis = needsThis;
        m_code->needsArguments = needsArguments;
        return static_cast<core::Ptr<FunctionCode>&&>(m_code);
    }

    // ---- Passes over the finished code.

    void BytecodeGenerator::ThreadJumps()
    {
        core::Array<uint32_t>& words = m_code->words;
        const uint64_t count = words.Count();
        // A RETURN may overwrite a JUMP only if both take the same number of words; otherwise all
        // later word indexes would shift.
        static_assert(InstructionLength(static_cast<uint32_t>(Opcode::JUMP)) ==
                      InstructionLength(static_cast<uint32_t>(Opcode::RETURN)));
        bool returnsInPlace = false;
        if (m_record.node->type == NodeType::FunctionNode && m_code->handlers.IsEmpty())
        {
            const auto* function = static_cast<const FunctionNode*>(m_record.node);
            returnsInPlace = !function->isGenerator && !function->isAsync && !function->isDerivedConstructor;
        }
        for (uint64_t i = 0; i < count;)
        {
            const uint32_t opcode = words[i];
            if (IsJumpOpcode(opcode))
            {
                const uint64_t operand = i + JumpTargetOperand(opcode);
                uint32_t target = words[operand];
                for (uint32_t step = 0; step < JumpThreadingSteps; ++step)
                {
                    if (target >= count || words[target] != static_cast<uint32_t>(Opcode::JUMP) ||
                        uint64_t(target) + 1 >= count)
                        break;
                    target = words[target + 1];
                }
                words[operand] = target;
                // A jump that lands on a return of a register returns in its
                // place (one dispatch less on a branch of `c ? a : b` in a
                // return). Only where the return's position cannot show: no
                // handler whose range a moved return would leave. Async
                // functions, generators and derived constructors, whose
                // returns do more than leave the frame, keep their jumps.
                if (opcode == static_cast<uint32_t>(Opcode::JUMP) && returnsInPlace && uint64_t(target) + 1 < count &&
                    words[target] == static_cast<uint32_t>(Opcode::RETURN))
                {
                    // With RETURN r3 at word 40, a JUMP to 40 becomes RETURN r3 itself. A
                    // conditional jump cannot be replaced so, as it must still fall through when
                    // its test fails.
                    words[i] = static_cast<uint32_t>(Opcode::RETURN);
                    words[i + 1] = words[target + 1];
                }
            }
            i += InstructionLength(opcode);
        }
    }

    // Marks a property read whose result is the object of the read right after it, as in a.b.c.
    // GET_PROPERTY takes five words, so the next opcode is at i + 5 and its object register at i +
    // 7. In a.b.c.d the first two reads are marked: the walk only looks ahead, so the second is
    // still a plain GET_PROPERTY when the first is tested.
    void BytecodeGenerator::MarkChainedReads()
    {
        core::Array<uint32_t>& words = m_code->words;
        const uint64_t count = words.Count();
        const auto get = static_cast<uint32_t>(Opcode::GET_PROPERTY);
        for (uint64_t i = 0; i < count;)
        {
            const uint32_t opcode = words[i];
            if (opcode == get && i + 7 < count && words[i + 5] == get && words[i + 1] == words[i + 7])
                words[i] = static_cast<uint32_t>(Opcode::GET_PROPERTY_CHAINED);
            i += InstructionLength(opcode);
        }
    }

    // Marks the reads that directly feed a CALL_INTRINSIC, so that they can be told from ordinary
    // ones. Any instruction between read and call, such as one computing an argument, breaks the
    // pattern and leaves the plain opcode.
    void BytecodeGenerator::MarkIntrinsicForms()
    {
        core::Array<uint32_t>& words = m_code->words;
        const uint64_t count = words.Count();
        const auto get = static_cast<uint32_t>(Opcode::GET_PROPERTY);
        const auto intrinsic = static_cast<uint32_t>(Opcode::CALL_INTRINSIC);
        for (uint64_t i = 0; i < count;)
        {
            const uint32_t opcode = words[i];
            // Matches a name read (4 words), a property read (5) and the call at i + 9, as in
            // a.f(). The name's register must be both the object read from (i + 6) and the call's
            // receiver (i + 12), and the property's result the callee (i + 11). The property read
            // itself is marked on its own turn by the branch below; going forwards, it is still
            // unmarked here.
            if (opcode == static_cast<uint32_t>(Opcode::GET_NAME) && i + 12 < count && words[i + 4] == get &&
                words[i + 1] == words[i + 6] && words[i + 1] == words[i + 12] && words[i + 9] == intrinsic &&
                words[i + 5] == words[i + 11])
                words[i] = static_cast<uint32_t>(Opcode::GET_NAME_FOR_INTRINSIC);
            else if (opcode == get && i + 8 < count && words[i + 5] == intrinsic && words[i + 1] == words[i + 7] &&
                     words[i + 2] == words[i + 8])
                words[i] = static_cast<uint32_t>(Opcode::GET_PROPERTY_FOR_INTRINSIC);
            i += InstructionLength(opcode);
        }
    }

    // ---- Entries.

    core::Ptr<FunctionCode> CompileFunctionCode(ScopeAnalysis& analysis, FunctionRecord& record)
    {
        BytecodeGenerator generator(analysis, record);
        return generator.Compile();
    }

    // Returns the node's code, compiling it on the first call, or null if the node is of another
    // kind or cannot be compiled. The attempt is noted before work starts, so a refusal or an
    // exception is not retried: later calls return null at once.
    FunctionCode* EnsureFunctionCode(CompiledScript& script, Node* node, const PrimitiveString* argumentsAtom)
    {
        FunctionCode** codeField = nullptr;
        bool* attempted = nullptr;
        if (node->type == NodeType::Program)
        {
            codeField = &static_cast<Program*>(node)->code;
            attempted = &static_cast<Program*>(node)->compileAttempted;
        }
        else if (node->type == NodeType::FunctionNode)
        {
            codeField = &static_cast<FunctionNode*>(node)->code;
            attempted = &static_cast<FunctionNode*>(node)->compileAttempted;
        }
        else
            return nullptr;
        if (*codeField != nullptr || *attempted)
            return *codeField;
        *attempted = true;
        // Scopes are resolved once per script, by whichever node is asked for first, and the
        // analysis is then shared by all its functions.
        if (!script.analysis)
        {
            script.analysis = ResolveScopes(script.program, node->type == NodeType::Program, argumentsAtom);
            script.analysis->isBuiltinsScript = script.isBuiltinsScript;
        }
        FunctionRecord* record = script.analysis->FunctionRecordOf(node);
        if (record == nullptr || !record->compilable)
            return nullptr;
        // The result is read back through codeField, so SetCode must have filled the node's own
        // field by the time it returns.
        record->SetCode(CompileFunctionCode(*script.analysis, *record));
        return *codeField;
    }
}
