// Evaluation of linked module graphs, with top-level await: the strongly
// connected components run in post order; a component waiting on an
// asynchronous dependency runs when the last one fulfils, ready ancestors in
// the order they became asynchronous.

#include "javascript/modules/ModuleRecord.h"

#include "javascript/builtins/PromiseObject.h"
#include "javascript/builtins/ValueSort.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Sorts records for AsyncModuleExecutionFulfilled by the number InnerModuleEvaluation drew
        // for them, smallest first: orders 7, 3, 5 run as 3, 5, 7. The numbers come from one
        // counter of the runtime, so records of different graphs compare too.
        struct ModuleAsyncOrder
        {
            bool Less(ModuleRecord* x, ModuleRecord* y) const noexcept
            {
                return x->AsyncEvaluationOrder() < y->AsyncEvaluationOrder();
            }
        };

        // Capture 0 of both reaction closures holds the record; ExecuteAsyncModule stores it there
        // right after creating them.
        ModuleRecord* ModuleOfClosure(CallContext* context) noexcept
        {
            return static_cast<ModuleRecord*>(
                static_cast<ClosureFunction*>(context->callee)->Captured(0)->AsCell());
        }

        void ModuleAsyncFulfilledClosure(Value* out, CallContext* context)
        {
            ModuleOfClosure(context)->AsyncModuleExecutionFulfilled();
            *out = Value();
        }

        void ModuleAsyncRejectedClosure(Value* out, CallContext* context)
        {
            ModuleOfClosure(context)->AsyncModuleExecutionRejected(*context->Argument(0));
            *out = Value();
        }

        // A stopped body fails its record and parents as an exception would,
        // so their promises settle, then the stop goes on.
        // The module comes as this; its body runs on the carrier's frame, so a top-level await
        // suspends it.
        void ModuleAsyncBody(Value&, Runtime* runtime, GeneratorObject* carrier, const Value& thisValue,
                             const Value*, uint64_t)
        {
            auto* module = static_cast<ModuleRecord*>(thisValue.AsCell());
            try
            {
                runtime->GetInterpreter()->ExecuteModule(module, carrier);
            }
            catch (const Termination&)
            {
                // If a reaction closure is still called for this record later, it finds the status
                // Evaluated and changes nothing.
                module->AsyncModuleExecutionRejected(Value(module->GetRuntime()->NewStopError()));
                throw;
            }
        }
    }

    // Leaves m_cycleRoot as it is. A record that failed before its component was popped may have
    // no root, so readers of the root test it for null.
    void ModuleRecord::SetEvaluationError(const Value& error)
    {
        m_status = Evaluated;
        m_hasEvaluationError = true;
        m_evaluationError = error;
    }

    // Gives the promise of the whole component: a record whose walk is over hands on to its cycle
    // root. A thrown error comes back as a rejected promise, while a stop is rethrown once the
    // promise is settled.
    CellRef ModuleRecord::Evaluate()
    {
        ModuleRecord* module = this;
        if ((m_status == EvaluatingAsync || m_status == Evaluated) && m_cycleRoot)
            module = m_cycleRoot.As<ModuleRecord>();
        // A repeated call gets the same promise, so the bodies are not run again and a failure
        // keeps its error.
        if (module->m_capability)
            return module->m_capability;
        module->m_capability = m_runtime->NewPromise();
        // The record stays alive while its graph runs, whatever script does.
        CellRef pin(module);
        ModuleStack stack;
        try
        {
            module->InnerModuleEvaluation(stack, 0);
        }
        catch (const ThrownValue& thrown)
        {
            // The stack still holds the records that were entered but not popped with a finished
            // component. Left Evaluating, they would look to a later walk like members of a
            // running cycle.
            for (ModuleRecord* record : stack)
                record->SetEvaluationError(thrown.GetValue());
            m_runtime->RejectPromise(module->TopLevelCapability(), thrown.GetValue());
            return module->m_capability;
        }
        catch (const Termination&)
        {
            // A stopped graph fails as a thrown one would: no later import
            // runs on bindings that never got their values.
            const Value stop(m_runtime->NewStopError());
            for (ModuleRecord* record : stack)
                record->SetEvaluationError(stop);
            // A stop inside an asynchronous body may already have rejected this promise through
            // ModuleAsyncBody.
            if (module->TopLevelCapability()->State() == PromiseObject::Pending)
                m_runtime->RejectPromise(module->TopLevelCapability(), stop);
            throw;
        }
        if (module->m_asyncEvaluationOrder == AsyncUnset)
            m_runtime->ResolvePromise(module->TopLevelCapability(), Value());
        return module->m_capability;
    }

    // Depth-first walk that finds strongly connected components: index numbers the records as they
    // are entered, and the result is the next free number. Example: A imports B and B imports A. A
    // gets 0 and B gets 1; B finds A still Evaluating and lowers its ancestor index to 0, so B
    // stays on the stack. Back in A both indices are 0, and B and A are popped together with A as
    // their root.
    uint64_t ModuleRecord::InnerModuleEvaluation(ModuleStack& stack, uint64_t index)
    {
        if (m_status == EvaluatingAsync || m_status == Evaluated)
        {
            // An earlier failure is thrown again with the same value, so a new importer fails in
            // the same way.
            if (m_hasEvaluationError)
                throw ThrownValue(m_evaluationError);
            return index;
        }
        if (m_status == Evaluating)
            return index;
        const char local = 0;
        m_runtime->CheckStack(&local);
        m_status = Evaluating;
        m_dfsIndex = index;
        m_dfsAncestorIndex = index;
        m_pendingAsyncDependencies = 0;
        stack.PushBack(this);
        ++index;
        for (uint64_t i = 0; i < m_requested.Count(); ++i)
        {
            ModuleRecord* required = RequestedModule(i);
            index = required->InnerModuleEvaluation(stack, index);
            if (required->m_status == Evaluating)
            {
                if (required->m_dfsAncestorIndex < m_dfsAncestorIndex)
                    m_dfsAncestorIndex = required->m_dfsAncestorIndex;
            }
            else
            {
                // A popped component fails or waits as a whole, so its root is asked and waited
                // for, not the member that was imported.
                if (ModuleRecord* root = required->m_cycleRoot.As<ModuleRecord>())
                    required = root;
                if (required->m_hasEvaluationError)
                    throw ThrownValue(required->m_evaluationError);
            }
            // This follows both branches, so an asynchronous member of the same cycle is waited
            // for as well. The count and the parent entry go together: GatherAvailableAncestors
            // takes one off the count for one entry.
            if (required->m_asyncEvaluationOrder >= 0)
            {
                ++m_pendingAsyncDependencies;
                required->m_asyncParents.PushBack(CellRef(this));
            }
        }
        if (m_pendingAsyncDependencies > 0 || m_hasTopLevelAwait)
        {
            // Drawn after the dependencies were walked, so an importer gets a larger number than
            // the dependencies that got theirs in this walk. With dependencies pending, the body
            // is left for AsyncModuleExecutionFulfilled to run.
            m_asyncEvaluationOrder = static_cast<int64_t>(m_runtime->IncrementModuleAsyncEvaluationCount());
            if (m_pendingAsyncDependencies == 0)
                ExecuteAsyncModule();
        }
        else
            ExecuteModule();
        // Equal indices mean that nothing below reached a record entered earlier: this record is
        // the root, and what lies above it on the stack is its component.
        if (m_dfsAncestorIndex == m_dfsIndex)
        {
            for (;;)
            {
                ModuleRecord* done = PopModule(stack);
                done->m_status = done->m_asyncEvaluationOrder == AsyncUnset ? Evaluated : EvaluatingAsync;
                done->m_cycleRoot = CellRef(this);
                if (done == this)
                    break;
            }
        }
        return index;
    }

    void ModuleRecord::ExecuteModule()
    {
        if (m_type != ModuleType::Script)
        {
            // A module of another type has no body to run; its value, set when it was loaded,
            // becomes the default binding.
            Binding* binding = GetEnvironment()->FindBinding(m_runtime->WellKnownName(WellKnown::Default));
            if (binding != nullptr)
                binding->value = m_syntheticValue;
            return;
        }
        m_runtime->GetInterpreter()->ExecuteModule(this, nullptr);
    }

    void ModuleRecord::ExecuteAsyncModule()
    {
        Value promise;
        m_runtime->GetInterpreter()->CallNativeAsync(promise, ModuleAsyncBody, Value::FromCell(this), nullptr, 0);
        CellRef onFulfilled = ClosureFunction::New(m_runtime, nullptr, m_runtime->WellKnownName(WellKnown::Empty),
                                                   ModuleAsyncFulfilledClosure, 1);
        *onFulfilled.As<ClosureFunction>()->Captured(0) = Value::FromCell(this);
        CellRef onRejected = ClosureFunction::New(m_runtime, nullptr, m_runtime->WellKnownName(WellKnown::Empty),
                                                  ModuleAsyncRejectedClosure, 1);
        *onRejected.As<ClosureFunction>()->Captured(0) = Value::FromCell(this);
        // Reactions also fire for a promise that has already settled, so a body that ends without
        // suspending needs no special case.
        PerformPromiseThen(m_runtime, static_cast<PromiseObject*>(promise.AsCell()),
                           Value(static_cast<CellRef&&>(onFulfilled)), Value(static_cast<CellRef&&>(onRejected)),
                           nullptr);
    }

    // Collects the waiting importers that this record's completion releases. One without its own
    // await will finish as soon as it runs, so its parents are counted down at once too; one with
    // an await ends the search there until its own body fulfils. With pending counts P 1 and Q 2,
    // P is listed, while Q drops to 1 and goes on waiting.
    void ModuleRecord::GatherAvailableAncestors(ModuleStack& execList)
    {
        // Iterative: a long chain of waiting parents costs no native stack.
        ModuleStack work;
        work.PushBack(this);
        while (!work.IsEmpty())
        {
            ModuleRecord* module = PopModule(work);
            for (const CellRef& cell : module->m_asyncParents)
            {
                auto* parent = cell.As<ModuleRecord>();
                // Keeps a released record, whose count is already 0, from being counted down
                // again.
                bool listed = false;
                for (ModuleRecord* entry : execList)
                    listed = listed || entry == parent;
                if (listed)
                    continue;
                auto* root = parent->m_cycleRoot.As<ModuleRecord>();
                if (root != nullptr && root->m_hasEvaluationError)
                    continue;
                if (--parent->m_pendingAsyncDependencies == 0)
                {
                    execList.PushBack(parent);
                    if (!parent->m_hasTopLevelAwait)
                        work.PushBack(parent);
                }
            }
        }
    }

    void ModuleRecord::AsyncModuleExecutionFulfilled()
    {
        // The record was already rejected, for instance by a stop; the first outcome stands.
        if (m_status == Evaluated)
            return;
        CellRef pin(this);
        m_asyncEvaluationOrder = AsyncDone;
        m_status = Evaluated;
        if (m_capability)
            m_runtime->ResolvePromise(TopLevelCapability(), Value());
        ModuleStack execList;
        GatherAvailableAncestors(execList);
        // The records stay counted by this record's parent list while they run.
        ModuleAsyncOrder order;
        StableSortValues(execList, order);
        for (ModuleRecord* module : execList)
        {
            // An earlier body in this loop may have failed and rejected this record as one of its
            // parents.
            if (module->m_status == Evaluated)
                continue;
            if (module->m_hasTopLevelAwait)
            {
                // Its outcome comes through its own reaction closures, which then go on to its
                // parents.
                module->ExecuteAsyncModule();
                continue;
            }
            try
            {
                module->ExecuteModule();
            }
            catch (const ThrownValue& thrown)
            {
                module->AsyncModuleExecutionRejected(thrown.GetValue());
                continue;
            }
            catch (const Termination&)
            {
                module->AsyncModuleExecutionRejected(Value(m_runtime->NewStopError()));
                throw;
            }
            // No second gathering is needed here: GatherAvailableAncestors has already looked at
            // the parents of records without an await.
            module->m_asyncEvaluationOrder = AsyncDone;
            module->m_status = Evaluated;
            if (module->m_capability)
                m_runtime->ResolvePromise(module->TopLevelCapability(), Value());
        }
    }

    void ModuleRecord::AsyncModuleExecutionRejected(const Value& error)
    {
        CellRef pin(this);
        // Depth first, each record before its parents, without recursion.
        ModuleStack work;
        work.PushBack(this);
        while (!work.IsEmpty())
        {
            ModuleRecord* module = PopModule(work);
            // Ends the walk on cycles and shared parents: a record reached twice is rejected once
            // and keeps its first error.
            if (module->m_status == Evaluated)
                continue;
            module->SetEvaluationError(error);
            module->m_asyncEvaluationOrder = AsyncDone;
            if (module->m_capability)
                m_runtime->RejectPromise(module->TopLevelCapability(), error);
            // Pushed last to first, so that the first parent is popped first.
            for (uint64_t i = module->m_asyncParents.Count(); i > 0; --i)
                work.PushBack(module->m_asyncParents[i - 1].As<ModuleRecord>());
        }
    }
}
