/*
 * Keeps one layout state per thread and numbers runs and passes from a single atomic counter
 * shared by all threads. Each scope saves what it changes and puts it back on destruction, so
 * nested scopes must end in reverse order.
 */
#include "browser/layout/LayoutThreadState.h"

#include <atomic>

namespace browser::layout
{
    LayoutThreadState& CurrentLayoutThreadState() noexcept
    {
        thread_local LayoutThreadState state;
        return state;
    }

    uint32_t NextLayoutSerial() noexcept
    {
        static std::atomic<uint32_t> counter{0};
        // fetch_add returns the old value, hence the 1. Relaxed order suffices because only the
        // number itself matters.
        uint32_t next = counter.fetch_add(1, std::memory_order_relaxed) + 1;
        // 0 means "no run"; after a wrap, skip it.
        if (next == 0)
            next = counter.fetch_add(1, std::memory_order_relaxed) + 1;
        return next;
    }

    LayoutCachesScope::LayoutCachesScope(bool cachesOff) noexcept
        : m_state(CurrentLayoutThreadState()), m_previous(m_state.cachesOff)
    {
        m_state.cachesOff = cachesOff;
    }

    LayoutCachesScope::~LayoutCachesScope()
    {
        m_state.cachesOff = m_previous;
    }

    LayoutRunScope::LayoutRunScope(bool cachesOff) noexcept
        : m_state(CurrentLayoutThreadState()), m_previous(m_state)
    {
        m_state.runNumber = NextLayoutSerial();
        // The first pass shares the run's number; NextPass then changes passNumber alone.
        m_state.passNumber = m_state.runNumber;
        m_state.cachesOff = cachesOff;
    }

    LayoutRunScope::~LayoutRunScope()
    {
        m_state = m_previous;
    }

    void LayoutRunScope::NextPass() noexcept
    {
        m_state.passNumber = NextLayoutSerial();
    }
}
