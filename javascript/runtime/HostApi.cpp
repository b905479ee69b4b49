/*
 * Serves the host's requests to compile, run and call script, and turns the outcome into a
 * Completion. Source text goes through a Parser to a CompiledScript, which ExecuteScript hands to
 * the script runner; TryCall does the like for a function value. Both catch script exceptions, the
 * deadline stop and std::bad_alloc. RunScript, Call and CallInRealm then go through
 * FinishHostCall, which runs waiting microtasks once no entry is left open. Evaluate,
 * ExecuteScript and TryCall leave that step to their caller, while CompileModule and
 * CallWithRealms let exceptions out instead of recording them.
 */
#include "javascript/runtime/HostApi.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/compiler/Parser.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

#include <new>

namespace javascript
{
    namespace
    {
        // Parses with Parser::StackRoom to spare below the parse, on a deep
        // stack when less is left here, so that a text nests as deep inside
        // running script (a promise job, an async function's body) as at the
        // outermost entry; the error goes to error when nothing is returned.
        CompiledScriptRef ParseForHost(Runtime* runtime, ParseError& error, core::StringView source,
                                       core::StringView sourceName, bool isModule)
        {
            Parser parser(runtime->Atoms());
            CompiledScriptRef script;
            core::Function<void()> parse = [&]
            {
                // The marker has to be a local of the lambda: RunWithStackRoom may run it on
                // another stack, and the floor must be reckoned from where the parse really
                // stands, not from the caller's frame.
                const char marker = 0;
                parser.LimitStackToRoom(runtime->ParseFloor(reinterpret_cast<uintptr_t>(&marker)));
                script = parser.ParseScript(source, sourceName, isModule);
            };
            runtime->RunWithStackRoom(parse, Parser::StackRoom);
            // The parser lives outside the lambda so that its error can still be read here. On
            // success error stays as the caller gave it.
            if (!script)
                error = parser.GetError();
            return script;
        }
    }

    core::String FormatParseError(const ParseError& error, core::StringView sourceName)
    {
        core::String text;
        core::Format(text, "{0} ({1}:{2}:{3})", error.message, sourceName, error.line, error.column);
        return text;
    }

    IncumbentRealmScope::IncumbentRealmScope(Runtime* runtime, Realm* realm) noexcept
        : m_runner(runtime->GetScriptRunner())
    {
        // Without an interpreter there is nothing to save; the destructor makes the same test.
        if (m_runner == nullptr)
            return;
        m_savedRealm = m_runner->hostIncumbentRealm;
        m_savedMarker = m_runner->hostIncumbentMarker;
        // With a null realm the current pair stays in force, yet the destructor still writes it
        // back after the call.
        if (realm != nullptr)
        {
            m_runner->hostIncumbentRealm = realm;
            m_runner->hostIncumbentMarker = m_runner->InnermostFrameMarker();
        }
    }

    IncumbentRealmScope::~IncumbentRealmScope()
    {
        if (m_runner == nullptr)
            return;
        // Written back without looking at the present values, so nested scopes must end in the
        // reverse order of their creation, as locals do.
        m_runner->hostIncumbentRealm = m_savedRealm;
        m_runner->hostIncumbentMarker = m_savedMarker;
    }

    CellRef Runtime::MakeSyntaxError(const ParseError& error, core::StringView sourceName)
    {
        const core::String message = FormatParseError(error, sourceName);
        return NewError(static_cast<uint8_t>(ErrorKind::SyntaxError), message.View());
    }

    CellRef Runtime::NewStopError()
    {
        return NewError(static_cast<uint8_t>(ErrorKind::Error),
                        core::StringView("The script was stopped, having run past its deadline"));
    }

    core::RCPtr<CompiledScript>& Runtime::CompileScript(core::RCPtr<CompiledScript>& out, core::StringView source,
                                                        core::StringView sourceName, Completion* completion)
    {
        EntryScope entry(this);
        // The host's source is in memory already; its compiling is let past the memory limit, so
        // that a page at its limit can still run the script that lets memory go.
        core::MemoryAccount::Grace grace(&m_memory);
        ParseError error;
        out = ParseForHost(this, error, source, sourceName, false);
        // On success completion is not touched. On failure out is null, whether or not a
        // completion was given to carry the reason.
        if (!out && completion != nullptr)
            completion->SetThrown(Value(MakeSyntaxError(error, sourceName)));
        return out;
    }

    core::RCPtr<CompiledScript>& Runtime::CompileModule(core::RCPtr<CompiledScript>& out, core::StringView source,
                                                        core::StringView sourceName)
    {
        ParseError error;
        out = ParseForHost(this, error, source, sourceName, true);
        // There is no Completion here: the failure leaves through ThrowSyntaxError, so the caller
        // must be ready for a script exception.
        if (!out)
            ThrowSyntaxError(FormatParseError(error, sourceName).View());
        return out;
    }

    Completion& Runtime::CompileFunction(Completion& out, core::StringView name, core::StringView parameters,
                                         core::StringView body, Object* const* scopeObjects, uint64_t scopeCount,
                                         core::StringView sourceName)
    {
        out = Completion();
        CompiledScriptRef script;
        {
            Parser parser(m_atoms);
            core::Function<void()> parse = [&]
            {
                // Measured inside the lambda for the same reason as in ParseForHost.
                const char marker = 0;
                parser.LimitStackToRoom(ParseFloor(reinterpret_cast<uintptr_t>(&marker)));
                script = parser.ParseNamedFunction(name, parameters, body, sourceName);
            };
            RunWithStackRoom(parse, Parser::StackRoom);
            if (!script)
            {
                // Carries the bare message, without the source name, line and column that
                // MakeSyntaxError adds.
                out.SetThrown(Value(NewError(static_cast<uint8_t>(ErrorKind::SyntaxError),
                                             parser.GetError().message.View())));
                return out;
            }
        }
        Realm* realm = m_currentRealm;
        CellRef environment(realm != nullptr ? realm->GlobalEnvironment() : nullptr);
        // Each pass wraps the chain built so far, so the last scope object is searched first: with
        // objects A and B, a free name is looked up in B, then A, then the global environment.
        // With a count of zero the function closes over the global environment directly.
        for (uint64_t i = 0; i < scopeCount; ++i)
        {
            CellRef inner = Environment::Create(m_heap, environment.As<Environment>(), 0);
            inner.As<Environment>()->SetBindingObject(scopeObjects[i]);
            // Like a with statement's: a scope object's unscopables stay out of reach.
            inner.As<Environment>()->SetWith();
            environment = static_cast<CellRef&&>(inner);
        }
        // The cast is unchecked: it relies on ParseNamedFunction giving a program whose first
        // statement is the function declaration.
        FunctionNode* node = static_cast<FunctionDeclaration*>(script->program->body[0])->function;
        CellRef function = ScriptFunction::New(this, ScriptFunction::PrototypeFor(this, node), script.Get(), node,
                                               environment.As<Environment>());
        out.SetResult(Value(static_cast<CellRef&&>(function)));
        return out;
    }

    void Runtime::TakeScript(core::RCPtr<CompiledScript>& out, PreparedScript& prepared, Completion* completion)
    {
        // The script is moved out, so a PreparedScript is used up by this call and can be taken
        // once.
        out = static_cast<CompiledScriptRef&&>(prepared.script);
        if (out)
        {
            if (prepared.stringTable)
            {
                // The table's strings live on without it; the code takes this
                // runtime's atoms of the same text.
                prepared.stringTable.Reset();
                out->AdoptStrings(this);
            }
            return;
        }
        if (completion != nullptr)
            completion->SetThrown(Value(MakeSyntaxError(prepared.error, prepared.sourceName.View())));
    }

    Completion& Runtime::ExecuteScript(Completion& out, CompiledScript& script)
    {
        // Both scopes stand outside the try block, so they are still open while the handlers below
        // build their error objects.
        EntryScope entry(this);
        EntryRealmScope entryRealm(this, m_currentRealm);
        out = Completion();
        try
        {
            // Thrown inside the try block, so the host gets it as an ordinary thrown completion.
            if (m_scriptRunner == nullptr)
                ThrowTypeError(core::StringView("Script code cannot run: the runtime has no interpreter"));
            Value result;
            m_scriptRunner->RunScript(result, script);
            out.SetResult(static_cast<Value&&>(result));
        }
        catch (const ThrownValue& thrown)
        {
            out.SetThrown(thrown.GetValue());
        }
        catch (const Termination&)
        {
            out.SetThrown(Value(NewStopError()));
            // Must follow SetThrown, which clears stopped.
            out.stopped = true;
        }
        catch (const std::bad_alloc&)
        {
            // The memory limit refused the host's side of the entry: the host sees the error.
            out.SetThrown(Value(NewOutOfMemoryError()));
        }
        return out;
    }

    Completion& Runtime::RunScript(Completion& out, Realm* realm, PreparedScript& prepared)
    {
        // Stays open to the end, so the microtasks run by FinishHostCall also start with this
        // realm current.
        RealmScope realmScope(this, realm);
        out = Completion();
        CompiledScriptRef script;
        TakeScript(script, prepared, &out);
        if (script)
            ExecuteScript(out, *script);
        // Reached after a parse error or an exception too: jobs that were already waiting still
        // get their turn.
        FinishHostCall(out);
        return out;
    }

    Completion& Runtime::Evaluate(Completion& out, core::StringView source, core::StringView sourceName)
    {
        out = Completion();
        CompiledScriptRef script;
        CompileScript(script, source, sourceName, &out);
        if (script)
            ExecuteScript(out, *script);
        return out;
    }

    Completion& Runtime::TryCall(Completion& out, const Value& function, const Value& thisValue,
                                 const Value* arguments, uint64_t count)
    {
        EntryScope entry(this);
        out = Completion();
        try
        {
            // Inside the try block because finding the realm can itself throw, for instance for a
            // revoked proxy.
            EntryRealmScope entryRealm(this, GetFunctionRealm(function));
            out.SetResult(javascript::Call(this, function, thisValue, arguments, count));
        }
        catch (const ThrownValue& thrown)
        {
            out.SetThrown(thrown.GetValue());
        }
        catch (const Termination&)
        {
            out.SetThrown(Value(NewStopError()));
            out.stopped = true;
        }
        catch (const std::bad_alloc&)
        {
            // The memory limit refused the host's side of the entry: the host sees the error.
            out.SetThrown(Value(NewOutOfMemoryError()));
        }
        return out;
    }

    Completion& Runtime::Call(Completion& out, const Value& function, const Value& thisValue, const Value* arguments,
                              uint64_t count)
    {
        TryCall(out, function, thisValue, arguments, count);
        FinishHostCall(out);
        return out;
    }

    Completion& Runtime::CallInRealm(Completion& out, const Value& function, Realm* incumbentRealm,
                                     const Value& thisValue, const Value* arguments, uint64_t count)
    {
        {
            // The inner block ends this scope before FinishHostCall, so the microtasks do not run
            // under the incumbent realm of this call.
            IncumbentRealmScope incumbent(this, incumbentRealm);
            TryCall(out, function, thisValue, arguments, count);
        }
        FinishHostCall(out);
        return out;
    }

    // Catches nothing: a script exception or a stop passes to the caller, while the two scopes
    // restore their realms on the way out.
    void Runtime::CallWithRealms(Value& out, const Value& function, Realm* incumbentRealm, const Value& thisValue,
                                 const Value* arguments, uint64_t count)
    {
        IncumbentRealmScope incumbent(this, incumbentRealm);
        EntryRealmScope entryRealm(this, GetFunctionRealm(function));
        out = javascript::Call(this, function, thisValue, arguments, count);
    }

    void Runtime::FinishHostCall(Completion& completion)
    {
        // Inside another entry the jobs wait for the outer one to finish, and after a stop no more
        // script is started.
        if (m_entryDepth != 0 || completion.stopped)
            return;
        // A stop among the jobs replaces the outcome of the call itself: a call that returned 5
        // still ends with threw and stopped set, and the 5 is gone.
        if (!RunMicrotasks())
        {
            completion.SetThrown(Value(NewStopError()));
            completion.stopped = true;
        }
    }
}
