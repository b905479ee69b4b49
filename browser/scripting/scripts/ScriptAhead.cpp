// Classic scripts parsed ahead on the page's parse pool: the job records, the parse that runs on
// a pool thread (its own string table, no runtime), and the rules by which a job is taken back
// for the script that runs or thrown away. Nothing ever runs from a job whose text or name differs
// from what would run.

#include "browser/Page.h"
#include "browser/page/ParseThreads.h"
#include "browser/dom/Element.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Windows.h"
#include "javascript/compiler/Parser.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    // Jobs live on the heap and, until taken, in m_aheadJobs, which owns them. The two Begin
    // functions fill a job, post its parse to the pool and list it; the pool thread reads the
    // job's text and name and writes only its result. A Take function removes the job from the
    // list, waits for the parse and passes ownership to its caller, which ends in RunAheadJob or
    // DestroyAheadJob. DiscardAheadJobs drops those nobody took. A job must leave the list before
    // it is destroyed, and its parse must be over or cancelled before its memory goes.
    struct ScriptEngine::ScriptAheadJob
    {
        uint64_t id = 0;
        // Used only for comparing: no function here reaches the page through the job.
        Page* page = nullptr;
        // The URL as given for a fetched script, the source name for an inline one.
        core::String key;
        core::String sourceName;
        // 1 for a job that TakePreloadJob may find by page and URL; the others are taken by id or
        // by element.
        uint32_t preload = 0;
        // A copy of the response body. The pool thread parses a view into it, so it must not
        // change until the wait is over.
        core::Array<uint8_t> bytes;
        // Set for inline jobs only, which is how RunAheadJob knows whether the text is in
        // inlineText or in bytes.
        const dom::Element* element = nullptr;
        core::String inlineText;
        // Written by the pool thread; read only after the wait.
        core::Ptr<javascript::PreparedScript> result;
        ParseThreads* pool = nullptr;
        // Nonzero while the pool may still hold a task that points at this job. The Take functions
        // clear it after their wait, so that DestroyAheadJob has nothing to cancel.
        uint64_t handle = 0;
    };

    namespace
    {
        // Room kept below a pool thread's parse for the frames above it.
        constexpr uint64_t AheadStackMargin = 128 * 1024;

        // The result is a view into the array and lasts no longer than it does. The bytes EF BB BF
        // 61 give "a"; a lone EF BB is kept, as the length is tested first.
        core::StringView WithoutByteOrderMark(const core::Array<uint8_t>& bytes) noexcept
        {
            const char* data = reinterpret_cast<const char*>(bytes.Data());
            uint64_t length = bytes.Count();
            // The casts matter where char is signed: the byte 0xEF would read as -17 and never
            // equal 0xEF.
            if (length >= 3 && static_cast<uint8_t>(data[0]) == 0xEF && static_cast<uint8_t>(data[1]) == 0xBB &&
                static_cast<uint8_t>(data[2]) == 0xBF)
            {
                data += 3;
                length -= 3;
            }
            return core::StringView(data, data + length);
        }

        // The parse of a pool thread: a string table of its own, the thread's stack as the limit.
        core::Ptr<javascript::PreparedScript> ParseScriptAhead(core::StringView text, core::StringView sourceName)
        {
            core::Ptr<javascript::PreparedScript> prepared = core::MakePtr<javascript::PreparedScript>();
            // The table belongs to the prepared script, not to this call, so it outlives the
            // parser that fills it.
            prepared->stringTable.Reset(new javascript::AtomTable());
            prepared->sourceName = core::String(sourceName);
            javascript::Parser parser(*prepared->stringTable);
            ULONG_PTR low = 0;
            ULONG_PTR high = 0;
            // Reports the stack of the calling thread, so it has to run here, on the pool thread.
            // With 1 MiB of stack the limit lies 128 KiB above the low end, leaving 896 KiB; a
            // stack of 256 KiB or less gets no limit from here.
            GetCurrentThreadStackLimits(&low, &high);
            // The same room as a parse on the page's thread, so that a text
            // parsed ahead nests exactly as deep as one parsed there.
            if (high > low && high - low > 2 * AheadStackMargin)
                parser.LimitStackToRoom(uint64_t(low) + AheadStackMargin);
            prepared->script = parser.ParseScript(text, sourceName, false);
            // A text that does not parse still gives a record, holding the error in place of a
            // script. A null result in a job therefore means that no parse delivered anything, not
            // that the syntax was wrong.
            if (!prepared->script)
                prepared->error = parser.GetError();
            return prepared;
        }

        // A page and its frames share the top page's pool. Null means that nothing is parsed
        // ahead, and the callers then return without a job.
        ParseThreads* PoolOf(Page* page) noexcept
        {
            return page != nullptr ? page->TopPage()->parsePool : nullptr;
        }
    }

    // Copies the text, so it stays valid once the job is destroyed. For fetched jobs only: an
    // inline job leaves bytes empty.
    core::String ScriptEngine::AheadJobText(const ScriptAheadJob& job)
    {
        return core::String(WithoutByteOrderMark(job.bytes));
    }

    // Returns the id to give to TakeAheadJobById, or 0 when there is no pool and so no job.
    uint64_t ScriptEngine::BeginScriptAhead(Page* page, core::StringView url, const core::Array<uint8_t>& body,
                                            bool preload)
    {
        ParseThreads* pool = PoolOf(page);
        if (pool == nullptr)
            return 0;
        core::Ptr<ScriptAheadJob> job = core::MakePtr<ScriptAheadJob>();
        job->id = m_nextAheadJobId++;
        job->page = page;
        job->key = core::String(url);
        job->sourceName = page->ResolveURL(url);
        job->preload = preload ? 1 : 0;
        job->bytes = body;
        job->pool = pool;
        // Room is made before the post, so that listing the job afterwards need not allocate. A
        // failure at that point would free the record while the pool thread works on it.
        m_aheadJobs.ReserveMore(1);
        // The record's address stays the same when the list grows or ownership moves, so the task
        // can hold it as a plain pointer.
        ScriptAheadJob* target = job.Get();
        job->handle = pool->Post([target]() {
            target->result = ParseScriptAhead(WithoutByteOrderMark(target->bytes), target->sourceName.View());
        });
        m_aheadJobs.PushBack(job.Detach());
        return target->id;
    }

    // Returns no id, since TakeInlineJob finds the job by its element. Modules, import maps and
    // "nomodule" scripts are left out because they never run as classic scripts.
    void ScriptEngine::BeginInlineAhead(Page* page, const dom::Element* element, core::StringView sourceName)
    {
        ParseThreads* pool = PoolOf(page);
        if (pool == nullptr || element == nullptr || ScriptKindOf(*element) != ScriptKind::Classic ||
            element->GetAttribute("nomodule"_sv).Begin() != nullptr)
            return;
        core::String text = element->ChildTextContent();
        if (text.Length() < InlineAheadMinimum)
            return;
        core::Ptr<ScriptAheadJob> job = core::MakePtr<ScriptAheadJob>();
        job->id = m_nextAheadJobId++;
        job->page = page;
        job->key = core::String(sourceName);
        job->sourceName = core::String(sourceName);
        job->element = element;
        // Must be in place before the post, as the pool thread may start reading at once.
        job->inlineText = static_cast<core::String&&>(text);
        job->pool = pool;
        m_aheadJobs.ReserveMore(1);
        ScriptAheadJob* target = job.Get();
        job->handle = pool->Post([target]() {
            target->result = ParseScriptAhead(target->inlineText.View(), target->sourceName.View());
        });
        m_aheadJobs.PushBack(job.Detach());
    }

    // The key is the resolved URL, so two spellings of one address meet in one job. A second
    // preload is dropped even if its body differs; TakePreloadJob notices an outdated text later.
    void ScriptEngine::PreloadScript(Page& frame, core::StringView url, const core::Array<uint8_t>& body)
    {
        const core::String resolved = ResolveScriptURL(&frame, url);
        for (const ScriptAheadJob* job : m_aheadJobs)
            if (job->preload != 0 && job->page == &frame && job->key.View() == resolved.View())
                return;
        BeginScriptAhead(&frame, resolved.View(), body, true);
    }

    void ScriptEngine::DestroyAheadJob(ScriptAheadJob* job) noexcept
    {
        if (job == nullptr)
            return;
        // A queued parse never starts; a running one is waited for.
        if (job->handle != 0)
            job->pool->GetPool().Cancel(job->handle);
        delete job;
    }

    // Null tells the caller to evaluate its text the ordinary way. A job found by page and URL
    // leaves the list whether or not it fits, so a stale one is tried once.
    ScriptEngine::ScriptAheadJob* ScriptEngine::TakePreloadJob(Page* page, core::StringView url,
                                                               core::StringView text, core::StringView sourceName)
    {
        for (uint64_t i = 0; i < m_aheadJobs.Count(); ++i)
        {
            ScriptAheadJob* job = m_aheadJobs[i];
            if (job->preload == 0 || job->page != page || job->key.View() != url)
                continue;
            m_aheadJobs.RemoveAt(i);
            if (WithoutByteOrderMark(job->bytes) != text || job->sourceName.View() != sourceName)
            {
                // The resource changed since it was preloaded: the new text runs.
                DestroyAheadJob(job);
                return nullptr;
            }
            job->pool->WaitFor(job->handle);
            job->handle = 0;
            return job;
        }
        return nullptr;
    }

    // Compares no text, as the id already names one particular body. An id taken before finds
    // nothing.
    ScriptEngine::ScriptAheadJob* ScriptEngine::TakeAheadJobById(uint64_t id)
    {
        for (uint64_t i = 0; i < m_aheadJobs.Count(); ++i)
        {
            ScriptAheadJob* job = m_aheadJobs[i];
            if (job->id != id)
                continue;
            m_aheadJobs.RemoveAt(i);
            job->pool->WaitFor(job->handle);
            job->handle = 0;
            return job;
        }
        return nullptr;
    }

    ScriptEngine::ScriptAheadJob* ScriptEngine::TakeInlineJob(Page* page, const dom::Element* element,
                                                              core::StringView text, core::StringView sourceName)
    {
        for (uint64_t i = 0; i < m_aheadJobs.Count(); ++i)
        {
            ScriptAheadJob* job = m_aheadJobs[i];
            if (job->page != page || job->element != element)
                continue;
            m_aheadJobs.RemoveAt(i);
            // An earlier script may have changed the element's children, or numbered another
            // inline script first: a job named for number 3 does not serve a script that runs as
            // number 4.
            if (job->inlineText.View() != text || job->sourceName.View() != sourceName)
            {
                DestroyAheadJob(job);
                return nullptr;
            }
            job->pool->WaitFor(job->handle);
            job->handle = 0;
            return job;
        }
        return nullptr;
    }

    // Consumes the job. With checkpoint false the script is only taken and executed, and the
    // caller finishes the host call itself, as RunScriptElement does after reporting an exception.
    javascript::Completion& ScriptEngine::RunAheadJob(javascript::Completion& out, Window& window,
                                                      ScriptAheadJob* job, bool checkpoint)
    {
        // Frees the job on every way out, exceptions included, and only after the evaluation below
        // has finished with its views into the job's text and name.
        struct Owned
        {
            ScriptEngine& engine;
            ScriptAheadJob* job;
            ~Owned() { engine.DestroyAheadJob(job); }
        } owned{*this, job};
        if (!job->result)
        {
            // Nothing was parsed: the text is parsed here.
            const core::StringView text = job->element != nullptr ? job->inlineText.View()
                                                                  : WithoutByteOrderMark(job->bytes);
            return EvaluateInWindow(out, window, text, job->sourceName.View(), checkpoint);
        }
        javascript::Runtime* runtime = m_runtime.Get();
        EntryDeadline deadline(*this);
        if (checkpoint)
            return runtime->RunScript(out, window.realm.As<javascript::Realm>(), *job->result);
        javascript::RealmScope scope(runtime, window.realm.As<javascript::Realm>());
        out = javascript::Completion();
        core::RCPtr<javascript::CompiledScript> script;
        runtime->TakeScript(script, *job->result, &out);
        // Without a script there is nothing to execute, and the caller gets out as TakeScript left
        // it.
        if (script)
            runtime->ExecuteScript(out, *script);
        return out;
    }

    // A null page discards the jobs of all pages. This can block while a running parse ends.
    void ScriptEngine::DiscardAheadJobs(const Page* page) noexcept
    {
        // Goes backwards because RemoveAt moves later entries down: three jobs are visited as 2,
        // 1, 0 and none is skipped.
        for (uint64_t i = m_aheadJobs.Count(); i-- > 0;)
        {
            if (page != nullptr && m_aheadJobs[i]->page != page)
                continue;
            ScriptAheadJob* job = m_aheadJobs[i];
            m_aheadJobs.RemoveAt(i);
            DestroyAheadJob(job);
        }
    }

    // Counts on a copy, as the window's own counter moves only when the scripts run. From a
    // counter of 4, a short inline script, an external one and a long inline one give 5, no number
    // and 6. A wrong forecast costs only the parse, since TakeInlineJob compares names.
    void ScriptEngine::BeginInlineJobsFor(Window& window, const core::Array<dom::Element*>& elements)
    {
        if (PoolOf(window.page) == nullptr)
            return;
        // Numbered as RunParserScriptsNow numbers them: every element without "src" takes one.
        int32_t number = window.inlineScriptCounter;
        for (dom::Element* element : elements)
        {
            if (element->GetAttribute("src"_sv).Begin() != nullptr)
                continue;
            // Counted before the length test, because a script too short to parse ahead still uses
            // up a number.
            ++number;
            if (element->ChildTextContent().Length() < InlineAheadMinimum)
                continue;
            const core::String name = InlineScriptName(&window, number);
            BeginInlineAhead(window.page, element, name.View());
        }
    }
}
