#pragma once

// veskarind::SocketHub: the raw TCP and TLS sockets of one page (its
// WebSocket connections), carried by one "Veskarind Sockets" thread with an
// I/O completion port of its own: name resolution, the Local Network Access
// decision on the address then connected to, the connect, TLS with trust
// decided by the Windows root store, sending and receiving.
//
// The page's thread and the hub's thread meet in two queues under one lock:
// commands go to the hub, events come back and are delivered by Pump on the
// page's thread. Open never fails at once: every failure arrives later as
// opened(false). A socket's life as the page sees it: opened(true), then
// received and sent calls and finally closed(); or opened(false) alone; or
// nothing more once the page closed it. Should the hub's thread end early
// (its port failed), every socket still listened to is answered (closed()
// once opened, opened(false) otherwise), and so are later opens.

#include "browser/net/LocalNetworkAccess.h"
#include "browser/net/ResourceLoader.h"
#include "core/Array.h"
#include "core/Event.h"
#include "core/Lock.h"
#include "core/String.h"
#include "core/Thread.h"

#include <cstdint>

namespace veskarind
{
    class SocketHub
    {
    public:
        SocketHub();
        // Stops and joins the thread; events never pumped are dropped.
        ~SocketHub();
        SocketHub(const SocketHub&) = delete;
        SocketHub& operator=(const SocketHub&) = delete;

        // The new socket's id (1 for the first, never reused).
        uint64_t Open(core::StringView host, uint16_t port, bool tls, const browser::LocalNetworkAccessPolicy& policy,
                      browser::SocketHandlers handlers);
        // Unknown, finished or closing sockets drop the bytes.
        void Send(uint64_t id, core::Array<uint8_t> bytes);
        // No callback of the socket runs afterwards; pending bytes still go out.
        void Close(uint64_t id);
        // Delivers the events that arrived; true when there was any.
        bool Pump();
        // Whether the page still listens to a socket: only such a socket's events are ever delivered
        // (Pump drops those of sockets closed or finished), so a waiting event of a closed one keeps
        // nothing busy.
        bool IsBusy() const noexcept { return !m_entries.IsEmpty(); }

        struct Command
        {
            uint8_t kind = 0;  // 0 open, 1 send, 2 close
            uint64_t id = 0;
            core::String host;
            uint16_t port = 0;
            bool tls = false;
            browser::LocalNetworkAccessPolicy policy;
            core::Array<uint8_t> data;
        };
        struct Event
        {
            uint8_t kind = 0;  // 0 opened, 1 failed, 2 received, 3 sent, 4 closed
            uint64_t id = 0;
            core::Array<uint8_t> bytes;
            uint64_t count = 0;
        };
        class Network;

        // Makes every later hub's thread end at once, as when its completion
        // port cannot be made; for the tests of that road.
        static void FailNetworkForTesting(bool fail) noexcept;

    private:
        struct Entry
        {
            uint64_t id = 0;
            browser::SocketHandlers handlers;
            // opened(true) was delivered.
            bool opened = false;
        };

        void PostCommand(Command command);
        void RunThread();

        core::Array<Entry> m_entries;
        uint64_t m_lastId = 0;
        core::SRWLock m_lock;
        core::Array<Command> m_commands;
        core::Array<Event> m_events;
        bool m_stopping = false;
        // The hub's thread has ended: nothing more will come from the network.
        bool m_ended = false;
        // Read when the hub is made (FailNetworkForTesting).
        bool m_failNetwork = false;
        core::Event m_wake;
        core::Thread m_thread;
    };
}
