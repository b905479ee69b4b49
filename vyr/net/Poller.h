#pragma once

// vyr::net::Poller: one I/O completion port that its owner pumps on its own
// thread. Every handle associated with the port uses a pointer to an
// IPollerHandler as its completion key, and every operation carries an
// OVERLAPPED by which that handler recognises it; Pump hands each completion
// straight to the handler named by its key.

#include "vyr/net/StreamTransport.h"

#include <cstdint>

namespace vyr::net
{
    class Poller
    {
    public:
        // Creates the port (concurrency 8) with a wait of 1 ms. A failure logs
        // "CreateIoCompletionPort failed: {0}: {1}" and raises core::Exception.
        Poller();
        ~Poller();
        Poller(const Poller&) = delete;
        Poller& operator=(const Poller&) = delete;

        // Waits up to the time-out for one completion and dispatches it:
        // a successful one to the key's OnCompletion (at most one per call);
        // a failed operation to the key's OnFailure, after which it waits
        // again within the same call. Returns on a time-out. A failed wait
        // without an operation logs "GetQueuedCompletionStatus failed: {0}:
        // {1}" and raises core::Exception; a handler's exception passes on.
        void Pump();
        // Dispatches every completion already queued without waiting, so that
        // a close that has arrived is seen before a connection is chosen.
        void PumpReady();

        // The port's HANDLE, for associating handles and naming it in
        // notification settings.
        void* Port() const noexcept { return m_port; }
        uint32_t TimeoutMilliseconds() const noexcept { return m_timeout; }

    private:
        // Waits up to wait ms; whether a completion was dispatched.
        bool DispatchOne(uint32_t wait);

        void* m_port = nullptr;
        uint32_t m_timeout = 1;
    };
}
