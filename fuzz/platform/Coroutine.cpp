// core::Coroutine on POSIX contexts (swapcontext), for the schedulers of the fuzzing build in
// place of the Windows x64 switch. Switches are announced to AddressSanitizer, which otherwise
// takes a coroutine's stack for a wild one. The stack is four times the size asked for: the
// sanitizers' frames are that much larger than the product's, and a guard page below it still
// stops a body that runs past it.
#include "core/Coroutine.h"
#include "core/MemoryAccount.h"

#include "core/Allocator.h"
#include "core/Exception.h"

#include <atomic>
#include <new>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <ucontext.h>

namespace core::detail
{
    struct CoroutineRecord
    {
        explicit CoroutineRecord(Coroutine::Body&& function) noexcept
            : yielder(this), body(static_cast<Coroutine::Body&&>(function))
        {
        }

        ucontext_t context{};
        ucontext_t resumer{};
        // The stack of the side that resumed the coroutine, for the sanitizer's switch back.
        const void* resumerBottom = nullptr;
        size_t resumerSize = 0;
        Yielder yielder;
        // The thread's memory account as the coroutine last left it and the graces it holds: they go
        // with the coroutine to whatever thread resumes it.
        CoroutineMemory memory;
        bool finished = false;
        bool failed = false;
        bool aborted = false;
        unsigned char* mapping = nullptr;
        uint64_t mappingSize = 0;
        uint64_t stackSize = 0;
        // The account charged for what the coroutine holds, and how much.
        RCPtr<MemoryAccount> chargedAccount;
        uint64_t chargedBytes = 0;
        Coroutine::Body body;
        int32_t references = 1;
    };
}

namespace core
{
    namespace
    {
        using detail::CoroutineRecord;

        std::atomic<int64_t> g_liveRecords{0};
        constexpr uint64_t PageSize = 4096;
        constexpr uint64_t SanitizerStackFactor = 4;

        unsigned char* StackBottom(CoroutineRecord* record) noexcept { return record->mapping + PageSize; }

        // From the resumer into the coroutine, and back when it yields or ends.
        void SwitchIn(CoroutineRecord* record) noexcept
        {
            void* fake = nullptr;
            __sanitizer_start_switch_fiber(&fake, StackBottom(record), record->mappingSize - PageSize);
            swapcontext(&record->resumer, &record->context);
            __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
        }

        void SwitchOut(CoroutineRecord* record, bool ending) noexcept
        {
            void* fake = nullptr;
            __sanitizer_start_switch_fiber(ending ? nullptr : &fake, record->resumerBottom, record->resumerSize);
            swapcontext(&record->context, &record->resumer);
            __sanitizer_finish_switch_fiber(fake, &record->resumerBottom, &record->resumerSize);
        }

        [[gnu::noinline]] void RunBody(CoroutineRecord* record) noexcept
        {
            try
            {
                record->body(record->yielder);
            }
            catch (const CoroutineAborted&)
            {
            }
            catch (...)
            {
                record->failed = true;
            }
        }

        void Entry(unsigned high, unsigned low) noexcept
        {
            auto* record =
                reinterpret_cast<CoroutineRecord*>((static_cast<uintptr_t>(high) << 32) | static_cast<uintptr_t>(low));
            __sanitizer_finish_switch_fiber(nullptr, &record->resumerBottom, &record->resumerSize);
            if (!record->aborted)
                RunBody(record);
            record->finished = true;
            SwitchOut(record, true);
            __builtin_trap(); // a finished coroutine is never resumed
        }

        void PrepareFirstContext(CoroutineRecord* record)
        {
            if (getcontext(&record->context) != 0)
                detail::ThrowOutOfMemory();
            record->context.uc_stack.ss_sp = StackBottom(record);
            record->context.uc_stack.ss_size = record->mappingSize - PageSize;
            record->context.uc_link = nullptr;
            const uintptr_t address = reinterpret_cast<uintptr_t>(record);
            makecontext(&record->context, reinterpret_cast<void (*)()>(&Entry), 2, static_cast<unsigned>(address >> 32),
                        static_cast<unsigned>(address));
        }

        void FreeRecord(CoroutineRecord* record) noexcept
        {
            // A coroutine released while suspended leaves its frames' poison behind, which the
            // next mapping at the same address would inherit.
            if (record->mapping != nullptr)
            {
                __asan_unpoison_memory_region(StackBottom(record), record->mappingSize - PageSize);
                munmap(record->mapping, record->mappingSize);
            }
            if (record->chargedAccount)
                record->chargedAccount->RemoveOwnBytes(record->chargedBytes);
            record->~CoroutineRecord();
            SystemDefaultAllocator::Free(record);
            g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    void Yielder::Yield()
    {
        CoroutineRecord* record = m_record;
        if (!record->aborted)
            SwitchOut(record, false);
        if (record->aborted)
            throw CoroutineAborted();
    }

    Coroutine Coroutine::Create(Body body, uint64_t stackSize)
    {
        stackSize &= ~uint64_t(15);
        if (stackSize < MinimumStackSize)
            throw InvalidArgument("the coroutine stack is smaller than the smallest allowed");
        if (stackSize > (uint64_t(1) << 40))
            detail::ThrowOutOfMemory();
        void* block = SystemDefaultAllocator::Allocate(sizeof(CoroutineRecord));
        if (block == nullptr)
            detail::ThrowOutOfMemory();
        auto* record = ::new (block) CoroutineRecord(static_cast<Body&&>(body));
        g_liveRecords.fetch_add(1, std::memory_order_relaxed);
        record->stackSize = stackSize;
        record->mappingSize = PageSize + ((stackSize * SanitizerStackFactor + PageSize - 1) & ~(PageSize - 1));
        void* mapping = mmap(nullptr, record->mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
        {
            FreeRecord(record);
            detail::ThrowOutOfMemory();
        }
        record->mapping = static_cast<unsigned char*>(mapping);
        mprotect(record->mapping, PageSize, PROT_NONE);
        try
        {
            PrepareFirstContext(record);
        }
        catch (...)
        {
            FreeRecord(record);
            throw;
        }
        Coroutine coroutine;
        coroutine.m_record = record;
        return coroutine;
    }

    // A stack of its own as for any coroutine (the fuzzers hold few), charged to the account at
    // the product's floor, so that the limits the fuzzers meet are the product's.
    Coroutine Coroutine::Create(Body body, uint64_t stackSize, MemoryAccount* account)
    {
        Coroutine coroutine = Create(static_cast<Body&&>(body), stackSize);
        if (account != nullptr)
        {
            coroutine.m_record->chargedAccount = RCPtr<MemoryAccount>(account);
            coroutine.m_record->chargedBytes = SmallestCharge;
            account->AddOwnBytes(SmallestCharge);
        }
        return coroutine;
    }

    Coroutine& Coroutine::operator=(Coroutine&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_record = other.m_record;
            other.m_record = nullptr;
        }
        return *this;
    }

    void Coroutine::Resume()
    {
        CoroutineRecord* record = m_record;
        const detail::CoroutineMemory outside = record->memory.TakeUp();
        SwitchIn(record);
        record->memory.PutDown(outside);
    }

    void Coroutine::Abort()
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr || record->finished)
            return;
        record->aborted = true;
        {
            // The unwinding's scopes put back the accounts they saw: on the coroutine's side.
            const detail::CoroutineMemory outside = record->memory.TakeUp();
            SwitchIn(record);
            record->memory.PutDown(outside);
        }
    }

    void Coroutine::Discard() noexcept
    {
        CoroutineRecord* record = m_record;
        if (record != nullptr)
            record->finished = true;
    }

    void Coroutine::Restart(Body body)
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr || !record->finished)
            throw InvalidArgument("only a finished coroutine can be restarted");
        record->body = static_cast<Body&&>(body);
        // The graces the old body's frames held went with them.
        record->memory.innermostGrace = nullptr;
        record->memory.outermostGrace = nullptr;
        record->finished = false;
        record->failed = false;
        record->aborted = false;
        __asan_unpoison_memory_region(StackBottom(record), record->mappingSize - PageSize);
        PrepareFirstContext(record);
    }

    void Coroutine::Release() noexcept
    {
        CoroutineRecord* record = m_record;
        if (record == nullptr)
            return;
        m_record = nullptr;
        if (--record->references == 0)
            FreeRecord(record);
    }

    bool Coroutine::IsFinished() const noexcept { return m_record->finished; }
    bool Coroutine::IsFailed() const noexcept { return m_record->failed; }
    bool Coroutine::IsAborted() const noexcept { return m_record->aborted; }
    uint64_t Coroutine::StackSize() const noexcept { return m_record->stackSize; }

    namespace detail
    {
        int64_t LiveCoroutineRecords() noexcept { return g_liveRecords.load(std::memory_order_relaxed); }
    }
}
