#pragma once

// browser::layout::LayoutThreadState: what the caches of layout read about the layout run on this
// thread: the run number (0 when no layout runs), the pass number and a switch that turns every
// cache off. LayoutRunScope starts a run: it takes a new number from a process-wide counter and
// restores the previous state when it ends, so runs may nest; LayoutCachesScope sets the switch
// for whatever runs start inside it. Nothing here fails or throws.

#include <cstdint>

namespace browser::layout
{
    struct LayoutThreadState
    {
        uint32_t runNumber = 0;
        uint32_t passNumber = 0;
        bool cachesOff = false;
    };

    // This thread's state; fetch it once per operation (thread-local access is slow under Wine).
    LayoutThreadState& CurrentLayoutThreadState() noexcept;

    // The next value of the process-wide counter of runs and passes (the first is 1).
    uint32_t NextLayoutSerial() noexcept;

    // Switches every layout cache of this thread off (or on) until it ends, then restores the
    // previous switch: the layout check lays a fresh tree out under it. Runs started meanwhile
    // keep the switch.
    class LayoutCachesScope
    {
    public:
        explicit LayoutCachesScope(bool cachesOff) noexcept;
        ~LayoutCachesScope();
        LayoutCachesScope(const LayoutCachesScope&) = delete;
        LayoutCachesScope& operator=(const LayoutCachesScope&) = delete;

    private:
        LayoutThreadState& m_state;
        bool m_previous;
    };

    class LayoutRunScope
    {
    public:
        explicit LayoutRunScope(bool cachesOff = false) noexcept;
        ~LayoutRunScope();
        LayoutRunScope(const LayoutRunScope&) = delete;
        LayoutRunScope& operator=(const LayoutRunScope&) = delete;

        // A further pass of the same run gets a pass number of its own.
        void NextPass() noexcept;

    private:
        LayoutThreadState& m_state;
        LayoutThreadState m_previous;
    };
}
