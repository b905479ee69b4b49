// JSShell: the engine's command-line program.
//   JSShell [--module] --parse FILE...   parses each file; the first error is
//                                        printed as "{0} ({1}:{2}:{3})", exit 1.
//   JSShell [--module] FILE...           runs the scripts (or modules) in one
//                                        realm with print, setTimeout and
//                                        $262, then the job queue and the
//                                        timers; an exception is
//                                        "Uncaught {0}", exit 1.
//   JSShell --batch LIST [--timeout-ms N] [--from-line N]
//                                        runs test files, each in a fresh
//                                        runtime under a deadline (N ms of
//                                        its thread's processor time, at most
//                                        4 N of the wall clock), and prints
//                                        one result line per test.
// --memory-limit-mb N bounds the memory of each runtime at N MiB instead of
// the default share of the machine's memory.
// A batch LIST line holds tab-separated fields: the test file, its prelude
// files joined by '|' (run first, in the same script), "strict", "sloppy" or
// "module" (then the preludes run as a script first), "async" or "sync", the
// negative phase ("-" for none), the negative error name ("-") and, when
// present, "noblock" (the main agent may not block in Atomics.wait), "block"
// or "-". Each test answers "RESULT\t<line number>\tPASS" or
// "RESULT\t<line number>\tFAIL\t<why>"; a test that kills the process leaves
// no line, so the driver knows which one it was. Modules are files, named
// relative to the module that imports them.
//
// $262.agent starts worker agents: each runs its script in a runtime of its
// own on the engine's agent scheduler and talks to the main agent through
// broadcasts of SharedArrayBuffers (or shared WebAssembly memories) and reports of strings. A test's agents are
// closed (terminated wherever they are, a blocking wait included) before the
// next test starts; every runtime stops at the test's deadline.

#include "core/Platform.h"
#include "core/SpinLock.h"
#include "core/String.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/compiler/Parser.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Agent.h"
#include "javascript/runtime/BigInt.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/wasm/ScriptInterface.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

namespace javascript::shell
{
    namespace
    {
        // Where print goes: stdout, or a capture string in batch mode (async
        // tests are judged by what they print).
        struct ShellOutput
        {
            std::string* capture = nullptr;
        };

        ShellOutput& ShellPrintTarget()
        {
            static ShellOutput target;
            return target;
        }

        // Agents print from their own threads.
        core::SpinLock& ShellPrintLock()
        {
            static core::SpinLock lock;
            return lock;
        }

        void CapturePrints(std::string* capture)
        {
            core::SpinLockGuard guard(ShellPrintLock());
            ShellPrintTarget().capture = capture;
        }

        bool ReadShellFile(const std::string& path, std::string& out)
        {
            std::ifstream stream(path, std::ios::binary);
            if (!stream)
                return false;
            std::ostringstream text;
            text << stream.rdbuf();
            out = text.str();
            return true;
        }

        core::StringView ShellView(const std::string& text)
        {
            return core::StringView(text.data(), text.data() + text.size());
        }

        // Modules are files: a specifier starting with "./" or "../" is
        // taken from the folder of the module (or script) that names it.
        class ShellModuleLoader final : public ModuleLoader
        {
        public:
            bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                             core::String&) override
            {
                std::string name(specifier.Data(), specifier.Data() + specifier.Length());
                if (name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0)
                {
                    const std::string from(referrer.Data(), referrer.Data() + referrer.Length());
                    const std::string::size_type slash = from.find_last_of("/\\");
                    name = (slash == std::string::npos ? std::string() : from.substr(0, slash + 1)) + name;
                }
                resolved = core::String(ShellView(NormalModulePath(name)));
                return true;
            }

            bool FindModule(core::StringView name, core::String& text, core::String& error) override
            {
                const std::string path(name.Data(), name.Data() + name.Length());
                std::string source;
                if (!ReadShellFile(path, source))
                {
                    const std::string message = "Cannot read the module file " + path + ".";
                    error = core::String(ShellView(message));
                    return false;
                }
                text = core::String(ShellView(source));
                return true;
            }

        private:
            // Drops "." steps and folds "x/.." so one file has one name.
            static std::string NormalModulePath(const std::string& path)
            {
                std::vector<std::string> kept;
                const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
                std::string step;
                for (char c : path + "/")
                {
                    if (c != '/' && c != '\\')
                    {
                        step += c;
                        continue;
                    }
                    if (step == ".." && !kept.empty() && kept.back() != "..")
                        kept.pop_back();
                    else if (!step.empty() && step != ".")
                        kept.push_back(step);
                    step.clear();
                }
                std::string out = absolute ? "/" : "";
                for (uint64_t i = 0; i < kept.size(); ++i)
                    out += (i > 0 ? "/" : "") + kept[i];
                return out;
            }
        };

        std::string ShellText(Runtime* runtime, const Value& value)
        {
            const StringRef text = ToString(runtime, value);
            const core::String utf8 = text->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // The "name" data property's string along the prototype chain, running no script; empty
        // when there is none.
        std::string QuietName(Runtime* runtime, Object* object)
        {
            Value found;
            if (!GetDataPropertyQuietly(object, runtime->WellKnownName(WellKnown::Name), found) || !found.IsString())
                return std::string();
            const core::String utf8 = found.AsString()->ToUtf8();
            return std::string(utf8.Data(), utf8.Length());
        }

        // What a value shows when converting it met the memory limit (the script still holds what
        // it took): the engine's display text, an error's "Name: message" as its properties stand,
        // none of it running script, the limit lifted for that little work.
        std::string DescribeThrownQuietly(Runtime* runtime, const Value& value)
        {
            const core::MemoryAccount::Grace grace(&runtime->Memory());
            try
            {
                const core::String text = DescribeValueWithoutStacks(runtime, value);
                return std::string(text.Data(), text.Length());
            }
            catch (const std::bad_alloc&)
            {
                return value.IsObject() ? "(an object without a text)" : "(a value without a text)";
            }
        }

        // What an uncaught value shows: an error's "Name: message" through
        // ToString when that works without throwing, else a fallback.
        std::string DescribeThrown(Runtime* runtime, const Value& value)
        {
            std::string text;
            try
            {
                text = ShellText(runtime, value);
            }
            catch (const ThrownValue&)
            {
                text = value.IsObject() ? "(an object without a text)" : "(a value without a text)";
            }
            catch (const Termination&)
            {
                text = "(stopped)";
            }
            catch (const std::bad_alloc&)
            {
                text = DescribeThrownQuietly(runtime, value);
            }
            return text;
        }

        // The kind of a thrown object: its constructor's name, read through the
        // prototype chain (a Test262Error has no "name" of its own, only its
        // constructor does); else its "name" property; else "".
        std::string ThrownName(Runtime* runtime, const Value& value)
        {
            if (!value.IsObject())
                return std::string();
            try
            {
                Object* thrown = static_cast<Object*>(value.AsCell());
                Value constructor;
                thrown->GetByName(constructor, core::StringView("constructor"));
                Value name;
                if (constructor.IsObject())
                    static_cast<Object*>(constructor.AsCell())->GetByName(name, core::StringView("name"));
                std::string text = name.IsString() ? ShellText(runtime, name) : std::string();
                if (text.empty())
                {
                    thrown->GetByName(name, core::StringView("name"));
                    text = name.IsString() ? ShellText(runtime, name) : std::string();
                }
                return text;
            }
            catch (const ThrownValue&)
            {
                return std::string();
            }
            catch (const Termination&)
            {
                return std::string();
            }
            catch (const std::bad_alloc&)
            {
                // At the limit: the name as the properties stand, without the constructor's.
                const core::MemoryAccount::Grace grace(&runtime->Memory());
                try
                {
                    return QuietName(runtime, static_cast<Object*>(value.AsCell()));
                }
                catch (const std::bad_alloc&)
                {
                    return std::string();
                }
            }
        }

        void ShellPrint(Value* out, CallContext* context)
        {
            std::string line;
            for (uint64_t i = 0; i < context->count; ++i)
            {
                if (i > 0)
                    line += ' ';
                line += ShellText(context->runtime, context->arguments[i]);
            }
            line += '\n';
            core::SpinLockGuard guard(ShellPrintLock());
            if (ShellPrintTarget().capture != nullptr)
                *ShellPrintTarget().capture += line;
            else
            {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fflush(stdout);
            }
            *out = Value();
        }

        // read(path): the file's text (UTF-8); read(path, "binary"): its bytes
        // as a Uint8Array, for WebAssembly modules.
        void ShellRead(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            StringRef pathText = ToString(runtime, *context->Argument(0));
            const core::String path = pathText->ToUtf8();
            bool binary = false;
            if (!context->Argument(1)->IsUndefined())
            {
                StringRef mode = ToString(runtime, *context->Argument(1));
                binary = mode->ToUtf8().View() == core::StringView("binary");
                if (!binary)
                    runtime->ThrowTypeError(core::StringView("The second argument of read must be \"binary\" or absent."));
            }
            std::string bytes;
            if (!ReadShellFile(std::string(path.Data(), path.Length()), bytes))
            {
                std::string message = "The file \"" + std::string(path.Data(), path.Length()) + "\" could not be read.";
                runtime->ThrowTypeError(core::StringView(message.data(), message.data() + message.size()));
            }
            if (!binary)
            {
                *out = Value(runtime->StringFromUtf8(core::StringView(bytes.data(), bytes.data() + bytes.size())));
                return;
            }
            CellRef buffer = runtime->NewArrayBuffer(static_cast<double>(bytes.size()));
            if (!bytes.empty())
                std::memcpy(buffer.As<ArrayBufferObject>()->DataPointer(), bytes.data(), bytes.size());
            Value constructor;
            runtime->CurrentRealm()->GlobalObject()->GetByName(constructor, core::StringView("Uint8Array"));
            const Value argument(static_cast<CellRef&&>(buffer));
            *out = javascript::Construct(runtime, constructor, &argument, 1);
        }

        void InstallShellGlobals(Runtime* runtime, Realm* realm);

        // ---- $262.agent

        // Worker agents run on 4 MiB coroutine stacks, as a page's workers do.
        constexpr uint64_t ShellAgentStackSize = uint64_t{4} << 20;

        // The process's agent scheduler, made when the first agent starts and
        // stopped when the shell ends.
        std::unique_ptr<AgentScheduler>& ShellScheduler()
        {
            static std::unique_ptr<AgentScheduler> scheduler;
            return scheduler;
        }

        AgentScheduler& StartedShellScheduler()
        {
            std::unique_ptr<AgentScheduler>& scheduler = ShellScheduler();
            if (!scheduler)
            {
                SYSTEM_INFO system;
                GetSystemInfo(&system);
                const uint32_t processors = system.dwNumberOfProcessors > 3 ? system.dwNumberOfProcessors : 3;
                scheduler.reset(new AgentScheduler(processors - 1, ShellAgentStackSize));
            }
            return *scheduler;
        }

        // What a broadcast hands to each agent: the shared block and the
        // Number or BigInt beside it (a BigInt as its decimal text, since the
        // receiving runtime makes its own).
        struct ShellBroadcast
        {
            SharedBlockRef block;
            bool growable = false;
            // A shared WebAssembly.Memory goes over as its block and limits.
            bool memory = false;
            wasm::SharedMemoryImage image;
            uint8_t kind = 0; // 0 undefined, 1 Number, 2 BigInt
            double number = 0;
            std::string bigint;
        };

        class ShellAgentHub;

        // One started agent, as the main agent sees it.
        struct ShellWorker
        {
            ShellAgentHub* hub = nullptr;
            std::string source;
            core::RCPtr<ScheduledAgent> agent;
            // Under the hub's lock.
            bool running = false;
            bool finished = false;
            bool hasMessage = false;
            ShellBroadcast message;
        };

        // What a worker runtime's natives reach, on the worker's own thread.
        struct ShellWorkerState
        {
            ShellWorker* worker = nullptr;
            ScheduledAgent* agent = nullptr;
            Value callback;
            bool leaving = false;
        };

        // Every shell runtime's host data: the test's hub, for a worker
        // runtime its state, and the main runtime's pending setTimeout
        // callbacks by number (the agent's queued tasks hold only the number:
        // the queue may outlive the runtime).
        struct ShellHost
        {
            ShellHost(ShellAgentHub* hub_, ShellWorkerState* worker_) noexcept : hub(hub_), worker(worker_) {}

            ShellAgentHub* hub;
            ShellWorkerState* worker;
            std::map<uint64_t, Value> timers;
            uint64_t lastTimer = 0;
            // The first exception a timer callback left uncaught.
            std::string timerError;
        };

        ShellHost& HostOf(Runtime* runtime) { return *static_cast<ShellHost*>(runtime->HostData()); }

        void RunShellWorker(ShellWorker& worker, ScheduledAgent& self);

        // The agents of one test (or one run of files) and what passes
        // between them and the main agent. The main agent waits here only up
        // to the deadline, then stops with the termination.
        class ShellAgentHub
        {
        public:
            explicit ShellAgentHub(const AgentDeadline& deadline) : m_deadline(deadline) {}
            ShellAgentHub(const ShellAgentHub&) = delete;
            ShellAgentHub& operator=(const ShellAgentHub&) = delete;
            ~ShellAgentHub() { CloseAll(); }

            const AgentDeadline& Deadline() const noexcept { return m_deadline; }

            // Starts an agent running the source; returns once it runs.
            void Start(std::string source)
            {
                AgentScheduler& scheduler = StartedShellScheduler();
                std::unique_ptr<ShellWorker> owned(new ShellWorker());
                ShellWorker* worker = owned.get();
                worker->hub = this;
                worker->source = static_cast<std::string&&>(source);
                {
                    // Room first: once the agent runs, its record must be kept.
                    core::SpinLockGuard guard(m_lock);
                    m_workers.reserve(m_workers.size() + 1);
                }
                worker->agent = scheduler.Start([worker](ScheduledAgent& self) { RunShellWorker(*worker, self); });
                {
                    core::SpinLockGuard guard(m_lock);
                    m_workers.push_back(static_cast<std::unique_ptr<ShellWorker>&&>(owned));
                }
                AwaitChange([worker] { return worker->running; });
            }

            // Hands the message to every agent still running and returns once
            // each has taken it (or ended without).
            void Broadcast(const ShellBroadcast& message)
            {
                std::vector<ScheduledAgent*> woken;
                {
                    core::SpinLockGuard guard(m_lock);
                    for (const std::unique_ptr<ShellWorker>& worker : m_workers)
                        if (!worker->finished)
                        {
                            worker->hasMessage = true;
                            worker->message = message;
                            woken.push_back(worker->agent.Get());
                        }
                }
                for (ScheduledAgent* agent : woken)
                    agent->Wake();
                AwaitChange([this] {
                    for (const std::unique_ptr<ShellWorker>& worker : m_workers)
                        if (worker->hasMessage && !worker->finished)
                            return false;
                    return true;
                });
            }

            // The oldest report not yet taken; false when there is none.
            bool TakeReport(std::string& out)
            {
                core::SpinLockGuard guard(m_lock);
                if (m_reports.empty())
                    return false;
                out = static_cast<std::string&&>(m_reports.front());
                m_reports.pop_front();
                return true;
            }

            // Sleeps the main agent; at the deadline the termination ends it.
            void SleepMain(double milliseconds)
            {
                const uint64_t until = DueAfterMilliseconds(milliseconds);
                const bool stops = m_deadline.HasValue() && *m_deadline < until;
                const AgentDeadline wakeAt = stops ? *m_deadline : until;
                WakeSignal signal;
                while (core::Clock::Now() < *wakeAt)
                    TimedWait(signal, wakeAt);
                if (stops)
                    throw Termination();
            }

            // Worker side, each on the worker's own thread.
            void MarkRunning(ShellWorker& worker) { Change([&worker] { worker.running = true; }); }
            void MarkFinished(ShellWorker& worker)
            {
                ShellBroadcast dropped;
                Change([&] {
                    worker.finished = true;
                    worker.hasMessage = false;
                    dropped = static_cast<ShellBroadcast&&>(worker.message);
                });
            }
            bool TakeMessage(ShellWorker& worker, ShellBroadcast& out)
            {
                bool taken = false;
                Change([&] {
                    taken = worker.hasMessage;
                    if (taken)
                        out = static_cast<ShellBroadcast&&>(worker.message);
                    worker.hasMessage = false;
                });
                return taken;
            }
            void Report(std::string text)
            {
                Change([&] { m_reports.push_back(static_cast<std::string&&>(text)); });
            }
            void NoteAgentError(const std::string& text)
            {
                core::SpinLockGuard guard(m_lock);
                if (m_errors.empty())
                    m_errors = text;
            }

            // The first uncaught exception of an agent, or "".
            std::string AgentError()
            {
                core::SpinLockGuard guard(m_lock);
                return m_errors;
            }

            // Closes every agent (a running script stops at its next
            // interrupt check, a blocked one leaves its wait) and waits until
            // each has ended.
            void CloseAll() noexcept
            {
                std::vector<std::unique_ptr<ShellWorker>> workers;
                {
                    core::SpinLockGuard guard(m_lock);
                    workers.swap(m_workers);
                }
                for (const std::unique_ptr<ShellWorker>& worker : workers)
                {
                    worker->agent->SetClosing();
                    worker->agent->Wake();
                }
                for (const std::unique_ptr<ShellWorker>& worker : workers)
                    worker->agent->WaitFinished();
            }

        private:
            template <typename Step>
            void Change(Step step)
            {
                {
                    core::SpinLockGuard guard(m_lock);
                    step();
                }
                m_changed.Signal();
            }

            // Waits (main agent) until ready() holds under the lock.
            template <typename Ready>
            void AwaitChange(Ready ready)
            {
                for (;;)
                {
                    {
                        core::SpinLockGuard guard(m_lock);
                        if (ready())
                            return;
                    }
                    if (m_deadline.HasValue() && core::Clock::Now() >= *m_deadline)
                        throw Termination();
                    TimedWait(m_changed, m_deadline);
                }
            }

            core::SpinLock m_lock;
            WakeSignal m_changed;
            AgentDeadline m_deadline;
            std::vector<std::unique_ptr<ShellWorker>> m_workers;
            std::deque<std::string> m_reports;
            std::string m_errors;
        };

        double ShellMonotonicNow() noexcept
        {
            return static_cast<double>(core::Clock::Now()) * 1000.0 / static_cast<double>(core::Clock::Frequency);
        }

        void ShellAgentStart(Value* out, CallContext* context)
        {
            HostOf(context->runtime).hub->Start(ShellText(context->runtime, *context->Argument(0)));
            *out = Value();
        }

        void ShellAgentBroadcast(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& buffer = *context->Argument(0);
            Object* object = buffer.IsObject() ? static_cast<Object*>(buffer.AsCell()) : nullptr;
            ShellBroadcast message;
            if (wasm::ReadSharedMemory(buffer, message.image))
                message.memory = true;
            else if (object == nullptr || object->Kind() != ObjectKind::ArrayBuffer ||
                     !static_cast<ArrayBufferObject*>(object)->IsShared())
                runtime->ThrowTypeError(core::StringView("broadcast needs a SharedArrayBuffer or a shared WebAssembly.Memory"));
            else
            {
                message.block = static_cast<ArrayBufferObject*>(object)->sharedBlock;
                message.growable = static_cast<ArrayBufferObject*>(object)->resizable != 0;
            }
            const Value& value = *context->Argument(1);
            if (value.IsBigInt())
            {
                message.kind = 2;
                const core::String text = BigIntToString(*value.AsBigInt(), 10, runtime);
                message.bigint.assign(text.Data(), text.Length());
            }
            else if (!value.IsUndefined())
            {
                message.kind = 1;
                message.number = ToNumber(runtime, value);
            }
            HostOf(runtime).hub->Broadcast(message);
            *out = Value();
        }

        void ShellAgentGetReport(Value* out, CallContext* context)
        {
            std::string text;
            if (HostOf(context->runtime).hub->TakeReport(text))
                *out = Value(context->runtime->NewString(ShellView(text)));
            else
                *out = Value::Null();
        }

        void ShellAgentSleep(Value* out, CallContext* context)
        {
            const double milliseconds = ToNumber(context->runtime, *context->Argument(0));
            HostOf(context->runtime).hub->SleepMain(milliseconds);
            *out = Value();
        }

        void ShellAgentMonotonicNow(Value* out, CallContext*)
        {
            *out = Value::Number(ShellMonotonicNow());
        }

        void ShellWorkerReceiveBroadcast(Value* out, CallContext* context)
        {
            const Value& callback = *context->Argument(0);
            if (!callback.IsObject() || !static_cast<Object*>(callback.AsCell())->IsCallable())
                context->runtime->ThrowTypeError(core::StringView("receiveBroadcast needs a function"));
            HostOf(context->runtime).worker->callback = callback;
            *out = Value();
        }

        void ShellWorkerReport(Value* out, CallContext* context)
        {
            HostOf(context->runtime).hub->Report(ShellText(context->runtime, *context->Argument(0)));
            *out = Value();
        }

        // Sleeps in the agent's own wait, so the worker thread serves other
        // agents meanwhile and closing ends the sleep with the termination.
        void ShellWorkerSleep(Value* out, CallContext* context)
        {
            const uint64_t until = DueAfterMilliseconds(ToNumber(context->runtime, *context->Argument(0)));
            ScheduledAgent* agent = HostOf(context->runtime).worker->agent;
            while (core::Clock::Now() < until)
                agent->Block(AgentDeadline(until));
            *out = Value();
        }

        void ShellWorkerLeaving(Value* out, CallContext* context)
        {
            HostOf(context->runtime).worker->leaving = true;
            *out = Value();
        }

        void RunShellTimer(Runtime* runtime, uint64_t id)
        {
            ShellHost& host = HostOf(runtime);
            const auto found = host.timers.find(id);
            if (found == host.timers.end())
                return;
            const Value callback = static_cast<Value&&>(found->second);
            host.timers.erase(found);
            Completion completion;
            runtime->Call(completion, callback, Value(), nullptr, 0);
            if (completion.threw && !completion.stopped && host.timerError.empty())
                host.timerError = DescribeThrown(runtime, completion.value);
        }

        // setTimeout(callback, delay) of the main agent: the callback runs as
        // a task of the agent's queue once the delay has passed.
        void ShellSetTimeout(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value& callback = *context->Argument(0);
            if (!callback.IsObject() || !static_cast<Object*>(callback.AsCell())->IsCallable())
                runtime->ThrowTypeError(core::StringView("setTimeout needs a function"));
            const double delay = ToNumber(runtime, *context->Argument(1));
            ShellHost& host = HostOf(runtime);
            const uint64_t id = ++host.lastTimer;
            host.timers.emplace(id, callback);
            runtime->GetAgent()->Post([runtime, id] { RunShellTimer(runtime, id); }, delay);
            *out = Value::Number(static_cast<double>(id));
        }

        // $262.agent of the main agent, or of a worker.
        void InstallShellAgent(Runtime* runtime, Object* test262)
        {
            if (runtime->HostData() == nullptr || HostOf(runtime).hub == nullptr)
                return;
            CellRef agent(runtime->GetHeap().NewPlainObject(runtime, runtime->GetIntrinsic(0)));
            Object* object = agent.As<Object>();
            if (HostOf(runtime).worker == nullptr)
            {
                runtime->DefineNativeMethod(object, core::StringView("start"), ShellAgentStart, 1, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("broadcast"), ShellAgentBroadcast, 2, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("getReport"), ShellAgentGetReport, 0, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("sleep"), ShellAgentSleep, 1, nullptr);
            }
            else
            {
                runtime->DefineNativeMethod(object, core::StringView("receiveBroadcast"), ShellWorkerReceiveBroadcast,
                                            1, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("report"), ShellWorkerReport, 1, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("sleep"), ShellWorkerSleep, 1, nullptr);
                runtime->DefineNativeMethod(object, core::StringView("leaving"), ShellWorkerLeaving, 0, nullptr);
            }
            runtime->DefineNativeMethod(object, core::StringView("monotonicNow"), ShellAgentMonotonicNow, 0, nullptr);
            test262->DefineDataProperty(core::StringView("agent"), Value::FromCell(object), PropertyAttribute::Default);
        }

        // The message's buffer and value, made in the receiving runtime.
        void MakeBroadcastArguments(Runtime& runtime, ShellBroadcast& message, Value (&arguments)[2])
        {
            if (message.memory)
                arguments[0] = wasm::MakeSharedMemory(&runtime, message.image);
            else
            {
                CellRef buffer(runtime.GetHeap().NewCell<ArrayBufferObject>(
                    &runtime, runtime.CurrentRealm()->Intrinsic(BinarySlot::SharedArrayBufferPrototype),
                    static_cast<SharedBlockRef&&>(message.block), message.growable));
                arguments[0] = Value::FromCell(buffer.Get());
            }
            if (message.kind == 1)
                arguments[1] = Value::Number(message.number);
            else if (message.kind == 2)
            {
                const bool negative = !message.bigint.empty() && message.bigint[0] == '-';
                const char* digits = message.bigint.data() + (negative ? 1 : 0);
                BigIntRef magnitude = BigIntFromDigits(digits, message.bigint.data() + message.bigint.size(), 10);
                arguments[1] = negative ? Value(BigIntNegate(*magnitude)) : Value(static_cast<BigIntRef&&>(magnitude));
            }
        }

        // The body of a worker agent: its script, then the broadcasts it
        // asked for and its own tasks, until it has nothing left to wait for,
        // is closed, or is stopped at the deadline.
        void RunShellWorker(ShellWorker& worker, ScheduledAgent& self)
        {
            ShellAgentHub& hub = *worker.hub;
            struct Finish
            {
                ShellAgentHub& hub;
                ShellWorker& worker;
                ~Finish() { hub.MarkFinished(worker); }
            } finish{hub, worker};
            hub.MarkRunning(worker);
            if (self.IsClosing())
                return;

            Runtime runtime;
            ShellWorkerState state;
            state.worker = &worker;
            state.agent = &self;
            ShellHost host{&hub, &state};
            runtime.SetHostData(&host);
            self.AttachRuntime(&runtime);
            if (hub.Deadline().HasValue())
                runtime.SetDeadline(*hub.Deadline());
            ShellModuleLoader loader;
            runtime.SetModuleLoader(&loader);
            RealmScope scope(&runtime, runtime.FirstRealm());
            InstallShellGlobals(&runtime, runtime.FirstRealm());

            Completion completion;
            runtime.Evaluate(completion, ShellView(worker.source), core::StringView("agent"));
            runtime.FinishHostCall(completion);
            bool stopped = completion.stopped;
            if (completion.threw && !stopped)
                hub.NoteAgentError("agent: " + DescribeThrown(&runtime, completion.value));
            while (!stopped && !self.IsClosing())
            {
                ShellBroadcast message;
                if (!state.callback.IsUndefined() && hub.TakeMessage(worker, message))
                {
                    Value arguments[2];
                    MakeBroadcastArguments(runtime, message, arguments);
                    const Value callback = state.callback;
                    runtime.Call(completion, callback, Value(), arguments, 2);
                    stopped = completion.stopped;
                    if (completion.threw && !stopped)
                        hub.NoteAgentError("agent: " + DescribeThrown(&runtime, completion.value));
                    continue;
                }
                if (self.RunDueTasks())
                {
                    stopped = !runtime.RunMicrotasks();
                    continue;
                }
                const bool awaitsBroadcast = !state.callback.IsUndefined() && !state.leaving;
                if (!awaitsBroadcast && runtime.AsynchronousWaiters().IsEmpty())
                    break;
                self.WaitForWork(AgentDeadline());
            }
            state.callback = Value();
        }

        Object* Realm262(Realm* realm)
        {
            Value value;
            realm->GlobalObject()->GetByName(value, core::StringView("$262"));
            return value.IsObject() ? static_cast<Object*>(value.AsCell()) : nullptr;
        }

        void Shell262CreateRealm(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            CellRef realm = runtime->NewRealm(nullptr, nullptr);
            InstallShellGlobals(runtime, realm.As<Realm>());
            *out = Value::FromCell(Realm262(realm.As<Realm>()));
        }

        // Runs the text as a script of the realm $262 belongs to; its
        // exception passes to the caller.
        void Shell262EvalScript(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const std::string source = ShellText(runtime, *context->Argument(0));
            Realm* realm = runtime->GetFunctionRealm(Value::FromCell(context->callee));
            RealmScope scope(runtime, realm);
            Completion completion;
            core::RCPtr<CompiledScript> script;
            runtime->CompileScript(script, ShellView(source), core::StringView("evalScript"), &completion);
            if (script)
                runtime->ExecuteScript(completion, *script);
            if (completion.stopped)
                throw Termination();
            if (completion.threw)
                throw ThrownValue(static_cast<Value&&>(completion.value));
            *out = static_cast<Value&&>(completion.value);
        }

        void Shell262Gc(Value* out, CallContext* context)
        {
            context->runtime->GetHeap().CollectCycles();
            *out = Value();
        }

        void Shell262DetachArrayBuffer(Value* out, CallContext* context)
        {
            const Value& value = *context->Argument(0);
            Object* object = value.IsObject() ? static_cast<Object*>(value.AsCell()) : nullptr;
            if (object == nullptr || object->Kind() != ObjectKind::ArrayBuffer)
                context->runtime->ThrowTypeError(core::StringView("detachArrayBuffer needs an ArrayBuffer"));
            auto* buffer = static_cast<ArrayBufferObject*>(object);
            if (buffer->IsShared())
                context->runtime->ThrowTypeError(core::StringView("A SharedArrayBuffer cannot be detached"));
            if (!buffer->detachable)
                context->runtime->ThrowTypeError(core::StringView("This ArrayBuffer cannot be detached"));
            ArrayBufferObject::TakeData(buffer);
            *out = Value::Null();
        }

        // The floor of a parse outside the runtime: the runtime's own rule
        // for the thread's stack, so that a text nests as deep as it does
        // when the runtime parses it.
        uint64_t ShellParseFloor() noexcept
        {
            const char marker = 0;
            ULONG_PTR low = 0;
            ULONG_PTR high = 0;
            GetCurrentThreadStackLimits(&low, &high);
            return Runtime::StackLimitFor(reinterpret_cast<uintptr_t>(&marker), low, high, 0);
        }

        // The undefined-like object: typeof "undefined", == null, callable
        // (answering null) as the suite's document.all stand-in.
        void Shell262HtmlDdaCall(Value* out, CallContext*)
        {
            *out = Value::Null();
        }

        void InstallShellGlobals(Runtime* runtime, Realm* realm)
        {
            RealmScope scope(runtime, realm);
            Object* global = realm->GlobalObject();
            runtime->DefineNativeMethod(global, core::StringView("print"), ShellPrint, 1, nullptr);
            runtime->DefineNativeMethod(global, core::StringView("read"), ShellRead, 1, nullptr);
            if (runtime->HostData() != nullptr && HostOf(runtime).worker == nullptr && runtime->GetAgent() != nullptr)
                runtime->DefineNativeMethod(global, core::StringView("setTimeout"), ShellSetTimeout, 2, nullptr);
            CellRef test262(runtime->GetHeap().NewPlainObject(runtime, runtime->GetIntrinsic(0)));
            Object* object = test262.As<Object>();
            runtime->DefineNativeMethod(object, core::StringView("createRealm"), Shell262CreateRealm, 0, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("evalScript"), Shell262EvalScript, 1, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("gc"), Shell262Gc, 0, nullptr);
            runtime->DefineNativeMethod(object, core::StringView("detachArrayBuffer"), Shell262DetachArrayBuffer, 1,
                                        nullptr);
            CellRef htmlDda = runtime->NewNativeFunction(core::StringView(""), Shell262HtmlDdaCall, 0, nullptr);
            htmlDda.As<Object>()->SetUndefinedLike();
            object->DefineDataProperty(core::StringView("IsHTMLDDA"), Value::FromCell(htmlDda.Get()),
                                       PropertyAttribute::Default);
            object->DefineDataProperty(core::StringView("global"), Value::FromCell(global), PropertyAttribute::Default);
            InstallShellAgent(runtime, object);
            global->DefineDataProperty(core::StringView("$262"), Value::FromCell(object),
                                       PropertyAttribute::Writable | PropertyAttribute::Configurable);
        }

        int ParseFiles(const std::vector<std::string>& files, bool module)
        {
            AtomTable atoms;
            for (const std::string& file : files)
            {
                std::string source;
                if (!ReadShellFile(file, source))
                {
                    std::fprintf(stderr, "Cannot read the file %s.\n", file.c_str());
                    return 1;
                }
                Parser parser(atoms);
                parser.LimitStackToRoom(ShellParseFloor());
                if (!parser.ParseScript(ShellView(source), ShellView(file), module))
                {
                    const core::String text = FormatParseError(parser.GetError(), ShellView(file));
                    std::printf("%s\n", text.Data());
                    return 1;
                }
            }
            return 0;
        }

        // Runs one script in the current realm; false when it threw or was
        // stopped, with what to report in why.
        bool RunShellScript(Runtime& runtime, const std::string& source, const std::string& name, Completion& completion,
                            bool& parseFailed, bool module = false)
        {
            if (module)
            {
                // A parse error is told apart from a link or run error by
                // parsing first.
                AtomTable atoms;
                Parser parser(atoms);
                parser.LimitStackToRoom(ShellParseFloor());
                parseFailed = !parser.ParseScript(ShellView(source), ShellView(name), true);
                runtime.EvaluateModule(completion, ShellView(source), ShellView(name));
                return !completion.threw && !completion.stopped;
            }
            core::RCPtr<CompiledScript> script;
            runtime.CompileScript(script, ShellView(source), ShellView(name), &completion);
            parseFailed = !script;
            if (script)
                runtime.ExecuteScript(completion, *script);
            return !completion.threw && !completion.stopped;
        }

        // Runs the main agent's tasks (timers, waitAsync time-outs, other
        // agents' notifications) until no timer or asynchronous wait is
        // pending; false when the deadline came first.
        bool RunMainAgentLoop(Runtime& runtime, ThreadAgent& agent, const AgentDeadline& deadline)
        {
            for (;;)
            {
                if (agent.RunDueTasks())
                {
                    if (!runtime.RunMicrotasks())
                        return false;
                    continue;
                }
                if (runtime.AsynchronousWaiters().IsEmpty() && HostOf(&runtime).timers.empty())
                    return true;
                if (deadline.HasValue() && core::Clock::Now() >= *deadline)
                    return false;
                agent.WaitForWork(deadline);
            }
        }

        // On the way out, before the main runtime goes: closes the agents
        // (they may still post to it) and drops the timers' callbacks.
        struct CloseAgentsOnExit
        {
            ShellHost& host;
            ~CloseAgentsOnExit()
            {
                host.hub->CloseAll();
                host.timers.clear();
            }
        };

        int RunFiles(const std::vector<std::string>& files, bool module)
        {
            ThreadAgent agent;
            ShellAgentHub hub{AgentDeadline()};
            ShellHost host{&hub, nullptr};
            Runtime runtime;
            CloseAgentsOnExit closer{host};
            runtime.SetHostData(&host);
            runtime.SetAgent(&agent);
            ShellModuleLoader loader;
            runtime.SetModuleLoader(&loader);
            RealmScope scope(&runtime, runtime.FirstRealm());
            InstallShellGlobals(&runtime, runtime.FirstRealm());
            for (const std::string& file : files)
            {
                std::string source;
                if (!ReadShellFile(file, source))
                {
                    std::fprintf(stderr, "Cannot read the file %s.\n", file.c_str());
                    return 1;
                }
                Completion completion;
                bool parseFailed = false;
                if (!RunShellScript(runtime, source, file, completion, parseFailed, module))
                {
                    std::printf("Uncaught %s\n", DescribeThrown(&runtime, completion.value).c_str());
                    return 1;
                }
                runtime.RunMicrotasks();
                RunMainAgentLoop(runtime, agent, AgentDeadline());
                if (!host.timerError.empty())
                {
                    std::printf("Uncaught %s\n", host.timerError.c_str());
                    return 1;
                }
            }
            return 0;
        }

        std::vector<std::string> SplitShellFields(const std::string& line, char separator)
        {
            std::vector<std::string> fields;
            std::string::size_type at = 0;
            while (true)
            {
                const std::string::size_type next = line.find(separator, at);
                fields.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
                if (next == std::string::npos)
                    return fields;
                at = next + 1;
            }
        }

        std::string JudgeBatchTest(Runtime& runtime, const Completion& completion, bool ok, bool parseFailed,
                                   bool async, const std::string& phase, const std::string& negativeType,
                                   const std::string& printed);

        // "" when the test passes, else why not.
        // A batch test's time limit counts the processor time of the thread
        // running it, so that a heavy test is not stopped because a busy
        // machine lent it less of the wall clock; waits and a starved thread
        // still end at a wall-clock cap of a few limits.
        struct BatchTestBudget
        {
            uint64_t processorLimit = 0;  // 100 ns units of this thread's time
            uint64_t nextLook = 0;        // performance counter
            uint64_t lookEvery = 0;
        };

        uint64_t BatchThreadProcessorTime()
        {
            FILETIME created, exited, kernel, user;
            if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
                return 0;
            const auto value = [](const FILETIME& time) {
                return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
            };
            return value(kernel) + value(user);
        }

        void CheckBatchTestBudget(Runtime*, void* context)
        {
            auto* budget = static_cast<BatchTestBudget*>(context);
            const uint64_t now = core::Clock::Now();
            if (now < budget->nextLook)
                return;
            budget->nextLook = now + budget->lookEvery;
            if (BatchThreadProcessorTime() >= budget->processorLimit)
                throw Termination();
        }

        std::string RunBatchTest(const std::vector<std::string>& fields, uint64_t timeoutMilliseconds)
        {
            if (fields.size() < 6)
                return "malformed list line";
            const bool module = fields[2] == "module";
            std::string source = fields[2] == "strict" ? "\"use strict\";\n" : "";
            if (!fields[1].empty())
                for (const std::string& prelude : SplitShellFields(fields[1], '|'))
                {
                    std::string text;
                    if (!ReadShellFile(prelude, text))
                        return "cannot read " + prelude;
                    source += text;
                    source += '\n';
                }
            std::string test;
            if (!ReadShellFile(fields[0], test))
                return "cannot read " + fields[0];
            std::string prelude;
            if (module)
                prelude.swap(source);
            source += test;
            const bool async = fields[3] == "async";
            const std::string& phase = fields[4];
            const std::string& negativeType = fields[5];

            std::string printed;
            CapturePrints(&printed);
            const uint64_t started = core::Clock::Now();
            const uint64_t limit = core::Clock::Frequency / 1000 * timeoutMilliseconds;
            const uint64_t deadline = started + 4 * limit;
            BatchTestBudget budget;
            budget.processorLimit = BatchThreadProcessorTime() + timeoutMilliseconds * 10000;
            budget.nextLook = started + limit;  // no test can have used more before
            budget.lookEvery = core::Clock::Frequency / 20;
            ThreadAgent agent(!(fields.size() > 6 && fields[6] == "noblock"));
            ShellAgentHub hub{AgentDeadline(deadline)};
            ShellHost host{&hub, nullptr};
            Runtime runtime;
            CloseAgentsOnExit closer{host};
            runtime.SetHostData(&host);
            runtime.SetAgent(&agent);
            RealmScope scope(&runtime, runtime.FirstRealm());
            InstallShellGlobals(&runtime, runtime.FirstRealm());
            ShellModuleLoader loader;
            runtime.SetModuleLoader(&loader);
            runtime.SetDeadline(deadline);
            runtime.SetInterruptHook(&CheckBatchTestBudget, &budget);
            Completion completion;
            bool parseFailed = false;
            bool ok = true;
            if (!prelude.empty())
            {
                ok = RunShellScript(runtime, prelude, "harness", completion, parseFailed);
                if (!ok && !completion.stopped)
                {
                    hub.CloseAll();
                    CapturePrints(nullptr);
                    return "harness: " + DescribeThrown(&runtime, completion.value);
                }
            }
            if (ok)
                ok = RunShellScript(runtime, source, fields[0], completion, parseFailed, module);
            if (ok && (!runtime.RunMicrotasks() || !RunMainAgentLoop(runtime, agent, AgentDeadline(deadline))))
            {
                ok = false;
                completion.stopped = true;
            }
            hub.CloseAll();
            CapturePrints(nullptr);
            const std::string agentError = hub.AgentError();
            std::string why = JudgeBatchTest(runtime, completion, ok, parseFailed, async, phase, negativeType, printed);
            if (why.empty() && !host.timerError.empty())
                why = "uncaught in a timer: " + host.timerError;
            return why.empty() || agentError.empty() ? why : why + " (" + agentError + ")";
        }

        // "" when the test passed, else why not.
        std::string JudgeBatchTest(Runtime& runtime, const Completion& completion, bool ok, bool parseFailed,
                                   bool async, const std::string& phase, const std::string& negativeType,
                                   const std::string& printed)
        {
            if (completion.stopped)
                return "stopped at the deadline";
            if (phase != "-")
            {
                if (ok)
                    return "expected " + negativeType + " in phase " + phase;
                const std::string name = ThrownName(&runtime, completion.value);
                if (name != negativeType || (phase == "parse") != parseFailed)
                    return (parseFailed ? "parse: " : "runtime: ") + DescribeThrown(&runtime, completion.value) +
                           " instead of " + negativeType + " in phase " + phase;
                return std::string();
            }
            if (!ok)
                return (parseFailed ? "parse: " : "uncaught: ") + DescribeThrown(&runtime, completion.value);
            if (async)
            {
                if (printed.find("Test262:AsyncTestComplete") != std::string::npos)
                    return std::string();
                const std::string::size_type failure = printed.find("Test262:AsyncTestFailure:");
                if (failure != std::string::npos)
                    return printed.substr(failure, printed.find('\n', failure) - failure);
                return "the async test never completed";
            }
            return std::string();
        }

        std::string OneLine(std::string text)
        {
            for (char& c : text)
                if (c == '\n' || c == '\r' || c == '\t')
                    c = ' ';
            return text.size() > 300 ? text.substr(0, 300) : text;
        }

        int RunBatch(const std::string& listPath, uint64_t timeoutMilliseconds, uint64_t firstLine)
        {
            std::string list;
            if (!ReadShellFile(listPath, list))
            {
                std::fprintf(stderr, "Cannot read the file %s.\n", listPath.c_str());
                return 2;
            }
            uint64_t lineNumber = 0;
            for (std::string line : SplitShellFields(list, '\n'))
            {
                ++lineNumber;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.empty() || lineNumber < firstLine)
                    continue;
                const std::string why = RunBatchTest(SplitShellFields(line, '\t'), timeoutMilliseconds);
                if (why.empty())
                    std::printf("RESULT\t%llu\tPASS\n", static_cast<unsigned long long>(lineNumber));
                else
                    std::printf("RESULT\t%llu\tFAIL\t%s\n", static_cast<unsigned long long>(lineNumber),
                                OneLine(why).c_str());
                std::fflush(stdout);
            }
            return 0;
        }

        int ShellMain(int argc, char** argv)
        {
            _setmode(_fileno(stdout), _O_BINARY);
            bool parse = false;
            bool module = false;
            std::string batch;
            uint64_t timeout = 10000;
            uint64_t firstLine = 1;
            std::vector<std::string> files;
            for (int i = 1; i < argc; ++i)
            {
                const std::string argument = argv[i];
                if (argument == "--parse")
                    parse = true;
                else if (argument == "--module")
                    module = true;
                else if (argument == "--batch" && i + 1 < argc)
                    batch = argv[++i];
                else if (argument == "--timeout-ms" && i + 1 < argc)
                    timeout = std::strtoull(argv[++i], nullptr, 10);
                else if (argument == "--from-line" && i + 1 < argc)
                    firstLine = std::strtoull(argv[++i], nullptr, 10);
                else if (argument == "--memory-limit-mb" && i + 1 < argc)
                    Runtime::SetDefaultMemoryLimit(std::strtoull(argv[++i], nullptr, 10) << 20);
                else
                    files.push_back(argument);
            }
            if (files.empty() && batch.empty())
            {
                std::fprintf(stderr, "Usage: JSShell [--memory-limit-mb N] [--parse] [--module] FILE... | --batch LIST "
                                     "[--timeout-ms N] [--from-line N]\n");
                return 2;
            }
            const int code = !batch.empty() ? RunBatch(batch, timeout, firstLine)
                             : parse        ? ParseFiles(files, module)
                                            : RunFiles(files, module);
            ShellScheduler().reset();
            return code;
        }
    }
}

int main(int argc, char** argv)
{
    return javascript::shell::ShellMain(argc, argv);
}
