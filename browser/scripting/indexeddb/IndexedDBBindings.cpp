// The IndexedDB state of a script engine, the engine's hooks, and the installation of the
// interfaces.

#include "browser/scripting/indexeddb/IndexedDBBindings.h"
#include "browser/scripting/indexeddb/IndexedDBObjects.h"
#include "browser/Page.h"
#include "browser/dom/Element.h"

#include "core/Lock.h"

namespace browser::scripting::indexeddb
{
    namespace
    {
        // How long a state that waits on other engines sleeps before it looks at the shed again.
        constexpr double CrossEngineRetryMs = 8.0;

        // Picks the window that carries the engine's tasks. Page windows are preferred and must be
        // neither closed nor forgotten, while a worker window needs just a realm. With no
        // candidate the result is null, and ScheduleWork and DoWork then queue nothing.
        ScriptWindow* FirstWindow(ScriptEngine& engine) noexcept
        {
            for (const core::Ptr<ScriptWindow>& window : engine.PageWindows())
                if (window->realm && !window->closed && !window->forgotten)
                    return window.Get();
            for (const core::Ptr<ScriptWindow>& window : engine.WorkerWindows())
                if (window->realm)
                    return window.Get();
            return nullptr;
        }

        // Whether something of the state waits for another engine to move.
        bool WaitsOnOthers(IndexedDB& state) noexcept
        {
            for (const javascript::CellRef& ref : state.openRequests)
                if (CellAs<RequestObject>(ref)->openState < 3)
                    return true;
            // This does not ask what holds the transaction back. One that has not started is
            // enough to keep the retry going.
            for (const javascript::CellRef& ref : state.transactions)
                if (!CellAs<TransactionObject>(ref)->started)
                    return true;
            return false;
        }
    }
}

namespace browser::scripting
{
    IndexedDB::IndexedDB(ScriptEngine& owner) noexcept : engine(owner) {}

    IndexedDB::~IndexedDB() = default;

    // Many calls collapse into one task: workQueued stays set from queuing until the task begins,
    // and calls in between return at once.
    void IndexedDB::ScheduleWork()
    {
        // Without a store no open, deleteDatabase or databases call has been made yet, so there is
        // nothing to step.
        if (workQueued || store == nullptr)
            return;
        if (openRequests.IsEmpty() && connections.IsEmpty() && transactions.IsEmpty())
            return;
        ScriptWindow* window = indexeddb::FirstWindow(engine);
        if (window == nullptr)
            return;
        workQueued = true;
        // Remembered so that ForgetWindow can tell whether the queued task hung on the window that
        // goes.
        workWindow = window;
        // The task captures the engine and not the state, because DropIndexedDB may delete the
        // state before the task runs. The task then finds no indexedDB and returns.
        ScriptEngine* owner = &engine;
        engine.QueueSettlingTask(window, [owner]() {
            if (!owner->indexedDB)
                return;
            // The flags are cleared before the pass, so a ScheduleWork call made during DoWork
            // queues a new task and is not swallowed.
            owner->indexedDB->workQueued = false;
            owner->indexedDB->workWindow = nullptr;
            owner->indexedDB->DoWork();
        });
    }

    // Notices and closed connections are handled before open requests, and open requests before
    // transactions, so each step sees what the earlier ones changed in the same pass.
    void IndexedDB::DoWork()
    {
        if (store == nullptr || (openRequests.IsEmpty() && connections.IsEmpty() && transactions.IsEmpty()))
            return;
        indexeddb::DeliverNotices(*this);
        indexeddb::ReapConnections(*this);
        {
            // The walk uses a copy because a step may change the list. The copied references also
            // keep each request alive until its turn.
            core::Array<javascript::CellRef> copy(openRequests);
            for (const javascript::CellRef& ref : copy)
                indexeddb::StepOpenRequest(*this, indexeddb::CellAs<indexeddb::RequestObject>(ref));
        }
        {
            core::Array<javascript::CellRef> copy(transactions);
            for (const javascript::CellRef& ref : copy)
                indexeddb::TryStartTransaction(*this, indexeddb::CellAs<indexeddb::TransactionObject>(ref));
        }
        // The first reap ran before the requests and transactions were stepped. Without this one,
        // whatever those steps left to reap would wait for another pass.
        indexeddb::ReapConnections(*this);
        // Other engines never signal this one: while it waits on them it looks again shortly.
        if (!retryQueued && indexeddb::WaitsOnOthers(*this))
            if (ScriptWindow* window = indexeddb::FirstWindow(engine))
            {
                // One retry is outstanding at a time, so repeated passes do not pile up timers.
                retryQueued = true;
                ScriptEngine* owner = &engine;
                engine.QueueDelayedTask(window, indexeddb::CrossEngineRetryMs, [owner]() {
                    if (!owner->indexedDB)
                        return;
                    // Cleared before the pass so that DoWork can queue the next retry. This gives
                    // a look every 8 ms for as long as something waits, and the chain ends by
                    // itself once WaitsOnOthers is false.
                    owner->indexedDB->retryQueued = false;
                    owner->indexedDB->DoWork();
                });
            }
    }

    void IndexedDB::ForgetWindow(ScriptWindow& window)
    {
        // A task queued on the leaving window may never run. If workQueued stayed set,
        // ScheduleWork would return early from then on and the other windows' requests would
        // stall.
        if (workWindow == &window)
        {
            workQueued = false;
            workWindow = nullptr;
        }
        // No window is recorded for the retry, so the flag is dropped whichever window goes. Left
        // set after a lost timer, it would stop DoWork from queuing another.
        retryQueued = false;
        if (store == nullptr)
            return;
        // A target without a realm counts as part of the leaving window, so it is cleaned up here
        // and not left in the lists.
        const auto inWindow = [&window](indexeddb::HandlerTargetObject* target) {
            return !target->realm || ScriptEngine::WindowOfRealm(target->realm.As<javascript::Realm>()) == &window;
        };
        {
            core::Array<javascript::CellRef> copy(openRequests);
            for (const javascript::CellRef& ref : copy)
            {
                indexeddb::RequestObject* request = indexeddb::CellAs<indexeddb::RequestObject>(ref);
                if (!inWindow(request))
                    continue;
                {
                    // The lock covers just the shed's record and is released at the end of this
                    // block. The engine's own list below belongs to its thread and needs no lock.
                    core::SRWLockGuard guard(store->lock);
                    indexeddb::RemovePendingOpen(*store, request->pendingId);
                }
                indexeddb::RemoveCell(openRequests, request);
            }
        }
        {
            // Copied because closing a connection may take it out of the list being walked.
            core::Array<javascript::CellRef> copy(connections);
            for (const javascript::CellRef& ref : copy)
            {
                indexeddb::DatabaseObject* connection = indexeddb::CellAs<indexeddb::DatabaseObject>(ref);
                if (inWindow(connection))
                    indexeddb::CloseConnection(*this, connection, true, true);
            }
        }
        indexeddb::ReapConnections(*this);
        // What remains belongs to other windows, so the work is queued again on one that is still
        // usable.
        ScheduleWork();
    }

    // Defined here because delete needs the complete IndexedDB type to run its destructor.
    void ScriptEngine::IndexedDBDelete::operator()(IndexedDB* state) const noexcept { delete state; }

    // Creates the state on demand. The hooks below read engine.indexedDB directly instead, so an
    // engine that never uses IndexedDB does not get a state from them. The reference is good until
    // DropIndexedDB.
    IndexedDB& IndexedDBOf(ScriptEngine& engine)
    {
        if (!engine.indexedDB)
            engine.indexedDB = core::Ptr<IndexedDB, ScriptEngine::IndexedDBDelete>(new IndexedDB(engine));
        return *engine.indexedDB;
    }

    void IndexedDBAfterCheckpoint(ScriptEngine& engine)
    {
        IndexedDB* state = engine.indexedDB.Get();
        // This runs after each checkpoint, so one flag spares the walk over the transactions when
        // none was marked.
        if (state == nullptr || !state->deactivatePending)
            return;
        state->deactivatePending = false;
        for (const javascript::CellRef& ref : state->transactions)
        {
            indexeddb::TransactionObject* transaction = indexeddb::CellAs<indexeddb::TransactionObject>(ref);
            if (!transaction->deactivateAtCheckpoint)
                continue;
            transaction->deactivateAtCheckpoint = false;
            // Just an Active transaction is moved. One that has reached another state since it was
            // marked keeps that state.
            if (transaction->state == indexeddb::Active)
                transaction->state = indexeddb::Inactive;
        }
        // Schedules a pass so that the transactions that went inactive are looked at again.
        state->ScheduleWork();
    }

    void IndexedDBTurn(ScriptEngine& engine)
    {
        if (IndexedDB* state = engine.indexedDB.Get())
            state->DoWork();
    }

    void ForgetIndexedDBWindow(ScriptEngine& engine, ScriptWindow& window)
    {
        if (IndexedDB* state = engine.indexedDB.Get())
            state->ForgetWindow(window);
    }

    namespace
    {
        // Whether the page, or a page it is a frame of, has its owner element in the subtree.
        bool FrameOwnedBy(const Page* page, const dom::Node* removed) noexcept
        {
            // Climbs from the page through its parents, since removing an outer frame takes the
            // inner ones with it. For a frame B inside a frame A whose element sits in the removed
            // subtree, B's own element does not match, but the next round finds A's and returns
            // true.
            for (const Page* at = page; at != nullptr && at->parent != nullptr; at = at->parent)
                for (const Page::ChildFrame& record : at->parent->childFrames)
                    if (record.page == at)
                    {
                        // Starts at the owner element itself, so removing exactly that element
                        // counts too.
                        for (const dom::Node* node = record.element; node != nullptr; node = node->parent)
                            if (node == removed)
                                return true;
                        break;
                    }
            return false;
        }
    }

    void IndexedDBFramesRemoved(ScriptEngine& engine, dom::Node* removed)
    {
        IndexedDB* state = engine.indexedDB.Get();
        if (state == nullptr || state->store == nullptr ||
            (state->connections.IsEmpty() && state->openRequests.IsEmpty()))
            return;
        // The windows are collected first and forgotten afterwards, because ForgetWindow changes
        // both lists walked here.
        core::Array<ScriptWindow*> leaving;
        const auto consider = [&leaving, removed](indexeddb::HandlerTargetObject* target) {
            ScriptWindow* window = target->Window();
            // Workers and windows without a page have no owner element that could have been
            // removed.
            if (window == nullptr || window->IsWorker() || window->page == nullptr)
                return;
            // A window with several connections or requests is listed once and so forgotten once.
            for (ScriptWindow* listed : leaving)
                if (listed == window)
                    return;
            if (FrameOwnedBy(window->page, removed))
                leaving.PushBack(window);
        };
        for (const javascript::CellRef& ref : state->connections)
            consider(indexeddb::CellAs<indexeddb::DatabaseObject>(ref));
        for (const javascript::CellRef& ref : state->openRequests)
            consider(indexeddb::CellAs<indexeddb::RequestObject>(ref));
        for (ScriptWindow* window : leaving)
            state->ForgetWindow(*window);
    }

    // Safe to repeat: without a state it returns at once. Tasks still queued find engine.indexedDB
    // empty and do nothing.
    void DropIndexedDB(ScriptEngine& engine)
    {
        IndexedDB* state = engine.indexedDB.Get();
        if (state == nullptr)
            return;
        if (state->store != nullptr)
        {
            // The shed must drop its records of this engine while the engine still exists, under
            // the lock because other engines use the same shed.
            core::SRWLockGuard guard(state->store->lock);
            state->store->ForgetEngine(&engine);
        }
        // Releases the references to script objects while the runtime they belong to is still
        // there.
        state->openRequests.Clear();
        state->connections.Clear();
        state->transactions.Clear();
        state->workQueued = false;
        state->workWindow = nullptr;
        engine.indexedDB.Reset();
    }

    void InstallIndexedDB(javascript::Runtime* runtime, ScriptWindow& window)
    {
        indexeddb::InstallStringList(runtime, window);
        indexeddb::InstallKeyRange(runtime, window);
        indexeddb::InstallFactory(runtime, window);
        indexeddb::InstallRequest(runtime, window);
        indexeddb::InstallDatabase(runtime, window);
        indexeddb::InstallTransaction(runtime, window);
        indexeddb::InstallEventHandlers(runtime, window);
        indexeddb::InstallObjectStore(runtime, window);
        indexeddb::InstallIndex(runtime, window);
        indexeddb::InstallRecord(runtime, window);
        indexeddb::InstallCursor(runtime, window);
    }
}
