#pragma once

// Stackful coroutines. A core::Coroutine runs its body on a stack of its own;
// the body can hand control back to whoever resumed it (core::Yielder::Yield)
// at any depth of calls and later continue where it stopped. Switching saves
// the callee-saved registers (XMM6-XMM15 among them), the x87 control word,
// MXCSR and the thread's stack bounds in the thread environment block (so the system's
// stack limits describe the coroutine's whole stack while it runs, and
// exceptions thrown and caught on it unwind under Wine too), and a coroutine
// may be resumed by another thread than the one that ran it before; thread-local data
// read inside a body is that of the thread currently running it (never keep a
// thread-local address across a Yield).
//
// Exceptions never cross a switch. One that ends the body is dropped (the
// coroutine is marked failed); bodies that need it on the other side catch it
// themselves and hand it over in their own state. Do not Yield inside a catch
// handler: the run-time's record of the exceptions being handled belongs to
// the thread, not to the coroutine.
//
// Only an aborted coroutine is unwound: Abort makes the pending Yield raise
// core::CoroutineAborted, which runs the destructors of the body's frames.
// Releasing or discarding a coroutine that is suspended or not yet started
// leaves its stack without unwinding anything.
//
// A coroutine and its handle are used by one thread at a time (its reference
// count is not atomic); moving it to another thread needs the owner's own
// synchronisation.

#include "core/Exception.h"
#include "core/Function.h"

#include <cstdint>

// windows.h makes Yield an empty macro; it must not eat the member below.
#ifdef Yield
#undef Yield
#endif

namespace core
{
    class MemoryAccount;

    namespace detail
    {
        struct CoroutineRecord;
    }

    // The body's way back to the side that resumed it.
    class Yielder
    {
    public:
        Yielder(const Yielder&) = delete;
        Yielder& operator=(const Yielder&) = delete;

        // Switches back to the side that resumed the coroutine; returns when
        // it is resumed again, or raises core::CoroutineAborted when it was
        // resumed to unwind.
        void Yield();

    private:
        friend struct detail::CoroutineRecord;
        explicit Yielder(detail::CoroutineRecord* record) noexcept : m_record(record) {}

        detail::CoroutineRecord* m_record;
    };

    class Coroutine
    {
    public:
        using Body = Function<void(Yielder&)>;

        // Smallest stack that Create accepts: room for the first saved
        // context and the entry frame with a little to spare. Real bodies need
        // far more; overrunning the stack faults on its guard page, which ends
        // the process (it cannot be caught).
        static constexpr uint64_t MinimumStackSize = 4096;
        // What a charged coroutine costs its account at least: its record and the pages a
        // suspended script body reaches on its stack (a suspended generator or async function
        // was measured at 9 to 13 KB of resident memory, its script objects included); a body
        // suspended deeper is charged the pages down to where it stopped.
        static constexpr uint64_t SmallestCharge = 12288;

        // A handle that holds no coroutine.
        Coroutine() noexcept = default;

        // A new coroutine with one reference (this handle's); the body has not
        // started. The stack is taken from the heap with a no-access guard
        // page right below it; the size is rounded down to a multiple of 16.
        // No memory raises core::OutOfMemory; a stack smaller than
        // MinimumStackSize raises core::InvalidArgument.
        static Coroutine Create(Body body, uint64_t stackSize);
        // The same for a body that bounds its own depth well inside the stack,
        // charging the account for what the coroutine holds while it lives: its
        // record and the pages its body reached when it last yielded, at least a
        // measured floor. An account that cannot take the floor raises
        // core::OutOfMemory; the charge goes back when the coroutine is freed.
        // A stack of whole pages up to 1 MiB is carved from a region shared with
        // other stacks of its size (one mapping for many, so the system's count of
        // mappings does not bound the live coroutines), with a no-access guard
        // page below the region's lowest stack only.
        static Coroutine Create(Body body, uint64_t stackSize, MemoryAccount* account);

        Coroutine(const Coroutine&) = delete;
        Coroutine& operator=(const Coroutine&) = delete;
        Coroutine(Coroutine&& other) noexcept : m_record(other.m_record) { other.m_record = nullptr; }
        // Ignores assignment to itself; releases the reference held before and
        // takes the other's, leaving the other empty.
        Coroutine& operator=(Coroutine&& other) noexcept;
        ~Coroutine() { Release(); }

        // Switches into the coroutine; returns when it yields or ends (read
        // IsFinished afterwards). The coroutine must exist and not be finished.
        void Resume();

        // When the coroutine exists and is not finished: marks it aborted and
        // resumes it once, so that the pending Yield raises
        // core::CoroutineAborted and the body unwinds; it is finished
        // afterwards. A coroutine aborted before its first resume never runs
        // its body.
        void Abort();

        // Marks a coroutine that exists and is not finished as finished without
        // resuming it: nothing on its stack is unwound (as when it is released),
        // and the stack stays for Restart. For a body whose owner has let go of
        // what its suspended frames held.
        void Discard() noexcept;

        // Makes a finished coroutine new again on the same stack: the body is
        // replaced (the old one destroyed), the flags cleared, and the next
        // Resume starts the new body from the top of the stack. An empty or
        // unfinished coroutine raises core::InvalidArgument.
        void Restart(Body body);
        // Drops this handle's reference; the last one frees the stack and the
        // body. An empty handle does nothing.
        void Release() noexcept;

        bool IsNull() const noexcept { return m_record == nullptr; }
        explicit operator bool() const noexcept { return m_record != nullptr; }

        // The body has ended (returned, raised, or unwound by Abort).
        bool IsFinished() const noexcept;
        // An exception other than core::CoroutineAborted ended the body.
        bool IsFailed() const noexcept;
        // Abort was asked for.
        bool IsAborted() const noexcept;
        // The stack size in bytes, as rounded by Create.
        uint64_t StackSize() const noexcept;

    private:
        detail::CoroutineRecord* m_record = nullptr;
    };

    namespace detail
    {
        // Coroutine records created and not yet freed in the whole process,
        // for checks that every coroutine is freed.
        int64_t LiveCoroutineRecords() noexcept;
    }
}
