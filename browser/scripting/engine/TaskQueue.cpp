#include "browser/scripting/engine/TaskQueue.h"

#include "core/Platform.h"

#include <cmath>

namespace browser::scripting
{
    namespace
    {
        constexpr uint64_t MicrosecondsPerSecond = 1000000;
    }

    uint64_t PageClockStepTicks() noexcept
    {
        return (core::Clock::Frequency * PageClockStepMicroseconds + MicrosecondsPerSecond - 1) / MicrosecondsPerSecond;
    }

    double CoarseMillisecondsBetween(uint64_t from, uint64_t to) noexcept
    {
        // Each reading is floored to its own step, so that every time a script sees lies on one
        // grid: two readings inside one step give 0, and the result is antisymmetric.
        const uint64_t f = core::Clock::Frequency;
        auto steps = [f](uint64_t ticks) {
            return ((ticks / f) * MicrosecondsPerSecond + ((ticks % f) * MicrosecondsPerSecond) / f) /
                   PageClockStepMicroseconds;
        };
        const uint64_t a = steps(from), b = steps(to);
        constexpr double perMillisecond = static_cast<double>(PageClockStepsPerMillisecond);
        return b >= a ? static_cast<double>(b - a) / perMillisecond : -static_cast<double>(a - b) / perMillisecond;
    }

    uint64_t DelayTicks(double milliseconds) noexcept
    {
        // NaN fails the comparison and counts as 0, as a negative delay does.
        const double delay = milliseconds > 0 ? milliseconds : 0;
        const float seconds = static_cast<float>(delay / 1000.0);
        const float frequency = static_cast<float>(core::Clock::Frequency);
        const float ticks = frequency * seconds;
        // 2^63 is the first product a signed 64-bit integer cannot hold; infinity fails too.
        if (!(ticks < 9223372036854775808.0f))
            return NeverDue;
        return static_cast<uint64_t>(static_cast<int64_t>(ticks));
    }

    uint64_t DueOnPageClock(uint64_t origin, uint64_t posted, double milliseconds) noexcept
    {
        const uint64_t ticks = DelayTicks(milliseconds);
        if (ticks == NeverDue || ticks >= NeverDue - posted)
            return NeverDue;
        uint64_t due = posted + ticks;
        const double delay = milliseconds > 0 ? milliseconds : 0;
        if (delay == 0)
            return due;
        // The single-precision ticks can fall short of the delay; the exact count in double
        // precision is at most a few ticks off for any delay a timer takes.
        const double frequency = static_cast<double>(core::Clock::Frequency);
        const double exact = std::ceil(delay * frequency / 1000.0);
        if (!(exact < static_cast<double>(NeverDue - posted)))
            return NeverDue;
        if (posted + static_cast<uint64_t>(exact) > due)
            due = posted + static_cast<uint64_t>(exact);
        // Each reading is floored to its step and two readings are subtracted in double precision,
        // which can come out just below the delay (9.999999999999996 for 10): the due time moves on
        // a step at a time until the readings are the delay apart. One or two steps at most, since
        // the ticks already span the delay.
        const uint64_t step = PageClockStepTicks();
        const double start = CoarseMillisecondsBetween(origin, posted);
        for (int moved = 0; moved < 4 && CoarseMillisecondsBetween(origin, due) - start < delay; ++moved)
        {
            if (step >= NeverDue - due)
                return NeverDue;
            due += step;
        }
        return due;
    }

    uint64_t NextIntervalDue(uint64_t origin, uint64_t due, uint64_t now, double milliseconds) noexcept
    {
        const uint64_t next = due == NeverDue ? NeverDue : DueOnPageClock(origin, due, milliseconds);
        if (next != NeverDue && next <= now)
            return DueOnPageClock(origin, now, milliseconds);
        return next;
    }

    uint64_t UrgentLeadTicks() noexcept
    {
        const float lead = static_cast<float>(core::Clock::Frequency) * 0.1f;
        return static_cast<uint64_t>(static_cast<int64_t>(lead));
    }

    void TaskQueue::Push(core::Array<HeapEntry>& heap, HeapEntry entry)
    {
        heap.PushBack(entry);
        HeapEntry* data = heap.Data();
        uint64_t i = heap.Count() - 1;
        while (i != 0)
        {
            const uint64_t parent = (i - 1) / 2;
            if (!Later(data[parent], entry))
                break;
            data[i] = data[parent];
            i = parent;
        }
        data[i] = entry;
    }

    TaskQueue::HeapEntry TaskQueue::Pop(core::Array<HeapEntry>& heap) noexcept
    {
        HeapEntry* data = heap.Data();
        const HeapEntry top = data[0];
        const HeapEntry last = data[heap.Count() - 1];
        heap.RemoveAt(heap.Count() - 1);
        const uint64_t count = heap.Count();
        if (count == 0)
            return top;
        uint64_t i = 0;
        for (;;)
        {
            uint64_t child = 2 * i + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Later(data[child], data[child + 1]))
                ++child;
            if (!Later(last, data[child]))
                break;
            data[i] = data[child];
            i = child;
        }
        data[i] = last;
        return top;
    }

    bool TaskQueue::IsLive(const HeapEntry& entry, bool urgent) noexcept
    {
        const Task* task = m_tasks.FindValue(entry.id);
        return task != nullptr && task->due == entry.due && task->urgent == urgent;
    }

    TaskQueue::Task& TaskQueue::Append(Task&& task)
    {
        const uint32_t id = task.id;
        const HeapEntry entry{task.due, id};
        core::Array<HeapEntry>& heap = task.urgent ? m_urgent : m_plain;
        // Room in the heap first, so that a failed allocation leaves nothing half-queued.
        heap.ReserveMore(1);
        Task& stored = m_tasks.Insert(id, static_cast<Task&&>(task)).value;
        Push(heap, entry);
        return stored;
    }

    bool TaskQueue::Take(uint32_t id, Task& out)
    {
        Task* task = m_tasks.FindValue(id);
        if (task == nullptr)
            return false;
        out = static_cast<Task&&>(*task);
        m_tasks.Remove(id);
        CompactIfStale();
        return true;
    }

    bool TaskQueue::Remove(uint32_t id)
    {
        Task* task = m_tasks.FindValue(id);
        if (task == nullptr)
            return false;
        // The record leaves the map before its members are released.
        Task doomed(static_cast<Task&&>(*task));
        m_tasks.Remove(id);
        CompactIfStale();
        return true;
    }

    void TaskQueue::Rearm(uint32_t id, uint64_t due)
    {
        Task* task = m_tasks.FindValue(id);
        if (task == nullptr)
            return;
        core::Array<HeapEntry>& heap = task->urgent ? m_urgent : m_plain;
        heap.ReserveMore(1);
        task->due = due;
        Push(heap, HeapEntry{due, id});
        CompactIfStale();
    }

    void TaskQueue::GiveBack(uint32_t id)
    {
        Task* task = m_tasks.FindValue(id);
        if (task == nullptr)
            return;
        core::Array<HeapEntry>& heap = task->urgent ? m_urgent : m_plain;
        Push(heap, HeapEntry{task->due, id});
    }

    void TaskQueue::Clear() noexcept
    {
        // Taken out first: releasing a record must not find itself still queued.
        core::OrderedHashMap<uint32_t, Task> doomed(static_cast<core::OrderedHashMap<uint32_t, Task>&&>(m_tasks));
        m_plain.Clear();
        m_urgent.Clear();
    }

    void TaskQueue::DropStaleTops() noexcept
    {
        while (!m_plain.IsEmpty() && !IsLive(m_plain[0], false))
            Pop(m_plain);
        while (!m_urgent.IsEmpty() && !IsLive(m_urgent[0], true))
            Pop(m_urgent);
    }

    bool TaskQueue::HasDue(uint64_t now) noexcept
    {
        DropStaleTops();
        return (!m_plain.IsEmpty() && m_plain[0].due <= now) || (!m_urgent.IsEmpty() && m_urgent[0].due <= now);
    }

    uint64_t TaskQueue::NextDue() noexcept
    {
        DropStaleTops();
        uint64_t next = NeverDue;
        if (!m_plain.IsEmpty() && m_plain[0].due < next)
            next = m_plain[0].due;
        if (!m_urgent.IsEmpty() && m_urgent[0].due < next)
            next = m_urgent[0].due;
        return next;
    }

    void TaskQueue::TakeDue(uint64_t now, uint64_t urgentLead, core::Array<DueTask>& out)
    {
        out.Clear();
        core::Array<DueTask> urgent;
        for (int pass = 0; pass < 2; ++pass)
        {
            core::Array<HeapEntry>& heap = pass == 0 ? m_plain : m_urgent;
            core::Array<DueTask>& list = pass == 0 ? out : urgent;
            bool havePrevious = false;
            HeapEntry previous{0, 0};
            while (!heap.IsEmpty() && heap[0].due <= now)
            {
                const HeapEntry entry = Pop(heap);
                // A rebuild during a turn may have listed a record twice; equal entries pop together.
                const bool repeated = havePrevious && previous.due == entry.due && previous.id == entry.id;
                previous = entry;
                havePrevious = true;
                if (repeated || !IsLive(entry, pass == 1))
                    continue;
                const Task* task = m_tasks.FindValue(entry.id);
                // The urgent lead saturates at 0 rather than wrapping to a late key.
                const uint64_t key = pass == 0 ? entry.due : (entry.due > urgentLead ? entry.due - urgentLead : 0);
                list.PushBack(DueTask{key, entry.id, task->runWhenLate});
            }
        }
        // Both lists are in (due, id) order already; the urgent keys keep that order, so one merge
        // gives (key, id) order.
        if (!urgent.IsEmpty())
        {
            core::Array<DueTask> plain(static_cast<core::Array<DueTask>&&>(out));
            out.Clear();
            out.Reserve(plain.Count() + urgent.Count());
            uint64_t i = 0;
            uint64_t j = 0;
            while (i < plain.Count() || j < urgent.Count())
            {
                const bool takePlain =
                    j == urgent.Count() ||
                    (i < plain.Count() && (plain[i].key != urgent[j].key ? plain[i].key < urgent[j].key
                                                                         : plain[i].id < urgent[j].id));
                out.PushBack(takePlain ? plain[i++] : urgent[j++]);
            }
        }
        // Room for giving every entry back without allocating.
        m_plain.Reserve(m_plain.Count() + out.Count());
        m_urgent.Reserve(m_urgent.Count() + out.Count());
    }

    void TaskQueue::CompactIfStale()
    {
        const uint64_t entries = m_plain.Count() + m_urgent.Count();
        if (entries <= 2 * m_tasks.Count() + 64)
            return;
        // Entries of records taken out by a running turn are not in the heaps; a rebuild lists
        // every record once, and GiveBack of such a record then only adds a stale duplicate.
        m_plain.Clear();
        m_urgent.Clear();
        for (auto& entry : m_tasks)
        {
            core::Array<HeapEntry>& heap = entry.value.urgent ? m_urgent : m_plain;
            Push(heap, HeapEntry{entry.value.due, entry.key});
        }
    }
}
