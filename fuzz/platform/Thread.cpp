// core::Thread on POSIX threads, for the decoders' schedulers in the fuzzing build. Priorities and
// names are kept nowhere: nothing here reads them back.
#include "core/Thread.h"

#include "core/Exception.h"

#include <atomic>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core
{
    // Shared by the Thread object and the running thread, and starts with one reference for each.
    // Whichever side lets go last deletes it, so neither has to know if the other is done.
    struct Thread::State
    {
        Body function;
        pthread_t thread{};
        std::atomic<uint32_t> id{0};
        // Set by Detach: the thread frees the state when its function ends. Both sides take the
        // state's one other reference through this count.
        std::atomic<int32_t> references{2};
    };

    namespace
    {
        std::atomic<int64_t> g_liveStates{0};

        // fetch_sub returns the count before the subtraction: the first caller sees 2 and leaves
        // the state alone, the second sees 1 and deletes it. The acquire-release order makes the
        // first side's writes visible before the delete.
        void Drop(Thread::State* state) noexcept
        {
            if (state->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                delete state;
                g_liveStates.fetch_sub(1, std::memory_order_relaxed);
            }
        }

        void* ThreadEntry(void* argument)
        {
            auto* state = static_cast<Thread::State*>(argument);
            // Only the thread itself can ask for its kernel id, so Id() reads 0 until this store
            // has run.
            state->id.store(static_cast<uint32_t>(syscall(SYS_gettid)), std::memory_order_release);
            // An exception leaving a pthread entry function would end the process, so whatever the
            // body throws is dropped here.
            try
            {
                state->function();
            }
            catch (...)
            {
            }
            // Destroys the body's captures on this thread and before a join returns, even when the
            // owner still holds the state.
            state->function = Thread::Body();
            Drop(state);
            return nullptr;
        }
    }

    Thread::Thread(Body function, ThreadPriority priority) { Start(static_cast<Body&&>(function), priority, nullptr); }

    Thread::Thread(Body function, TStringView<UTF8> name, ThreadPriority priority)
    {
        Start(static_cast<Body&&>(function), priority, &name);
    }

    void Thread::Start(Body&& function, ThreadPriority, const TStringView<UTF8>*)
    {
        auto* state = new (std::nothrow) State;
        if (state == nullptr)
            detail::ThrowOutOfMemory();
        state->function = static_cast<Body&&>(function);
        // Counted before the thread exists, since a short body may reach its own Drop before
        // pthread_create returns.
        g_liveStates.fetch_add(1, std::memory_order_relaxed);
        if (pthread_create(&state->thread, nullptr, ThreadEntry, state) != 0)
        {
            // No thread took the second reference, so the state is deleted outright; a single Drop
            // would only bring the count to 1.
            delete state;
            g_liveStates.fetch_sub(1, std::memory_order_relaxed);
            throw Exception();
        }
        m_state = state;
    }

    Thread::Thread(Thread&& other) noexcept : m_state(other.m_state), m_detached(other.m_detached)
    {
        other.m_state = nullptr;
        other.m_detached = false;
    }

    Thread& Thread::operator=(Thread&& other) noexcept
    {
        if (this != &other)
        {
            Dispose();
            m_state = other.m_state;
            m_detached = other.m_detached;
            other.m_state = nullptr;
            other.m_detached = false;
        }
        return *this;
    }

    Thread::~Thread() { Dispose(); }

    // Blocks until the body has returned, so destroying or assigning over a running Thread waits
    // for it. After a move, Join or Detach the state is null and nothing happens.
    void Thread::Dispose() noexcept
    {
        if (m_state == nullptr)
            return;
        pthread_join(m_state->thread, nullptr);
        Drop(m_state);
        m_state = nullptr;
    }

    void Thread::SetName(TStringView<UTF8>)
    {
        if (m_detached)
            throw ThreadDetached();
    }

    // A second Join finds no state and returns at once; only a detached thread throws.
    void Thread::Join()
    {
        if (m_detached)
            throw ThreadDetached();
        Dispose();
    }

    void Thread::Detach() noexcept
    {
        if (m_state == nullptr)
            return;
        // Must come before Drop, which may free the state holding this pthread handle.
        pthread_detach(m_state->thread);
        Drop(m_state);
        m_state = nullptr;
        m_detached = true;
    }

    uint32_t Thread::Id() const noexcept
    {
        return m_state == nullptr ? 0 : m_state->id.load(std::memory_order_acquire);
    }

    void* Thread::NativeHandle() const noexcept
    {
        return m_state == nullptr ? nullptr : reinterpret_cast<void*>(m_state->thread);
    }

    uint32_t Thread::CurrentId() noexcept { return static_cast<uint32_t>(syscall(SYS_gettid)); }

    namespace detail
    {
        void RaiseThreadNameException(uint32_t, const char*) noexcept {}

        int64_t LiveThreadStates() noexcept { return g_liveStates.load(std::memory_order_relaxed); }
    }
}
