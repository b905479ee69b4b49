#pragma once

// browser::scripting::WindowAgent: the event-loop agent of a script engine's own thread (the page's
// main thread). Its timed queue holds the functions other threads post; the engine's turn runs the
// due ones first. The main thread never blocks in script (CanBlock is false); Block and WaitUntil
// sleep on the agent's signal, which Wake and every post set.
//
// browser::scripting::AgentLink: the counted link through which other threads post to an engine.
// The engine cuts it (under its spin lock) before it is destroyed; a post after that is dropped.
//
// Nothing here throws but core::OutOfMemory from Post.

#include "core/Function.h"
#include "core/SpinLock.h"
#include "javascript/runtime/Agent.h"

#include <cstdint>

namespace browser::scripting
{
    class ScriptEngine;

    class WindowAgent final : public javascript::LoopAgent
    {
    public:
        WindowAgent() noexcept = default;

        bool CanBlock() override { return false; }
        void Block(const javascript::AgentDeadline& deadline) override;
        void Wake() override;
        void WaitUntil(const javascript::AgentDeadline& deadline) override;

        // Whether some posted function is due at the counter value now.
        bool HasDueTasks(uint64_t now);
        // The earliest due time of a posted function; UINT64_MAX when none is posted.
        uint64_t NextDue();

    private:
        javascript::WakeSignal m_signal;
    };

    class AgentLink final : public core::detail::AtomicRefCountBase<AgentLink>
    {
    public:
        AgentLink(ScriptEngine* engine, javascript::LoopAgent* agent) noexcept : m_engine(engine), m_agent(agent) {}

        // Posts the function to the engine's agent while the link is not cut; false when it was.
        bool Post(core::Function<void()> function);
        // Cuts the link: later posts are dropped. The engine calls it before it goes.
        void Cut() noexcept;
        // The engine while the link is not cut; only the engine's own thread may use it.
        ScriptEngine* Engine() const noexcept { return m_engine; }

    private:
        core::SpinLock m_lock;
        ScriptEngine* m_engine;
        javascript::LoopAgent* m_agent;
    };
}
