// The tree-walking tier's statements, and the frames, declarations and
// arguments objects of the code it runs: function bodies the compiler
// refused, scripts without bytecode and eval code.

#include "javascript/interpreter/Interpreter.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

#include <new>

namespace javascript
{
    namespace
    {
        using TreeCompletion = Interpreter::TreeCompletion;

        // Puts the frame's environment back however a block, loop or clause
        // ends.
        struct TreeScopeGuard
        {
            // Takes a second reference to the environment current at construction, so build the
            // guard before TreePushScope replaces it. Built afterwards, it would put the inner
            // scope back instead of the outer one.
            explicit TreeScopeGuard(Interpreter::Frame* frame) : frame(frame), saved(frame->environment) {}
            TreeScopeGuard(const TreeScopeGuard&) = delete;
            TreeScopeGuard& operator=(const TreeScopeGuard&) = delete;
            // Runs during exception unwinding too, so a catch or finally block further out starts
            // in the environment its try statement had, not in that of the block that threw.
            ~TreeScopeGuard() { frame->environment = static_cast<CellRef&&>(saved); }
            Interpreter::Frame* frame;
            CellRef saved;
        };

        // Ends the call's frame on return and on exception alike. EvaluateFunctionBody creates it
        // directly after the push, so nothing that throws in between can leave m_currentFrame
        // pointing at a finished call.
        struct TreeFrameGuard
        {
            Interpreter* interpreter;
            Interpreter::Frame* frame;
            // Must match the function that pushed the frame: true for PushTreeFrame, false for
            // PushGeneratorFrame. A generator's frame handed to PopTreeFrame would be released to
            // the pool although its generator still owns it.
            bool pooled = true;
            ~TreeFrameGuard()
            {
                if (pooled)
                    interpreter->PopTreeFrame(frame);
                else
                    interpreter->PopGeneratorFrame(frame);
            }
        };

        // Clamps a wide count to a 16-bit room: 12 stays 12, 70000 becomes 65535. The result is
        // just a size to reserve; callers go on to add their bindings or properties whatever it
        // was.
        uint32_t TreeStatementRoom(uint64_t count) noexcept
        {
            return count > 0xFFFFu ? 0xFFFFu : static_cast<uint32_t>(count);
        }

        // Makes a new environment inside the current one and installs it in the frame. Nothing
        // here undoes that, so the caller must already hold a TreeScopeGuard.
        void TreePushScope(Runtime* runtime, Interpreter::Frame* frame, uint64_t room)
        {
            frame->environment =
                Environment::Create(runtime->GetHeap(), frame->environment.As<Environment>(), TreeStatementRoom(room));
        }

        // An if, loop, switch, try, catch or with statement has undefined as
        // its value until a statement inside gives one, so in a script or eval
        // the value of an earlier statement does not show through it.
        void ResetCompletionValue(Interpreter::Frame* frame) noexcept
        {
            // A null function marks script or eval code. Frames of functions are skipped because
            // an ExpressionStatement records no value for them either.
            if (frame->function == nullptr)
                frame->completionValue = Value();
        }

        // Tells LabeledStatement whether to hand its labels to EvaluateLoop. A loop type missing
        // from this list would run without its labels, and a "continue outer" aimed at it would
        // pass straight through it.
        bool TreeStatementIsLoop(const Statement* node) noexcept
        {
            switch (node->type)
            {
            case NodeType::ForStatement:
            case NodeType::ForInStatement:
            case NodeType::ForOfStatement:
            case NodeType::WhileStatement:
            case NodeType::DoWhileStatement: return true;
            default: return false;
            }
        }

        // The rule every loop applies after its body: true to go on, else
        // the loop ends with result.
        bool TreeLoopGoesOn(TreeCompletion completion, Interpreter::Frame* frame, const Interpreter::LabelSet& labels,
                            TreeCompletion& result) noexcept
        {
            switch (completion)
            {
            case TreeCompletion::Normal: return true;
            case TreeCompletion::Break:
                // A plain break is used up here and the loop ends normally. A labelled one stays a
                // Break even when the label is this loop's own, because LabeledStatement is what
                // matches and clears it.
                result = frame->pendingLabel == nullptr ? TreeCompletion::Normal : TreeCompletion::Break;
                return false;
            case TreeCompletion::Continue:
                // For "a: b: while (x) ..." the set holds both a and b, so "continue a", "continue
                // b" and a plain continue all go on with this loop.
                if (frame->pendingLabel == nullptr || labels.Contains(frame->pendingLabel))
                {
                    frame->pendingLabel = nullptr;
                    return true;
                }
                // The label belongs to a loop further out. pendingLabel stays set so that the
                // outer loop's own call of this function can recognise it.
                result = TreeCompletion::Continue;
                return false;
            default: result = completion; return false;
            }
        }

        // Lets blocks and switches that declare nothing run in the environment they are in,
        // without the cost of a new one.
        bool TreeHasDeclarations(const ScopeDeclarations& scope) noexcept
        {
            return !scope.lexicals.IsEmpty() || !scope.functions.IsEmpty();
        }
    }

    // Takes the next frame of the pool, clears what its last user may have left and makes it
    // current. The caller still has to fill in the script, the function and the environments, and
    // must pair this with PopTreeFrame.
    Interpreter::Frame* Interpreter::PushTreeFrame(Frame* caller)
    {
        const uint64_t charge = FrameStackCharge(0);
        // Comes before the pool count and m_currentFrame change, so a call refused at this point
        // has nothing to undo.
        EnterFrameChecks(charge);
        // The pool is used as a stack indexed by m_framesInUse: with three frames made and two in
        // use, the one at index 2 is reused; with three in use, NewFrame supplies another.
        Frame* frame = m_framesInUse < m_framePool.Count() ? m_framePool[m_framesInUse].Get() : NewFrame();
        m_framesInUse += 1;
        // An empty window at the top keeps the register pool's order.
        frame->registers = m_registerTop;
        frame->slotCount = 0;
        frame->code = nullptr;
        frame->arguments = nullptr;
        frame->argumentCount = 0;
        frame->strict = 0;
        frame->returnsToLoop = 0;
        frame->callerRealm = m_runtime->CurrentRealm();
        frame->realm = m_runtime->CurrentRealm();
        frame->caller = caller;
        m_currentFrame = frame;
        // Uses the same charge that was checked above, so the room this frame was granted is no
        // longer counted as available to the calls it makes.
        m_runtime->RaiseStackLimit(charge);
        return frame;
    }

    // Makes the frame held by the generator current, with whoever starts the generator as its
    // caller. The pool and m_framesInUse are left alone, which is why PopGeneratorFrame has to be
    // its partner.
    Interpreter::Frame* Interpreter::PushGeneratorFrame(GeneratorObject* generator)
    {
        Frame* frame = GeneratorFrameOf(generator);
        const uint64_t charge = FrameStackCharge(0);
        const char local = 0;
        const uint64_t limit = m_runtime->StackLimit();
        // The address of a local stands in for the stack pointer on a stack that grows downwards.
        // With a limit of 0x10000 and a charge of 0x200, a local at 0x10100 lies below 0x10200 and
        // the call is refused. A limit of 0 turns the check off.
        if (limit != 0 && reinterpret_cast<uintptr_t>(&local) < limit + charge)
            m_runtime->ThrowStackOverflow();
        frame->registers = m_registerTop;
        frame->slotCount = 0;
        frame->callerRealm = m_runtime->CurrentRealm();
        frame->realm = m_runtime->CurrentRealm();
        frame->caller = m_currentFrame;
        m_currentFrame = frame;
        m_runtime->RaiseStackLimit(charge);
        return frame;
    }

    // Unlinks the frame without releasing it, since the generator keeps it and it did not come
    // from the pool.
    void Interpreter::PopGeneratorFrame(Frame* frame) noexcept { PopFrame(frame, frame->caller); }

    // Unlinks first and releases second: the frame's caller field is read here and must still be
    // intact at that moment.
    void Interpreter::PopTreeFrame(Frame* frame) noexcept
    {
        PopFrame(frame, frame->caller);
        ReleaseFrame(frame);
    }

    // Fills frame->environment, which must already be the scope the declarations belong to.
    // Functions get their closures straight away and can be called above their declaration; let,
    // const and class names stay empty until their own statement runs.
    void Interpreter::InstantiateBlockDeclarations(const ScopeDeclarations& scope, Frame* frame)
    {
        auto* environment = frame->environment.As<Environment>();
        // Counts what is already there as well, because a function with simple parameters shares
        // one environment between parameters and body: 3 bindings present, 2 lexicals and 1
        // function make a room of 6.
        environment->Reserve(
            TreeStatementRoom(environment->Count() + scope.lexicals.Count() + scope.functions.Count()));
        for (const LexicalDeclaration& lexical : scope.lexicals)
        {
            // The empty value marks the dead zone. It differs from undefined, which is an ordinary
            // value a variable may hold, and it is what InitializeName later replaces.
            Binding* binding = environment->SetBinding(lexical.name.Get(), Value::Empty(), lexical.isConst);
            binding->lexical = 1;
        }
        for (const FunctionDeclaration* declaration : scope.functions)
        {
            Value function;
            // The closure captures the frame's present environment, so that environment has to be
            // installed before this runs. The lexical names are already in it, still empty, and
            // the function sees them once they are initialised.
            MakeClosure(function, declaration->function, frame);
            environment->SetBinding(declaration->function->name.Get(), function, false);
        }
    }

    // Builds the object from the values passed in the call, not from the parameters, so surplus
    // arguments are present and omitted ones are absent. For function f(a, b) called as f(1),
    // length is 1 and there is no element 1.
    Value Interpreter::CreateArgumentsObject(ScriptFunction* function, const Value* arguments, uint64_t count)
    {
        Realm* realm = m_runtime->CurrentRealm();
        Object* prototype = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
        CellRef made(m_runtime->GetHeap().NewCell<ArgumentsObject>(m_runtime, prototype));
        auto* object = made.As<Object>();
        // The three extra places are for length, the iterator and callee: a call with two
        // arguments reserves five.
        object->ReserveProperties(TreeStatementRoom(count + 3));
        // The upper bound keeps the cast below from wrapping round to index 0 for a count beyond
        // 32 bits.
        for (uint64_t i = 0; i < count && i < 0xFFFFFFFFull; ++i)
            object->DefineOwnProperty(m_runtime->InternIndex(static_cast<uint32_t>(i)).Get(),
                                      PropertyDescriptor::Data(arguments[i], 7));
        object->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::Length),
                                  PropertyDescriptor::Data(Value::Number(static_cast<double>(count)), 5));
        // The iterator is the realm's own array values function, so the object can be spread or
        // used in for-of. Without a realm, or before that intrinsic exists, the property is simply
        // left out.
        Object* values = realm != nullptr ? realm->Intrinsic(IntrinsicSlot::ArrayPrototypeValues) : nullptr;
        if (values != nullptr)
            object->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::SymbolIterator),
                                      PropertyDescriptor::Data(Value::FromCell(values), 5));
        const FunctionNode* node = function != nullptr ? function->Node() : nullptr;
        // Strict functions and those with defaults, patterns or a rest element get a callee that
        // throws on reading and on writing, the same function serving as getter and setter. Others
        // get the function itself.
        if (node != nullptr && (node->strict || !node->hasSimpleParameters))
        {
            Object* thrower = realm != nullptr ? realm->Intrinsic(IntrinsicSlot::ThrowTypeError) : nullptr;
            if (thrower != nullptr)
                object->DefineOwnProperty(
                    m_runtime->WellKnownName(WellKnown::Callee),
                    PropertyDescriptor::Accessor(Value::FromCell(thrower), Value::FromCell(thrower), 0));
        }
        else if (function != nullptr)
            object->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::Callee),
                                      PropertyDescriptor::Data(Value::FromCell(function), 5));
        return Value(static_cast<CellRef&&>(made));
    }

    // Creates the bindings a body needs before its first statement, in an order that matters: own
    // name, parameters, arguments object, defaults and patterns, vars, then lexicals and
    // functions. It expects the call's environments to be in the frame and may replace them when
    // the parameter list is not simple.
    void Interpreter::FunctionDeclarationInstantiation(ScriptFunction* function, const Value* arguments,
                                                       uint64_t count, Frame* frame)
    {
        FunctionNode* node = function->Node();
        auto* environment = frame->environment.As<Environment>();
        // In this case EvaluateFunctionBody has already bound the function's own name in an
        // environment outside this one, so step 1 must leave it alone.
        const bool sloppyEval = !node->strict && node->hasDirectEval;
        // 1. A named function expression sees its own name (quietly
        // read-only); parameters and vars of that name shadow it.
        if (node->hasOwnNameBinding && !sloppyEval && node->name)
            environment->AddBinding(node->name.Get(), Value::FromCell(function), true)->silentImmutable = 1;
        // 2. Parameters.
        const uint64_t parameterCount = node->parameters.Count();
        // A simple list runs no script code while binding, so values can go in at once. Missing
        // arguments become undefined, and surplus ones are reachable through the arguments object
        // alone.
        if (node->hasSimpleParameters)
        {
            for (uint64_t i = 0; i < parameterCount; ++i)
                if (node->parameters[i].name)
                    environment->SetBinding(node->parameters[i].name.Get(), i < count ? arguments[i] : Value(), false);
        }
        else
        {
            // The names all exist before the first default is evaluated. In function f(a = b, b)
            // the default therefore finds the parameter b, still empty, and not a variable b from
            // outside.
            for (const Parameter& parameter : node->parameters)
                if (parameter.name)
                    environment->SetBinding(parameter.name.Get(), Value::Empty(), false);
            for (const StringRef& name : node->boundNames)
                environment->SetBinding(name.Get(), Value::Empty(), false);
            if (node->restName)
                environment->SetBinding(node->restName.Get(), Value::Empty(), false);
        }
        // 3. The arguments object.
        PrimitiveString* argumentsName = m_runtime->WellKnownName(WellKnown::Arguments);
        // Arrows and class initialisers have no arguments object of their own. A direct eval
        // counts as a use, since its text may name arguments where the function's own source does
        // not.
        if (!node->isArrow && !node->isClassInitializer && (node->usesArguments || node->hasDirectEval))
        {
            const Binding* existing = environment->FindBinding(argumentsName);
            // A parameter called arguments wins over the object, even while it is still empty. The
            // name of a function expression called arguments does not, and its silently immutable
            // binding gives way.
            if (existing == nullptr || existing->silentImmutable)
                environment->SetBinding(argumentsName, CreateArgumentsObject(function, arguments, count), false);
        }
        // 4. Parameter lists with defaults, patterns or a rest element bind
        // in order; later parameters are still in their dead zone.
        if (!node->hasSimpleParameters)
        {
            for (uint64_t i = 0; i < parameterCount; ++i)
            {
                const Parameter& parameter = node->parameters[i];
                Value value = i < count ? arguments[i] : Value();
                // An argument passed as undefined takes the default just as a missing one does:
                // with a = 1, f() and f(undefined) both give 1, while f(null) keeps null.
                if (value.IsUndefined() && parameter.defaultValue != nullptr)
                {
                    // Passing the parameter's name lets an anonymous function used as a default
                    // take it. A pattern has no single name, so its default is evaluated plainly.
                    if (parameter.pattern == nullptr)
                        NamedEvaluation(value, parameter.defaultValue, frame, Value::FromStringRef(parameter.name));
                    else
                        Evaluate(value, parameter.defaultValue, frame);
                }
                if (parameter.pattern != nullptr)
                    BindPattern(parameter.pattern, value, 1, frame);
                else
                    InitializeName(parameter.name.Get(), value, frame);
            }
            if (node->restName || node->restPattern != nullptr)
            {
                CellRef rest = m_runtime->NewArray();
                auto* array = rest.As<ArrayObject>();
                // The test also protects the unsigned subtraction, which would wrap if fewer
                // arguments than parameters were passed. For f(a, ...r), f(1, 2, 3) gives r = [2,
                // 3] and f(1) gives an empty array.
                if (count > parameterCount)
                {
                    array->Reserve(count - parameterCount);
                    for (uint64_t i = parameterCount; i < count; ++i)
                        array->Push(arguments[i]);
                }
                const Value restValue(static_cast<CellRef&&>(rest));
                if (node->restPattern != nullptr)
                    BindPattern(node->restPattern, restValue, 1, frame);
                else
                    InitializeName(node->restName.Get(), restValue, frame);
            }
        }
        // 5. Var names.
        const ScopeDeclarations& scope = node->scope;
        // With simple parameters, vars share the parameters' environment and a var that repeats a
        // name adds nothing: in function f(a) { var a; } the variable keeps the argument's value.
        // A binding for the function's own name is replaced by an undefined var.
        if (node->hasSimpleParameters)
        {
            for (const StringRef& name : scope.varNames)
            {
                const Binding* binding = environment->FindBinding(name.Get());
                if (binding == nullptr || binding->silentImmutable)
                    environment->SetBinding(name.Get(), Value(), false);
            }
        }
        else
        {
            // The body's vars get an environment of their own, inside that of the parameters, so
            // closures made by default expressions do not see them.
            CellRef variables = Environment::Create(
                m_runtime->GetHeap(), environment,
                TreeStatementRoom(scope.varNames.Count() + scope.functions.Count() + scope.lexicals.Count()));
            for (const StringRef& name : scope.varNames)
            {
                // A var that repeats a parameter starts with the parameter's value, so with
                // function f(a = 1) { var a; } the body reads 1. The two are separate bindings
                // from then on, and closures in the parameter list keep the original.
                const Binding* parameter = environment->FindBinding(name.Get());
                Value initial;
                if (parameter != nullptr && !parameter->silentImmutable && !parameter->value.IsEmpty())
                    initial = parameter->value;
                if (variables.As<Environment>()->FindBinding(name.Get()) == nullptr)
                    variables.As<Environment>()->AddBinding(name.Get(), initial, false);
            }
            frame->environment = variables;
            // The entry environment has to move along with the current one: the block-level
            // function copy in EvaluateStatement starts its store there and must find the body's
            // vars before the parameters.
            frame->entryEnvironment = variables;
        }
        // 6. The body's lexical and function declarations.
        InstantiateBlockDeclarations(scope, frame);
    }

    // Runs one call from frame to result. It sets up the environments, lets
    // FunctionDeclarationInstantiation fill them, then walks the body; explicitReturn separates a
    // return statement from falling off the end, and thisOut, if given, reports the this binding
    // after the body.
    void Interpreter::EvaluateFunctionBody(Value& out, ScriptFunction* function, const Value& thisValue,
                                           Object* newTarget, const Value* arguments, uint64_t count, Value* thisOut,
                                           bool& explicitReturn)
    {
        FunctionNode* node = function->Node();
        // A generator's body runs in the frame its generator keeps on its own
        // stack: that frame outlives each step, so it never comes from the
        // pool.
        GeneratorObject* generator = m_startingGenerator;
        // Cleared before anything else can run, so that a function called from a parameter default
        // does not mistake this generator for its own.
        m_startingGenerator = nullptr;
        Frame* frame = generator != nullptr ? PushGeneratorFrame(generator) : PushTreeFrame(m_currentFrame);
        TreeFrameGuard guard{this, frame, generator == nullptr};
        frame->script = function->Script();
        frame->function = function;
        frame->callee = CellRef(function);
        frame->strict = node->strict ? 1 : 0;
        frame->currentNode = node;
        frame->arguments = arguments;
        frame->argumentCount = count;
        frame->newTarget = newTarget != nullptr ? Value::FromCell(newTarget) : Value();
        const bool sloppyEval = !node->strict && node->hasDirectEval;
        const bool simple = node->hasSimpleParameters;

        // The environments of the call.
        Heap& heap = m_runtime->GetHeap();
        CellRef closure(function->GetEnvironment());
        // When eval may declare variables, the own name goes into a separate environment just
        // outside the function's. An eval'd var of the same name can then be added inside and
        // shadow it, without meeting the read-only binding.
        if (sloppyEval && node->hasOwnNameBinding && node->name)
        {
            CellRef named = Environment::Create(heap, closure.As<Environment>(), 1);
            named.As<Environment>()->AddBinding(node->name.Get(), Value::FromCell(function), true)->silentImmutable = 1;
            closure = static_cast<CellRef&&>(named);
        }
        const ScopeDeclarations& scope = node->scope;
        // The three spare places are for the function's own name, the arguments object and the
        // rest name. For function f(a, b) { var c; let d; } the room comes to 2 + 3 + 2 = 7.
        uint64_t room = node->parameters.Count() + node->boundNames.Count() + 3;
        if (simple)
            room += scope.varNames.Count() + scope.lexicals.Count() + scope.functions.Count();
        // Here the parameters go into the inner environment made further down, so this outer one
        // starts with nothing in it.
        if (sloppyEval && !simple)
            room = 0;
        CellRef environment;
        // An arrow takes this, and the environment that holds it, from where it was created; the
        // thisValue passed to this call is not looked at.
        if (node->isArrow)
        {
            environment = Environment::Create(heap, closure.As<Environment>(), TreeStatementRoom(room));
            frame->thisEnvironment = function->CapturedFunctionEnvironment();
            frame->thisValue = function->CapturedThis();
        }
        else
        {
            environment = FunctionEnvironment::Create(heap, closure.As<Environment>(), function, frame->newTarget,
                                                      TreeStatementRoom(room));
            auto* functionEnvironment = environment.As<FunctionEnvironment>();
            // An empty thisValue means this is not bound yet, as in a derived constructor before
            // super() returns. The function environment is then left without one instead of
            // receiving undefined.
            if (!thisValue.IsEmpty())
            {
                // Sloppy code sees an absent this as the global this and a
                // primitive one as its wrapper.
                Realm* realm = frame->realm;
                Object* globalThis = realm == nullptr                   ? nullptr
                                     : realm->GlobalThis() != nullptr ? realm->GlobalThis()
                                                                      : realm->GlobalObject();
                if (!node->strict && thisValue.IsNullish() && globalThis != nullptr)
                    frame->thisValue = Value::FromCell(globalThis);
                else if (!node->strict && !thisValue.IsNullish() && !thisValue.IsObject())
                    frame->thisValue = Value(ToObject(m_runtime, thisValue));
                else
                    frame->thisValue = thisValue;
                // Stores the converted value, not the one passed in, so code that reads this
                // through the environment agrees with code that reads it from the frame.
                functionEnvironment->SetThisValue(frame->thisValue);
            }
            frame->thisEnvironment = functionEnvironment;
        }
        // Eval may add bindings at run time: no location caches below.
        if (sloppyEval)
            environment.As<Environment>()->SetEvalScope();
        frame->environment = environment;
        frame->entryEnvironment = environment;
        // Parameters are bound one level further in than the entry environment, which keeps
        // variables declared by an eval in the parameter list apart from the parameters
        // themselves.
        if (sloppyEval && !simple)
            frame->environment =
                Environment::Create(heap, environment.As<Environment>(),
                                    TreeStatementRoom(node->parameters.Count() + node->boundNames.Count() + 3));
        FunctionDeclarationInstantiation(function, arguments, count, frame);
        if (generator != nullptr)
        {
            // The prologue is done: the call returns the generator object.
            Value received;
            // An error thrown while binding parameters has reached the caller before this point.
            // The body below starts when the generator is first resumed, and the value sent with
            // that resumption is not used.
            GeneratorYield(generator, Value(), received);
            frame->currentNode = node;
        }

        // A field initialiser's single expression takes the field's name.
        explicitReturn = false;
        // Handles initialisers such as x = () => 1, whose body is a single return: the name goes
        // to the expression, so the arrow is called x. Computing the result directly makes a walk
        // through the statement list unnecessary.
        if (node->isClassInitializer && node->body.Count() == 1 &&
            node->body[0]->type == NodeType::ReturnStatement &&
            static_cast<ReturnStatement*>(node->body[0])->argument != nullptr && function->InitializerName() != nullptr)
        {
            explicitReturn = true;
            NamedEvaluation(out, static_cast<ReturnStatement*>(node->body[0])->argument, frame,
                            Value::FromString(function->InitializerName()));
            return;
        }
        const TreeCompletion completion = EvaluateStatementList(node->body, frame);
        // Lets the caller tell "return undefined" from a body that just ended, although out is
        // undefined in both cases.
        explicitReturn = completion == TreeCompletion::Return;
        out = explicitReturn ? frame->returnValue : Value();
        if (thisOut != nullptr)
        {
            // Read after the body because a super() call inside it may have bound this in the
            // meantime. An arrow has no this of its own to report, so it yields the empty value.
            if (frame->thisEnvironment != nullptr && !node->isArrow)
                *thisOut = frame->thisEnvironment->ThisValue();
            else
                *thisOut = Value::Empty();
        }
    }

    // Stops at the first statement that does not complete normally and passes its completion up
    // unchanged; the label or return value that belongs to it waits in the frame.
    Interpreter::TreeCompletion Interpreter::EvaluateStatementList(const core::Array<Statement*>& list, Frame* frame)
    {
        for (Statement* statement : list)
        {
            const TreeCompletion completion = EvaluateStatement(statement, frame);
            if (completion != TreeCompletion::Normal)
                return completion;
        }
        return TreeCompletion::Normal;
    }

    // Reports how the statement ended through its result, with the details kept in the frame:
    // returnValue for Return, pendingLabel for Break and Continue. Script exceptions travel as C++
    // ThrownValue exceptions and never appear as a completion.
    Interpreter::TreeCompletion Interpreter::EvaluateStatement(Statement* node, Frame* frame)
    {
        const char local = 0;
        // Nested statements recurse on the native stack, so deeply nested source has to be checked
        // here as well as at calls.
        m_runtime->CheckStack(&local);
        frame->currentNode = node;
        switch (node->type)
        {
        case NodeType::VariableDeclaration:
        {
            auto* declaration = static_cast<VariableDeclaration*>(node);
            const bool isVar = declaration->kind == DeclarationKind::Var;
            for (VariableDeclarator& declarator : declaration->declarators)
            {
                if (declarator.pattern != nullptr)
                {
                    Value value;
                    if (declarator.init != nullptr)
                        Evaluate(value, declarator.init, frame);
                    // A missing initialiser leaves value undefined. The third argument is 0 where
                    // existing variables are assigned, as for var, and 1 where new bindings are
                    // initialised, as for let, const and parameters.
                    BindPattern(declarator.pattern, value, isVar ? 0 : 1, frame);
                    continue;
                }
                // "var x;" must not touch x, which may already hold a value, for example on a
                // second pass through a loop. "let x;" goes on below, because storing undefined is
                // what ends its dead zone.
                if (isVar && declarator.init == nullptr)
                    continue;
                Value value;
                if (declarator.init != nullptr)
                    NamedEvaluation(value, declarator.init, frame, Value::FromStringRef(declarator.name));
                // Evaluating the initialiser may have moved currentNode elsewhere; it is put back
                // so that an error in the store below belongs to this declaration.
                frame->currentNode = node;
                if (isVar)
                    SetName(declarator.name.Get(), value, frame, &declarator.hopSlot);
                else
                    InitializeName(declarator.name.Get(), value, frame);
            }
            return TreeCompletion::Normal;
        }
        case NodeType::FunctionDeclaration:
        {
            auto* declaration = static_cast<FunctionDeclaration*>(node);
            // The closure was already made on entry to the scope by InstantiateBlockDeclarations,
            // so reaching the declaration usually has no effect.
            if (!declaration->annexBHoisted)
                return TreeCompletion::Normal;
            // A function declared in a block of sloppy code is copied to
            // the var of the same name when its declaration is reached.
            PrimitiveString* name = declaration->function->name.Get();
            for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
                 environment = environment->Outer())
            {
                if (const Binding* binding = environment->FindBinding(name))
                {
                    if (!binding->value.IsEmpty())
                    {
                        const Value value = binding->value;
                        // The store starts at the entry environment, outside the block. Starting
                        // at the current one would find the block's own binding again and copy the
                        // function onto itself.
                        PutName(frame->entryEnvironment.As<Environment>(), name, value, frame, nullptr);
                    }
                    break;
                }
                // An environment backed by an object, such as that of a with statement, ends the
                // search: going past it could pick up an unrelated outer binding of the same name.
                if (environment->BindingObject() != nullptr)
                    break;
            }
            return TreeCompletion::Normal;
        }
        case NodeType::ExpressionStatement:
        {
            Value value;
            Evaluate(value, static_cast<ExpressionStatement*>(node)->expression, frame);
            if (frame->function == nullptr)
                frame->completionValue = static_cast<Value&&>(value);
            return TreeCompletion::Normal;
        }
        case NodeType::BlockStatement:
        {
            auto* block = static_cast<BlockStatement*>(node);
            if (!TreeHasDeclarations(block->scope))
                return EvaluateStatementList(block->body, frame);
            // The guard must come before the push so that it saves the outer environment. It also
            // covers a break, return or exception out of the block.
            TreeScopeGuard guard(frame);
            TreePushScope(m_runtime, frame, block->scope.lexicals.Count() + block->scope.functions.Count());
            InstantiateBlockDeclarations(block->scope, frame);
            return EvaluateStatementList(block->body, frame);
        }
        case NodeType::EmptyStatement:
        case NodeType::DebuggerStatement: return TreeCompletion::Normal;
        case NodeType::IfStatement:
        {
            auto* statement = static_cast<IfStatement*>(node);
            ResetCompletionValue(frame);
            Value test;
            Evaluate(test, statement->test, frame);
            Statement* chosen = ToBoolean(test) ? statement->consequent : statement->alternate;
            return chosen != nullptr ? EvaluateStatement(chosen, frame) : TreeCompletion::Normal;
        }
        case NodeType::ForStatement:
        case NodeType::ForInStatement:
        case NodeType::ForOfStatement:
        case NodeType::WhileStatement:
        // A loop reached this way has no label of its own, so the set is empty and any labelled
        // continue in its body is passed outwards.
        case NodeType::DoWhileStatement: return EvaluateLoop(node, frame, LabelSet());
        case NodeType::ReturnStatement:
        {
            auto* statement = static_cast<ReturnStatement*>(node);
            Value value;
            if (statement->argument != nullptr)
                Evaluate(value, statement->argument, frame);
            frame->returnValue = static_cast<Value&&>(value);
            return TreeCompletion::Return;
        }
        case NodeType::BreakStatement:
            // A plain break stores null here, replacing whatever was left before. Loops and
            // switches test for that null to know the break is theirs.
            frame->pendingLabel = static_cast<BreakStatement*>(node)->label.Get();
            return TreeCompletion::Break;
        case NodeType::ContinueStatement:
            frame->pendingLabel = static_cast<ContinueStatement*>(node)->label.Get();
            return TreeCompletion::Continue;
        case NodeType::ThrowStatement:
        {
            Value value;
            Evaluate(value, static_cast<ThrowStatement*>(node)->argument, frame);
            frame->currentNode = node;
            m_runtime->NoteThrow(value);
            // Leaves by a C++ exception, so control does not run on into the next case.
            Throw(value);
        }
        // Works in stages: run the block, run the catch clause if a value was thrown, run the
        // finally block, then rethrow or complete. The handlers only record the outcome, so no
        // script code runs inside a C++ catch clause.
        case NodeType::TryStatement:
        {
            auto* statement = static_cast<TryStatement*>(node);
            ResetCompletionValue(frame);
            Value pending;
            // A separate flag is needed because "throw undefined" is valid, and pending would then
            // look the same as if nothing had been thrown.
            bool hasPending = false;
            TreeCompletion completion = TreeCompletion::Normal;
            try
            {
                completion = EvaluateStatement(statement->block, frame);
            }
            catch (const ThrownValue& thrown)
            {
                pending = thrown.GetValue();
                hasPending = true;
            }
            catch (const std::bad_alloc&)
            {
                // The memory limit's refusal is the script's RangeError, its catch clause's to see.
                pending = Value(m_runtime->NewOutOfMemoryError());
                hasPending = true;
            }
            catch (const GeneratorReturn& returned)
            {
                // A generator resumed by return: the catch clause does not
                // see it, the finally block does.
                frame->returnValue = returned.value;
                completion = TreeCompletion::Return;
            }
            if (hasPending && statement->handler != nullptr)
            {
                // Cleared first, so a catch clause that finishes ends the exception for good. If
                // the clause throws in turn, the flag is set again and the new value goes through
                // the finally block.
                hasPending = false;
                try
                {
                    ResetCompletionValue(frame);
                    // Destroyed before the handlers below run, so the finally block does not see
                    // the catch parameter even when the catch clause threw.
                    TreeScopeGuard guard(frame);
                    if (statement->paramPattern != nullptr)
                    {
                        // Only a plain parameter lets eval code declare a var
                        // of its name; names of a pattern block it.
                        TreePushScope(m_runtime, frame, 4);
                        // The pattern's names are declared empty before any is bound, so a default
                        // inside the pattern that reads a later name meets its dead zone.
                        DeclarePatternNames(statement->paramPattern, frame, false);
                        BindPattern(statement->paramPattern, pending, 1, frame);
                    }
                    else if (statement->paramName)
                    {
                        TreePushScope(m_runtime, frame, 1);
                        frame->environment.As<Environment>()->SetCatchScope();
                        frame->environment.As<Environment>()->AddBinding(statement->paramName.Get(), pending, false);
                    }
                    completion = EvaluateStatement(statement->handler, frame);
                }
                catch (const ThrownValue& thrown)
                {
                    pending = thrown.GetValue();
                    hasPending = true;
                }
                catch (const std::bad_alloc&)
                {
                    pending = Value(m_runtime->NewOutOfMemoryError());
                    hasPending = true;
                }
                catch (const GeneratorReturn& returned)
                {
                    // A generator can also be suspended inside the catch clause and resumed by
                    // return there, so this exit is recorded a second time; the finally block
                    // still runs.
                    frame->returnValue = returned.value;
                    completion = TreeCompletion::Return;
                }
            }
            if (statement->finalizer != nullptr)
            {
                // A finally block that completes normally leaves the value
                // of the try (or catch) block as the statement's value.
                const Value savedReturn = frame->returnValue;
                const Value savedCompletion = frame->completionValue;
                // Statements in the finally block overwrite these fields. In try { break outer; }
                // finally { for (;;) break; } the inner break sets the label to null, and without
                // the saved copy the first break would no longer be aimed at outer.
                const PrimitiveString* savedLabel = frame->pendingLabel;
                ResetCompletionValue(frame);
                const TreeCompletion finalCompletion = EvaluateStatement(statement->finalizer, frame);
                // An abrupt finish replaces what came before, a pending exception included: try {
                // throw 1; } finally { return 2; } returns 2. If the finally block throws, its
                // exception leaves from the line above and likewise wins.
                if (finalCompletion != TreeCompletion::Normal)
                    return finalCompletion;
                frame->returnValue = savedReturn;
                frame->completionValue = savedCompletion;
                frame->pendingLabel = savedLabel;
            }
            if (hasPending)
            {
                frame->currentNode = node;
                Throw(pending);
            }
            return completion;
        }
        case NodeType::SwitchStatement:
        {
            auto* statement = static_cast<SwitchStatement*>(node);
            ResetCompletionValue(frame);
            Value discriminant;
            // Evaluated before the switch's scope is pushed, so it cannot see names declared
            // inside the clauses.
            Evaluate(discriminant, statement->discriminant, frame);
            TreeScopeGuard guard(frame);
            if (TreeHasDeclarations(statement->scope))
            {
                // The clauses share one scope, so a let in one is visible, though perhaps still in
                // its dead zone, in the others.
                TreePushScope(m_runtime, frame, statement->scope.lexicals.Count() + statement->scope.functions.Count());
                InstantiateBlockDeclarations(statement->scope, frame);
            }
            const uint64_t caseCount = statement->cases.Count();
            // caseCount stands for "no clause". If nothing matches and there is no default, start
            // keeps that value and the loop that runs the bodies does not execute.
            uint64_t start = caseCount;
            uint64_t defaultClause = caseCount;
            for (uint64_t i = 0; i < caseCount; ++i)
            {
                if (statement->cases[i].test == nullptr)
                {
                    // The default clause is only remembered, as tests written after it still have
                    // to be tried. With clauses 1, default, 2 a value of 2 starts at index 2,
                    // while 9 starts at index 1 and then falls through into index 2.
                    defaultClause = i;
                    continue;
                }
                Value test;
                Evaluate(test, statement->cases[i].test, frame);
                if (IsStrictlyEqual(discriminant, test))
                {
                    start = i;
                    break;
                }
            }
            if (start == caseCount)
                start = defaultClause;
            for (uint64_t i = start; i < caseCount; ++i)
            {
                const TreeCompletion completion = EvaluateStatementList(statement->cases[i].body, frame);
                if (completion == TreeCompletion::Normal)
                    continue;
                // A switch uses up a plain break and nothing else. A continue, even a plain one,
                // is meant for the loop around it, and labelled breaks and returns pass through
                // too.
                if (completion == TreeCompletion::Break && frame->pendingLabel == nullptr)
                    return TreeCompletion::Normal;
                return completion;
            }
            return TreeCompletion::Normal;
        }
        case NodeType::LabeledStatement:
        {
            core::Array<const PrimitiveString*> labels;
            Statement* body = node;
            // Gathers a chain such as "a: b: stmt" in one go, so that the statement at its end
            // knows all the names it goes by.
            while (body->type == NodeType::LabeledStatement)
            {
                labels.PushBack(static_cast<LabeledStatement*>(body)->label.Get());
                body = static_cast<LabeledStatement*>(body)->body;
            }
            TreeCompletion completion;
            if (TreeStatementIsLoop(body))
            {
                LabelSet set;
                // The set borrows the array's storage, so labels must not grow or go away while
                // the loop runs.
                set.labels = labels.Data();
                set.count = labels.Count();
                frame->currentNode = body;
                completion = EvaluateLoop(body, frame, set);
            }
            else
                completion = EvaluateStatement(body, frame);
            if (completion == TreeCompletion::Break && frame->pendingLabel != nullptr)
            {
                for (const PrimitiveString* label : labels)
                    if (label == frame->pendingLabel)
                    {
                        frame->pendingLabel = nullptr;
                        return TreeCompletion::Normal;
                    }
            }
            return completion;
        }
        case NodeType::WithStatement:
        {
            auto* statement = static_cast<WithStatement*>(node);
            ResetCompletionValue(frame);
            Value value;
            Evaluate(value, statement->object, frame);
            frame->currentNode = node;
            // Throws a TypeError for null and undefined, which happens before any scope is pushed.
            CellRef object = ToObject(m_runtime, value);
            TreeScopeGuard guard(frame);
            // Made with no room for bindings of its own, since names are looked up on the object.
            // The guard above takes it away again however the body ends.
            CellRef scope = Environment::Create(m_runtime->GetHeap(), frame->environment.As<Environment>(), 0);
            scope.As<Environment>()->SetBindingObject(object.As<Object>());
            scope.As<Environment>()->SetWith();
            frame->environment = static_cast<CellRef&&>(scope);
            return EvaluateStatement(statement->body, frame);
        }
        case NodeType::ClassDeclaration:
        {
            ClassNode* classNode = static_cast<ClassDeclaration*>(node)->classNode;
            Value constructor;
            DefineClass(constructor, classNode, frame, nullptr);
            // The name is initialised only after the class is complete, so the declared binding
            // keeps its dead zone while DefineClass runs.
            if (classNode->name)
                InitializeName(classNode->name.Get(), constructor, frame);
            return TreeCompletion::Normal;
        }
        case NodeType::ExportDefaultStatement:
        {
            auto* statement = static_cast<ExportDefaultStatement*>(node);
            Value value;
            // An anonymous function or class exported this way gets the name "default"; the value
            // itself is stored under the declaration's bindingName.
            NamedEvaluation(value, statement->expression, frame,
                            Value::FromString(m_runtime->WellKnownName(WellKnown::Default)));
            InitializeName(statement->bindingName.Get(), value, frame);
            return TreeCompletion::Normal;
        }
        default: return TreeCompletion::Normal;
        }
    }

    // Runs any of the five loop forms. labels holds the names given directly to this loop, so that
    // TreeLoopGoesOn can tell a continue for this loop from one for an outer loop; labelled breaks
    // are left to the LabeledStatement case.
    Interpreter::TreeCompletion Interpreter::EvaluateLoop(Statement* node, Frame* frame, const LabelSet& labels)
    {
        ResetCompletionValue(frame);
        TreeCompletion result = TreeCompletion::Normal;
        switch (node->type)
        {
        case NodeType::WhileStatement:
        {
            auto* loop = static_cast<WhileStatement*>(node);
            for (;;)
            {
                Value test;
                Evaluate(test, loop->test, frame);
                if (!ToBoolean(test))
                    return TreeCompletion::Normal;
                if (!TreeLoopGoesOn(EvaluateStatement(loop->body, frame), frame, labels, result))
                    return result;
            }
        }
        case NodeType::DoWhileStatement:
        {
            auto* loop = static_cast<DoWhileStatement*>(node);
            for (;;)
            {
                // A continue in the body makes this true, so the test below still runs before the
                // next pass.
                if (!TreeLoopGoesOn(EvaluateStatement(loop->body, frame), frame, labels, result))
                    return result;
                Value test;
                Evaluate(test, loop->test, frame);
                if (!ToBoolean(test))
                    return TreeCompletion::Normal;
            }
        }
        case NodeType::ForStatement:
        {
            auto* loop = static_cast<ForStatement*>(node);
            // The loop swaps the frame's environment on each pass when it has let or const names;
            // the guard restores the one from before the loop.
            TreeScopeGuard guard(frame);
            const bool lexical = !loop->scope.lexicals.IsEmpty();
            if (lexical)
            {
                TreePushScope(m_runtime, frame, loop->scope.lexicals.Count());
                InstantiateBlockDeclarations(loop->scope, frame);
            }
            if (loop->init != nullptr)
            {
                if (loop->init->type == NodeType::ExpressionStatement)
                {
                    // The expression is evaluated directly because going through EvaluateStatement
                    // would record its value as the completion value of a script or eval.
                    Value dropped;
                    Evaluate(dropped, static_cast<ExpressionStatement*>(loop->init)->expression, frame);
                }
                else
                    EvaluateStatement(loop->init, frame);
            }
            // Each iteration closes over bindings of its own.
            if (lexical)
                frame->environment = frame->environment.As<Environment>()->Clone();
            for (;;)
            {
                if (loop->test != nullptr)
                {
                    Value test;
                    Evaluate(test, loop->test, frame);
                    if (!ToBoolean(test))
                        return TreeCompletion::Normal;
                }
                if (!TreeLoopGoesOn(EvaluateStatement(loop->body, frame), frame, labels, result))
                    return result;
                // The copy is made before the update, so i++ changes the new binding and closures
                // from the finished pass keep theirs: for (let i = 0; i < 3; i++) with a closure
                // over i in each pass gives 0, 1 and 2.
                if (lexical)
                    frame->environment = frame->environment.As<Environment>()->Clone();
                if (loop->update != nullptr)
                {
                    Value dropped;
                    Evaluate(dropped, loop->update, frame);
                }
            }
        }
        case NodeType::ForInStatement:
        case NodeType::ForOfStatement:
        {
            auto* loop = static_cast<ForInStatement*>(node);
            const bool lexicalHead = loop->isDeclaration && loop->declarationKind != DeclarationKind::Var;
            // The head: let and const names are in their dead zone while the
            // expression runs.
            Value source;
            {
                // This scope lasts just for the expression: in "for (let x of x)" the second x
                // finds the empty binding here, not an outer x. The iterations get scopes of their
                // own.
                TreeScopeGuard guard(frame);
                if (lexicalHead)
                {
                    TreePushScope(m_runtime, frame, loop->target != nullptr ? 4 : 1);
                    if (loop->target != nullptr)
                        DeclarePatternNames(loop->target, frame, false);
                    else if (loop->name)
                        frame->environment.As<Environment>()->AddBinding(loop->name.Get(), Value::Empty(), false);
                }
                Evaluate(source, loop->right, frame);
            }
            frame->currentNode = node;
            // One iteration's binding and body, with the environment put back.
            auto iterate = [&](const Value& value) {
                TreeScopeGuard guard(frame);
                if (lexicalHead)
                {
                    // The binding is new on each pass, so a const head can take a different value
                    // every time without being assigned to twice.
                    const bool isConst = loop->declarationKind == DeclarationKind::Const;
                    TreePushScope(m_runtime, frame, loop->target != nullptr ? 4 : 1);
                    if (loop->target != nullptr)
                    {
                        DeclarePatternNames(loop->target, frame, isConst);
                        BindPattern(loop->target, value, 1, frame);
                    }
                    else
                        frame->environment.As<Environment>()->AddBinding(loop->name.Get(), value, isConst)->lexical = 1;
                }
                else if (loop->target == nullptr)
                    SetName(loop->name.Get(), value, frame, &loop->hopSlot);
                else if (loop->target != nullptr && (loop->target->type == NodeType::ArrayPattern ||
                                                     loop->target->type == NodeType::ObjectPattern))
                    BindPattern(loop->target, value, 0, frame);
                else if (loop->target != nullptr)
                {
                    // The target is evaluated anew on each pass, after the value has been
                    // obtained, so "for (o[i++] of list)" advances i once per item.
                    Reference reference;
                    EvaluateReference(loop->target, frame, reference);
                    PutReferenceValue(reference, value, frame);
                }
                return EvaluateStatement(loop->body, frame);
            };
            if (node->type == NodeType::ForInStatement)
            {
                // for-in over null or undefined simply runs no iterations, unlike for-of, where
                // such a source has to go through GetIterator.
                if (source.IsNullish())
                    return TreeCompletion::Normal;
                Value keys;
                Value object;
                ForInKeys(keys, object, source);
                Value index;
                Value key;
                // There is no iterator to close here, so breaks and exceptions can leave this loop
                // without the handling that for-of needs.
                while (ForInNext(key, keys, index, object))
                    if (!TreeLoopGoesOn(iterate(key), frame, labels, result))
                        return result;
                return TreeCompletion::Normal;
            }
            if (loop->isAwait)
            {
                // Awaiting suspends the running code, which takes a generator; a frame without one
                // cannot run this form of loop.
                GeneratorObject* generator = frame->generator;
                if (generator == nullptr)
                    m_runtime->ThrowSyntaxError("for await is only valid in async functions");
                IteratorRecord record = GetAsyncIteratorRecord(source);
                const Value iterator = Value::FromCell(record.Iterator());
                for (;;)
                {
                    // Failures of next, of its await and of reading the
                    // result leave the iterator open.
                    Value step;
                    AsyncIteratorStepResult(step, generator, record.nextMethod, iterator, nullptr);
                    auto* stepObject = static_cast<Object*>(step.AsCell());
                    Value done;
                    stepObject->Get(done, m_runtime->WellKnownName(WellKnown::Done), step);
                    if (ToBoolean(done))
                        return TreeCompletion::Normal;
                    Value item;
                    stepObject->Get(item, m_runtime->WellKnownName(WellKnown::Value), step);
                    TreeCompletion completion = TreeCompletion::Normal;
                    Value pending;
                    bool hasPending = false;
                    // Only the binding and the body are inside the try, so that only their
                    // failures close the iterator.
                    try
                    {
                        completion = iterate(item);
                    }
                    catch (const ThrownValue& thrown)
                    {
                        pending = thrown.GetValue();
                        hasPending = true;
                    }
                    catch (const GeneratorReturn& returned)
                    {
                        frame->returnValue = returned.value;
                        completion = TreeCompletion::Return;
                    }
                    // Closing awaits, so it runs outside the handlers.
                    if (hasPending)
                    {
                        // The body's error is kept in pending and thrown after the iterator has
                        // been closed.
                        AsyncIteratorCloseOnThrow(generator, record);
                        Throw(pending);
                    }
                    if (!TreeLoopGoesOn(completion, frame, labels, result))
                    {
                        // Reached for a break, a return or a continue aimed at an outer loop. An
                        // iterator that reported done returned earlier and is not closed.
                        AsyncIteratorClose(generator, record);
                        return result;
                    }
                }
            }
            IteratorRecord record = GetIterator(m_runtime, source);
            for (;;)
            {
                Value item;
                // Stands outside the try on purpose: when the iterator itself fails or is
                // exhausted it must not be closed again.
                if (!IteratorStepValue(m_runtime, record, item))
                    return TreeCompletion::Normal;
                TreeCompletion completion = TreeCompletion::Normal;
                try
                {
                    completion = iterate(item);
                }
                catch (const ThrownValue& thrown)
                {
                    // Must not return: completion is still Normal here, and the loop would
                    // otherwise go on as if the body had succeeded.
                    IteratorCloseAndThrow(m_runtime, record, thrown.GetValue());
                }
                catch (const GeneratorReturn& returned)
                {
                    // Leaving the loop by a generator's return closes the
                    // iterator as a return statement would.
                    frame->returnValue = returned.value;
                    completion = TreeCompletion::Return;
                }
                if (!TreeLoopGoesOn(completion, frame, labels, result))
                {
                    // Leaving early gives the iterator a chance to clean up. The loop's outcome is
                    // already held in result, and a return value in the frame.
                    IteratorClose(m_runtime, record);
                    return result;
                }
            }
        }
        default: return EvaluateStatement(node, frame);
        }
    }
}
