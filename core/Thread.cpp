#include "core/Thread.h"

#include "core/Allocator.h"
#include "core/Exception.h"
#include "core/WideString.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <new>

namespace core
{
    struct Thread::State
    {
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD id = 0;
        // Who frees the State is settled by whichever of the owner (Detach)
        // and the thread (end of its function) comes second: each sets its
        // bit with one atomic exchange and looks at the other's.
        std::atomic<uint8_t> flags{0};
        Body function;
        ThreadPriority priority = ThreadPriority::Normal;
        // Set when the start failed after creation: the thread is resumed
        // only to return at once, without running the function.
        bool cancelled = false;
    };

    namespace
    {
        constexpr uint8_t DetachedFlag = 1;
        constexpr uint8_t EndedFlag = 2;

        std::atomic<int64_t> g_liveStates{0};

        void FreeState(Thread::State* state) noexcept
        {
            state->~State();
            SystemDefaultAllocator::Free(state);
            g_liveStates.fetch_sub(1, std::memory_order_relaxed);
        }

        DWORD WINAPI ThreadEntry(void* parameter)
        {
            auto* state = static_cast<Thread::State*>(parameter);
            if (state->cancelled)
                return 0;
            DWORD exitCode = 0;
            // Nothing may unwind into the system's frames above this one.
            try
            {
                state->function();
            }
            catch (...)
            {
                exitCode = 1;
            }
            // After this exchange the State may belong to nobody but us (the
            // owner detached) or may already be freed by the owner's Join
            // path: touch it only in the first case.
            const uint8_t before = state->flags.fetch_or(EndedFlag, std::memory_order_acq_rel);
            if ((before & DetachedFlag) != 0)
                FreeState(state);
            return exitCode;
        }

        using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

        // Looked up by name: older systems lack it, and then naming for the
        // system's thread list is silently skipped.
        SetThreadDescriptionFunction FindSetThreadDescription() noexcept
        {
            static const SetThreadDescriptionFunction function = []() noexcept {
                HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
                if (kernel == nullptr)
                    return SetThreadDescriptionFunction(nullptr);
                return reinterpret_cast<SetThreadDescriptionFunction>(
                    reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
            }();
            return function;
        }

        constexpr DWORD ThreadNameExceptionCode = 0x406D1388;

        // The name in both forms is made beforehand, so that naming itself
        // cannot fail halfway.
        void NameThread(HANDLE handle, DWORD id, const String& text, const WideString& wide) noexcept
        {
            if (IsDebuggerPresent())
                detail::RaiseThreadNameException(id, text.Data());
            if (SetThreadDescriptionFunction setDescription = FindSetThreadDescription())
                setDescription(handle, reinterpret_cast<PCWSTR>(wide.Data()));
        }

        // Continues past the naming exception when no debugger took it, in
        // place of a structured exception handler (which g++ cannot write).
        LONG CALLBACK SwallowThreadNameException(EXCEPTION_POINTERS* info)
        {
            if (info->ExceptionRecord->ExceptionCode == ThreadNameExceptionCode)
                return EXCEPTION_CONTINUE_EXECUTION;
            return EXCEPTION_CONTINUE_SEARCH;
        }
    }

    Thread::Thread(Body function, ThreadPriority priority) { Start(static_cast<Body&&>(function), priority, nullptr); }

    Thread::Thread(Body function, TStringView<UTF8> name, ThreadPriority priority)
    {
        Start(static_cast<Body&&>(function), priority, &name);
    }

    void Thread::Start(Body&& function, ThreadPriority priority, const TStringView<UTF8>* name)
    {
        String text;
        WideString wide;
        if (name != nullptr)
        {
            text = String(*name);
            wide = Utf8ToWide(*name);
        }
        void* block = SystemDefaultAllocator::Allocate(sizeof(State));
        if (block == nullptr)
            detail::ThrowOutOfMemory();
        auto* state = ::new (block) State;
        g_liveStates.fetch_add(1, std::memory_order_relaxed);
        state->function = static_cast<Body&&>(function);
        state->priority = priority;

        HANDLE handle = CreateThread(nullptr, 0, ThreadEntry, state, CREATE_SUSPENDED, &state->id);
        state->handle = handle;
        if (handle == nullptr)
        {
            FreeState(state);
            throw Exception();
        }

        if (name != nullptr)
            NameThread(handle, state->id, text, wide);
        const int level = priority == ThreadPriority::BelowNormal ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_NORMAL;
        const char* failure = nullptr;
        if (!SetThreadPriority(handle, level))
            failure = "SetThreadPriority failed";
        else if (ResumeThread(handle) == static_cast<DWORD>(-1))
            failure = "ResumeThread failed";
        if (failure != nullptr)
        {
            // The thread has not run the function: let it return at once so
            // that nothing is left waiting or leaking. A thread that cannot be
            // resumed has never run any of our code and is ended instead.
            state->cancelled = true;
            if (ResumeThread(handle) == static_cast<DWORD>(-1))
                TerminateThread(handle, 1);
            WaitForSingleObject(handle, INFINITE);
            CloseHandle(handle);
            FreeState(state);
            throw Exception(failure);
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

    void Thread::Dispose() noexcept
    {
        State* state = m_state;
        m_state = nullptr;
        m_detached = false;
        if (state == nullptr)
            return;
        if (state->handle != INVALID_HANDLE_VALUE && state->handle != nullptr)
        {
            WaitForSingleObject(state->handle, INFINITE);
            CloseHandle(state->handle);
        }
        FreeState(state);
    }

    void Thread::SetName(TStringView<UTF8> name)
    {
        if (m_detached)
            throw ThreadDetached();
        if (m_state == nullptr)
            return;

        NameThread(m_state->handle, m_state->id, String(name), Utf8ToWide(name));
    }

    void Thread::Join()
    {
        if (m_detached)
            throw ThreadDetached();
        if (m_state == nullptr)
            return;
        WaitForSingleObject(m_state->handle, INFINITE);
    }

    void Thread::Detach() noexcept
    {
        State* state = m_state;
        if (state == nullptr)
            return;
        m_state = nullptr;
        m_detached = true;
        // Nobody waits for a detached thread, so its handle goes now; the
        // thread itself never needs it.
        CloseHandle(state->handle);
        state->handle = nullptr;
        const uint8_t before = state->flags.fetch_or(DetachedFlag, std::memory_order_acq_rel);
        // The function had already ended: the thread left the State to us.
        if ((before & EndedFlag) != 0)
            FreeState(state);
    }

    uint32_t Thread::Id() const noexcept { return m_state == nullptr ? 0 : m_state->id; }

    void* Thread::NativeHandle() const noexcept { return m_state == nullptr ? nullptr : m_state->handle; }

    uint32_t Thread::CurrentId() noexcept { return GetCurrentThreadId(); }

    namespace detail
    {
        void RaiseThreadNameException(uint32_t threadId, const char* nulTerminatedName) noexcept
        {
            // The record debuggers read: type 0x1000, the name, the thread id
            // and reserved flags, as pointer-sized arguments.
            struct alignas(8) NameRecord
            {
                DWORD type;
                const char* name;
                DWORD threadId;
                DWORD flags;
            };
            NameRecord record{0x1000, nulTerminatedName, threadId, 0};
            static_assert(sizeof(record) == 3 * sizeof(ULONG_PTR));
            ULONG_PTR arguments[3];
            __builtin_memcpy(arguments, &record, sizeof(arguments));

            PVOID guard = AddVectoredExceptionHandler(1, SwallowThreadNameException);
            if (guard == nullptr)
                return;
            RaiseException(ThreadNameExceptionCode, 0, 3, arguments);
            RemoveVectoredExceptionHandler(guard);
        }

        int64_t LiveThreadStates() noexcept { return g_liveStates.load(std::memory_order_relaxed); }
    }
}
