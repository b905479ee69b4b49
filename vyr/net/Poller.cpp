#include "vyr/net/Poller.h"

#include "vyr/net/WinsockPrivate.h"

#include "core/Log.h"

namespace vyr::net
{
    Poller::Poller()
    {
        HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 8);
        if (port == nullptr)
            detail::FailWin32("CreateIoCompletionPort failed: {0}: {1}", GetLastError());
        m_port = port;
        m_timeout = 1;
    }

    Poller::~Poller()
    {
        if (m_port != nullptr)
            CloseHandle(m_port);
    }

    bool Poller::DispatchOne(uint32_t wait)
    {
        for (;;)
        {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* operation = nullptr;
            if (GetQueuedCompletionStatus(m_port, &bytes, &key, &operation, wait))
            {
                // The handlers fetch their own results; the count is not passed on.
                reinterpret_cast<IPollerHandler*>(key)->OnCompletion(operation);
                return true;
            }
            const DWORD error = GetLastError();
            if (operation == nullptr)
            {
                if (error == WAIT_TIMEOUT)
                    return false;
                detail::FailWin32("GetQueuedCompletionStatus failed: {0}: {1}", error);
            }
            CORE_LOG_ERROR("GetQueuedCompletionStatus failed due to IO being cancelled");
            reinterpret_cast<IPollerHandler*>(key)->OnFailure(operation);
        }
    }

    void Poller::Pump() { DispatchOne(m_timeout); }

    void Poller::PumpReady()
    {
        while (DispatchOne(0))
        {
        }
    }
}
