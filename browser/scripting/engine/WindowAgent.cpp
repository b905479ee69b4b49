/*
 * Lets the script thread sleep on its signal and be woken, scans the posted tasks for due times,
 * and hands other threads' functions to the agent through a link that can be cut. Both scans hold
 * the queue's spin lock.
 */
#include "browser/scripting/engine/WindowAgent.h"

namespace browser::scripting
{
    void WindowAgent::Block(const javascript::AgentDeadline& deadline)
    {
        javascript::TimedWait(m_signal, deadline);
    }

    void WindowAgent::Wake()
    {
        m_signal.Signal();
    }

    void WindowAgent::WaitUntil(const javascript::AgentDeadline& deadline)
    {
        javascript::TimedWait(m_signal, deadline);
    }

    bool WindowAgent::HasDueTasks(uint64_t now)
    {
        core::SpinLockGuard guard(&queueLock);
        for (const TaskRecord& record : tasks)
            if (record.due <= now)
                return true;
        return false;
    }

    uint64_t WindowAgent::NextDue()
    {
        core::SpinLockGuard guard(&queueLock);
        uint64_t next = UINT64_MAX;
        for (const TaskRecord& record : tasks)
            if (record.due < next)
                next = record.due;
        return next;
    }

    bool AgentLink::Post(core::Function<void()> function)
    {
        // The lock is held across the agent's Post, so Cut, which takes the same lock, cannot
        // clear m_agent while a post is still using it.
        core::SpinLockGuard guard(&m_lock);
        if (m_agent == nullptr)
            return false;
        m_agent->Post(static_cast<core::Function<void()>&&>(function), 0);
        return true;
    }

    void AgentLink::Cut() noexcept
    {
        core::SpinLockGuard guard(&m_lock);
        m_engine = nullptr;
        m_agent = nullptr;
    }
}
