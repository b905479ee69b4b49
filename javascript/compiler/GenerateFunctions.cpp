// The bytecode generator's function prologues, parameter lists and
// destructuring patterns.

#include "javascript/compiler/BytecodeGeneratorState.h"

namespace javascript
{
    namespace
    {
        // Emits the bytecode that readies a function's bindings, then its statements, and the
        // bytecode that takes values apart through array and object patterns. CompileFunctionBody
        // gives the arguments registers 0 upwards, places the other bindings, and hands a
        // parameter list that is not simple to CompileParameterList. Patterns go through
        // CompileDestructuring, which StoreToTarget calls again for nested ones. A target's
        // reference is evaluated before its value is fetched, and the registers it holds must stay
        // allocated until the store. Registers work as a stack: code notes NextRegister and gives
        // temporaries back with RestoreRegisters.
        bool IsSuperCallStatement(const Statement* statement) noexcept
        {
            if (statement->type != NodeType::ExpressionStatement)
                return false;
            const Expression* expression = static_cast<const ExpressionStatement*>(statement)->expression;
            // Matches `super(...)` standing alone as a statement; a call inside a larger
            // expression, such as `x = super()`, does not count.
            return expression->type == NodeType::CallExpression &&
                   static_cast<const CallExpression*>(expression)->callee->type == NodeType::SuperExpression;
        }
    }

    // The steps follow the order the language needs at run time: own name and arguments object,
    // parameter list, body scope, hoisted functions, statements. Moving one changes what default
    // values and hoisted functions can see.
    void BytecodeGenerator::CompileFunctionBody(FunctionNode* function)
    {
        m_function = function;
        m_strict = function->strict;
        m_generator = function->isGenerator;
        m_asyncGenerator = function->isGenerator && function->isAsync;
        const uint32_t parameterCount = static_cast<uint32_t>(function->parameters.Count());
        m_code->parameterCount = parameterCount;
        m_code->plainCall = !function->isClassConstructor && !function->isGenerator && !function->isAsync;
        // Arrows and methods can still be plain calls, but not plain constructs, since `new`
        // cannot be applied to them.
        m_code->plainConstruct =
            m_code->plainCall && !function->isDerivedConstructor && !function->isArrow && !function->isMethod;
        m_code->strict = function->strict;
        m_code->arrow = function->isArrow;
        // Must come before other allocations: the binding loop, the scoped copies below and
        // CompileParameterList take parameter i to sit in register i.
        Allocate(parameterCount);

        Scope* parameterScope = m_record.parameterScope;
        m_scope = parameterScope;
        // The parameter scope's environment is described by a layout on the code object; no
        // PUSH_SCOPE is emitted and m_scopeDepth is not raised for it, unlike the body scope
        // further down.
        if (parameterScope->needsEnvironment)
            m_code->environmentLayout = AddScopeLayout(parameterScope);
        m_code->needsThisEnvironment =
            m_record.usesThisEnvironment || (function->isClassConstructor && function->isDerivedConstructor);
        for (ScopeBinding& binding : parameterScope->bindings)
        {
            // A captured binding lives in an environment slot, so it gets no register.
            if (binding.captured)
                continue;
            // A simple parameter uses its argument register directly. For `function f(a, b, a)`
            // the search runs from i = 2 downwards, so `a` is bound to register 2 and register 0
            // is left unnamed.
            if (function->hasSimpleParameters && binding.kind == BindingKind::Parameter)
            {
                // Of duplicate names the last parameter wins.
                for (uint32_t i = parameterCount; i-- > 0;)
                {
                    if (function->parameters[i].name.Get() == binding.name.Get())
                    {
                        binding.registerIndex = static_cast<int32_t>(i);
                        break;
                    }
                }
                continue;
            }
            // With defaults, patterns or a rest, parameters also come here and get a register
            // apart from the argument's. With two parameters, the first binding placed gets
            // register 2, and CompileParameterList fills it later.
            binding.registerIndex = static_cast<int32_t>(Allocate());
            // The empty marker is what lets a read before initialisation be detected, as in `(a =
            // b, b) => a`. It is left out where analysis found that no check is needed.
            if (binding.startsUninitialized && binding.needsTdzCheck)
                Emit(Opcode::LOAD_EMPTY, {binding.registerIndex});
        }
        Scope* bodyScope = m_record.bodyScope;
        if (bodyScope != parameterScope)
        {
            // Body bindings get their registers now, ahead of temporaries that are released again,
            // so a RestoreRegisters below cannot hand them out twice. Their empty markers are
            // written later, once the body scope is entered.
            for (ScopeBinding& binding : bodyScope->bindings)
            {
                if (!binding.captured)
                    binding.registerIndex = static_cast<int32_t>(Allocate());
            }
        }
        DecideThisRegister();

        if (function->hasOwnNameBinding)
        {
            const ScopeBinding* own = parameterScope->Find(function->name.Get());
            // The lookup may find a different binding that shares the function's name, such as a
            // parameter in `function f(f) {}`. That one wins, and the callee is not loaded.
            if (own != nullptr && own->kind == BindingKind::OwnFunctionName)
            {
                const ResolvedName resolved = Resolve(function->name.Get());
                if (resolved.place == NamePlace::Register)
                    Emit(Opcode::LOAD_CALLEE, {resolved.binding->registerIndex});
                else
                {
                    // A name held in an environment cannot be the direct destination of
                    // LOAD_CALLEE, so the value passes through a temporary.
                    const uint32_t t = Allocate();
                    Emit(Opcode::LOAD_CALLEE, {static_cast<int32_t>(t)});
                    InitialiseName(function->name, resolved, t);
                    RestoreRegisters(t);
                }
            }
        }
        if (function->hasSimpleParameters)
        {
            for (uint32_t i = 0; i < parameterCount; ++i)
            {
                // Captured parameters are copied from argument register i to their slot. With
                // duplicate names, as in `f(a, a)`, both rounds find the same binding and write
                // the same slot; the copy from register 1 comes second, so the last parameter wins
                // here too.
                const ScopeBinding* binding = parameterScope->Find(function->parameters[i].name.Get());
                if (binding != nullptr && binding->captured && binding->kind == BindingKind::Parameter)
                    Emit(Opcode::INITIALISE_SCOPED, {0, binding->slot, static_cast<int32_t>(i)});
            }
        }
        // The arguments object is made before the parameter list is compiled, so a default such as
        // `b = arguments.length` can read it.
        if (function->usesArguments)
        {
            for (const ScopeBinding& binding : parameterScope->bindings)
            {
                if (binding.kind != BindingKind::Arguments)
                    continue;
                if (binding.captured)
                {
                    const uint32_t t = Allocate();
                    Emit(Opcode::CREATE_ARGUMENTS, {static_cast<int32_t>(t)});
                    Emit(Opcode::INITIALISE_SCOPED, {0, binding.slot, static_cast<int32_t>(t)});
                    RestoreRegisters(t);
                }
                else
                    Emit(Opcode::CREATE_ARGUMENTS, {binding.registerIndex});
                break;
            }
        }
        if (!function->hasSimpleParameters)
            CompileParameterList(function);

        // A separate body scope is entered only after the parameter list, so closures and defaults
        // in the parameters resolve names against the parameter scope and do not see the body's
        // variables.
        if (bodyScope != parameterScope)
        {
            if (bodyScope->needsEnvironment)
            {
                Emit(Opcode::PUSH_SCOPE, {AddScopeLayout(bodyScope)});
                // Must match the PUSH_SCOPE above, since later jumps and handlers work from
                // m_scopeDepth.
                ++m_scopeDepth;
            }
            for (const ScopeBinding& binding : bodyScope->bindings)
            {
                if (!binding.captured && binding.startsUninitialized && binding.needsTdzCheck)
                    Emit(Opcode::LOAD_EMPTY, {binding.registerIndex});
            }
            m_scope = bodyScope;
            // A `var` named like a parameter starts as the parameter's value.
            for (const StringRef& name : function->scope.varNames)
            {
                const ScopeBinding* parameter = parameterScope->Find(name.Get());
                // With no parameter of that name the `var` gets no copy. A function's own name is
                // not a parameter either, so it does not lend its value; an `arguments` binding
                // does.
                if (parameter == nullptr || parameter->kind == BindingKind::OwnFunctionName)
                    continue;
                const uint32_t t = Allocate();
                // The parameter is one environment out if the body scope pushed its own, and
                // otherwise still in the current one, hence depth 1 or 0.
                if (parameter->captured)
                    Emit(Opcode::GET_SCOPED, {static_cast<int32_t>(t), bodyScope->needsEnvironment ? 1 : 0,
                                              parameter->slot, static_cast<int32_t>(m_code->AddName(name.Get()))});
                else
                    Emit(Opcode::MOVE, {static_cast<int32_t>(t), parameter->registerIndex});
                // m_scope is the body scope by now, so Resolve finds the body's `var` and not the
                // parameter just read.
                InitialiseName(name, Resolve(name.Get()), t);
                RestoreRegisters(t);
            }
        }
        // Comes after the `var` copies so that a function declared in the body replaces a
        // parameter's value of the same name.
        HoistFunctions(function->scope);
        // The parameter work lies ahead of the initial yield, so for a generator a throwing
        // default makes the call itself fail, not the first `next()`.
        if (function->isGenerator || function->isAsync)
            Emit(Opcode::INITIAL_YIELD, {});

        for (Statement* statement : function->body)
        {
            CompileStatement(statement, nullptr);
            // Once a top-level `super(...)` statement has completed, `this` is bound for what
            // follows, so it is loaded into its register one time. A call nested in an `if` or a
            // loop does not qualify, because it might not have run.
            if (m_derivedThisRegister >= 0 && !m_thisLoaded && IsSuperCallStatement(statement))
            {
                Emit(Opcode::LOAD_THIS, {m_derivedThisRegister});
                m_thisLoaded = true;
            }
        }
        // Reached when control runs off the end of the body; emitted even if the last statement is
        // a return.
        Emit(Opcode::RETURN_UNDEFINED, {});
    }

    // Parameters are bound from left to right, each one before the next default is compiled. So
    // `(a, b = a)` reads an initialised `a`, while `(a = b, b)` reads `b` too early.
    void BytecodeGenerator::CompileParameterList(FunctionNode* function)
    {
        for (uint32_t i = 0; i < function->parameters.Count(); ++i)
        {
            const Parameter& parameter = function->parameters[i];
            const uint32_t saved = NextRegister();
            uint32_t source = i;
            if (parameter.defaultValue != nullptr)
            {
                // The default runs exactly when the argument is undefined.
                const uint32_t t = Allocate();
                // The default is worked out in a copy, leaving argument register i as it was
                // passed. Passing `undefined` runs the default; passing `null` keeps `null`.
                Emit(Opcode::MOVE, {static_cast<int32_t>(t), static_cast<int32_t>(i)});
                Label skip;
                EmitConditionalJump(Opcode::JUMP_IF_NOT_UNDEFINED, t, skip);
                CompileExpression(parameter.defaultValue, t);
                Bind(skip);
                source = t;
            }
            if (parameter.pattern != nullptr)
                CompileDestructuring(parameter.pattern, source, true);
            else
            {
                const ResolvedName resolved = Resolve(parameter.name.Get());
                InitialiseName(parameter.name, resolved, source);
                MarkInitialised(resolved.binding, true);
            }
            RestoreRegisters(saved);
        }
        if (function->restName || function->restPattern != nullptr)
        {
            const uint32_t saved = NextRegister();
            const uint32_t r = Allocate();
            // The second operand is the number of ordinary parameters, which is where the rest
            // begins: for `(a, ...r)` called with 1, 2, 3 it is 1, and `r` becomes [2, 3].
            Emit(Opcode::CREATE_REST, {static_cast<int32_t>(r), static_cast<int32_t>(function->parameters.Count())});
            if (function->restPattern != nullptr)
                CompileDestructuring(function->restPattern, r, true);
            else
            {
                const ResolvedName resolved = Resolve(function->restName.Get());
                InitialiseName(function->restName, resolved, r);
                MarkInitialised(resolved.binding, true);
            }
            RestoreRegisters(saved);
        }
    }

    // Stores the value in `source` into a target of any shape. With `initialise` true the names
    // are bindings being given their first value; with false they are existing variables or
    // properties being assigned.
    void BytecodeGenerator::CompileDestructuring(Expression* target, uint32_t source, bool initialise)
    {
        // Nested patterns come back here through StoreToTarget, so the recursion depth follows the
        // source text and has to be checked.
        CheckStack();
        if (target->type == NodeType::ArrayPattern)
            CompileArrayPattern(static_cast<ArrayPattern*>(target), source, initialise);
        else if (target->type == NodeType::ObjectPattern)
            CompileObjectPattern(static_cast<ObjectPattern*>(target), source, initialise);
        else
        {
            const uint32_t saved = NextRegister();
            const TargetReference reference = EvaluateTargetReference(target, initialise);
            StoreToTarget(target, reference, source, initialise);
            RestoreRegisters(saved);
        }
    }

    // Evaluates the parts of a target that must run before its value is fetched and returns the
    // registers holding them. The caller must keep these registers until StoreToTarget has used
    // them. Nested patterns need nothing here and give back an untouched reference.
    BytecodeGenerator::TargetReference BytecodeGenerator::EvaluateTargetReference(Expression* target,
                                                                                  bool initialise)
    {
        TargetReference reference;
        if (target->type == NodeType::Identifier)
        {
            // A name needs an early reference only when it is assigned inside `with` and cannot be
            // resolved at compile time. RESOLVE_NAME then fixes where the name lives before later
            // expressions can change that.
            if (initialise || !m_record.insideWith)
                return reference;
            const auto* identifier = static_cast<const Identifier*>(target);
            if (Resolve(identifier->name.Get()).place != NamePlace::Dynamic)
                return reference;
            reference.first = static_cast<int32_t>(Allocate());
            Emit(Opcode::RESOLVE_NAME,
                 {reference.first, static_cast<int32_t>(m_code->AddName(identifier->name.Get()))});
        }
        else if (target->type == NodeType::MemberExpression)
        {
            auto* member = static_cast<MemberExpression*>(target);
            reference.first = static_cast<int32_t>(Allocate());
            CompileExpression(member->object, static_cast<uint32_t>(reference.first));
            // A null property means `object.name`, whose name is known now; otherwise the computed
            // key gets a register of its own.
            if (member->property != nullptr)
            {
                reference.second = static_cast<int32_t>(Allocate());
                CompileExpression(member->property, static_cast<uint32_t>(reference.second));
            }
        }
        return reference;
    }

    // Completes what EvaluateTargetReference began, so `reference` must come from the same target
    // with the same `initialise`. Temporaries taken here are left for the caller to release.
    void BytecodeGenerator::StoreToTarget(Expression* target, const TargetReference& reference, uint32_t value,
                                          bool initialise)
    {
        switch (target->type)
        {
        case NodeType::ArrayPattern:
        case NodeType::ObjectPattern:
            CompileDestructuring(target, value, initialise);
            break;
        case NodeType::Identifier:
        {
            const auto* identifier = static_cast<const Identifier*>(target);
            const ResolvedName resolved = Resolve(identifier->name.Get());
            SetPosition(target);
            if (initialise)
            {
                InitialiseName(identifier->name, resolved, value);
                MarkInitialised(resolved.binding, false);
            }
            else
                AssignName(identifier->name, resolved, value, reference.first);
            break;
        }
        case NodeType::MemberExpression:
        {
            const auto* member = static_cast<const MemberExpression*>(target);
            SetPosition(target);
            // The cache index is taken afresh at this spot, so two property stores do not share
            // one.
            if (member->property == nullptr)
                Emit(Opcode::SET_PROPERTY,
                     {reference.first, static_cast<int32_t>(m_code->AddName(member->name.Get())),
                      static_cast<int32_t>(value), static_cast<int32_t>(m_propertyCacheCount++)});
            else
                Emit(Opcode::SET_ELEMENT, {reference.first, reference.second, static_cast<int32_t>(value)});
            break;
        }
        default:
        {
            // Call targets are left to the tree evaluator by scope analysis;
            // anything else cannot be stored to.
            const uint32_t t = Allocate();
            SetPosition(target);
            Emit(Opcode::EVALUATE, {static_cast<int32_t>(t), static_cast<int32_t>(m_code->AddNode(target))});
            break;
        }
        }
    }

    // Steps an iterator once per element, holes included. The iterator, its `next` method and the
    // done flag fill three adjacent registers, which the close handler also names. They are not
    // released here; that falls to the caller.
    void BytecodeGenerator::CompileArrayPattern(ArrayPattern* pattern, uint32_t source, bool initialise)
    {
        const uint32_t it = Allocate(3);
        const int32_t itReg = static_cast<int32_t>(it);
        const int32_t nx = itReg + 1;
        const int32_t dn = itReg + 2;
        SetPosition(pattern);
        Emit(Opcode::GET_ITERATOR, {itReg, nx, static_cast<int32_t>(source)});
        Emit(Opcode::LOAD_FALSE, {dn});
        const uint32_t depth = m_scopeDepth;
        // The guarded range starts after GET_ITERATOR: if that throws, there is no iterator to
        // close.
        const uint32_t start = WordCount();
        for (PatternElement& element : pattern->elements)
        {
            const uint32_t saved = NextRegister();
            TargetReference reference;
            // The reference comes before the step, so `[f().x] = list` calls `f` before `next()`.
            // A hole, as in `[, b]`, has no target but still takes a value from the iterator.
            if (element.target != nullptr)
                reference = EvaluateTargetReference(element.target, initialise);
            const uint32_t v = Allocate();
            Label next;
            Emit(Opcode::ITERATOR_STEP, {static_cast<int32_t>(v), dn, itReg, nx, -1});
            // The jump operand is the last word of the instruction just emitted. It is bound to
            // the very next instruction, so an exhausted iterator carries on here and the default,
            // if there is one, is applied.
            next.operandFixups.PushBack(WordCount() - 1);
            Bind(next);
            if (element.target != nullptr)
            {
                if (element.defaultValue != nullptr)
                {
                    Label skip;
                    EmitConditionalJump(Opcode::JUMP_IF_NOT_UNDEFINED, v, skip);
                    CompileExpression(element.defaultValue, v);
                    Bind(skip);
                }
                StoreToTarget(element.target, reference, v, initialise);
            }
            RestoreRegisters(saved);
        }
        if (pattern->rest != nullptr)
        {
            const uint32_t saved = NextRegister();
            const TargetReference reference = EvaluateTargetReference(pattern->rest, initialise);
            const uint32_t a = Allocate(2);
            const int32_t g = static_cast<int32_t>(a) + 1;
            // Collects what the iterator has left: for `[x, ...r] = [1, 2, 3]`, the loop appends 2
            // and 3 and then leaves through `exit`. The rest target's reference was evaluated
            // once, before the loop.
            Emit(Opcode::NEW_ARRAY, {static_cast<int32_t>(a), 0});
            Label loop;
            Label exit;
            Bind(loop);
            const uint32_t step = Emit(Opcode::ITERATOR_STEP, {g, dn, itReg, nx, -1});
            // ITERATOR_STEP is one opcode word and five operands, so if it starts at word 10, its
            // jump target is word 15.
            exit.operandFixups.PushBack(step + 5);
            Emit(Opcode::ARRAY_APPEND, {static_cast<int32_t>(a), g});
            EmitJump(loop);
            Bind(exit);
            StoreToTarget(pattern->rest, reference, a, initialise);
            RestoreRegisters(saved);
        }
        // The range ends before ITERATOR_CLOSE, so an exception thrown while closing on the normal
        // path does not start a second close.
        const uint32_t end = WordCount();
        SetPosition(pattern);
        Emit(Opcode::ITERATOR_CLOSE, {itReg, dn});
        ExceptionHandler handler;
        handler.kind = HandlerKind::IteratorClose;
        handler.start = start;
        handler.end = end;
        handler.handler = 0;
        handler.depth = depth;
        handler.register1 = it;
        handler.register2 = static_cast<uint32_t>(dn);
        // Added after the elements are compiled, so handlers of nested patterns stand earlier in
        // the list than this outer one.
        m_code->handlers.PushBack(handler);
    }

    void BytecodeGenerator::CompileObjectPattern(ObjectPattern* pattern, uint32_t source, bool initialise)
    {
        SetPosition(pattern);
        // Runs even for a pattern with no properties, so `({} = null)` throws as the language
        // requires.
        Emit(Opcode::CHECK_DESTRUCTIBLE, {static_cast<int32_t>(source)});
        // Stays -1 when there is no rest; otherwise it names an array of the keys taken by name,
        // which the rest must leave out.
        int32_t keys = -1;
        if (pattern->rest != nullptr)
        {
            keys = static_cast<int32_t>(Allocate());
            Emit(Opcode::NEW_ARRAY, {keys, static_cast<int32_t>(pattern->properties.Count())});
        }
        for (PatternElement& property : pattern->properties)
        {
            const uint32_t saved = NextRegister();
            int32_t e = -1;
            if (property.computedKey != nullptr)
            {
                e = static_cast<int32_t>(Allocate());
                CompileExpression(property.computedKey, static_cast<uint32_t>(e));
                SetPosition(property.computedKey);
                // Converting the key once means a key object's `toString` runs a single time,
                // though the result may be used both in the key list and in the read.
                Emit(Opcode::TO_PROPERTY_KEY, {e, e});
            }
            if (keys >= 0)
            {
                if (e >= 0)
                    Emit(Opcode::ARRAY_APPEND, {keys, e});
                else
                {
                    const uint32_t k = Allocate();
                    Emit(Opcode::LOAD_CONSTANT,
                         {static_cast<int32_t>(k), static_cast<int32_t>(m_code->AddStringConstant(property.name.Get()))});
                    Emit(Opcode::ARRAY_APPEND, {keys, static_cast<int32_t>(k)});
                }
            }
            // After the key but before the read, which is the order the language sets for side
            // effects in `({[k()]: o().x} = source)`: `k`, then `o`, then the property.
            const TargetReference reference = EvaluateTargetReference(property.target, initialise);
            const uint32_t v = Allocate();
            SetPosition(property.target);
            if (e >= 0)
                Emit(Opcode::GET_ELEMENT, {static_cast<int32_t>(v), static_cast<int32_t>(source), e});
            else
                Emit(Opcode::GET_PROPERTY, {static_cast<int32_t>(v), static_cast<int32_t>(source),
                                            static_cast<int32_t>(m_code->AddName(property.name.Get())),
                                            static_cast<int32_t>(m_propertyCacheCount++)});
            if (property.defaultValue != nullptr)
            {
                Label skip;
                EmitConditionalJump(Opcode::JUMP_IF_NOT_UNDEFINED, v, skip);
                CompileExpression(property.defaultValue, v);
                Bind(skip);
            }
            StoreToTarget(property.target, reference, v, initialise);
            RestoreRegisters(saved);
        }
        if (pattern->rest != nullptr)
        {
            const uint32_t saved = NextRegister();
            const TargetReference reference = EvaluateTargetReference(pattern->rest, initialise);
            const uint32_t o = Allocate();
            SetPosition(pattern);
            // The key list is complete by now. For `{a, ...r} = {a: 1, b: 2}` it holds "a", so `r`
            // becomes {b: 2}.
            Emit(Opcode::COPY_REST, {static_cast<int32_t>(o), static_cast<int32_t>(source), keys});
            StoreToTarget(pattern->rest, reference, o, initialise);
            RestoreRegisters(saved);
        }
    }
}
