// The runtime's host entries for module scripts: load, link and evaluate a
// graph synchronously, then turn its evaluation promise into a completion.

#include "javascript/modules/ModuleRecord.h"

#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Loads, links and evaluates the record inside an entry; the
        // evaluation promise (marked handled) goes to promise.
        void RunModuleGraph(Runtime* runtime, ModuleRecord* module, CellRef& promise)
        {
            // Linking needs the requested records and evaluation needs the linked bindings, so the
            // order is fixed. Load and link errors are thrown from here, while an error of a
            // module body arrives in the promise.
            module->LoadRequestedModules();
            module->Link();
            promise = module->Evaluate();
            PerformPromiseThen(runtime, promise.As<PromiseObject>(), Value(), Value(), nullptr);
        }

        // Called after RunModuleEntry has closed its EntryScope, so depth 0 means the outermost
        // entry; a nested one leaves the microtasks to the entry around it. They run before the
        // promise is read, because a top-level await may settle during them.
        Completion& FinishModuleEntry(Runtime* runtime, Completion& out, CellRef& promise, CellRef* waiting)
        {
            if (runtime->EntryDepth() == 0 && !out.stopped && !runtime->RunMicrotasks())
            {
                out.SetThrown(Value(runtime->NewStopError()));
                out.stopped = true;
            }
            // An error already in out wins over the promise's reason.
            if (!out.threw && promise && promise.As<PromiseObject>()->State() == PromiseObject::Rejected)
                out.SetThrown(promise.As<PromiseObject>()->Result());
            // A top-level await still waiting: the host reacts to the promise's later settling.
            if (waiting != nullptr && !out.threw && promise &&
                promise.As<PromiseObject>()->State() == PromiseObject::Pending)
                *waiting = promise;
            promise.Release();
            return out;
        }

        // The step supplies the record and the two entries share the rest. The promise stays empty
        // when loading, linking or a stop ends the run early, which is why FinishModuleEntry tests
        // it.
        template <typename Step>
        void RunModuleEntry(Runtime* runtime, Completion& out, CellRef& promise, Step step)
        {
            out = Completion();
            EntryScope entry(runtime);
            EntryRealmScope entryRealm(runtime, runtime->CurrentRealm());
            try
            {
                CellRef module;
                step(module);
                RunModuleGraph(runtime, module.As<ModuleRecord>(), promise);
            }
            catch (const ThrownValue& thrown)
            {
                out.SetThrown(thrown.GetValue());
            }
            catch (const Termination&)
            {
                out.SetThrown(Value(runtime->NewStopError()));
                // Sets a stop apart from a script error and keeps FinishModuleEntry from running
                // microtasks.
                out.stopped = true;
            }
        }
    }

    // A compile error is thrown before the record exists, so nothing is listed for it.
    void Runtime::CompileModuleRecord(CellRef& out, core::StringView source, core::StringView sourceName)
    {
        CompiledScriptRef script;
        CompileModule(script, source, sourceName);
        out = CellRef(m_heap.NewCell<ModuleRecord>(this, sourceName, script.Get()));
        if (m_currentRealm != nullptr)
            m_currentRealm->Modules().PushBack(out);
    }

    Completion& Runtime::EvaluateModule(Completion& out, core::StringView source, core::StringView sourceName,
                                        CellRef* waiting)
    {
        CellRef promise;
        RunModuleEntry(this, out, promise,
                       [&](CellRef& module) { CompileModuleRecord(module, source, sourceName); });
        return FinishModuleEntry(this, out, promise, waiting);
    }

    // The specifier serves as the module's name as it stands; FetchModule is not asked to resolve
    // it. A record already in the realm's map is found again, and Evaluate then returns its stored
    // promise without running the body again.
    Completion& Runtime::ImportModule(Completion& out, core::StringView specifier, CellRef* waiting)
    {
        CellRef promise;
        RunModuleEntry(this, out, promise,
                       [&](CellRef& module) { module = LoadModuleRecord(this, specifier, ModuleType::Script); });
        return FinishModuleEntry(this, out, promise, waiting);
    }
}
