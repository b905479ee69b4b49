#pragma once

// javascript::SharedBlock: the memory of a SharedArrayBuffer (and of shared
// WebAssembly memory), referenced by several agents at once. The memory never
// moves: a fixed block comes zeroed from calloc, a growable one reserves its
// whole maximum address range up front and commits pages as it grows. The
// block also carries the list of agents waiting on its addresses, oldest
// first.
//
// Create returns null when memory cannot be had; Grow returns false for a
// length outside [current, maximum] or a failed commit and leaves the block
// as it was. Nothing here throws. The current length is published with
// release order after the memory behind it is committed and read with acquire
// order, so another agent that sees the new length also sees usable memory.

#include "core/Array.h"
#include "core/MemoryAccount.h"
#include "core/Optional.h"
#include "core/SpinLock.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Agent;
    class PromiseObject;
    class Runtime;
    class SharedBlock;

    // One counted reference to a block; the last release frees it.
    class SharedBlockRef
    {
    public:
        constexpr SharedBlockRef() noexcept = default;
        explicit SharedBlockRef(SharedBlock* block) noexcept;
        SharedBlockRef(const SharedBlockRef& other) noexcept : SharedBlockRef(other.m_block) {}
        SharedBlockRef(SharedBlockRef&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
        ~SharedBlockRef() { Reset(); }
        SharedBlockRef& operator=(const SharedBlockRef& other) noexcept;
        SharedBlockRef& operator=(SharedBlockRef&& other) noexcept;

        SharedBlock* Get() const noexcept { return m_block; }
        SharedBlock* operator->() const noexcept { return m_block; }
        explicit operator bool() const noexcept { return m_block != nullptr; }
        void Reset() noexcept;
        // Takes over a count the caller already holds.
        static SharedBlockRef Adopt(SharedBlock* block) noexcept
        {
            SharedBlockRef ref;
            ref.m_block = block;
            return ref;
        }

    private:
        SharedBlock* m_block = nullptr;
    };

    // An agent waiting on one element of a block. A synchronous waiter lives on
    // the waiting call's stack and uses the first seven fields; an
    // asynchronous one is a heap record of its runtime.
    struct Waiter
    {
        Waiter() noexcept = default;
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

        Runtime* runtime = nullptr;
        Agent* agent = nullptr;
        // Byte position of the watched element within the block.
        uint64_t address = 0;
        uint8_t notified = 0;
        void (*onNotified)(Waiter*) = nullptr;
        Waiter* prev = nullptr;
        Waiter* next = nullptr;
        SharedBlockRef block;
        CellRef promise;
        uint8_t settled = 0;
        uint8_t timeoutPending = 0;
        // Set (under the block's waiterLock) while a task of another agent's
        // notify is queued on this waiter's agent.
        uint8_t notifyTaskPending = 0;

        // Asynchronous waiters, on their own agent's thread. Settle resolves
        // the promise with "ok" or "timed-out"; Release frees the waiter once
        // it is settled and no task of its own is queued. OnNotified and the
        // timeout task also free a waiter whose runtime is gone (runtime null).
        void Settle(const char* result);
        void Release() noexcept;
        static void OnNotified(Waiter* waiter);
        static void OnTimeout(Waiter* waiter);
    };

    // A task of an asynchronous waiter's agent: another agent's notification
    // or the waiter's time-out. Dropped without running (the agent's queue
    // cleared) once the waiter's runtime is gone, it frees the waiter, which
    // nothing else reaches any more; with the runtime alive the waiter stays
    // with its runtime.
    class WaiterTask
    {
    public:
        enum Kind : uint8_t
        {
            Notified = 0,
            TimedOut = 1,
        };

        WaiterTask(Waiter* waiter, Kind kind) noexcept : m_waiter(waiter), m_kind(kind) {}
        WaiterTask(WaiterTask&& other) noexcept : m_waiter(other.m_waiter), m_kind(other.m_kind)
        {
            other.m_waiter = nullptr;
        }
        WaiterTask(const WaiterTask&) = delete;
        WaiterTask& operator=(const WaiterTask&) = delete;
        ~WaiterTask();

        void operator()();

    private:
        Waiter* m_waiter;
        Kind m_kind;
    };

    // The waiter's runtime is being destroyed: its pending asynchronous
    // waiters leave their blocks unsettled; those that a queued task still
    // reaches are handed to that task, the rest are freed now.
    void DropAsynchronousWaiters(Runtime* runtime) noexcept;

    class SharedBlock
    {
    public:
        // A block of size bytes, zero, growable up to max (raised to size);
        // null when the memory cannot be obtained.
        static SharedBlockRef Create(uint64_t size, uint64_t max) noexcept;

        bool Grow(uint64_t newLength) noexcept;
        // Grows by delta bytes under the grow lock, so growths by several
        // agents at once each get their own old length; false (nothing
        // changed) past the maximum or on a failed commit.
        bool GrowBy(uint64_t delta, uint64_t& oldLength) noexcept;

        uint8_t* Data() const noexcept { return data; }
        uint64_t Length() const noexcept { return __atomic_load_n(&length, __ATOMIC_ACQUIRE); }
        uint64_t MaxLength() const noexcept { return maxLength; }

        // Lists the waiter and blocks its agent until notified (0) or the
        // deadline passes (2); 1 when the element does not hold expected.
        // An exception from the agent's block (termination, unwinding) leaves
        // after the waiter is off the list.
        uint32_t Wait(Waiter* waiter, uint32_t elementSize, uint64_t expected, const core::Optional<uint64_t>& deadline);
        // Wakes up to count waiters on the address, oldest first; the
        // notifying runtime's own asynchronous waiters go to sameRuntime for
        // the caller to settle. The number woken.
        uint64_t Notify(uint64_t address, uint64_t count, Runtime* runtime, core::Array<Waiter*>& sameRuntime);
        // True when it took a waiter that was listed and not yet notified out
        // of the list.
        bool RemoveWaiter(Waiter* waiter) noexcept;
        // Takes a listed waiter out; the caller holds waiterLock.
        void Unlink(Waiter* waiter) noexcept;
        // Appends at the tail; the caller holds waiterLock.
        void Append(Waiter* waiter) noexcept;
        // The element at a byte position, size 1, 2, 4 or 8, zero-extended and
        // read atomically (another agent may be storing it).
        uint64_t ReadElement(uint64_t address, uint32_t elementSize) const noexcept;

        uint32_t refCount = 1;
        uint8_t* data = nullptr;
        uint64_t length = 0;
        uint64_t maxLength = 0;
        uint64_t committed = 0;
        uint8_t reserved = 0;
        core::SpinLock growLock;
        core::SpinLock waiterLock;
        Waiter* firstWaiter = nullptr;
        Waiter* lastWaiter = nullptr;
        // The memory account of the thread that made the block (null: none), which its committed
        // bytes count to until the block goes, wherever it was shared.
        core::RCPtr<core::MemoryAccount> account;

    private:
        friend class SharedBlockRef;
        // Whether the account lets the block commit that many more bytes; counts them if so.
        bool Charge(uint64_t bytes) noexcept;
        // Grow's and GrowBy's common part, under the grow lock: commits (and counts) the bytes up to
        // the new length if they are not yet, then makes it the length; false, with nothing
        // changed, when the account or the system refuses them.
        bool LengthenTo(uint64_t newLength) noexcept;
        SharedBlock() noexcept = default;
        ~SharedBlock() = default;
        static void Free(SharedBlock* block) noexcept;
    };
}
