/*
 * Keeps memory that several agents share: counted blocks that grow in place without moving, and
 * the list of waiters sleeping on their addresses. A SharedBlockRef holds a block alive, and the
 * last one to let go frees it. Growth runs under growLock and the waiter list under waiterLock. A
 * blocking waiter sleeps inside Wait until Notify flags it, while an asynchronous one is settled
 * through its promise by a posted task. An asynchronous waiter may be held by its runtime's list
 * and by pending tasks at once, so its flags decide who deletes it.
 */
#include "javascript/binary/SharedBlock.h"

#include "core/Platform.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Runtime.h"

#include <cstdlib>
#include <new>

#include <windows.h>

namespace javascript
{
    SharedBlockRef::SharedBlockRef(SharedBlock* block) noexcept : m_block(block)
    {
        // Relaxed order is enough for the increment, since the caller must already have the block
        // alive and nothing is published by it.
        if (block != nullptr)
            __atomic_add_fetch(&block->refCount, 1u, __ATOMIC_RELAXED);
    }

    SharedBlockRef& SharedBlockRef::operator=(const SharedBlockRef& other) noexcept
    {
        if (this != &other)
        {
            // The copy takes its count before the old one is dropped, so two references to the
            // same block go from 2 to 3 and back to 2 and never touch 0. Its pointer is then moved
            // over and cleared, so its destructor drops nothing.
            SharedBlockRef copy(other);
            Reset();
            m_block = copy.m_block;
            copy.m_block = nullptr;
        }
        return *this;
    }

    SharedBlockRef& SharedBlockRef::operator=(SharedBlockRef&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }

    void SharedBlockRef::Reset() noexcept
    {
        SharedBlock* block = m_block;
        m_block = nullptr;
        // Acquire-release order makes the other holders' earlier writes visible to the thread that
        // reaches zero, before it frees the block.
        if (block != nullptr && __atomic_sub_fetch(&block->refCount, 1u, __ATOMIC_ACQ_REL) == 0)
            SharedBlock::Free(block);
    }

    // False means nothing was added to the account. After true, the bytes must either be recorded
    // in committed, for Free to give back, or be taken off by the caller. A block without an
    // account is not limited here.
    bool SharedBlock::Charge(uint64_t bytes) noexcept
    {
        if (!account)
            return true;
        // Refused: what the script dropped may make the room (this thread's heap, when it counts
        // to the same account).
        if (!account->Fits(bytes) && (core::CurrentMemoryAccount() != account.Get() || !Heap::CollectForRefusedBlock() ||
                                      !account->Fits(bytes)))
            return false;
        account->AddOwnBytes(bytes);
        return true;
    }

    void SharedBlock::Free(SharedBlock* block) noexcept
    {
        if (block->account)
            block->account->RemoveOwnBytes(block->committed);
        if (block->data != nullptr)
        {
            // The two ways of allocating need their own release. A size of 0 with MEM_RELEASE
            // gives back the whole reservation, committed or not.
            if (block->reserved)
                VirtualFree(block->data, 0, MEM_RELEASE);
            else
                free(block->data);
        }
        delete block;
    }

    // A block whose size equals its maximum comes from calloc; one that can grow reserves
    // addresses for the maximum and commits only the current size. A max below size is raised to
    // size. Failure gives an empty reference.
    SharedBlockRef SharedBlock::Create(uint64_t size, uint64_t max) noexcept
    {
        SharedBlock* record = new (std::nothrow) SharedBlock();
        if (record == nullptr)
            return SharedBlockRef();
        SharedBlockRef block = SharedBlockRef::Adopt(record);
        record->maxLength = max > size ? max : size;
        if (size >= SIZE_MAX || record->maxLength >= SIZE_MAX)
            return SharedBlockRef();
        // Shared memory counts to the script that made it, however many agents hold it (an
        // account held by counted references only: the block keeps it).
        core::MemoryAccount* const account = core::CurrentMemoryAccount();
        if (account != nullptr && account->RefCount() != 0)
            record->account = core::RCPtr<core::MemoryAccount>(account);
        if (!record->Charge(size))
        {
            // Nothing was charged, so the account is let go before Free could take anything off
            // it.
            record->account.Reset();
            return SharedBlockRef();
        }
        // Recorded before the memory is obtained, so that if allocation fails, Free returns the
        // charge.
        record->committed = size;
        if (size == record->maxLength)
        {
            // calloc may return null for zero bytes, which would look like a failure, so an empty
            // block asks for one byte.
            record->data = static_cast<uint8_t*>(calloc(size > 0 ? size : 1, 1));
            if (record->data == nullptr)
                return SharedBlockRef();
        }
        else
        {
            uint64_t reserve = record->maxLength > 0 ? record->maxLength : 1;
            record->data = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
            if (record->data == nullptr)
                return SharedBlockRef();
            // Set before the commit, so that a failed commit still releases the reservation with
            // VirtualFree.
            record->reserved = 1;
            if (size > 0 && VirtualAlloc(record->data, size, MEM_COMMIT, PAGE_READWRITE) == nullptr)
                return SharedBlockRef();
        }
        __atomic_store_n(&record->length, size, __ATOMIC_RELEASE);
        return block;
    }

    // A shorter length is refused and an equal one succeeds without work. Growers take turns on
    // growLock, so the relaxed read sees the latest length.
    bool SharedBlock::Grow(uint64_t newLength) noexcept
    {
        core::SpinLockGuard guard(growLock);
        uint64_t current = __atomic_load_n(&length, __ATOMIC_RELAXED);
        if (newLength < current || newLength > maxLength)
            return false;
        if (newLength == current)
            return true;
        return LengthenTo(newLength);
    }

    bool SharedBlock::GrowBy(uint64_t delta, uint64_t& oldLength) noexcept
    {
        core::SpinLockGuard guard(growLock);
        const uint64_t current = __atomic_load_n(&length, __ATOMIC_RELAXED);
        oldLength = current;
        // Subtracting avoids an overflow that current + delta could have: with a maximum of 10 and
        // a length of 8, a delta of 3 fails because 2 < 3. oldLength is already set even when the
        // call fails.
        if (maxLength - current < delta)
            return false;
        if (delta == 0)
            return true;
        return LengthenTo(current + delta);
    }

    // The caller holds growLock and has checked newLength against the maximum.
    bool SharedBlock::LengthenTo(uint64_t newLength) noexcept
    {
        if (committed < newLength)
        {
            // Only a reserved block can be below its maximum.
            if (!reserved || !Charge(newLength - committed))
                return false;
            // The start need not lie on a page boundary. VirtualAlloc commits each page the range
            // touches, and pages already committed keep their contents.
            if (VirtualAlloc(data + committed, newLength - committed, MEM_COMMIT, PAGE_READWRITE) == nullptr)
            {
                if (account)
                    account->RemoveOwnBytes(newLength - committed);
                return false;
            }
            committed = newLength;
        }
        // Published last with release order, so a thread that reads the new length with acquire
        // order finds the memory behind it committed.
        __atomic_exchange_n(&length, newLength, __ATOMIC_RELEASE);
        return true;
    }

    // Called with waiterLock held. New waiters go to the tail and Notify starts at the head, so
    // the longest waiting wake first.
    void SharedBlock::Append(Waiter* waiter) noexcept
    {
        waiter->next = nullptr;
        waiter->prev = lastWaiter;
        if (lastWaiter != nullptr)
            lastWaiter->next = waiter;
        else
            firstWaiter = waiter;
        lastWaiter = waiter;
    }

    void SharedBlock::Unlink(Waiter* waiter) noexcept
    {
        if (waiter->prev != nullptr)
            waiter->prev->next = waiter->next;
        else
            firstWaiter = waiter->next;
        if (waiter->next != nullptr)
            waiter->next->prev = waiter->prev;
        else
            lastWaiter = waiter->prev;
        waiter->prev = nullptr;
        waiter->next = nullptr;
    }

    // True means this call took the waiter off the list. A notified waiter was already unlinked,
    // so a timeout that gets false knows the notify won.
    bool SharedBlock::RemoveWaiter(Waiter* waiter) noexcept
    {
        core::SpinLockGuard guard(waiterLock);
        if (waiter->notified)
            return false;
        for (Waiter* listed = firstWaiter; listed != nullptr; listed = listed->next)
        {
            if (listed == waiter)
            {
                Unlink(waiter);
                return true;
            }
        }
        return false;
    }

    // The address must be aligned to the element size. Narrow values are zero-extended, so a
    // four-byte -1 reads as 4294967295 and the expected value must have the same form.
    uint64_t SharedBlock::ReadElement(uint64_t address, uint32_t elementSize) const noexcept
    {
        uint8_t* p = data + address;
        switch (elementSize)
        {
        case 1:
            return __atomic_load_n(p, __ATOMIC_SEQ_CST);
        case 2:
            return __atomic_load_n(reinterpret_cast<uint16_t*>(p), __ATOMIC_SEQ_CST);
        case 4:
            return __atomic_load_n(reinterpret_cast<uint32_t*>(p), __ATOMIC_SEQ_CST);
        default:
            return __atomic_load_n(reinterpret_cast<uint64_t*>(p), __ATOMIC_SEQ_CST);
        }
    }

    // Returns 0 when notified, 1 when the value differs and 2 on timeout. Comparing and joining
    // the list happen under the lock Notify takes, so no notify can fall between them and be
    // missed.
    uint32_t SharedBlock::Wait(Waiter* waiter, uint32_t elementSize, uint64_t expected, const core::Optional<uint64_t>& deadline)
    {
        waiterLock.Lock();
        if (ReadElement(waiter->address, elementSize) != expected)
        {
            waiterLock.Unlock();
            return 1;
        }
        waiter->notified = 0;
        Append(waiter);
        for (;;)
        {
            waiterLock.Unlock();
            try
            {
                waiter->agent->Block(deadline);
            }
            catch (...)
            {
                waiterLock.Lock();
                // Notify may have unlinked the waiter already; otherwise it must leave the list
                // before the exception leaves Wait.
                if (!waiter->notified)
                    Unlink(waiter);
                waiterLock.Unlock();
                throw;
            }
            waiterLock.Lock();
            // Tested before the deadline, so a notify that arrives just as time runs out still
            // counts. A wake for another reason goes round again.
            if (waiter->notified)
            {
                waiterLock.Unlock();
                return 0;
            }
            if (deadline.HasValue() && core::Clock::Now() >= *deadline)
            {
                Unlink(waiter);
                waiterLock.Unlock();
                return 2;
            }
        }
    }

    // Wakes at most count waiters on the address: with three there and a count of 2, the first two
    // go. Asynchronous waiters of the calling runtime are not settled here but handed back in
    // sameRuntime.
    uint64_t SharedBlock::Notify(uint64_t address, uint64_t count, Runtime* runtime, core::Array<Waiter*>& sameRuntime)
    {
        uint64_t woken = 0;
        // Released on every way out, a failed post included.
        core::SpinLockGuard guard(waiterLock);
        Waiter* waiter = firstWaiter;
        while (waiter != nullptr && woken < count)
        {
            // Read now, because Unlink clears the link and the waiter may be gone after a post.
            Waiter* next = waiter->next;
            if (waiter->address == address)
            {
                if (waiter->onNotified == nullptr)
                {
                    Unlink(waiter);
                    waiter->notified = 1;
                    waiter->agent->Wake();
                }
                else if (waiter->runtime == runtime)
                {
                    // Pushed before unlinking, so if the array cannot grow the waiter is still
                    // listed.
                    sameRuntime.PushBack(waiter);
                    Unlink(waiter);
                    waiter->notified = 1;
                }
                else
                {
                    // Off the list and flagged before the post: the task may
                    // run at once on the other agent's thread and free the
                    // waiter, so nothing here touches it after the post. A
                    // post that fails drops the task, which clears the flag.
                    Unlink(waiter);
                    waiter->notified = 1;
                    if (Agent* agent = waiter->agent; agent != nullptr)
                    {
                        waiter->notifyTaskPending = 1;
                        agent->Post(WaiterTask(waiter, WaiterTask::Notified), 0);
                    }
                }
                ++woken;
            }
            waiter = next;
        }
        return woken;
    }

    void Waiter::Settle(const char* result)
    {
        settled = 1;
        runtime->ResolvePromise(promise.As<PromiseObject>(), Value(runtime->NewString(core::StringView(result))));
    }

    // Deletes the waiter once it is settled and no task still points to it. If a notify settles it
    // while its timeout is pending, this returns, and the timeout task calls it again later.
    void Waiter::Release() noexcept
    {
        if (!settled || timeoutPending || notifyTaskPending)
            return;
        core::Array<Waiter*>& list = runtime->AsynchronousWaiters();
        for (uint64_t i = 0; i < list.Count(); ++i)
        {
            if (list[i] == this)
            {
                list.RemoveAt(i);
                break;
            }
        }
        delete this;
    }

    void Waiter::OnNotified(Waiter* waiter)
    {
        waiter->notifyTaskPending = 0;
        // Kept in a local because Release may delete the waiter. Null means the runtime dropped
        // its waiters, and the last pending task then deletes this one.
        Runtime* runtime = waiter->runtime;
        if (runtime == nullptr)
        {
            if (!waiter->timeoutPending)
                delete waiter;
            return;
        }
        waiter->Settle("ok");
        waiter->Release();
        runtime->RunMicrotasks();
    }

    void Waiter::OnTimeout(Waiter* waiter)
    {
        waiter->timeoutPending = 0;
        Runtime* runtime = waiter->runtime;
        if (runtime == nullptr)
        {
            if (!waiter->notifyTaskPending)
                delete waiter;
            return;
        }
        if (waiter->block->RemoveWaiter(waiter))
            waiter->Settle("timed-out");
        waiter->Release();
        runtime->RunMicrotasks();
    }

    // A task that ran has cleared m_waiter. Otherwise the task was dropped unrun, so its flag is
    // cleared here, and a waiter without a runtime is deleted when no other task remains.
    WaiterTask::~WaiterTask()
    {
        Waiter* waiter = m_waiter;
        if (waiter == nullptr)
            return;
        if (m_kind == TimedOut)
            waiter->timeoutPending = 0;
        else
            waiter->notifyTaskPending = 0;
        if (waiter->runtime == nullptr && !waiter->timeoutPending && !waiter->notifyTaskPending)
            delete waiter;
    }

    void WaiterTask::operator()()
    {
        Waiter* waiter = m_waiter;
        // Cleared before the callback, which may delete the waiter, so the destructor does not
        // touch it.
        m_waiter = nullptr;
        if (m_kind == TimedOut)
            Waiter::OnTimeout(waiter);
        else
            waiter->onNotified(waiter);
    }

    // Waiters that a task still points to are left without a runtime for that task to delete; the
    // others are deleted here.
    void DropAsynchronousWaiters(Runtime* runtime) noexcept
    {
        core::Array<Waiter*> list = std::move(runtime->AsynchronousWaiters());
        runtime->AsynchronousWaiters() = core::Array<Waiter*>();
        for (uint64_t i = 0; i < list.Count(); ++i)
        {
            Waiter* waiter = list[i];
            waiter->block->RemoveWaiter(waiter);
            waiter->promise = nullptr;
            // RemoveWaiter took the lock, so a flag a notify set is seen here.
            if (waiter->timeoutPending || waiter->notifyTaskPending)
                waiter->runtime = nullptr;
            else
                delete waiter;
        }
    }
}
