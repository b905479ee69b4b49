#pragma once

// Web Locks: navigator.locks (a LockManager with "request" and "query") and the Lock objects that
// granted callbacks receive, over browser::scripting::WebLocks, the lock state of one script
// engine. Requests compete only within one engine and one lock key (the global's origin and
// top-level site) and name: the windows, frames and in-engine workers of one tab share locks; a
// worker on a thread of its own and other tabs never do. Nothing is persisted.
//
// "request" and "query" never throw: every check (receiver, argument count, conversions, the
// name, the option combinations, a global whose document is gone or whose origin is opaque) rejects
// the returned promise. Grants, "not available" answers and query results are delivered by tasks
// of the engine's event loop, never inside the call. Allocation raises core::OutOfMemory. The
// thread of the engine only; no lock guards the state.

#include "core/Array.h"
#include "core/String.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    class ScriptEngine;
    struct ScriptWindow;

    class WebLocks
    {
    public:
        struct Request
        {
            uint64_t id = 0;
            ScriptWindow* window = nullptr;
            core::String clientId;
            // "{origin} {site}".
            core::String key;
            javascript::StringRef name;
            bool exclusive = true;
            javascript::CellRef callback;
            javascript::CellRef realm;
            javascript::CellRef promise;
            javascript::CellRef signal;
        };

        explicit WebLocks(ScriptEngine& engine) : m_engine(engine) {}
        ~WebLocks();
        WebLocks(const WebLocks&) = delete;
        WebLocks& operator=(const WebLocks&) = delete;

        // Enters a request: a steal first ends the holders of its name; ifAvailable answers at once
        // with null when the lock cannot be had now.
        void RequestLock(Request request, bool ifAvailable, bool steal);
        // Ends a held lock and settles its request's promise after granting what may follow; a
        // stale id does nothing.
        void Release(uint64_t id, const javascript::Value& value, bool reject);
        // A pending request's signal aborted: its promise is rejected with the signal's reason.
        void AbortRequest(uint64_t id);
        // The global's document went: its requests end unsettled and the next ones are granted.
        void ForgetWindow(ScriptWindow& window);
        // The held and then the pending requests of one key.
        void Snapshot(core::StringView key, core::Array<const Request*>& held, core::Array<const Request*>& pending) const;
        core::String ClientIdOf(ScriptWindow& window);
        bool IsHeld(uint64_t id) const noexcept;

    private:
        bool CanGrant(const Request& request, bool queued) const;
        void ProcessQueue(const core::String& key, const javascript::StringRef& name);
        void Grant(const Request& request);

        ScriptEngine& m_engine;
        core::Array<Request> m_held;
        core::Array<Request> m_pending;
        struct ClientId
        {
            ScriptWindow* window;
            core::String text;
        };
        core::Array<ClientId> m_clientIds;
        uint64_t m_nextId = 1;
    };

    // The LockManager and Lock members, for every window and worker global; a worker that is not a
    // secure context loses navigator.locks, LockManager and Lock (a window's set-up does that).
    void InstallWebLocksInterfaces(javascript::Runtime* runtime, ScriptWindow& window);
    // The global's LockManager object, for its navigator.
    javascript::Value NewLockManagerObject(javascript::Runtime* runtime, ScriptWindow& window);
}
