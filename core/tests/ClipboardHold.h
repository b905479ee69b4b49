#pragma once

// Holding the system clipboard in a test. The clipboard is the whole session's and the test
// programs run side by side, so a test that writes or empties it while another reads it makes
// the other fail: every test that touches the clipboard holds it through this while it does.

#include "core/Windows.h"

namespace core::test
{
    class ClipboardHold
    {
    public:
        // Waits up to 30 s for the other holders; an abandoned hold (a program that ended
        // holding it) counts as taken.
        ClipboardHold() noexcept
        {
            m_mutex = CreateMutexW(nullptr, FALSE, L"Local\\VeskarindTestClipboard");
            if (m_mutex != nullptr)
            {
                const DWORD waited = WaitForSingleObject(m_mutex, 30000);
                m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
            }
        }
        ~ClipboardHold()
        {
            if (m_held)
                ReleaseMutex(m_mutex);
            if (m_mutex != nullptr)
                CloseHandle(m_mutex);
        }
        ClipboardHold(const ClipboardHold&) = delete;
        ClipboardHold& operator=(const ClipboardHold&) = delete;

        bool Held() const noexcept { return m_held; }

    private:
        HANDLE m_mutex = nullptr;
        bool m_held = false;
    };
}
