/*
 * Turns thrown values, rejected promises and script log calls into console messages, giving the
 * page or a worker's owner word of them on the way. A report first settles whether the throwing
 * script is muted, then builds its texts, fires the event, and logs only if no listener canceled
 * it. Places come from stack text: the small scanners cut a line into a filename, line and column,
 * and the placing code moves inline scripts to their lines in the document. A line of 0 means "no
 * place found" throughout, and each later source is tried only while it is still 0.
 */
#include "browser/Page.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "core/Format.h"
#include "core/MemoryAccount.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    using namespace core::literals;

    namespace
    {
        // The engine's text scans trim tab, line feed, vertical tab, carriage return and space.
        core::StringView StackSlice(core::StringView text, uint64_t start, uint64_t count) noexcept
        {
            // Nothing is checked here: start + count must not pass the text's length. The result
            // points into the same bytes, so it lives no longer than they do.
            return core::StringView(text.Begin() + start, text.Begin() + start + count);
        }

        // Form feed (12) is not in the set and stays part of the text.
        bool IsStackSpace(char c) noexcept { return c == 9 || c == 10 || c == 11 || c == 13 || c == 32; }

        // Copies nothing. Text made of spaces alone gives an empty view, as the second loop stops
        // at the begin the first one moved up.
        core::StringView TrimStackSpace(core::StringView text) noexcept
        {
            const char* begin = text.Begin();
            const char* end = text.End();
            while (begin != end && IsStackSpace(*begin))
                ++begin;
            while (end != begin && IsStackSpace(end[-1]))
                --end;
            return core::StringView(begin, end);
        }

        bool StackLineStartsWith(core::StringView text, core::StringView prefix) noexcept
        {
            // The length test has to come first, since StackSlice would read past a shorter text.
            return text.Length() >= prefix.Length() && StackSlice(text, 0, prefix.Length()) == prefix;
        }

        // The byte offset of the last occurrence of c, or -1.
        int64_t StackLastIndexOf(core::StringView text, char c) noexcept
        {
            // The test reads i before the decrement, so index 0 is still visited and an empty text
            // never enters the body.
            for (uint64_t i = text.Length(); i-- > 0;)
                if (text.Begin()[i] == c)
                    return static_cast<int64_t>(i);
            return -1;
        }

        bool StackDigitsOnly(core::StringView text) noexcept
        {
            // An empty part is no number: "a.js::5" has nothing between its colons, and without
            // this test its line would read as 0 instead of being refused.
            if (text.IsEmpty())
                return false;
            for (const char c : text)
                if (c < '0' || c > '9')
                    return false;
            return true;
        }

        // Expects text that StackDigitsOnly accepted. Summing in a double keeps a very long run of
        // digits from overflowing an integer; LocationLine turns what does not fit a line number
        // into 0.
        double StackDecimal(core::StringView digits) noexcept
        {
            double value = 0;
            for (const char c : digits)
                value = value * 10 + (c - '0');
            return value;
        }

        // The text between a line's last '(' and its final ')', when the '(' stands after from and
        // not directly before the ')'.
        bool ParenthesisedPart(core::StringView line, uint64_t from, core::StringView& out) noexcept
        {
            const uint64_t length = line.Length();
            if (length == 0 || line.End()[-1] != ')')
                return false;
            const int64_t open = StackLastIndexOf(line, '(');
            // A missing '(' is -1 and so below every from. For "at f (a.js:3:7)" with from 3, open
            // is 5 and length 15, so 8 characters from index 6 are cut: "a.js:3:7". With "()" open
            // + 2 equals the length and there is nothing to cut. On false, out keeps its old
            // value.
            if (open < static_cast<int64_t>(from) || static_cast<uint64_t>(open) + 2 == length)
                return false;
            const uint64_t start = static_cast<uint64_t>(open) + 1;
            out = StackSlice(line, start, length - 1 - start);
            return true;
        }

        // The text between the first '(' at or after from and the line's final ')'. A script's URL
        // may hold parentheses of its own (a data: script's text), so the last '(' can stand
        // inside it; a function name never holds one.
        bool FirstParenthesisedPart(core::StringView line, uint64_t from, core::StringView& out) noexcept
        {
            const uint64_t length = line.Length();
            if (length == 0 || line.End()[-1] != ')')
                return false;
            // The bound leaves the final ')' out of the search, so length - open - 2 cannot wrap;
            // a '(' directly before it gives an empty part.
            for (uint64_t open = from; open + 1 < length; ++open)
                if (line.Begin()[open] == '(')
                {
                    out = StackSlice(line, open + 1, length - open - 2);
                    return true;
                }
            return false;
        }

        // The text between the '(' that the line's final ')' closes, counting nesting back from
        // it, and that ')'. A compile error's "message (URL:line:column)" so finds its location
        // when the URL holds balanced parentheses of its own (a data: script's text), where the
        // last '(' stands inside the URL and the message before may hold one too.
        bool BalancedParenthesisedPart(core::StringView line, core::StringView& out) noexcept
        {
            const uint64_t length = line.Length();
            if (length == 0 || line.End()[-1] != ')')
                return false;
            // The scan starts on the final ')', so depth is 1 before a '(' can lower it and cannot
            // wrap below 0. In "bad (x) (data:,g(1):1:5)" it goes 1, 2, 1, 0 and stops at the '('
            // before "data:", leaving "(x)" alone.
            uint64_t depth = 0;
            for (uint64_t at = length; at-- > 0;)
            {
                const char c = line.Begin()[at];
                if (c == ')')
                    ++depth;
                else if (c == '(' && --depth == 0)
                {
                    out = StackSlice(line, at + 1, length - at - 2);
                    return true;
                }
            }
            return false;
        }
    }

    namespace
    {
        // N of a name ending "inline script N", else 0.
        int32_t InlineScriptNumber(core::StringView name) noexcept
        {
            // Only the end of the name counts, so "a.html inline script 12" gives 12. The numbers
            // start at 1, which leaves 0 free to mean "not an inline script".
            const core::StringView marker("inline script ");
            uint64_t digits = 0;
            while (digits < name.Length() && name.End()[-1 - static_cast<int64_t>(digits)] >= '0' &&
                   name.End()[-1 - static_cast<int64_t>(digits)] <= '9')
                ++digits;
            // Nine digits at most keep the sum below within int32_t. The length test keeps the
            // view of the marker from starting before the name does.
            if (digits == 0 || digits > 9 || name.Length() < digits + marker.Length())
                return 0;
            const core::StringView before(name.End() - digits - marker.Length(), name.End() - digits);
            if (!before.Equals(marker))
                return 0;
            int32_t number = 0;
            for (const char* c = name.End() - digits; c != name.End(); ++c)
                number = number * 10 + (*c - '0');
            return number;
        }
    }

    // Splits "name:line:column" at its last two colons, so colons inside the name survive:
    // "data:x.js:12:5" gives "data:x.js", 12 and 5. The location is written only after every check
    // has passed; on false it keeps the defaults its callers put there, and they go on to try
    // another reading of the text.
    bool ScriptEngine::ParseLocation(core::StringView text, ErrorLocation& location)
    {
        const int64_t last = StackLastIndexOf(text, ':');
        if (last < 0)
            return false;
        const int64_t second = StackLastIndexOf(StackSlice(text, 0, static_cast<uint64_t>(last)), ':');
        if (second < 0)
            return false;
        const core::StringView column = StackSlice(text, static_cast<uint64_t>(last) + 1, text.Length() - static_cast<uint64_t>(last) - 1);
        const core::StringView line = StackSlice(text, static_cast<uint64_t>(second) + 1, static_cast<uint64_t>(last - second - 1));
        const core::StringView filename = StackSlice(text, 0, static_cast<uint64_t>(second));
        if (!StackDigitsOnly(line) || !StackDigitsOnly(column) || filename.IsEmpty())
            return false;
        // Ordinary message text can end in two numbers as well: "note:1:2" has the right shape but
        // no ':', '/' or '.' in its name, and is refused. An inline script's name gets through
        // only with such a character before its marker, as in "a.html inline script 3".
        bool looksLikeFile = false;
        for (const char c : filename)
            looksLikeFile = looksLikeFile || c == ':' || c == '/' || c == '.';
        if (!looksLikeFile)
            return false;
        location.filename = core::String(filename);
        location.line = StackDecimal(line);
        location.column = StackDecimal(column);
        location.inlineScript = InlineScriptNumber(filename);
        return true;
    }

    // Moves a place counted within an inline script to its place in the document. Does nothing
    // without an inline number, and clears the number when done, so a second call cannot shift the
    // lines twice.
    void ScriptEngine::PlaceInlineScriptLocation(Window& window, ErrorLocation& location)
    {
        if (location.inlineScript <= 0)
            return;
        location.filename = window.page != nullptr ? window.page->url : core::String();
        // Scripts are numbered from 1 and their starts are stored from 0. Where the start is not
        // recorded, or its line is 0, only the filename changes and the line stays relative to the
        // script.
        const uint64_t index = static_cast<uint64_t>(location.inlineScript) - 1;
        if (index < window.inlineScriptLines.Count() && window.inlineScriptLines[index].line != 0 && location.line > 0)
        {
            const ScriptWindow::InlineScriptStart start = window.inlineScriptLines[index];
            if (start.handlerBody)
            {
                // The function's own first line stands for the attribute's too.
                location.line = start.line + (location.line > 1 ? location.line - 2 : 0);
                location.inlineScript = 0;
                return;
            }
            // Only the first line shares the document's line with the start tag.
            if (location.line == 1 && location.column > 0 && start.column > 1)
                location.column += start.column - 1;
            location.line += start.line - 1;
        }
        location.inlineScript = 0;
    }

    // Rewrites one stack frame in place, by the same rules as an error's location. The context
    // must be the ScriptEngine, as it is cast without a check.
    void ScriptEngine::PlaceInlineStackFrame(const javascript::Realm* realm, javascript::StackPlace& place, void* context)
    {
        ErrorLocation location;
        // Read from the name first, so that frames of ordinary scripts leave before a window is
        // looked up.
        location.inlineScript = InlineScriptNumber(place.name.View());
        if (location.inlineScript <= 0)
            return;
        // The recorded starts belong to a page's document; a frame of a worker, or of a window
        // without a page, keeps its name and numbers.
        Window* window = WindowOfRealm(realm);
        if (window == nullptr || window->IsWorker() || window->page == nullptr)
            return;
        location.line = place.line;
        location.column = place.column;
        // Eval and Function code counts its lines from its own text: it is named after the
        // document, as its caller is, but not moved to the caller's place in it.
        if (place.dynamicCode)
        {
            // Only the name changes; line and column go on counting within the evaluated text.
            place.name = window->page->url;
            return;
        }
        static_cast<ScriptEngine*>(context)->PlaceInlineScriptLocation(*window, location);
        place.name = static_cast<core::String&&>(location.filename);
        place.line = static_cast<uint32_t>(location.line);
        place.column = static_cast<uint32_t>(location.column);
    }

    // The first line that begins with "at " decides, whether or not its text parses; later frames
    // are not tried. With no such line, the stack's first line is read as a compile error that
    // ends in its location. When nothing parses, the location stays as the caller set it.
    void ScriptEngine::ParseStackLocation(core::StringView stack, ErrorLocation& location)
    {
        core::StringView first;
        bool haveFirst = false;
        const char* cursor = stack.Begin();
        const char* const end = stack.End();
        // The <= lets an empty stack, or the empty rest after a final line feed, pass through once
        // as an empty line. The break below then ends the loop before the cursor can step beyond
        // end.
        while (cursor <= end)
        {
            const char* lineEnd = cursor;
            while (lineEnd != end && *lineEnd != '\n')
                ++lineEnd;
            const core::StringView line = TrimStackSpace(core::StringView(cursor, lineEnd));
            if (!haveFirst)
            {
                first = line;
                haveFirst = true;
            }
            if (StackLineStartsWith(line, core::StringView("at ")))
            {
                core::StringView text;
                if (ParenthesisedPart(line, 3, text))
                {
                    // In "at f (data:,g(1):1:5)" the last '(' yields "1):1:5", whose name "1)"
                    // does not look like a file; the first '(' then yields "data:,g(1):1:5", which
                    // parses.
                    if (!ParseLocation(text, location) && FirstParenthesisedPart(line, 3, text))
                        ParseLocation(text, location);
                    return;
                }
                // A frame without a function name is the bare location after "at ", three
                // characters in.
                ParseLocation(StackSlice(line, 3, line.Length() - 3), location);
                return;
            }
            if (lineEnd == end)
                break;
            cursor = lineEnd + 1;
        }
        // Here the message may hold parentheses before the location, so the second attempt counts
        // nesting where a frame line would take the first '('.
        core::StringView text;
        if (haveFirst && ParenthesisedPart(first, 0, text) && !ParseLocation(text, location) &&
            BalancedParenthesisedPart(first, text))
            ParseLocation(text, location);
    }

    // Fills the location from the error's "stack" property and leaves it untouched for primitives,
    // which have none.
    void ScriptEngine::FindErrorLocation(const javascript::Value& exception, ErrorLocation& location)
    {
        if (!exception.IsObject())
            return;
        // Reading the property can throw or be terminated. Either is dropped here, so that
        // reporting one error does not raise another and goes on with the defaults.
        javascript::Value stack;
        try
        {
            static_cast<javascript::Object*>(exception.AsCell())->GetByName(stack, core::StringView("stack"));
        }
        catch (const javascript::ThrownValue&)
        {
            return;
        }
        catch (const javascript::Termination&)
        {
            return;
        }
        // Script can set "stack" to anything; only a string is parsed.
        if (stack.IsString())
        {
            const core::String text = stack.AsString()->ToUtf8();
            ParseStackLocation(text.View(), location);
        }
    }

    uint32_t ScriptEngine::LocationLine(double line) noexcept
    {
        // NaN fails the first comparison and gives 0. The upper bound is 2 to the power of 32, as
        // converting a double outside uint32_t's range is undefined. A fraction is cut off: 12.7
        // gives 12.
        return line >= 1 && line < 4294967296.0 ? static_cast<uint32_t>(line) : 0;
    }

    // Picks the window that the callback object belongs to, and the fallback when it is no object,
    // has no window, or its window has no realm to fire an event in.
    ScriptEngine::Window* ScriptEngine::CallbackReportWindow(const javascript::Value& callback,
                                                             Window* fallback) const noexcept
    {
        if (!callback.IsObject())
            return fallback;
        Window* window = WindowOfObject(static_cast<javascript::Object*>(callback.AsCell()));
        if (window == nullptr || !window->realm)
            return fallback;
        return window;
    }

    // Gives the name a classic script runs under, which is also how its errors are recognised
    // later. A source that ran muted before and now runs unmuted gets an alias, "a.js #cors" for
    // "a.js"; under the plain name ThrownInMutedScript would hide its errors too.
    core::String ScriptEngine::ClassicScriptRunName(core::StringView sourceName, bool mutedErrors)
    {
        core::String name(sourceName);
        if (mutedErrors)
        {
            m_mutedScriptNames.TryInsert(name);
            return name;
        }
        if (!m_mutedScriptNames.Contains(sourceName))
            return name;
        // A space never appears in a serialized URL: the alias is no script's URL.
        core::String alias = core::FormatToString("{0} #cors", sourceName);
        // LocateException uses this entry to turn the alias back into the real name. The name is
        // moved from here, which is fine as the alias was built from sourceName.
        m_approvedScriptAliases.TryInsert(alias, static_cast<core::String&&>(name));
        return alias;
    }

    bool ScriptEngine::ThrownInMutedScript(const javascript::Value& exception)
    {
        // With no muted name recorded there is nothing to match, and the stack need not be read.
        if (m_mutedScriptNames.Count() == 0 || !m_runtime)
            return false;
        // An import error kept by a worker is matched by identity, as the very same object,
        // whatever its stack says.
        if (exception.IsObject())
            for (const core::Ptr<Window>& worker : m_workerWindows)
                if (worker->workerState->mutedImportError.Get() == exception.AsCell())
                    return true;
        // Starts empty and does not go through LocateException, which would turn an alias back
        // into the plain name and so make an unmuted run look muted. The set has to be asked with
        // the name as the stack spells it.
        ErrorLocation location;
        FindErrorLocation(exception, location);
        if (location.line == 0)
        {
            // Without a usable stack, the place the runtime noted for the throw is parsed the same
            // way.
            const core::String site = m_runtime->ThrowSite(exception);
            ParseStackLocation(site.View(), location);
        }
        return location.line != 0 && m_mutedScriptNames.Contains(location.filename.View());
    }

    void ScriptEngine::ReportMemoryRefusal() noexcept
    {
        // The console's own memory is the engine's, never the script's.
        const core::MemoryAccountScope engineMemory(nullptr);
        // The function is noexcept, so a bad_alloc leaving it would end the program. If even this
        // message cannot be built, it is dropped.
        try
        {
            // The shift divides by 1048576 to get MiB: a limit of 268435456 prints as 256. Without
            // a runtime it prints 0.
            const uint64_t limit = m_runtime ? m_runtime->Memory().Limit() >> 20 : 0;
            Log(ConsoleMessageKind::Error,
                core::FormatToString("Uncaught RangeError: Out of memory: the script's memory is limited to {0} MiB",
                                     limit)
                    .View());
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    // The lambda holds its arguments by reference, so it has to run before this call returns. A
    // null window stands for the current one.
    void ScriptEngine::ReportException(const javascript::Value& exception, Window* window, bool mutedErrors)
    {
        // At the limit the report (its text, its error event) may be refused itself.
        RunWithinMemory([&] { ReportExceptionNow(exception, window, mutedErrors); });
    }

    // The muted test comes before any text is made from the exception. After that the event is
    // fired, and only an uncanceled error goes on to the worker's owner or to the console.
    void ScriptEngine::ReportExceptionNow(const javascript::Value& exception, Window* window, bool mutedErrors)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        // A muted error tells the page nothing of the script: not its text (a ReferenceError names
        // what it read), its place or what it threw.
        if (mutedErrors || ThrownInMutedScript(exception))
        {
            ReportMutedException(window);
            return;
        }
        // The log line keeps the error's stack; the error event's message, as handlers and error
        // reporters read it, is the error's name and message alone.
        core::String message;
        core::Format(message, "Uncaught {0}",
                     runtime != nullptr ? javascript::DescribeValue(runtime, exception) : core::String("an error"));
        core::String eventMessage;
        core::Format(eventMessage, "Uncaught {0}",
                     runtime != nullptr ? javascript::DescribeValueWithoutStacks(runtime, exception)
                                        : core::String("an error"));
        if (window == nullptr)
            window = CurrentWindow();
        // An error thrown while an error event is being handled fires no further event, which
        // would otherwise repeat without end for a listener that always throws. A page's error is
        // then only logged, while a worker's still reaches its owner below.
        if (window == nullptr || (inErrorEvent && !window->IsWorker()))
        {
            Log(ConsoleMessageKind::Error, message.View());
            return;
        }
        // ---- events: the ErrorEvent at the window's global; a canceled one ends the report
        if (!inErrorEvent && runtime != nullptr && window->realm)
        {
            const ErrorLocation location = LocateException(exception, *window);
            // The error listeners run as one piece of script: what they queue runs after the last
            // of them, in the checkpoint that ends the report.
            bool notCanceled = true;
            {
                // The scope must close before the depth is read below, as it counts as an entry
                // itself.
                javascript::EntryScope entry(runtime);
                notCanceled = FireErrorEvent(*window, exception, eventMessage.View(), location);
            }
            // The depth is above 0 when the report was made from inside running script; the queue
            // is then left alone, so that microtasks do not run in the middle of that script.
            if (runtime->EntryDepth() == 0)
                runtime->RunMicrotasks();
            // A canceled event ends the report for good: neither the console nor a worker's owner
            // hears of it.
            if (!notCanceled)
                return;
        }
        // ---- end of events
        // ---- workers: the owner takes a worker's error on
        if (window->IsWorker())
        {
            // The owner gets both texts, the short one and the one with the stack. This is also
            // reached during an error event, where the block above was skipped.
            const ErrorLocation location = runtime != nullptr ? LocateException(exception, *window) : ErrorLocation();
            ReportWorkerError(*window, eventMessage.View(), message.View(), location.filename.View(), location.line,
                              location.column);
            return;
        }
        // ---- end of workers
        const ErrorLocation location = runtime != nullptr ? LocateException(exception, *window) : ErrorLocation();
        Log(ConsoleMessageKind::Error, message.View(), location.filename.View(), LocationLine(location.line));
    }

    // Follows the same steps as ReportExceptionNow but takes no exception, so nothing of it can
    // slip into the event or the log.
    void ScriptEngine::ReportMutedException(Window* window)
    {
        constexpr core::StringView mutedMessage = "Script error."_sv;
        constexpr core::StringView consoleText =
            "Uncaught Script error. A script of another origin, fetched without CORS, threw it; its details are hidden."_sv;
        javascript::Runtime* runtime = m_runtime.Get();
        if (window == nullptr)
            window = CurrentWindow();
        if (window == nullptr || (inErrorEvent && !window->IsWorker()))
        {
            Log(ConsoleMessageKind::Error, consoleText);
            return;
        }
        if (!inErrorEvent && runtime != nullptr && window->realm)
        {
            bool notCanceled = true;
            {
                javascript::EntryScope entry(runtime);
                // Listeners see null for the error and an empty location in place of the real
                // ones.
                notCanceled = FireErrorEvent(*window, javascript::Value::Null(), mutedMessage, ErrorLocation());
            }
            if (runtime->EntryDepth() == 0)
                runtime->RunMicrotasks();
            if (!notCanceled)
                return;
        }
        if (window->IsWorker())
            ReportWorkerError(*window, mutedMessage, consoleText, core::StringView(), 0, 0);
        else
            Log(ConsoleMessageKind::Error, consoleText);
    }

    ScriptEngine::ErrorLocation ScriptEngine::LocateException(const javascript::Value& exception, Window& window)
    {
        ErrorLocation location;
        if (window.IsWorker())
            location.filename = window.workerState->scriptURL;
        else if (window.page != nullptr)
            location.filename = window.page->url;
        FindErrorLocation(exception, location);
        // A thrown primitive has no stack: the runtime noted where script threw it.
        if (location.line == 0 && m_runtime && !exception.IsObject())
        {
            const core::String site = m_runtime->ThrowSite(exception);
            ParseStackLocation(site.View(), location);
        }
        // This trace shows where the engine is at the moment, not where the value was thrown,
        // hence its place as the last resort.
        if (location.line == 0 && m_runtime)
            if (javascript::ScriptRunner* runner = m_runtime->GetScriptRunner())
            {
                javascript::Utf16Builder trace;
                runner->AppendStackTrace(trace, 16, nullptr);
                const core::String text = trace.ToString()->ToUtf8();
                ParseStackLocation(text.View(), location);
            }
        // The order matters from here on: inline names are replaced first, aliases are looked up
        // while the name is still as the script ran under it, and only then is a relative name
        // resolved.
        PlaceInlineScriptLocation(window, location);
        if (const core::String* url = m_approvedScriptAliases.Find(location.filename.View()))
            location.filename = *url;
        if (!window.IsWorker() && window.page != nullptr)
        {
            // A name with a colon is taken as absolute already; one such as "js/a.js" is resolved
            // against the page.
            bool hasColon = false;
            for (const char c : location.filename)
                hasColon = hasColon || c == ':';
            if (!hasColon)
                location.filename = window.page->ResolveURL(location.filename.View());
        }
        return location;
    }

    void ScriptEngine::ReportUnhandledRejection(const javascript::Value& reason, javascript::Object* promise)
    {
        javascript::Runtime* runtime = m_runtime.Get();
        // A promise a script with muted errors rejected is not announced: the event would hand
        // over the promise, and with it the reason.
        if (ThrownInMutedScript(reason))
        {
            // Returns before the event and before the reason is described, so the message carries
            // neither its text nor its place.
            Log(ConsoleMessageKind::Error, "Uncaught (in promise) Script error. A script of another origin, fetched "
                                           "without CORS, rejected a promise; its details are hidden."_sv);
            return;
        }
        // ---- events: "unhandledrejection" at the current window's global; canceled: no message
        if (Window* window = runtime != nullptr ? CurrentWindow() : nullptr; window != nullptr && !inErrorEvent)
            if (!FireRejectionEvent(*window, reason, promise))
                return;
        // ---- end of events
        core::String message;
        core::Format(message, "Uncaught (in promise) {0}",
                     runtime != nullptr ? javascript::DescribeValue(runtime, reason) : core::String("an error"));
        // Found only once the event was not canceled. With no window it stays empty, and the
        // message is logged without a source.
        ErrorLocation location;
        if (Window* window = runtime != nullptr ? CurrentWindow() : nullptr)
            location = LocateException(reason, *window);
        Log(ConsoleMessageKind::Error, message.View(), location.filename.View(), LocationLine(location.line));
    }

    void ScriptEngine::Log(uint8_t level, core::StringView text)
    {
        Log(level, text, core::StringView(), 0);
    }

    void ScriptEngine::Log(uint8_t level, core::StringView text, core::StringView source, uint32_t line)
    {
        // Text and source are copied into the message, so the caller's views may end after the
        // call. The message must be stored before the listener runs, as the listener is given the
        // last stored entry.
        m_consoleMessages.PushBack(ConsoleMessage{level, core::String(text), core::String(source), line});
        // ---- workers: a parallel worker's console is its owner's
        if (m_hostedLink)
            ForwardLogToOwner(level, text, source, line);
        // ---- end of workers
        if (m_consoleListener != nullptr)
            m_consoleListener(m_consoleMessages[m_consoleMessages.Count() - 1]);
    }

    void ScriptEngine::LogFromScript(uint8_t level, core::StringView text)
    {
        ErrorLocation location;
        if (Window* window = m_runtime ? CurrentWindow() : nullptr)
        {
            if (window->IsWorker())
                location.filename = window->workerState->scriptURL;
            else if (window->page != nullptr)
                location.filename = window->page->url;
        }
        if (javascript::ScriptRunner* runner = m_runtime ? m_runtime->GetScriptRunner() : nullptr)
        {
            javascript::Utf16Builder trace;
            // One frame is enough, as ParseStackLocation stops at the first "at " line.
            runner->AppendStackTrace(trace, 1, nullptr);
            const core::String frame = trace.ToString()->ToUtf8();
            ParseStackLocation(frame.View(), location);
            // Without this step a call in an inline script would show the script's internal name
            // and a line counted from its own start.
            if (Window* window = CurrentWindow())
                PlaceInlineScriptLocation(*window, location);
        }
        Log(level, text, location.filename.View(), LocationLine(location.line));
    }

    void ScriptEngine::LogWarning(Page&, core::StringView text)
    {
        Log(ConsoleMessageKind::Error, text);
    }
}
