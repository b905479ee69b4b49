// IDBRequest: making and queueing requests, their success and error events, and the request
// members.

#include "browser/scripting/indexeddb/IndexedDBObjects.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // Reading too early throws; done turns true in SettleRequest or SettleAbortedRequest, and
        // QueueRequest turns it back to false. After a failure the read succeeds and gives the
        // empty value.
        void RequestGetResult(Value* out, javascript::CallContext* context)
        {
            RequestObject* request = UnwrapRequest(*context);
            if (!request->done)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to read the 'result' property from 'IDBRequest': The request has not finished.");
            *out = request->result;
        }

        // The same done rule as for result. SettleRequest stores null on success; an error still
        // undefined, as when a request was aborted with its window gone, is turned into null here.
        void RequestGetError(Value* out, javascript::CallContext* context)
        {
            RequestObject* request = UnwrapRequest(*context);
            if (!request->done)
                ThrowDOMException(context->runtime, "InvalidStateError",
                                  "Failed to read the 'error' property from 'IDBRequest': The request has not finished.");
            *out = request->error.IsUndefined() ? Value::Null() : request->error;
        }

        void RequestGetSource(Value* out, javascript::CallContext* context)
        {
            RequestObject* request = UnwrapRequest(*context);
            *out = request->source.IsUndefined() ? Value::Null() : request->source;
        }

        // Null once the link is cut: FinishCommit and FireAbort reset it on the open request of an
        // upgrade after their event has fired.
        void RequestGetTransaction(Value* out, javascript::CallContext* context)
        {
            RequestObject* request = UnwrapRequest(*context);
            *out = request->transaction ? Value::FromCell(request->transaction.Get()) : Value::Null();
        }

        void RequestGetReadyState(Value* out, javascript::CallContext* context)
        {
            RequestObject* request = UnwrapRequest(*context);
            *out = StringValue(context->runtime, request->done ? "done" : "pending");
        }
    }

    // Turns an operation's outcome into request state, fires the event, then decides the
    // transaction's fate. The fields are filled before the event because listeners read result and
    // error, which throw while done is false.
    void SettleRequest(IndexedDB& state, RequestObject* request, const Outcome& outcome)
    {
        request->done = true;
        request->result = outcome.failed ? Value() : outcome.value;
        request->error = outcome.failed ? outcome.value : Value::Null();
        TransactionObject* transaction = CellAs<TransactionObject>(request->transaction);
        // Listeners can drop their references to the transaction, so this one keeps the cell alive
        // until the last use below.
        const javascript::CellRef held(transaction);
        // Listeners run with the transaction active so they may call commit(), which throws in any
        // other state. A transaction already Committing stays so.
        if (transaction->state == Inactive)
            transaction->state = Active;
        bool canceled = false;
        const bool threw = outcome.failed ? FireEvent(state.engine, request, "error", true, true, &canceled)
                                          : FireEvent(state.engine, request, "success", false, false);
        // Anything but Active means a listener committed or aborted, or the commit had begun
        // earlier. The decision is made already and must not be taken twice.
        if (transaction->state != Active)
            return;
        transaction->state = Inactive;
        // Tested before the cancelled flag, so an error listener that both cancels the event and
        // throws still aborts the transaction.
        if (threw)
        {
            if (transaction->Window() != nullptr)
            {
                const char* message =
                    outcome.failed ? "A listener of an error event threw." : "A listener of a success event threw.";
                Abort(state, transaction, NewDOMException(RuntimeOf(state), "AbortError", message), false);
            }
            return;
        }
        // An error nobody cancelled aborts the transaction.
        if (outcome.failed && !canceled)
        {
            // The request's own error becomes the transaction's error, so script reads the same
            // cause from both.
            Abort(state, transaction, request->error, false);
            return;
        }
        // RunNextRequest took this request off the list before calling, so an empty list means no
        // listener queued more. If one did, the QueueProcessing call that follows in
        // RunNextRequest carries on with it.
        if (transaction->requests.IsEmpty())
            Commit(state, transaction);
    }

    void SettleAbortedRequest(ScriptEngine& engine, RequestObject* request)
    {
        // Set before the window test, so that even a request whose window is gone reads as
        // finished instead of throwing InvalidStateError.
        request->done = true;
        request->result = Value();
        if (request->Window() == nullptr || engine.GetRuntime() == nullptr)
            return;
        // The exception object must belong to the request's realm, and no script of that realm
        // need be running when a task gets here.
        javascript::RealmScope scope(engine.GetRuntime(), request->realm.As<javascript::Realm>());
        request->error = NewDOMException(engine.GetRuntime(), "AbortError",
                                         "The transaction was aborted, so the request cannot be fulfilled.");
    }

    void FailAbortedRequest(ScriptEngine& engine, RequestObject* request)
    {
        SettleAbortedRequest(engine, request);
        if (request->Window() == nullptr || engine.GetRuntime() == nullptr)
            return;
        // No cancelled flag is collected: the transaction has already finished, so cancelling this
        // event cannot save it.
        FireEvent(engine, request, "error", true, true);
    }

    // Builds the request in the realm of the transaction's window, or with a null realm once that
    // window is gone. It is not queued yet; the returned reference is what keeps it alive until
    // QueueRequest lists it.
    javascript::CellRef MakeRequest(const javascript::CallContext& context, const Value& source,
                                    TransactionObject* transaction)
    {
        javascript::Runtime* runtime = context.runtime;
        javascript::Realm* realm = transaction->Window() != nullptr ? transaction->realm.As<javascript::Realm>() : nullptr;
        javascript::RealmScope scope(runtime, realm);
        auto* request = runtime->GetHeap().NewCell<RequestObject>(runtime, PrototypeOf(runtime, RequestInterface),
                                                                  PlainRequest);
        const javascript::CellRef held(request);
        request->source = source;
        request->transaction = javascript::CellRef(transaction);
        return held;
    }

    // Clearing processed and done lets a settled request be queued again: its readyState goes back
    // to "pending" and result throws until the next outcome. Requests join at the back and
    // RunNextRequest takes the front, so they run in the order queued.
    Value QueueRequest(IndexedDB& state, TransactionObject* transaction, RequestObject* request, Operation operation)
    {
        request->operation = static_cast<Operation&&>(operation);
        request->processed = false;
        request->done = false;
        transaction->requests.PushBack(javascript::CellRef(request));
        // QueueProcessing does nothing for a transaction that has not started, so in that case the
        // request just waits in the list and general work is scheduled instead.
        if (transaction->started)
            QueueProcessing(state, transaction);
        else
            state.ScheduleWork();
        return Value::FromCell(request);
    }

    Value QueueNewRequest(const javascript::CallContext& context, IndexedDB& state, const Value& source,
                          TransactionObject* transaction, Operation operation)
    {
        const javascript::CellRef request = MakeRequest(context, source, transaction);
        return QueueRequest(state, transaction, CellAs<RequestObject>(request), static_cast<Operation&&>(operation));
    }

    void QueueInternalRequest(const javascript::CallContext& context, IndexedDB& state, TransactionObject* transaction,
                              Operation operation)
    {
        const javascript::CellRef request = MakeRequest(context, Value::Null(), transaction);
        // Must be set before the request can run: RunNextRequest and Abort read it to skip the
        // events, and a failure then aborts the transaction directly.
        CellAs<RequestObject>(request)->internal = true;
        QueueRequest(state, transaction, CellAs<RequestObject>(request), static_cast<Operation&&>(operation));
    }

    void InstallRequest(javascript::Runtime* runtime, ScriptWindow& window)
    {
        DefineAccessors(runtime, InterfacePrototype(window, RequestInterface),
                        {{"result", &RequestGetResult, nullptr},
                         {"error", &RequestGetError, nullptr},
                         {"source", &RequestGetSource, nullptr},
                         {"transaction", &RequestGetTransaction, nullptr},
                         {"readyState", &RequestGetReadyState, nullptr}});
    }
}
