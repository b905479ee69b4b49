#include "browser/Page.h"
#include "browser/graphics/PictureDecoder.h"
#include "browser/net/ResourceLoader.h"
#include "browser/scripting/indexeddb/IndexedDBBindings.h" // ---- IndexedDB
#include "browser/scripting/cssom/FontBindings.h" // ---- geometry and fonts
#include "browser/scripting/media/WebAudioBindings.h" // ---- web audio
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/WindowAgent.h"
#include "core/FileSystem.h"
#include "core/Platform.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        browser::graphics::PictureDecoder* TopPageDecoder(Page* page) noexcept
        {
            return page != nullptr ? page->TopPage()->pictureDecoder : nullptr;
        }

        // Visits the picture decoders of the engine's top-level pages, each once. No list is built:
        // every turn asks, and the pages are few.
        template <typename Visit>
        bool AnyTopPageDecoder(Page* mainPage, const core::Array<Page*>& others, Visit&& visit)
        {
            const uint64_t count = others.Count();
            for (uint64_t i = 0; i <= count; ++i)
            {
                browser::graphics::PictureDecoder* decoder = TopPageDecoder(i == 0 ? mainPage : others[i - 1]);
                if (decoder == nullptr)
                    continue;
                bool seen = false;
                for (uint64_t j = 0; j < i && !seen; ++j)
                    seen = TopPageDecoder(j == 0 ? mainPage : others[j - 1]) == decoder;
                if (!seen && visit(decoder))
                    return true;
            }
            return false;
        }

        // A turn that has run this long takes only animation-frame tasks.
        constexpr float TurnBudgetSeconds = 0.05f;
        // Settling tasks waiting for memory are tried after 2 ms, then twice as long each time up
        // to a quarter of a second (each try may collect the thread's heap).
        uint64_t SettlingFirstWaitTicks() noexcept { return core::Clock::Frequency / 500; }
        uint64_t SettlingLongestWaitTicks() noexcept { return core::Clock::Frequency / 4; }
        constexpr uint32_t MaxPageUpdatesPerCall = 64;

        ScriptEngine::Task MakeNativeTask(ScriptEngine::Window* window, uint32_t id, core::Function<void()>& work)
        {
            ScriptEngine::Task task;
            task.window = window;
            task.id = id;
            task.native = static_cast<core::Function<void()>&&>(work);
            task.due = core::Clock::Now();
            return task;
        }

        javascript::Object* TaskObjectOf(const javascript::Value& value) noexcept
        {
            return value.IsObject() ? static_cast<javascript::Object*>(value.AsCell()) : nullptr;
        }
    }

    uint32_t ScriptEngine::QueueTask(Window* window, core::Function<void()> work)
    {
        const uint32_t id = m_tasks.NextId();
        return m_tasks.Append(MakeNativeTask(window, id, work)).id;
    }

    uint32_t ScriptEngine::QueueDelayedTask(Window* window, double delay, core::Function<void()> work)
    {
        const uint32_t id = m_tasks.NextId();
        Task task = MakeNativeTask(window, id, work);
        task.delay = delay;
        task.due = DueOnPageClock(window != nullptr ? window->timeOrigin : 0, task.due, delay);
        return m_tasks.Append(static_cast<Task&&>(task)).id;
    }

    uint32_t ScriptEngine::QueueUrgentTask(Window* window, core::Function<void()> work, core::Function<void()> fail)
    {
        const uint32_t id = m_tasks.NextId();
        Task task = MakeNativeTask(window, id, work);
        task.urgent = true;
        task.settles = true;
        task.fail = static_cast<core::Function<void()>&&>(fail);
        return m_tasks.Append(static_cast<Task&&>(task)).id;
    }

    uint32_t ScriptEngine::QueueSettlingTask(Window* window, core::Function<void()> work, core::Function<void()> fail)
    {
        const uint32_t id = m_tasks.NextId();
        Task task = MakeNativeTask(window, id, work);
        task.settles = true;
        task.fail = static_cast<core::Function<void()>&&>(fail);
        return m_tasks.Append(static_cast<Task&&>(task)).id;
    }

    uint64_t ScriptEngine::SettlingAllowance() const noexcept
    {
        const uint64_t share = m_runtime ? m_runtime->Memory().Limit() / SettlingAllowanceShare : 0;
        return share > SettlingAllowanceFloor ? share : SettlingAllowanceFloor;
    }

    bool ScriptEngine::HasRoomToSettle()
    {
        core::MemoryAccount& memory = m_runtime->Memory();
        if (!memory.IsOver())
            return true;
        // What holds the budget may be this thread's own dropped cycles, which only a collection
        // gives back (an idle thread allocates nothing that would start one).
        m_runtime->GetHeap().CollectCycles();
        core::detail::HandOverSmallBlockCounts();
        return !memory.IsOver();
    }

    bool ScriptEngine::SettlingTaskMayRun(uint32_t id)
    {
        if (!m_runtime)
            return true;
        const uint64_t now = core::Clock::Now();
        // Those queued after a waiting one wait with it, so that a load's steps keep their order.
        if (m_settlingRetryAt == 0 || now >= m_settlingRetryAt)
        {
            if (HasRoomToSettle())
            {
                m_settlingRetryAt = 0;
                m_settlingBackoff = 0;
                return true;
            }
            m_settlingBackoff = m_settlingBackoff == 0 ? SettlingFirstWaitTicks() : m_settlingBackoff * 2;
            if (m_settlingBackoff > SettlingLongestWaitTicks())
                m_settlingBackoff = SettlingLongestWaitTicks();
            m_settlingRetryAt = now + m_settlingBackoff;
        }
        m_tasks.Rearm(id, m_settlingRetryAt);
        return false;
    }

    void ScriptEngine::RunSettlingTask(Window* window, Task& task)
    {
        bool refused = false;
        {
            // Room to finish what it starts: its wrappers, its events, the promise it settles.
            const core::MemoryAccount::Grace allowance(m_runtime ? &m_runtime->Memory() : nullptr, SettlingAllowance());
            try
            {
                RunNativeTask(window, task.native);
            }
            catch (const std::bad_alloc&)
            {
                refused = true;
            }
        }
        if (!refused)
            return;
        ReportMemoryRefusal();
        // What it did before the refusal may have taken its result (a body moved on): with an
        // error form, that runs in its place, never the result twice.
        if (task.fail)
        {
            task.native = static_cast<core::Function<void()>&&>(task.fail);
            task.fail = core::Function<void()>();
        }
        // Tried again once memory was given back, before the settling tasks queued after it.
        const uint64_t now = core::Clock::Now();
        m_settlingBackoff = m_settlingBackoff == 0 ? SettlingFirstWaitTicks() : m_settlingBackoff;
        if (m_settlingRetryAt == 0 || m_settlingRetryAt <= now)
            m_settlingRetryAt = now + m_settlingBackoff;
        task.due = m_settlingRetryAt;
        m_tasks.Append(static_cast<Task&&>(task));
    }

    uint32_t ScriptEngine::QueueCallback(Window* window, const javascript::Value& callback,
                                         const javascript::Value* arguments, uint64_t count, double delay,
                                         bool repeats, bool runWhenOverBudget)
    {
        const uint32_t id = m_tasks.NextId();
        Task task;
        task.window = window;
        task.id = id;
        task.callback = callback;
        javascript::Runtime* runtime = m_runtime.Get();
        javascript::Realm* incumbent = nullptr;
        javascript::ScriptRunner* runner = runtime->GetScriptRunner();
        if (runner != nullptr)
            incumbent = runner->GetIncumbentRealm();
        if (incumbent == nullptr)
            incumbent = runtime->CurrentRealm();
        task.incumbent = javascript::CellRef(incumbent);
        javascript::Object* function = TaskObjectOf(callback);
        if (runner != nullptr && m_mutedScriptNames.Count() != 0 && (function == nullptr || !function->IsCallable()))
            task.mutedErrors = m_mutedScriptNames.Contains(runner->CallerSourceName().View());
        task.arguments.Reserve(count);
        for (uint64_t i = 0; i < count; ++i)
            task.arguments.PushBack(arguments[i]);
        task.delay = delay;
        task.due = DueOnPageClock(window != nullptr ? window->timeOrigin : 0, core::Clock::Now(), delay);
        task.repeat = repeats ? 1 : 0;
        task.runWhenLate = runWhenOverBudget;
        return m_tasks.Append(static_cast<Task&&>(task)).id;
    }

    bool ScriptEngine::CancelTimer(Window* window, uint32_t id)
    {
        const Task* task = m_tasks.Find(id);
        if (task == nullptr || task->window != window || task->native)
            return false;
        return m_tasks.Remove(id);
    }

    void ScriptEngine::MarkPageForUpdate(Page* page)
    {
        ForgetLaidOutPage(page); // ---- rendering update: layout is stale again
        for (Page* listed : m_pagesToUpdate)
            if (listed == page)
                return;
        m_pagesToUpdate.PushBack(page);
    }

    bool ScriptEngine::UpdatePages()
    {
        bool updated = false;
        for (uint32_t round = 0; round < MaxPageUpdatesPerCall && !m_pagesToUpdate.IsEmpty(); ++round)
        {
            uint64_t chosen = 0;
            for (uint64_t i = 1; i < m_pagesToUpdate.Count(); ++i)
                if (m_pagesToUpdate[i]->depth < m_pagesToUpdate[chosen]->depth)
                    chosen = i;
            Page* page = m_pagesToUpdate[chosen];
            m_pagesToUpdate.RemoveAt(chosen);
            ForgetLaidOutPage(page); // ---- rendering update
            page->Update();
            updated = true;
        }
        // ---- geometry and fonts: font sets waiting for the pages to catch up
        for (uint64_t i = 0; i < m_pageWindows.Count(); ++i)
            if (m_pageWindows[i]->fontsLoading) // its promises and events are script objects
                RunWithinMemory([&] { SettleFontSet(*this, *m_pageWindows[i]); });
        // ---- end of geometry and fonts
        return updated;
    }

    bool ScriptEngine::HasWork()
    {
        if (!m_pagesToUpdate.IsEmpty())
            return true;
        const uint64_t now = core::Clock::Now();
        if (m_tasks.HasDue(now))
            return true;
        if (m_agent == m_ownAgent.Get() && m_ownAgent->HasDueTasks(now))
            return true;
        if (resourceLoader != nullptr && resourceLoader->HasPendingWork())
            return true;
        if (AnyTopPageDecoder(mainPage, otherPages,
                              [](browser::graphics::PictureDecoder* decoder) { return decoder->HasResults(); }))
            return true;
        for (const core::Ptr<Window>& window : m_pageWindows)
            if (window->fontsLoading)
                return true;
        if (m_runtime && WebAudioHasWork(m_runtime.Get())) // ---- web audio: finished decodings
            return true;
        return false;
    }

    uint64_t ScriptEngine::NextDueTicks()
    {
        uint64_t next = m_tasks.NextDue();
        if (m_agent == m_ownAgent.Get())
        {
            const uint64_t posted = m_ownAgent->NextDue();
            if (posted < next)
                next = posted;
        }
        return next;
    }

    bool ScriptEngine::HasWorkBefore(uint64_t deadline)
    {
        return HasWork() || NextDueTicks() < deadline;
    }

    bool ScriptEngine::RunDueTasks()
    {
        RunTurnTasks();
        return UpdateRenderingOfFrame();
    }

    bool ScriptEngine::RunFrameTurns(float seconds)
    {
        const float ticks = static_cast<float>(core::Clock::Frequency) * (seconds > 0 ? seconds : 0.0f);
        return RunFrameTurnsUntil(core::Clock::Now() + static_cast<uint64_t>(ticks));
    }

    bool ScriptEngine::RunFrameTurnsUntil(uint64_t deadline)
    {
        // The picture of this frame will want about what the last one's did.
        const uint64_t end = deadline > m_lastRenderingTicks ? deadline - m_lastRenderingTicks : 0;
        RunTurnTasks();
        for (;;)
        {
            const uint64_t now = core::Clock::Now();
            if (now >= end)
                break;
            const uint64_t next = NextDueTicks();
            // A body streaming to a reader is taken as its pieces come until the next task or the
            // deadline: its fetch reads on only while its window of pieces handed over
            // unacknowledged is open, and the reader's stream acknowledges them as it takes them,
            // so a piece taken once a frame would hold every download to a window a frame.
            if (next > now && waitsForStreams && resourceLoader != nullptr && resourceLoader->HasFlowingStream())
            {
                resourceLoader->WaitForStreams(next < end ? next : end);
                RunTurnTasks();
                continue;
            }
            if (next >= end)
                break;
            if (next > now)
                core::Sleep(next - now);
            RunTurnTasks();
        }
        const uint64_t renderingStart = core::Clock::Now();
        const bool updated = UpdateRenderingOfFrame();
        m_lastRenderingTicks = core::Clock::Now() - renderingStart;
        return updated;
    }

    void ScriptEngine::RunTurnTasks()
    {
        if (m_runtime)
        {
            // ---- nodes and wrappers: between tasks no binding holds a node
            // Each step of the turn is the host's, outside every task: what the memory limit refuses
            // in one is said on the console, and the turn's other steps and its tasks still run.
            CollectHeldNodesIfDue();
            RunWithinMemory([this] { IndexedDBTurn(*this); }); // ---- IndexedDB: what other engines did to the shared databases
            RunWithinMemory([this] { WebAudioTurn(m_runtime.Get()); }); // ---- web audio: finished decodings
            RunWithinMemory([this] {
                try
                {
                    m_agent->RunDueTasks();
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    ReportException(thrown.GetValue(), nullptr);
                }
            });
            if (resourceLoader != nullptr)
                RunWithinMemory([this] { resourceLoader->Pump(); });
            // The top pages' finished picture decodes (their update leaves them to the event loop).
            AnyTopPageDecoder(mainPage, otherPages, [this](browser::graphics::PictureDecoder* decoder) {
                RunWithinMemory([decoder] { decoder->DeliverResults(); });
                return false;
            });
        }
        // Native tasks need no runtime (a frame navigation queued before any script ran).
        if (m_tasks.IsEmpty())
            return;

        const uint64_t start = core::Clock::Now();
        core::Array<DueTask> due;
        m_tasks.TakeDue(start, UrgentLeadTicks(), due);
        const float frequency = static_cast<float>(core::Clock::Frequency);
        bool late = false;
        uint64_t next = 0;
        try
        {
            for (; next < due.Count(); ++next)
            {
                const DueTask& entry = due[next];
                if (late && !entry.runWhenLate)
                {
                    // It stays queued, due, for the next turn.
                    m_tasks.GiveBack(entry.id);
                    continue;
                }
                if (m_tasks.Find(entry.id) == nullptr)
                    continue;
                RunTask(entry.id);
                if (turnBudgetOn)
                    late = static_cast<float>(core::Clock::Now() - start) / frequency > TurnBudgetSeconds;
            }
        }
        catch (...)
        {
            // What was taken and not run stays queued.
            for (++next; next < due.Count(); ++next)
                m_tasks.GiveBack(due[next].id);
            throw;
        }
    }

    void ScriptEngine::RunTask(uint32_t id)
    {
        Task* task = m_tasks.Find(id);
        if (task == nullptr)
            return;
        Window* window = task->window;
        // A closed worker runs nothing more; neither does a frame taken out of its parent's
        // document, from the moment the script that removed it returned.
        if (window != nullptr && ((window->IsWorker() && window->workerState->closed) ||
                                  (window->page != nullptr && window->page->IsInRemovedFrame())))
        {
            m_tasks.Remove(id);
            return;
        }
        // A load's completion waits while the budget has no room.
        if (task->settles && !SettlingTaskMayRun(id))
            return;
        if (task->native)
        {
            Task taken;
            m_tasks.Take(id, taken);
            if (taken.settles)
                RunWithinMemory([&] { RunSettlingTask(window, taken); });
            else
                RunWithinMemory([&] { RunNativeTask(window, taken.native); });
            // ---- page lifecycle: what "javascript:" URLs produced replaces their documents
            if (!m_pendingJavaScriptDocuments.IsEmpty())
                LoadPendingJavaScriptDocuments();
            // ---- end of page lifecycle
            return;
        }
        const bool settles = task->settles;
        // Copies: the callback may clear or change its own record.
        Task copy;
        copy.window = window;
        copy.id = id;
        copy.callback = task->callback;
        copy.incumbent = task->incumbent;
        copy.arguments = task->arguments;
        copy.runWhenLate = task->runWhenLate;
        copy.mutedErrors = task->mutedErrors;
        if (task->repeat != 0)
        {
            // Timed on the page's clock as its first run was, so that the callback never reads less
            // than its period since the last due time.
            m_tasks.Rearm(id, NextIntervalDue(window != nullptr ? window->timeOrigin : 0, task->due,
                                              core::Clock::Now(), task->delay));
        }
        else
        {
            m_tasks.Remove(id);
        }
        RunWithinMemory([&] {
            // A settling callback (a fetch's start, which may answer at once) has its allowance.
            const core::MemoryAccount::Grace allowance(m_runtime && settles ? &m_runtime->Memory() : nullptr,
                                                       SettlingAllowance());
            RunScriptTask(window, copy);
        });
    }

    void ScriptEngine::RunNativeTask(Window* window, core::Function<void()>& work)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr)
        {
            work();
            return;
        }
        javascript::RealmScope realm(runtime, window != nullptr ? window->realm.As<javascript::Realm>() : nullptr);
        EntryDeadline deadline(*this);
        try
        {
            work();
        }
        catch (const javascript::ThrownValue& thrown)
        {
            ReportException(thrown.GetValue(), window);
        }
        if (!runtime->RunMicrotasks())
            ReportException(javascript::Value(runtime->NewStopError()), window);
    }

    void ScriptEngine::RunScriptTask(Window* window, const Task& task)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        if (runtime == nullptr || window == nullptr || !window->realm)
            return;
        javascript::Realm* realm = window->realm.As<javascript::Realm>();
        javascript::RealmScope scope(runtime, realm);
        EntryDeadline deadline(*this);
        javascript::Completion completion;
        if (task.runWhenLate)
        {
            ++animationFramesRun;
            javascript::Object* animations = window->animations.As<javascript::Object>();
            if (animations != nullptr && !task.arguments.IsEmpty())
            {
                javascript::Value frame;
                try
                {
                    animations->GetByName(frame, core::StringView("frame"));
                }
                catch (const javascript::ThrownValue& thrown)
                {
                    frame = javascript::Value();
                    ReportException(thrown.GetValue(), window);
                }
                javascript::Object* function = TaskObjectOf(frame);
                if (function != nullptr && function->IsCallable())
                {
                    runtime->TryCall(completion, frame, javascript::Value(), &task.arguments[0], 1);
                    runtime->FinishHostCall(completion);
                    if (completion.threw)
                        ReportException(completion.value, window);
                    if (!runtime->RunMicrotasks())
                        ReportException(javascript::Value(runtime->NewStopError()), window);
                }
            }
        }

        javascript::Object* callable = TaskObjectOf(task.callback);
        if (callable != nullptr && callable->IsCallable())
        {
            // The page's WindowProxy is the realm's global this; a worker's is its global object.
            javascript::Object* self = realm->GlobalThis() != nullptr ? realm->GlobalThis() : realm->GlobalObject();
            runtime->CallInRealm(completion, task.callback, task.incumbent.As<javascript::Realm>(),
                                 javascript::Value::FromCell(self), task.arguments.Data(), task.arguments.Count());
            // A function of another window (a frame's, say) reports at its own window.
            if (completion.threw)
                ReportException(completion.value, CallbackReportWindow(task.callback, window));
            return;
        }

        // Any other value is script text, converted by the page's own String.
        javascript::Value stringFunction;
        try
        {
            realm->GlobalObject()->GetByName(stringFunction, core::StringView("String"));
        }
        catch (const javascript::ThrownValue& thrown)
        {
            ReportException(thrown.GetValue(), window);
            return;
        }
        runtime->TryCall(completion, stringFunction, javascript::Value(), &task.callback, 1);
        runtime->FinishHostCall(completion);
        if (completion.threw)
        {
            ReportException(completion.value, window);
            return;
        }
        if (!completion.value.IsString())
        {
            ReportException(javascript::Value(runtime->NewError(static_cast<uint8_t>(javascript::ErrorKind::TypeError),
                                                                core::StringView("String did not return a string for the timer's text"))),
                            window);
            return;
        }
        const core::String text = completion.value.AsString()->ToUtf8();
        runtime->Evaluate(completion, text.View(), core::StringView("timer"));
        runtime->FinishHostCall(completion);
        if (completion.threw)
            ReportException(completion.value, window, task.mutedErrors);
    }
}
