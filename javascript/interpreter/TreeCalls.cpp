// The tree-walking tier's calls: callees with their this, argument lists
// with spread, optional calls, new, tagged templates and their template
// objects, super(...) and direct eval.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/builtins/PropertyDescriptors.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // The machine stack eval text is given: the parse's room and some for
        // running what it parsed on the tree.
        constexpr uint64_t EvalStackRoom = Parser::StackRoom + 262144;

        // Callers test the callee first and come here to fail. The message describes the callee's
        // expression rather than its value.
        [[noreturn]] void TreeCallNotCallable(Runtime* runtime, const Expression* callee, bool construct)
        {
            core::String message;
            core::Format(message, construct ? "{0} is not a constructor" : "{0} is not a function",
                         Interpreter::DescribeExpression(callee));
            runtime->ThrowTypeError(message);
        }

        // The object test must come first, since the cell is cast to Object without a further
        // check.
        bool TreeCallIsCallable(const Value& value)
        {
            return value.IsObject() && static_cast<Object*>(value.AsCell())->IsCallable();
        }

        // Pops a frame of the tree-walking tier however its run ends.
        struct TreeCallFrameGuard
        {
            // The guard does not push the frame itself: it must be given one that PushTreeFrame
            // has just returned, and the destructor pops it on a normal return and on a throw
            // alike.
            Interpreter* interpreter;
            Interpreter::Frame* frame;
            ~TreeCallFrameGuard() { interpreter->PopTreeFrame(frame); }
        };
    }

    // Finds the function and its this in one evaluation, so that in a().b() the object a() is
    // computed once and serves both. When a chain link inside the callee stops early, shortCircuit
    // tells the caller to skip the call.
    void Interpreter::EvaluateCallee(Value& callee, Expression* node, Frame* frame, bool* shortCircuit,
                                     Value& thisOut)
    {
        // Cleared first, so that the paths that find no object, such as a call on a call's result,
        // leave this undefined.
        thisOut = Value();
        switch (node->type)
        {
        case NodeType::MemberExpression:
            EvaluateMember(callee, static_cast<MemberExpression*>(node), frame, shortCircuit, &thisOut);
            return;
        case NodeType::OptionalChain:
        {
            // A whole chain as callee, as in (a?.b)(), keeps a as this, but its short circuit ends
            // at the parentheses. With a null, the local flag is set, callee is undefined and the
            // caller's flag stays false, so the call goes ahead and fails as not a function.
            Expression* inner = static_cast<OptionalChain*>(node)->expression;
            // A chain that ends in something other than a member has no object to pass as this and
            // takes the general path below.
            if (inner->type != NodeType::MemberExpression)
                break;
            bool local = false;
            EvaluateMember(callee, static_cast<MemberExpression*>(inner), frame, &local, &thisOut);
            if (local)
            {
                callee = Value();
                thisOut = Value();
            }
            return;
        }
        case NodeType::Identifier:
        {
            auto* identifier = static_cast<Identifier*>(node);
            frame->currentNode = node;
            Value value;
            // thisOut is passed along because a name found on a with object is called with that
            // object as this. A name that is not found throws here, before the arguments are
            // evaluated.
            if (!LookupName(identifier->name.Get(), frame, value, &thisOut, nullptr, &identifier->hopSlot))
                ThrowNotDefined(identifier->name.Get());
            callee = static_cast<Value&&>(value);
            return;
        }
        default: break;
        }
        EvaluateChainLink(callee, node, frame, shortCircuit);
    }

    // Appends to out from left to right and flattens spreads in place: f(1, ...[2, 3], 4) yields
    // four arguments. What out already holds is kept.
    void Interpreter::EvaluateArguments(const core::Array<Expression*>& arguments, Frame* frame, SmallValueArray& out)
    {
        for (Expression* argument : arguments)
        {
            if (argument->type == NodeType::SpreadElement)
            {
                Value source;
                Evaluate(source, static_cast<SpreadElement*>(argument)->argument, frame);
                // Set after the operand has been evaluated, so that a failure to iterate it is
                // placed at the spread.
                frame->currentNode = argument;
                IteratorRecord record = GetIterator(m_runtime, source);
                Value item;
                // Runs the iterator to its end. An empty one adds no argument.
                while (IteratorStepValue(m_runtime, record, item))
                    out.AppendMoved(static_cast<Value&&>(item));
                continue;
            }
            Value value;
            Evaluate(value, argument, frame);
            out.AppendMoved(static_cast<Value&&>(value));
        }
    }

    // The order is callee and this, the optional test, the arguments, the callable test, then the
    // call. The shortCircuit pointer is read without a test, so it must not be null.
    void Interpreter::EvaluateCall(Value& out, CallExpression* node, Frame* frame, bool* shortCircuit)
    {
        // super is not a value that could be evaluated as a callee, so it has to be split off
        // first.
        if (node->callee->type == NodeType::SuperExpression)
        {
            EvaluateSuperCall(out, node, frame);
            return;
        }
        Value callee;
        Value thisValue;
        EvaluateCallee(callee, node->callee, frame, shortCircuit, thisValue);
        // A link within the callee has stopped the chain: for a?.b(f()) with a null, the result is
        // undefined and f is not called.
        if (*shortCircuit)
        {
            out = Value();
            return;
        }
        // For f?.(g()).x with f null, g does not run, and the flag raised here tells the links
        // further out to stop as well. A callee that is neither null nor undefined goes on, so one
        // that is not callable still throws.
        if (node->optional && callee.IsNullish())
        {
            *shortCircuit = true;
            out = Value();
            return;
        }
        SmallValueArray arguments;
        EvaluateArguments(node->arguments, frame, arguments);
        frame->currentNode = node;
        // Tested after the arguments, as the language requires: in x(f()) with x not callable, f
        // runs before the error is thrown.
        if (!TreeCallIsCallable(callee))
            TreeCallNotCallable(m_runtime, node->callee, false);
        if (node->maybeDirectEval)
        {
            Realm* realm = m_runtime->CurrentRealm();
            // The way the call is written is not enough, because the name may have been bound to
            // another function. The callee must be the current realm's own eval function;
            // otherwise this is an ordinary call, without access to the caller's scope.
            if (realm != nullptr && callee.AsCell() == realm->Intrinsic(IntrinsicSlot::Eval))
            {
                Value result;
                // Arguments after the first are evaluated but not used. With none, undefined is
                // passed, which DirectEval returns unchanged.
                DirectEval(result, arguments.Count() != 0 ? arguments[0] : Value(), frame);
                out = static_cast<Value&&>(result);
                return;
            }
        }
        Value result;
        CallValue(result, frame, callee, thisValue, arguments.Data(), arguments.Count());
        out = static_cast<Value&&>(result);
    }

    void Interpreter::EvaluateNew(Value& out, NewExpression* node, Frame* frame)
    {
        Value callee;
        Evaluate(callee, node->callee, frame);
        SmallValueArray arguments;
        EvaluateArguments(node->arguments, frame, arguments);
        frame->currentNode = node;
        // Like the callable test in EvaluateCall, this waits until the arguments have run. The
        // object test guards the cast.
        if (!callee.IsObject() || !static_cast<Object*>(callee.AsCell())->IsConstructor())
            TreeCallNotCallable(m_runtime, node->callee, true);
        auto* constructor = static_cast<Object*>(callee.AsCell());
        Value result;
        // The constructor is also passed as its own new target. EvaluateSuperCall differs here: it
        // passes on the new target of the construction already under way.
        constructor->Construct(result, arguments.Data(), arguments.Count(), constructor);
        out = static_cast<Value&&>(result);
    }

    // Gives one template object per site and realm, so that a tag function called repeatedly from
    // the same place gets the same object and can use it as a key. Without a usable cache, a new
    // object is built on each evaluation.
    Value Interpreter::GetTemplateObject(TaggedTemplateExpression* node, Frame* frame)
    {
        Realm* realm = m_runtime->CurrentRealm();
        CompiledScript* script = frame->script;
        // The index is checked against both ends of the script's range before it is used. A frame
        // without a script, or an index outside the range, leaves the cache null.
        TemplateCache* cache = script != nullptr && node->siteIndex >= 0 && node->siteIndex < script->TemplateSiteCount()
                                   ? &script->TemplateCacheAt(node->siteIndex)
                                   : nullptr;
        // The same script can run in several realms, and each one needs arrays with its own
        // prototypes, so an entry counts only if its realm matches.
        if (cache != nullptr)
            for (const TemplateCacheEntry& entry : *cache)
                if (entry.realm.Get() == realm)
                    return Value::FromCell(entry.templateObject.Get());
        CellRef made = m_runtime->NewArray();
        CellRef raw = m_runtime->NewArray();
        auto* templateArray = made.As<ArrayObject>();
        auto* rawArray = raw.As<ArrayObject>();
        const TemplateLiteral* literal = node->quasi;
        for (uint64_t i = 0; i < literal->raw.Count(); ++i)
        {
            // A part whose escapes are invalid has no cooked string and becomes undefined, while
            // its raw text is still kept. Both arrays get one push per raw part, so their indexes
            // stay in step.
            const bool hasCooked = i < literal->cooked.Count() && literal->cooked[i];
            templateArray->Push(hasCooked ? Value::FromStringRef(literal->cooked[i]) : Value());
            rawArray->Push(Value::FromStringRef(literal->raw[i]));
        }
        SetIntegrityLevel(m_runtime, rawArray, true);
        templateArray->DefineOwnProperty(m_runtime->Intern(core::StringView("raw")).Get(),
                                         PropertyDescriptor::Data(Value::FromCell(rawArray), 0));
        // Comes last because a frozen array takes no new elements or properties: the parts and the
        // raw property must already be in place.
        SetIntegrityLevel(m_runtime, templateArray, true);
        if (cache != nullptr)
        {
            TemplateCacheEntry entry;
            entry.realm = CellRef(realm);
            // Copied here and moved into the result afterwards. The other way round, the cache
            // would be given an emptied reference.
            entry.templateObject = made;
            cache->PushBack(static_cast<TemplateCacheEntry&&>(entry));
        }
        return Value(static_cast<CellRef&&>(made));
    }

    // The template object comes first, then the substitutions in source order: tag`a${1}b${2}c`
    // calls tag with the strings a, b, c, then 1 and 2.
    void Interpreter::EvaluateTaggedTemplate(Value& out, TaggedTemplateExpression* node, Frame* frame)
    {
        bool local = false;
        Value tag;
        Value thisValue;
        EvaluateCallee(tag, node->tag, frame, &local, thisValue);
        SmallValueArray arguments;
        arguments.AppendMoved(GetTemplateObject(node, frame));
        for (Expression* substitution : node->quasi->expressions)
        {
            Value value;
            Evaluate(value, substitution, frame);
            arguments.AppendMoved(static_cast<Value&&>(value));
        }
        frame->currentNode = node;
        // Tested after the substitutions have run, in keeping with EvaluateCall.
        if (!TreeCallIsCallable(tag))
            TreeCallNotCallable(m_runtime, node->tag, false);
        Value result;
        CallValue(result, frame, tag, thisValue, arguments.Data(), arguments.Count());
        out = static_cast<Value&&>(result);
    }

    // Constructs the parent with the current new target, binds the result as this and then sets up
    // the instance elements of the class. The function comes from the environment that holds this.
    void Interpreter::EvaluateSuperCall(Value& out, CallExpression* node, Frame* frame)
    {
        frame->currentNode = node;
        FunctionEnvironment* environment = frame->thisEnvironment;
        ScriptFunction* function = environment != nullptr ? environment->Function() : nullptr;
        // Without a function there is no parent class to look up.
        if (function == nullptr)
            m_runtime->ThrowSyntaxError("'super' keyword unexpected here");
        // The parent is read before the arguments run.
        CellRef parent = function->GetPrototypeOf();
        SmallValueArray arguments;
        EvaluateArguments(node->arguments, frame, arguments);
        frame->currentNode = node;
        auto* parentObject = parent.As<Object>();
        // The parent was read before the arguments but is judged after them, so their side effects
        // happen even when this throws.
        if (parentObject == nullptr || !parentObject->IsConstructor())
            m_runtime->ThrowTypeError("Super constructor of the class is not a constructor");
        const Value newTarget = environment->NewTarget();
        if (!newTarget.IsObject())
            m_runtime->ThrowTypeError("Super constructor of the class is not a constructor");
        Value result;
        // Passing on the new target lets the parent create an object of the derived class: with B
        // extending A, new B() runs A with B as new target, and the object gets B's prototype.
        parentObject->Construct(result, arguments.Data(), arguments.Count(), static_cast<Object*>(newTarget.AsCell()));
        // Tested after the parent has run, not before. A second super() therefore runs the parent
        // constructor again and then throws, and this keeps its first value. It also covers an
        // argument that itself called super().
        if (environment->IsThisBound())
            m_runtime->ThrowReferenceError("Super constructor may only be called once");
        // this must be bound before the instance elements are set up, because field initializers
        // can read it.
        environment->SetThisValue(result);
        InitializeInstanceElements(result, function);
        out = static_cast<Value&&>(result);
    }

    // Shared by both kinds of eval. The text must be a string, which the callers test first. For
    // indirect eval options is null, so nothing is carried over from the calling code.
    void Interpreter::ParseEvalText(CompiledScriptRef& out, const Value& text, const Frame* caller, const void* options)
    {
        // The source name of the innermost frame outside the built-ins
        // script, so errors and stack lines in eval code name the caller's.
        core::String sourceName("eval");
        for (const Frame* walk = caller; walk != nullptr; walk = walk->caller)
            if (walk->script != nullptr && !walk->script->isBuiltinsScript)
            {
                sourceName = walk->script->SourceName();
                break;
            }
        const core::String source = text.AsString()->ToUtf8();
        Parser parser(m_runtime->Atoms());
        const char marker = 0;
        // The address of a local marks where the stack stands now, and from it ParseFloor works
        // out how far down the parser may go.
        parser.LimitStackToRoom(m_runtime->ParseFloor(reinterpret_cast<uintptr_t>(&marker)));
        CompiledScriptRef script = parser.ParseScript(source.View(), sourceName.View(), false,
                                                      static_cast<const Parser::EvalOptions*>(options));
        // A failed parse becomes a SyntaxError that running code can catch, and out is left
        // untouched.
        if (!script)
            m_runtime->ThrowSyntaxError(parser.GetError().message.View());
        script->isDynamicCode = true;
        out = static_cast<CompiledScriptRef&&>(script);
    }

    // A value that is not a string is the result itself: eval(5) is 5, and a String object comes
    // back unparsed.
    void Interpreter::DirectEval(Value& out, const Value& argument, Frame* frame)
    {
        if (!argument.IsString())
        {
            out = argument;
            return;
        }
        // The function holds references to this call's parameters, so it must not be kept beyond
        // this call.
        core::Function<void()> work = [&] { DirectEvalWithRoom(out, argument, frame); };
        RunWithStackRoom(work, EvalStackRoom);
    }

    // Works out what the text may use from where the call stands, parses it under those rules and
    // runs it in a frame that shares the caller's this and scopes.
    void Interpreter::DirectEvalWithRoom(Value& out, const Value& argument, Frame* frame)
    {
        // What the calling code allows the eval text.
        Parser::EvalOptions options;
        // A strict caller makes the eval code strict even if the text has no directive of its own.
        options.strict = frame->strict != 0;
        FunctionEnvironment* functionEnvironment = frame->thisEnvironment;
        ScriptFunction* owner = functionEnvironment != nullptr ? functionEnvironment->Function() : nullptr;
        options.allowNewTarget = functionEnvironment != nullptr;
        // super.x needs an object to start the lookup from, so it is allowed just where the
        // enclosing function has a home object. super() on the next line has a tighter condition,
        // a derived constructor.
        options.allowSuperProperty = owner != nullptr && owner->HomeObject() != nullptr;
        options.allowSuperCall = owner != nullptr && owner->Node()->isDerivedConstructor;
        options.inClassInitializer = owner != nullptr && owner->Node()->isClassInitializer;
        // Private names are bound to symbols under texts no identifier can
        // spell.
        for (Environment* environment = frame->environment.As<Environment>(); environment != nullptr;
             environment = environment->Outer())
            for (uint32_t i = 0; i < environment->Count(); ++i)
            {
                const Binding& binding = environment->BindingAt(i);
                // Collects the private names visible from the call, so that the parser can accept
                // text such as this.#x. A binding counts if it holds a symbol and its name is a #
                // followed by at least one more character. The walk covers the scopes from the
                // innermost outwards.
                if (binding.value.IsSymbol() && binding.name && binding.name->Length() > 1 &&
                    binding.name->Data()[0] == u'#')
                    options.privateNames.PushBack(binding.name.Get());
            }
        CompiledScriptRef script;
        ParseEvalText(script, argument, frame, &options);

        // The eval frame: the caller's this, function environment and
        // realm; a new lexical environment under the caller's.
        Frame* evalFrame = PushTreeFrame(m_currentFrame);
        // Declared after script and therefore destroyed before it, so the frame is popped while
        // the script it points to still exists.
        TreeCallFrameGuard guard{this, evalFrame};
        evalFrame->thisEnvironment = frame->thisEnvironment;
        evalFrame->thisValue = frame->thisValue;
        evalFrame->newTarget = frame->newTarget;
        // The realm of the calling function comes first. The frame's own realm is used when there
        // is no function or the function has none.
        evalFrame->realm = frame->function != nullptr && frame->function->GetRealm() != nullptr
                               ? frame->function->GetRealm()
                               : frame->realm;
        // The first environment becomes the parent of the eval's own scope, and the second
        // receives its vars and functions when the code is not strict. In a block inside a
        // function, let stays in the eval while var reaches the function.
        RunEvalCode(out, *script, evalFrame, frame->environment.As<Environment>(),
                    frame->entryEnvironment.As<Environment>());
    }

    // Runs the text in the global scope of the current realm and sees none of the caller's local
    // names. It returns true on both paths, and failures are thrown.
    bool Interpreter::IndirectEval(Value& out, const Value& source)
    {
        if (!source.IsString())
        {
            out = source;
            return true;
        }
        Realm* realm = m_runtime->CurrentRealm();
        auto* global = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
        // Must be settled before the code runs, since the global environment serves as both its
        // outer scope and its variable scope.
        if (global == nullptr)
            m_runtime->ThrowTypeError("The current realm has no global environment.");
        core::Function<void()> work = [&] { IndirectEvalWithRoom(out, source, realm, global); };
        RunWithStackRoom(work, EvalStackRoom);
        return true;
    }

    void Interpreter::IndirectEvalWithRoom(Value& out, const Value& source, Realm* realm, Environment* global)
    {
        CompiledScriptRef script;
        // The current frame is used here to find a source name for errors. It gives the text no
        // rights.
        ParseEvalText(script, source, m_currentFrame, nullptr);
        // Falls back to the global object when the realm has no separate this value. If both are
        // null, this is undefined.
        Object* globalThis = realm->GlobalThis() != nullptr ? realm->GlobalThis() : realm->GlobalObject();
        Frame* evalFrame = PushTreeFrame(m_currentFrame);
        TreeCallFrameGuard guard{this, evalFrame};
        evalFrame->thisValue = globalThis != nullptr ? Value::FromCell(globalThis) : Value();
        RunEvalCode(out, *script, evalFrame, global, global);
    }

    // Sets up the frame and a new scope, declares the names the text introduces and then runs its
    // statements. The caller must keep the script alive while the frame is in use, as the frame is
    // given just its address.
    void Interpreter::RunEvalCode(Value& out, CompiledScript& script, Frame* evalFrame, Environment* outer,
                                  Environment* variables)
    {
        Program* program = script.program;
        evalFrame->script = &script;
        evalFrame->strict = program->strict ? 1 : 0;
        evalFrame->currentNode = program;
        const ScopeDeclarations& scope = program->scope;
        // Added up in 64 bits and capped before narrowing: 70000 names ask for 65535.
        const uint64_t capacity = scope.lexicals.Count() + scope.functions.Count() + scope.varNames.Count();
        CellRef lexical =
            Environment::Create(m_runtime->GetHeap(), outer, static_cast<uint32_t>(capacity > 0xFFFF ? 0xFFFF : capacity));
        // Names the eval code declares appear at run time: no location caches.
        lexical.As<Environment>()->SetEvalScope();
        evalFrame->environment = lexical;
        // In strict code, var x = 1 is gone once the eval ends, because both environments of the
        // frame are the new one.
        if (program->strict)
        {
            // Strict eval code keeps its vars and functions to itself.
            evalFrame->entryEnvironment = lexical;
            // A name declared by several var statements gets one binding, which starts as
            // undefined.
            for (const StringRef& name : scope.varNames)
                if (lexical.As<Environment>()->FindBinding(name.Get()) == nullptr)
                    lexical.As<Environment>()->AddBinding(name.Get(), Value(), false);
            InstantiateBlockDeclarations(scope, evalFrame);
        }
        else
        {
            // The frame's variable scope is the caller's, so a nested direct eval in this code
            // also declares its vars there.
            evalFrame->entryEnvironment = CellRef(variables);
            EvalDeclarationInstantiation(*program, evalFrame, outer, variables);
        }
        EvaluateStatementList(program->body, evalFrame);
        // The result is the completion value the statements leave in the frame: eval("1; 2") gives
        // 2.
        out = evalFrame->completionValue;
    }

    // Used for code that is not strict. The conflict checks come before the first declaration, so
    // a rejected eval leaves no names behind. Functions are created next, then vars, and the let,
    // const and class names last.
    void Interpreter::EvalDeclarationInstantiation(const Program& program, Frame* evalFrame, Environment* outer,
                                                   Environment* variables)
    {
        const ScopeDeclarations& scope = program.scope;
        auto alreadyDeclared = [this](PrimitiveString* name) {
            core::String message;
            core::Format(message, "Identifier '{0}' has already been declared", name->ToUtf8());
            m_runtime->ThrowSyntaxError(message);
        };
        // Var hoisting may not cross a binding of the same name between the
        // eval and its variable environment (catch and with scopes are passed
        // over), nor a let, const or class binding in that environment.
        for (Environment* environment = outer; environment != nullptr; environment = environment->Outer())
        {
            const bool isVariables = environment == variables;
            // The variable environment is checked whatever its kind. The walk starts at the scope
            // around the call, not at the eval's own.
            if (isVariables || (!environment->IsWith() && !environment->CatchScope()))
            {
                for (const StringRef& name : scope.varNames)
                {
                    const Binding* binding = environment->FindBinding(name.Get());
                    // Between the call and the variable environment a binding of the same name is
                    // a conflict, but in the variable environment itself it must be lexical. So {
                    // let x; eval("var x"); } throws, while in function f(a) { eval("var a"); }
                    // the parameter a is simply shared.
                    if (binding != nullptr && (!isVariables || binding->lexical))
                        alreadyDeclared(name.Get());
                }
                for (const FunctionDeclaration* declaration : scope.functions)
                {
                    const Binding* binding = environment->FindBinding(declaration->function->name.Get());
                    if (binding != nullptr && (!isVariables || binding->lexical))
                        alreadyDeclared(declaration->function->name.Get());
                }
            }
            // Scopes beyond the variable environment may use the same name, as the new var just
            // shadows them.
            if (isVariables)
                break;
        }
        Realm* realm = m_runtime->CurrentRealm();
        Environment* global = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
        // Global vars and functions become properties of the global object, which has its own
        // rules about what may be replaced. Other variable environments take plain bindings.
        if (variables == global && global != nullptr)
        {
            Object* globalObject = global->BindingObject();
            // Every check before anything is declared.
            for (const StringRef& name : scope.varNames)
                if (global->FindBinding(name.Get()) != nullptr)
                    alreadyDeclared(name.Get());
            for (const FunctionDeclaration* declaration : scope.functions)
            {
                PrimitiveString* name = declaration->function->name.Get();
                if (global->FindBinding(name) != nullptr)
                    alreadyDeclared(name);
                PropertyDescriptor existing;
                const bool has = globalObject->GetOwnProperty(name, existing);
                // A function needs a place it can really take: a new property on an extensible
                // object, a configurable one, or a plain one that is both writable and enumerable.
                // NaN is fixed and read-only, so eval("function NaN() {}") throws a TypeError.
                if ((!has && !globalObject->IsExtensible()) ||
                    (has && !existing.configurable && (existing.IsAccessor() || !existing.writable || !existing.enumerable)))
                {
                    core::String message;
                    core::Format(message, "Cannot redeclare '{0}' as a function", name->ToUtf8());
                    m_runtime->ThrowTypeError(message);
                }
            }
            for (const StringRef& name : scope.varNames)
            {
                PropertyDescriptor existing;
                // A var asks for less than a function, because an existing property is left as it
                // is. Only a missing property on an object that cannot be extended is refused.
                if (!globalObject->GetOwnProperty(name.Get(), existing) && !globalObject->IsExtensible())
                {
                    core::String message;
                    core::Format(message, "Cannot declare '{0}' on the global object, which is not extensible",
                                 name->ToUtf8());
                    m_runtime->ThrowTypeError(message);
                }
            }
            // Functions go before vars so that a var of the same name finds the property and
            // leaves it alone: after eval("function f() {} var f;"), f is still the function.
            for (const FunctionDeclaration* declaration : scope.functions)
            {
                PrimitiveString* name = declaration->function->name.Get();
                Value function;
                MakeClosure(function, declaration->function, evalFrame);
                PropertyDescriptor existing;
                // A missing or configurable property is defined afresh, which also replaces its
                // attributes or an accessor. A fixed one has passed the check above and just takes
                // the new value.
                if (!globalObject->GetOwnProperty(name, existing) || existing.configurable)
                    globalObject->DefineOwnProperty(name, PropertyDescriptor::Data(function, 7));
                else
                    globalObject->Set(name, function, Value::FromCell(globalObject));
            }
            for (const StringRef& name : scope.varNames)
            {
                PropertyDescriptor existing;
                // An existing property keeps its value: after x = 3, eval("var x") leaves x at 3.
                if (!globalObject->GetOwnProperty(name.Get(), existing))
                    globalObject->DefineOwnProperty(name.Get(), PropertyDescriptor::Data(Value(), 7));
            }
        }
        else if (variables != nullptr)
        {
            for (const FunctionDeclaration* declaration : scope.functions)
            {
                PrimitiveString* name = declaration->function->name.Get();
                Value function;
                MakeClosure(function, declaration->function, evalFrame);
                // An existing binding, such as a parameter, takes the function as its value and
                // keeps its other marks. A new one is marked deletable, since the language lets
                // delete remove names that eval declared.
                if (Binding* binding = variables->FindBinding(name))
                    binding->value = function;
                else
                    variables->AddBinding(name, function, false)->deletable = 1;
            }
            for (const StringRef& name : scope.varNames)
                if (variables->FindBinding(name.Get()) == nullptr)
                    variables->AddBinding(name.Get(), Value(), false)->deletable = 1;
        }
        auto* lexical = evalFrame->environment.As<Environment>();
        // These go into the eval's own scope in either case, so they end with it. They hold Empty
        // until their declarations run.
        for (const LexicalDeclaration& declaration : scope.lexicals)
        {
            Binding* binding = lexical->SetBinding(declaration.name.Get(), Value::Empty(), declaration.isConst);
            binding->lexical = 1;
        }
    }
}
