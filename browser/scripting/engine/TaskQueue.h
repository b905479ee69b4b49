#pragma once

// browser::scripting::TaskQueue: the one event-loop queue of a script engine, shared by every
// global the engine hosts. Each record names its window; ids come from one counter that starts
// at 1 and only grows, so the order of ids is the order of queueing.
//
// Records are found by id in constant time, and the records that have come due are taken in
// due-time order from two heaps (plain and urgent), so that a turn over n due tasks costs
// O(n log n) however many tasks wait. Each queued record has exactly one live heap entry;
// entries of removed or re-armed records go stale and are dropped when they surface (and all of
// them when stale ones outnumber the records).
//
// Due times are performance-counter ticks compared unsigned; NeverDue never comes due.
// Allocation raises core::OutOfMemory (the id counter has then already advanced and nothing is
// queued). Nothing else throws. One thread only.

#include "core/Array.h"
#include "core/Function.h"
#include "core/OrderedHashMap.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace browser::scripting
{
    struct ScriptWindow;

    // The due time of a task that never comes due (an infinite or overlong delay).
    inline constexpr uint64_t NeverDue = UINT64_MAX;

    // The grid of the clock pages read (performance.now() and the times events carry): every
    // reading is floored to a whole step, so that no script times anything finer.
    inline constexpr uint64_t PageClockStepMicroseconds = 100;
    inline constexpr uint64_t PageClockStepsPerMillisecond = 1000 / PageClockStepMicroseconds;
    // The performance-counter ticks of one step, rounded up.
    uint64_t PageClockStepTicks() noexcept;
    // Milliseconds from one performance-counter reading to a later one, each floored to the grid.
    double CoarseMillisecondsBetween(uint64_t from, uint64_t to) noexcept;

    // The ticks of a delay in milliseconds: NaN and negative delays are 0; the seconds are taken in
    // single precision and multiplied by the counter frequency in single precision, truncated.
    // NeverDue when the product does not fit a signed 64-bit integer (an infinite delay too).
    uint64_t DelayTicks(double milliseconds) noexcept;
    // The due time of a task queued at the tick posted with the delay in milliseconds, DelayTicks
    // after it or later: the first tick at which the clock the page reads (performance.now(), from
    // the time origin given in ticks) has moved on by the delay since posted, so that a callback
    // never reads less than its delay however the readings round. NeverDue stays NeverDue.
    uint64_t DueOnPageClock(uint64_t origin, uint64_t posted, double milliseconds) noexcept;
    // The next due time of an interval of the delay in milliseconds that was due at the tick due
    // and ran at now: its delay on the page's clock after due, so that it keeps to its first due
    // time; one that fell a whole period behind (a long task, a stalled tab) runs once for the time
    // it missed and is timed again from now, so that its missed periods never run back to back.
    uint64_t NextIntervalDue(uint64_t origin, uint64_t due, uint64_t now, double milliseconds) noexcept;
    // The lead of an urgent task: the ticks of 0.1 s (single precision, truncated).
    uint64_t UrgentLeadTicks() noexcept;

    // The script member that queued a callback task.
    namespace CallbackKind
    {
        inline constexpr uint8_t Timer = 0; // setTimeout or setInterval
        inline constexpr uint8_t AnimationFrame = 1;
        inline constexpr uint8_t IdleCallback = 2;
    }

    // One deferred piece of work of the event loop: a native callable or a script callback.
    struct TaskRecord
    {
        // The global the task belongs to; not owned.
        ScriptWindow* window = nullptr;
        uint32_t id = 0;
        // The script callback: a function, or any other value (run as script text "timer").
        javascript::Value callback;
        // The incumbent realm when the callback was queued; null for native tasks.
        javascript::CellRef incumbent;
        core::Array<javascript::Value> arguments;
        // Performance-counter ticks at or after which the task may run; change it only through
        // TaskQueue::Rearm.
        uint64_t due = 0;
        // The delay in milliseconds it was queued with (a repeating task's period).
        double delay = 0;
        // Non-zero: the task stays queued after it runs and is re-armed by its delay.
        int32_t repeat = 0;
        // When it holds a callable the task is native and the script fields are unused.
        core::Function<void()> native;
        // Still run in a turn that has spent its budget (animation-frame callbacks).
        bool runWhenLate = false;
        // Sorts as if due 0.1 s earlier; never changes whether the task is due.
        bool urgent = false;
        // Script text that a script with muted errors queued: what it throws is reported muted.
        bool mutedErrors = false;
        // A load's completion (a fetch's result, a script's arrival, a load or error event, a
        // decoded picture, a read file, a database's answer): the memory limit never drops it. It
        // waits while the budget has no room; refused all the same, it runs again once there is
        // room, or its error form (fail, when it has one) runs in its place.
        bool settles = false;
        core::Function<void()> fail;
        // ---- timers: which script member queued it (a CallbackKind), so each clearing member takes
        // only its own.
        uint8_t callbackKind = 0;
    };

    // What a turn took: the order key (due, less the urgent lead), the id and the late flag.
    struct DueTask
    {
        uint64_t key = 0;
        uint32_t id = 0;
        bool runWhenLate = false;
    };

    class TaskQueue
    {
    public:
        using Task = TaskRecord;

        TaskQueue() = default;
        TaskQueue(const TaskQueue&) = delete;
        TaskQueue& operator=(const TaskQueue&) = delete;

        // Takes the next id for a record about to be queued (ids start at 1).
        uint32_t NextId() noexcept { return m_nextId++; }
        // The id the next queued task will get.
        uint32_t PeekNextId() const noexcept { return m_nextId; }

        // Queues the record (its id from NextId) and returns it; valid until the next change.
        Task& Append(Task&& task);
        // The record with this id, or null; valid until the next change of the queue.
        Task* Find(uint32_t id) noexcept { return m_tasks.FindValue(id); }
        // Takes the record out; false when no record has the id.
        bool Take(uint32_t id, Task& out);
        // Removes and destroys the record; false when there is none.
        bool Remove(uint32_t id);
        // Sets a queued record's due time (a repeating task's next run).
        void Rearm(uint32_t id, uint64_t due);
        // Removes every record the predicate selects, in queue order.
        template <typename Predicate>
        void RemoveIf(Predicate&& select)
        {
            core::Array<uint32_t> chosen;
            for (auto& entry : m_tasks)
                if (select(static_cast<const Task&>(entry.value)))
                    chosen.PushBack(entry.key);
            for (uint32_t id : chosen)
                Remove(id);
        }
        // Destroys every record.
        void Clear() noexcept;

        uint64_t Count() const noexcept { return m_tasks.Count(); }
        // Heap entries, stale ones included; never above twice the records and 64.
        uint64_t HeapEntries() const noexcept { return m_plain.Count() + m_urgent.Count(); }
        bool IsEmpty() const noexcept { return m_tasks.IsEmpty(); }
        // The records in queue order.
        auto begin() noexcept { return m_tasks.begin(); }
        auto end() noexcept { return m_tasks.end(); }

        // Whether some record's due time is not after now.
        bool HasDue(uint64_t now) noexcept;
        // The earliest due time of a queued record; NeverDue when none is queued.
        uint64_t NextDue() noexcept;
        // Takes every record due at now out of the heaps into out, sorted by key then id. The
        // records stay queued; the caller gives back what it neither ran nor removed (GiveBack).
        void TakeDue(uint64_t now, uint64_t urgentLead, core::Array<DueTask>& out);
        // Puts the heap entry of a taken record back when the record is still queued unchanged.
        void GiveBack(uint32_t id);

    private:
        struct HeapEntry
        {
            uint64_t due;
            uint32_t id;
        };

        static bool Later(const HeapEntry& a, const HeapEntry& b) noexcept
        {
            return a.due != b.due ? a.due > b.due : a.id > b.id;
        }
        void Push(core::Array<HeapEntry>& heap, HeapEntry entry);
        static HeapEntry Pop(core::Array<HeapEntry>& heap) noexcept;
        // Whether the entry still stands for a queued record of that heap.
        bool IsLive(const HeapEntry& entry, bool urgent) noexcept;
        void DropStaleTops() noexcept;
        void CompactIfStale();

        core::OrderedHashMap<uint32_t, Task> m_tasks;
        core::Array<HeapEntry> m_plain;
        core::Array<HeapEntry> m_urgent;
        uint32_t m_nextId = 1;
    };
}
