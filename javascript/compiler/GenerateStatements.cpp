// The bytecode generator's statements: declarations, blocks, loops, labels,
// jumps, try with catch and finally, and switch.

#include "javascript/compiler/BytecodeGeneratorState.h"

namespace javascript
{
    namespace
    {
        // Turns statements into bytecode, tying jumps together with labels that are bound once
        // their position is known. While a body is compiled, the stack m_contexts records where
        // break and continue lead and how deep the scopes are there, and CompileBreakOrContinue
        // searches it from the inside out. Cleanup that must happen however a region is left is
        // described by handler entries covering a range of words. Where a completion register
        // exists, statements also keep the program's resulting value in it. Contexts, scopes and
        // registers must be released in the reverse order of their creation.
        bool IsTableSwitchTest(const Expression* test) noexcept
        {
            // A null test is the `default` clause, which does not stand in the way of a table.
            if (test == nullptr || test->type == NodeType::NumberLiteral || test->type == NodeType::StringLiteral)
                return true;
            // A negative number parses as a minus applied to a literal, so `case -1` is recognised
            // here and negated when the table is filled.
            return test->type == NodeType::UnaryExpression &&
                   static_cast<const UnaryExpression*>(test)->op == UnaryOperator::Minus &&
                   static_cast<const UnaryExpression*>(test)->argument->type == NodeType::NumberLiteral;
        }

        // These statements take their labels into their own context; other labelled statements get
        // a context that serves `break` alone.
        bool IsLoopOrSwitch(const Statement* statement) noexcept
        {
            switch (statement->type)
            {
            case NodeType::ForStatement:
            case NodeType::ForInStatement:
            case NodeType::ForOfStatement:
            case NodeType::WhileStatement:
            case NodeType::DoWhileStatement:
            case NodeType::SwitchStatement:
                return true;
            default:
                return false;
            }
        }
    }

    // Both depths start at the current scope depth, and callers whose exit lies outside a scope
    // correct them afterwards. The returned reference points into m_contexts, so it must be used
    // before another context is pushed. The labels are copied, but the two Label pointers must
    // outlive the context.
    JumpContext& BytecodeGenerator::PushContext(JumpContextKind kind,
                                                const core::Array<const PrimitiveString*>* labels, Label* breakLabel,
                                                Label* continueLabel)
    {
        m_contexts.PushBack(JumpContext{});
        JumpContext& context = m_contexts[m_contexts.Count() - 1];
        context.kind = kind;
        if (labels != nullptr)
            context.labels = *labels;
        context.breakLabel = breakLabel;
        context.continueLabel = continueLabel;
        context.depthAtBreak = m_scopeDepth;
        context.depthAtContinue = m_scopeDepth;
        return context;
    }

    void BytecodeGenerator::CompileStatements(const core::Array<Statement*>& statements)
    {
        for (Statement* statement : statements)
            CompileStatement(statement, nullptr);
    }

    void BytecodeGenerator::CompileBlock(BlockStatement* block)
    {
        Scope* scope = m_analysis.NodeScope(block);
        if (scope == nullptr)
        {
            CompileStatements(block->body);
            return;
        }
        const uint32_t saved = NextRegister();
        EnterScope(scope);
        // Functions are set up at block entry so that statements above a declaration can already
        // call it.
        HoistFunctions(block->scope);
        CompileStatements(block->body);
        LeaveScope(scope);
        RestoreRegisters(saved);
    }

    // Registers taken while compiling a statement are released at its end. `labels` matters to
    // loops and switches alone, and is passed on from the LabeledStatement case.
    void BytecodeGenerator::CompileStatement(Statement* statement, const core::Array<const PrimitiveString*>* labels)
    {
        CheckStack();
        SetPosition(statement);
        const uint32_t saved = NextRegister();
        switch (statement->type)
        {
        case NodeType::VariableDeclaration:
            CompileVariableDeclaration(static_cast<VariableDeclaration*>(statement));
            break;
        case NodeType::FunctionDeclaration:
            // The function itself was created by HoistFunctions on scope entry. What remains at
            // this position is copying a block-level function out to the enclosing `var`.
            if (static_cast<FunctionDeclaration*>(statement)->annexBHoisted)
                CompileAnnexBFunction(static_cast<FunctionDeclaration*>(statement));
            break;
        case NodeType::ExpressionStatement:
        {
            Expression* expression = static_cast<ExpressionStatement*>(statement)->expression;
            // A register of zero or more means the value of the last expression is the result of
            // the code; otherwise the value is not wanted.
            if (m_code->completionRegister >= 0)
                CompileExpression(expression, static_cast<uint32_t>(m_code->completionRegister));
            else
                CompileForEffect(expression);
            break;
        }
        case NodeType::BlockStatement:
            CompileBlock(static_cast<BlockStatement*>(statement));
            break;
        case NodeType::IfStatement:
        {
            auto* ifStatement = static_cast<IfStatement*>(statement);
            // Clears an earlier result, so `1; if (false) 2;` gives undefined and not 1.
            ResetCompletion();
            Label otherwise;
            // The second argument is the outcome that jumps: false leaves for `otherwise`, while
            // do-while below passes true to jump back.
            CompileCondition(ifStatement->test, false, otherwise);
            CompileStatement(ifStatement->consequent, nullptr);
            if (ifStatement->alternate != nullptr)
            {
                Label end;
                EmitJump(end);
                Bind(otherwise);
                CompileStatement(ifStatement->alternate, nullptr);
                Bind(end);
            }
            else
                Bind(otherwise);
            break;
        }
        case NodeType::WhileStatement:
        {
            auto* loop = static_cast<WhileStatement*>(statement);
            ResetCompletion();
            Label start;
            Label exit;
            Bind(start);
            CompileCondition(loop->test, false, exit);
            // `continue` goes to `start`, which evaluates the test again before the next round.
            PushContext(JumpContextKind::Loop, labels, &exit, &start);
            CompileStatement(loop->body, nullptr);
            PopContext();
            EmitJump(start);
            Bind(exit);
            break;
        }
        case NodeType::DoWhileStatement:
        {
            auto* loop = static_cast<DoWhileStatement*>(statement);
            ResetCompletion();
            Label start;
            Label next;
            Label exit;
            Bind(start);
            PushContext(JumpContextKind::Loop, labels, &exit, &next);
            CompileStatement(loop->body, nullptr);
            PopContext();
            // `continue` in a do-while must still reach the test, so it leads here and not back to
            // `start`.
            Bind(next);
            CompileCondition(loop->test, true, start);
            Bind(exit);
            break;
        }
        case NodeType::ForStatement:
            CompileFor(static_cast<ForStatement*>(statement), labels);
            break;
        case NodeType::ForInStatement:
            CompileForIn(static_cast<ForInStatement*>(statement), labels);
            break;
        case NodeType::ForOfStatement:
            CompileForOf(static_cast<ForOfStatement*>(statement), labels);
            break;
        case NodeType::ReturnStatement:
        {
            Expression* argument = static_cast<ReturnStatement*>(statement)->argument;
            if (argument == nullptr)
            {
                SetPosition(statement);
                Emit(Opcode::RETURN_UNDEFINED, {});
                break;
            }
            uint32_t value = ValueInRegister(argument);
            // In an async generator the language awaits the operand of `return` before finishing.
            if (m_asyncGenerator)
            {
                const uint32_t t = Allocate();
                Emit(Opcode::AWAIT, {static_cast<int32_t>(t), static_cast<int32_t>(value)});
                value = t;
            }
            SetPosition(statement);
            Emit(Opcode::RETURN, {static_cast<int32_t>(value)});
            break;
        }
        case NodeType::BreakStatement:
            CompileBreakOrContinue(static_cast<BreakStatement*>(statement)->label.Get(), true);
            break;
        case NodeType::ContinueStatement:
            CompileBreakOrContinue(static_cast<ContinueStatement*>(statement)->label.Get(), false);
            break;
        case NodeType::ThrowStatement:
        {
            const uint32_t value = ValueInRegister(static_cast<ThrowStatement*>(statement)->argument);
            SetPosition(statement);
            Emit(Opcode::THROW, {static_cast<int32_t>(value)});
            break;
        }
        case NodeType::TryStatement:
            CompileTry(static_cast<TryStatement*>(statement));
            break;
        case NodeType::SwitchStatement:
            CompileSwitch(static_cast<SwitchStatement*>(statement), labels);
            break;
        case NodeType::LabeledStatement:
        {
            core::Array<const PrimitiveString*> collected;
            Statement* body = statement;
            // Stacked labels are gathered into one list, so in `a: b: for (;;)` both `continue a`
            // and `continue b` reach the loop.
            while (body->type == NodeType::LabeledStatement)
            {
                collected.PushBack(static_cast<LabeledStatement*>(body)->label.Get());
                body = static_cast<LabeledStatement*>(body)->body;
            }
            if (IsLoopOrSwitch(body))
            {
                CompileStatement(body, &collected);
                break;
            }
            Label exit;
            // A labelled block or other plain statement can be left with `break label` but not
            // continued, hence no continue label.
            PushContext(JumpContextKind::Labelled, &collected, &exit, nullptr);
            CompileStatement(body, nullptr);
            PopContext();
            Bind(exit);
            break;
        }
        case NodeType::ClassDeclaration:
        {
            ClassNode* classNode = static_cast<ClassDeclaration*>(statement)->classNode;
            const uint32_t r = Allocate();
            SetPosition(classNode);
            // The class goes into a temporary first, so its outer name counts as uninitialised
            // until the whole class has been evaluated.
            Emit(Opcode::CLASS, {static_cast<int32_t>(r), static_cast<int32_t>(m_code->AddNode(classNode)), -1});
            const ResolvedName resolved = Resolve(classNode->name.Get());
            InitialiseName(classNode->name, resolved, r);
            MarkInitialised(resolved.binding, false);
            break;
        }
        case NodeType::ExportDefaultStatement:
        {
            auto* exportDefault = static_cast<ExportDefaultStatement*>(statement);
            const uint32_t value = ValueInRegister(exportDefault->expression);
            SetPosition(statement);
            InitialiseName(exportDefault->bindingName, Resolve(exportDefault->bindingName.Get()), value);
            break;
        }
        default:
            // Empty and debugger statements; `with` never reaches compiled code.
            break;
        }
        RestoreRegisters(saved);
    }

    void BytecodeGenerator::CompileVariableDeclaration(VariableDeclaration* declaration)
    {
        // `let` and `const` initialise their binding, while `var` assigns to one that already
        // exists. A bare `var x;` thus emits nothing and keeps the value, but `let x;` stores
        // undefined, also on each pass through a loop body.
        const bool lexical = declaration->kind != DeclarationKind::Var;
        for (VariableDeclarator& declarator : declaration->declarators)
        {
            const uint32_t saved = NextRegister();
            if (declarator.pattern != nullptr)
            {
                uint32_t value = 0;
                if (declarator.init != nullptr)
                    value = ValueInRegister(declarator.init);
                else
                {
                    value = Allocate();
                    Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(value)});
                }
                CompileDestructuring(declarator.pattern, value, lexical);
                RestoreRegisters(saved);
                continue;
            }
            const ResolvedName resolved = Resolve(declarator.name.Get());
            if (lexical)
            {
                uint32_t value = 0;
                if (declarator.init == nullptr)
                {
                    value = Allocate();
                    Emit(Opcode::LOAD_UNDEFINED, {static_cast<int32_t>(value)});
                }
                else if (resolved.place == NamePlace::Register && CanTargetDirectly(declarator.init) &&
                         !MayWriteRegister(declarator.init, resolved.binding->registerIndex))
                {
                    value = static_cast<uint32_t>(resolved.binding->registerIndex);
                    CompileExpression(declarator.init, value);
                }
                else
                    value = ValueInRegister(declarator.init);
                InitialiseName(declarator.name, resolved, value);
                MarkInitialised(resolved.binding, false);
            }
            else if (declarator.init != nullptr)
            {
                const ScopeBinding* binding = resolved.binding;
                // A direct write skips the checks AssignName is there for, so it is limited to
                // bindings that start initialised, are mutable and do not ignore writes.
                if (resolved.place == NamePlace::Register && !binding->startsUninitialized && !binding->isImmutable &&
                    !binding->sloppyWritesIgnored && CanTargetDirectly(declarator.init))
                    CompileExpression(declarator.init, static_cast<uint32_t>(binding->registerIndex));
                else
                {
                    const uint32_t value = ValueInRegister(declarator.init);
                    SetPosition(declarator.init);
                    AssignName(declarator.name, resolved, value, -1);
                }
            }
            RestoreRegisters(saved);
        }
    }

    // In sloppy code a function declared in a block also becomes visible outside it once the
    // declaration is reached, as in `{ function f() {} } f();`. The block's binding is read and
    // its value written to the outer variable.
    void BytecodeGenerator::CompileAnnexBFunction(FunctionDeclaration* declaration)
    {
        const StringRef& name = declaration->function->name;
        const uint32_t t = Allocate();
        LoadName(name, Resolve(name.Get()), t);
        // At program level the outer variable is a global, so it is set by name and not through a
        // scope lookup.
        if (m_record.node->type == NodeType::Program)
        {
            Emit(Opcode::SET_VARIABLE, {static_cast<int32_t>(m_code->AddName(name.Get())), static_cast<int32_t>(t)});
            return;
        }
        // Starting the lookup at the body scope passes over the block's own binding of the same
        // name.
        ResolvedName resolved = ResolveFrom(m_record.bodyScope, name.Get());
        if (resolved.place == NamePlace::Scoped)
        {
            // Count the environments between here and the body scope too.
            for (const Scope* scope = m_scope; scope != nullptr && scope != m_record.bodyScope; scope = scope->parent)
            {
                // The depth found so far is relative to the body scope. If it is 0 and two blocks
                // lie in between, one of them with an environment, the depth becomes 1.
                if (scope->needsEnvironment)
                    ++resolved.depth;
            }
        }
        AssignName(name, resolved, t, -1);
    }

    // Lays out init, test, body, update and a jump back to the test. Where the loop's own scope
    // has an environment, it is replaced by a copy between iterations.
    void BytecodeGenerator::CompileFor(ForStatement* statement, const core::Array<const PrimitiveString*>* labels)
    {
        ResetCompletion();
        const uint32_t saved = NextRegister();
        Scope* scope = m_analysis.NodeScope(statement);
        if (scope != nullptr)
        {
            EnterScope(scope);
            HoistFunctions(statement->scope);
        }
        if (statement->init != nullptr)
            CompileStatement(statement->init, nullptr);
        // Closures made in the body see each iteration's own bindings.
        const bool copyScope = scope != nullptr && scope->needsEnvironment;
        // This first copy separates closures made in the init part from those of the first
        // iteration.
        if (copyScope)
            Emit(Opcode::COPY_SCOPE, {});
        Label start;
        Label next;
        Label exit;
        Bind(start);
        if (statement->test != nullptr)
            CompileCondition(statement->test, false, exit);
        PushContext(JumpContextKind::Loop, labels, &exit, &next);
        CompileStatement(statement->body, nullptr);
        PopContext();
        Bind(next);
        // The copy comes before the update, so `i++` changes the new environment. In `for (let i =
        // 0; i < 3; i++) f.push(() => i)` the three closures therefore give 0, 1 and 2. `continue`
        // lands above this and gets a copy as well.
        if (copyScope)
            Emit(Opcode::COPY_SCOPE, {});
        if (statement->update != nullptr)
            CompileForEffect(statement->update);
        EmitJump(start);
        // A failed test and a `break` both arrive with the loop's scope still entered, since the
        // context was pushed inside it; LeaveScope then serves both.
        Bind(exit);
        if (scope != nullptr)
            LeaveScope(scope);
        RestoreRegisters(saved);
    }

    // Stores one iteration's value, for for-in and for-of alike. `let` and `const` give a new
    // binding its first value, `var` assigns to an existing variable, and a head without a
    // declaration assigns to whatever target it names.
    void BytecodeGenerator::BindForTarget(ForInStatement* statement, uint32_t value)
    {
        if (statement->isDeclaration)
        {
            const bool lexical = statement->declarationKind != DeclarationKind::Var;
            if (statement->name)
            {
                const ResolvedName resolved = Resolve(statement->name.Get());
                if (lexical)
                {
                    InitialiseName(statement->name, resolved, value);
                    MarkInitialised(resolved.binding, true);
                }
                else
                    AssignName(statement->name, resolved, value, -1);
            }
            else if (statement->target != nullptr)
                CompileDestructuring(statement->target, value, lexical);
            return;
        }
        CompileDestructuring(statement->target, value, false);
    }

    void BytecodeGenerator::CompileForIn(ForInStatement* statement, const core::Array<const PrimitiveString*>* labels)
    {
        ResetCompletion();
        const uint32_t o = Allocate();
        Scope* head = m_analysis.HeadScope(statement);
        // The right-hand side is evaluated in a scope where the loop's own names exist but are not
        // initialised, so `for (let x in x)` fails instead of reading an outer `x`. This scope is
        // gone again before the loop starts.
        if (head != nullptr)
        {
            const uint32_t saved = NextRegister();
            EnterScope(head);
            CompileExpression(statement->right, o);
            LeaveScope(head);
            RestoreRegisters(saved);
        }
        else
            CompileExpression(statement->right, o);
        // Four adjacent registers carry the loop's state across iterations, so they are taken
        // before `saved` is noted below and survive the restore at the end of the body.
        const auto k = static_cast<int32_t>(Allocate(4));
        const int32_t p = k + 1;
        const int32_t i = k + 2;
        const int32_t v = k + 3;
        SetPosition(statement);
        Emit(Opcode::FOR_IN_KEYS, {k, p, static_cast<int32_t>(o)});
        Emit(Opcode::LOAD_INTEGER, {i, 0});
        Label start;
        Label next;
        Label exit;
        Bind(start);
        const uint32_t step = Emit(Opcode::FOR_IN_NEXT, {v, k, i, p, -1});
        // The instruction's sixth word is its jump target, taken when no key is left.
        exit.operandFixups.PushBack(step + 5);
        const uint32_t saved = NextRegister();
        const uint32_t depthBefore = m_scopeDepth;
        Scope* iteration = m_analysis.NodeScope(statement);
        if (iteration != nullptr)
            EnterScope(iteration);
        BindForTarget(statement, static_cast<uint32_t>(v));
        JumpContext& context = PushContext(JumpContextKind::Loop, labels, &exit, &next);
        // `exit` lies outside the iteration's scope, but `next` lies inside it. With depth 1
        // before and 2 within, a `break` has to drop one environment and a `continue` none, so the
        // break depth alone is changed.
        context.depthAtBreak = depthBefore;
        CompileStatement(statement->body, nullptr);
        PopContext();
        Bind(next);
        if (iteration != nullptr)
            LeaveScope(iteration);
        RestoreRegisters(saved);
        EmitJump(start);
        Bind(exit);
    }

    // Shaped like for-in, but leaving early must also close the iterator. That is done through a
    // handler entry covering the loop, and through contexts that make jumps go by way of it.
    void BytecodeGenerator::CompileForOf(ForOfStatement* statement, const core::Array<const PrimitiveString*>* labels)
    {
        ResetCompletion();
        const uint32_t o = Allocate();
        Scope* head = m_analysis.HeadScope(statement);
        if (head != nullptr)
        {
            const uint32_t saved = NextRegister();
            EnterScope(head);
            CompileExpression(statement->right, o);
            LeaveScope(head);
            RestoreRegisters(saved);
        }
        else
            CompileExpression(statement->right, o);
        const auto it = static_cast<int32_t>(Allocate(4));
        const int32_t nx = it + 1;
        const int32_t dn = it + 2;
        const int32_t v = it + 3;
        SetPosition(statement);
        Emit(statement->isAwait ? Opcode::GET_ASYNC_ITERATOR : Opcode::GET_ITERATOR, {it, nx, static_cast<int32_t>(o)});
        Emit(Opcode::LOAD_FALSE, {dn});
        Label start;
        Label next;
        Label exit;
        Bind(start);
        // The range begins after the iterator was obtained, so a failure to get one does not lead
        // to closing it.
        const uint32_t s = WordCount();
        const uint32_t step =
            Emit(statement->isAwait ? Opcode::ASYNC_ITERATOR_STEP : Opcode::ITERATOR_STEP, {v, dn, it, nx, -1});
        exit.operandFixups.PushBack(step + 5);
        const uint32_t saved = NextRegister();
        const uint32_t depthBefore = m_scopeDepth;
        Scope* iteration = m_analysis.NodeScope(statement);
        if (iteration != nullptr)
            EnterScope(iteration);
        // Marks the iterator as open for jumps that go further out. It lies beneath the loop's own
        // context, so a `continue` of this loop does not cross it, while `continue outer` does.
        PushContext(JumpContextKind::OpenIterator, nullptr, nullptr, nullptr);
        BindForTarget(statement, static_cast<uint32_t>(v));
        JumpContext& context = PushContext(JumpContextKind::Loop, labels, &exit, &next);
        context.depthAtBreak = depthBefore;
        // A `break` of this very loop finds its context before reaching the open iterator, so it
        // has to be told to leave through EmitJumpOut for the iterator to be closed.
        context.alwaysJumpOut = true;
        CompileStatement(statement->body, nullptr);
        PopContext();
        PopContext();
        Bind(next);
        if (iteration != nullptr)
            LeaveScope(iteration);
        RestoreRegisters(saved);
        EmitJump(start);
        Bind(exit);
        ExceptionHandler handler;
        handler.kind = statement->isAwait ? HandlerKind::AsyncIteratorClose : HandlerKind::IteratorClose;
        handler.start = s;
        // The range stops exactly where `exit` is bound, so a jump there leaves it, and code after
        // the loop is not covered.
        handler.end = WordCount();
        handler.handler = 0;
        handler.depth = depthBefore;
        handler.register1 = static_cast<uint32_t>(it);
        handler.register2 = static_cast<uint32_t>(dn);
        // The body is already compiled, so handlers from inside it stand earlier in the list than
        // this one.
        m_code->handlers.PushBack(handler);
    }

    // Walks from the innermost context outwards to the one that is meant, noting whether a finally
    // block or an open iterator lies on the way, and emits the matching kind of jump.
    void BytecodeGenerator::CompileBreakOrContinue(const PrimitiveString* label, bool isBreak)
    {
        bool crossed = false;
        for (uint64_t i = m_contexts.Count(); i-- > 0;)
        {
            JumpContext& context = m_contexts[i];
            if (context.kind == JumpContextKind::Finally || context.kind == JumpContextKind::OpenIterator)
            {
                crossed = true;
                continue;
            }
            bool named = false;
            if (label != nullptr)
            {
                for (const PrimitiveString* own : context.labels)
                {
                    // Labels are compared by pointer, which relies on equal names sharing one
                    // string object.
                    if (own == label)
                        named = true;
                }
            }
            bool target = false;
            // A plain `break` stops at the nearest loop or switch, a labelled one at whatever
            // carries the label. `continue` accepts loops alone, so inside a switch it passes on
            // to the loop around it.
            if (isBreak)
                target = label != nullptr ? named
                                          : context.kind == JumpContextKind::Loop ||
                                                context.kind == JumpContextKind::Switch;
            else
                target = context.kind == JumpContextKind::Loop && (label == nullptr || named);
            if (!target)
                continue;
            Label* destination = isBreak ? context.breakLabel : context.continueLabel;
            const uint32_t depth = isBreak ? context.depthAtBreak : context.depthAtContinue;
            if (destination == nullptr)
                return;
            // Crossing a finally block or an iterator needs a jump that runs their cleanup, which
            // a plain jump would skip.
            if (crossed || (isBreak && context.alwaysJumpOut))
            {
                EmitJumpOut(*destination, depth);
                return;
            }
            // Drops the environments between here and the target: from depth 3 to a target at
            // depth 1, two are popped. m_scopeDepth itself stays, since the code after the jump is
            // still compiled inside those scopes.
            for (uint32_t level = depth; level < m_scopeDepth; ++level)
                Emit(Opcode::POP_SCOPE, {});
            EmitJump(*destination);
            return;
        }
    }

    // Does nothing unless the code keeps a completion value; used where a statement must not let
    // an earlier value show through.
    void BytecodeGenerator::ResetCompletion()
    {
        if (m_code->completionRegister >= 0)
            Emit(Opcode::LOAD_UNDEFINED, {m_code->completionRegister});
    }

    // Lays out the try block, the catch code, and then the finally block, which normal completion
    // runs into. Handler entries, added at the end of each part, lead exceptions and outward jumps
    // to the right place.
    void BytecodeGenerator::CompileTry(TryStatement* statement)
    {
        ResetCompletion();
        const uint32_t r0 = NextRegister();
        uint32_t state = 0;
        const bool hasFinally = statement->finalizer != nullptr;
        // A finally block that completes normally keeps the try's (or
        // catch's) value; this register holds it meanwhile.
        const bool keepsCompletion = hasFinally && m_code->completionRegister >= 0;
        if (hasFinally)
        {
            // Two registers hold the pending outcome for END_FINALLY. They are taken before the
            // try block, so nothing compiled in it can reuse them.
            state = Allocate(keepsCompletion ? 3 : 2);
            // Stays in place through both the try and the catch part, so a `break` or `continue`
            // out of either one runs the finally block.
            PushContext(JumpContextKind::Finally, nullptr, nullptr, nullptr);
        }
        const uint32_t depth = m_scopeDepth;
        const uint32_t ts = WordCount();
        CompileBlock(statement->block);
        const uint32_t te = WordCount();
        Label end;
        if (statement->handler != nullptr)
        {
            EmitJump(end);
            // The handler entry names this register for the thrown value, which the parameter is
            // then bound from.
            const uint32_t x = Allocate();
            const uint32_t cs = WordCount();
            // Discards a value the try block left behind: `try { 1; throw 0; } catch (e) {}` gives
            // undefined.
            ResetCompletion();
            Scope* scope = m_analysis.NodeScope(statement);
            if (scope != nullptr)
                EnterScope(scope);
            if (statement->paramPattern != nullptr)
                CompileDestructuring(statement->paramPattern, x, true);
            else if (statement->paramName)
                InitialiseName(statement->paramName, Resolve(statement->paramName.Get()), x);
            CompileBlock(statement->handler);
            if (scope != nullptr)
                LeaveScope(scope);
            RestoreRegisters(x + 1);
            ExceptionHandler handler;
            handler.kind = HandlerKind::Catch;
            handler.start = ts;
            // The range covers the try block alone, so an exception thrown in the catch code is
            // not caught by the same catch.
            handler.end = te;
            handler.handler = cs;
            handler.depth = depth;
            handler.register1 = x;
            handler.register2 = 0;
            m_code->handlers.PushBack(handler);
        }
        Bind(end);
        const uint32_t ce = WordCount();
        if (hasFinally)
        {
            // Popped before the finally block is compiled, so a jump written inside that block
            // does not count as crossing it.
            PopContext();
            // Normal completion sets the state to 0. The handler's entry point is taken after this
            // instruction, so a pending outcome arriving through the handler is not overwritten.
            Emit(Opcode::LOAD_INTEGER, {static_cast<int32_t>(state), 0});
            const uint32_t fs = WordCount();
            if (keepsCompletion)
            {
                // In `try { 1 } finally { 2 }` the result is 1: it is put aside here, the finally
                // block writes 2, and the move after it brings 1 back.
                Emit(Opcode::MOVE, {static_cast<int32_t>(state + 2), m_code->completionRegister});
                ResetCompletion();
            }
            CompileBlock(statement->finalizer);
            if (keepsCompletion)
                Emit(Opcode::MOVE, {m_code->completionRegister, static_cast<int32_t>(state + 2)});
            Emit(Opcode::END_FINALLY, {static_cast<int32_t>(state), static_cast<int32_t>(state + 1)});
            ExceptionHandler handler;
            handler.kind = HandlerKind::Finally;
            handler.start = ts;
            // Reaches past the catch code, so the finally block also runs when the catch throws.
            handler.end = ce;
            handler.handler = fs;
            handler.depth = depth;
            handler.register1 = state;
            handler.register2 = state + 1;
            // Added after the catch entry, so for an exception in the try block the catch stands
            // first in the list.
            m_code->handlers.PushBack(handler);
        }
        RestoreRegisters(r0);
    }

    // Uses a lookup table if the case tests are number or string literals, and a chain of strict
    // comparisons otherwise. Either way selection comes first, followed by the bodies in source
    // order.
    void BytecodeGenerator::CompileSwitch(SwitchStatement* statement, const core::Array<const PrimitiveString*>* labels)
    {
        ResetCompletion();
        const uint32_t saved = NextRegister();
        bool table = true;
        for (const SwitchCase& switchCase : statement->cases)
        {
            // Literals have no side effects, so it makes no difference that they are not evaluated
            // one by one. A switch without cases also takes the table path.
            if (!IsTableSwitchTest(switchCase.test))
                table = false;
        }
        uint32_t d = 0;
        if (table)
            d = ValueInRegister(statement->discriminant);
        else
        {
            // The case tests run code between the comparisons, so the discriminant gets a register
            // of its own that changing a variable in a test cannot affect.
            d = Allocate();
            CompileExpression(statement->discriminant, d);
        }
        Scope* scope = m_analysis.NodeScope(statement);
        if (scope != nullptr)
        {
            // Entered after the discriminant is evaluated, so the discriminant does not see names
            // declared in the cases.
            EnterScope(scope);
            HoistFunctions(statement->scope);
            // Jumping to a later case can pass over a declaration, as in `switch (1) { case 0: let
            // x; case 1: x; }`. Source order is thus no proof that `x` is initialised.
            m_noElisionScopes.TryInsert(static_cast<const Scope*>(scope));
        }
        const uint64_t caseCount = statement->cases.Count();
        core::Array<Label> caseLabels;
        caseLabels.Resize(caseCount);
        Label end;
        int64_t defaultCase = -1;
        for (uint64_t i = 0; i < caseCount; ++i)
        {
            if (statement->cases[i].test == nullptr)
                defaultCase = static_cast<int64_t>(i);
        }
        int32_t tableIndex = -1;
        if (table)
        {
            tableIndex = static_cast<int32_t>(m_code->switchTables.Count());
            // The table is still empty, as the case positions are not known yet. It is kept by
            // index because a switch nested in a body adds tables of its own to the array.
            m_code->switchTables.PushBack(core::Ptr<SwitchTable>(new SwitchTable()));
            Emit(Opcode::SWITCH, {static_cast<int32_t>(d), tableIndex});
        }
        else
        {
            for (uint64_t i = 0; i < caseCount; ++i)
            {
                Expression* test = statement->cases[i].test;
                // `default` has no comparison. Wherever it stands, it is tried after the other
                // cases, by the jump below.
                if (test == nullptr)
                    continue;
                const uint32_t before = NextRegister();
                const uint32_t value = ValueInRegister(test);
                EmitCompareJump(Opcode::JUMP_IF_STRICT_EQUAL, static_cast<int32_t>(d), static_cast<int32_t>(value),
                                caseLabels[i]);
                RestoreRegisters(before);
            }
        }
        // Reached when nothing matched.
        if (defaultCase >= 0)
            EmitJump(caseLabels[static_cast<uint64_t>(defaultCase)]);
        else
            EmitJump(end);
        PushContext(JumpContextKind::Switch, labels, &end, nullptr);
        for (uint64_t i = 0; i < caseCount; ++i)
        {
            // No jump separates the bodies, which gives the language's fall-through from one case
            // into the next.
            Bind(caseLabels[i]);
            CompileStatements(statement->cases[i].body);
        }
        PopContext();
        Bind(end);
        if (table)
        {
            SwitchTable& switchTable = *m_code->switchTables[static_cast<uint64_t>(tableIndex)];
            for (uint64_t i = 0; i < caseCount; ++i)
            {
                const Expression* test = statement->cases[i].test;
                if (test == nullptr)
                    continue;
                // The labels are bound by now, so their positions can go into the table.
                const int32_t target = caseLabels[i].position;
                if (test->type == NodeType::StringLiteral)
                    switchTable.AddString(static_cast<const StringLiteral*>(test)->value.Get(), target);
                else if (test->type == NodeType::NumberLiteral)
                    switchTable.AddNumber(static_cast<const NumberLiteral*>(test)->value, target);
                else
                    switchTable.AddNumber(
                        -static_cast<const NumberLiteral*>(static_cast<const UnaryExpression*>(test)->argument)->value,
                        target);
            }
        }
        // `end` was bound before this, so a `break` and a case that runs to the end both leave the
        // scope here.
        if (scope != nullptr)
            LeaveScope(scope);
        RestoreRegisters(saved);
    }
}
