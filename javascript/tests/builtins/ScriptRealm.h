#pragma once

// A whole runtime whose first realm has every built-in family and the
// interpreter, for tests that say what they check in script. Outcome gives
// the completion value as text, or "throws " and the first line of what the
// script threw. Run evaluates a script, drains the job queue and answers the
// global "log" as text (or "throws: " and the message of a script
// exception); unhandled rejections and exceptions escaping jobs are recorded
// through the runtime's error hook.

#include "core/Platform.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/HostApi.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javascript::testing
{
    class ScriptRealm
    {
    public:
        ScriptRealm() : m_scope(&runtime, runtime.FirstRealm()) { runtime.SetErrorHook(RecordError, this); }

        // The script's completion when it throws, else the global "log"
        // after the checkpoint.
        std::string Run(const std::string& source)
        {
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("test.js"));
            if (completion.threw)
                return "throws: " + Describe(completion.value);
            runtime.RunMicrotasks();
            Value log;
            Global()->GetByName(log, core::StringView("log"));
            return Text(log);
        }

        Object* Global() const { return runtime.CurrentRealm()->GlobalObject(); }

        // An error's message, else a string's text.
        static std::string Describe(const Value& value)
        {
            if (value.IsObject())
            {
                Value message;
                static_cast<Object*>(value.AsCell())->GetByName(message, core::StringView("message"));
                return Text(message);
            }
            return Text(value);
        }

        static std::string Text(const Value& value)
        {
            return value.IsString() ? std::string(value.AsString()->ToUtf8().Data()) : std::string("(not a string)");
        }

        // What the error hook received: "unhandled: " with the reason for a
        // rejection, "job: " for an exception escaping a job.
        std::vector<std::string> reports;

        std::string Outcome(const std::string& script)
        {
            const std::string source = std::string(Prelude) + script;
            Completion completion;
            runtime.Evaluate(completion, core::StringView(source.data(), source.data() + source.size()),
                             core::StringView("test.js"));
            if (completion.stopped)
                return "stopped";
            if (completion.threw)
                return "throws " + FirstLine(completion.value);
            return Show(completion.value);
        }

        Runtime runtime;

    private:
        static constexpr const char* Prelude =
            "function firstLine(s) { var r = ''; for (var i = 0; i < s.length && s[i] !== '\\n'; i++) r += s[i];"
            " return r; }"
            "function lineBreaks(s) { var n = 0; for (var i = 0; i < s.length; i++) if (s[i] === '\\n') n++;"
            " return n; }"
            "function contains(s, part) { for (var i = 0; i + part.length <= s.length; i++) {"
            " var j = 0; while (j < part.length && s[i + j] === part[j]) j++; if (j === part.length) return true; }"
            " return false; }"
            "function join(a) { var r = ''; for (var i = 0; i < a.length; i++) { if (i > 0) r += ',';"
            " r += typeof a[i] === 'symbol' ? '@' + a[i].description : '' + a[i]; } return r; }"
            "function add(a, v) { a[a.length] = v; return a; }\n";

        std::string Show(const Value& value)
        {
            if (value.IsObject())
                return "object";
            try
            {
                return ToString(&runtime, value)->ToUtf8().Data();
            }
            catch (const ThrownValue&)
            {
                return "(no text)";
            }
        }

        // An error's stack text up to its first line break.
        std::string FirstLine(const Value& value)
        {
            if (!value.IsObject())
                return Show(value);
            PropertyDescriptor stack;
            Object* error = static_cast<Object*>(value.AsCell());
            if (!error->GetOwnProperty(runtime.WellKnownName(WellKnown::Stack), stack) || !stack.value.IsString())
                return "object";
            const std::string text = stack.value.AsString()->ToUtf8().Data();
            return text.substr(0, text.find('\n'));
        }

        static void RecordError(Runtime*, const Value* thrown, Object* promise, void* context)
        {
            static_cast<ScriptRealm*>(context)->reports.push_back((promise != nullptr ? "unhandled: " : "job: ") +
                                                                  Describe(*thrown));
        }

        RealmScope m_scope;
    };

    // A script's log run as it is and, in a realm of its own, after a prelude that puts a
    // wrapper over a built-in: a shortcut that the wrapper turns off must leave the log as the
    // wrapped run gives it. Reports: what the error hook received in either run.
    struct PlainAndWrappedLogs
    {
        std::string plain;
        std::string wrapped;
        std::vector<std::string> reports;
    };

    inline PlainAndWrappedLogs RunPlainAndWrapped(const std::string& wrapper, const std::string& source)
    {
        PlainAndWrappedLogs logs;
        {
            ScriptRealm realm;
            logs.plain = realm.Run("var log = ''; " + source);
            logs.reports = realm.reports;
        }
        ScriptRealm realm;
        logs.wrapped = realm.Run("var log = ''; " + wrapper + source);
        logs.reports.insert(logs.reports.end(), realm.reports.begin(), realm.reports.end());
        return logs;
    }

    // A function body whose result, as text, is the case's expected text.
    struct BodyCase
    {
        const char* source;
        const char* expected;
    };

    // Runs each case's body in one realm, in turn.
    inline void ExpectBodyCases(const BodyCase* cases, size_t count)
    {
        ScriptRealm realm;
        for (size_t i = 0; i < count; ++i)
        {
            const std::string source =
                std::string("var log; log = (function () { ") + cases[i].source + " })(); log = '' + log;";
            EXPECT_EQ(cases[i].expected, realm.Run(source)) << cases[i].source;
        }
    }

    // The script's outcome in a realm of its own, "stopped" past the given count of the runtime's
    // interrupt checks (each Runtime::InterruptBudget units of work from the last, as no deadline
    // is set): a bound on the work a script takes that a loaded machine does not move.
    inline std::string OutcomeWithinChecks(uint64_t limit, const std::string& source)
    {
        struct Count
        {
            uint64_t checks = 0;
            uint64_t limit = 0;
        } count;
        count.limit = limit;
        ScriptRealm realm;
        realm.runtime.SetInterruptHook(
            [](Runtime*, void* context) {
                Count* count = static_cast<Count*>(context);
                if (++count->checks > count->limit)
                    throw Termination();
            },
            &count);
        std::string outcome = realm.Outcome(source);
        realm.runtime.SetInterruptHook(nullptr, nullptr);
        return outcome;
    }
}
